// Threads over POSIX threads: waitable handles, exit codes, self-suspension with a count.
#include <win/error.h>
#include <win/handles.h>
#include <win/sync.h>

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>

#include "Waitable.h"

namespace orv {
namespace {

class ThreadObject : public Waitable {
public:
    bool IsSignalled(pid_t) override { return finished; }
    // All fields are guarded by WaitLock.
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
    pid_t tid = 0;
    DWORD exitCode = STILL_ACTIVE;
    bool finished = false;
    DWORD suspendCount = 0;
    bool resumePending = false;  // a resume that reached the thread while it ran
    int priority = THREAD_PRIORITY_NORMAL;
    std::condition_variable resumed;
};

thread_local std::shared_ptr<ThreadObject> t_self;

// Marks the thread's end when the thread leaves its routine, also through ExitThread.
struct EndOfThread {
    ~EndOfThread() {
        if (!t_self) return;
        std::lock_guard<std::mutex> guard(WaitLock());
        t_self->finished = true;
        MarkThreadEnded(t_self->tid);
        NotifyWaits();
    }
};

struct ExitRequest {
    DWORD code;
};

void WaitWhileSuspended(ThreadObject& t, std::unique_lock<std::mutex>& lock) {
    t.resumed.wait(lock, [&t] { return t.suspendCount == 0; });
}

void* ThreadMain(void* arg) {
    auto self = *static_cast<std::shared_ptr<ThreadObject>*>(arg);
    delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
    t_self = self;
    {
        std::unique_lock<std::mutex> lock(WaitLock());
        self->tid = CurrentTid();
        MarkThreadStarted(self->tid);
        WaitWhileSuspended(*self, lock);
    }
    EndOfThread end;
    DWORD code;
    try {
        code = self->start(self->parameter);
    } catch (const ExitRequest& exit) {
        code = exit.code;
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    self->exitCode = code;
    return nullptr;
}

std::shared_ptr<ThreadObject> GetThread(HANDLE h) {
    if (h == GetCurrentThread()) {
        if (t_self) return t_self;
    } else if (auto t = LookupHandleAs<ThreadObject>(h)) {
        return t;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

std::shared_ptr<Waitable> LookupWaitable(HANDLE handle) {
    auto w = LookupHandleAs<Waitable>(handle);
    if (!w) SetLastError(ERROR_INVALID_HANDLE);
    return w;
}

}  // namespace orv

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto t = std::make_shared<orv::ThreadObject>();
    t->start = start;
    t->parameter = parameter;
    t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize >= static_cast<SIZE_T>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attr, stackSize);
    auto* arg = new std::shared_ptr<orv::ThreadObject>(t);
    pthread_t thread;
    int err = pthread_create(&thread, &attr, orv::ThreadMain, arg);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        delete arg;
        // The thread limit reached (EAGAIN) or no memory for the stack: the system's want of
        // resources, as the platform names it, not a lock another process holds.
        SetLastError(err == EAGAIN || err == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : orv::Win32ErrorFromErrno(err));
        return nullptr;
    }
    if (threadId) {
        // The id is the thread's kernel id, known once it runs its first line.
        std::unique_lock<std::mutex> lock(orv::WaitLock());
        while (t->tid == 0) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        *threadId = static_cast<DWORD>(t->tid);
    }
    return orv::InsertHandle(t);
}

DWORD ResumeThread(HANDLE thread) {
    auto t = orv::GetThread(thread);
    if (!t) return static_cast<DWORD>(-1);
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    DWORD previous = t->suspendCount;
    if (previous == 0) {
        if (!t->finished) t->resumePending = true;
    } else if (--t->suspendCount == 0) {
        t->resumed.notify_all();
    }
    return previous;
}

DWORD SuspendThread(HANDLE thread) {
    auto t = orv::GetThread(thread);
    if (!t) return static_cast<DWORD>(-1);
    if (t != orv::t_self) {
        // Stopping another thread at an arbitrary point is not possible here, and nothing
        // in the system asks for it.
        SetLastError(ERROR_NOT_SUPPORTED);
        return static_cast<DWORD>(-1);
    }
    std::unique_lock<std::mutex> lock(orv::WaitLock());
    if (t->resumePending) {
        t->resumePending = false;
        return 0;
    }
    DWORD previous = t->suspendCount++;
    orv::WaitWhileSuspended(*t, lock);
    return previous;
}

void ExitThread(DWORD exitCode) {
    if (orv::t_self) throw orv::ExitRequest{exitCode};
    pthread_exit(nullptr);
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = orv::GetThread(thread);
    if (!t || !exitCode) return FALSE;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    *exitCode = t->exitCode;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    auto t = orv::GetThread(thread);
    if (!t) return FALSE;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    t->priority = priority;  // kept for GetThreadPriority; the scheduler is left alone
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto t = orv::GetThread(thread);
    if (!t) return THREAD_PRIORITY_ERROR_RETURN;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    return t->priority;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(orv::CurrentTid()); }

DWORD GetThreadId(HANDLE thread) {
    auto t = orv::GetThread(thread);
    if (!t) return 0;
    std::lock_guard<std::mutex> guard(orv::WaitLock());
    return static_cast<DWORD>(t->tid);
}
