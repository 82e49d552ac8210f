/* Preloaded into a program of the sanitizer tree by bench/resident-per-job.sh: while the
 * file ORV_LIVE_HEAP_TRIGGER names exists, the program writes the sanitizer's list of its
 * live heap allocations, by the place each was made, to its error output and removes the
 * file. The list is made by a thread of the program itself: the sanitizer stops the other
 * threads through ptrace to take it, which a debugger attached from outside would stop. */
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

void __sanitizer_print_memory_profile(size_t top_percent, size_t max_contexts);

static char trigger[4096];

static void* Watch(void* unused) {
    (void)unused;
    for (;;) {
        if (access(trigger, F_OK) == 0) {
            __sanitizer_print_memory_profile(100, 1000000);
            fflush(stderr);
            unlink(trigger);
        }
        usleep(100000);
    }
    return NULL;
}

__attribute__((constructor)) static void Start(void) {
    const char* path = getenv("ORV_LIVE_HEAP_TRIGGER");
    if (!path || strlen(path) >= sizeof trigger) return;
    strcpy(trigger, path);
    /* The programs this one starts are not measured. */
    unsetenv("ORV_LIVE_HEAP_TRIGGER");
    unsetenv("LD_PRELOAD");
    pthread_t thread;
    if (pthread_create(&thread, NULL, Watch, NULL) == 0) pthread_detach(thread);
}
