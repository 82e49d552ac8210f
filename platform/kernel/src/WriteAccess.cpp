// Who besides the user may change a file or folder: the judgement every check of a place
// (the machine root, a library's folders, a logon start's program, the document folders)
// rests on, so that all of them read groups and access lists alike.
#include <win/types.h>
#include <win/places.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace orv {
namespace {

// The user of a name in a group's member list; false when the name is unknown.
bool UidOfName(const char* name, uid_t& uid) {
    std::vector<char> buffer(4096);
    struct passwd entry;
    struct passwd* found = nullptr;
    int error;
    while ((error = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0 || !found) return false;
    uid = found->pw_uid;
    return true;
}

// A user other than this one (root can write anything anyway) who belongs to the group:
// named in its entry, or with it as their primary group. `who` names them. A group that
// cannot be read counts as shared.
bool GroupHasOthersNow(gid_t gid, std::string& who) {
    const uid_t self = getuid();
    std::vector<char> buffer(16384);
    struct group entry;
    struct group* found = nullptr;
    int error;
    while ((error = getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE && buffer.size() < (1u << 24))
        buffer.resize(buffer.size() * 2);
    if (error != 0) {
        who = "its members cannot be read";
        return true;
    }
    if (found)
        for (char** member = entry.gr_mem; member && *member; ++member) {
            uid_t uid = 0;
            if (!UidOfName(*member, uid)) {
                who = std::string("member ") + *member + " is unknown";
                return true;
            }
            if (uid != self && uid != 0) {
                who = AnotherUser(uid) + " belongs to it";
                return true;
            }
        }
    // The password database is walked with its one shared cursor.
    static std::mutex walk;
    std::lock_guard<std::mutex> guard(walk);
    std::vector<char> text(16384);
    struct passwd user;
    struct passwd* next = nullptr;
    bool others = false;
    uid_t other = 0;
    setpwent();
    while (!others && getpwent_r(&user, text.data(), text.size(), &next) == 0 && next)
        if (next->pw_gid == gid && next->pw_uid != self && next->pw_uid != 0) {
            others = true;
            other = next->pw_uid;
        }
    endpwent();
    // Named once the walk is over: a lookup inside it could disturb its cursor.
    if (others) who = "it is the primary group of " + AnotherUser(other);
    return others;
}

// For good, every group is shared: an administrator may add a member to any group later,
// the user's own private group too, and nothing the user runs then could tell before the
// program's libraries were loaded.
bool GroupHasOthers(gid_t gid, std::string& who, GroupWrite rule) {
    if (GroupHasOthersNow(gid, who)) return true;
    if (rule == GroupWrite::Now) return false;
    who = "a member added to it later could write";
    return true;
}

// The tags and the write bit of a POSIX access ACL as the kernel hands it out
// ("system.posix_acl_access"): a version word, then entries of a 16-bit tag, 16-bit
// permissions and a 32-bit id, all little-endian.
constexpr uint32_t kAclVersion = 2;
constexpr uint16_t kAclUserObj = 0x01, kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10,
                   kAclOther = 0x20;
constexpr uint16_t kAclWrite = 0x02;

uint32_t Little(const unsigned char* at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// The access ACL of `path`: false when it has none (the mode bits tell everything), with
// `acl` holding the entries otherwise. One that cannot be read gives `damaged`.
bool ReadAccessAcl(const std::string& path, std::vector<unsigned char>& acl, bool& damaged) {
    damaged = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t size = lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA || errno == ENOTSUP) return false;
            damaged = true;
            return true;
        }
        acl.resize(static_cast<size_t>(size));
        ssize_t got = lgetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size());
        if (got < 0 && errno == ERANGE) continue;  // it grew in between
        if (got < 0) {
            if (errno == ENODATA) return false;
            damaged = true;
            return true;
        }
        acl.resize(static_cast<size_t>(got));
        damaged = acl.size() < 4 || (acl.size() - 4) % 8 != 0 || Little(acl.data(), 4) != kAclVersion;
        return true;
    }
    damaged = true;
    return true;
}

}  // namespace

std::string AnotherUser(uid_t uid) {
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name && *found->pw_name)
        return "another user (" + std::string(found->pw_name) + ", uid " + std::to_string(uid) + ")";
    return "another user (uid " + std::to_string(uid) + ")";
}

std::string GroupWords(gid_t gid) {
    struct group entry;
    struct group* found = nullptr;
    std::vector<char> buf(16384);
    if (getgrgid_r(gid, &entry, buf.data(), buf.size(), &found) == 0 && found && found->gr_name && *found->gr_name)
        return "group " + std::string(found->gr_name) + " (gid " + std::to_string(gid) + ")";
    return "group " + std::to_string(gid);
}

bool OthersMayWrite(const std::string& path, const struct stat& st, std::string* how, GroupWrite rule) {
    std::string why;
    auto answer = [&](const std::string& text) {
        if (how) *how = text;
        return true;
    };
    if (S_ISLNK(st.st_mode)) return false;  // a link's own mode means nothing
    std::vector<unsigned char> acl;
    bool damaged = false;
    if (!ReadAccessAcl(path, acl, damaged)) {
        if (st.st_mode & S_IWOTH) return answer("its mode lets everyone write");
        if ((st.st_mode & S_IWGRP) && GroupHasOthers(st.st_gid, why, rule))
            return answer("its " + GroupWords(st.st_gid) + " may write and " + why);
        return false;
    }
    if (damaged) return answer("its access list cannot be read");
    // With an access list the group bits of the mode show its mask, which limits every
    // entry but the owner's and the others'.
    uint16_t mask = 0x07;
    for (size_t at = 4; at + 8 <= acl.size(); at += 8)
        if (Little(&acl[at], 2) == kAclMask) mask = static_cast<uint16_t>(Little(&acl[at + 2], 2));
    const uid_t self = getuid();
    for (size_t at = 4; at + 8 <= acl.size(); at += 8) {
        const uint16_t tag = static_cast<uint16_t>(Little(&acl[at], 2));
        const uint16_t permissions = static_cast<uint16_t>(Little(&acl[at + 2], 2));
        const uint32_t id = Little(&acl[at + 4], 4);
        if (tag == kAclOther && (permissions & kAclWrite)) return answer("its access list lets everyone write");
        if (tag == kAclUserObj || tag == kAclMask || tag == kAclOther || !(permissions & mask & kAclWrite)) continue;
        if (tag == kAclUser && id != self && id != 0)
            return answer("its access list lets " + AnotherUser(id) + " write");
        if (tag == kAclGroupObj && GroupHasOthers(st.st_gid, why, rule))
            return answer("its access list lets its " + GroupWords(st.st_gid) + " write and " + why);
        if (tag == kAclGroup && GroupHasOthers(static_cast<gid_t>(id), why, rule))
            return answer("its access list lets " + GroupWords(static_cast<gid_t>(id)) + " write and " + why);
    }
    return false;
}

}  // namespace orv
