/*
 * Keeps the result of one folder search in memory and sorts, sums, copies or deletes the files
 * found. Find comes first: it fills entries_ and folder_, from which GetPath builds full paths for
 * the other operations. The list is a snapshot and does not follow later changes on disk. Further
 * helpers build on it or stand beside it: deleting the oldest files, comparing two files,
 * switching the current directory for a scope and mapping a file into memory.
 */
#include <win/crt.h>
#include <win/sync.h>
#include "FileCopy.h"
#include "FileList.h"

#include <tchar.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "PathFunctions.h"

namespace {

using tstring = std::basic_string<TCHAR>;

ULONGLONG SizeOf(const WIN32_FIND_DATA& entry) {
    // Widened before the shift, which would otherwise lose the high half: high 1 and low 5 give
    // 4294967301.
    return (static_cast<ULONGLONG>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
}

ULONGLONG TimeOf(const WIN32_FIND_DATA& entry) {
    return (static_cast<ULONGLONG>(entry.ftLastWriteTime.dwHighDateTime) << 32) | entry.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

void CFileList::Clear() {
    entries_.clear();
    entries_.shrink_to_fit();
}

// Returns the number of entries, 0 also when the search cannot start, and -1 when memory runs out.
// A directory path is searched with *.* appended; the dot entries are left out.
int CFileList::Find(LPCTSTR pattern, BOOL files, BOOL folders) {
    Clear();
    TCHAR joined[MAX_PATH];
    if (IsDirectoryPath(pattern)) {
        if (!JoinPath(pattern, TEXT("*.*"), joined)) return 0;
        pattern = joined;
    }
    TCHAR full[MAX_PATH];
    if (!_tfullpath(full, pattern, MAX_PATH)) return 0;
    // Cutting at the last backslash leaves the absolute folder, so later paths do not depend on
    // the current directory. For C:\*.txt that is C:, and GetPath puts the backslash back.
    LPTSTR slash = _tcsrchr(full, '\\');
    if (slash) *slash = 0;
    lstrcpyn(folder_, full, MAX_PATH);

    WIN32_FIND_DATA entry;
    HANDLE find = FindFirstFile(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE) return 0;
    try {
        do {
            if (IsDots(entry.cFileName)) continue;
            bool isFolder = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (isFolder ? folders : files) entries_.push_back(entry);
        } while (FindNextFile(find, &entry));
    } catch (const std::bad_alloc&) {
        FindClose(find);
        // A partial list is not kept, so nobody can take it for the whole folder.
        Clear();
        ReportNoMemory(TEXT("could not allocate WIN32_FIND_DATA array"));
        return -1;
    }
    FindClose(find);
    return GetCount();
}

const WIN32_FIND_DATA* CFileList::GetEntry(int i) const {
    return i >= 0 && i < GetCount() ? &entries_[i] : nullptr;
}

LPCTSTR CFileList::GetName(int i) const {
    const WIN32_FIND_DATA* entry = GetEntry(i);
    return entry && entry->cFileName[0] ? entry->cFileName : nullptr;
}

// The result lies in path_ and lasts until the next GetPath call, so callers that need it longer
// must copy it. Null means a bad index, an empty name or a path of MAX_PATH characters or more.
LPCTSTR CFileList::GetPath(int i) {
    LPCTSTR name = GetName(i);
    if (!name) return nullptr;
    tstring path = tstring(folder_) + TEXT("\\") + name;
    if (path.size() >= MAX_PATH) return nullptr;
    lstrcpyn(path_, path.c_str(), MAX_PATH);
    return path_;
}

ULONGLONG CFileList::GetTotalSize() const {
    ULONGLONG total = 0;
    for (const auto& entry : entries_) total += SizeOf(entry);
    return total;
}

void CFileList::Sort(int key, BOOL ascending) {
    auto less = [key](const WIN32_FIND_DATA& a, const WIN32_FIND_DATA& b) {
        switch (key) {
            case kByName: return lstrcmpi(a.cFileName, b.cFileName) < 0;
            case kByTime: return TimeOf(a) < TimeOf(b);
            default: return SizeOf(a) < SizeOf(b);
        }
    };
    // An unknown key leaves the order alone; without this test the default case would sort by
    // size. Descending order swaps the arguments instead of negating the result, since a negated
    // test would call equal entries less than each other.
    if (key < kByName || key > kBySize) return;
    if (ascending) std::stable_sort(entries_.begin(), entries_.end(), less);
    else std::stable_sort(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) { return less(b, a); });
}

// Takes the entry off the list only; the file on disk stays. The folder part of path is ignored,
// case does not matter, and later entries move down by one index. Returns the remaining count.
int CFileList::Remove(LPCTSTR path) {
    LPCTSTR name = FindFileName(path);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [name](const WIN32_FIND_DATA& entry) { return lstrcmpi(entry.cFileName, name) == 0; });
    if (it != entries_.end()) entries_.erase(it);
    return GetCount();
}

// Mode 0 keeps existing targets, mode 2 skips those with the same size and write time, and other
// modes replace them. Entries that cannot be copied are passed over silently, so the caller learns
// of them only through the returned count.
int CFileList::CopyTo(LPCTSTR folder, int mode) {
    int copied = 0;
    for (int i = 0; i < GetCount(); ++i) {
        LPCTSTR name = GetName(i);
        LPCTSTR source = GetPath(i);
        TCHAR target[MAX_PATH];
        if (!name || !source || !JoinPath(folder, name, target)) continue;
        bool exists = FileExists(target, FALSE);
        if (mode == 0 && exists) continue;
        if (mode == 2 && exists && CompareFiles(source, target, FALSE)) continue;
        // The target is replaced by the finished copy: a failing copy leaves it whole.
        if (!CopyFileQuiet(source, target, TRUE, TRUE)) continue;
        ++copied;
        // CopyFile carries the source's attributes over, read-only among them; the copies are to
        // be plain files.
        SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
    }
    return copied;
}

int CFileList::DeleteFiles(BOOL quiet) {
    int deleted = 0;
    for (int i = 0; i < GetCount(); ++i) {
        LPCTSTR path = GetPath(i);
        if (path && DeleteFileQuiet(path, quiet)) ++deleted;
    }
    // The list is emptied even if some files could not be deleted; the returned count is what
    // remains to tell.
    Clear();
    return deleted;
}

ULONGLONG GetFilesSize(LPCTSTR pattern) {
    CFileList list;
    list.Find(pattern, TRUE, FALSE);
    return list.GetTotalSize();
}

// With 10 files and keep 3, wanted is 7 and deletion starts at the oldest. A file that cannot be
// deleted is passed over and the next oldest is tried in its place. TRUE means that the wanted
// number was deleted, or that there was nothing to do.
BOOL DeleteOldestFiles(LPCTSTR pattern, int keep) {
    CFileList list;
    int count = list.Find(pattern, TRUE, FALSE);
    if (count < 0) return FALSE;
    if (keep >= count) return TRUE;
    list.Sort(CFileList::kByTime, TRUE);
    int wanted = count - keep;
    for (int i = 0; i < count && wanted > 0; ++i) {
        LPCTSTR path = list.GetPath(i);
        if (path && DeleteFileQuiet(path, TRUE)) --wanted;
    }
    return wanted == 0;
}

// Sizes must agree in either mode. Without full, equal write times then decide and the contents
// are not read; with full, the bytes decide and the times do not matter.
BOOL CompareFiles(LPCTSTR a, LPCTSTR b, BOOL full) {
    WIN32_FIND_DATA da, db;
    auto stat = [](LPCTSTR path, WIN32_FIND_DATA& data) {
        // Wildcards are refused because FindFirstFile would answer with the first match instead of
        // the file named.
        if (!FileExists(path, FALSE) || _tcschr(path, '*') || _tcschr(path, '?')) return false;
        HANDLE find = FindFirstFile(path, &data);
        if (find == INVALID_HANDLE_VALUE) return false;
        FindClose(find);
        return true;
    };
    if (!stat(a, da) || !stat(b, db) || SizeOf(da) != SizeOf(db)) return FALSE;
    if (!full) return TimeOf(da) == TimeOf(db);
    CMappedFile ma, mb;
    if (!ma.Open(a, FALSE) || !mb.Open(b, FALSE)) return FALSE;
    // The mapped sizes are compared again, as a file may have changed since its entry was read;
    // memcmp must not run past the shorter view.
    return ma.GetSize() == mb.GetSize() && std::memcmp(ma.GetView(), mb.GetView(), ma.GetSize()) == 0;
}

// Switches the current directory until the object is destroyed; a null path only remembers it. The
// directory belongs to the whole process, so other threads see the change as well.
CCurrentDirectory::CCurrentDirectory(LPCTSTR path) {
    DWORD n = GetCurrentDirectory(MAX_PATH, saved_);
    // A result of MAX_PATH or more is the size needed, not a stored path. The empty string tells
    // the destructor to restore nothing.
    if (n == 0 || n >= MAX_PATH) saved_[0] = 0;
    if (path) SetCurrentDirectory(path);
}

CCurrentDirectory::~CCurrentDirectory() {
    if (saved_[0]) SetCurrentDirectory(saved_);
}

// Maps a whole existing file and returns its first byte, or null on failure. The view belongs to
// the object and ends with Close or the next Open. Opening for writing shares the file with
// nobody; opening for reading lets others read and write.
BYTE* CMappedFile::Open(LPCTSTR path, BOOL write) {
    Close();
    DWORD access = GENERIC_READ | (write ? GENERIC_WRITE : 0);
    DWORD share = write ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    file_ = CreateFile(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    size_ = GetFileSize(file_, &high);
    // A mapping of an empty file cannot be made; a file of 4 GiB or more has no u32 size.
    if (size_ == INVALID_FILE_SIZE || high != 0 || size_ == 0) {
        Close();
        return nullptr;
    }
    mapping_ = CreateFileMapping(file_, nullptr, write ? PAGE_READWRITE : PAGE_READONLY, 0, 0, nullptr);
    if (mapping_) view_ = static_cast<BYTE*>(MapViewOfFile(mapping_, write ? FILE_MAP_ALL_ACCESS : FILE_MAP_READ, 0, 0, 0));
    if (!view_) Close();
    return view_;
}

// Also cleans up after an Open that got only part of the way, hence the test on each handle.
// Resetting the fields makes a second call do nothing.
void CMappedFile::Close() {
    if (view_) UnmapViewOfFile(view_);
    if (mapping_) CloseHandle(mapping_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    mapping_ = nullptr;
    view_ = nullptr;
    size_ = 0;
}
