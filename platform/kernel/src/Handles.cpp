#include <win/handles.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace orv {
namespace {

constexpr UINT_PTR kFirstValue = 0x10000;  // small numbers (ids, atoms) are never live handles
constexpr UINT_PTR kLastValue = 0x7FFFFFFC;
constexpr UINT_PTR kStep = 4;

struct Values {
    std::mutex lock;
    std::unordered_set<UINT_PTR> live;
    UINT_PTR next = kFirstValue;
};

Values& GetValues() {
    static Values* values = new Values;  // handles are closed from static destructors too
    return *values;
}

struct Table {
    std::mutex lock;
    std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
};

Table& GetTable() {
    static Table* table = new Table;  // outlives every static destructor that may close handles
    return *table;
}

}  // namespace

UINT_PTR AllocateHandleValue() {
    Values& v = GetValues();
    std::lock_guard<std::mutex> guard(v.lock);
    // Half a billion values: the range only comes round in a process that lives long and
    // opens handles fast, and then the live ones are stepped over.
    UINT_PTR value = v.next;
    while (v.live.count(value)) value = value == kLastValue ? kFirstValue : value + kStep;
    v.next = value == kLastValue ? kFirstValue : value + kStep;
    v.live.insert(value);
    return value;
}

void ReleaseHandleValue(UINT_PTR value) {
    Values& v = GetValues();
    std::lock_guard<std::mutex> guard(v.lock);
    v.live.erase(value);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
    UINT_PTR value = AllocateHandleValue();
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
    {
        Table& t = GetTable();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<UINT_PTR>(handle));
        if (it == t.objects.end()) return false;
        doomed = std::move(it->second);
        t.objects.erase(it);
    }
    ReleaseHandleValue(reinterpret_cast<UINT_PTR>(handle));
    return true;
}

}  // namespace orv
