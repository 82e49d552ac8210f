// Directory snapshots and two scope objects over files: CFileList (the entries that match a
// wildcard pattern, with copying, deleting, sorting and size totals), CCurrentDirectory
// (changes the current directory and puts it back) and CMappedFile (a whole file in memory).
#pragma once

#include <win/file.h>
#include <win/types.h>

#include <vector>

// "." and "..", which a folder's listing holds beside its entries.
inline bool IsDots(LPCTSTR name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

class CFileList {
public:
    CFileList() = default;
    ~CFileList() { Clear(); }
    CFileList(const CFileList&) = delete;
    CFileList& operator=(const CFileList&) = delete;

    void Clear();
    // A folder pattern (ending in "\" or naming a folder) lists everything in it.
    // Returns the number of entries, 0 when nothing matches, -1 when memory ran out.
    int Find(LPCTSTR pattern, BOOL files, BOOL folders);
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const WIN32_FIND_DATA* GetEntry(int i) const;
    // Null when i is out of range or the name is empty.
    LPCTSTR GetName(int i) const;
    // Folder and name, valid until the next call; null as for GetName, and when the
    // joined path would not fit MAX_PATH.
    LPCTSTR GetPath(int i);
    ULONGLONG GetTotalSize() const;
    enum SortKey { kByName = 1, kByTime = 2, kBySize = 3 };
    void Sort(int key, BOOL ascending);
    // Removes the entry named by the path's file name (without case); the new count.
    int Remove(LPCTSTR path);
    // Mode 0 copies only into missing targets, mode 2 also over targets that differ, any
    // other mode always. An existing target is replaced only by a complete copy. The
    // number copied.
    int CopyTo(LPCTSTR folder, int mode);
    // Deletes every entry's file, then empties the list; the number deleted. Unless
    // quiet, a file that cannot be deleted is reported.
    int DeleteFiles(BOOL quiet);

private:
    std::vector<WIN32_FIND_DATA> entries_;
    TCHAR folder_[MAX_PATH] = {};
    TCHAR path_[MAX_PATH] = {};
};

// The total size of the files that match the pattern.
ULONGLONG GetFilesSize(LPCTSTR pattern);
// Deletes the oldest matching files until `keep` are left; TRUE when that many went or
// none had to.
BOOL DeleteOldestFiles(LPCTSTR pattern, int keep);
// Two regular files of equal size and, quick, equal modification time; full, equal bytes.
BOOL CompareFiles(LPCTSTR a, LPCTSTR b, BOOL full);

class CCurrentDirectory {
public:
    explicit CCurrentDirectory(LPCTSTR path = nullptr);
    virtual ~CCurrentDirectory();
    CCurrentDirectory(const CCurrentDirectory&) = delete;
    CCurrentDirectory& operator=(const CCurrentDirectory&) = delete;

private:
    TCHAR saved_[MAX_PATH] = {};
};

class CMappedFile {
public:
    CMappedFile() = default;
    ~CMappedFile() { Close(); }
    CMappedFile(const CMappedFile&) = delete;
    CMappedFile& operator=(const CMappedFile&) = delete;

    // The view of the whole file, or null (nothing is reported). An empty file has no view.
    BYTE* Open(LPCTSTR path, BOOL write);
    void Close();
    BYTE* GetView() const { return view_; }
    DWORD GetSize() const { return size_; }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
    BYTE* view_ = nullptr;
    DWORD size_ = 0;
};
