// Buffers of megabytes that are filled as soon as they are made (an embedded font, its
// tables, the record that carries it): their elements start uninitialised, as the bytes
// are written straight away, and their memory is advised for large pages. Memory that cannot
// be had is std::bad_alloc for the caller to tell as a shortage, also where the allocator's
// throwing form would end the program instead (a sanitizer's).
#pragma once

#include <win/memory.h>

#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    T* allocate(size_t n) {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
        T* p = static_cast<T*>(::operator new(n * sizeof(T), std::nothrow));
        if (!p) throw std::bad_alloc();
        orv::AdviseLargeBuffer(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, size_t) noexcept { ::operator delete(p); }

    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

using LargeBuffer = std::vector<BYTE, LargeBufferAllocator<BYTE>>;
