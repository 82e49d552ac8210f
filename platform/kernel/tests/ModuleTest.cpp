#include <aclapi.h>
#include <win/error.h>
#include <win/file.h>
#include <win/module.h>
#include <win/version.h>
#include <win/process.h>
#include <win/sync.h>
#include <win/security.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_LEAK_CHECKED 1
#endif
#endif
#ifdef ORV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// A copy of this program that loads the library by its bare name: 0 when nothing was found,
// 1 when a library was loaded.
int PlayLoaderRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "load-bare-name") return -1;
    return LoadLibraryA("orvhereonly.dll") ? 1 : GetLastError() == ERROR_MOD_NOT_FOUND ? 0 : 2;
}

const bool g_loaderRoles = orv::test::RegisterRolePlayer(PlayLoaderRole);

// A copy that takes a loaded library's thread-local data in a block that begins 16 bytes into
// a page, then has its memory checked for leaks: 0 when the check ran through; 2 when the
// library or its function was missing, 3 when the block lay elsewhere, 4 when leaks were found.
int PlayThreadDataRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "thread-data-at-a-page-edge") return -1;
    HMODULE library = LoadLibraryA("orventrytest.dll");
    FARPROC proc = library ? GetProcAddress(library, "ThreadData") : nullptr;
    if (!proc) return 2;
    auto threadData = reinterpret_cast<int* (*)()>(reinterpret_cast<void (*)()>(proc));
#ifdef ORV_LEAK_CHECKED
    // The allocator hands out small blocks one after another; these stay held (no leak) until
    // the next one, the library's data, begins 16 bytes into a page.
    static void* held[4096 / 32];
    for (void*& block : held)
        if (reinterpret_cast<uintptr_t>(block = std::malloc(8)) % 4096 == 4096 - 16) break;
    if (reinterpret_cast<uintptr_t>(threadData()) % 4096 != 16) return 3;
    return __lsan_do_recoverable_leak_check() ? 4 : 0;
#else
    return *threadData();
#endif
}

const bool g_threadDataRole = orv::test::RegisterRolePlayer(PlayThreadDataRole);

class LoaderTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        log = machine.Root() + "/entry.log";
        setenv("ORV_ENTRY_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ORV_ENTRY_LOG");
        unsetenv("ORV_ENTRY_REFUSE");
        unsetenv("ORV2_SESSION");
    }
    std::string Log() { return orv::test::TestMachine::ReadFile(log); }
    std::string log;
};

TEST_F(LoaderTest, TheEntryPointSeesTheFirstLoadAndTheLastFree) {
    HMODULE first = LoadLibraryA("orventrytest.dll");
    ASSERT_NE(first, nullptr) << GetLastError();
    HMODULE second = LoadLibraryA("orventrytest.dll");
    EXPECT_EQ(second, first);
    EXPECT_EQ(Log(), "attach\n");
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_EQ(Log(), "attach\n");
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(Log(), "attach\ndetach\n");
    EXPECT_FALSE(FreeLibrary(first));  // no load left
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    // A library that refuses its load is not loaded.
    setenv("ORV_ENTRY_REFUSE", "1", 1);
    EXPECT_EQ(LoadLibraryA("orventrytest.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    unsetenv("ORV_ENTRY_REFUSE");
    HMODULE again = LoadLibraryA("orventrytest.dll");
    ASSERT_NE(again, nullptr);
    FreeLibrary(again);
    EXPECT_EQ(Log(), "attach\ndetach\nattach\nattach\ndetach\n");
}

TEST_F(LoaderTest, ComponentsAreFoundInTheDriverFolder) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::string folder;
    ASSERT_TRUE(orv::ToNativePath(std::string(system) + "\\spool\\drivers\\W32X86\\3", folder));
    std::filesystem::create_directories(folder);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::filesystem::path built = std::filesystem::path(std::string(self, n)).parent_path() / "orventrytest.so";
    std::filesystem::copy_file(built, folder + "/orvdrvcomponent.so");

    HMODULE component = LoadLibraryA("orvdrvcomponent.dll");
    ASSERT_NE(component, nullptr) << GetLastError();
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(component, path, MAX_PATH), 0u);
    EXPECT_EQ(std::string(path), std::string(system) + "\\spool\\drivers\\W32X86\\3\\orvdrvcomponent.so");
    EXPECT_TRUE(FreeLibrary(component));
}

// A copy another user could have put early in the search (a driver folder open to all) is
// refused, and the search goes on to the trusted copy further down the list.
TEST_F(LoaderTest, ARefusedLibraryDoesNotHideATrustedOneFoundLater) {
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    std::string open;
    ASSERT_TRUE(orv::ToNativePath(std::string(system) + "\\spool\\drivers\\W32X86\\3", open));
    std::filesystem::create_directories(open);
    const std::string trusted = machine.Root() + "/trusted-libraries";
    std::filesystem::create_directories(trusted);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    std::filesystem::path built = std::filesystem::path(std::string(self, n)).parent_path() / "orventrytest.so";
    std::filesystem::copy_file(built, open + "/orvlatercomponent.so");
    std::filesystem::copy_file(built, trusted + "/orvlatercomponent.so");
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    setenv("ORV2_LIBRARY_PATH", trusted.c_str(), 1);

    HMODULE component = LoadLibraryA("orvlatercomponent.dll");
    unsetenv("ORV2_LIBRARY_PATH");
    chmod(open.c_str(), 0700);
    ASSERT_NE(component, nullptr) << "error " << GetLastError();
    char path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(component, path, MAX_PATH), 0u);
    EXPECT_EQ(std::string(path), orv::ToWindowsPath(trusted + "/orvlatercomponent.so"));
    EXPECT_TRUE(FreeLibrary(component));

    // With no trusted copy left, the load fails as refused.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    EXPECT_EQ(LoadLibraryA("orvlatercomponent.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    chmod(open.c_str(), 0700);
}

// A library others put into the folder a program runs in (a shared project folder, a
// download folder) never runs as the user: a bare name is not looked up in the current
// folder, nor through a relative entry of the search list, nor beside a program started by
// a relative name ("./program", which names its folder relative to the current one).
TEST_F(LoaderTest, NothingIsLoadedFromTheCurrentFolder) {
    const std::string here = machine.Root() + "/here";
    std::filesystem::create_directories(here);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::filesystem::path program(std::string(self, n));
    std::filesystem::copy_file(program.parent_path() / "orventrytest.so", here + "/orvhereonly.so");
    const std::filesystem::path before = std::filesystem::current_path();
    ASSERT_EQ(chdir(here.c_str()), 0);
    struct Case {
        const char* name;
        const char* searchList;  // ORV2_LIBRARY_PATH, null: none
    } cases[] = {{"no search list", nullptr}, {"the search list \".\"", "."}, {"a relative search list", "../here"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.searchList) setenv("ORV2_LIBRARY_PATH", c.searchList, 1);
        HMODULE module = LoadLibraryA("orvhereonly.dll");
        unsetenv("ORV2_LIBRARY_PATH");
        EXPECT_EQ(module, nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
        if (module) FreeLibrary(module);
    }

    // A copy started as "./program" from the folder that holds the library.
    std::string relative = "./" + program.filename().string();
    std::vector<std::string> environment = {"ORV2_TEST_ROLE=load-bare-name", "ORV2_ROOT=" + machine.Root()};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ORV2_TEST_ROLE=", 15) != 0 && std::strncmp(*e, "ORV2_ROOT=", 10) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {relative.data(), nullptr};
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execve(program.c_str(), argv, envp.data());
        _exit(3);
    }
    int status = 0;
    EXPECT_TRUE(orv::test::WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; },
                                     "the end of the copy started as " + relative));
    std::filesystem::current_path(before);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy loaded the library of its current folder";
    EXPECT_EQ(Log(), "") << "the library's entry point ran";
}

// A library loaded while the program runs gets its thread-local data in a block of the
// heap, wherever the heap has room: the leak check at the program's end walks it there too.
TEST_F(LoaderTest, TheLeakCheckTakesALoadedLibrarysThreadDataWhereverItLies) {
    HANDLE process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "thread-data-at-a-page-edge", "", &process));
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0) << "the copy did not end";
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u) << "2: the library or its function was missing; 3: its data lay elsewhere; 4: leaks were "
                           "found; another code: the copy ended in the leak check";
}

TEST_F(LoaderTest, SystemLibrariesAnswerWithThePlatformsFunctions) {
    HMODULE wts = LoadLibraryA("wtsapi32.dll");
    ASSERT_NE(wts, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(wts, "WTSQuerySessionInformationA")),
              reinterpret_cast<void*>(&WTSQuerySessionInformationA));
    EXPECT_EQ(GetProcAddress(wts, "WTSNoSuchCall"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    char path[MAX_PATH], system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    ASSERT_GT(GetModuleFileNameA(wts, path, MAX_PATH), 0u);
    EXPECT_EQ(std::string(path), std::string(system) + "\\wtsapi32.dll");
    EXPECT_TRUE(FreeLibrary(wts));
    EXPECT_EQ(GetModuleHandleA("WTSAPI32"), wts);

    HMODULE advapi = LoadLibraryA((std::string(system) + "\\ADVAPI32.DLL").c_str());
    ASSERT_NE(advapi, nullptr);
    EXPECT_NE(GetProcAddress(advapi, "SetNamedSecurityInfoA"), nullptr);
    EXPECT_EQ(LoadLibraryA("D:\\elsewhere\\advapi32.dll"), nullptr);  // only the system's own folder
}

TEST_F(LoaderTest, TerminalServicesShowThisSessionAndItsProcesses) {
    setenv("ORV2_SESSION", "4", 1);
    LPSTR answer = nullptr;
    DWORD bytes = 0;
    ASSERT_TRUE(WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, &answer,
                                            &bytes));
    ASSERT_EQ(bytes, sizeof(DWORD));
    DWORD session = 0;
    std::memcpy(&session, answer, sizeof session);
    EXPECT_EQ(session, 4u);
    WTSFreeMemory(answer);
    EXPECT_FALSE(WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, 9, WTSSessionId, &answer, &bytes));

    PWTS_PROCESS_INFOA processes = nullptr;
    DWORD count = 0;
    EXPECT_FALSE(WTSEnumerateProcessesA(WTS_CURRENT_SERVER_HANDLE, 0, 2, &processes, &count));
    ASSERT_TRUE(WTSEnumerateProcessesA(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count));
    bool found = false;
    for (DWORD i = 0; i < count; ++i) {
        if (processes[i].ProcessId != GetCurrentProcessId()) continue;
        found = true;
        EXPECT_STREQ(processes[i].pProcessName, "platform_kernel_tests.exe");
        EXPECT_EQ(processes[i].SessionId, 4u);
        DWORD uid = 0;
        std::memcpy(&uid, static_cast<BYTE*>(processes[i].pUserSid) + 24, 4);
        EXPECT_EQ(uid, static_cast<DWORD>(getuid()));
    }
    EXPECT_TRUE(found);
    WTSFreeMemory(processes);
}

mode_t ModeOf(const std::string& native) {
    struct stat st {};
    stat(native.c_str(), &st);
    return st.st_mode & 07777;
}

TEST_F(LoaderTest, ANullDaclGrantsEveryoneEverything) {
    orv::test::TestMachine::WriteFile(machine.DriveC("open/file.txt"), "x");
    chmod(machine.DriveC("open/file.txt").c_str(), 0600);
    char file[] = "C:\\open\\file.txt", folder[] = "C:\\open";
    EXPECT_EQ(SetNamedSecurityInfoA(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ModeOf(machine.DriveC("open/file.txt")), 0666u);
    EXPECT_EQ(SetNamedSecurityInfoA(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                    nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(ModeOf(machine.DriveC("open")) & 01777, 0777u);  // deleting is allowed too: no sticky bit

    // An ACL whose entry runs past its size is refused, and the mode stays.
    alignas(4) BYTE bad[sizeof(ACL) + 4] = {};
    auto* acl = reinterpret_cast<PACL>(bad);
    ASSERT_TRUE(InitializeAcl(acl, sizeof bad, ACL_REVISION));
    acl->AceCount = 1;
    ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, 0, 64};
    std::memcpy(bad + sizeof(ACL), &header, sizeof header);
    EXPECT_EQ(SetNamedSecurityInfoA(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr),
              static_cast<DWORD>(ERROR_INVALID_ACL));
    EXPECT_EQ(ModeOf(machine.DriveC("open/file.txt")), 0666u);
}

}  // namespace
