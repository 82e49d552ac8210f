/* A library preloaded into a printing program by an end-to-end test, to mark the steps of a
 * print the test acts on. ORV_TEST_STARTED_MARKER: the file written once the job's start
 * record has gone to the dispatcher's pipe (the program then waits for the answer).
 * ORV_TEST_WHOLE_MARKER: the file written, once, when the program has closed a whole job
 * file of its temporary folder, before it hands the job over; the program then halts there,
 * so that the test kills it at that very step. The variables are taken out of the
 * environment at load: a dispatcher the program starts goes its own way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static char g_started[PATH_MAX], g_whole[PATH_MAX];

static void Take(const char* name, char* into) {
    const char* value = getenv(name);
    if (value && strlen(value) < PATH_MAX) strcpy(into, value);
    unsetenv(name);
}

__attribute__((constructor)) static void TakeSettings(void) {
    Take("ORV_TEST_STARTED_MARKER", g_started);
    Take("ORV_TEST_WHOLE_MARKER", g_whole);
    unsetenv("LD_PRELOAD");
}

/* Made only once: 0 when the marker was there already. */
static int Mark(const char* marker) {
    int fd = open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    close(fd);
    return 1;
}

/* A job's start on the pipe: code 1, then the record's version 2 and product 512. */
static int IsJobStart(const void* buffer, size_t size) {
    static const unsigned char head[8] = {1, 0, 0, 0, 2, 0, 0, 2};
    return size >= sizeof head && memcmp(buffer, head, sizeof head) == 0;
}

ssize_t send(int fd, const void* buffer, size_t size, int flags) {
    static ssize_t (*real)(int, const void*, size_t, int);
    if (!real) real = (ssize_t (*)(int, const void*, size_t, int))dlsym(RTLD_NEXT, "send");
    ssize_t sent = real(fd, buffer, size, flags);
    if (sent > 0 && g_started[0] && IsJobStart(buffer, size)) Mark(g_started);
    return sent;
}

/* A file opened for writing, named "~OR*.tmp" in a folder "Temp", that holds a whole job:
 * "VANE" and, at its end, the trailer's last record (opcode 38, four bytes). */
static int IsWholeJobWritten(int fd) {
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    int mode = fcntl(fd, F_GETFL);
    if (n <= 0 || mode < 0 || (mode & O_ACCMODE) == O_RDONLY) return 0;
    path[n] = 0;
    const char* name = strrchr(path, '/');
    struct stat st;
    unsigned char head[4], end[6];
    return name && strncmp(name + 1, "~OR", 3) == 0 && strstr(path, "/Temp/") && fstat(fd, &st) == 0 &&
           st.st_size > 10 && pread(fd, head, 4, 0) == 4 && memcmp(head, "VANE", 4) == 0 &&
           pread(fd, end, 6, st.st_size - 6) == 6 && end[0] == 38 && end[1] == 4;
}

int close(int fd) {
    static int (*real)(int);
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    int whole = g_whole[0] && IsWholeJobWritten(fd);
    int result = real(fd);
    if (whole && Mark(g_whole))
        for (;;) pause();
    return result;
}
