// The share table of the machine: which handles have a file open for reading, writing or
// deleting and what they let others do, seen by every process of the machine root.
//
// Each file that is open somewhere has a lock file run/share/<device>-<inode>. A handle
// holds shared open-file-description locks on it: one byte for each right it uses and one
// for each right it denies others. A new open tests the bytes that would conflict and
// places its own under an exclusive lock on a guard byte, so two openers never both
// pass. The kernel drops the locks of a process that dies with its descriptors.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

#include <win/error.h>

namespace orv {

// A handle's place in the table, held while the handle is open.
class ShareEntry {
public:
    ShareEntry(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~ShareEntry();
    ShareEntry(const ShareEntry&) = delete;
    ShareEntry& operator=(const ShareEntry&) = delete;

private:
    int fd_;
    std::string path_;
};

// Registers a handle with `access` (GENERIC_*, DELETE) and `share` (FILE_SHARE_*) on the
// file described by `file`; null with ERROR_SHARING_VIOLATION when an open handle
// conflicts. A handle that neither reads, writes nor deletes takes no part. Where the
// table cannot be reached (no run/ folder to write in) files open as if it were empty.
std::unique_ptr<ShareEntry> ClaimShare(const struct stat& file, DWORD access, DWORD share);

// Runs `operation` (a delete, a rename, a replacement) on the file if no open handle
// withholds the rights it needs (FILE_SHARE_DELETE, and FILE_SHARE_WRITE when `writes`);
// else fails with ERROR_SHARING_VIOLATION. No handle can open the file meanwhile.
template <typename Operation>
BOOL IfShared(const struct stat& file, bool writes, Operation operation);

// Holds the guard of a file's entry while a delete or rename checks and runs.
class ShareGuard {
public:
    explicit ShareGuard(const struct stat& file);
    ~ShareGuard();
    ShareGuard(const ShareGuard&) = delete;
    ShareGuard& operator=(const ShareGuard&) = delete;
    // Whether some open handle denies deleting (and writing, when asked).
    bool Denied(bool writes) const;

private:
    int fd_ = -1;
    std::string path_;
};

template <typename Operation>
BOOL IfShared(const struct stat& file, bool writes, Operation operation) {
    ShareGuard guard(file);
    if (guard.Denied(writes)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return FALSE;
    }
    return operation();
}

}  // namespace orv
