// The judgement of a place on a machine with several users: the user (65533) owns links
// that lead through links and folders of another user (65534) back to the user's own
// folder. Each case runs in a child process that became the user; playing users needs root.
#include <win/places.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TestMachine.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kPlacesUser = 65533;
constexpr uid_t kPlacesOther = 65534;

bool BecomePlacesUser() {
    return setgroups(0, nullptr) == 0 && setresgid(kPlacesUser, kPlacesUser, kPlacesUser) == 0 && setresuid(kPlacesUser, kPlacesUser, kPlacesUser) == 0;
}

std::string TestProgramFolder() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return fs::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path().string();
}

void MakeOwnedFolder(const std::string& path, mode_t mode, uid_t owner) {
    fs::create_directories(path);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void MakeOwnedLink(const std::string& target, const std::string& path, uid_t owner) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

class JudgedPlacesTest : public ::testing::Test {
protected:
    // The other users played must reach the fixtures, whatever folder the checkout lies in.
    JudgedPlacesTest() : place(TestProgramFolder(), true) {}
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "playing other users needs root";
        if (place.Path().empty()) GTEST_SKIP() << place.WhyNone();
        base = place.Path();
        ASSERT_EQ(chmod(base.c_str(), 0755), 0);
        // The user's folders; a sticky folder of everyone's; a folder of the other user's.
        MakeOwnedFolder(base + "/user/docs", 0700, kPlacesUser);
        MakeOwnedFolder(base + "/user", 0755, kPlacesUser);
        MakeOwnedFolder(base + "/shared", 01777, 0);
        MakeOwnedFolder(base + "/other", 0755, kPlacesOther);
        MakeOwnedLink(base + "/user/docs", base + "/shared/theirs", kPlacesOther);
        MakeOwnedLink(base + "/user/docs", base + "/shared/users", kPlacesUser);
        MakeOwnedLink(base + "/user/docs", base + "/other/back", kPlacesOther);
        MakeOwnedLink(base + "/user/docs", base + "/other/users", kPlacesUser);
        MakeOwnedLink("../shared/theirs", base + "/user/through-theirs", kPlacesUser);
        MakeOwnedLink(base + "/other/back", base + "/user/through-their-folder", kPlacesUser);
        MakeOwnedLink(base + "/other/users", base + "/user/own-link-in-their-folder", kPlacesUser);
        MakeOwnedLink(base + "/shared/users", base + "/user/own-link-in-sticky", kPlacesUser);
        MakeOwnedLink("./docs/../docs", base + "/user/direct", kPlacesUser);
        MakeOwnedLink("loop", base + "/user/loop", kPlacesUser);
        int fd = open((base + "/user/docs/file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(chown((base + "/user/docs/file").c_str(), kPlacesUser, kPlacesUser), 0);
    }

    orv::test::TrustedFolder place;
    std::string base;
};

// Every way the user's own link may take through another user's link or folder is refused,
// named by the step that is not the user's; the user's own links are followed.
TEST_F(JudgedPlacesTest, ALinkOrFolderOfAnotherUserOnTheWayIsRefusedWhereverItLeads) {
    struct Case {
        const char* path;
        const char* inUse;    // the reason TrustedPath gives; empty: accepted
        const char* forGood;  // the reason NoOtherUserCouldPlace gives
    } cases[] = {
        {"/user/docs/file", "", ""},
        {"/user/direct/file", "", ""},
        {"/user/through-theirs", "/shared/theirs is a link of another user", "/shared can be written by other users"},
        {"/user/through-theirs/file", "/shared/theirs is a link of another user", "/shared can be written by other users"},
        {"/user/through-their-folder/file", "/other belongs to another user", "/other belongs to another user"},
        {"/user/own-link-in-their-folder", "/other belongs to another user", "/other belongs to another user"},
        // The user's own link in a sticky folder: no one else may move it now, but a reboot
        // empties such a folder.
        {"/user/own-link-in-sticky/file", "", "/shared can be written by other users"},
        {"/user/loop", "more than 40 links on the way", "more than 40 links on the way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string path = base + c.path;
        auto [code, said] = orv::test::InChild([&] {
            if (!BecomePlacesUser()) return 90;
            std::string why, whyForGood;
            const bool inUse = orv::TrustedPath(path, why), forGood = orv::NoOtherUserCouldPlace(path, whyForGood);
            std::fprintf(stderr, "%s\n%s\n", why.c_str(), whyForGood.c_str());
            return (inUse ? 0 : 1) | (forGood ? 0 : 2);
        });
        ASSERT_NE(code, 90) << "the child could not become uid " << kPlacesUser;
        const std::string inUseWhy = said.substr(0, said.find('\n'));
        const std::string forGoodWhy = said.substr(said.find('\n') + 1);
        EXPECT_EQ((code & 1) == 0, !*c.inUse) << inUseWhy;
        EXPECT_EQ((code & 2) == 0, !*c.forGood) << forGoodWhy;
        if (*c.inUse) {
            EXPECT_NE(inUseWhy.find(c.inUse), std::string::npos) << inUseWhy;
        }
        if (*c.forGood) {
            EXPECT_NE(forGoodWhy.find(c.forGood), std::string::npos) << forGoodWhy;
        }
        if (std::strstr(c.inUse, "another user")) {
            EXPECT_NE(inUseWhy.find("uid 65534"), std::string::npos) << inUseWhy;
        }
    }
}

// The folder opened is the one judged: once the other user swaps their link to a folder of
// theirs, what the descriptor names stays the user's folder, and a file made through it lands
// there.
TEST_F(JudgedPlacesTest, TheOpenedFolderIsTheOneJudgedWhateverThePathLeadsToLater) {
    MakeOwnedFolder(base + "/other/loot", 0777, kPlacesOther);
    const std::string swapped = base + "/user/swappable";
    MakeOwnedLink(base + "/user/docs", swapped, kPlacesUser);
    auto [code, said] = orv::test::InChild([&] {
        if (!BecomePlacesUser()) return 90;
        std::string why;
        const int folder = orv::OpenTrustedFolder(swapped, why);
        if (folder < 0) {
            std::fprintf(stderr, "refused: %s\n", why.c_str());
            return 1;
        }
        // The user's own link changed under the way (as a link of theirs in a folder of the
        // other user's could be): the descriptor keeps the folder judged.
        if (unlink(swapped.c_str()) != 0 || symlink((base + "/other/loot").c_str(), swapped.c_str()) != 0) return 2;
        const int fd = openat(folder, "made", O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return 3;
        close(fd);
        close(folder);
        // A place that is no folder is none to open.
        return orv::OpenTrustedFolder(base + "/user/docs/file", why) < 0 && errno == ENOTDIR ? 0 : 4;
    });
    ASSERT_EQ(code, 0) << said;
    EXPECT_TRUE(fs::exists(base + "/user/docs/made"));
    EXPECT_FALSE(fs::exists(base + "/other/loot/made"));
}

}  // namespace
