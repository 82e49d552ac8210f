// The system's file object: a Win32 file handle with the path it was opened with, the
// share and creation modes every deliverable uses, a report to the user for each failed
// call, and the writers of the PDF writer and the settings export (formatted and plain
// text, little-endian integers, ASCII85).
#pragma once

#include <windows.h>

// Open flags.
#define FILE_OPEN_APPEND 0x0001  // read and write, positioned at the end; created when missing
#define FILE_OPEN_CREATE 0x1000  // read and write, emptied or created

// interim: what CopyRange asks of a progress window, until the progress window lands.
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
    HANDLE GetHandle() const { return handle_; }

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

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    TCHAR path_[MAX_PATH] = {};
    LONG positions_[4] = {};
    int depth_ = 0;
};

// A new File opened with the flags; null (after the report) when it cannot be opened.
File* OpenFile(LPCTSTR path, DWORD flags);
