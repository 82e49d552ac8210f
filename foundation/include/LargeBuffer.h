// Buffers of megabytes that are filled as soon as they are made (an embedded font, its
// tables, the record that carries it): their elements start uninitialised, as the bytes
// are written straight away, and their memory is advised for large pages.
#pragma once

#include <win/memory.h>

#include <memory>
#include <utility>
#include <vector>

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        T* p = std::allocator<T>().allocate(n);
        orv::AdviseLargeBuffer(p, n * sizeof(T));
        return p;
    }
    void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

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
