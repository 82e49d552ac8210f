#include <RunWithFile.h>
#include <win/module.h>
#include <win/msgbox.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <thread>

#include "ErrorReport.h"
#include "LogonEntry.h"
#include "TestMachine.h"

namespace {

// The template's own %1s take the path, in one pass: a path that holds "%1" itself is
// never searched again (which once looped for ever).
TEST(CommandWithFileTest, ReplacesOnlyTheTemplatesPlaceholders) {
    struct Case {
        const char* command;
        const char* path;
        const char* expected;
    } cases[] = {
        {"prog %1", "C:\\a.pdf", "prog \"C:\\a.pdf\""},
        {"prog \"%1\"", "C:\\a.pdf", "prog \"C:\\a.pdf\""},
        {"prog %1", "C:\\Invoice %1 final.pdf", "prog \"C:\\Invoice %1 final.pdf\""},
        {"prog \"%1\" --copy %1", "C:\\Sale 50%1 off.pdf",
         "prog \"C:\\Sale 50%1 off.pdf\" --copy \"C:\\Sale 50%1 off.pdf\""},
        {"prog \"%1\"", "C:\\\"%1\".pdf", "prog \"C:\\\"%1\".pdf\""},
        {"prog %2 %%1", "C:\\x.pdf", "prog %2 %\"C:\\x.pdf\""},
        {"prog", "C:\\x.pdf", "prog"},
        {"prog %", "C:\\x.pdf", "prog %"},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandWithFile(c.command, c.path), c.expected) << c.command << " / " << c.path;
}

// Children of this process that have ended and were never reaped.
int Zombies() {
    int count = 0;
    DIR* proc = opendir("/proc");
    while (dirent* e = proc ? readdir(proc) : nullptr) {
        if (!std::isdigit(static_cast<unsigned char>(e->d_name[0]))) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == getpid() && state == 'Z')
            ++count;
    }
    if (proc) closedir(proc);
    return count;
}

// The programs lie where only the user may write, as the after-save program must (the
// build's folder, or a private one where that lies in the shared temporary folder).
class RunWithFileTest : public ::testing::Test {
protected:
    RunWithFileTest() : machine(orv::test::PrivateMachinesFolder()), programs(machine.Root()) {}
    void SetUp() override {
        if (programs.Path().empty()) GTEST_SKIP() << programs.WhyNone();
    }
    orv::test::TestMachine machine;
    orv::test::TrustedFolder programs;
};

// Waits for the file `path` to hold at least one line; false after the tests' patience.
bool WaitForLines(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (orv::test::TestMachine::ReadFile(path).find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return orv::test::TestMachine::ReadFile(path).find('\n') != std::string::npos;
}

// The program the user named is one of this system's: it gets the file's native path, and
// is reaped once it ends.
TEST_F(RunWithFileTest, TheProgramGetsTheNativePathAndIsReaped) {
    const std::string script = programs.Path() + "/logargs.sh", log = machine.Root() + "/args.log";
    orv::test::TestMachine::WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + log + ".part\" && mv \"" + log +
                                                  ".part\" \"" + log + "\"\n");
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    const std::string command = "Z:" + script + " %1";
    ASSERT_TRUE(RunWithFile(command.c_str(), "C:\\Out\\Sale 50%1 off.pdf"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (access(log.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(access(log.c_str(), F_OK), 0) << "the program never wrote its arguments";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(log), machine.DriveC("Out/Sale 50%1 off.pdf") + "\n");
    while (Zombies() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Zombies(), 0) << "the ended program was never reaped";
}

// A program that cannot be started is told, with the command as it was run and why: one
// that is missing, and one that may not be run.
TEST_F(RunWithFileTest, AProgramThatCannotBeStartedIsToldWithItsCommandAndWhy) {
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    SetResourceInstance(resources);
    const std::string plain = programs.Path() + "/plain.sh";
    orv::test::TestMachine::WriteFile(plain, "#!/bin/sh\n");
    ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
    struct Case {
        std::string program;
        const char* why;
    } cases[] = {{programs.Path() + "/missing", "cannot find the file"}, {plain, "Access is denied"}};
    orv::TakeMessageBoxes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_FALSE(RunWithFile((c.program + " %1").c_str(), "C:\\Out\\a.pdf"));
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.program + " \"" + machine.DriveC("Out/a.pdf") + "\""), std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.why), std::string::npos) << boxes[0].text;
    }
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
}

// An after-save program another user could put in place (now, or once its folder is
// emptied and made again) is not started: the user is told which place and why.
TEST_F(RunWithFileTest, AProgramAnotherUserCouldPlaceIsRefusedNamingThePlace) {
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    SetResourceInstance(resources);
    const std::string ran = machine.Root() + "/ran.log";
    struct Case {
        const char* what;
        mode_t folderMode, programMode;
        bool programNamed;  // the refusal names the program itself, not its folder
    } cases[] = {
        {"a folder all may write", 0777, 0755, false},
        {"a sticky folder all may write, as the shared temporary folder", 01777, 0755, false},
        {"a folder its group may write", 0775, 0755, false},
        {"a program all may write", 0755, 0757, true},
        {"a folder only the user may write", 0755, 0755, false},
    };
    orv::TakeMessageBoxes();
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = programs.Path() + "/case-" + std::to_string(i++), program = folder + "/after save";
        orv::test::TestMachine::WriteFile(program, "#!/bin/sh\necho \"" + std::string(c.what) + "\" >>'" + ran + "'\n");
        ASSERT_EQ(chmod(program.c_str(), c.programMode) | chmod(folder.c_str(), c.folderMode), 0);
        const bool trusted = c.folderMode == 0755 && c.programMode == 0755;
        EXPECT_EQ(RunWithFile(("\"" + program + "\" %1").c_str(), "C:\\Out\\a.pdf"), trusted);
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        if (trusted) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        for (const std::string& words : {std::string("was not started"), c.programNamed ? program : folder + " ",
                                         std::string("can be written by other users")})
            EXPECT_NE(boxes[0].text.find(words), std::string::npos) << words << " in " << boxes[0].text;
    }
    // Nothing ran but the trusted program.
    ASSERT_TRUE(WaitForLines(ran)) << "the trusted program never ran";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(ran), "a folder only the user may write\n");
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
}

// What a command runs as code on the way is judged as its program is: the script a shell or
// an interpreter is given, the program env starts (also through a search path it sets, or a
// shell's command string), the interpreter a script's first line names, and that one's own.
// One in a folder all may write is refused, naming it; the same ways to the user's own
// script run it.
TEST_F(RunWithFileTest, WhatALauncherOrAScriptStartsIsJudgedAsTheProgramIs) {
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    SetResourceInstance(resources);
    const std::string ran = machine.Root() + "/ran.log", own = programs.Path() + "/own",
                      shared = programs.Path() + "/shared";
    const std::string logs = "#!/bin/sh\necho \"$1\" >>'" + ran + "'\n";
    orv::test::TestMachine::WriteFile(own + "/log.sh", logs);
    orv::test::TestMachine::WriteFile(shared + "/x.sh", logs);
    orv::test::TestMachine::WriteFile(shared + "/x.pl", "print 1;\n");
    orv::test::TestMachine::WriteFile(shared + "/interpreter", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
    orv::test::TestMachine::WriteFile(own + "/through-shared-interpreter", "#!" + shared + "/interpreter\n" + logs);
    orv::test::TestMachine::WriteFile(own + "/own-interpreter", "#!" + own + "/log.sh\n");
    orv::test::TestMachine::WriteFile(own + "/through-own-interpreter", "#!" + own + "/own-interpreter\n");
    orv::test::TestMachine::WriteFile(own + "/through-env", "#!/usr/bin/env -S " + shared + "/x.sh -u\n");
    for (const char* name : {"/log.sh", "/own-interpreter", "/through-shared-interpreter", "/through-own-interpreter",
                             "/through-env"})
        ASSERT_EQ(chmod((own + name).c_str(), 0755), 0);
    ASSERT_EQ(chmod((shared + "/x.sh").c_str(), 0755) | chmod((shared + "/interpreter").c_str(), 0755), 0);
    ASSERT_EQ(chmod(own.c_str(), 0755) | chmod(shared.c_str(), 0777), 0);
    struct Case {
        std::string command;
        std::string refused;  // the file the refusal names; empty: the command runs
    } cases[] = {
        {"/bin/sh " + shared + "/x.sh %1", shared + "/x.sh"},
        {"/bin/bash -e -o pipefail --norc " + shared + "/x.sh %1", shared + "/x.sh"},
        {"/usr/bin/env LANG=C " + shared + "/x.sh %1", shared + "/x.sh"},
        {"/usr/bin/env -i PATH=" + shared + " x.sh %1", shared + "/x.sh"},
        {"/bin/sh -ec \"exec " + shared + "/x.sh \\\"$0\\\"\" %1", shared + "/x.sh"},
        {"/usr/bin/perl -w " + shared + "/x.pl %1", shared + "/x.pl"},
        {own + "/through-shared-interpreter %1", shared + "/interpreter"},
        {own + "/through-env %1", shared + "/x.sh"},
        {"/bin/sh " + own + "/log.sh %1", ""},
        {"/usr/bin/env LANG=C " + own + "/log.sh %1", ""},
        {own + "/through-own-interpreter %1", ""},
    };
    orv::TakeMessageBoxes();
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(RunWithFile(c.command.c_str(), "C:\\Out\\a.pdf"), c.refused.empty());
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        if (c.refused.empty()) {
            EXPECT_TRUE(boxes.empty());
            ++runs;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        for (const std::string& words : {std::string("was not started"), c.refused,
                                         shared + " can be written by other users"})
            EXPECT_NE(boxes[0].text.find(words), std::string::npos) << words << " in " << boxes[0].text;
    }
    // Only the user's own script ran, once for each command that was started.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto lines = [&] {
        const std::string text = orv::test::TestMachine::ReadFile(ran);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    while (lines() < runs && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(lines(), runs) << orv::test::TestMachine::ReadFile(ran);
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
}

}  // namespace
