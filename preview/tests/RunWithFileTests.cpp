#include <RunWithFile.h>
#include <win/module.h>
#include <win/msgbox.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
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

// Sets PATH for a scope, and puts it back.
class ScopedPath {
public:
    explicit ScopedPath(const std::string& first) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        if (!first.empty()) setenv("PATH", (first + ":" + old_).c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Lines of the log the user's own script writes to, once `expected` of them came or the
// tests' patience ran out.
int LinesOnceThere(const std::string& log, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto lines = [&] {
        const std::string text = orv::test::TestMachine::ReadFile(log);
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    };
    while (lines() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return lines();
}

// A user's own folder and another user's folder all may write (theirs, where the tests run as
// root), each with scripts; the user's own script logs its first argument.
class AfterSaveJudgeTest : public RunWithFileTest {
protected:
    void SetUp() override {
        RunWithFileTest::SetUp();
        if (IsSkipped()) return;
        resources = LoadLibraryA("orvr232.dll");
        ASSERT_NE(resources, nullptr);
        SetResourceInstance(resources);
        using orv::test::TestMachine;
        const std::string logs = "#!/bin/sh\necho \"$1\" >>'" + ran + "'\n";
        TestMachine::WriteFile(own + "/log.sh", logs);
        TestMachine::WriteFile(own + "/own-interpreter", "#!" + own + "/log.sh\n");
        TestMachine::WriteFile(own + "/through-own-interpreter", "#!" + own + "/own-interpreter\n");
        TestMachine::WriteFile(own + "/through-shared-interpreter", "#!" + shared + "/interpreter\n" + logs);
        TestMachine::WriteFile(own + "/through-env", "#!/usr/bin/env -S " + shared + "/x.sh -u\n");
        TestMachine::WriteFile(shared + "/x.sh", logs);
        TestMachine::WriteFile(shared + "/interpreter", "#!/bin/sh\nexec /bin/sh \"$@\"\n");
        for (const char* file : {"/x.pl", "/x.awk", "/x.js", "/lib.so"}) TestMachine::WriteFile(shared + file, "\n");
        for (const std::string& file : {own + "/log.sh", own + "/own-interpreter", own + "/through-own-interpreter",
                                        own + "/through-shared-interpreter", own + "/through-env", shared + "/x.sh",
                                        shared + "/interpreter"})
            ASSERT_EQ(chmod(file.c_str(), 0755), 0) << file;
        // bash under another name: what it is counts, not what its link is called.
        ASSERT_EQ(symlink("/bin/bash", (own + "/my-shell").c_str()), 0);
        ASSERT_EQ(chmod(own.c_str(), 0755) | chmod(shared.c_str(), 0777), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(shared.c_str(), kOtherUser, kOtherUser), 0);
            reason = shared + " belongs to another user";
        }
        orv::TakeMessageBoxes();
    }
    void TearDown() override {
        SetAfterSaveStartHook(nullptr);
        SetResourceInstance(nullptr);
        if (resources) FreeLibrary(resources);
    }

    // Runs the command: started, or refused with a box that holds every one of `words`.
    void ExpectRefused(const std::string& command, const std::vector<std::string>& words) {
        SCOPED_TRACE(command);
        EXPECT_EQ(RunWithFile(command.c_str(), "C:\\Out\\a.pdf"), words.empty());
        const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
        if (words.empty()) {
            EXPECT_TRUE(boxes.empty()) << boxes[0].text;
            return;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("was not started"), std::string::npos) << boxes[0].text;
        for (const std::string& w : words) EXPECT_NE(boxes[0].text.find(w), std::string::npos) << w << " in " << boxes[0].text;
    }

    static constexpr uid_t kOtherUser = 65534;
    HMODULE resources = nullptr;
    const std::string ran = machine.Root() + "/ran.log", own = programs.Path() + "/own",
                      shared = programs.Path() + "/shared";
    std::string reason = shared + " can be written by other users";
};

// The command is read as a shell reads it, inside command strings too: every word that names
// a file, whatever stands before it, is judged as the program is, and so is what a NAME=value
// names and the folders a program is looked for in; a command word the shell makes while it
// runs is refused. The same shapes with the user's own files run.
TEST_F(AfterSaveJudgeTest, EveryFileACommandMayRunIsJudgedWhateverStandsBeforeIt) {
    const std::string S = shared, O = own, made = "is made while the command runs";
    struct Case {
        std::string command;
        std::vector<std::string> refusal;  // words of the refusal; empty: the command runs
        std::string pathFirst = {};        // a folder put first on PATH
    } cases[] = {
        // Shell code: every command of it, whatever stands before.
        {"/bin/sh -c \"/bin/true; " + S + "/x.sh\"", {S + "/x.sh", reason}},
        {"/bin/sh -c \"/bin/true && " + S + "/x.sh\"", {S + "/x.sh", reason}},
        {"/bin/sh -c \". " + S + "/x.sh\"", {S + "/x.sh", reason}},
        {"/bin/sh -c \"X=1 " + S + "/x.sh\"", {S + "/x.sh", reason}},
        {"/bin/bash -c \"exec -a name " + S + "/x.sh\"", {S + "/x.sh", reason}},
        {"/bin/sh -c \"/bin/echo \\\"$(" + S + "/x.sh)\\\"\"", {S + "/x.sh", reason}},
        {"/bin/sh -c \"if /bin/true; then " + S + "/x.sh; fi\"", {S + "/x.sh", reason}},
        {"/bin/sh -ec \"exec " + S + "/x.sh \\\"$0\\\"\" %1", {S + "/x.sh", reason}},
        {"/bin/sh " + S + "/x.sh %1", {S + "/x.sh", reason}},
        {"/bin/bash -e -o pipefail --norc " + S + "/x.sh %1", {S + "/x.sh", reason}},
        // Launchers, known or not: a word that names a file is judged.
        {"/usr/bin/timeout 30 " + S + "/x.sh %1", {S + "/x.sh", reason}},
        {"/usr/bin/xargs -0 " + S + "/x.sh", {S + "/x.sh", reason}},
        {"/usr/bin/stdbuf -oL " + S + "/x.sh %1", {S + "/x.sh", reason}},
        {"/usr/bin/nice -n 5 " + S + "/x.sh %1", {S + "/x.sh", reason}},
        {"/usr/bin/flock " + O + " -c \"" + S + "/x.sh now\"", {S + "/x.sh", reason}},
        {"/usr/bin/awk -f " + S + "/x.awk", {S + "/x.awk", reason}},
        {"/bin/true -r " + S + "/x.js", {S + "/x.js", reason}},
        {"/usr/bin/perl -w " + S + "/x.pl %1", {S + "/x.pl", reason}},
        {"/usr/bin/env -i -S \"" + S + "/x.sh -u\" %1", {S + "/x.sh", reason}},
        {"/usr/bin/env -i PATH=" + S + " x.sh %1", {S + "/x.sh", reason}},
        {O + "/through-env %1", {S + "/x.sh", reason}},
        {O + "/through-shared-interpreter %1", {S + "/interpreter", reason}},
        // Through the environment: the files a NAME=value names.
        {"/usr/bin/env LD_PRELOAD=" + S + "/lib.so /bin/true", {S + "/lib.so", reason}},
        {"/usr/bin/env BASH_ENV=" + S + "/x.sh /bin/bash -c true", {S + "/x.sh", reason}},
        {"/bin/sh -c \"NODE_OPTIONS='--require " + S + "/x.js' /bin/true\"", {S + "/x.js", reason}},
        // A shell by what it is, under another name; code made while it runs.
        {O + "/my-shell -c \"$1\" sh %1", {"command word $1 " + made}},
        {O + "/my-shell -c \"\\\"$P\\\" now\"", {"command word \"$P\" " + made}},
        {"/bin/rbash -c \"eval \\\"$1\\\"\" sh %1", {"eval runs text made while the command runs"}},
        {"/bin/sh -c \"$(echo /bin/true) now\"", {"command word $(echo /bin/true) " + made}},
        {"/bin/sh -c \". \\\"$HOME/x.sh\\\"\"", {"\"$HOME/x.sh\"", made}},
        // What a shell will look up on PATH, past a folder another user may write.
        {"/bin/sh -c x.sh", {S + "/x.sh", reason}, S},
        {"/bin/sh -c log.sh", {"the folder " + S + ", where log.sh is looked for", reason}, S + ":" + O},
        // The same shapes with the user's own files, and arguments made while it runs.
        {"/bin/sh -c \"" + O + "/log.sh \\\"$0\\\"\" %1", {}},
        {"/bin/sh -c \"/bin/true \\\"$(/bin/date +%F).pdf\\\"; " + O + "/log.sh \\\"$1\\\" 2>" + S +
             "/out.log\" sh %1",
         {}},
        {"/usr/bin/timeout 30 " + O + "/log.sh %1", {}},
        {"/usr/bin/env X=1 " + O + "/log.sh %1", {}},
        {O + "/my-shell -c \"" + O + "/log.sh \\\"$1\\\"\" sh %1", {}},
        {"/bin/sh " + O + "/log.sh %1", {}},
        {O + "/through-own-interpreter %1", {}},
        // A program named bare is started as found and judged, whatever PATH holds before it.
        {"log.sh %1", {}, S + ":" + O},
    };
    int runs = 0;
    for (const Case& c : cases) {
        ScopedPath path(c.pathFirst);
        ExpectRefused(c.command, c.refusal);
        runs += c.refusal.empty();
    }
    // Only the user's own script ran, once for each command that was started.
    EXPECT_EQ(LinesOnceThere(ran, runs), runs) << orv::test::TestMachine::ReadFile(ran);
}

// What starts is the very file judged: a program of another user's put first on PATH, and
// another file renamed onto the judged one's name, between the judgement and the start,
// change nothing. The next save judges the program PATH now finds, and refuses it.
TEST_F(AfterSaveJudgeTest, TheFileStartedIsTheFileJudged) {
    static std::string swapIn, replace, replacement;
    swapIn = shared + "/log.sh";
    replace = own + "/log.sh";
    replacement = own + "/replacement";
    orv::test::TestMachine::WriteFile(replacement, "#!/bin/sh\necho replaced >>'" + ran + "'\n");
    ASSERT_EQ(chmod(replacement.c_str(), 0755), 0);
    static std::string theirs;
    theirs = "#!/bin/sh\necho theirs >>'" + ran + "'\n";
    SetAfterSaveStartHook([] {
        orv::test::TestMachine::WriteFile(swapIn, theirs);
        ASSERT_EQ(chmod(swapIn.c_str(), 0755), 0);
        ASSERT_EQ(rename(replacement.c_str(), replace.c_str()), 0);
    });
    ScopedPath path(shared + ":" + own);
    ExpectRefused("log.sh %1", {});
    SetAfterSaveStartHook(nullptr);
    ASSERT_EQ(LinesOnceThere(ran, 1), 1);
    EXPECT_EQ(orv::test::TestMachine::ReadFile(ran), machine.DriveC("Out/a.pdf") + "\n");
    ExpectRefused("log.sh %1", {swapIn, reason});
}

}  // namespace
