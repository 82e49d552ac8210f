// Block reading of a file handle: records are small, so the reader takes the file in
// large blocks and serves its reads from memory. The handle's position is always where
// the reads leave it, so that code reading or seeking the handle itself sees no change.
#pragma once

#include <win/handles.h>

#include <vector>

class CVtReadAhead {
public:
    static constexpr DWORD kBlock = 64 << 10;

    // Reads `size` bytes at the handle's position into buffer, fewer only at the end of
    // the file; *got tells how many. FALSE, with the system's error, when the file cannot
    // be read. A read of a block or more goes straight into the buffer.
    BOOL Read(HANDLE file, void* buffer, DWORD size, DWORD* got);
    // Forgets the block: when the handle is closed, or written through.
    void Reset() { length_ = 0; }

private:
    std::vector<BYTE> block_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    LONGLONG start_ = 0;
    DWORD length_ = 0;
};
