// File operations left for the next start of the machine: MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT records them in the session manager's list, and
// RunPendingFileRenames carries them out as the session manager does at start-up.
#include <win/error.h>
#include <win/file.h>
#include <win/registry.h>
#include <win/durable.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char16_t kKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const char16_t kValue[] = u"PendingFileRenameOperations";

// Processes that record and carry out operations at the same time take turns.
class ListLock {
public:
    ListLock() {
        std::string path = orv::MachineRoot() + "/run/pending-renames.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~ListLock() {
        if (fd_ >= 0) close(fd_);
    }

private:
    int fd_ = -1;
};

struct Operation {
    std::u16string from;
    std::u16string to;  // empty: delete; "!" first: replace the target
};

std::vector<Operation> ReadList(HKEY key) {
    std::vector<Operation> list;
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, kValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return list;
    std::u16string data(size / 2 + 1, u'\0');
    if (RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return list;
    data.resize(size / 2);
    // Pairs of strings; the walk stops at the value's size whatever its terminators.
    std::vector<std::u16string> strings;
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find(u'\0', start);
        if (end == std::u16string::npos) end = data.size();
        strings.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    for (size_t i = 0; i + 1 < strings.size(); i += 2)
        if (!strings[i].empty()) list.push_back({strings[i], strings[i + 1]});
    return list;
}

bool WriteList(HKEY key, const std::vector<Operation>& list) {
    if (list.empty()) {
        LSTATUS status = RegDeleteValueW(key, kValue);
        return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    std::u16string data;
    for (const auto& op : list) {
        data += op.from;
        data += u'\0';
        data += op.to;
        data += u'\0';
    }
    data += u'\0';
    LSTATUS status = RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                    static_cast<DWORD>(data.size() * 2));
    if (status != ERROR_SUCCESS) SetLastError(status);
    return status == ERROR_SUCCESS;
}

// "\??\" and the full path, as the session manager keeps it.
bool NtPath(const std::u16string& path, std::u16string& nt) {
    char16_t full[MAX_PATH];
    DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH) {
        if (n >= MAX_PATH) SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    nt = u"\\??\\" + std::u16string(full);
    return true;
}

bool ToNative(std::u16string path, std::string& native) {
    if (!path.empty() && path[0] == u'!') path.erase(0, 1);
    for (const char16_t* prefix : {u"\\??\\UNC\\", u"\\??\\", u"\\\\?\\"}) {
        std::u16string p = prefix;
        if (path.compare(0, p.size(), p) == 0) {
            path = (p == u"\\??\\UNC\\" ? u"\\\\" : u"") + path.substr(p.size());
            break;
        }
    }
    return orv::ToNativePath(path, native);
}

// Whether any process of this user holds the file open.
bool IsInUse(const std::string& native) {
    struct stat file;
    if (stat(native.c_str(), &file) != 0) return false;
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool used = false;
    while (dirent* process = readdir(proc)) {
        if (!std::isdigit(static_cast<unsigned char>(process->d_name[0]))) continue;
        std::string fdFolder = std::string("/proc/") + process->d_name + "/fd";
        DIR* fds = opendir(fdFolder.c_str());
        if (!fds) continue;
        while (dirent* fd = readdir(fds)) {
            struct stat open;
            if (fd->d_name[0] == '.') continue;
            if (stat((fdFolder + "/" + fd->d_name).c_str(), &open) == 0 && open.st_dev == file.st_dev &&
                open.st_ino == file.st_ino) {
                used = true;
                break;
            }
        }
        closedir(fds);
        if (used) break;
    }
    closedir(proc);
    return used;
}

enum class Outcome { kDone, kKeep, kDrop };

Outcome Carry(const Operation& op) {
    std::string from, to;
    struct stat st;
    if (!ToNative(op.from, from) || lstat(from.c_str(), &st) != 0) return Outcome::kDrop;
    if (IsInUse(from)) return Outcome::kKeep;
    if (op.to.empty()) {
        int result = S_ISDIR(st.st_mode) ? rmdir(from.c_str()) : unlink(from.c_str());
        return result == 0 ? Outcome::kDone : Outcome::kDrop;
    }
    if (!ToNative(op.to, to)) return Outcome::kDrop;
    bool replace = op.to[0] == u'!';
    struct stat target;
    if (lstat(to.c_str(), &target) == 0) {
        // Without the replace mark an existing target stays, and so does the file.
        if (!replace || S_ISDIR(target.st_mode)) return Outcome::kDrop;
        if (IsInUse(to)) return Outcome::kKeep;
    }
    // A file left to replace another at the start (a library that was in use) is the
    // new one for good only once it and its name are on the disk, before the list lets go.
    return orv::RenameIntoPlace(from, to) ? Outcome::kDone : Outcome::kDrop;
}

}  // namespace

namespace orv {

bool RecordPendingFileRename(const std::u16string& from, const std::u16string& to, bool replace) {
    Operation op;
    if (!NtPath(from, op.from)) return false;
    if (!to.empty()) {
        if (!NtPath(to, op.to)) return false;
        if (replace) op.to = u"!" + op.to;
    }
    ListLock lock;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_READ | KEY_SET_VALUE, nullptr,
                                     &key, nullptr);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return false;
    }
    std::vector<Operation> list = ReadList(key);
    list.push_back(op);
    bool ok = WriteList(key, list);
    RegCloseKey(key);
    return ok;
}

int RunPendingFileRenames() {
    ListLock lock;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ | KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 0;
    std::vector<Operation> kept;
    int done = 0;
    for (const auto& op : ReadList(key)) {
        switch (Carry(op)) {
            case Outcome::kDone: ++done; break;
            case Outcome::kKeep: kept.push_back(op); break;
            case Outcome::kDrop: break;
        }
    }
    WriteList(key, kept);
    RegCloseKey(key);
    return done;
}

}  // namespace orv
