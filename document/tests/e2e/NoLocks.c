/* A library preloaded by an end-to-end test: the registry's files (registry.db and its
 * journal files) lie on a file system that refuses locks, as a network share without its lock
 * service does: every lock asked of them, or asked about, fails with ENOLCK. Other files lock
 * as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

static int IsRegistryFile(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* name = strrchr(path, '/');
    return name && strncmp(name + 1, "registry.db", 11) == 0;
}

static int IsLock(int command) {
    return command == F_SETLK || command == F_SETLKW || command == F_GETLK || command == F_OFD_SETLK ||
           command == F_OFD_SETLKW || command == F_OFD_GETLK;
}

static int Refused(int fd, int command) {
    if (!IsLock(command) || !IsRegistryFile(fd)) return 0;
    errno = ENOLCK;
    return 1;
}

int fcntl(int fd, int command, ...) {
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list list;
    va_start(list, command);
    void* argument = va_arg(list, void*);
    va_end(list);
    return Refused(fd, command) ? -1 : real(fd, command, argument);
}

int fcntl64(int fd, int command, ...) {
    static int (*real)(int, int, ...);
    if (!real) real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl64");
    va_list list;
    va_start(list, command);
    void* argument = va_arg(list, void*);
    va_end(list);
    return Refused(fd, command) ? -1 : real(fd, command, argument);
}

int flock(int fd, int operation) {
    static int (*real)(int, int);
    if (!real) real = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    if (IsRegistryFile(fd)) {
        errno = ENOLCK;
        return -1;
    }
    return real(fd, operation);
}
