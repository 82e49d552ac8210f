/* A library preloaded by an end-to-end test: the process's table of open files full, as when it
 * reached its limit (RLIMIT_NOFILE). Once the file named by ORV_TEST_FILE_LIMIT_AT exists, every
 * call of the program that would make a descriptor (a file, a socket, a connection taken, an
 * event) fails with EMFILE, as the kernel fails it. The kernel's limit itself cannot serve a
 * sanitized program: the undefined-behaviour checker reads memory through a pipe of its own, and
 * with no descriptor left it takes every object it looks at for a wrong one and ends the program.
 * Its calls go to the kernel directly and pass beside this library, as this library's own do. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Whether the table is full: the call then fails as the kernel's would. */
static int Full(void) {
    const char* path = getenv("ORV_TEST_FILE_LIMIT_AT");
    struct stat st;
    if (!path || syscall(SYS_newfstatat, AT_FDCWD, path, &st, 0) != 0) return 0;
    errno = EMFILE;
    return 1;
}

#define REAL(call)                 \
    static __typeof__(&call) real; \
    if (!real) real = (__typeof__(&call))dlsym(RTLD_NEXT, #call)

static mode_t ModeOf(int flags, va_list list) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(list, int) : 0;
}

int open(const char* path, int flags, ...) {
    REAL(open);
    va_list list;
    va_start(list, flags);
    mode_t mode = ModeOf(flags, list);
    va_end(list);
    return Full() ? -1 : real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    REAL(open64);
    va_list list;
    va_start(list, flags);
    mode_t mode = ModeOf(flags, list);
    va_end(list);
    return Full() ? -1 : real(path, flags, mode);
}

int openat(int at, const char* path, int flags, ...) {
    REAL(openat);
    va_list list;
    va_start(list, flags);
    mode_t mode = ModeOf(flags, list);
    va_end(list);
    return Full() ? -1 : real(at, path, flags, mode);
}

int openat64(int at, const char* path, int flags, ...) {
    REAL(openat64);
    va_list list;
    va_start(list, flags);
    mode_t mode = ModeOf(flags, list);
    va_end(list);
    return Full() ? -1 : real(at, path, flags, mode);
}

int socket(int domain, int type, int protocol) {
    REAL(socket);
    return Full() ? -1 : real(domain, type, protocol);
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags) {
    REAL(accept4);
    return Full() ? -1 : real(fd, address, length, flags);
}

int eventfd(unsigned int value, int flags) {
    REAL(eventfd);
    return Full() ? -1 : real(value, flags);
}

int pipe2(int fds[2], int flags) {
    REAL(pipe2);
    return Full() ? -1 : real(fds, flags);
}

int dup(int fd) {
    REAL(dup);
    return Full() ? -1 : real(fd);
}
