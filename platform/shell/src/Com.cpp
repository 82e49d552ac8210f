// Component objects in process: the task allocator over the C heap (every block carries its
// size), and the classes this platform serves.
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>

#include "ShellObjects.h"

// Serves the task allocator and the shell link class inside the process; starting or ending COM
// keeps no state here. The CoTaskMem functions and the IMalloc object go through the same four
// Block functions, so memory taken by one route can be resized or freed by the other. The pointer
// a caller holds lies 16 bytes past the one malloc gave, so it must come back through these
// functions and not through free. CoCreateInstance knows a single class and leaves the choice of
// interface to the new object.
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkW = {0x000214F9, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellFolder = {0x000214E6, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IEnumIDList = {0x000214F2, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

BOOL IsEqualGUID(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof(a.Data4)) == 0;
}

namespace {

// A block is preceded by its size, so GetSize answers and Realloc can copy.
constexpr size_t kHeader = 16;

// A size of 0 still gets one byte of room, so success is never a null pointer, while the recorded
// size stays 0. For 10 bytes malloc is asked for 26.
void* BlockAlloc(SIZE_T size) {
    auto* base = static_cast<unsigned char*>(std::malloc(kHeader + (size ? size : 1)));
    if (!base) return nullptr;
    std::memcpy(base, &size, sizeof(size));
    return base + kHeader;
}

SIZE_T BlockSize(void* block) {
    SIZE_T size = 0;
    if (block) std::memcpy(&size, static_cast<unsigned char*>(block) - kHeader, sizeof(size));
    return size;
}

void BlockFree(void* block) {
    if (block) std::free(static_cast<unsigned char*>(block) - kHeader);
}

// A null block makes this an allocation, and a size of 0 frees the block and answers null. If the
// new allocation fails, the old block stays valid and still belongs to the caller.
void* BlockRealloc(void* block, SIZE_T size) {
    if (!block) return BlockAlloc(size);
    if (!size) {
        BlockFree(block);
        return nullptr;
    }
    void* fresh = BlockAlloc(size);
    if (!fresh) return nullptr;
    SIZE_T old = BlockSize(block);
    // Shrinking from 10 to 4 copies 4 bytes; growing from 4 to 10 also copies 4 and leaves the
    // rest uninitialized.
    std::memcpy(fresh, block, old < size ? old : size);
    BlockFree(block);
    return fresh;
}

// One allocator for the process; its reference count never ends it.
class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IMalloc)) return E_NOINTERFACE;
        *object = static_cast<IMalloc*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T size) override { return BlockAlloc(size); }
    void* Realloc(void* block, SIZE_T size) override { return BlockRealloc(block, size); }
    void Free(void* block) override { BlockFree(block); }
    // Null answers all bits set, because 0 is the size of a real, empty block.
    SIZE_T GetSize(void* block) override { return block ? BlockSize(block) : static_cast<SIZE_T>(-1); }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};

TaskAllocator& Allocator() {
    // Never deleted, so pointers handed out stay usable while other statics are destroyed at exit.
    static auto* allocator = new TaskAllocator;
    return *allocator;
}

}  // namespace

HRESULT CoInitialize(LPVOID) { return S_OK; }
HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoGetMalloc(DWORD, LPMALLOC* allocator) {
    if (!allocator) return E_INVALIDARG;
    *allocator = &Allocator();
    return S_OK;
}

HRESULT SHGetMalloc(LPMALLOC* allocator) { return CoGetMalloc(1, allocator); }

LPVOID CoTaskMemAlloc(SIZE_T size) { return BlockAlloc(size); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return BlockRealloc(block, size); }
void CoTaskMemFree(LPVOID block) { BlockFree(block); }

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!(context & CLSCTX_INPROC_SERVER) || !IsEqualCLSID(classId, CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
    IUnknown* link = orv::shell::NewShellLink();
    if (!link) return E_OUTOFMEMORY;
    HRESULT result = link->QueryInterface(iid, object);
    // Drops the creation reference; a successful QueryInterface holds its own.
    link->Release();
    return result;
}
