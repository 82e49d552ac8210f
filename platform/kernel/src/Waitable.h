// The wait engine's view of a kernel object that can be waited for. One lock per process
// (WaitLock) guards the state of every object of this process and orders the waits;
// objects shared with other processes also lock their shared state (LockState).
#pragma once

#include <win/handles.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

namespace orv {

class Waitable : public KernelObject {
public:
    // Everything below runs with WaitLock held.
    virtual void LockState() {}
    virtual void UnlockState() {}
    virtual bool IsSignalled(pid_t tid) = 0;
    // Takes a signalled object for thread `tid` (auto-reset events, semaphores, mutexes);
    // true when it was a mutex whose owner had died.
    virtual bool Acquire(pid_t tid) {
        (void)tid;
        return false;
    }
    // Pulses: the object's count of pulses, taken when a wait starts, and whether a pulse
    // made since that mark releases the wait (TakePulse then claims it).
    virtual uint32_t PulseMark() { return 0; }
    virtual bool Pulsed(uint32_t mark) {
        (void)mark;
        return false;
    }
    virtual void TakePulse() {}
    // Objects shared with other processes: the futex word that every change of the state
    // moves (NotifyWaits covers the changes made by this process to the others).
    virtual std::atomic<uint32_t>* WakeWord() { return nullptr; }
    // How long a wait by thread `tid` may sleep before it looks again at a state that can
    // change without any word moving (a process or a mutex owner ending); with the state
    // locked.
    virtual std::chrono::milliseconds RecheckAfter(pid_t tid) {
        (void)tid;
        return std::chrono::milliseconds::max();
    }
};

std::mutex& WaitLock();
// Wakes every wait of the process to look again; the caller holds WaitLock or not.
void NotifyWaits();
// Wakes the waits of every process on a shared object's word, after its state changed.
void WakeSharedWaits(std::atomic<uint32_t>* word);
pid_t CurrentTid();
// Whether thread `tid` of process `pid` still runs.
// WaitLock held.
bool ThreadAlive(pid_t pid, pid_t tid);
void MarkThreadStarted(pid_t tid);
void MarkThreadEnded(pid_t tid);

// The waitable behind a handle (pseudo handles of the current thread and process
// included), or null with ERROR_INVALID_HANDLE.
std::shared_ptr<Waitable> LookupWaitable(HANDLE handle);

// Clock services for the waits (Clock.cpp).
bool FakeClockActive();
bool OnClockThread();
ULONGLONG ClockTicks();

// Named objects (Named.cpp): the kinds share one namespace as on the platform.
enum class NamedKind : uint32_t { Event = 1, Mutex = 2, Semaphore = 3, Mapping = 4 };

}  // namespace orv
