/*
 * Works on path text, tests and makes files and folders, and creates, moves and deletes temporary
 * working files. Text results go into caller buffers of MAX_PATH characters, mostly through
 * CopyPath, and a returned length of 0 stands for failure or an empty result. CreateWorkingFile
 * and CreateWorkingFileAt share one loop, MakeWorkingFile, which takes the way of creating a file
 * as a parameter and can put the open file on record with HoldWorkingFile. The functions ending in
 * At work inside a folder that is already open: OpenDocumentFolder supplies the descriptor, and
 * the last part of a path serves as the name in it.
 */
#include "PathFunctions.h"

#include <tchar.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <cstring>
#include <string>

#include <shlobj.h>
#include <win/places.h>
#include <win/durable.h>
#include <win/crt.h>
#include <win/version.h>
#include <win/process.h>
#include <win/sync.h>
#include <win/time.h>
#include <win/error.h>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "FolderEntries.h"
#include "WorkingFiles.h"

namespace {

using orv::folder_entries::tstring;
using orv::folder_entries::Joined;
using orv::folder_entries::IsLink;
using orv::folder_entries::IsFolder;
using orv::folder_entries::ForEachEntry;

template <typename Char>
const Char* FindExtensionT(const Char* path) {
    const Char* dot = nullptr;
    const Char* p = path;
    for (; *p; ++p) {
        if (*p == '.') dot = p;
        else if (*p == '\\') dot = nullptr;
    }
    return dot ? dot : p;
}

// The backslash alone separates: C:\a\b.txt gives b.txt, C:b.txt comes back whole, and a path
// ending in a backslash gives the empty text at its end.
template <typename Char>
const Char* FindFileNameT(const Char* path) {
    const Char* name = path;
    for (const Char* p = path; *p; ++p)
        if (*p == '\\') name = p + 1;
    return name;
}

// Copies a whole text into a MAX_PATH buffer, or refuses it: a cut path names another file.
int CopyPath(const tstring& text, LPTSTR output) {
    // The terminating zero needs a place too, so with MAX_PATH at 260 the longest text that fits
    // has 259 characters.
    if (text.size() >= MAX_PATH) {
        output[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    text.copy(output, text.size());
    output[text.size()] = 0;
    // An empty text also returns 0 although it was copied; the refusal above differs by setting
    // the last error.
    return static_cast<int>(text.size());
}

bool EndsInBackslash(LPCTSTR path) {
#ifdef UNICODE
    size_t n = u16len(path);
    return n && path[n - 1] == '\\';
#else
    // In double-byte code pages the second byte of a character can have the value of a backslash,
    // so looking at the last byte alone would not decide.
    return GetLastCharDbcs(path, -1, IsDbcsSystem()) == '\\';
#endif
}

// Resolves a relative path against the current directory. Empty text means that the path could not
// be resolved or does not fit into MAX_PATH.
tstring FullPath(LPCTSTR path) {
    TCHAR full[MAX_PATH];
    if (!_tfullpath(full, path, MAX_PATH)) return tstring();
    return full;
}

}  // namespace

// A name with a colon or a backslash counts as a path of its own and replaces the folder: C:\a
// with D:\x gives D:\x. A null name is treated as an empty one.
int JoinPath(LPCTSTR folder, LPCTSTR name, LPTSTR output) {
    if (!name) name = TEXT("");
    if (_tcschr(name, ':') || _tcschr(name, '\\')) {
        if (output == name) return lstrlen(output);
        return CopyPath(name, output);
    }
    // The joined text is complete before the copy begins, so output may be the buffer that holds
    // the folder.
    return CopyPath(Joined(folder, name), output);
}

// Refuses what could lead out of a folder once joined to it. The forward slash is refused as well,
// though JoinPath does not look for it.
BOOL IsPlainFileName(LPCTSTR name) {
    if (!name || !*name || IsDots(name)) return FALSE;
    return !_tcschr(name, ':') && !_tcschr(name, '\\') && !_tcschr(name, '/');
}

LPCSTR FindFileName(LPCSTR path) { return FindFileNameT(path); }
LPCWSTR FindFileName(LPCWSTR path) { return FindFileNameT(path); }
LPCSTR FindExtension(LPCSTR path) { return FindExtensionT(path); }
LPCWSTR FindExtension(LPCWSTR path) { return FindExtensionT(path); }

int GetFileTitleOnly(LPCTSTR path, LPTSTR output) {
    LPCTSTR name = FindFileName(path);
    return CopyPath(tstring(name, FindExtension(name)), output);
}

// A path that already counts as a folder is copied as it stands, trailing backslash included.
// Otherwise the full path is cut at its last backslash, so C:\a\b.txt gives C:\a.
int GetDirectoryOf(LPCTSTR path, LPTSTR output) {
    if (IsDirectoryPath(path)) return CopyPath(path, output);
    tstring full = FullPath(path);
    size_t slash = full.rfind('\\');
    // A path that FullPath could not resolve arrives here as empty text, so it ends with an empty
    // output and 0.
    if (slash == tstring::npos) return CopyPath(tstring(), output);
    full.resize(slash);
    if (full.find('\\') == tstring::npos) full += '\\';  // C: becomes C:\ again
    return CopyPath(full, output);
}

// Changes path in place to a free name and leaves an empty file there: b.txt is tried first, then
// b_1.txt, b_2.txt and so on. On failure path keeps its text.
BOOL MakeUniqueFileName(LPTSTR path) {
    tstring base(static_cast<LPCTSTR>(path), FindExtension(path));
    tstring extension = FindExtension(path);
    tstring candidate = path;
    for (int n = 1; n < 100000; ++n) {
        // A number can make the name too long for the caller's buffer; stopping here avoids
        // creating a file whose name could not be returned.
        if (candidate.size() >= MAX_PATH) break;
        // Creating the file claims the name: a name found free by a test alone could be
        // taken by another process before the caller writes it.
        HANDLE file = CreateFile(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            CopyPath(candidate, path);
            return 1;
        }
        // Only a name that is taken moves on; a folder that takes no file ends the search.
        DWORD error = GetLastError();
        // Access denied has two meanings: something of that name exists and cannot be replaced, or
        // the folder takes no new file. Attributes that can be read prove the first, and the next
        // number is tried.
        bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                     (error == ERROR_ACCESS_DENIED && GetFileAttributes(candidate.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!taken) return 0;
        TCHAR number[16];
        wsprintf(number, TEXT("_%d"), n);
        // Built from the original base each time, so the numbers do not pile up as in b_1_2.txt.
        candidate = base + number + extension;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
}

int GetSystemFilePath(LPCTSTR name, LPTSTR output) {
    TCHAR folder[MAX_PATH];
    UINT n = GetSystemDirectory(folder, MAX_PATH);
    // When the buffer is too small, GetSystemDirectory returns the size it needs, so a value of
    // MAX_PATH or more means that folder holds no usable text.
    if (n == 0 || n >= MAX_PATH) {
        output[0] = 0;
        return 0;
    }
    return JoinPath(folder, name, output);
}

BOOL FileExists(LPCTSTR path, BOOL report) {
    struct _stat st;
    // A folder or a device of that name does not count; the path must lead to a regular file.
    if (path && *path && _tstat(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) return 1;
    if (report) ErrorBoxId(IDS_FILE_MISSING, path ? path : TEXT(""));
    return 0;
}

BOOL FileExistsIn(LPCTSTR folder, LPCTSTR name, BOOL report) {
    TCHAR path[MAX_PATH];
    if (!JoinPath(folder, name, path)) {
        // The path buffer is empty after a refused join, so the message takes the uncut joined
        // text.
        if (report) ErrorBoxId(IDS_FILE_MISSING, Joined(folder, name).c_str());
        return 0;
    }
    return FileExists(path, report);
}

BOOL IsDirectoryPath(LPCTSTR path) {
    if (!path || !*path) return 0;
    if (EndsInBackslash(path)) return 1;
    struct _stat st;
    return _tstat(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

BOOL IsDirectory(LPCTSTR path) {
    if (!path || !*path) return 0;
    DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL GetFileSizeOf(LPCTSTR path, ULONGLONG* size) {
    *size = 0;
    if (FileExists(path, FALSE)) {
        // An access of 0 is enough to ask for the size and needs no right to read the contents.
        HANDLE file = CreateFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER value;
        BOOL ok = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &value);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (ok) {
            *size = static_cast<ULONGLONG>(value.QuadPart);
            return 1;
        }
    }
    // Reached also when the file exists but cannot be opened or measured. The message has no quiet
    // switch here, and the size stays 0.
    ErrorBoxId(IDS_FILE_MISSING, path ? path : TEXT(""));
    return 0;
}

// Makes a single level, so the parent must exist; CreateDirectories sees to that by working from
// the top down.
BOOL MakeDirectory(LPCTSTR path) {
    // A file of that name is in the way, not a folder already there.
    if (CreateDirectory(path, nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path))) return 1;
    ErrorBoxId(IDS_FOLDER_CREATE_FAILED, path, GetLastErrorText());
    return 0;
}

// For C:\a\b\c the loop tests and makes C:\a, then C:\a\b, and the last call makes the full path.
// Levels made before a failure stay. An empty or null path asks for nothing and succeeds.
BOOL CreateDirectories(LPCTSTR path) {
    if (!path || !*path) return 1;
    tstring full = FullPath(path);
    if (full.empty()) {
        ErrorBoxId(IDS_FOLDER_CREATE_FAILED, path, GetErrorText(ERROR_FILENAME_EXCED_RANGE));
        return 0;
    }
    if (IsDirectory(full.c_str())) return 1;
    size_t position;
    if (full.compare(0, 2, TEXT("\\\\")) == 0) {
        // Server and share exist or not; they are never made.
        size_t server = full.find('\\', 2);
        if (server == tstring::npos) return 0;
        // For \\s\h\a\b this is the backslash after h, so the first level the loop tests is
        // \\s\h\a.
        position = full.find('\\', server + 1);
    } else {
        position = full.find('\\');
    }
    while (position != tstring::npos) {
        size_t next = full.find('\\', position + 1);
        if (next == tstring::npos) break;
        tstring level = full.substr(0, next);
        if (!IsDirectory(level.c_str()) && !MakeDirectory(level.c_str())) return 0;
        position = next;
    }
    while (!full.empty() && full.back() == '\\' && full.size() > 3) full.pop_back();
    // After a trailing backslash the loop has already made this folder, and MakeDirectory accepts
    // it as existing. The limit of three characters keeps the backslash of a root such as C:\.
    return MakeDirectory(full.c_str());
}

BOOL MakeFileWritable(LPCTSTR path) {
    // Where nothing exists, no file stands in the way of writing, so this counts as success.
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return 1;
    SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    // The trial opening finds what attributes do not show, such as missing rights or another
    // process that does not share writing. The attributes stay changed even if it fails.
    HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
}

BOOL DeleteFileQuiet(LPCTSTR path, BOOL quiet) {
    // DeleteFile refuses a read-only file, so the attribute has to go first.
    SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFile(path)) return 1;
    DWORD error = GetLastError();
    // The aim is that the file is gone, so one that was missing from the start counts as deleted.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 1;
    if (!quiet) ErrorBoxId(IDS_FILE_DELETE_FAILED, path, GetLastErrorText());
    return 0;
}

BOOL FlushFolderOfFile(LPCTSTR path) {
    std::string native;
    if (!path || !orv::ToNativePath(tstring(path), native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    if (orv::FlushFolderOf(native)) return TRUE;
    // The flush reports through errno while callers here read GetLastError, so the code is carried
    // over at once.
    orv::SetLastErrorFromErrno();
    return FALSE;
}

// Works in two passes, files and links first, then subfolders by recursion, because
// RemoveDirectory takes only an empty folder. The quiet flag also changes the course: with it,
// failures are counted and the work goes on; without it, the first failure is shown and ends the
// walk.
BOOL DeleteDirectoryTree(LPCTSTR path, BOOL quiet) {
    tstring folder = path;
    tstring pattern = Joined(path, TEXT("*.*"));
    // The names below are built with a backslash of their own, so one at the end of the path would
    // be doubled.
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    int failed = 0;
    bool opened = false;
    bool ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        // Links to folders are removed as links: what they point to is not ours.
        if (IsFolder(entry) && !IsLink(entry)) return true;
        tstring file = folder + TEXT("\\") + entry.cFileName;
        // A link is deleted as it stands: making it writable would change its target.
        BOOL deleted = IsLink(entry) ? DeleteFile(file.c_str()) : DeleteFileQuiet(file.c_str(), TRUE);
        // A file that cannot be reached under its long name may still be deleted under its short
        // one.
        if (!deleted && entry.cAlternateFileName[0])
            deleted = DeleteFileQuiet((folder + TEXT("\\") + entry.cAlternateFileName).c_str(), TRUE);
        if (deleted) return true;
        ++failed;
        if (quiet) return true;
        ErrorBoxId(IDS_FILE_DELETE_FAILED, file.c_str(), GetLastErrorText());
        return false;
    });
    if (!opened) return 0;
    if (!ok) {
        // With failed at 0 the walk broke off by itself, not through the callback, whose own
        // failure has already been shown.
        if (!failed && !quiet) ApiErrorBox(TEXT("FindNextFile"));
        return 0;
    }
    ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        if (!IsFolder(entry) || IsLink(entry)) return true;
        if (DeleteDirectoryTree((folder + TEXT("\\") + entry.cFileName).c_str(), quiet)) return true;
        ++failed;
        return quiet != FALSE;
    });
    if (opened && !ok) {
        if (!failed && !quiet) ApiErrorBox(TEXT("FindNextFile"));
        return 0;
    }
    // In quiet mode both passes run on past failures, so they come to light here, and a folder
    // with something left in it is not removed.
    if (failed) return 0;
    RemoveDirectory(folder.c_str());
    return 1;
}

int GetTempFileNameEx(LPCTSTR folder, LPTSTR output) {
    TCHAR temp[MAX_PATH];
    output[0] = 0;
    if (!folder) {
        DWORD n = GetTempPath(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) return 0;
        folder = temp;
    }
    // The number 0 makes GetTempFileName choose a name and create the empty file, which reserves
    // it.
    if (!GetTempFileName(folder, TEXT("~ORV"), 0, output)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

int GetTempFileNameDefault(LPTSTR output) { return GetTempFileNameEx(nullptr, output); }

namespace {

// The loop behind both ways of making a working file: `make` makes the file of a path new,
// or fails with ERROR_FILE_EXISTS.
template <typename Make>
int MakeWorkingFile(LPCTSTR folder, LPTSTR output, HANDLE* hold, Make make) {
    output[0] = 0;
    if (hold) *hold = INVALID_HANDLE_VALUE;
    // Mixing time, process and thread spreads the starting points, so callers running at once
    // seldom try the same names.
    const UINT start = (GetTickCount() ^ GetCurrentProcessId() ^ GetCurrentThreadId()) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        TCHAR name[16], path[MAX_PATH];
        // Numbers wrap at 0x10000 and 0 is replaced by 1: a start of 0xFFFE tries ~ORFFFE.tmp,
        // ~ORFFFF.tmp and then ~OR1.tmp.
        wsprintf(name, TEXT("~OR%X.tmp"), ((start + i) & 0xFFFF) ? (start + i) & 0xFFFF : 1u);
        if (!JoinPath(folder, name, path)) return 0;
        // Made and held in one step: no clean-up can take it between the two. A temporary
        // file is its user's alone until the document is put in place under its name.
        HANDLE file = make(path);
        if (file == INVALID_HANDLE_VALUE) {
            // A taken name moves on to the next number; with other errors, such as missing rights,
            // further names would be pointless.
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return 0;
        }
        const WorkingFileHold held = hold ? HoldWorkingFile(file, path) : WorkingFileHold::Unheld;
        // The file was lost before it could be held, so its handle is closed and a new name is
        // tried.
        if (held == WorkingFileHold::Gone || held == WorkingFileHold::Taken) {
            CloseHandle(file);
            continue;
        }
        if (hold) *hold = file;
        else CloseHandle(file);
        lstrcpyn(output, path, MAX_PATH);
        return lstrlen(output);
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

// The native name of a path's last part; empty where the path has no place here.
std::string NativeNameOf(LPCTSTR path) {
    std::string native;
    if (!path || !orv::ToNativePath(tstring(path), native)) return {};
    // Native paths use forward slashes: /x/y.tmp gives y.tmp. A path ending in a slash gives empty
    // text, which the move and delete functions refuse.
    const size_t slash = native.find_last_of('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

}  // namespace

int CreateWorkingFile(LPCTSTR folder, LPTSTR output, HANDLE* hold) {
    return MakeWorkingFile(folder, output, hold, [](LPCTSTR path) {
        // CREATE_NEW tests and creates in one step and fails on an existing name, which the loop
        // relies on. Shared deletion lets the file be renamed or deleted while the handle stays
        // open.
        return CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    });
}

int OpenDocumentFolder(LPCTSTR folder, std::string& why) {
    std::string native;
    if (!folder || !orv::ToNativePath(tstring(folder), native)) {
        why = "the folder has no place on this computer";
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    const int fd = orv::OpenTrustedFolder(native, why);
    // GetLastError gives the same code for each refusal; the particular reason is in why.
    if (fd < 0) SetLastError(ERROR_ACCESS_DENIED);
    return fd;
}

// The descriptor decides where the file is made, the folder text what path is reported in output.
// Both must mean the same folder, or output names a place where the file is not.
int CreateWorkingFileAt(int folderFd, LPCTSTR folder, LPTSTR output, HANDLE* hold, BOOL writable) {
    const DWORD access = GENERIC_READ | (writable ? GENERIC_WRITE : 0);
    return MakeWorkingFile(folder, output, hold, [folderFd, access](LPCTSTR path) {
        std::string native;
        if (!orv::ToNativePath(tstring(path), native)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return orv::CreateFileInFolder(folderFd, NativeNameOf(path), native, access,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_ATTRIBUTE_TEMPORARY);
    });
}

// The folder parts of both paths are ignored: source and target are names within the folder of
// folderFd, so this cannot move a file to another folder.
BOOL MoveWorkingFileAt(int folderFd, LPCTSTR working, LPCTSTR target, BOOL replace) {
    const std::string from = NativeNameOf(working), to = NativeNameOf(target);
    if (from.empty() || to.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // A working file renamed into place is a finished PDF: its bytes and its name reach the disk.
    return orv::MoveFileInFolder(folderFd, from, to, MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0));
}

BOOL DeleteWorkingFileAt(int folderFd, LPCTSTR working) {
    const std::string name = NativeNameOf(working);
    // An empty name skips unlinkat and returns FALSE; a file removed now or already missing
    // returns TRUE.
    if (name.empty() || unlinkat(folderFd, name.c_str(), 0) == 0 || errno == ENOENT) return !name.empty();
    orv::SetLastErrorFromErrno();
    return FALSE;
}

int RemoveLeftWorkingFiles(LPCTSTR folder) { return RemoveRecordedWorkingFiles(folder); }

int CreateTemporaryFile(LPTSTR output, HANDLE* hold) {
    *hold = INVALID_HANDLE_VALUE;
    // Made private and unrecorded: a start takes an unrecorded file for left over only an
    // hour later, and the record comes only once the file is held.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!GetTempFileNameDefault(output)) return 0;
        // GetTempFileName has already created the file, so it is opened rather than made. It could
        // disappear before it is held, hence the repeated attempts.
        HANDLE file = CreateFile(output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) break;
        if (const WorkingFileHold held = HoldWorkingFile(file, output);
            held != WorkingFileHold::Gone && held != WorkingFileHold::Taken) {
            *hold = file;
            return lstrlen(output);
        }
        CloseHandle(file);
    }
    output[0] = 0;
    return 0;
}

BOOL HoldTemporaryFile(HANDLE file, LPCTSTR path) {
    const WorkingFileHold held = HoldWorkingFile(file, path);
    // States other than Gone and Taken count as success, Unheld among them; the same test decides
    // in CreateTemporaryFile.
    if (held != WorkingFileHold::Gone && held != WorkingFileHold::Taken) return TRUE;
    SetLastError(held == WorkingFileHold::Gone ? ERROR_FILE_NOT_FOUND : ERROR_SHARING_VIOLATION);
    return FALSE;
}

void ForgetTemporaryFile(LPCTSTR path) { ForgetWorkingFile(path); }

LeftTemporaryFile RemoveIfLeft(LPCTSTR path) { return RemoveIfLeftWorkingFile(path); }

BOOL IsWholeJobFile(HANDLE file) {
    const int fd = orv::FileDescriptor(file);
    return fd >= 0 && WholeJobFile(fd);
}
