// A caller that reports a failed write itself, with what it was doing: while a
// CFileWriteFailureCatch lives on a thread, a File of that thread whose write fails (a full
// disk, a file-size limit, a write error) shows no box of its own; the first such failure is
// kept here, with the file's path and the system's error code, for the caller to tell. The
// File call still fails as before. Catches nest: the innermost one on the thread takes the
// failure. Declared apart from File.h, which nearly every module includes.
#pragma once

#include <win/types.h>

#include <string>

class CFileWriteFailureCatch {
public:
    CFileWriteFailureCatch();
    ~CFileWriteFailureCatch();
    CFileWriteFailureCatch(const CFileWriteFailureCatch&) = delete;
    CFileWriteFailureCatch& operator=(const CFileWriteFailureCatch&) = delete;

    bool Failed() const { return error_ != 0; }
    // The file whose write failed first, as the File was opened (a Windows path).
    const std::basic_string<TCHAR>& GetPath() const { return path_; }
    DWORD GetError() const { return error_; }

    // Called by File on this thread's innermost catch; false when no catch lives here.
    static bool Take(LPCTSTR path, DWORD error);

private:
    CFileWriteFailureCatch* outer_ = nullptr;
    std::basic_string<TCHAR> path_;
    DWORD error_ = 0;
};
