// The handle table behind HANDLE values: every kernel object (file, find search,
// and later events, mutexes, mappings, pipes) lives here and is closed by CloseHandle.
#pragma once

#include <memory>

#include "win/types.h"

namespace orv {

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

// Returns a new handle for the object; handle values are never NULL or
// INVALID_HANDLE_VALUE and are not reused while the process runs.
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
