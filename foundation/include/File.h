// The system's file object: a Win32 file handle with the path it was opened with, the
// share and creation modes every deliverable uses, a report to the user for each failed
// call, and the writers of the PDF writer and the settings export (formatted and plain
// text, little-endian integers, ASCII85).
#pragma once

#include <win/handles.h>
#include <win/file.h>
#include <win/types.h>

#include <vector>

// Open flags.
#define FILE_OPEN_APPEND 0x0001  // read and write, positioned at the end; created when missing
#define FILE_OPEN_CREATE 0x1000  // read and write, emptied or created

// What CopyRange asks of its progress: the progress window (CCopyProgressWnd, ProgressWnd.h)
// or a caller's own counter.
class CCopyProgress {
public:
    virtual ~CCopyProgress() = default;
    virtual void SetRange(int low, int high, int step) = 0;
    virtual void StepIt() = 0;
    // Pumps messages; 0 once the user has cancelled.
    virtual BOOL Update() = 0;
};

class File {
public:
    // Opens the path with the flags when it is neither null nor empty; see IsOpen.
    explicit File(LPCTSTR path = nullptr, DWORD flags = 0);
    virtual ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // FILE_OPEN_CREATE: Create; else FILE_OPEN_APPEND: OpenAppend; else OpenRead. An open
    // object is closed first.
    BOOL Open(LPCTSTR path, DWORD flags);
    BOOL OpenRead(LPCTSTR path);
    // A null path appends to a new temporary file.
    BOOL OpenAppend(LPCTSTR path);
    // A null or empty path creates a new temporary file.
    BOOL Create(LPCTSTR path);
    void Close();
    // Closes and deletes the file at the stored path; a missing file counts as deleted.
    BOOL Delete(BOOL quiet);

    BOOL IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    LPCTSTR GetPath() const { return path_; }
    // The handle, with every buffered byte written and its position at the object's; when
    // the caller moves it, the object goes on from where the handle was left.
    HANDLE GetHandle();

    // Keeps what is written in memory, up to `capacity` bytes of one stretch of the file
    // (0: no buffer), and writes it in one piece when a write falls outside the stretch or
    // would outgrow it, and at Flush, GetHandle, Detach, Close and a read that memory
    // cannot answer. Positions, sizes and reads are what they would be without the
    // buffer; a failed write of buffered bytes is reported by the call that writes them.
    // Delete drops buffered bytes unwritten. Kept across Open.
    void SetWriteBuffer(DWORD capacity);
    BOOL Flush();

    BOOL Seek(LONG distance, DWORD method);
    BOOL Tell(LONG* position);
    BOOL GetSize(DWORD* size);
    // Saves the position on a stack of four, and seeks back to the last one saved.
    BOOL PushPosition();
    BOOL PopPosition();

    // Every byte is written, or the failure is reported and 0 returned.
    BOOL Write(const void* data, int n);
    // Every byte is read, or the failure is reported and 0 returned; reaching the end of
    // the file first is a failure too. With `transferred`, a short read at the end is no
    // failure and the count read is stored there.
    BOOL Read(void* buffer, int n, DWORD* transferred = nullptr);
    BOOL WriteByte(int value);
    BOOL WriteWord(int value);
    BOOL WriteDword(int value);
    // n < 0: the whole text; no terminator is written.
    BOOL WriteString(const char* text, int n = -1);
    // printf formatting (the platform's _vsnprintf), written without the terminator.
    BOOL Printf(const char* format, ...);
    // ASCII85 as PDF's ASCII85Decode reads it, with "\r\n" every lineLength characters
    // (0: no breaks), ended by "~>\r\n".
    BOOL WriteAscii85(const void* data, DWORD n, DWORD lineLength);
    // Writes one zero byte when the position is odd.
    BOOL PadToEven();

    // Appends bytes offset .. offset + length of the source (cut at its end) at this
    // file's position.
    BOOL CopyRange(HANDLE source, DWORD offset, DWORD length, CCopyProgress* progress = nullptr);

    // Takes over a handle (the previous one is closed) or gives the handle away.
    void Attach(HANDLE handle);
    HANDLE Detach();
    BOOL Truncate();
    BOOL SetEndOfFile();

private:
    BOOL OpenWith(LPCTSTR path, DWORD access, DWORD disposition, UINT messageId, bool temporary);
    // A closed file has nothing to buffer: its calls fail as they always did.
    bool Buffered() const { return capacity_ != 0 && handle_ != INVALID_HANDLE_VALUE; }
    LONGLONG PendingEnd() const { return pendingStart_ + static_cast<LONGLONG>(pending_.size()); }
    // Takes the position back from a handle that GetHandle lent out.
    void Reclaim();
    // Puts the handle at the object's position, buffered bytes written, for a call on it.
    BOOL SyncHandle();
    BOOL WriteThrough(const void* data, DWORD n);
    BOOL Buffer(const void* data, DWORD n);
    void ResetBuffer(LONGLONG diskSize);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    TCHAR path_[MAX_PATH] = {};
    LONG positions_[4] = {};
    int depth_ = 0;

    // The write buffer: bytes of the file from pendingStart_ on, newer than what the file
    // holds there. While buffered, the object keeps the position; the size of the file on
    // disk is known (diskSize_ >= 0) unless the handle was lent out or came from outside.
    DWORD capacity_ = 0;
    std::vector<BYTE> pending_;
    LONGLONG pendingStart_ = 0;
    LONGLONG position_ = 0;
    LONGLONG diskSize_ = -1;
    bool lent_ = false;
};

// A new File opened with the flags; null (after the report) when it cannot be opened.
File* OpenFile(LPCTSTR path, DWORD flags);
