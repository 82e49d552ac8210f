/* A library preloaded by an end-to-end test: a limit on the threads a process runs at once, as
 * RLIMIT_NPROC sets one for a user (which holds no one running as root, as tests may): with
 * ORV_TEST_THREAD_LIMIT=N, a thread beyond N-1 running besides the main one is refused with
 * EAGAIN, as the kernel refuses it. A thread counts from its start to its end. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

static int g_running = 1; /* the main thread */

struct Start {
    void* (*start)(void*);
    void* argument;
};

static pthread_key_t g_endKey;
static pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

static void Ended(void* unused) {
    (void)unused;
    __atomic_sub_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
}

static void MakeKey(void) { pthread_key_create(&g_endKey, Ended); }

static void* Run(void* argument) {
    struct Start start = *(struct Start*)argument;
    free(argument);
    /* The key's destructor runs however the thread ends, through pthread_exit too. */
    pthread_setspecific(g_endKey, (void*)1);
    return start.start(start.argument);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
    static int (*real)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    if (!real) real = (int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))dlsym(RTLD_NEXT, "pthread_create");
    const char* text = getenv("ORV_TEST_THREAD_LIMIT");
    const int limit = text ? atoi(text) : 0;
    if (limit <= 0) return real(thread, attributes, start, argument);
    pthread_once(&g_keyOnce, MakeKey);
    if (__atomic_add_fetch(&g_running, 1, __ATOMIC_SEQ_CST) > limit) {
        __atomic_sub_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
        return EAGAIN;
    }
    struct Start* carried = malloc(sizeof *carried);
    if (!carried) {
        __atomic_sub_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
        return EAGAIN;
    }
    carried->start = start;
    carried->argument = argument;
    int result = real(thread, attributes, Run, carried);
    if (result != 0) {
        free(carried);
        __atomic_sub_fetch(&g_running, 1, __ATOMIC_SEQ_CST);
    }
    return result;
}
