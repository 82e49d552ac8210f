// Processes and the kernel objects they share. The test program starts copies of itself:
// a copy whose environment names a role plays it before the tests would start and ends.
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/process.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "TestMachine.h"
#include "Waiting.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int PlayRole(const std::string& role, const std::vector<std::string>& args) {
    if (role == "argv") {
        // Its own name first, as ps shows it.
        std::ifstream self("/proc/self/cmdline", std::ios::binary);
        std::string name;
        std::getline(self, name, '\0');
        std::ofstream out(std::getenv("ORV2_TEST_OUT"), std::ios::binary);
        out << name << '\0';
        for (const auto& a : args) out << a << '\0';
        return 0;
    }
    if (role == "hold-mutex") {
        HANDLE m = CreateMutexA(nullptr, TRUE, "Global\\Held");
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Ready");
        if (!m || !ready || !SetEvent(ready)) return 2;
        Sleep(INFINITE);  // until killed
    }
    if (role == "set-event") {
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Local\\Door");
        return e && SetEvent(e) ? 0 : 3;
    }
    if (role == "mapping") {
        HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Global\\Board");
        char* view = m ? static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
        if (!view || std::strcmp(view, "question") != 0) return 4;
        std::strcpy(view + 100, "answer");
        return 0;
    }
    if (role == "exit-while-mapping") {
        // Threads that map paths all through the exit, as a server waiting for its next
        // client may; the address sanitizer reports to the file named if they read what exit
        // destroyed.
        int log = open(args.at(0).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (log < 0 || dup2(log, STDERR_FILENO) < 0) return 5;
        std::atomic<int> started{0};
        for (int i = 0; i < 8; ++i)
            std::thread([&started] {
                ++started;
                for (std::string native;;) orv::ToNativePath("C:\\Windows\\Temp", native);
            }).detach();
        while (started < 8) std::this_thread::yield();
        std::exit(0);
    }
    return -1;
}

const bool g_processRoles = orv::test::RegisterRolePlayer(PlayRole);

class ProcessTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        orv::UseRealClock();  // the copies run on the real clock
    }
    static std::string Self() {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        return orv::WideToUtf8(orv::ToWindowsPathW(std::string(buf, n > 0 ? n : 0)));
    }
    // Starts a copy in a role; the command line's arguments follow the quoted program.
    PROCESS_INFORMATION Start(const char* role, const std::string& arguments = "") {
        PROCESS_INFORMATION pi{};
        unsigned id = 0;
        EXPECT_TRUE(orv::test::StartCopy(machine, role, arguments, &pi.hProcess, &id)) << GetLastError();
        pi.dwProcessId = id;
        return pi;
    }
    static DWORD Finish(PROCESS_INFORMATION& pi) {
        EXPECT_EQ(WaitForSingleObject(pi.hProcess, orv::test::kPatienceMs), WAIT_OBJECT_0);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        return code;
    }
};

TEST(CommandLineTest, SplitsAsThePlatformDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\p.exe\" x", {"C:\\Program Files\\p.exe", "x"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\b \\\\server", {"p", "a\\\\b", "\\\\server"}},
        {"p \"a\\\"b\"", {"p", "a\"b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"p \"\" x", {"p", "", "x"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p\t a  \t b ", {"p", "a", "b"}},
        {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // no backslash rules in the program name
        {"p C:\\path\\", {"p", "C:\\path\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(orv::SplitCommandLine(c.line), c.args) << c.line;
}

// The program started by its Windows path carries its native file as its own name (ps, top
// and the window manager show it), then the arguments as they were given.
TEST_F(ProcessTest, ArgumentsReachTheNewProgramExactly) {
    std::string out = machine.Root() + "/argv.bin";
    setenv("ORV2_TEST_OUT", out.c_str(), 1);
    auto pi = Start("argv", "plain \"with blank\" a\\\\b \"q\\\"uote\" tail\\\\\\\" \"end\\\\\" ; $(x) *");
    EXPECT_EQ(Finish(pi), 0u);
    unsetenv("ORV2_TEST_OUT");
    static const char kExpected[] = "plain\0with blank\0a\\\\b\0q\"uote\0tail\\\"\0end\\\0;\0$(x)\0*\0";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::string expected = std::string(self, static_cast<size_t>(n)) + '\0' + std::string(kExpected, sizeof kExpected - 1);
    EXPECT_EQ(ReadAll(out), expected);
}

TEST_F(ProcessTest, AChildThatInheritsNoHandlesLeavesOurOutputPipeAlone) {
    // A program whose output is read through a pipe starts a long-lived child (as a print
    // starts the dispatcher): the reader must see the end of the output when the program ends.
    for (BOOL inherit : {FALSE, TRUE}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        int saved = dup(STDOUT_FILENO);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        char line[] = "sleep 30";
        BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, inherit, 0, nullptr, nullptr, &si, &pi);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        ASSERT_TRUE(started) << GetLastError();
        // Our own write end is closed now; only the child can still hold one.
        pollfd p{fds[0], POLLIN, 0};
        int ready = poll(&p, 1, inherit ? 200 : orv::test::kPatienceMs);
        EXPECT_EQ(ready == 1 && (p.revents & POLLHUP), !inherit) << "inherit " << inherit;
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, orv::test::kPatienceMs);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        close(fds[0]);
    }
}

TEST_F(ProcessTest, StartFailsForAMissingProgram) {
    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    char line[] = "no-such-program-here.exe x";
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A program the user names by its native path starts from a process whose current folder
// lies in drive C: (the dispatcher lives in the driver folder); one that is missing or may
// not be run says which.
TEST_F(ProcessTest, AProgramNamedByItsNativePathStartsFromAFolderOfDriveC) {
    const std::string runnable = machine.Root() + "/tools/probe", plain = machine.Root() + "/tools/plain";
    ASSERT_EQ(mkdir((machine.Root() + "/tools").c_str(), 0700), 0);
    std::ofstream(runnable) << "#!/bin/sh\necho \"$1\" >\"$ORV2_TEST_OUT\"\n";
    std::ofstream(plain) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(runnable.c_str(), 0700), 0);
    ASSERT_EQ(chmod(plain.c_str(), 0600), 0);
    // Below drive C: a program of the same path is laid out too: it must not be the one run.
    const std::string decoy = machine.DriveC(runnable.substr(1));
    std::filesystem::create_directories(std::filesystem::path(decoy).parent_path());
    std::ofstream(decoy) << "#!/bin/sh\necho decoy >\"$ORV2_TEST_OUT\"\n";
    ASSERT_EQ(chmod(decoy.c_str(), 0700), 0);
    const std::string out = machine.Root() + "/ran";
    setenv("ORV2_TEST_OUT", out.c_str(), 1);
    char* cwd = getcwd(nullptr, 0);
    // A current folder of drive C that the decoy's path, which begins like the machine
    // root's wherever that lies, never makes.
    ASSERT_TRUE(CreateDirectoryA("C:\\Current folder", nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\Current folder"));
    struct Case {
        std::string line;
        DWORD error;      // 0: it starts
        const char* ran;  // what it writes then
    } cases[] = {
        {runnable + " /home/ann/a.pdf", 0, "/home/ann/a.pdf\n"},
        {"\"" + runnable + "\" \"/home/ann/a b.pdf\"", 0, "/home/ann/a b.pdf\n"},
        {machine.Root() + "/tools/missing x", ERROR_FILE_NOT_FOUND, nullptr},
        {plain + " x", ERROR_ACCESS_DENIED, nullptr},
        {machine.Root() + "/tools x", ERROR_ACCESS_DENIED, nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.line);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const BOOL started =
            CreateProcessA(nullptr, c.line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        if (c.error) {
            EXPECT_FALSE(started);
            EXPECT_EQ(GetLastError(), c.error);
            continue;
        }
        ASSERT_TRUE(started) << GetLastError();
        CloseHandle(pi.hThread);
        EXPECT_EQ(Finish(pi), 0u);
        EXPECT_EQ(ReadAll(out), c.ran);
    }
    unsetenv("ORV2_TEST_OUT");
    if (cwd) {
        EXPECT_EQ(chdir(cwd), 0);
        free(cwd);
    }
}

// A bare program name (an after-save command such as "xdg-open %1") is never taken from
// the current folder, which may be one others write, nor from a relative entry of PATH;
// a folder PATH names in full still serves.
TEST_F(ProcessTest, ABareProgramNameIsNotTakenFromTheCurrentFolder) {
    const std::string planted = machine.Root() + "/shared", trusted = machine.Root() + "/bin";
    for (const std::string& folder : {planted, trusted}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        const std::string program = folder + "/orv-probe-program";
        std::ofstream(program) << "#!/bin/sh\necho " << folder << " >\"$ORV2_TEST_OUT\"\n";
        ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    }
    char* cwd = getcwd(nullptr, 0);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string out = machine.Root() + "/ran";
    setenv("ORV2_TEST_OUT", out.c_str(), 1);
    ASSERT_EQ(chdir(planted.c_str()), 0);
    struct Case {
        std::string path;
        bool starts;
    } cases[] = {{"/usr/bin:/bin", false}, {".:/usr/bin:/bin", false}, {"/usr/bin::/bin", false},
                 {"shared:" + trusted + ":/usr/bin", true}};
    for (const Case& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        char line[] = "orv-probe-program";
        const BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
        EXPECT_EQ(started != FALSE, c.starts) << "PATH " << c.path;
        if (!started) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << "PATH " << c.path;
            continue;
        }
        EXPECT_EQ(Finish(pi), 0u);
        EXPECT_EQ(ReadAll(out), trusted + "\n") << "PATH " << c.path;
    }
    setenv("PATH", path.c_str(), 1);
    unsetenv("ORV2_TEST_OUT");
    if (cwd) {
        EXPECT_EQ(chdir(cwd), 0);
        free(cwd);
    }
}

TEST_F(ProcessTest, AMutexWhoseOwnerWasKilledIsAcquiredAbandoned) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "Ready");
    auto pi = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(ready, orv::test::kPatienceMs), WAIT_OBJECT_0);
    HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "Global\\Held");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);

    // The running copy is found in the process list by its program.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
        if (entry.th32ProcessID == pi.dwProcessId) {
            found = true;
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
            EXPECT_STREQ(entry.szExeFile, Self().substr(Self().rfind('\\') + 1).c_str());
        }
    EXPECT_TRUE(found);
    CloseHandle(snapshot);
    HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
    HMODULE modules[64];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(opened, modules, sizeof modules, &needed));
    char name[MAX_PATH];
    EXPECT_GT(GetModuleFileNameExA(opened, modules[0], name, MAX_PATH), 0u);
    EXPECT_EQ(std::string(name), Self());

    EXPECT_TRUE(TerminateProcess(pi.hProcess, 17));
    EXPECT_EQ(Finish(pi), 17u);
    EXPECT_EQ(WaitForSingleObject(opened, 0), WAIT_OBJECT_0);
    CloseHandle(opened);
    EXPECT_EQ(WaitForSingleObject(m, orv::test::kPatienceMs), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
    CloseHandle(ready);
}

TEST_F(ProcessTest, ThreadsMayMapPathsWhileTheirProcessExits) {
    const std::string log = machine.Root() + "/exit-while-mapping.log";
    auto pi = Start("exit-while-mapping", "\"" + log + "\"");
    EXPECT_EQ(Finish(pi), 0u);
    // The end of the process may cut a report short, never before its first line.
    EXPECT_EQ(ReadAll(log), "");
}

TEST_F(ProcessTest, AnEventSetInOneProcessReleasesAWaitInAnother) {
    HANDLE door = CreateEventA(nullptr, TRUE, FALSE, "Local\\Door");
    auto pi = Start("set-event");
    EXPECT_EQ(WaitForSingleObject(door, orv::test::kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(Finish(pi), 0u);
    CloseHandle(door);
}

TEST_F(ProcessTest, AMappingIsSharedAndVanishesAfterTheLastClose) {
    HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Global\\Board");
    ASSERT_NE(m, nullptr);
    char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    std::strcpy(view, "question");
    auto pi = Start("mapping");
    EXPECT_EQ(Finish(pi), 0u);
    EXPECT_STREQ(view + 100, "answer");
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "Global\\Board");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(again);
    UnmapViewOfFile(view);
    CloseHandle(m);
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\Board"), nullptr);
    pi = Start("mapping");
    EXPECT_EQ(Finish(pi), 4u);  // the copy finds nothing
}

TEST_F(ProcessTest, AnObjectLeftByAKilledProcessIsGone) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "Ready");
    auto pi = Start("hold-mutex");
    ASSERT_EQ(WaitForSingleObject(ready, orv::test::kPatienceMs), WAIT_OBJECT_0);
    TerminateProcess(pi.hProcess, 1);
    Finish(pi);
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\Held"), nullptr);
    HANDLE m = CreateMutexA(nullptr, FALSE, "Global\\Held");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // made anew
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    ReleaseMutex(m);
    CloseHandle(m);
    CloseHandle(ready);
}

}  // namespace
