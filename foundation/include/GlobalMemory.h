// CGlobalMemory: the system's growable buffer over a locked global-memory block, with an
// append cursor; a finished block can be handed on as a bare handle with Detach.
#pragma once

#include <win/types.h>

class CGlobalMemory {
public:
    CGlobalMemory() { Clear(); }
    CGlobalMemory(const CGlobalMemory& other);
    CGlobalMemory& operator=(const CGlobalMemory& other);
    ~CGlobalMemory() { Free(); }

    // Sets every field to 0 without freeing anything.
    void Clear();
    // 1 on a new block, otherwise Reserve(bytes) when a block is already held; 0 on failure.
    int Alloc(LONG bytes, UINT flags, UINT growBy);
    int Attach(HGLOBAL h);
    void Free();
    HGLOBAL Detach();
    int Lock();
    void Unlock();

    // Results 1 and 2 are success; 2 means the block moved and earlier pointers are stale.
    // Negative sizes and sizes beyond 2 GB are refused with 0.
    int Reserve(LONG total);
    int Grow(LONG n);
    int EnsureSpace(LONG n);
    int EnsureRoomAt(const void* p, LONG n);

    int SetPos(LONG pos);
    int Write(const void* data, LONG n);
    int WriteByte(LONG value);
    int WriteWord(LONG value);
    int WriteDword(LONG value);
    int WriteString(const char* text, BOOL withNul);

    BYTE* GetCurPtr() const { return base_ ? base_ + position_ : nullptr; }
    BYTE* GetPtr() const { return base_; }
    LONG GetPos() const { return position_; }
    LONG GetSize() const { return size_; }
    BOOL IsAllocated() const { return handle_ != nullptr; }

private:
    int ReserveTotal(long long total);

    HGLOBAL handle_;
    BYTE* base_;
    LONG size_;
    UINT growBy_;
    UINT flags_;
    LONG position_;
};
