// Named kernel objects shared between processes: one shared-memory file per name in a
// folder only its user can enter, a header with a robust process-shared lock and a wake
// word (a futex that waiters of every process sleep on), then the object's data. The
// names of one user are theirs alone: another user can neither see, plant, truncate nor
// lock them. Every process that
// holds a handle keeps a shared lock on the block's descriptor; when the last holder goes
// (by closing, by ending or by being killed) no lock is left, and the block counts as gone:
// the last closer unlinks it, and a block found without holders is made anew. A process
// that ends without closing its handles lets go of its blocks on the way out (exit), so
// that what nobody holds any more does not stay in the folder; one that is killed leaves
// its blocks until their names are opened again or their machine root's objects are
// removed (RemoveNamedObjectsWithin). Each block records the machine root of the process
// that made it, so the blocks of a root can be told apart from those of other roots.
#include <win/error.h>
#include <win/file.h>
#include <win/security.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "Fnv64.h"
#include "PrivateFiles.h"
#include "SyncObjects.h"
#include <win/namedobjects.h>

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
// Where a block records its machine root, a text ended by a zero, after the header.
constexpr size_t kRootOffset = 1024;
static_assert(sizeof(Header) <= kRootOffset && kRootOffset < SharedBlock::kDataOffset);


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
    // This process's hold ends (it is ending): the block goes when no other process holds it.
    void LetGo();

private:
    bool letGo_ = false;
    // A child forked from this process shares the descriptor and its lock: only the process
    // that opened the block lets go of it.
    pid_t opener_ = getpid();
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

// Removes the block's file when no process holds it; under the namespace lock.
void UnlinkWhenUnheld(const std::string& path) {
    int probe = OpenBlockFile(path, 0);
    if (probe >= 0) {
        if (SetOfdLock(probe, F_WRLCK, false)) unlink(path.c_str());  // no holder is left
        close(probe);
    }
}

NamedBlock::~NamedBlock() {
    NamespaceLock ns(folder_);
    munmap(base_, mapped_);
    close(fd_);  // lets go of this process's hold
    if (!letGo_) UnlinkWhenUnheld(path_);
}

void NamedBlock::LetGo() {
    if (letGo_ || getpid() != opener_) return;
    NamespaceLock ns(folder_);
    // The mapping stays: a thread still running while the process ends may use it.
    SetOfdLock(fd_, F_UNLCK, false);
    letGo_ = true;
    UnlinkWhenUnheld(path_);
}

// A process ending without closing its handles (most do) would leave its blocks behind
// with no holder; they go with it. A thread that holds the registry while the process
// ends is left alone rather than waited for.
void LetGoOfBlocksAtExit() {
    Registry& r = GetRegistry();
    if (!r.lock.try_lock()) return;
    for (auto& entry : r.blocks)
        if (auto block = entry.second.lock()) block->LetGo();
    r.lock.unlock();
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

size_t NamedBlocksRemembered() {
    Registry& r = GetRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.blocks.size();
}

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
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(LetGoOfBlocksAtExit); });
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
        const std::string root = MachineRoot();
        std::memcpy(static_cast<char*>(base) + kRootOffset, root.data(),
                    std::min(root.size(), SharedBlock::kDataOffset - kRootOffset - 1));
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
    // The names of closed blocks go, or a program that runs all day would keep one record
    // (and the closed block's memory, which its weak reference holds) for every job's name.
    std::erase_if(r.blocks, [](const auto& entry) { return entry.second.expired(); });
    r.blocks[name] = block;
    created = fresh;
    return block;
}

namespace {

// Whether a recorded machine root is `root` or lies below it.
bool RootWithin(const std::string& recorded, const std::string& root) {
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return recorded == base || (recorded.size() > base.size() && recorded.compare(0, base.size(), base) == 0 &&
                                (recorded[base.size()] == '/' || base == "/"));
}

// Goes over the blocks of this user's shared-memory folder whose machine root lies within
// `root` (by its path as given and as resolved); `remove` decides, under the namespace
// lock, which of them go.
std::vector<NamedObjectFile> WalkBlocksWithin(const std::string& root, bool (*remove)(const NamedObjectFile&)) {
    std::vector<NamedObjectFile> found;
    const std::string folder = "/dev/shm/orv2-" + std::to_string(getuid());
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return found;
    std::error_code ec;
    std::string resolved = std::filesystem::weakly_canonical(root, ec).string();
    if (ec) resolved = root;
    NamespaceLock ns(folder);
    if (!ns.Ok()) return found;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.' || std::strcmp(entry->d_name, "namespace.lock") == 0) continue;
        NamedObjectFile object;
        object.path = folder + "/" + entry->d_name;
        int fd = OpenBlockFile(object.path, O_NONBLOCK);
        if (fd < 0) continue;
        char recorded[SharedBlock::kDataOffset - kRootOffset] = {};
        ssize_t got = pread(fd, recorded, sizeof recorded - 1, kRootOffset);
        if (got > 0) object.root.assign(recorded, strnlen(recorded, static_cast<size_t>(got)));
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        object.held = fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
        close(fd);
        if (object.root.empty() || !(RootWithin(object.root, root) || RootWithin(object.root, resolved))) continue;
        if (remove && remove(object)) unlink(object.path.c_str());
        found.push_back(std::move(object));
    }
    closedir(dir);
    return found;
}

}  // namespace

std::vector<NamedObjectFile> NamedObjectsWithin(const std::string& root) { return WalkBlocksWithin(root, nullptr); }

int RemoveNamedObjectsWithin(const std::string& root, bool evenHeld) {
    auto found = WalkBlocksWithin(root, evenHeld ? +[](const NamedObjectFile&) { return true; }
                                                 : +[](const NamedObjectFile& o) { return !o.held; });
    return static_cast<int>(std::count_if(found.begin(), found.end(),
                                          [evenHeld](const NamedObjectFile& o) { return evenHeld || !o.held; }));
}

}  // namespace orv
