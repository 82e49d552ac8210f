// Named kernel objects shared between processes: one POSIX shared-memory block per name,
// a header with a robust process-shared lock, then the object's data. Every process that
// holds a handle keeps a shared lock on the block's descriptor; when the last holder goes
// (by closing, by ending or by being killed) no lock is left, and the block counts as gone:
// the last closer unlinks it, and a block found without holders is made anew.
#include <windows.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "SyncObjects.h"

namespace orv {
namespace {

constexpr uint32_t kMagic = 0x4B4F5632;  // "2VOK"

struct Header {
    uint32_t magic;
    uint32_t kind;
    uint64_t dataSize;
    pthread_mutex_t lock;
};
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

// The shared-memory name of an object name: machine root, namespace and the name, which
// is case-sensitive as on the platform. Characters that a shared-memory name may not hold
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
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "/orv2-%016llx-%s-", static_cast<unsigned long long>(Fnv64(MachineRoot())),
                  scope.c_str());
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

// The machine root's lock over creating, opening and removing named blocks.
class NamespaceLock {
public:
    NamespaceLock() {
        std::string run = MachineRoot() + "/run";
        std::error_code ec;
        std::filesystem::create_directories(run, ec);
        fd_ = open((run + "/kernel-objects.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            fchmod(fd_, 0666);  // every user of the machine takes it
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
    NamedBlock(std::string name, int fd, void* base, size_t mapped)
        : name_(std::move(name)), fd_(fd), base_(static_cast<char*>(base)), mapped_(mapped) {}
    ~NamedBlock() override;
    void* Data() override { return base_ + kDataOffset; }
    size_t Size() const override { return Head()->dataSize; }
    int Fd() const override { return fd_; }
    void Lock() override {
        if (pthread_mutex_lock(&Head()->lock) == EOWNERDEAD) pthread_mutex_consistent(&Head()->lock);
    }
    void Unlock() override { pthread_mutex_unlock(&Head()->lock); }
    Header* Head() const { return reinterpret_cast<Header*>(base_); }
    const std::string& Name() const { return name_; }

private:
    std::string name_;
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
    NamespaceLock ns;
    munmap(base_, mapped_);
    close(fd_);  // lets go of this process's hold
    int probe = shm_open(name_.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (probe >= 0) {
        if (SetOfdLock(probe, F_WRLCK, false)) shm_unlink(name_.c_str());  // no holder is left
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
    const std::string name = BlockName(utf8Name);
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
    NamespaceLock ns;
    if (!ns.Ok()) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    bool fresh = false;
    if (fd >= 0 && SetOfdLock(fd, F_WRLCK, false)) {
        // Left behind by processes that all ended without closing: it no longer exists.
        if (!create) {
            shm_unlink(name.c_str());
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
        bool global = utf8Name.compare(0, 7, "Global\\") == 0;
        fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        // Machine-wide names serve every user of the machine, as the dispatchers of all
        // sessions share them; names of a session stay with their user.
        if (global) fchmod(fd, 0666);
        fresh = true;
        SetOfdLock(fd, F_WRLCK, false);
    }
    size_t mapped = SharedBlock::kDataOffset;
    if (fresh) {
        mapped += dataSize;
        if (ftruncate(fd, static_cast<off_t>(mapped)) != 0) {
            SetLastErrorFromErrno();
            close(fd);
            shm_unlink(name.c_str());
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
    auto block = std::make_shared<NamedBlock>(name, fd, base, mapped);
    SetOfdLock(fd, F_RDLCK, false);  // this process now holds the block
    r.blocks[name] = block;
    created = fresh;
    return block;
}

}  // namespace orv
