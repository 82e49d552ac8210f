/* A library preloaded into the dispatcher by an end-to-end test: the dispatcher's main thread,
 * when it first reads a print job (a "~OR*.tmp" file), works for ORV_TEST_BUSY_MS ms (the
 * processor busy, as while it takes a very large job) before it reads on. It writes the file
 * ORV_TEST_BUSY_MARKER when the work begins and the same name with ".done" when it ends, once:
 * a later process with the same settings goes on at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int IsDispatcherMainThread(void) {
    char name[32] = {0};
    int fd = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    ssize_t n = read(fd, name, sizeof name - 1);
    close(fd);
    return n > 0 && strncmp(name, "orvdis2a\n", 9) == 0 && syscall(SYS_gettid) == getpid();
}

static int IsJobFile(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    size_t length = strlen(name);
    return strncmp(name, "~OR", 3) == 0 && length > 7 && strcmp(name + length - 4, ".tmp") == 0;
}

static void Mark(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
}

static void WorkAtFirstJobRead(int fd) {
    static int done;
    const char* marker = getenv("ORV_TEST_BUSY_MARKER");
    const char* milliseconds = getenv("ORV_TEST_BUSY_MS");
    /* The file first: telling the program reads a file of its own. */
    if (done || !marker || !milliseconds || !IsJobFile(fd) || !IsDispatcherMainThread()) return;
    done = 1;
    /* Only the first process with the marker's name works. */
    int held = open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (held < 0) return;
    close(held);
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const long long wanted = atoll(milliseconds) * 1000000LL;
    volatile unsigned long spin = 0;
    do {
        for (int i = 0; i < 100000; ++i) ++spin;
        clock_gettime(CLOCK_MONOTONIC, &now);
    } while ((now.tv_sec - start.tv_sec) * 1000000000LL + (now.tv_nsec - start.tv_nsec) < wanted);
    char finished[4096];
    snprintf(finished, sizeof finished, "%s.done", marker);
    Mark(finished);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    WorkAtFirstJobRead(fd);
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real) real = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    WorkAtFirstJobRead(fd);
    return real(fd, buffer, count, offset);
}

ssize_t read(int fd, void* buffer, size_t count) {
    static ssize_t (*real)(int, void*, size_t);
    if (!real) real = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    WorkAtFirstJobRead(fd);
    return real(fd, buffer, count);
}
