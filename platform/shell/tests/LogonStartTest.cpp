#include <win/error.h>
#include <win/file.h>

#include <sys/stat.h>
#include <unistd.h>
#include <win/logon.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "LogonEntry.h"
#include "TestMachine.h"

namespace fs = std::filesystem;

namespace {

// The machine root lies where no other user could place a program: the build's folder, or a
// private folder made for the test where the build lies below a shared one.
class LogonStartTest : public ::testing::Test {
protected:
    LogonStartTest()
        : place(fs::path(orv::test::PrivateMachinesFolder()).parent_path().string()),
          machine(place.Path().empty() ? orv::test::PrivateMachinesFolder() : place.Path()) {}
    void SetUp() override {
        if (place.Path().empty()) GTEST_SKIP() << place.WhyNone();
        setenv("XDG_CONFIG_HOME", (machine.Root() + "/config").c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    orv::test::TrustedFolder place;
    orv::test::TestMachine machine;

    static std::string ExecOf(const std::string& file) { return orv::test::ExecOfLogonEntry(file); }
};

// A program with blanks and a "=" in its path logs its machine root and arguments, one a line.
TEST_F(LogonStartTest, TheSessionStartsTheProgramInThisMachineRootWithItsArguments) {
    const std::string script = machine.DriveC("Program Files/Log=Args/log args");
    const std::string log = machine.Root() + "/args.log";
    orv::test::TestMachine::WriteFile(script, "#!/bin/sh\n{ echo \"$ORV2_ROOT\"; for a; do echo \"$a\"; done; } >'" +
                                                   log + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    // Named as the platform's family names programs: the ".exe" is not in the native name.
    const std::string program = "\"C:\\Program Files\\Log=Args\\log args.exe\"";
    struct Case {
        const char* arguments;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"/runonce", {"/runonce"}},
        {"\"a b\" \"x\\\"y\" $HOME `id` %1 100% back\\slash 'q'",
         {"a b", "x\"y", "$HOME", "`id`", "%1", "100%", "back\\slash", "'q'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_TRUE(orv::SetLogonStart("orvdis2a", program + " " + c.arguments));
        const std::string file = orv::LogonStartFile("orvdis2a");
        ASSERT_EQ(file.rfind(machine.Root() + "/config/autostart/", 0), 0u) << file;
        struct stat info {};
        ASSERT_EQ(stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        fs::remove(log);
        ASSERT_EQ(std::system(ExecOf(file).c_str()), 0) << ExecOf(file);
        std::vector<std::string> logged;
        std::ifstream in(log);
        for (std::string line; std::getline(in, line);) logged.push_back(line);
        ASSERT_FALSE(logged.empty()) << "the program did not run: " << ExecOf(file);
        EXPECT_EQ(logged.front(), machine.Root());
        EXPECT_EQ(std::vector<std::string>(logged.begin() + 1, logged.end()), c.expected);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(machine.Root() + "/config/autostart"), fs::directory_iterator()), 1)
        << "a new command replaces the entry";
    EXPECT_TRUE(orv::RemoveLogonStart("orvdis2a"));
    EXPECT_FALSE(fs::exists(orv::LogonStartFile("orvdis2a")));
    EXPECT_TRUE(orv::RemoveLogonStart("orvdis2a")) << "nothing left is no failure";
}

// The entry outlives the session and may outlive the machine root: a program that another
// user could put in place (now, or once its folder is gone and made again) gets none, says
// why, and takes an earlier entry of the name along.
TEST_F(LogonStartTest, AProgramAnotherUserCouldPlaceGetsNoEntry) {
    struct Case {
        const char* what;
        mode_t folderMode;   // of the folder that holds the machine root of the program
        mode_t programMode;
        bool entry;
    } cases[] = {
        {"in a folder no other user writes", 0755, 0755, true},
        {"in a sticky folder all may write (the shared temporary folder)", 01777, 0755, false},
        {"in a folder all may write", 0777, 0755, false},
        {"a program all may write", 0755, 0777, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = machine.Root() + "/" + std::to_string(i++);
        const std::string program = folder + "/root/drive_c/orvdis2a";
        orv::test::TestMachine::WriteFile(program, "#!/bin/sh\n");
        ASSERT_EQ(chmod(program.c_str(), c.programMode) | chmod(folder.c_str(), c.folderMode), 0);
        ::testing::internal::CaptureStderr();
        SetLastError(0);
        const bool made = orv::SetLogonStart("orvdis2a", "\"" + orv::ToWindowsPath(program) + "\" /runonce");
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(made, c.entry) << said;
        EXPECT_EQ(fs::exists(orv::LogonStartFile("orvdis2a")), c.entry);
        if (!c.entry) {
            EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
            EXPECT_NE(said.find(folder + (c.programMode & S_IWOTH ? "/root/drive_c/orvdis2a" : "")), std::string::npos)
                << said;
            EXPECT_NE(said.find("can be written by other users"), std::string::npos) << said;
        }
    }
}

TEST_F(LogonStartTest, WhatASessionCannotStartIsRefused) {
    SetLastError(0);
    EXPECT_FALSE(orv::SetLogonStart("orvdis2a", "Q:\\nowhere\\orvdis2a.exe"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(orv::SetLogonStart("orvdis2a", "C:\\orvdis2a.exe bell\x07"));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(fs::exists(orv::LogonStartFile("orvdis2a")));
}

}  // namespace
