/*
 * Serves small reads from one block kept in memory, while the file pointer moves as if each read
 * had gone to the file. A read that does not lie wholly inside the block refills it from the
 * current position. Reads of kBlock bytes or more go straight to the file and drop the block.
 */
#include "VtReadAhead.h"

#include <win/error.h>
#include <win/file.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool MoveTo(HANDLE file, LONGLONG position) {
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN);
}

}  // namespace

BOOL CVtReadAhead::Read(HANDLE file, void* buffer, DWORD size, DWORD* got) {
    *got = 0;
    LARGE_INTEGER zero{}, at{};
    if (!SetFilePointerEx(file, zero, &at, FILE_CURRENT)) return FALSE;
    const LONGLONG position = at.QuadPart;
    if (file != file_ || position < start_ || position + size > start_ + length_) {
        if (size >= kBlock) {
            Reset();
            return ReadFile(file, buffer, size, got, nullptr);
        }
        if (block_.size() < kBlock) {
            try {
                block_.resize(kBlock);
            } catch (const std::bad_alloc&) {
                return ReadFile(file, buffer, size, got, nullptr);
            }
        }
        Reset();
        DWORD filled = 0;
        if (!ReadFile(file, block_.data(), kBlock, &filled, nullptr)) {
            // Moving the pointer back may change the last error, so the error of the read is kept
            // for the caller.
            const DWORD error = GetLastError();
            MoveTo(file, position);
            SetLastError(error);
            return FALSE;
        }
        file_ = file;
        start_ = position;
        length_ = filled;
    }
    // Near the end of the file the block is short: with 10 bytes left, a read of 16 returns 10.
    const DWORD n = static_cast<DWORD>(std::min<LONGLONG>(size, start_ + length_ - position));
    std::memcpy(buffer, block_.data() + (position - start_), n);
    *got = n;
    return MoveTo(file, position + n);
}
