// File mappings: views of the paging file (shared memory) or of a file. A named mapping's
// block holds its size and, for a file, where the creating process holds the file: other
// processes of the user open that descriptor (the kernel lets only them) and map the same
// bytes. A path is never taken from the block, so its content can name no file to open.
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/sync.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <map>

#include "SyncObjects.h"

namespace orv {
namespace {

struct MappingInfo {
    uint64_t size;
    uint32_t fileBacked;
    uint32_t writable;
    // A file's: the creating process, its descriptor and the file's identity.
    int32_t pid;
    int32_t fd;
    uint64_t device;
    uint64_t inode;
};
constexpr size_t kInfoSize = 4096;
static_assert(sizeof(MappingInfo) <= kInfoSize);

class MappingObject : public KernelObject {
public:
    ~MappingObject() override {
        if (fd >= 0) close(fd);
    }
    int fd = -1;
    off_t base = 0;  // where the mapped bytes start in fd
    uint64_t size = 0;
    bool writable = true;
    std::shared_ptr<SharedBlock> named;
};

struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;  // a view keeps its mapping alive
};

std::mutex g_viewsLock;
std::map<const void*, View>& Views() {
    static auto* views = new std::map<const void*, View>;
    return *views;
}

void InitInfo(void* data, const void* arg) { std::memcpy(data, arg, sizeof(MappingInfo)); }

// The file of a named mapping, through the creator's descriptor with this process's own
// rights; -1 with the last error when the creator no longer holds that file.
int OpenMappedFile(const MappingInfo& info) {
    std::string held = "/proc/" + std::to_string(info.pid) + "/fd/" + std::to_string(info.fd);
    int fd = info.pid > 0 && info.fd >= 0 ? open(held.c_str(), (info.writable ? O_RDWR : O_RDONLY) | O_CLOEXEC) : -1;
    struct stat st;
    if (fd < 0) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (fstat(fd, &st) != 0 || st.st_dev != info.device || st.st_ino != info.inode) {
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);  // the descriptor now holds another file
        return -1;
    }
    return fd;
}

HANDLE CreateMapping(HANDLE file, DWORD protect, uint64_t size, const std::string& name) {
    bool writable = (protect & 0xFF) == PAGE_READWRITE;
    if ((protect & 0xFF) != PAGE_READWRITE && (protect & 0xFF) != PAGE_READONLY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto m = std::make_shared<MappingObject>();
    m->writable = writable;
    MappingInfo info{};
    info.writable = writable;
    if (file == INVALID_HANDLE_VALUE) {
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        info.size = size;
    } else {
        int fd = FileDescriptor(file);
        if (fd < 0) return nullptr;
        struct stat st;
        if (fstat(fd, &st) != 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
        if (size == 0) size = static_cast<uint64_t>(st.st_size);
        if (size == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        if (size > static_cast<uint64_t>(st.st_size)) {
            // A mapping larger than its file grows the file, which needs write access.
            if (!writable || ftruncate(fd, static_cast<off_t>(size)) != 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
        }
        m->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        info.fileBacked = 1;
        info.size = size;
        info.pid = getpid();
        info.fd = m->fd;
        info.device = st.st_dev;
        info.inode = st.st_ino;
    }
    bool created = true;
    if (!name.empty()) {
        m->named = OpenNamedBlock(name, NamedKind::Mapping, kInfoSize + (info.fileBacked ? 0 : info.size), true,
                                  InitInfo, &info, created);
        if (!m->named) return nullptr;
        if (!created) {
            // The existing mapping of that name is the one handed out, as on the platform.
            if (m->fd >= 0) close(m->fd);
            m->fd = -1;
            std::memcpy(&info, m->named->Data(), sizeof info);
            if (info.fileBacked && (m->fd = OpenMappedFile(info)) < 0) return nullptr;
            m->writable = info.writable;
        }
        if (!info.fileBacked) {
            m->fd = fcntl(m->named->Fd(), F_DUPFD_CLOEXEC, 0);
            m->base = static_cast<off_t>(SharedBlock::kDataOffset + kInfoSize);
        }
    } else if (!info.fileBacked) {
        m->fd = memfd_create("orv2-mapping", MFD_CLOEXEC);
        if (m->fd < 0 || ftruncate(m->fd, static_cast<off_t>(size)) != 0) {
            SetLastErrorFromErrno();
            return nullptr;
        }
    }
    m->size = info.size;
    HANDLE h = InsertHandle(m);
    SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

HANDLE OpenMapping(const std::string& name) {
    bool created = false;
    auto block = OpenNamedBlock(name, NamedKind::Mapping, kInfoSize, false, nullptr, nullptr, created);
    if (!block) return nullptr;
    MappingInfo info;
    std::memcpy(&info, block->Data(), sizeof info);
    auto m = std::make_shared<MappingObject>();
    m->named = block;
    m->size = info.size;
    m->writable = info.writable;
    if (info.fileBacked) {
        if ((m->fd = OpenMappedFile(info)) < 0) return nullptr;
    } else if ((m->fd = fcntl(block->Fd(), F_DUPFD_CLOEXEC, 0)) < 0) {
        SetLastErrorFromErrno();
        return nullptr;
    } else {
        m->base = static_cast<off_t>(SharedBlock::kDataOffset + kInfoSize);
    }
    return InsertHandle(m);
}

}  // namespace
}  // namespace orv

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCSTR name) {
    return orv::CreateMapping(file, protect, (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow,
                              name ? orv::AnsiToUtf8(name) : std::string());
}
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR name) {
    return orv::CreateMapping(file, protect, (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow,
                              name ? orv::WideToUtf8(name) : std::string());
}
HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    return name ? orv::OpenMapping(orv::AnsiToUtf8(name)) : (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
}
HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name) {
    return name ? orv::OpenMapping(orv::WideToUtf8(name)) : (SetLastError(ERROR_INVALID_PARAMETER), nullptr);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    auto m = orv::LookupHandleAs<orv::MappingObject>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    bool write = (access & FILE_MAP_WRITE) != 0;
    if (offset % 65536 != 0 || offset >= m->size || bytes > m->size - offset || (write && !m->writable)) {
        SetLastError(write && !m->writable ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t length = bytes ? bytes : static_cast<size_t>(m->size - offset);
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    int flags = (access & FILE_MAP_COPY) && !write ? MAP_PRIVATE : MAP_SHARED;
    void* p = mmap(nullptr, length, prot, flags, m->fd, m->base + static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        orv::SetLastErrorFromErrno();
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(orv::g_viewsLock);
    orv::Views()[p] = orv::View{length, m};
    return p;
}

BOOL UnmapViewOfFile(LPCVOID address) {
    orv::View view;
    {
        std::lock_guard<std::mutex> guard(orv::g_viewsLock);
        auto it = orv::Views().find(address);
        if (it == orv::Views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        orv::Views().erase(it);
    }
    munmap(const_cast<void*>(address), view.length);
    return TRUE;
}
