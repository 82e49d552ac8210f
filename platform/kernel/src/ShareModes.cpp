#include "ShareModes.h"

#include <win/file.h>
#include <win/registry.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <win/places.h>

namespace orv {
namespace {

// Bytes of a lock file: the guard, then the rights in use, then the rights denied.
constexpr off_t kGuard = 0;
constexpr off_t kUses = 1;
constexpr off_t kDenies = 4;
constexpr int kRead = 0, kWrite = 1, kDelete = 2;

bool Lock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    int rc;
    while ((rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
    }
    return rc == 0;
}

// Whether a handle other than this description holds the byte.
bool Held(int fd, off_t byte) {
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

std::string LockPath(const struct stat& file) {
    char name[64];
    std::snprintf(name, sizeof name, "/%llx-%llx", static_cast<unsigned long long>(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    return MachineRoot() + "/run/share" + name;
}

// Opens the lock file of `file` with its guard held; -1 when the table cannot be reached.
// A lock file removed by the last handle between the open and the guard is made again.
int OpenGuarded(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The table is the user's alone, as the machine root it lies in.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == ENOENT) {
            orv::MakeFolder(path.substr(0, path.rfind('/')));
            fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd < 0) return -1;
        if (!Lock(fd, F_WRLCK, kGuard, 1, true)) {
            close(fd);
            return -1;
        }
        struct stat opened, current;
        if (fstat(fd, &opened) == 0 && stat(path.c_str(), &current) == 0 && opened.st_ino == current.st_ino &&
            opened.st_dev == current.st_dev)
            return fd;
        close(fd);
    }
    return -1;
}

// Closes a lock file whose guard is held, removing it when no other handle uses it.
void CloseGuarded(int fd, const std::string& path) {
    if (Lock(fd, F_WRLCK, kUses, 6, false)) unlink(path.c_str());
    close(fd);
}

// The rights a handle uses, as bits 0-2 (read, write, delete).
int Uses(DWORD access) {
    int rights = 0;
    if (access & (GENERIC_READ | GENERIC_ALL)) rights |= 1 << kRead;
    if (access & (GENERIC_WRITE | GENERIC_ALL)) rights |= 1 << kWrite;
    if (access & (DELETE | GENERIC_ALL)) rights |= 1 << kDelete;
    return rights;
}

int Denies(DWORD share) {
    int rights = 0;
    if (!(share & FILE_SHARE_READ)) rights |= 1 << kRead;
    if (!(share & FILE_SHARE_WRITE)) rights |= 1 << kWrite;
    if (!(share & FILE_SHARE_DELETE)) rights |= 1 << kDelete;
    return rights;
}

}  // namespace

ShareEntry::~ShareEntry() {
    if (fd_ < 0) return;
    if (Lock(fd_, F_WRLCK, kGuard, 1, true))
        CloseGuarded(fd_, path_);
    else
        close(fd_);
}

std::unique_ptr<ShareEntry> ClaimShare(const struct stat& file, DWORD access, DWORD share) {
    int uses = Uses(access);
    if (!uses) return std::make_unique<ShareEntry>(-1, std::string());
    int denies = Denies(share);
    std::string path = LockPath(file);
    int fd = OpenGuarded(path);
    if (fd < 0) return std::make_unique<ShareEntry>(-1, std::string());
    bool conflict = false;
    for (int right = 0; right < 3 && !conflict; ++right) {
        // What this handle uses may not be denied by another, nor what it denies be in use.
        if ((uses & (1 << right)) && Held(fd, kDenies + right)) conflict = true;
        if ((denies & (1 << right)) && Held(fd, kUses + right)) conflict = true;
    }
    for (int right = 0; right < 3 && !conflict; ++right) {
        if ((uses & (1 << right)) && !Lock(fd, F_RDLCK, kUses + right, 1, false)) conflict = true;
        if ((denies & (1 << right)) && !Lock(fd, F_RDLCK, kDenies + right, 1, false)) conflict = true;
    }
    if (conflict) {
        CloseGuarded(fd, path);
        SetLastError(ERROR_SHARING_VIOLATION);
        return nullptr;
    }
    Lock(fd, F_UNLCK, kGuard, 1, false);
    return std::make_unique<ShareEntry>(fd, std::move(path));
}

int RemoveStaleShareEntries() {
    const std::string folder = MachineRoot() + "/run/share";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string path = folder + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        // Taken as a handle closing takes it: with the guard, removed only when no handle
        // uses or denies anything (a killed process's locks went with it).
        const int fd = OpenGuarded(path);
        if (fd < 0) continue;
        if (Lock(fd, F_WRLCK, kUses, 6, false) && unlink(path.c_str()) == 0) ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

ShareGuard::ShareGuard(const struct stat& file) {
    if (!S_ISREG(file.st_mode)) return;
    path_ = LockPath(file);
    fd_ = OpenGuarded(path_);
}

ShareGuard::~ShareGuard() {
    if (fd_ >= 0) CloseGuarded(fd_, path_);
}

bool ShareGuard::Denied(bool writes) const {
    if (fd_ < 0) return false;
    return Held(fd_, kDenies + kDelete) || (writes && Held(fd_, kDenies + kWrite));
}

}  // namespace orv
