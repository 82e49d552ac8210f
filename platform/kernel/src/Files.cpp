// Files and folders. Each file handle keeps its own position and reads and writes
// with pread/pwrite, so handles opened on one file never disturb each other.
#include <win/error.h>
#include <win/handles.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/time.h>
#include <win/module.h>
#include <win/registry.h>
#include <win/pipe.h>
#include <win/durable.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "ShareModes.h"
#include <win/places.h>
#include "ShortNames.h"

namespace fs = std::filesystem;

namespace orv {

bool MakeFolder(const std::string& native) {
    const mode_t mode = NewFolderMode(native);
    if (mkdir(native.c_str(), mode) != 0) return false;
    // The mode chosen, whatever the umask left of it; set through the folder itself, so that
    // a link put in its place meanwhile changes nothing.
    int fd = open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (fstat(fd, &st) == 0 && (st.st_mode & 07777) != mode) fchmod(fd, mode);
        close(fd);
    }
    return true;
}

bool MakeMissingFolders(const std::string& native) {
    struct stat st;
    if (native.empty() || (stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return !native.empty();
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i < native.size() && native[i] != '/') continue;
        const std::string part = native.substr(0, i);
        if (stat(part.c_str(), &st) != 0 && !MakeFolder(part) && errno != EEXIST) return false;
    }
    return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace orv

namespace {

class FileObject : public orv::KernelObject {
public:
    FileObject(int fd, DWORD access, std::string path, bool deleteOnClose)
        : fd_(fd), access_(access), path_(std::move(path)), deleteOnClose_(deleteOnClose) {}
    ~FileObject() override {
        if (deleteOnClose_) unlink(path_.c_str());
        close(fd_);
    }
    int fd() const { return fd_; }
    void DeleteOnClose(bool on) { deleteOnClose_ = on; }
    bool CanRead() const { return access_ & (GENERIC_READ | GENERIC_ALL); }
    bool CanWrite() const { return access_ & (GENERIC_WRITE | GENERIC_ALL); }
    std::mutex lock;
    long long position = 0;
    std::unique_ptr<orv::ShareEntry> share;  // given up after the descriptor is closed

private:
    int fd_;
    DWORD access_;
    std::string path_;
    bool deleteOnClose_;
};

class FindObject : public orv::KernelObject {
public:
    struct Entry {
        std::string name;  // UTF-8
        std::string nativePath;
    };
    std::vector<Entry> entries;
    size_t next = 0;
};

std::shared_ptr<FileObject> GetFile(HANDLE h) {
    auto f = orv::LookupHandleAs<FileObject>(h);
    if (!f) SetLastError(ERROR_INVALID_HANDLE);
    return f;
}

}  // namespace

int orv::FileDescriptor(HANDLE file) {
    auto f = GetFile(file);
    return f ? f->fd() : -1;
}

namespace {

// Maps a path or sets ERROR_PATH_NOT_FOUND.
bool Native(const std::string& windowsPath, std::string& native) {
    if (windowsPath.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!orv::ToNativePath(windowsPath, native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

bool Native(const std::u16string& windowsPath, std::string& native) {
    if (windowsPath.empty() || !orv::ToNativePath(windowsPath, native)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// Maps the caller's path and runs the operation on the native path.
template <typename Ch, typename Result, typename Operation>
Result OnPath(const Ch* name, Result failure, Operation operation) {
    std::string native;
    if (!name || !Native(std::basic_string<Ch>(name), native)) return failure;
    return operation(native);
}

bool ParentExists(const std::string& native) {
    std::string parent = fs::path(native).parent_path().string();
    struct stat st;
    return parent.empty() || (stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

// ENOENT means "file not found" when the folder exists and "path not found" when not.
void SetErrorForPath(const std::string& native) {
    if (errno == ENOENT && !ParentExists(native)) SetLastError(ERROR_PATH_NOT_FOUND);
    else orv::SetLastErrorFromErrno();
}

bool IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }

HANDLE OpenFile(const std::string& native, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    struct stat st;
    bool exists = stat(native.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    bool wantsWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    bool wantsRead = access & (GENERIC_READ | GENERIC_ALL);
    // The read-only attribute holds for every user, also for root.
    if (exists && wantsWrite && IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int oflags = O_CLOEXEC;
    oflags |= wantsWrite ? (wantsRead ? O_RDWR : O_WRONLY) : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: oflags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!wantsWrite) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return INVALID_HANDLE_VALUE;
            }
            oflags |= O_TRUNC;
            break;
        default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // A file is emptied only once the share table lets this handle write it.
    bool truncate = oflags & O_TRUNC;
    oflags &= ~O_TRUNC;
    if (truncate && !wantsWrite) oflags = (oflags & ~O_RDONLY) | O_RDWR;
    // A temporary file is its user's alone wherever it lies (a document is written into one
    // beside its name); a new file in the machine root is the user's alone whatever the umask.
    mode_t mode = (oflags & O_CREAT) ? orv::NewFileMode(native) : 0600;
    if (flags & FILE_ATTRIBUTE_TEMPORARY) mode &= 0600;
    if (flags & FILE_ATTRIBUTE_READONLY) mode &= 0444;
    // Never blocking: a FIFO would hold the caller in open() until a writer came.
    int fd = open(native.c_str(), oflags | O_NONBLOCK, mode);
    if (fd < 0) {
        if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
        else if (errno == ENXIO) SetLastError(ERROR_ACCESS_DENIED);  // a FIFO without a reader
        else SetErrorForPath(native);
        return INVALID_HANDLE_VALUE;
    }
    bool deleteOnClose = (flags & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    auto file = std::make_shared<FileObject>(fd, access, native, false);
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        orv::SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    const bool regular = S_ISREG(opened.st_mode);
    // Files and devices are disk and device files of the system; a FIFO or a socket is
    // neither, and reading one could wait for ever.
    if (!regular && !S_ISCHR(opened.st_mode) && !S_ISBLK(opened.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Made here: its mode is the one chosen, not what the umask left of it.
    if (!exists && regular && (opened.st_mode & 07777) != mode) fchmod(fd, mode);
    if (regular) {
        file->share = orv::ClaimShare(opened, (truncate ? GENERIC_WRITE : 0) | access | (deleteOnClose ? DELETE : 0),
                                      share);
        if (!file->share) return INVALID_HANDLE_VALUE;  // the descriptor closes with `file`
    }
    // Devices (Z:\dev\null, Z:\dev\full) have nothing to empty, as O_TRUNC leaves them alone.
    // An empty file (one made by GetTempFileName for its caller to write) only has its
    // times set: truncating it would have ext4 write the file out at its close, as it does
    // for a file truncated and written again, though a spool file is read and deleted soon.
    if (truncate && regular && (opened.st_size != 0 ? ftruncate(fd, 0) : futimens(fd, nullptr)) != 0) {
        orv::SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    file->DeleteOnClose(deleteOnClose);
    HANDLE h = orv::InsertHandle(std::move(file));
    // Creating over an existing file succeeds and says so in the last error.
    SetLastError(exists && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                          : ERROR_SUCCESS);
    return h;
}

DWORD AttributesOf(const std::string& native) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) {
        SetErrorForPath(native);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (IsReadOnlyMode(st.st_mode)) attrs |= FILE_ATTRIBUTE_READONLY;
    std::string name = fs::path(native).filename().string();
    if (name.size() > 1 && name[0] == '.' && name != "..") attrs |= FILE_ATTRIBUTE_HIDDEN;
    return attrs;
}

// The attributes of what the name itself is, as on the platform's family: a link's target
// keeps its mode (a link planted at a name in a folder others may write would otherwise
// have the user change the mode of any file of theirs). A link has no mode of its own to
// set. The mode is changed through the descriptor of what was looked at, so that no link
// put in its place meanwhile is followed.
BOOL SetAttributes(const std::string& native, DWORD attributes) {
    const int fd = open(native.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0) close(fd);
        SetErrorForPath(native);
        return FALSE;
    }
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    const bool done = S_ISLNK(st.st_mode) || mode == (st.st_mode & 07777) ||
                      chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), mode) == 0;
    if (!done) orv::SetLastErrorFromErrno();
    close(fd);
    return done ? TRUE : FALSE;
}

BOOL Delete(const std::string& native) {
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        SetErrorForPath(native);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode) || IsReadOnlyMode(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return orv::IfShared(st, false, [&] {
        if (unlink(native.c_str()) == 0) return TRUE;
        orv::SetLastErrorFromErrno();
        return FALSE;
    });
}

BOOL Copy(const std::string& from, const std::string& to, BOOL failIfExists, bool through = false) {
    struct stat st;
    if (stat(from.c_str(), &st) != 0) {
        SetErrorForPath(from);
        return FALSE;
    }
    if (S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    struct stat dst;
    if (stat(to.c_str(), &dst) == 0) {
        if (failIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(dst.st_mode) || IsReadOnlyMode(dst.st_mode)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    // Written beside the target and renamed over it, so a failed copy leaves the old target
    // whole; each copy has a temporary of its own, also where threads copy onto one target.
    std::string temp = to + ".orvcopy-XXXXXX";
    int out = mkostemp(temp.data(), O_CLOEXEC);
    // A copy keeps the mode of its source, no more than the user's own bits in the machine root.
    const mode_t mode = orv::InMachineDrive(to) ? st.st_mode & 0700 : st.st_mode & 0777;
    if (out >= 0 && fchmod(out, mode) != 0) {
        close(out);
        unlink(temp.c_str());
        out = -1;
    }
    if (out < 0) {
        SetErrorForPath(to);
        close(in);
        return FALSE;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buf.data() + done, n - done);
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) break;
    }
    // The copy keeps the source's last-write time, as the platform's CopyFile does.
    timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok) futimens(out, times);
    if (ok && through && !orv::FlushFileData(out)) ok = false;
    if (ok && close(out) != 0) ok = false;
    else if (!ok) close(out);
    close(in);
    if (!ok) {
        orv::SetLastErrorFromErrno();
        unlink(temp.c_str());
        return FALSE;
    }
    // The target is replaced only where no open handle keeps others from writing or
    // deleting it.
    auto replace = [&] {
        if (rename(temp.c_str(), to.c_str()) == 0) return TRUE;
        orv::SetLastErrorFromErrno();
        return FALSE;
    };
    BOOL done = stat(to.c_str(), &dst) == 0 ? orv::IfShared(dst, true, replace) : replace();
    if (!done) unlink(temp.c_str());
    if (done && through && !orv::FlushFolderOf(to)) {
        SetErrorForPath(to);
        return FALSE;
    }
    return done;
}

}  // namespace

namespace orv {

// EINVAL and ENOTSUP: the object keeps nothing of its own to flush (a pipe, some special
// file systems); EROFS: nothing was written to it.
static bool FlushedOrNothingToFlush(int rc) { return rc == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS; }

bool FlushFileData(int fd) {
    int rc;
    while ((rc = fdatasync(fd)) != 0 && errno == EINTR) {
    }
    return FlushedOrNothingToFlush(rc);
}

bool FlushFolderAt(int folderFd) {
    int rc;
    while ((rc = fsync(folderFd)) != 0 && errno == EINTR) {
    }
    return FlushedOrNothingToFlush(rc);
}

bool FlushFolderOf(const std::string& nativePath) {
    const size_t slash = nativePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = FlushFolderAt(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

}  // namespace orv

namespace {

// The bytes of the file a write-through move names, before the rename: a link is moved as
// it is and has none.
bool FlushSource(const std::string& from, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return true;
    const int fd = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = orv::FlushFileData(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

// After a write-through move: the target's folder, and the source's where it is another.
bool FlushFolders(const std::string& from, const std::string& to) {
    auto folder = [](const std::string& path) {
        const size_t slash = path.find_last_of('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    };
    bool ok = orv::FlushFolderOf(to);
    if (folder(from) != folder(to)) ok = orv::FlushFolderOf(from) && ok;
    return ok;
}

// A folder held open for use may be held as a path alone (O_PATH), which cannot be flushed
// itself: the folder is then opened through it for the flush. One the user may not read
// cannot be opened so by anybody but root, and its entries are flushed with the next sync.
bool FlushJudgedFolder(int folderFd) {
    if (orv::FlushFolderAt(folderFd)) return true;
    if (errno != EBADF) return false;
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES;
    const bool ok = orv::FlushFolderAt(fd);
    const int error = errno;
    close(fd);
    errno = error;
    return ok;
}

// Whether a move of the file `st` may take the name of `dst`, another file there already,
// under `flags`; the last error says why not.
bool MayReplace(const struct stat& st, const struct stat& dst, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING) || S_ISDIR(st.st_mode) || S_ISDIR(dst.st_mode)) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (IsReadOnlyMode(dst.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// The share guards of a move: both files must allow deleting, their guards taken in one
// order so that two moves in opposite directions never wait for each other. False, with the
// last error set, when either is denied.
struct MoveGuards {
    std::unique_ptr<orv::ShareGuard> first, second;
};
bool TakeMoveGuards(const struct stat& st, const struct stat* replaced, MoveGuards* guards) {
    const bool sourceFirst = !replaced || st.st_dev < replaced->st_dev ||
                             (st.st_dev == replaced->st_dev && st.st_ino < replaced->st_ino);
    guards->first = std::make_unique<orv::ShareGuard>(sourceFirst ? st : *replaced);
    if (replaced) guards->second = std::make_unique<orv::ShareGuard>(sourceFirst ? *replaced : st);
    if (guards->first->Denied(false) || (guards->second && guards->second->Denied(false))) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
    }
    return true;
}

// `spelled` is the target with its last name as the caller wrote it: where only the case
// changes, `to` names the source itself.
BOOL Move(const std::string& from, const std::string& to, DWORD flags, const std::string& spelled) {
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) {
        SetErrorForPath(from);
        return FALSE;
    }
    struct stat dst;
    bool targetExists = lstat(to.c_str(), &dst) == 0;
    bool sameFile = targetExists && st.st_ino == dst.st_ino && st.st_dev == dst.st_dev;
    bool replaces = targetExists && !sameFile;
    if (replaces && !MayReplace(st, dst, flags)) return FALSE;
    MoveGuards guards;
    if (!TakeMoveGuards(st, replaces ? &dst : nullptr, &guards)) return FALSE;
    const std::string& target = sameFile && !spelled.empty() ? spelled : to;
    // Without leave to replace, a file that appears under the name meanwhile stays.
    const bool keepTarget = !replaces && !sameFile;
    // Written through: what the name will hold is on the disk before the name is, and the
    // name before the call returns, so a caller may let go of what it replaces.
    const bool through = flags & MOVEFILE_WRITE_THROUGH;
    if (through && !FlushSource(from, st)) {
        SetErrorForPath(from);
        return FALSE;
    }
    int moved = keepTarget ? renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) : -1;
    if (moved != 0 && keepTarget && (errno == EINVAL || errno == ENOSYS) && !S_ISDIR(st.st_mode)) {
        // A file system without RENAME_NOREPLACE: the name is taken by a link, which fails
        // alike where a file appeared meanwhile (a folder cannot be linked: renamed, it
        // takes at most an empty folder's place).
        moved = link(from.c_str(), target.c_str());
        if (moved == 0) unlink(from.c_str());
    } else if (moved != 0 && (!keepTarget || errno == EINVAL || errno == ENOSYS)) {
        moved = rename(from.c_str(), target.c_str());
    }
    if (moved == 0 && through && !FlushFolders(from, target)) {
        SetErrorForPath(target);
        return FALSE;
    }
    if (moved == 0) return TRUE;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    int error = errno;
    guards = {};  // the copy takes the target's guard itself
    if (error == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(st.st_mode)) {
        if (!Copy(from, to, FALSE, through)) return FALSE;
        unlink(from.c_str());
        if (through && !orv::FlushFolderOf(from)) {
            SetErrorForPath(from);
            return FALSE;
        }
        return TRUE;
    }
    errno = error;
    if (errno == EXDEV) SetLastError(ERROR_NOT_SAME_DEVICE);
    else SetErrorForPath(to);
    return FALSE;
}

BOOL MakeDirectory(const std::string& native) {
    if (orv::MakeFolder(native)) return TRUE;
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    else SetErrorForPath(native);
    return FALSE;
}

BOOL RemoveDir(const std::string& native) {
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        SetErrorForPath(native);
        return FALSE;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return FALSE;
    }
    if (rmdir(native.c_str()) == 0) return TRUE;
    orv::SetLastErrorFromErrno();
    return FALSE;
}

// Wildcards as the system matches them: '*' any run, '?' one character; case is ignored.
// A pattern that ends in a dot ("*.") matches names without an extension.
bool WildcardMatch(const std::u16string& pattern, const std::u16string& name) {
    if (pattern.size() > 1 && pattern.back() == u'.' && pattern != u"..") {
        if (name.find(u'.') != std::u16string::npos && name != u"." && name != u"..") return false;
        return WildcardMatch(pattern.substr(0, pattern.size() - 1), name);
    }
    size_t p = 0, n = 0, starP = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || u16tolower(pattern[p]) == u16tolower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::u16string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    // "*.*" matches names without a dot as well.
    if (p + 2 == pattern.size() && pattern.compare(p, 2, u".*") == 0) return true;
    return p == pattern.size();
}

template <typename FindData>
void FillFindData(const FindObject::Entry& e, FindData* data) {
    std::memset(data, 0, sizeof(*data));
    struct stat st;
    if (stat(e.nativePath.c_str(), &st) == 0) {
        data->dwFileAttributes = AttributesOf(e.nativePath);
        struct stat link;
        if (lstat(e.nativePath.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (!S_ISDIR(st.st_mode)) {
            data->nFileSizeLow = static_cast<DWORD>(st.st_size);
            data->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
        }
        auto toFt = [](const timespec& ts) {
            ULONGLONG v = 116444736000000000ULL + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100;
            return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
        };
        data->ftLastWriteTime = toFt(st.st_mtim);
        data->ftLastAccessTime = toFt(st.st_atim);
        data->ftCreationTime = toFt(st.st_ctim);
    }
    if constexpr (sizeof(data->cFileName[0]) == 1) {
        std::string name = orv::Utf8ToAnsi(e.name);
        lstrcpynA(data->cFileName, name.c_str(), MAX_PATH);
        if (!orv::FitsAnsiCodePage(e.name)) {
            std::string folder = e.nativePath.substr(0, e.nativePath.size() - e.name.size());
            lstrcpynA(data->cAlternateFileName, orv::ShortAlias(folder, e.name).c_str(), 14);
        }
    } else {
        std::u16string name = orv::Utf8ToWide(e.name);
        lstrcpynW(data->cFileName, name.c_str(), MAX_PATH);
    }
}

HANDLE StartFind(const std::string& nativePattern, std::shared_ptr<FindObject>& find) {
    fs::path p(nativePattern);
    std::string folder = p.parent_path().string();
    std::u16string pattern = orv::Utf8ToWide(p.filename().string());
    if (folder.empty()) folder = "/";
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : orv::Win32ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    find = std::make_shared<FindObject>();
    bool isRoot = folder == "/" || folder == orv::MachineRoot() + "/drive_c";
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (isRoot && (name == "." || name == "..")) continue;
        if (WildcardMatch(pattern, orv::Utf8ToWide(name))) find->entries.push_back({name, folder + "/" + name});
    }
    closedir(dir);
    // "." and ".." first, then names in a stable order.
    std::sort(find->entries.begin(), find->entries.end(), [](const auto& a, const auto& b) {
        auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
        return rank(a.name) != rank(b.name) ? rank(a.name) < rank(b.name) : a.name < b.name;
    });
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return orv::InsertHandle(find);
}

template <typename Ch>
DWORD CopyOrNeed(const std::basic_string<Ch>& text, Ch* buffer, DWORD size) {
    // Returns the length without the terminator when it fits, else the size needed with it.
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

std::string TempFolderNative() {
    std::string win = orv::UserProfilePath() + "\\Local Settings\\Temp";
    std::string native;
    orv::ToNativePath(win, native);
    orv::MakeMissingFolders(native);
    return native;
}

// The Windows form of a native path in the caller's text width.
template <typename Ch>
std::basic_string<Ch> WindowsPathOf(const std::string& native) {
    if constexpr (sizeof(Ch) == 1) return orv::ToWindowsPath(native);
    else return orv::ToWindowsPathW(native);
}

template <typename Ch>
std::basic_string<Ch> WithSlash(std::basic_string<Ch> windowsPath) {
    if (windowsPath.empty() || windowsPath.back() != '\\') windowsPath += '\\';
    return windowsPath;
}

std::string ModulePath(HMODULE module) {
    if (!module) {
        // The program's file as it was started, read once: Windows fixes it at load, and
        // settings code asks for it several times a printed page.
        static const std::string program = [] {
            std::vector<char> buf(4096);
            ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
            return n > 0 ? std::string(buf.data(), n) : std::string();
        }();
        return program;
    }
    std::string system = orv::SystemModulePath(module);
    if (!system.empty()) return system;
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name) return map->l_name;
    return ModulePath(nullptr);
}

template <typename Ch>
UINT TempFileName(const std::basic_string<Ch>& path, const std::basic_string<Ch>& prefix, UINT unique,
                  std::basic_string<Ch>& result) {
    std::string folderNative;
    if (!Native(path, folderNative)) return 0;
    std::basic_string<Ch> base = path;
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base.push_back('\\');
    base += prefix.substr(0, 3);
    auto make = [&](UINT value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X.tmp", value & 0xFFFF);
        std::basic_string<Ch> name = base;
        for (char* p = hex; *p; ++p) name.push_back(static_cast<Ch>(*p));
        return name;
    };
    if (unique != 0) {
        result = make(unique);
        return unique;  // the caller's number, also where its low 16 bits are 0
    }
    UINT start = (GetTickCount() ^ static_cast<UINT>(getpid())) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT value = ((start + i) & 0xFFFF) ? (start + i) & 0xFFFF : 1;
        std::basic_string<Ch> name = make(value);
        std::string native;
        if (!Native(name, native)) return 0;
        // Private from the start, as a temporary file of its user's.
        int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            result = name;
            return value;
        }
        if (errno != EEXIST) {
            SetErrorForPath(native);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (name && orv::IsPipeName(orv::AnsiToUtf8(name))) return orv::OpenPipeClient(orv::AnsiToUtf8(name), access);
    return OnPath(name, INVALID_HANDLE_VALUE,
                  [&](const std::string& native) { return OpenFile(native, access, share, disposition, flags); });
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD flags,
                   HANDLE) {
    if (name && orv::IsPipeName(orv::WideToUtf8(name))) return orv::OpenPipeClient(orv::WideToUtf8(name), access);
    return OnPath(name, INVALID_HANDLE_VALUE,
                  [&](const std::string& native) { return OpenFile(native, access, share, disposition, flags); });
}

// Moves `count` bytes at the handle's own position with `io` (pread or pwrite) and
// advances the position by what was moved, also when the transfer fails midway.
template <typename Io>
static BOOL Transfer(HANDLE file, bool write, DWORD count, LPDWORD done, Io io) {
    if (done) *done = 0;
    auto f = GetFile(file);
    if (!f) return FALSE;
    if (!(write ? f->CanWrite() : f->CanRead())) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(f->lock);
    DWORD total = 0;
    BOOL ok = TRUE;
    while (total < count) {
        ssize_t n = io(f->fd(), total, count - total, f->position + total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            orv::SetLastErrorFromErrno();
            ok = FALSE;
            break;
        }
        if (n == 0) {
            // End of file: a read succeeds short. A write that moves nothing has failed.
            if (write) {
                SetLastError(ERROR_WRITE_FAULT);
                ok = FALSE;
            }
            break;
        }
        total += static_cast<DWORD>(n);
    }
    f->position += total;
    if (done) *done = total;
    return ok;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED) {
    if (auto stream = orv::LookupHandleAs<orv::StreamObject>(file)) return stream->Read(buffer, toRead, read);
    return Transfer(file, false, toRead, read, [buffer](int fd, DWORD at, DWORD n, long long offset) {
        return pread(fd, static_cast<char*>(buffer) + at, n, offset);
    });
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED) {
    if (auto stream = orv::LookupHandleAs<orv::StreamObject>(file)) return stream->Write(buffer, toWrite, written);
    return Transfer(file, true, toWrite, written, [buffer](int fd, DWORD at, DWORD n, long long offset) {
        return pwrite(fd, static_cast<const char*>(buffer) + at, n, offset);
    });
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD method) {
    auto f = GetFile(file);
    if (!f) return FALSE;
    std::lock_guard<std::mutex> guard(f->lock);
    long long base;
    switch (method) {
        case FILE_BEGIN: base = 0; break;
        case FILE_CURRENT: base = f->position; break;
        case FILE_END: {
            struct stat st;
            if (fstat(f->fd(), &st) != 0) {
                orv::SetLastErrorFromErrno();
                return FALSE;
            }
            base = st.st_size;
            break;
        }
        default: SetLastError(ERROR_INVALID_PARAMETER); return FALSE;
    }
    long long target;
    if (__builtin_add_overflow(base, distance.QuadPart, &target) || target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return FALSE;
    }
    f->position = target;  // past the end is allowed; a write there fills the gap with zeros
    if (newPosition) newPosition->QuadPart = target;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    LARGE_INTEGER d;
    d.QuadPart = distanceHigh ? (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance) : distance;
    LARGE_INTEGER result;
    if (!SetFilePointerEx(file, d, &result, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = result.u.HighPart;
    else if (result.QuadPart > 0xFFFFFFFFLL) {
        // Without a high part the result would not fit: the pointer was still moved, as on the platform.
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    SetLastError(NO_ERROR);  // callers tell INVALID_SET_FILE_POINTER as a position from an error by this
    return result.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size) {
    auto f = GetFile(file);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd(), &st) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    size->QuadPart = st.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
    SetLastError(NO_ERROR);
    return size.u.LowPart;
}

BOOL SetEndOfFile(HANDLE file) {
    auto f = GetFile(file);
    if (!f) return FALSE;
    if (!f->CanWrite()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(f->lock);
    if (ftruncate(f->fd(), f->position) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
    if (auto stream = orv::LookupHandleAs<orv::StreamObject>(file)) return stream->Flush();
    auto f = GetFile(file);
    if (!f) return FALSE;
    if (fsync(f->fd()) != 0 && errno != EINVAL) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
    auto f = GetFile(file);
    if (!f) return FALSE;
    struct stat st;
    if (fstat(f->fd(), &st) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    auto toFt = [](const timespec& ts) {
        ULONGLONG v = 116444736000000000ULL + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ULL + ts.tv_nsec / 100;
        return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
    };
    if (creation) *creation = toFt(st.st_ctim);
    if (access) *access = toFt(st.st_atim);
    if (write) *write = toFt(st.st_mtim);
    return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
    auto f = GetFile(file);
    if (!f) return FALSE;
    auto toTs = [](const FILETIME* ft) {
        timespec ts{0, UTIME_OMIT};
        if (!ft) return ts;
        ULONGLONG v = (static_cast<ULONGLONG>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
        long long since = static_cast<long long>(v) - 116444736000000000LL;
        ts.tv_sec = since / 10000000;
        ts.tv_nsec = (since % 10000000) * 100;
        return ts;
    };
    timespec times[2] = {toTs(access), toTs(write)};
    if (futimens(f->fd(), times) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (!orv::RemoveHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DeleteFileA(LPCSTR name) { return OnPath(name, FALSE, Delete); }
BOOL DeleteFileW(LPCWSTR name) { return OnPath(name, FALSE, Delete); }
DWORD GetFileAttributesA(LPCSTR name) { return OnPath(name, INVALID_FILE_ATTRIBUTES, AttributesOf); }
DWORD GetFileAttributesW(LPCWSTR name) { return OnPath(name, INVALID_FILE_ATTRIBUTES, AttributesOf); }
BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) {
    return OnPath(name, FALSE, [attributes](const std::string& n) { return SetAttributes(n, attributes); });
}
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
    return OnPath(name, FALSE, [attributes](const std::string& n) { return SetAttributes(n, attributes); });
}
BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) { return OnPath(name, FALSE, MakeDirectory); }
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) { return OnPath(name, FALSE, MakeDirectory); }
BOOL RemoveDirectoryA(LPCSTR name) { return OnPath(name, FALSE, RemoveDir); }
BOOL RemoveDirectoryW(LPCWSTR name) { return OnPath(name, FALSE, RemoveDir); }

template <typename Ch>
static bool NativePair(const Ch* from, const Ch* to, std::string& a, std::string& b) {
    if (!from || !to) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return Native(std::basic_string<Ch>(from), a) && Native(std::basic_string<Ch>(to), b);
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    std::string a, b;
    return NativePair(from, to, a, b) && Copy(a, b, failIfExists);
}
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    std::string a, b;
    return NativePair(from, to, a, b) && Copy(a, b, failIfExists);
}
// The native target with its last name as the caller spelled it.
template <typename Ch>
static std::string Spelled(const Ch* to, const std::string& resolved) {
    std::basic_string<Ch> text(to);
    size_t cut = text.find_last_of(std::basic_string<Ch>{Ch('\\'), Ch('/'), Ch(':')});
    std::basic_string<Ch> last = cut == std::basic_string<Ch>::npos ? text : text.substr(cut + 1);
    std::string name;
    if constexpr (sizeof(Ch) == 1) name = orv::AnsiToUtf8(last);
    else name = orv::WideToUtf8(last);
    if (name.empty() || name == "." || name == "..") return resolved;
    return fs::path(resolved).parent_path().string() + "/" + name;
}

bool orv::RenameIntoPlace(const std::string& from, const std::string& to, std::string* why) {
    auto fail = [&](const std::string& what) {
        const int error = errno;
        if (why) *why = what + ": " + std::strerror(error);
        errno = error;
        return false;
    };
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return fail("the written file " + from + " is not there");
    if (!FlushSource(from, st)) return fail("the written file " + from + " could not be flushed to the disk");
    if (rename(from.c_str(), to.c_str()) != 0) return fail(from + " could not be renamed to " + to);
    if (!FlushFolders(from, to))
        return fail("the folder of " + to + " could not be flushed to the disk after the file was renamed there");
    return true;
}

// The pending list lives in the registry, which is linked only into programs that use it.
namespace orv {
bool RecordPendingFileRename(const std::u16string& from, const std::u16string& to, bool replace)
    __attribute__((weak));
}

static BOOL DelayUntilReboot(const std::u16string& from, const std::u16string& to, DWORD flags) {
    if (from.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!orv::RecordPendingFileRename) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return orv::RecordPendingFileRename(from, to, flags & MOVEFILE_REPLACE_EXISTING);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return DelayUntilReboot(from ? orv::AnsiToWide(from) : u"", to ? orv::AnsiToWide(to) : u"", flags);
    std::string a, b;
    return NativePair(from, to, a, b) && Move(a, b, flags, Spelled(to, b));
}
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return DelayUntilReboot(from ? from : u"", to ? to : u"", flags);
    std::string a, b;
    return NativePair(from, to, a, b) && Move(a, b, flags, Spelled(to, b));
}
BOOL MoveFileA(LPCSTR from, LPCSTR to) { return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED); }
BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

template <typename Ch, typename FindData>
static HANDLE FindFirst(const Ch* pattern, FindData* data) {
    return OnPath(pattern, INVALID_HANDLE_VALUE, [data](const std::string& native) {
        std::shared_ptr<FindObject> find;
        HANDLE h = StartFind(native, find);
        if (h != INVALID_HANDLE_VALUE) FillFindData(find->entries[find->next++], data);
        return h;
    });
}

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) { return FindFirst(pattern, data); }
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) { return FindFirst(pattern, data); }

template <typename FindData>
static BOOL FindNext(HANDLE handle, FindData* data) {
    auto find = orv::LookupHandleAs<FindObject>(handle);
    if (!find) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    FillFindData(find->entries[find->next++], data);
    return TRUE;
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return FindNext(find, data); }
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return FindNext(find, data); }

BOOL FindClose(HANDLE find) {
    if (!orv::LookupHandleAs<FindObject>(find)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return CloseHandle(find);
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    return CopyOrNeed(WithSlash(WindowsPathOf<char>(TempFolderNative())), buffer, size);
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
    return CopyOrNeed(WithSlash(WindowsPathOf<WCHAR>(TempFolderNative())), buffer, size);
}

template <typename Ch>
static UINT TempFileNameInto(const Ch* path, const Ch* prefix, UINT unique, Ch* buffer) {
    if (!path || !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::basic_string<Ch> result;
    std::basic_string<Ch> prefixText = prefix ? std::basic_string<Ch>(prefix) : std::basic_string<Ch>();
    UINT value = TempFileName(std::basic_string<Ch>(path), prefixText, unique, result);
    if (value) {
        size_t n = std::min(result.size(), static_cast<size_t>(MAX_PATH - 1));
        std::copy(result.begin(), result.begin() + n, buffer);
        buffer[n] = 0;
    }
    return value;
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR buffer) {
    return TempFileNameInto(path, prefix, unique, buffer);
}
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR buffer) {
    return TempFileNameInto(path, prefix, unique, buffer);
}

template <typename Ch>
static DWORD CurrentDirectory(DWORD size, Ch* buffer) {
    std::vector<char> buf(4096);
    if (!getcwd(buf.data(), buf.size())) {
        orv::SetLastErrorFromErrno();
        return 0;
    }
    return CopyOrNeed(WindowsPathOf<Ch>(buf.data()), buffer, size);
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return CurrentDirectory(size, buffer); }
DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) { return CurrentDirectory(size, buffer); }

static BOOL ChangeDirectory(const std::string& native) {
    if (chdir(native.c_str()) == 0) return TRUE;
    SetErrorForPath(native);
    return FALSE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) { return OnPath(path, FALSE, ChangeDirectory); }
BOOL SetCurrentDirectoryW(LPCWSTR path) { return OnPath(path, FALSE, ChangeDirectory); }

template <typename Ch>
static DWORD FullPathName(const Ch* name, DWORD size, Ch* buffer, Ch** filePart) {
    std::string native;
    if (!name || !Native(std::basic_string<Ch>(name), native)) return 0;
    std::basic_string<Ch> full = WindowsPathOf<Ch>(native);
    // Keep a trailing separator the caller wrote.
    size_t len = std::char_traits<Ch>::length(name);
    if (len && (name[len - 1] == '\\' || name[len - 1] == '/') && (full.empty() || full.back() != '\\')) full += '\\';
    DWORD n = CopyOrNeed(full, buffer, size);
    if (filePart && buffer && n < size) {
        size_t slash = full.find_last_of('\\');
        *filePart = (slash == std::basic_string<Ch>::npos || slash + 1 == full.size()) ? nullptr : buffer + slash + 1;
    }
    return n;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* filePart) {
    return FullPathName(name, size, buffer, filePart);
}
DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* filePart) {
    return FullPathName(name, size, buffer, filePart);
}

template <typename Ch>
static DWORD ModuleFileName(HMODULE module, Ch* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    std::basic_string<Ch> path = WindowsPathOf<Ch>(ModulePath(module));
    size_t n = std::min(path.size(), static_cast<size_t>(size - 1));
    std::copy(path.begin(), path.begin() + n, buffer);
    buffer[n] = 0;
    if (path.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(path.size());
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) { return ModuleFileName(module, buffer, size); }
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) { return ModuleFileName(module, buffer, size); }

// The folder-relative pair behind a document's working file: the folder was judged and
// opened once, and what is made and renamed in it is made and renamed there, whatever its
// path leads to meanwhile.
HANDLE orv::CreateFileInFolder(int folderFd, const std::string& name, const std::string& nativePath, DWORD access,
                               DWORD share, DWORD flags) {
    if (folderFd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const bool wantsWrite = access & (GENERIC_WRITE | GENERIC_ALL);
    const bool wantsRead = access & (GENERIC_READ | GENERIC_ALL);
    mode_t mode = orv::NewFileMode(nativePath);
    if (flags & FILE_ATTRIBUTE_TEMPORARY) mode &= 0600;
    const int fd = openat(folderFd, name.c_str(),
                          O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | (wantsWrite ? (wantsRead ? O_RDWR : O_WRONLY) : O_RDONLY),
                          mode);
    if (fd < 0) {
        if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
        else orv::SetLastErrorFromErrno();
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>(fd, access, nativePath, false);
    struct stat opened;
    if (fstat(fd, &opened) != 0) {
        orv::SetLastErrorFromErrno();
        unlinkat(folderFd, name.c_str(), 0);
        return INVALID_HANDLE_VALUE;
    }
    if ((opened.st_mode & 07777) != mode) fchmod(fd, mode);  // its mode is the one chosen, not the umask's
    file->share = orv::ClaimShare(opened, access, share);
    if (!file->share) {
        unlinkat(folderFd, name.c_str(), 0);
        return INVALID_HANDLE_VALUE;
    }
    return orv::InsertHandle(std::move(file));
}

BOOL orv::MoveFileInFolder(int folderFd, const std::string& from, const std::string& to, DWORD flags) {
    for (const std::string* name : {&from, &to})
        if (folderFd < 0 || name->empty() || name->find('/') != std::string::npos) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    struct stat st, dst;
    if (fstatat(folderFd, from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        orv::SetLastErrorFromErrno();
        return FALSE;
    }
    const bool targetExists = fstatat(folderFd, to.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sameFile = targetExists && st.st_ino == dst.st_ino && st.st_dev == dst.st_dev;
    if (sameFile) return TRUE;
    if (targetExists && !MayReplace(st, dst, flags)) return FALSE;
    MoveGuards guards;
    if (!TakeMoveGuards(st, targetExists ? &dst : nullptr, &guards)) return FALSE;
    // Written through, as MoveFileEx: the file's bytes before the name, the name before the return.
    const bool through = flags & MOVEFILE_WRITE_THROUGH;
    if (through && S_ISREG(st.st_mode)) {
        const int fd = openat(folderFd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const bool flushed = fd >= 0 && orv::FlushFileData(fd);
        const int error = errno;
        if (fd >= 0) close(fd);
        if (!flushed) {
            errno = error;
            orv::SetLastErrorFromErrno();
            return FALSE;
        }
    }
    int moved;
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
        // A file that appears under the name meanwhile stays; without RENAME_NOREPLACE (a
        // file system that lacks it) the name is taken by a link, which fails alike.
        moved = renameat2(folderFd, from.c_str(), folderFd, to.c_str(), RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            moved = linkat(folderFd, from.c_str(), folderFd, to.c_str(), 0);
            if (moved == 0) unlinkat(folderFd, from.c_str(), 0);
        }
    } else {
        // One call for both ways, so that whoever watches renames (a test, a trace) sees one.
        moved = renameat2(folderFd, from.c_str(), folderFd, to.c_str(), 0);
        if (moved != 0 && errno == ENOSYS) moved = renameat(folderFd, from.c_str(), folderFd, to.c_str());
    }
    if (moved == 0) {
        if (through && !FlushJudgedFolder(folderFd)) {
            orv::SetLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    else orv::SetLastErrorFromErrno();
    return FALSE;
}
