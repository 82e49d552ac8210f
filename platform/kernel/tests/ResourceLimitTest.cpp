// Calls made where the system refuses a thread or a descriptor fail themselves, with the cause
// a user can act on: "not enough memory resources" for a thread the thread limit refused, and
// "too many files are open" for a descriptor, never access denied or a damaged library, and
// never an exception that ends the program.
#include <win/error.h>
#include <win/file.h>
#include <win/module.h>
#include <win/pipe.h>
#include <win/sync.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "TestMachine.h"

namespace {

// While set, every new thread of this test program is refused as the kernel refuses one
// beyond the thread limit (RLIMIT_NPROC), which a test cannot set for itself: it runs as
// root, whom that limit does not hold.
std::atomic<bool> g_refuseThreads{false};

}  // namespace

// Every thread of the program is made here, std::thread's and the platform's alike; the
// system's call makes those allowed.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create system = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (g_refuseThreads) return EAGAIN;
    return system(thread, attributes, start, argument);
}

namespace {

struct NoNewThreads {
    NoNewThreads() { g_refuseThreads = true; }
    ~NoNewThreads() { g_refuseThreads = false; }
};

DWORD WINAPI ReturnSeven(LPVOID) { return 7; }

std::string SystemText(DWORD error) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, error, 0, text, sizeof text, nullptr);
    return text;
}

const char kLimitPipe[] = "\\\\.\\pipe\\Orv2LimitTestPipe";

TEST(ThreadLimitTest, AThreadTheSystemRefusesFailsTheCallThatNeededIt) {
    orv::test::TestMachine machine;
    {
        NoNewThreads refused;
        EXPECT_EQ(CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    EXPECT_NE(SystemText(ERROR_NOT_ENOUGH_MEMORY).find("Not enough memory resources"), std::string::npos)
        << SystemText(ERROR_NOT_ENOUGH_MEMORY);
    // Threads can be made again: the same call works.
    HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0) << "the thread did not end";
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(thread);
}

// An overlapped wait for a client runs on a thread of its own: without one the wait fails at
// once (it once threw std::system_error out of ConnectNamedPipe and ended the program), and
// the instance still serves a client once a thread can be made.
TEST(ThreadLimitTest, AWaitForAClientWithoutAThreadFailsAndTheInstanceStillServes) {
    orv::test::TestMachine machine;
    HANDLE server = CreateNamedPipeA(kLimitPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES,
                                     512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED overlapped{};
    overlapped.hEvent = event;
    {
        NoNewThreads refused;
        EXPECT_FALSE(ConnectNamedPipe(server, &overlapped));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    DWORD ignored = 0;
    EXPECT_FALSE(GetOverlappedResult(server, &overlapped, &ignored, FALSE)) << "no wait is pending";
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    ASSERT_FALSE(ConnectNamedPipe(server, &overlapped));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    HANDLE client = CreateFileA(kLimitPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(event, 60000), WAIT_OBJECT_0) << "the client's connection did not come";
    EXPECT_TRUE(GetOverlappedResult(server, &overlapped, &ignored, FALSE)) << GetLastError();
    for (HANDLE h : {client, server, event}) CloseHandle(h);
}

// Takes every descriptor the process may still open, under a limit lowered for the test, and
// gives them back (and the limit) at its end.
class DescriptorsTaken {
public:
    DescriptorsTaken() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 4096);
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        exhausted_ = errno == EMFILE;
    }
    ~DescriptorsTaken() {
        for (int fd : taken_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    bool Exhausted() const { return exhausted_; }

private:
    rlimit saved_{};
    std::vector<int> taken_;
    bool exhausted_ = false;
};

TEST(DescriptorLimitTest, CallsWithoutADescriptorSayTooManyFilesAreOpen) {
    orv::test::TestMachine machine;
    const std::string file = machine.DriveC("limit.txt");
    const std::string windowsFile = "C:\\limit.txt";
    machine.WriteFile(file, "x");
    // A pipe whose name already has an instance: a further instance needs descriptors too.
    HANDLE first = CreateNamedPipeA(kLimitPipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                    PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 512,
                                    512, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE) << GetLastError();
    struct Case {
        const char* call;
        bool failed;
        DWORD error;
    };
    std::vector<Case> cases;
    {
        DescriptorsTaken taken;
        ASSERT_TRUE(taken.Exhausted()) << "the descriptors could not be used up: " << std::strerror(errno);
        HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\Orv2LimitTestOther", PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 512,
                                       512, 0, nullptr);
        cases.push_back({"CreateNamedPipe (a new name)", pipe == INVALID_HANDLE_VALUE, GetLastError()});
        HANDLE further = CreateNamedPipeA(kLimitPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 512,
                                          512, 0, nullptr);
        cases.push_back({"CreateNamedPipe (a further instance)", further == INVALID_HANDLE_VALUE, GetLastError()});
        HANDLE client = CreateFileA(kLimitPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        cases.push_back({"CreateFile (the pipe's client end)", client == INVALID_HANDLE_VALUE, GetLastError()});
        HANDLE opened = CreateFileA(windowsFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        cases.push_back({"CreateFile (a file)", opened == INVALID_HANDLE_VALUE, GetLastError()});
        // A library not loaded yet: its file cannot be opened, which says nothing of its format.
        HMODULE library = LoadLibraryA("orventrytest.dll");
        cases.push_back({"LoadLibrary", library == nullptr, GetLastError()});
        for (HANDLE h : {pipe, further, client, opened})
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        if (library) FreeLibrary(library);
    }
    for (const Case& c : cases) {
        EXPECT_TRUE(c.failed) << c.call << " succeeded without a descriptor";
        EXPECT_EQ(c.error, static_cast<DWORD>(ERROR_TOO_MANY_OPEN_FILES)) << c.call << ": " << SystemText(c.error);
    }
    EXPECT_NE(SystemText(ERROR_TOO_MANY_OPEN_FILES).find("too many files are open"), std::string::npos);
    // With descriptors back, the same calls work.
    HMODULE library = LoadLibraryA("orventrytest.dll");
    EXPECT_NE(library, nullptr) << GetLastError();
    if (library) FreeLibrary(library);
    HANDLE further = CreateNamedPipeA(kLimitPipe, PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, PIPE_UNLIMITED_INSTANCES, 512, 512,
                                      0, nullptr);
    EXPECT_NE(further, INVALID_HANDLE_VALUE) << GetLastError();
    for (HANDLE h : {further, first})
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace
