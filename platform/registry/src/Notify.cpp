// Change notification of registry keys. Every process that asks keeps one thread that
// sleeps on an inotify watch of the machine root, where registry.db and its write-ahead
// log live, so a commit of any process of the machine wakes it. It then compares a digest
// of what each pending request watches with the digest taken when it was made, and sets
// the request's event once they differ. A slow fallback check covers hives, whose files
// may lie outside the watched folder. The thread ends when the process exits, before the
// process's static objects (the machine root's name among them) are destroyed.
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/startthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "Store.h"

using orv::reg::KeyRef;
using orv::reg::Store;

namespace {

constexpr int kFallbackMs = 1000;
constexpr DWORD kKnownFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                                REG_NOTIFY_CHANGE_SECURITY;

struct Request {
    uint64_t id;
    HKEY key;
    KeyRef ref;
    bool subtree;
    DWORD filter;
    uint64_t digest;
    // The event is kept alive by its object, so a caller that closes its handle early
    // never has another object signalled in its place.
    std::shared_ptr<orv::KernelObject> event;
};

struct Notifier {
    std::mutex mutex;
    std::vector<Request> requests;
    int wake = -1;  // eventfd: a new request, a closed key or the exit
    std::thread thread;
    pid_t owner = 0;  // the process that started the thread (a forked child has none)
    bool stopping = false;
    uint64_t nextId = 1;
};

Notifier& State() {
    static Notifier* state = new Notifier;  // never destroyed: the thread outlives exit
    return *state;
}

void Signal(const std::shared_ptr<orv::KernelObject>& event) {
    // A handle of our own for the call; the object is the caller's event.
    HANDLE handle = orv::InsertHandle(event);
    SetEvent(handle);
    orv::RemoveHandle(handle);
}

void Wake() {
    uint64_t one = 1;
    if (State().wake >= 0) (void)!write(State().wake, &one, sizeof one);
}

// Sets and drops every request whose watched state has changed.
void CheckRequests() {
    std::vector<Request> pending;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        pending = State().requests;
    }
    std::vector<uint64_t> fired;
    for (const Request& r : pending) {
        uint64_t now = 0;
        LSTATUS rc;
        {
            Store::Lock store;
            rc = store->Digest(r.ref, r.subtree, r.filter, now);
        }
        // A store that cannot be read is left for the next look; a busy database is common.
        if (rc == ERROR_SUCCESS && now != r.digest) fired.push_back(r.id);
    }
    if (fired.empty()) return;
    std::vector<std::shared_ptr<orv::KernelObject>> events;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        auto& all = State().requests;
        for (auto it = all.begin(); it != all.end();) {
            if (std::find(fired.begin(), fired.end(), it->id) != fired.end()) {
                events.push_back(it->event);
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& e : events) Signal(e);
}

void Run() {
    int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    std::string watched;
    int watch = -1;
    for (;;) {
        std::string root = orv::MachineRoot();
        if (watcher >= 0 && root != watched) {
            if (watch >= 0) inotify_rm_watch(watcher, watch);
            watch = inotify_add_watch(watcher, root.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO);
            watched = root;
        }
        // Keys of registry.db are seen by the watch alone; the fallback runs only for keys
        // of hives, or when there is no watch.
        bool fallback = false;
        {
            std::lock_guard<std::mutex> guard(State().mutex);
            for (const Request& r : State().requests) fallback = fallback || watcher < 0 || r.ref.schema != 0;
        }
        pollfd fds[2] = {{State().wake, POLLIN, 0}, {watcher, POLLIN, 0}};
        poll(fds, watcher >= 0 ? 2 : 1, fallback ? kFallbackMs : -1);
        char buffer[4096];
        uint64_t count = 0;
        (void)!read(State().wake, &count, sizeof count);
        while (watcher >= 0 && read(watcher, buffer, sizeof buffer) > 0) {
        }
        {
            std::lock_guard<std::mutex> guard(State().mutex);
            if (State().stopping) break;
        }
        CheckRequests();
    }
    if (watcher >= 0) close(watcher);
}

// Runs at exit. Registered once the thread is started, it comes before the destruction of
// every static object made before then, which includes all that the thread has used.
void StopThread() {
    Notifier& state = State();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (!state.thread.joinable() || state.owner != getpid() || state.thread.get_id() == std::this_thread::get_id())
            return;
        state.stopping = true;
        thread = std::move(state.thread);
    }
    Wake();
    thread.join();
}

// ERROR_OPERATION_ABORTED once the process is exiting (no request is answered any more), and
// ERROR_NOT_ENOUGH_MEMORY when the thread cannot be made (a later request tries again).
LSTATUS EnsureThread() {
    Notifier& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.stopping) return ERROR_OPERATION_ABORTED;
    if (state.owner) return ERROR_SUCCESS;
    if (state.wake < 0) state.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state.wake < 0) return static_cast<LSTATUS>(orv::Win32ErrorFromErrno(errno));
    if (!orv::StartThread(state.thread, Run)) return ERROR_NOT_ENOUGH_MEMORY;
    state.owner = getpid();
    std::atexit(StopThread);
    return ERROR_SUCCESS;
}

}  // namespace

namespace orv::reg {

// The handle is closed: its requests are answered, as a closed key ends its notification.
void NotifyKeyClosed(HKEY key) {
    std::vector<std::shared_ptr<orv::KernelObject>> events;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        auto& all = State().requests;
        for (auto it = all.begin(); it != all.end();) {
            if (it->key == key) {
                events.push_back(it->event);
                it = all.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& e : events) Signal(e);
}

}  // namespace orv::reg

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous) {
    filter &= ~static_cast<DWORD>(REG_NOTIFY_THREAD_AGNOSTIC);
    if (!filter || (filter & ~kKnownFilters)) return ERROR_INVALID_PARAMETER;
    HANDLE own = nullptr;
    if (!asynchronous) {
        own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!own) return ERROR_OUTOFMEMORY;
        event = own;
    }
    auto object = event ? orv::LookupHandle(event) : nullptr;
    if (!object) return ERROR_INVALID_HANDLE;
    Request request{0, key, {}, watchSubtree != FALSE, filter, 0, object};
    LSTATUS rc;
    try {
        Store::Lock store;
        rc = store->ResolveForNotify(key, request.ref);
        if (rc == ERROR_SUCCESS) rc = store->Digest(request.ref, request.subtree, filter, request.digest);
        if (rc == ERROR_SUCCESS) rc = EnsureThread();
        if (rc == ERROR_SUCCESS) {
            std::lock_guard<std::mutex> guard(State().mutex);
            request.id = State().nextId++;
            State().requests.push_back(request);
        }
    } catch (const std::bad_alloc&) {
        rc = ERROR_OUTOFMEMORY;
    }
    if (rc == ERROR_SUCCESS) Wake();
    if (own) {
        if (rc == ERROR_SUCCESS) WaitForSingleObject(own, INFINITE);
        CloseHandle(own);
    }
    return rc;
}
