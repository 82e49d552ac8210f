/* A library preloaded into the dispatcher by an end-to-end test: the first working file
 * ("~OR<hex>.tmp") it makes in the folder ORV_TEST_LOCK_FOLDER is locked at once by another
 * process, before the maker could lock it itself, as a process of another user could do
 * with a file it may open. That process holds the lock until it is killed; it writes its
 * process id and the file's path into the file ORV_TEST_LOCK_MARKER (made only once, so a
 * later process with the same settings goes on). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

static int IsWorkingFile(const char* path) {
    const char* folder = getenv("ORV_TEST_LOCK_FOLDER");
    const char* name = path ? strrchr(path, '/') : NULL;
    size_t n = folder ? strlen(folder) : 0;
    if (!folder || !name || (size_t)(name - path) != n || strncmp(path, folder, n) != 0) return 0;
    ++name;
    size_t length = strlen(name);
    return strncmp(name, "~OR", 3) == 0 && length > 7 && strcmp(name + length - 4, ".tmp") == 0;
}

/* Another process takes the lock of the file just made; this one goes on once it holds it. */
static void LockByAnother(const char* path) {
    const char* marker = getenv("ORV_TEST_LOCK_MARKER");
    if (!marker) return;
    int made = open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) return;
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_t pid = fork();
    if (pid == 0) {
        /* Not taken for a dispatcher, and nothing of the dispatcher's kept open here (its
         * pipes, its objects): only the lock. */
        prctl(PR_SET_NAME, "orv-locker", 0, 0, 0);
        /* The dispatcher's handlers would keep it from ending when the test ends it. */
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, NULL);
        for (int sig = 1; sig < 32; ++sig) signal(sig, SIG_DFL);
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != ready[1] && fd != made) close(fd);
        int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX) == 0) {
            char text[4200];
            int length = snprintf(text, sizeof text, "%d %s\n", (int)getpid(), path);
            if (write(made, text, (size_t)length) != length) _exit(1);
        }
        close(made);
        char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        close(ready[1]);
        for (;;) pause();
    }
    close(made);
    close(ready[1]);
    char done = 0;
    if (pid > 0 && read(ready[0], &done, 1) != 1) done = 0;
    close(ready[0]);
}

static int Opened(int fd, const char* path, int flags) {
    if (fd >= 0 && (flags & O_CREAT) && (flags & O_EXCL) && IsWorkingFile(path)) LockByAnother(path);
    return fd;
}

#define MODE_OF(flags)                     \
    mode_t mode = 0;                       \
    if ((flags) & (O_CREAT | O_TMPFILE)) { \
        va_list arguments;                 \
        va_start(arguments, flags);        \
        mode = va_arg(arguments, mode_t);  \
        va_end(arguments);                 \
    }

int open(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    MODE_OF(flags);
    return Opened(real(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
    static int (*real)(const char*, int, ...);
    if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
    MODE_OF(flags);
    return Opened(real(path, flags, mode), path, flags);
}

/* A working file made in a folder held open (openat): its path is the folder's, as the kernel
 * names it, and the name. */
static int OpenedAt(int fd, int folder, const char* name, int flags) {
    if (fd < 0 || !name || name[0] == '/' || folder == AT_FDCWD) return Opened(fd, name, flags);
    char link[64], place[4096], path[8192];
    snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    ssize_t n = readlink(link, place, sizeof place - 1);
    if (n <= 0) return fd;
    place[n] = 0;
    snprintf(path, sizeof path, "%s/%s", place, name);
    return Opened(fd, path, flags);
}

int openat(int folder, const char* name, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    MODE_OF(flags);
    return OpenedAt(real(folder, name, flags, mode), folder, name, flags);
}

int openat64(int folder, const char* name, int flags, ...) {
    static int (*real)(int, const char*, int, ...);
    if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
    MODE_OF(flags);
    return OpenedAt(real(folder, name, flags, mode), folder, name, flags);
}
