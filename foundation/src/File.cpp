/*
 * Wraps a Windows file handle with optional write buffering, typed and formatted output, range
 * copying and error messages. In buffered mode pending_ holds one contiguous run of unwritten
 * bytes that begins at pendingStart_, and position_ is the logical position, while the handle's
 * own pointer may stand elsewhere. SyncHandle brings the two together before the handle is used
 * directly. GetHandle lends the handle out, and Reclaim takes the position back from it at the
 * next buffered operation. Failed writes go to the thread's innermost CFileWriteFailureCatch, or
 * to a message box if there is none.
 */
#include "File.h"

#include <win/error.h>
#include <win/memory.h>
#include <win/wstring.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "FileWriteFailure.h"
#include "GlobalMemory.h"
#include "PathFunctions.h"
#include "StringIds.h"

namespace {

constexpr int kPrintfStackSize = 516;
constexpr int kPrintfStep = 4096;
constexpr int kPrintfLimit = 206696;
constexpr int kPrintfMaximum = 64 << 20;
constexpr DWORD kCopyChunk = 32767;

// Head of a chain of living catches, linked through outer_. Being per thread, it keeps a failure
// on one thread away from a catch on another.
thread_local CFileWriteFailureCatch* t_innermostCatch = nullptr;

// A failed write, told to the thread's catch when one lives, else to the user.
void ReportWriteFailure(LPCTSTR path) {
    // Read first, before another call can replace the thread's error code.
    const DWORD error = GetLastError();
    if (CFileWriteFailureCatch::Take(path, error)) return;
    ErrorBoxId(IDS_FILE_WRITE_FAILED, path, GetErrorText(error));
}

}  // namespace

CFileWriteFailureCatch::CFileWriteFailureCatch() : outer_(t_innermostCatch) { t_innermostCatch = this; }

// Restoring outer_ is right only if catches die in the reverse order of their creation and on the
// same thread, as local variables do.
CFileWriteFailureCatch::~CFileWriteFailureCatch() { t_innermostCatch = outer_; }

// Answers false when no catch lives, which sends the failure to the message box. The first failure
// is kept; later ones are swallowed, since they tend to follow from it.
bool CFileWriteFailureCatch::Take(LPCTSTR path, DWORD error) {
    CFileWriteFailureCatch* innermost = t_innermostCatch;
    if (!innermost) return false;
    if (!innermost->Failed()) {
        innermost->path_ = path ? path : TEXT("");
        // A missing code becomes ERROR_WRITE_FAULT, so a recorded failure carries a nonzero error.
        innermost->error_ = error ? error : ERROR_WRITE_FAULT;
    }
    return true;
}

// A constructor cannot return the result of Open: after a failed open, which has been reported,
// the object is simply not open.
File::File(LPCTSTR path, DWORD flags) {
    if (!IsEmptyStr(path)) Open(path, flags);
}

File::~File() { Close(); }

// The create flag wins over the append flag; with neither, the file is opened for reading only.
BOOL File::Open(LPCTSTR path, DWORD flags) {
    if (flags & FILE_OPEN_CREATE) return Create(path);
    if (flags & FILE_OPEN_APPEND) return OpenAppend(path);
    return OpenRead(path);
}

// Shared by the three ways of opening. The file held before is flushed and closed first, even if
// the new open then fails. With temporary set the given path is ignored and a generated name takes
// its place. Failures are shown under messageId.
BOOL File::OpenWith(LPCTSTR path, DWORD access, DWORD disposition, UINT messageId, bool temporary) {
    Close();
    TCHAR name[MAX_PATH];
    if (temporary) {
        if (!GetTempFileNameDefault(name)) {
            ErrorBoxId(messageId, name, GetLastErrorText());
            return 0;
        }
        // The path now points into the local array, which suffices because it is copied to path_
        // before returning.
        path = name;
    } else if (lstrlen(path) >= MAX_PATH) {
        // The limit guarantees that path_ can hold the whole name for later messages and for
        // Delete.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ErrorBoxId(messageId, path, GetLastErrorText());
        return 0;
    }
    HANDLE handle = CreateFile(path, access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        ErrorBoxId(messageId, path, GetLastErrorText());
        return 0;
    }
    handle_ = handle;
    depth_ = 0;
    StrCopyBounded(path_, MAX_PATH, path);
    // A file made by CREATE_ALWAYS is known to be empty. For the others -1 means unknown, and
    // GetSize asks the system when the size is first needed.
    ResetBuffer(disposition == CREATE_ALWAYS ? 0 : -1);
    return 1;
}

BOOL File::OpenRead(LPCTSTR path) { return OpenWith(path, GENERIC_READ, OPEN_EXISTING, IDS_FILE_OPEN_FAILED, false); }

BOOL File::OpenAppend(LPCTSTR path) {
    if (!OpenWith(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, IDS_FILE_OPEN_FAILED, path == nullptr)) return 0;
    return Seek(0, FILE_END);
}

BOOL File::Create(LPCTSTR path) {
    return OpenWith(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, IDS_FILE_CREATE_FAILED, IsEmptyStr(path));
}

// Pending bytes must go out while the handle is still valid. A failure there is reported by Flush,
// and path_ is kept, so Delete still works on a closed file.
void File::Close() {
    if (IsOpen()) {
        Flush();
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
}

BOOL File::Delete(BOOL quiet) {
    // Dropped before Close, whose Flush would otherwise write bytes into a file about to be
    // deleted.
    pending_.clear();
    Close();
    return path_[0] ? DeleteFileQuiet(path_, quiet) : 1;
}

void File::SetWriteBuffer(DWORD capacity) {
    // Must run before the capacity changes: it writes out the bytes that ResetBuffer would discard
    // and puts the handle at the logical position, from which Reclaim later picks it up.
    SyncHandle();
    capacity_ = capacity;
    ResetBuffer(-1);
    lent_ = Buffered();  // the position is the handle's
}

// Forgets the pending bytes without writing them, so callers that want them kept must flush first.
// A diskSize of -1 stands for unknown.
void File::ResetBuffer(LONGLONG diskSize) {
    pending_.clear();
    pendingStart_ = 0;
    position_ = 0;
    diskSize_ = diskSize;
    lent_ = false;
}

// Whoever borrowed the handle may have moved it or changed the file's length, so the position is
// asked of the system and the cached size is dropped. Without a preceding loan nothing happens.
void File::Reclaim() {
    if (!lent_) return;
    lent_ = false;
    diskSize_ = -1;
    LONG high = 0;
    const DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
    // 0xFFFFFFFF is also a valid low half, so only the error code tells failure from success. With
    // high 1 and low 16 the position is 4294967312; if the query fails, it becomes 0.
    position_ = low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR
                    ? 0
                    : static_cast<LONGLONG>(static_cast<ULONGLONG>(static_cast<DWORD>(high)) << 32 | low);
}

// Writes the pending run at its own place in the file, wherever the handle stands. Afterwards the
// handle is at the end of that run, which need not be position_; callers that use the handle next
// go through SyncHandle.
BOOL File::Flush() {
    if (pending_.empty()) return 1;
    const LONGLONG end = PendingEnd();
    LONG high = static_cast<LONG>(pendingStart_ >> 32);
    DWORD written = 0;
    BOOL ok = SetFilePointer(handle_, static_cast<LONG>(pendingStart_), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
              GetLastError() == NO_ERROR;
    ok = ok && WriteFile(handle_, pending_.data(), static_cast<DWORD>(pending_.size()), &written, nullptr);
    // WriteFile can succeed with fewer bytes than asked; that is treated as a full disk.
    if (ok && written != pending_.size()) {
        SetLastError(ERROR_HANDLE_DISK_FULL);
        ok = 0;
    }
    // What could not be written is dropped: the file is damaged either way, and the
    // failure is reported once, here.
    pending_.clear();
    if (!ok) {
        // How much reached the disk is uncertain after a failure, so the size must be asked for
        // again.
        diskSize_ = -1;
        ReportWriteFailure(path_);
        return 0;
    }
    if (diskSize_ >= 0) diskSize_ = std::max(diskSize_, end);
    return 1;
}

// After success nothing is pending and the handle stands at position_, which ReadFile, WriteFile
// and SetEndOfFile on the handle rely on. Unbuffered, the handle's pointer is the only position,
// so there is nothing to do.
BOOL File::SyncHandle() {
    if (!Buffered()) return 1;
    Reclaim();
    if (!Flush()) return 0;
    LONG high = static_cast<LONG>(position_ >> 32);
    if (SetFilePointer(handle_, static_cast<LONG>(position_), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
        ErrorBoxId(IDS_FILE_SEEK_FAILED, path_, GetLastErrorText());
        return 0;
    }
    return 1;
}

HANDLE File::GetHandle() {
    if (Buffered()) {
        SyncHandle();
        // From here on the caller may move the handle; the flag makes the next buffered operation
        // ask where it stands.
        lent_ = true;
    }
    return handle_;
}

// Buffered, only position_ changes and the handle stays put until SyncHandle. A target beyond the
// end is allowed, and the file does not grow until something is written there.
BOOL File::Seek(LONG distance, DWORD method) {
    if (Buffered()) {
        Reclaim();
        LONGLONG base = method == FILE_CURRENT ? position_ : 0;
        if (method == FILE_END) {
            // GetSize counts unwritten bytes too. With 100 bytes on disk and a pending run from
            // 100 to 150, Seek(-10, FILE_END) gives 150 - 10 = 140.
            DWORD size = 0;
            if (!GetSize(&size)) return 0;
            base = size;
        }
        const LONGLONG target = base + distance;
        // Targets must stay below 0xFFFFFFFF, the value that marks failure in the 32-bit calls. A
        // refused seek leaves position_ unchanged.
        if ((method != FILE_BEGIN && method != FILE_CURRENT && method != FILE_END) || target < 0 ||
            target >= INVALID_SET_FILE_POINTER) {
            SetLastError(target < 0 ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
            ErrorBoxId(IDS_FILE_SEEK_FAILED, path_, GetLastErrorText());
            return 0;
        }
        position_ = target;
        return 1;
    }
    if (SetFilePointer(handle_, distance, nullptr, method) == INVALID_SET_FILE_POINTER) {
        ErrorBoxId(IDS_FILE_SEEK_FAILED, path_, GetLastErrorText());
        return 0;
    }
    return 1;
}

BOOL File::Tell(LONG* position) {
    if (Buffered()) {
        Reclaim();
        *position = static_cast<LONG>(position_);
        return 1;
    }
    DWORD at = SetFilePointer(handle_, 0, nullptr, FILE_CURRENT);
    if (at == INVALID_SET_FILE_POINTER) {
        ErrorBoxId(IDS_FILE_SEEK_FAILED, path_, GetLastErrorText());
        return 0;
    }
    *position = static_cast<LONG>(at);
    return 1;
}

// Buffered, the answer is the larger of the size on disk and the end of the pending run, so
// callers see the file as if it were already written. The disk size is cached until a loan or a
// failed flush makes it unknown.
BOOL File::GetSize(DWORD* size) {
    if (Buffered()) Reclaim();
    if (!Buffered() || diskSize_ < 0) {
        DWORD n = GetFileSize(handle_, nullptr);
        if (n == INVALID_FILE_SIZE) {
            ErrorBoxId(IDS_FILE_SEEK_FAILED, path_, GetLastErrorText());
            return 0;
        }
        *size = n;
        if (!Buffered()) return 1;
        diskSize_ = n;
    }
    *size = static_cast<DWORD>(pending_.empty() ? diskSize_ : std::max(diskSize_, PendingEnd()));
    return 1;
}

// Saved positions form a small stack, so pushes and pops must pair up, last in first out. The
// depth grows only once Tell has succeeded: after a 0 there is nothing to pop. Opening or
// attaching a file empties the stack.
BOOL File::PushPosition() {
    if (depth_ >= static_cast<int>(std::size(positions_))) return 0;
    if (!Tell(&positions_[depth_])) return 0;
    ++depth_;
    return 1;
}

BOOL File::PopPosition() {
    if (depth_ == 0) return 0;
    return Seek(positions_[--depth_], FILE_BEGIN);
}

BOOL File::Write(const void* data, int n) {
    // Decided before data is looked at, so a null pointer is fine with a length of 0.
    if (n == 0) return 1;
    if (n < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ReportWriteFailure(path_);
        return 0;
    }
    return Buffered() ? Buffer(data, static_cast<DWORD>(n)) : WriteThrough(data, static_cast<DWORD>(n));
}

// Writes at the handle's own position; in buffered mode the caller must have run SyncHandle first.
BOOL File::WriteThrough(const void* data, DWORD n) {
    DWORD written = 0;
    if (WriteFile(handle_, data, n, &written, nullptr)) {
        if (written == n) return 1;
        SetLastError(ERROR_HANDLE_DISK_FULL);
    }
    ReportWriteFailure(path_);
    return 0;
}

// Adds to the pending run or overwrites part of it. With capacity 4096, a run from 1000 to 5000
// and position_ 5000, 100 more bytes would make 5000 + 100 - 1000 = 4100, so the run is flushed
// and a new one starts at 5000.
BOOL File::Buffer(const void* data, DWORD n) {
    Reclaim();
    // The run must stay without gaps and within the capacity. A write that starts before it,
    // starts past its end or would overfill it forces a flush first.
    if (!pending_.empty() &&
        (position_ < pendingStart_ || position_ > PendingEnd() || position_ + n - pendingStart_ > capacity_) &&
        !Flush())
        return 0;
    if (pending_.empty()) {
        if (n > capacity_) {
            // Larger than the buffer: straight into the file.
            if (!SyncHandle() || !WriteThrough(data, n)) return 0;
            // WriteThrough moved the handle by n, so the logical position has to follow.
            position_ += n;
            if (diskSize_ >= 0) diskSize_ = std::max(diskSize_, position_);
            return 1;
        }
        pendingStart_ = position_;
    }
    const size_t at = static_cast<size_t>(position_ - pendingStart_);
    try {
        // Grows only when the write passes the end of the run; an overwrite inside keeps the bytes
        // behind it. If the resize fails, the earlier pending bytes are still intact.
        if (at + n > pending_.size()) pending_.resize(at + n);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        ReportWriteFailure(path_);
        return 0;
    }
    std::memcpy(pending_.data() + at, data, n);
    position_ += n;
    return 1;
}

// With transferred given, a short read succeeds and the caller must check the count. Without it,
// fewer than n bytes is an error, shown as end of file.
BOOL File::Read(void* buffer, int n, DWORD* transferred) {
    if (transferred) *transferred = 0;
    if (n == 0) return 1;
    DWORD read = 0;
    if (Buffered() && n > 0) {
        Reclaim();
        // Served from memory only if the whole range is pending. A range that is partly on disk
        // goes through SyncHandle, which writes the run out so that ReadFile sees it.
        if (!pending_.empty() && position_ >= pendingStart_ && position_ + n <= PendingEnd()) {
            std::memcpy(buffer, pending_.data() + (position_ - pendingStart_), static_cast<size_t>(n));
            position_ += n;
            if (transferred) *transferred = static_cast<DWORD>(n);
            return 1;
        }
        if (!SyncHandle()) return 0;
    }
    if (n < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        const BOOL ok = ReadFile(handle_, buffer, static_cast<DWORD>(n), &read, nullptr);
        if (Buffered()) position_ += read;  // the handle moved by what it read, also on failure
        if (ok) {
            if (transferred) *transferred = read;
            if (read == static_cast<DWORD>(n) || transferred) return 1;
            // The file ended early: the caller would otherwise go on with bytes it never read.
            SetLastError(ERROR_HANDLE_EOF);
        }
    }
    ErrorBoxId(IDS_FILE_READ_FAILED, path_, GetLastErrorText());
    return 0;
}

BOOL File::WriteByte(int value) {
    BYTE b = static_cast<BYTE>(value);
    return Write(&b, 1);
}

// Low byte first whatever the machine's own order: 0x1234 is written as 34 12.
BOOL File::WriteWord(int value) {
    BYTE b[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    return Write(b, 2);
}

// Low byte first: 0x12345678 becomes 78 56 34 12. The unsigned copy keeps the shifts free of sign
// bits.
BOOL File::WriteDword(int value) {
    DWORD v = static_cast<DWORD>(value);
    BYTE b[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                 static_cast<BYTE>(v >> 24)};
    return Write(b, 4);
}

BOOL File::WriteString(const char* text, int n) {
    // A negative length means text ends at its terminator; a null text then counts as empty and
    // succeeds.
    if (n < 0) n = text ? static_cast<int>(std::strlen(text)) : 0;
    return Write(text, n);
}

// Tries a stack buffer first, so short texts need no allocation. Each attempt formats from a fresh
// va_copy, because formatting uses up the argument list. Write receives the length, so the text
// needs no terminator.
BOOL File::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    char stackBuffer[kPrintfStackSize];
    va_list attempt;
    va_copy(attempt, args);
    int n = _vsnprintf(stackBuffer, sizeof(stackBuffer), format, attempt);
    va_end(attempt);
    if (n >= 0) {
        va_end(args);
        return Write(stackBuffer, n);
    }
    // The platform's _vsnprintf answers -1 when the text does not fit: grow and retry, in
    // steps of 4096 bytes up to 200 KB and by doubling beyond, so that no text is lost.
    BOOL result = 0;
    CGlobalMemory block;
    // The sizes run 4096, 8192 and so on up to 204800, then 409600 and doubled from there. The
    // last one tried is 52428800, since the next doubling passes kPrintfMaximum.
    for (int size = kPrintfStep; size <= kPrintfMaximum;
         size = size < kPrintfLimit - kPrintfStep ? size + kPrintfStep : size * 2) {
        if (!block.Alloc(size, GMEM_MOVEABLE, 0)) break;
        va_copy(attempt, args);
        n = _vsnprintf(reinterpret_cast<char*>(block.GetPtr()), size, format, attempt);
        va_end(attempt);
        if (n >= 0) {
            result = Write(block.GetPtr(), n);
            break;
        }
    }
    va_end(args);
    // A negative n means that no attempt held the text. A failed Write leaves n at 0 or above and
    // has already reported itself.
    if (n < 0 && block.IsAllocated()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        ReportWriteFailure(path_);
    }
    return result;
}

// Turns each 4 bytes, read as a big-endian number, into 5 base-85 digits offset by '!'. The bytes
// 4D 61 6E 20 give the digits 24, 73, 80, 78, 61, written as 9jqo^. The text is gathered in out
// and passed to Write in blocks.
BOOL File::WriteAscii85(const void* data, DWORD n, DWORD lineLength) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    char out[4096];
    size_t used = 0;
    DWORD column = 0;
    auto flush = [&]() {
        BOOL ok = Write(out, static_cast<int>(used));
        used = 0;
        return ok;
    };
    for (DWORD at = 0; at < n; at += 4) {
        DWORD k = std::min<DWORD>(4, n - at);
        // Room for the worst case of one round: 2 characters of line end plus 5 digits.
        if (used + 7 > sizeof(out) && !flush()) return 0;
        // Lines break only between groups, so one may run up to 4 characters past lineLength. A
        // length of 0 means no breaks.
        if (lineLength != 0 && column >= lineLength) {
            out[used++] = '\r';
            out[used++] = '\n';
            column = 0;
        }
        DWORD value = 0;
        for (DWORD i = 0; i < 4; ++i) value = value << 8 | (i < k ? bytes[at + i] : 0);
        // The short form is for full groups only: a shorter last group of zeros must show its
        // length through its digits.
        if (k == 4 && value == 0) {
            out[used++] = 'z';
            ++column;
            continue;
        }
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>(value % 85 + '!');
            value /= 85;
        }
        // A last group of k bytes is padded with zeros and cut to k + 1 digits. The single byte 41
        // gives the digits 20 and 75, written as 5l.
        std::memcpy(out + used, digits, k + 1);
        used += k + 1;
        column += k + 1;
    }
    if (used + 4 > sizeof(out) && !flush()) return 0;
    std::memcpy(out + used, "~>\r\n", 4);
    used += 4;
    return flush();
}

// Goes by the position, not the size: at 7 one zero byte is written, at 8 nothing.
BOOL File::PadToEven() {
    LONG position = 0;
    if (!Tell(&position)) return 0;
    return (position & 1) ? WriteByte(0) : 1;
}

// Copies from the source handle to this file's current position and moves the source's pointer. A
// range past the end is clipped: size 1000, offset 900 and length 500 copy 100 bytes. An offset at
// the very end copies nothing and succeeds; one beyond it fails without a message.
BOOL File::CopyRange(HANDLE source, DWORD offset, DWORD length, CCopyProgress* progress) {
    DWORD size = GetFileSize(source, nullptr);
    if (size == INVALID_FILE_SIZE) {
        ApiErrorBox(TEXT("GetFileSize"));
        return 0;
    }
    if (size < offset) return 0;
    DWORD n = std::min(length, size - offset);
    if (n == 0) return 1;
    if (SetFilePointer(source, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
        ApiErrorBox(TEXT("SetFilePointer"));
        return 0;
    }
    DWORD chunk = std::min(n, kCopyChunk);
    BYTE* buffer = new (std::nothrow) BYTE[chunk];
    if (!buffer) {
        ReportNoMemory(TEXT("could not allocate file copy buffer"));
        return 0;
    }
    if (progress) {
        // Rounded up, so that the bar gets one step per chunk: 70000 bytes make 3 steps and a
        // range of 98301.
        DWORD steps = (n + chunk - 1) / chunk;
        progress->SetRange(0, static_cast<int>(steps * chunk), static_cast<int>(chunk));
    }
    BOOL result = 1;
    for (DWORD remaining = n; remaining > 0;) {
        if (progress) {
            progress->StepIt();
            // A refusal here means the user cancelled. The copy stops without a message, and what
            // was already written stays in the file.
            if (!progress->Update()) {
                result = 0;
                break;
            }
        }
        DWORD want = std::min(remaining, chunk);
        DWORD got = 0;
        if (!ReadFile(source, buffer, want, &got, nullptr) || got != want) {
            // A source that shrank under us must not be padded with stale buffer bytes.
            if (got != want) SetLastError(ERROR_HANDLE_EOF);
            ApiErrorBox(TEXT("ReadFile"));
            result = 0;
            break;
        }
        if (!Write(buffer, static_cast<int>(got))) {
            result = 0;
            break;
        }
        remaining -= got;
    }
    delete[] buffer;
    return result;
}

void File::Attach(HANDLE handle) {
    // The object owns its handle: one it is told to forget would otherwise stay open.
    if (handle != handle_) Close();
    // Attaching the handle already held must not close it, but its pending bytes have to go out
    // before ResetBuffer drops them.
    if (handle == handle_) SyncHandle();
    handle_ = handle;
    depth_ = 0;
    ResetBuffer(-1);
    lent_ = Buffered();  // the position is the handle's
}

// Hands the handle back to the caller, who must close it from now on. Pending bytes are written
// first and the handle is left at the logical position.
HANDLE File::Detach() {
    SyncHandle();
    ResetBuffer(-1);
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
}

BOOL File::Truncate() { return Seek(0, FILE_BEGIN) && SetEndOfFile(); }

// Cuts or extends the file at the current position, without a system call where the buffer alone
// can settle it.
BOOL File::SetEndOfFile() {
    if (Buffered()) {
        Reclaim();
        if (!pending_.empty() && position_ >= pendingStart_ && position_ <= PendingEnd()) {
            // The file ends inside the buffer: nothing on disk lies beyond its new end.
            pending_.resize(static_cast<size_t>(position_ - pendingStart_));
            // With 100 bytes on disk, a run from 100 to 300 and position_ 150, the run shrinks to
            // 50 bytes and the disk needs no change.
            if (diskSize_ >= 0 && diskSize_ <= position_) return 1;
        } else if (pending_.empty() && diskSize_ == position_) {
            return 1;
        }
        // Otherwise the disk has to change, so the handle is moved to the position at which the
        // system will end the file.
        if (!SyncHandle()) return 0;
    }
    if (!::SetEndOfFile(handle_)) {
        ApiErrorBox(TEXT("SetEndOfFile"));
        return 0;
    }
    if (Buffered()) diskSize_ = position_;
    return 1;
}

// The caller owns the result and must delete it. Null means failure, which has already been shown
// to the user.
File* OpenFile(LPCTSTR path, DWORD flags) {
    File* file = new (std::nothrow) File();
    if (!file) {
        ErrorBoxText(TEXT("new File failed"));
        return nullptr;
    }
    if (!file->Open(path, flags)) {
        delete file;
        return nullptr;
    }
    return file;
}
