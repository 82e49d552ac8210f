/*
 * A growable byte buffer in a global memory block, kept locked between calls so that base_ can be
 * used directly. Write asks ReserveTotal for room at the current position, and that calls Grow
 * when the block is too short. Growing can move the block, which makes earlier pointers into it
 * stale. Sizes stay within INT_MAX.
 */
#include "GlobalMemory.h"

#include <win/memory.h>

#include <climits>
#include <cstring>

#include "ErrorReport.h"

// Clear must run first, since Alloc would take a leftover value in handle_ for an existing block.
// If the allocation fails, the new object is empty.
CGlobalMemory::CGlobalMemory(const CGlobalMemory& other) {
    Clear();
    if (other.handle_ && Alloc(other.size_, other.flags_, other.growBy_)) {
        if (other.base_) std::memcpy(base_, other.base_, static_cast<size_t>(other.size_));
        position_ = other.position_;
    }
}

CGlobalMemory& CGlobalMemory::operator=(const CGlobalMemory& other) {
    if (this != &other) {
        // The data is duplicated before the old block is freed. If that fails, this object ends up
        // empty.
        CGlobalMemory copy(other);
        Free();
        handle_ = copy.handle_;
        base_ = copy.base_;
        size_ = copy.size_;
        growBy_ = copy.growBy_;
        flags_ = copy.flags_;
        position_ = copy.position_;
        copy.Clear();  // the block now belongs to this object
    }
    return *this;
}

void CGlobalMemory::Clear() {
    handle_ = nullptr;
    base_ = nullptr;
    size_ = 0;
    growBy_ = 0;
    flags_ = 0;
    position_ = 0;
}

int CGlobalMemory::Alloc(LONG bytes, UINT flags, UINT growBy) {
    // With a block already held, this only makes sure of the size; flags and growBy are ignored
    // and the position stays.
    if (handle_) return Reserve(bytes);
    if (bytes < 0) return 0;
    handle_ = GlobalAlloc(flags, static_cast<SIZE_T>(bytes));
    if (!handle_) {
        ErrorBoxText(TEXT("GlobalAlloc failed"));
        return 0;
    }
    if (!Lock()) {
        GlobalFree(handle_);
        Clear();
        return 0;
    }
    size_ = bytes;
    growBy_ = growBy;
    flags_ = flags;
    position_ = 0;
    return 1;
}

// Frees the block held before and takes over h. If h cannot be locked, the object lets go of it
// without freeing it.
int CGlobalMemory::Attach(HGLOBAL h) {
    Free();
    if (!h) return 0;
    handle_ = h;
    if (!Lock()) {
        Clear();
        return 0;
    }
    size_ = static_cast<LONG>(GlobalSize(h) > static_cast<SIZE_T>(INT_MAX) ? INT_MAX : GlobalSize(h));
    growBy_ = 0;
    flags_ = GlobalFlags(h);
    position_ = 0;
    return 1;
}

void CGlobalMemory::Free() {
    if (!handle_) return;
    Unlock();
    GlobalFree(handle_);
    Clear();
}

// The caller receives the handle unlocked and owns it from here on.
HGLOBAL CGlobalMemory::Detach() {
    HGLOBAL h = handle_;
    Unlock();
    Clear();
    return h;
}

int CGlobalMemory::Lock() {
    base_ = static_cast<BYTE*>(GlobalLock(handle_));
    if (!base_) {
        ErrorBoxText(TEXT("GlobalLock failed"));
        return 0;
    }
    return 1;
}

void CGlobalMemory::Unlock() {
    if (!base_) return;
    GlobalUnlock(handle_);
    base_ = nullptr;
}

// Returns 0 on failure, 1 if the block already suffices and 2 if it grew. With size 100, growBy 64
// and a total of 110, the shortfall of 10 is raised to 64 and the block becomes 164 bytes.
int CGlobalMemory::ReserveTotal(long long total) {
    if (total < 0 || total > INT_MAX || !handle_) return 0;
    long long shortfall = total - size_;
    if (shortfall <= 0) return 1;
    if (growBy_ > static_cast<unsigned long long>(shortfall)) shortfall = growBy_;
    if (size_ + shortfall > INT_MAX) shortfall = INT_MAX - size_;
    return Grow(static_cast<LONG>(shortfall)) ? 2 : 0;
}

int CGlobalMemory::Reserve(LONG total) { return ReserveTotal(total); }

int CGlobalMemory::Grow(LONG n) {
    if (!handle_ || n < 0 || static_cast<long long>(size_) + n > INT_MAX) return 0;
    // The lock is dropped so that the system may move the block; Lock fetches the new address
    // afterwards. The added bytes are not zeroed.
    Unlock();
    HGLOBAL moved = GlobalReAlloc(handle_, static_cast<SIZE_T>(size_) + static_cast<SIZE_T>(n), 0);
    if (!moved) {
        ErrorBoxText(TEXT("GlobalReAlloc failed"));
        // The old block is still whole: lock it again so the object stays usable.
        if (!Lock()) Clear();
        return 0;
    }
    handle_ = moved;
    size_ += n;
    return Lock();
}

int CGlobalMemory::EnsureSpace(LONG n) {
    if (n < 0) return 0;
    return ReserveTotal(static_cast<long long>(position_) + n);
}

// p must lie in the block or just past its end. After a result of 2, the caller must work p out
// again from the new base.
int CGlobalMemory::EnsureRoomAt(const void* p, LONG n) {
    const BYTE* at = static_cast<const BYTE*>(p);
    if (n < 0 || !base_ || at < base_ || at > base_ + size_) return 0;
    return ReserveTotal(static_cast<long long>(at - base_) + n);
}

int CGlobalMemory::SetPos(LONG pos) {
    if (pos < 0 || pos > size_) return 0;
    position_ = pos;
    return 1;
}

int CGlobalMemory::Write(const void* data, LONG n) {
    if (n < 0) return 0;
    if (n == 0) return 1;
    if (!EnsureSpace(n) || !base_) return 0;
    std::memcpy(base_ + position_, data, static_cast<size_t>(n));
    position_ += n;
    return 1;
}

int CGlobalMemory::WriteByte(LONG value) {
    BYTE b = static_cast<BYTE>(value);
    return Write(&b, 1);
}

int CGlobalMemory::WriteWord(LONG value) {
    // The low byte goes first: 0x1234 is stored as 34 12.
    BYTE b[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    return Write(b, 2);
}

int CGlobalMemory::WriteDword(LONG value) {
    DWORD v = static_cast<DWORD>(value);
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 24)};
    return Write(b, 4);
}

int CGlobalMemory::WriteString(const char* text, BOOL withNul) {
    size_t len = std::strlen(text) + (withNul ? 1 : 0);
    if (len > static_cast<size_t>(INT_MAX)) return 0;
    return Write(text, static_cast<LONG>(len));
}
