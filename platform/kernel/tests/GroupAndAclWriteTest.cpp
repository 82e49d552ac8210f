// Who else may write a place, by groups and access lists: judged in a child with a mount
// namespace of its own, where the password and group databases are files of the test's
// (another user sharing the group is played by an entry in them, not made on the machine).
#include <win/file.h>
#include <win/places.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "PrivateMounts.h"
#include "TestMachine.h"

namespace {

constexpr uid_t kSharer = 4242;

// An access list as the kernel takes it, laid out by hand: a version word and entries of
// tag, permissions and id, ordered by tag and id.
std::string AclBytes(const std::vector<std::array<uint32_t, 3>>& entries) {
    std::string bytes;
    auto put = [&](uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return bytes;
}

enum : uint32_t { kUserObj = 1, kUser = 2, kGroupObj = 4, kGroup = 8, kMask = 0x10, kOther = 0x20, kAnyId = 0xFFFFFFFF };

struct GroupCase {
    const char* name;
    const char* sharerLine;   // the other user's passwd entry, %G standing for the user's group
    const char* groupMembers; // the members listed in the user's group
    mode_t mode;
    std::vector<std::array<uint32_t, 3>> acl;  // none when empty
    bool othersWrite;
    bool othersForGood;      // judged for good: any group that may write counts
    const char* words = "";  // what the answer names, where others may write
    const char* groupName = "orvgroup";  // the user's group; "orvself" is the user's own name
};

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at; (at = text.find(what)) != std::string::npos;) text.replace(at, what.size(), with);
    return text;
}

// Plays the cases in this (child) process; what went wrong on stderr, and 0 when all held,
// 77 when the machine allows no namespace.
int JudgeCases(const std::string& root, const std::vector<GroupCase>& cases) {
    std::string why;
    if (!orv::test::EnterPrivateMounts(why)) {
        std::fprintf(stderr, "skipped: %s\n", why.c_str());
        return 77;
    }
    const std::string self = std::to_string(getuid()), group = std::to_string(getgid());
    int failures = 0, i = 0;
    for (const GroupCase& c : cases) {
        const std::string passwd = root + "/passwd-" + std::to_string(i), groups = root + "/group-" + std::to_string(i);
        std::ofstream(passwd) << "orvself:x:" << self << ":" << group << "::/:/bin/sh\n"
                              << Replace(c.sharerLine, "%G", group) << "\n";
        std::ofstream(groups) << c.groupName << ":x:" << group << ":" << c.groupMembers
                              << "\norvsharers:x:4343:orvsharer\n";
        if (mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount(groups.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0) {
            std::fprintf(stderr, "skipped: the databases cannot be laid over: %s\n", std::strerror(errno));
            return 77;
        }
        const std::string folder = root + "/case-" + std::to_string(i++);
        mkdir(folder.c_str(), 0700);
        if (chown(folder.c_str(), getuid(), getgid()) != 0 || chmod(folder.c_str(), c.mode) != 0) return 90;
        if (!c.acl.empty()) {
            std::vector<std::array<uint32_t, 3>> entries = c.acl;
            for (auto& entry : entries)
                if (entry[2] == kAnyId - 1) entry[2] = getgid();  // the user's own group, by id
            const std::string bytes = AclBytes(entries);
            if (setxattr(folder.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0) {
                std::fprintf(stderr,
                             "%s: skipped, the access list cannot be set here (a user namespace maps no other "
                             "user): %s\n",
                             c.name, std::strerror(errno));
                umount("/etc/group");
                umount("/etc/passwd");
                continue;
            }
        }
        struct stat st {};
        lstat(folder.c_str(), &st);
        std::string how;
        const bool others = orv::OthersMayWrite(folder, st, &how);
        if (others != c.othersWrite) {
            std::fprintf(stderr, "%s: others may write: %d, %d expected (%s)\n", c.name, others, c.othersWrite,
                         how.c_str());
            ++failures;
        } else if (const std::string words = Replace(c.words, "%G", group);
                   others && how.find(words) == std::string::npos) {
            std::fprintf(stderr, "%s: \"%s\" does not say \"%s\"\n", c.name, how.c_str(), words.c_str());
            ++failures;
        }
        if (const bool forGood = orv::OthersMayWrite(folder, st, &how, orv::GroupWrite::ForGood);
            forGood != c.othersForGood) {
            std::fprintf(stderr, "%s: others may write for good: %d, %d expected (%s)\n", c.name, forGood,
                         c.othersForGood, how.c_str());
            ++failures;
        }
        // The machine root is judged by the same rule.
        const std::string rootFolder = folder + "/root";
        mkdir(rootFolder.c_str(), 0700);
        pid_t pid = fork();
        if (pid == 0) {
            close(2);  // the refusal's own words are not the test's
            orv::SetMachineRoot(rootFolder);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        const bool refused = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
        if (refused != c.othersWrite) {
            std::fprintf(stderr, "%s: a machine root inside was %s\n", c.name, refused ? "refused" : "taken");
            ++failures;
        }
        umount("/etc/group");
        umount("/etc/passwd");
    }
    return failures;
}

TEST(GroupAndAclWriteTest, AGroupOrAccessListSharedWithAnotherUserCountsAsOthersWriting) {
    orv::test::TestMachine machine;
    const char* const nobody = "orvsharer:x:4242:4343::/:/bin/false";
    const std::vector<GroupCase> cases = {
        {"the user's group, the user alone", nobody, "", 0770, {}, false, true},
        {"the user's private group, the user alone", nobody, "", 0770, {}, false, true, "", "orvself"},
        {"the user's private group, another named in it", nobody, "orvsharer", 0770, {}, true, true,
         "its group orvself (gid %G) may write and another user (orvsharer, uid 4242) belongs to it", "orvself"},
        {"the user's group, another named in it", nobody, "orvsharer", 0770, {}, true, true,
         "its group orvgroup (gid %G) may write and another user (orvsharer, uid 4242) belongs to it"},
        {"the user's group, another's primary group", "orvsharer:x:4242:%G::/:/bin/false", "", 0770, {}, true, true,
         "it is the primary group of another user (orvsharer, uid 4242)"},
        {"the user's group, read only", nobody, "orvsharer", 0750, {}, false, false},
        {"written by all", nobody, "", 0777, {}, true, true},
        {"an access list granting another user",
         nobody,
         "",
         0770,
         {{kUserObj, 7, kAnyId}, {kUser, 7, kSharer}, {kGroupObj, 5, kAnyId}, {kMask, 7, kAnyId}, {kOther, 5, kAnyId}},
         true,
         true,
         "its access list lets another user (orvsharer, uid 4242) write"},
        {"an access list granting another user, masked",
         nobody,
         "",
         0750,
         {{kUserObj, 7, kAnyId}, {kUser, 7, kSharer}, {kGroupObj, 5, kAnyId}, {kMask, 5, kAnyId}, {kOther, 5, kAnyId}},
         false,
         false},
        {"an access list granting a group another belongs to",
         nobody,
         "",
         0770,
         {{kUserObj, 7, kAnyId}, {kGroupObj, 5, kAnyId}, {kGroup, 7, 4343}, {kMask, 7, kAnyId}, {kOther, 5, kAnyId}},
         true,
         true,
         "its access list lets group orvsharers (gid 4343) write and another user (orvsharer, uid 4242) belongs to it"},
        {"an access list granting the user's own group, the user alone",
         nobody,
         "",
         0770,
         {{kUserObj, 7, kAnyId}, {kGroupObj, 5, kAnyId}, {kGroup, 7, kAnyId - 1}, {kMask, 7, kAnyId}, {kOther, 5, kAnyId}},
         false,
         true},
    };
    auto [status, said] = orv::test::InChild([&] { return JudgeCases(machine.Root(), cases); });
    if (status == 77) GTEST_SKIP() << said;
    EXPECT_EQ(status, 0) << said;
    if (status == 0 && !said.empty()) std::printf("%s", said.c_str());  // cases passed over, and why
}

}  // namespace
