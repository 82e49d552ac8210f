// A private machine root for one test: a temporary folder holding registry.db and
// drive_c/, the home, configuration and documents folders (HOME and the XDG folders point
// there), the fake clock, and cleanup afterwards: the processes a test left running on the
// machine are ended before its folder goes, so tests never touch a real home nor leave a
// program behind.
#pragma once

#include <win/file.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv::test {

class TestMachine {
public:
    TestMachine();
    // A machine root made in `parent` (made when missing) rather than the temporary folder.
    explicit TestMachine(const std::string& parent);
    ~TestMachine();
    TestMachine(const TestMachine&) = delete;
    TestMachine& operator=(const TestMachine&) = delete;

    // The native path of the machine root.
    const std::string& Root() const { return root_; }
    // The native path of a file below drive_c ("Windows/Temp/x" -> <root>/drive_c/Windows/Temp/x).
    std::string DriveC(const std::string& relative) const;
    // Writes a native file with the given bytes, creating its folders.
    static void WriteFile(const std::string& nativePath, const std::string& bytes);
    static std::string ReadFile(const std::string& nativePath);
    // Sets or clears the immutable attribute of a file or folder (neither root nor its owner
    // may then change it); false where the file system or the user's rights do not allow it.
    static bool SetImmutable(const std::string& nativePath, bool on);

private:
    std::string root_;
    // The variables set for the machine, with what they held before (nothing: unset).
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first of `path` and the folders above it that another user may write (a sticky one
// too), or any group (a member may be added later); empty when there is none.
std::string PlaceOthersMayWrite(const std::string& path);

// A folder made for one test's programs where no other user could have placed them, as a
// program this system starts on its own (after a save, at logon) must lie; removed with the
// test. It lies in `preferred` where the way there is trusted already; otherwise, for root, on
// a small tmpfs mounted over an empty folder of root's (/mnt, say) in a mount namespace of
// this process's own: the system's folders stay as they were for every other process. The
// namespace is the calling thread's, and so of the programs it starts. Empty, with the
// reason, where neither can be had (another user's checkout in the shared temporary folder,
// or a user namespace in which / belongs to nobody).
class TrustedFolder {
public:
    // `othersReach`: the folder is for files another user must reach too (a test that plays
    // one), so a preferred folder below one other users cannot pass through (a 0700 home) is
    // passed over as well.
    explicit TrustedFolder(const std::string& preferred, bool othersReach = false);
    ~TrustedFolder();
    TrustedFolder(const TrustedFolder&) = delete;
    TrustedFolder& operator=(const TrustedFolder&) = delete;

    const std::string& Path() const { return path_; }
    const std::string& WhyNone() const { return whyNone_; }

private:
    std::string path_, whyNone_;
};

// `folder` where no other user could have placed a program in it, for a test whose programs
// need more room than a TrustedFolder holds (a whole installed product): the folder itself
// where the way there is trusted already; otherwise, for root in a mount namespace of its
// own (EnterPrivateMounts in a child process), the folder bound onto an empty folder of
// root's (/mnt, say), its files staying on their own disk and the bind seen by no process
// but this one and those it starts. Empty, with the reason, where neither can be had.
std::string TrustedViewOf(const std::string& folder, std::string& why);

// Copies of a test program that play a role for a test in another process. A player
// answers the exit code of the role, or -1 when the role is not its own; it runs after
// the program's static start-up, before any test. Register from a static initializer.
using RolePlayer = int (*)(const std::string& role, const std::vector<std::string>& arguments);
bool RegisterRolePlayer(RolePlayer player);
// Starts a copy of this program in a role, with the machine root of `machine` and the
// given command-line arguments (Windows quoting); false when it could not start.
bool StartCopy(const TestMachine& machine, const std::string& role, const std::string& arguments, void** process,
               unsigned* processId = nullptr);

// Fixture for tests that need a machine: every test gets a fresh one.
class MachineTest : public ::testing::Test {
protected:
    TestMachine machine;
};

}  // namespace orv::test
