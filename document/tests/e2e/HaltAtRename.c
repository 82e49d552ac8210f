/* A library preloaded into the dispatcher by an end-to-end test: it halts the process right
 * before or right after a PDF is renamed into place (ORV_TEST_HALT_AT "before" or "after"),
 * once, after writing the file ORV_TEST_HALT_MARKER, so that the test kills it at that
 * very step. Only renames to a name ending in ".pdf" count. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int HaltsAt(const char* step, const char* target) {
    const char* at = getenv("ORV_TEST_HALT_AT");
    size_t n = target ? strlen(target) : 0;
    return at && strcmp(at, step) == 0 && n > 4 && strcmp(target + n - 4, ".pdf") == 0;
}

static void Halt(const char* target) {
    const char* marker = getenv("ORV_TEST_HALT_MARKER");
    if (!marker) return;
    /* Made only once: a later process with the same settings goes on. */
    int fd = open(marker, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t written = write(fd, target, strlen(target));
    (void)written;
    close(fd);
    for (;;) pause();
}

int rename(const char* from, const char* to) {
    static int (*real)(const char*, const char*);
    if (!real) real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (HaltsAt("before", to)) Halt(to);
    int result = real(from, to);
    if (result == 0 && HaltsAt("after", to)) Halt(to);
    return result;
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    static int (*real)(int, const char*, int, const char*, unsigned int);
    if (!real) real = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    if (HaltsAt("before", to)) Halt(to);
    int result = real(fromFolder, from, toFolder, to, flags);
    if (result == 0 && HaltsAt("after", to)) Halt(to);
    return result;
}
