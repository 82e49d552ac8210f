// The handle table behind HANDLE values: every kernel object (file, find search,
// and later events, mutexes, mappings, pipes) lives here and is closed by CloseHandle.
// Every other handle family (registry keys, moveable memory, GDI objects, windows) takes
// its values from the same allocator, so a handle of one kind is unknown to the calls of
// every other kind.
#pragma once

#include <memory>

#include <win/types.h>

namespace orv {

// A new handle value, unique among the live values of every kind in this process: a
// multiple of 4, at least 0x10000 and below 0x80000000, so that it fits the 32-bit fields
// of records and never meets NULL, INVALID_HANDLE_VALUE, the pseudo handles or the
// predefined registry keys. Values are handed out in rising order and come round
// again only after the whole range was used.
UINT_PTR AllocateHandleValue();
// Gives a value back once its handle is closed; unknown values are ignored.
void ReleaseHandleValue(UINT_PTR value);

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Kernel objects that carry data other than files (pipe ends): ReadFile, WriteFile and
// FlushFileBuffers pass to them.
class StreamObject : public KernelObject {
public:
    virtual BOOL Read(void* buffer, DWORD size, DWORD* done) = 0;
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* done) = 0;
    virtual BOOL Flush() = 0;
};

// Returns a new handle for the object, its value from AllocateHandleValue.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle, or null when the handle is unknown or of another kind.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle; the object is destroyed when its last user lets go. False when
// the handle was unknown.
bool RemoveHandle(HANDLE handle);

}  // namespace orv
