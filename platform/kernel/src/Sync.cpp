// The wait engine, events, mutexes, semaphores and critical sections.
#include <win/error.h>
#include <win/handles.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/sync.h>

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <thread>
#include <set>
#include <vector>

#include "SyncObjects.h"
#include <win/messagewait.h>

namespace orv {
namespace {

// The waits of this process sleep on one private futex word, moved by every change that
// may release one of them; waits on objects shared with other processes also sleep on
// the objects' own words, which the changing process moves, whichever process it is.
struct Engine {
    std::mutex lock;
    std::atomic<uint32_t> epoch{0};
    std::atomic<uint32_t> sleepers{0};
};

Engine& GetEngine() {
    static Engine* engine = new Engine;  // outlives static destructors that close handles
    return *engine;
}

std::atomic<MessageWaitHook> g_messageHook{nullptr};
std::atomic<MessageTimerHook> g_timerHook{nullptr};

constexpr auto kPollInterval = std::chrono::milliseconds(2);
constexpr auto kFakeRecheck = std::chrono::milliseconds(50);

long Futex(std::atomic<uint32_t>* word, int op, uint32_t value) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}

void MoveWord(std::atomic<uint32_t>* word, bool shared) {
    word->fetch_add(1);
    Futex(word, shared ? FUTEX_WAKE : FUTEX_WAKE_PRIVATE, INT_MAX);
}

struct WaitWord {
    std::atomic<uint32_t>* word;
    uint32_t seen;
    bool shared;
};

// Sleeps until one of the words moves from what was seen, or for at most `slice`.
void SleepOnWords(const std::vector<WaitWord>& words, std::chrono::milliseconds slice) {
    timespec deadline{};
    timespec* timeout = nullptr;
    if (slice != std::chrono::milliseconds::max()) {
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        long long ns = deadline.tv_nsec + static_cast<long long>(slice.count() % 1000) * 1000000;
        deadline.tv_sec += static_cast<time_t>(slice.count() / 1000 + ns / 1000000000);
        deadline.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &deadline;
    }
    std::vector<futex_waitv> waiters(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        waiters[i].val = words[i].seen;
        waiters[i].uaddr = reinterpret_cast<uintptr_t>(words[i].word);
        waiters[i].flags = FUTEX_32 | (words[i].shared ? 0 : FUTEX_PRIVATE_FLAG);
    }
    static std::atomic<bool> unsupported{false};
    if (!unsupported &&
        syscall(SYS_futex_waitv, waiters.data(), static_cast<unsigned>(waiters.size()), 0, timeout, CLOCK_MONOTONIC) <
            0 &&
        errno == ENOSYS)
        unsupported = true;
    if (unsupported)  // kernels before 5.16: the waits look again now and then
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(slice, kPollInterval));
}

}  // namespace

std::mutex& WaitLock() { return GetEngine().lock; }

void NotifyWaits() {
    Engine& e = GetEngine();
    e.epoch.fetch_add(1);
    if (e.sleepers.load()) Futex(&e.epoch, FUTEX_WAKE_PRIVATE, INT_MAX);
}

void WakeSharedWaits(std::atomic<uint32_t>* word) { MoveWord(word, true); }

pid_t CurrentTid() {
    thread_local pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    return tid;
}

namespace {
// Threads of this process that have left their routine but may not have ended in the
// kernel yet; guarded by WaitLock. Once the kernel has let a thread go its end shows by
// itself, so the record is dropped then, a sweep at a time: a process that runs thread
// after thread keeps records of the few that are ending, not of every thread it ran.
struct EndedThreadRecords {
    std::set<pid_t> tids;
    size_t sweepAt = 64;
};

EndedThreadRecords& EndedThreads() {
    static auto* ended = new EndedThreadRecords;
    return *ended;
}

bool KernelLetGo(pid_t tid) { return syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH; }
}  // namespace

void MarkThreadStarted(pid_t tid) { EndedThreads().tids.erase(tid); }

void MarkThreadEnded(pid_t tid) {
    EndedThreadRecords& ended = EndedThreads();
    ended.tids.insert(tid);
    if (ended.tids.size() < ended.sweepAt) return;
    std::erase_if(ended.tids, KernelLetGo);
    ended.sweepAt = std::max<size_t>(64, 2 * ended.tids.size());
}

size_t EndedThreadsRemembered() {
    std::lock_guard<std::mutex> guard(WaitLock());
    return EndedThreads().tids.size();
}

bool ThreadAlive(pid_t pid, pid_t tid) {
    if (pid <= 0 || tid <= 0) return false;
    if (pid == getpid() && EndedThreads().tids.count(tid)) return false;
    // A thread that may not be signalled is another user's: it cannot own a mutex of this
    // user's, whatever the shared state says.
    return syscall(SYS_tgkill, pid, tid, 0) == 0;
}

std::chrono::milliseconds SyncObject::RecheckAfter(pid_t tid) {
    // The owner of a mutex may end without a word to anyone.
    bool ownedByAnother = kind_ == NamedKind::Mutex && state_->c != 0 && (state_->a != getpid() || state_->b != tid);
    return ownedByAnother ? std::chrono::milliseconds(20) : Waitable::RecheckAfter(tid);
}

void SetMessageWaitHook(MessageWaitHook hook) { g_messageHook = hook; }
void SetMessageTimerHook(MessageTimerHook hook) { g_timerHook = hook; }

void WakeMessageWaits() {
    std::lock_guard<std::mutex> guard(WaitLock());
    NotifyWaits();
}

SyncObject::SyncObject(NamedKind kind, std::shared_ptr<SharedBlock> shared)
    : kind_(kind), shared_(std::move(shared)), state_(shared_ ? static_cast<SyncState*>(shared_->Data()) : &local_) {}

bool SyncObject::IsSignalled(pid_t tid) {
    switch (kind_) {
        case NamedKind::Event: return state_->b != 0;
        case NamedKind::Semaphore: return state_->a > 0;
        case NamedKind::Mutex:
            if (state_->c == 0) return true;
            if (state_->a == getpid() && state_->b == tid) return true;
            return !ThreadAlive(state_->a, state_->b);
        default: return false;
    }
}

bool SyncObject::Acquire(pid_t tid) {
    switch (kind_) {
        case NamedKind::Event:
            if (!state_->a) state_->b = 0;
            return false;
        case NamedKind::Semaphore: --state_->a; return false;
        case NamedKind::Mutex: {
            bool mine = state_->c != 0 && state_->a == getpid() && state_->b == tid;
            bool abandoned = state_->c != 0 && !mine;
            if (!mine) {
                state_->a = getpid();
                state_->b = tid;
                state_->c = 0;
            }
            ++state_->c;
            return abandoned;
        }
        default: return false;
    }
}

namespace {

// One look at the objects, with WaitLock held: the wait's result, or WAIT_TIMEOUT when
// it has to go on waiting. marks[i] is object i's pulse count when the wait began.
DWORD Check(std::vector<std::shared_ptr<Waitable>>& objects, std::vector<uint32_t>& marks, bool all, pid_t tid) {
    // Takes a ready object: a pulse when the object itself is not signalled.
    auto take = [tid](Waitable& w, bool signalled) {
        if (signalled) return w.Acquire(tid);
        w.TakePulse();
        return false;
    };
    if (!all) {
        for (size_t i = 0; i < objects.size(); ++i) {
            Waitable& w = *objects[i];
            w.LockState();
            bool signalled = w.IsSignalled(tid);
            bool ready = signalled || w.Pulsed(marks[i]);
            bool abandoned = ready && take(w, signalled);
            w.UnlockState();
            if (ready) return static_cast<DWORD>(i) + (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0);
        }
        return WAIT_TIMEOUT;
    }
    // All at once: the shared states are locked together (in address order, so two waits
    // never lock them crosswise) and taken only when every one is signalled.
    std::vector<Waitable*> order;
    for (auto& o : objects) order.push_back(o.get());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (Waitable* w : order) w->LockState();
    bool ready = true;
    for (size_t i = 0; i < objects.size() && ready; ++i)
        ready = objects[i]->IsSignalled(tid) || objects[i]->Pulsed(marks[i]);
    size_t abandonedAt = objects.size();
    if (ready)
        for (size_t i = 0; i < objects.size(); ++i)
            if (take(*objects[i], objects[i]->IsSignalled(tid)) && abandonedAt == objects.size()) abandonedAt = i;
    // A pulse that came while another object was unsignalled has passed this wait by.
    if (!ready)
        for (size_t i = 0; i < objects.size(); ++i) marks[i] = objects[i]->PulseMark();
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->UnlockState();
    if (!ready) return WAIT_TIMEOUT;
    return abandonedAt < objects.size() ? WAIT_ABANDONED_0 + static_cast<DWORD>(abandonedAt) : WAIT_OBJECT_0;
}

constexpr DWORD kNoMessages = 0xFFFFFFFFu;

DWORD Wait(DWORD count, const HANDLE* handles, bool all, DWORD milliseconds, DWORD wakeMask) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    for (DWORD i = 0; i < count; ++i) {
        auto w = LookupWaitable(handles[i]);
        if (!w) return WAIT_FAILED;
        objects.push_back(std::move(w));
    }
    MessageWaitHook hook = wakeMask != kNoMessages ? g_messageHook.load() : nullptr;
    const pid_t tid = CurrentTid();
    const bool fake = FakeClockActive();
    const ULONGLONG fakeStart = fake ? ClockTicks() : 0;
    const auto realStart = std::chrono::steady_clock::now();
    Engine& e = GetEngine();
    std::unique_lock<std::mutex> lock(e.lock);
    // The wait is there from here on: a pulse after this point releases it.
    std::vector<uint32_t> marks;
    std::vector<WaitWord> words{{&e.epoch, 0, false}};
    for (auto& o : objects) {
        o->LockState();
        marks.push_back(o->PulseMark());
        o->UnlockState();
        if (auto* word = o->WakeWord()) words.push_back({word, 0, true});
    }
    for (;;) {
        // The words before the states: a change after this moves a word, and the sleep
        // below returns at once.
        for (auto& w : words) w.seen = w.word->load();
        if (!objects.empty()) {
            DWORD r = Check(objects, marks, all, tid);
            if (r != WAIT_TIMEOUT) return r;
        }
        if (hook && hook(wakeMask)) return WAIT_OBJECT_0 + count;
        auto slice = std::chrono::milliseconds::max();
        MessageTimerHook timers = g_timerHook.load();
        if (hook && timers && (wakeMask & QS_TIMER))
            if (DWORD due = timers(); due != INFINITE) slice = std::chrono::milliseconds(due);
        for (auto& o : objects) {
            o->LockState();
            slice = std::min(slice, o->RecheckAfter(tid));
            o->UnlockState();
        }
        if (milliseconds != INFINITE) {
            if (fake) {
                if (ClockTicks() - fakeStart >= milliseconds) return WAIT_TIMEOUT;
            } else {
                auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     realStart);
                if (elapsed.count() >= milliseconds) return WAIT_TIMEOUT;
                slice = std::min(slice, std::chrono::milliseconds(milliseconds) - elapsed);
            }
        }
        if (fake) slice = std::min<std::chrono::milliseconds>(slice, kFakeRecheck);
        e.sleepers.fetch_add(1);
        lock.unlock();
        SleepOnWords(words, slice);
        lock.lock();
        e.sleepers.fetch_sub(1);
    }
}

template <typename T>
std::shared_ptr<SyncObject> GetSync(HANDLE h, NamedKind kind) {
    auto o = LookupHandleAs<SyncObject>(h);
    if (!o || o->Kind() != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return o;
}

// Runs a change of an object's state under the locks and wakes the waits.
template <typename F>
BOOL Change(HANDLE h, NamedKind kind, F change) {
    auto o = GetSync<SyncObject>(h, kind);
    if (!o) return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    o->LockState();
    BOOL ok = change(o->State());
    o->UnlockState();
    NotifyWaits();
    if (auto* word = o->WakeWord()) WakeSharedWaits(word);
    return ok;
}

std::string NameOf(LPCSTR name) { return name ? AnsiToUtf8(name) : std::string(); }
std::string NameOf(LPCWSTR name) { return name ? WideToUtf8(name) : std::string(); }

void InitState(void* data, const void* arg) { *static_cast<SyncState*>(data) = *static_cast<const SyncState*>(arg); }

// Creates an object, or opens the existing one of its name (ERROR_ALREADY_EXISTS).
HANDLE MakeSync(NamedKind kind, const std::string& name, const SyncState& initial, bool create) {
    std::shared_ptr<SharedBlock> shared;
    bool created = true;
    if (!name.empty()) {
        shared = OpenNamedBlock(name, kind, sizeof(SyncState), create, InitState, &initial, created);
        if (!shared) return nullptr;
    }
    auto object = std::make_shared<SyncObject>(kind, shared);
    if (!shared) object->State() = initial;
    HANDLE h = InsertHandle(object);
    SetLastError(created || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

template <typename Ch>
HANDLE CreateEventT(BOOL manualReset, BOOL initialState, const Ch* name) {
    return MakeSync(NamedKind::Event, NameOf(name), SyncState{manualReset ? 1 : 0, initialState ? 1 : 0, 0}, true);
}

template <typename Ch>
HANDLE CreateMutexT(BOOL initialOwner, const Ch* name) {
    SyncState owned{getpid(), CurrentTid(), 1};
    std::string n = NameOf(name);
    HANDLE h = MakeSync(NamedKind::Mutex, n, initialOwner ? owned : SyncState{}, true);
    return h;
}

template <typename Ch>
HANDLE CreateSemaphoreT(LONG initial, LONG maximum, const Ch* name) {
    if (maximum <= 0 || initial < 0 || initial > maximum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return MakeSync(NamedKind::Semaphore, NameOf(name), SyncState{initial, maximum, 0}, true);
}

template <typename Ch>
HANDLE OpenT(NamedKind kind, const Ch* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return MakeSync(kind, NameOf(name), SyncState{}, false);
}

}  // namespace
}  // namespace orv

using orv::NamedKind;
using orv::SyncState;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return orv::CreateEventT(manualReset, initialState, name);
}
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return orv::CreateEventT(manualReset, initialState, name);
}
HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) { return orv::OpenT(NamedKind::Event, name); }
HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) { return orv::OpenT(NamedKind::Event, name); }

BOOL SetEvent(HANDLE event) {
    return orv::Change(event, NamedKind::Event, [](SyncState& s) { return s.b = 1, TRUE; });
}
BOOL ResetEvent(HANDLE event) {
    return orv::Change(event, NamedKind::Event, [](SyncState& s) { return s.b = 0, TRUE; });
}
// A pulse releases the waits that are there at the call (all of them for a manual-reset
// event, one for an auto-reset event) and leaves the event reset; a later wait waits on.
BOOL PulseEvent(HANDLE event) {
    return orv::Change(event, NamedKind::Event, [](SyncState& s) {
        ++s.c;
        s.d = 1;
        s.b = 0;
        return TRUE;
    });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return orv::CreateMutexT(initialOwner, name);
}
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    return orv::CreateMutexT(initialOwner, name);
}
HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) { return orv::OpenT(NamedKind::Mutex, name); }
HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return orv::OpenT(NamedKind::Mutex, name); }

BOOL ReleaseMutex(HANDLE mutex) {
    pid_t tid = orv::CurrentTid();
    return orv::Change(mutex, NamedKind::Mutex, [tid](SyncState& s) {
        if (s.c == 0 || s.a != getpid() || s.b != tid) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--s.c == 0) s.a = s.b = 0;
        return TRUE;
    });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCSTR name) {
    return orv::CreateSemaphoreT(initial, maximum, name);
}
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initial, LONG maximum, LPCWSTR name) {
    return orv::CreateSemaphoreT(initial, maximum, name);
}
HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name) { return orv::OpenT(NamedKind::Semaphore, name); }
HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) { return orv::OpenT(NamedKind::Semaphore, name); }

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    return orv::Change(semaphore, NamedKind::Semaphore, [=](SyncState& s) {
        if (releaseCount <= 0 || releaseCount > s.b - s.a) {
            SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount) *previousCount = s.a;
        s.a += releaseCount;
        return TRUE;
    });
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return orv::Wait(1, &handle, false, milliseconds, orv::kNoMessages);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    return orv::Wait(count, handles, waitAll, milliseconds, orv::kNoMessages);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
    return orv::Wait(count, handles, waitAll, milliseconds, wakeMask == orv::kNoMessages ? 0 : wakeMask);
}

void Sleep(DWORD milliseconds) {
    if (orv::FakeClockActive()) {
        // The thread that drives the fake clock moves it; every other thread waits for it.
        if (orv::OnClockThread()) {
            if (milliseconds != INFINITE) orv::AdvanceFakeClock(milliseconds);
            std::this_thread::yield();
            return;
        }
        if (milliseconds == 0) {
            std::this_thread::yield();
            return;
        }
        orv::Wait(0, nullptr, false, milliseconds, orv::kNoMessages);
        return;
    }
    if (milliseconds == INFINITE) {
        orv::Wait(0, nullptr, false, INFINITE, orv::kNoMessages);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Critical sections.
void InitializeCriticalSection(LPCRITICAL_SECTION section) { section->impl = new std::recursive_mutex; }
void DeleteCriticalSection(LPCRITICAL_SECTION section) {
    delete static_cast<std::recursive_mutex*>(section->impl);
    section->impl = nullptr;
}
void EnterCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->impl)->lock(); }
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
    return static_cast<std::recursive_mutex*>(section->impl)->try_lock();
}
void LeaveCriticalSection(LPCRITICAL_SECTION section) { static_cast<std::recursive_mutex*>(section->impl)->unlock(); }
