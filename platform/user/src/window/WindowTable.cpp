// The window table, the queue table and the text helpers they share.
#include "WindowTable.h"

#include <win/file.h>
#include <win/codepage.h>
#include <win/sync.h>

#include <unistd.h>

#include <atomic>
#include <unordered_map>

namespace orv::user {

// Keeps the process's windows, the z-order of its top-level windows and the per-thread queues in
// one leaked Tables object behind one mutex. Most functions here expect the caller to hold Lock();
// FindShared and the end of a thread take it themselves, and since std::mutex is not recursive
// they must not run under it. CurrentQueue makes a queue on first use and shares it between the
// table and a thread-local owner, whose destructor takes it out again. The text helpers turn ANSI
// and UTF-16 names into one upper-cased key form.
std::mutex& Lock() {
    static auto* lock = new std::mutex;  // outlives static destructors of other parts
    return *lock;
}

namespace {

struct Tables {
    std::unordered_map<uintptr_t, std::shared_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // z-order, topmost first
    std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
    uint32_t nextIndex = 0x100;
};

Tables& GetTables() {
    static auto* tables = new Tables;
    return *tables;
}

// Ends the thread's queue: senders still waiting get 0, timers and hooks go.
struct QueueOwner {
    std::shared_ptr<Queue> queue;
    ~QueueOwner() {
        if (!queue) return;
        std::vector<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> guard(Lock());
            // The copies keep the messages alive once the queue lets go of them, so their events
            // can be set after the lock is released.
            pending.assign(queue->sent.begin(), queue->sent.end());
            queue->sent.clear();
            GetTables().queues.erase(queue->thread);
            for (auto& m : pending) m->done = true;
        }
        for (auto& m : pending)
            if (m->replyEvent) SetEvent(m->replyEvent);
        if (queue->replyEvent) CloseHandle(queue->replyEvent);
        WakeQueues();
    }
};

thread_local QueueOwner t_queue;

}  // namespace

Window* Find(HWND handle) {
    auto& t = GetTables();
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> FindShared(HWND handle) {
    std::lock_guard<std::mutex> guard(Lock());
    return FindSharedLocked(handle);
}

std::shared_ptr<Window> FindSharedLocked(HWND handle) {
    auto& t = GetTables();
    auto it = t.windows.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.windows.end() ? nullptr : it->second;
}

// Puts the process id in the upper 32 bits and a counter in the lower: in process 0x1234 the first
// handle is 0x123400000100, the next ends in 102. The lock guards the counter.
HWND NewHandle() {
    auto& t = GetTables();
    uint64_t pid = static_cast<uint32_t>(getpid());
    uint32_t index = t.nextIndex;
    t.nextIndex += 2;
    if (t.nextIndex >= 0x7FFFFFF0u) t.nextIndex = 0x100;
    return reinterpret_cast<HWND>(static_cast<uintptr_t>((pid << 32) | index));
}

bool IsLocalHandle(HWND handle) {
    return (reinterpret_cast<uintptr_t>(handle) >> 32) == static_cast<uint32_t>(getpid());
}

DWORD ProcessOfHandle(HWND handle) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(handle) >> 32); }

void AddWindow(std::shared_ptr<Window> window) {
    auto& t = GetTables();
    if (!window->parent) t.topLevel.insert(t.topLevel.begin(), window->handle);
    // std::move is just a cast here; the pointer is moved inside the assignment, after the key has
    // been read from it.
    t.windows[reinterpret_cast<uintptr_t>(window->handle)] = std::move(window);
}

void RemoveWindow(HWND handle) {
    auto& t = GetTables();
    t.windows.erase(reinterpret_cast<uintptr_t>(handle));
    std::erase(t.topLevel, handle);
}

// A copy, which a caller can walk after releasing the lock; TopLevelOrder hands out the live list,
// for use under it.
std::vector<HWND> TopLevelWindows() { return GetTables().topLevel; }
std::vector<HWND>& TopLevelOrder() { return GetTables().topLevel; }

Queue& CurrentQueue() {
    if (!t_queue.queue) {
        auto queue = std::make_shared<Queue>();
        queue->thread = GetCurrentThreadId();
        GetTables().queues[queue->thread] = queue;
        t_queue.queue = queue;
    }
    return *t_queue.queue;
}

std::shared_ptr<Queue> QueueOf(DWORD thread) {
    auto& t = GetTables();
    auto it = t.queues.find(thread);
    return it == t.queues.end() ? nullptr : it->second;
}

void WakeQueues() { orv::WakeMessageWaits(); }

std::u16string Widen(LPCSTR text) { return text ? orv::AnsiToWide(text) : std::u16string(); }
std::u16string Widen(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string UpperKey(const std::u16string& text) {
    std::u16string key = text;
    if (!key.empty()) CharUpperW(key.data());
    return key;
}

// IS_INTRESOURCE holds for values below 0x10000, null included, so atom 0xC000 becomes "#49152"
// and null "#0".
std::u16string ClassKey(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + orv::Utf8ToWide(std::to_string(reinterpret_cast<uintptr_t>(name)));
    return UpperKey(Widen(name));
}

std::u16string ClassKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + orv::Utf8ToWide(std::to_string(reinterpret_cast<uintptr_t>(name)));
    return UpperKey(Widen(name));
}

}  // namespace orv::user
