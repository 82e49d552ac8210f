// A mount namespace of the calling process's own, for a role copy that plays with mounts
// (a small shared-memory folder, a socket under another's path) without touching the
// machine: root enters one directly, another user through a user namespace of its own, as
// any user of a common distribution may.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace orv::test {

inline bool WriteProcFile(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return ok;
}

// False (and why) where the machine allows no namespace to this process.
inline bool EnterPrivateMounts(std::string& why) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (uid == 0 ? unshare(CLONE_NEWNS) != 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        why = std::string("unshare: ") + std::strerror(errno);
        return false;
    }
    // The user keeps their uid inside, so the files they own stay theirs.
    if (uid != 0 && !(WriteProcFile("/proc/self/setgroups", "deny") &&
                      WriteProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") &&
                      WriteProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))) {
        why = std::string("the user namespace's maps: ") + std::strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("private mounts: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Mounts a tmpfs of `bytes` (0: the default size) over `folder`, for this user alone.
inline bool MountSmallTmpfs(const std::string& folder, size_t bytes, std::string& why) {
    std::string options = "mode=0755";
    if (bytes) options += ",size=" + std::to_string(bytes);
    if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = "mount tmpfs on " + folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace orv::test
