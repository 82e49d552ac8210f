// Global and local memory. A moveable block's handle is an entry of a table that
// holds the data pointer and a lock count; a fixed block's handle is its address.
#include <win/error.h>
#include <win/handles.h>
#include <win/memory.h>
#include <win/process.h>

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The process heap keeps freed memory for the next allocation instead of handing the top of
// the heap back to the kernel whenever a few hundred kilobytes come free. Each give-back
// shrinks the address space, which flushes the TLB of every CPU the process ran on: a
// printing program paid that dozens of times a job, and among several printing programs
// each flush waited on the others' CPUs. The values are those glibc's own adaptive
// thresholds move to once a large block has been freed, set from the start: blocks below
// 32 MB come from the heap and are used again (a mapping of their own is zeroed page by
// page at every allocation, which made converting a job with a large font twice as slow),
// and up to 64 MB freed at the top of the heap stays there.
[[maybe_unused]] const bool g_heapTuned = [] {
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();

struct Block {
    void* data;
    SIZE_T size;
    UINT flags;
    UINT locks;
};

struct Heap {
    std::mutex lock;
    std::unordered_map<UINT_PTR, Block> moveable;  // keyed by handle value
    std::unordered_map<UINT_PTR, Block> fixed;     // keyed by address
    std::unordered_map<UINT_PTR, UINT_PTR> byAddress;  // data address of a moveable block -> handle
};

std::atomic<SIZE_T> g_limit{0};

bool OverLimit(SIZE_T bytes) {
    SIZE_T limit = g_limit.load();
    return limit && bytes > limit;
}

Heap& GetHeap() {
    static Heap* heap = new Heap;
    return *heap;
}

// Allocates at least one byte so that a zero-sized block still has an address.
void* RawAlloc(SIZE_T bytes, bool zero) {
    void* p = zero ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
    return p;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    void* data = OverLimit(bytes) ? nullptr : RawAlloc(bytes, flags & GMEM_ZEROINIT);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    Block block{data, bytes, flags & (GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DISCARDABLE | GMEM_SHARE), 0};
    if (flags & GMEM_MOVEABLE) {
        UINT_PTR handle = orv::AllocateHandleValue();  // below every address the allocator hands out
        h.moveable.emplace(handle, block);
        h.byAddress.emplace(reinterpret_cast<UINT_PTR>(data), handle);
        return reinterpret_cast<HGLOBAL>(handle);
    }
    h.fixed.emplace(reinterpret_cast<UINT_PTR>(data), block);
    return data;
}

LPVOID GlobalLock(HGLOBAL mem) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    if (auto it = h.moveable.find(key); it != h.moveable.end()) {
        if (it->second.locks < GMEM_LOCKCOUNT) ++it->second.locks;
        return it->second.data;
    }
    if (h.fixed.count(key)) return mem;
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    if (auto it = h.moveable.find(key); it != h.moveable.end()) {
        if (it->second.locks == 0) {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        --it->second.locks;
        SetLastError(NO_ERROR);
        return it->second.locks > 0;
    }
    SetLastError(h.fixed.count(key) ? NO_ERROR : ERROR_INVALID_HANDLE);
    return FALSE;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    Block* block = nullptr;
    bool moveable = false;
    if (auto it = h.moveable.find(key); it != h.moveable.end()) {
        block = &it->second;
        moveable = true;
    } else if (auto jt = h.fixed.find(key); jt != h.fixed.end()) {
        block = &jt->second;
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (flags & GMEM_MODIFY) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // A locked moveable block and a fixed block without GMEM_MOVEABLE may not move.
    bool mayMove = moveable ? block->locks == 0 : (flags & GMEM_MOVEABLE) != 0;
    if (!mayMove) {
        if (bytes > block->size) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Shrinks in place: the caller's pointer stays good. The bytes beyond stay
        // allocated until the block is freed.
        block->size = bytes;
        return mem;
    }
    void* data = OverLimit(bytes) ? nullptr : std::realloc(block->data, bytes ? bytes : 1);
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (bytes > block->size && (flags & GMEM_ZEROINIT))
        std::memset(static_cast<char*>(data) + block->size, 0, bytes - block->size);
    Block updated = *block;
    updated.data = data;
    updated.size = bytes;
    if (moveable) {
        h.byAddress.erase(reinterpret_cast<UINT_PTR>(block->data));
        h.byAddress.emplace(reinterpret_cast<UINT_PTR>(data), key);
        *block = updated;
        return mem;
    }
    h.fixed.erase(key);
    h.fixed.emplace(reinterpret_cast<UINT_PTR>(data), updated);
    return data;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
    if (!mem) return nullptr;
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    if (auto it = h.moveable.find(key); it != h.moveable.end()) {
        h.byAddress.erase(reinterpret_cast<UINT_PTR>(it->second.data));
        std::free(it->second.data);
        h.moveable.erase(it);
        orv::ReleaseHandleValue(key);
        return nullptr;
    }
    if (auto jt = h.fixed.find(key); jt != h.fixed.end()) {
        std::free(jt->second.data);
        h.fixed.erase(jt);
        return nullptr;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
}

SIZE_T GlobalSize(HGLOBAL mem) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    if (auto it = h.moveable.find(key); it != h.moveable.end()) return it->second.size;
    if (auto jt = h.fixed.find(key); jt != h.fixed.end()) return jt->second.size;
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}

UINT GlobalFlags(HGLOBAL mem) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(mem);
    if (auto it = h.moveable.find(key); it != h.moveable.end())
        return (it->second.flags & ~GMEM_LOCKCOUNT & ~GMEM_MOVEABLE & ~GMEM_ZEROINIT) | it->second.locks;
    if (h.fixed.count(key)) return 0;
    SetLastError(ERROR_INVALID_HANDLE);
    return GMEM_INVALID_HANDLE;
}

HGLOBAL GlobalHandle(LPCVOID pointer) {
    Heap& h = GetHeap();
    std::lock_guard<std::mutex> guard(h.lock);
    auto key = reinterpret_cast<UINT_PTR>(pointer);
    if (auto it = h.byAddress.find(key); it != h.byAddress.end()) return reinterpret_cast<HGLOBAL>(it->second);
    if (h.fixed.count(key)) return const_cast<LPVOID>(pointer);
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

namespace {
std::mutex g_releasersLock;
std::vector<void (*)()>& Releasers() {
    static auto* releasers = new std::vector<void (*)()>;
    return *releasers;
}
}  // namespace

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimumBytes, SIZE_T maximumBytes) {
    if (process != GetCurrentProcess() && GetProcessId(process) != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (minimumBytes != SIZE_T(-1) || maximumBytes != SIZE_T(-1)) return TRUE;
    std::vector<void (*)()> releasers;
    {
        std::lock_guard<std::mutex> guard(g_releasersLock);
        releasers = Releasers();
    }
    for (auto release : releasers) release();
    // The heap's free memory goes back whole: its top, and the free pages between blocks
    // in use, in every arena (the top of a thread's own arena stays, which is why a
    // program that wants all of it back keeps its threads to one arena).
    malloc_trim(0);
    return TRUE;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return GlobalAlloc(flags, bytes); }
HLOCAL LocalFree(HLOCAL mem) { return GlobalFree(mem); }

namespace orv {
void SetGlobalMemoryLimit(SIZE_T bytes) { g_limit.store(bytes); }

void AddWorkingSetReleaser(void (*release)()) {
    if (!release) return;
    std::lock_guard<std::mutex> guard(g_releasersLock);
    Releasers().push_back(release);
}

void AdviseLargeBuffer(void* data, SIZE_T bytes) {
    // Only whole large pages inside the buffer: advising its edges would reach into
    // memory that other blocks of the heap hold.
    constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
    const auto start = reinterpret_cast<uintptr_t>(data);
    const uintptr_t begin = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    if (data && bytes >= kLargePage && end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace orv
