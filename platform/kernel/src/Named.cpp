// Named kernel objects shared between processes: one shared-memory file per name in a
// folder only its user can enter, a header with a robust process-shared lock and a wake
// word (a futex that waiters of every process sleep on), then the object's data. The
// names of one user are theirs alone: another user can neither see, plant, truncate nor
// lock them. Every process that
// holds a handle keeps a shared lock on the block's descriptor; when the last holder goes
// (by closing, by ending or by being killed) no lock is left, and the block counts as gone:
// the last closer unlinks it, and a block found without holders is made anew.
#include <windows.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "PrivateFiles.h"
#include "SyncObjects.h"

namespace orv {
namespace {

constexpr uint32_t kMagic = 0x4B4F5632;  // "2VOK"

struct Header {
    uint32_t magic;
    uint32_t kind;
    uint64_t dataSize;
    pthread_mutex_t lock;
    std::atomic<uint32_t> wake;  // moves on every change of the object's state
};
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(sizeof(Header) <= SharedBlock::kDataOffset);

uint64_t Fnv64(const std::string& s) {
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
    return h;
}

std::string SessionId() {
    const char* s = std::getenv("ORV2_SESSION");
    return s && *s ? s : "1";
}

// Whether a block of the folder has a holder: a process that holds a block keeps a shared
// lock on it, which a look for a conflicting lock sees without taking one.
bool HeldBlockIn(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool held = false;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "namespace.lock") == 0) continue;
        int fd = openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        close(fd);
        if (held) break;
    }
    closedir(dir);
    return held;
}

// The folder of this user's blocks: on shared memory when the user has it there, else in
// the machine root's run folder (when another user took the name on shared memory first).
// While a block in the run folder has a holder, it stays the folder, also once the name on
// shared memory is free again: the processes that hold those blocks would otherwise be
// split from those that start later. Looked at on each use, so a folder removed and taken
// by another user meanwhile is not used.
bool ObjectFolder(std::string& folder) {
    const std::string user = std::to_string(getuid());
    const std::string fallback = MachineRoot() + "/run/objects-" + user;
    std::string why;
    if (access(fallback.c_str(), F_OK) == 0 && HeldBlockIn(fallback)) {
        int fd = OpenPrivateFolder(fallback, why);
        if (fd >= 0) {
            close(fd);
            folder = fallback;
            return true;
        }
    }
    for (const std::string& candidate : {"/dev/shm/orv2-" + user, fallback}) {
        int fd = OpenPrivateFolder(candidate, why);
        if (fd >= 0) {
            close(fd);
            folder = candidate;
            return true;
        }
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) std::fprintf(stderr, "orbisk2: named objects cannot be kept in %s\n", why.c_str());
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// The names of one machine root: its path and its identity, so a root removed and made
// again under the same path starts with none of the old one's objects.
std::string RootKey() {
    const std::string root = MachineRoot();
    // A folder made again at once often gets the old one's inode: its birth tells them apart.
    struct statx st {};
    statx(AT_FDCWD, root.c_str(), 0, STATX_INO | STATX_BTIME, &st);
    std::string identity = root + ":" + std::to_string(st.stx_dev_major) + ":" + std::to_string(st.stx_dev_minor) +
                           ":" + std::to_string(st.stx_ino) + ":" + std::to_string(st.stx_btime.tv_sec) + "." +
                           std::to_string(st.stx_btime.tv_nsec);
    char key[24];
    std::snprintf(key, sizeof key, "%016llx", static_cast<unsigned long long>(Fnv64(identity)));
    return key;
}

// The file name of an object name within the folder: root key, namespace and the name,
// which is case-sensitive as on the platform. Characters that a file name may not hold
// are escaped; a name too long for the file system is replaced by its hash.
std::string BlockName(const std::string& name) {
    std::string scope = "s" + SessionId();
    std::string body = name;
    if (body.compare(0, 7, "Global\\") == 0) {
        scope = "g";
        body = body.substr(7);
    } else if (body.compare(0, 6, "Local\\") == 0) {
        body = body.substr(6);
    }
    std::string prefix = RootKey() + "-" + scope + "-";
    std::string escaped;
    for (unsigned char c : body) {
        if (c == '/' || c == '%' || c < 0x20) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            escaped += hex;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    std::string full = prefix + escaped;
    if (full.size() > 200) {
        char hashed[24];
        std::snprintf(hashed, sizeof hashed, "h%016llx", static_cast<unsigned long long>(Fnv64(body)));
        full = prefix + std::string(hashed);
    }
    return full;
}

bool SetOfdLock(int fd, short type, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
}

// Opens a block file of the folder; a file that is not this user's own regular file
// (none can be, short of root) is refused rather than trusted.
int OpenBlockFile(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}

// The lock of this user's folder over creating, opening and removing blocks.
class NamespaceLock {
public:
    explicit NamespaceLock(const std::string& folder) {
        fd_ = OpenBlockFile(folder + "/namespace.lock", O_CREAT);
        if (fd_ >= 0) {
            while (!SetOfdLock(fd_, F_WRLCK, true) && errno == EINTR) {
            }
        }
    }
    ~NamespaceLock() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class NamedBlock : public SharedBlock {
public:
    NamedBlock(std::string folder, std::string path, int fd, void* base, size_t mapped)
        : folder_(std::move(folder)), path_(std::move(path)), fd_(fd), base_(static_cast<char*>(base)),
          mapped_(mapped) {}
    ~NamedBlock() override;
    void* Data() override { return base_ + kDataOffset; }
    size_t Size() const override { return Head()->dataSize; }
    int Fd() const override { return fd_; }
    void Lock() override {
        if (pthread_mutex_lock(&Head()->lock) == EOWNERDEAD) pthread_mutex_consistent(&Head()->lock);
    }
    void Unlock() override { pthread_mutex_unlock(&Head()->lock); }
    std::atomic<uint32_t>* WakeWord() override { return &Head()->wake; }
    Header* Head() const { return reinterpret_cast<Header*>(base_); }

private:
    std::string folder_;
    std::string path_;
    int fd_;
    char* base_;
    size_t mapped_;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<NamedBlock>> blocks;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

NamedBlock::~NamedBlock() {
    NamespaceLock ns(folder_);
    munmap(base_, mapped_);
    close(fd_);  // lets go of this process's hold
    int probe = OpenBlockFile(path_, 0);
    if (probe >= 0) {
        if (SetOfdLock(probe, F_WRLCK, false)) unlink(path_.c_str());  // no holder is left
        close(probe);
    }
}

void InitHeader(Header* h, NamedKind kind, size_t dataSize) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&h->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    h->kind = static_cast<uint32_t>(kind);
    h->dataSize = dataSize;
    h->wake.store(0);
    h->magic = kMagic;
}

}  // namespace

std::shared_ptr<SharedBlock> OpenNamedBlock(const std::string& utf8Name, NamedKind kind, size_t dataSize, bool create,
                                            void (*init)(void*, const void*), const void* arg, bool& created) {
    created = false;
    if (utf8Name.empty() || utf8Name.size() > MAX_PATH) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string folder;
    if (!ObjectFolder(folder)) return nullptr;
    const std::string name = folder + "/" + BlockName(utf8Name);
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (auto it = r.blocks.find(name); it != r.blocks.end()) {
        if (auto held = it->second.lock()) {
            if (held->Head()->kind != static_cast<uint32_t>(kind)) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            return held;
        }
    }
    NamespaceLock ns(folder);
    if (!ns.Ok()) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    int fd = OpenBlockFile(name, 0);
    if (fd < 0 && errno != ENOENT) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    bool fresh = false;
    if (fd >= 0 && SetOfdLock(fd, F_WRLCK, false)) {
        // Left behind by processes that all ended without closing: it no longer exists.
        if (!create) {
            unlink(name.c_str());
            close(fd);
            fd = -1;
        } else {
            fresh = true;
            if (ftruncate(fd, 0) != 0) {
                SetLastErrorFromErrno();
                close(fd);
                return nullptr;
            }
        }
    }
    if (fd < 0) {
        if (!create) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        fd = OpenBlockFile(name, O_CREAT | O_EXCL);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        fresh = true;
        SetOfdLock(fd, F_WRLCK, false);
    }
    size_t mapped = SharedBlock::kDataOffset;
    if (fresh) {
        mapped += dataSize;
        // The block's memory is taken now: a block only sized would be given its pages at the
        // first write through the mapping, and on a full shared-memory folder that write
        // ends the process (SIGBUS) instead of failing this call.
        int error = ftruncate(fd, static_cast<off_t>(mapped)) != 0 ? errno : 0;
        if (!error) error = posix_fallocate(fd, 0, static_cast<off_t>(mapped));
        if (error) {
            std::fprintf(stderr, "orbisk2: named object %s (%zu bytes) cannot be made in %s: %s\n", utf8Name.c_str(),
                         mapped, folder.c_str(), std::strerror(error));
            SetLastError(error == ENOSPC ? ERROR_DISK_FULL : Win32ErrorFromErrno(error));
            close(fd);
            unlink(name.c_str());
            return nullptr;
        }
    } else {
        struct stat st;
        if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < mapped) {
            SetLastError(ERROR_INVALID_HANDLE);
            close(fd);
            return nullptr;
        }
        mapped = static_cast<size_t>(st.st_size);
    }
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (base == MAP_FAILED) {
        SetLastErrorFromErrno();
        close(fd);
        return nullptr;
    }
    Header* h = static_cast<Header*>(base);
    if (fresh) {
        InitHeader(h, kind, dataSize);
        if (init) init(static_cast<char*>(base) + SharedBlock::kDataOffset, arg);
    } else if (h->magic != kMagic || h->kind != static_cast<uint32_t>(kind) ||
               h->dataSize > mapped - SharedBlock::kDataOffset) {
        // Another kind's object of that name, which has holders: left alone.
        munmap(base, mapped);
        close(fd);
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto block = std::make_shared<NamedBlock>(folder, name, fd, base, mapped);
    SetOfdLock(fd, F_RDLCK, false);  // this process now holds the block
    r.blocks[name] = block;
    created = fresh;
    return block;
}

}  // namespace orv
