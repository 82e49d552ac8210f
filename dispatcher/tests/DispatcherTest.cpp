/*
 * Test fixture code that runs the real dispatcher as a child process against a simulated machine
 * and observes it from outside. SetUp points the handler log and the test handler at the machine's
 * root, so it must run before Start, which hands the environment on to the child. A test then
 * follows the dispatcher through its exit code, its captured error output, its pipe and the lines
 * the handler appends to the log. CallsOf and Field pick those lines apart, and TearDown kills
 * whatever is still running.
 */
#include "DispatcherTest.h"

#include <win/codepage.h>
#include <win/time.h>
#include <win/version.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "DispatcherClient.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "TestPrinters.h"

extern char** environ;

namespace orv::test {

namespace {

// A file that does not exist yet reads as an empty string, so callers can poll for output before
// it is created.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Polls every 20 ms rather than blocking, so a hung child cannot stall the test run. Death by
// signal is reported the way a shell does it: SIGKILL (9) gives 128 + 9 = 137. A timeout returns
// -1 and leaves pid set, so the process can still be waited for or killed.
int DispatcherProcess::Wait(int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (r < 0 || std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool DispatcherProcess::Running() {
    if (pid <= 0) return false;
    int status = 0;
    // This check reaps a finished child and drops its status, so use Wait where the exit code
    // matters.
    if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return false;
    }
    return true;
}

std::string DispatcherProcess::Messages() const { return ReadAll(errors); }

void DispatcherTest::SetUp() {
    orv::UseRealClock();
    handlerLog = machine.Root() + "/handler.log";
    setenv("ORV2_TEST_HANDLER_LOG", handlerLog.c_str(), 1);
    setenv("ORV2_HEADLESS", "1", 1);
    char driverPath[MAX_PATH] = {};
    ASSERT_TRUE(GetDriverDir(TEXT("orvui2a.so"), driverPath));
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string(driverPath), native));
    // The test handler is copied under the driver's file name, so loading that name from the
    // driver directory gets the test handler.
    TestMachine::WriteFile(native, TestMachine::ReadFile(ORV_TEST_HANDLER));
}

void DispatcherTest::TearDown() {
    for (auto& p : started) {
        if (p.Running()) {
            kill(p.pid, SIGKILL);
            p.Wait(5000);
        }
    }
    unsetenv("ORV2_TEST_HANDLER_LOG");
    // SetUp does not set this one; clearing it keeps a value set during one test from reaching the
    // next.
    unsetenv("ORV2_TEST_HANDLER_MADE");
}

DispatcherProcess DispatcherTest::Start(const std::vector<std::string>& arguments, int session) {
    DispatcherProcess process;
    static int counter = 0;
    process.errors = machine.Root() + "/dispatcher-" + std::to_string(++counter) + ".err";
    std::vector<std::string> args = {ORV_DISPATCHER};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must be complete by now and stay
    // untouched until the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    // Inherited values of these two variables are left out, so the child sees just the one root
    // and session appended below.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("ORV2_ROOT=", 0) != 0 && std::string(*e).rfind("ORV2_SESSION=", 0) != 0)
            env.emplace_back(*e);
    env.push_back("ORV2_ROOT=" + machine.Root());
    env.push_back("ORV2_SESSION=" + std::to_string(session));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 goes to a file of this process's own, which Messages reads back later.
    posix_spawn_file_actions_addopen(&actions, 2, process.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) process.pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    started.push_back(process);
    return process;
}

std::string DispatcherTest::RunToEnd(const std::vector<std::string>& arguments, int session, int* exitCode) {
    DispatcherProcess p = Start(arguments, session);
    int code = p.Wait();
    // The code is -1 if the dispatcher did not end in time; the messages are then what it had
    // written so far.
    if (exitCode) *exitCode = code;
    return p.Messages();
}

HANDLE DispatcherTest::OpenDispatcherPipe(int session) {
    char name[256];
    DispatcherPipeName(ORV_DISPATCHER_PIPE, static_cast<DWORD>(session), name, 256);
    HANDLE pipe = nullptr;
    // The dispatcher may still be starting, so opening is retried. On failure the test is marked
    // failed but continues, and the caller gets null.
    EXPECT_TRUE(WaitUntil([&] { return (pipe = OpenPipe(name, 100)) != nullptr; },
                          "the dispatcher's pipe " + std::string(name)));
    return pipe;
}

std::vector<std::string> DispatcherTest::HandlerCalls() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(handlerLog));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

::testing::AssertionResult DispatcherTest::WaitForCall(const std::string& prefix, int count) const {
    // Counts over the whole log, not from the moment of the call: after two matching calls,
    // waiting for one more needs a count of 3.
    return WaitUntil([&] { return static_cast<int>(CallsOf(HandlerCalls(), prefix).size()) >= count; },
                     std::to_string(count) + " call(s) of " + prefix + " in the handler's log");
}

std::string DispatcherTest::NewJobFile(const std::string& bytes) {
    char path[MAX_PATH] = {};
    EXPECT_TRUE(GetTempFileNameDefault(path));
    std::string native;
    EXPECT_TRUE(orv::ToNativePath(std::string(path), native));
    TestMachine::WriteFile(native, bytes);
    // Returns the Windows-style path, not the native one used for writing the bytes.
    return path;
}

void DispatcherTest::InstallProductPrinter() {
    // The product's driver over the spooler's test libraries, on the product's port of the
    // product's own monitor, which hands the jobs to the dispatcher.
    ASSERT_NO_FATAL_FAILURE(InstallTestLibraries(
        machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""}));
    // The monitor's resource library lies beside it, as the setup places them.
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(std::string(system) + "\\orvr232.so", native));
    TestMachine::WriteFile(native, TestMachine::ReadFile(ORV_RESOURCE_LIBRARY_FILE));
    // The monitor goes in before the printer, whose port belongs to it. A fatal failure inside a
    // helper only leaves that helper, so each call is wrapped to stop here too.
    ASSERT_NO_FATAL_FAILURE(
        InstallMonitor(machine, ORV_PORT_MONITOR, "orvmon2.so", orv::AnsiToWide(Identity().appTitle)));
    ASSERT_NO_FATAL_FAILURE(AddTestPrinter(orv::AnsiToWide(Identity().driverName), u"testgraf.dll",
                                           orv::AnsiToWide(Identity().printerName),
                                           orv::AnsiToWide(Identity().portName)));
}

std::vector<std::string> CallsOf(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

// Fields are tab-separated key=value pairs. For "a", tab, "k=12", tab, "m=3" and key k, the match
// is at 1, the value starts at 1 + 1 + 2 = 4 and ends before the tab at 6, giving "12". The
// leading tab keeps a key from matching the tail of a longer one; a missing key and an empty value
// both give an empty string.
std::string Field(const std::string& line, const std::string& key) {
    size_t at = line.find("\t" + key + "=");
    if (at == std::string::npos) return {};
    at += key.size() + 2;
    size_t end = line.find('\t', at);
    return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace orv::test
