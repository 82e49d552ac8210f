// Named objects, pipes and the machine root on a machine with several users: copies of
// the test program drop to other uids to play a victim (65533) and an attacker (65534).
#include <win/error.h>
#include <win/time.h>
#include <win/module.h>
#include <win/registry.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/pipe.h>
#include <win/security.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "TestMachine.h"
#include "Waiting.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kVictim = 65533;
constexpr uid_t kAttacker = 65534;
// A victim of its own for a test that runs beside those of kVictim, whose shared-memory
// name they take and free.
constexpr uid_t kSecondVictim = 65532;

bool BecomeUser(uid_t uid) {
    return setgroups(0, nullptr) == 0 && setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

std::string SharedFolderOf(uid_t uid) { return "/dev/shm/orv2-" + std::to_string(uid); }

// Everything the attacker can do to what it finds below `top` whose path holds `marker`:
// open files for writing or reading (locking them too), and add files to folders (but to
// `top` itself, which may be a sticky folder of everyone's). Answers the breaches, each
// named on stderr.
int Breaches(const std::string& top, const std::string& marker, bool readsCount) {
    int breaches = 0;
    auto breach = [&breaches](const std::string& what, const std::string& path) {
        std::fprintf(stderr, "attacker could %s %s\n", what.c_str(), path.c_str());
        ++breaches;
    };
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        if (path.find(marker) == std::string::npos) continue;
        if (it->is_directory(ec)) {
            std::string planted = path + "/planted-by-attacker";
            int fd = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                breach("add a file to", path);
                close(fd);
                unlink(planted.c_str());
            }
            continue;
        }
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0) {
            breach("write", path);
            close(fd);
        }
        if (readsCount && (fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)) >= 0) {
            struct flock lock {};
            lock.l_type = F_RDLCK;
            breach(fcntl(fd, F_OFD_SETLK, &lock) == 0 ? "read and lock" : "read", path);
            close(fd);
        }
    }
    return breaches;
}

// The block file of a name in the user's folder(s), found by the name's tail.
std::string BlockFileOf(const std::string& tail) {
    for (const std::string& folder :
         {SharedFolderOf(getuid()), orv::MachineRoot() + "/run/objects-" + std::to_string(getuid())}) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) {
            std::string name = entry.path().filename().string();
            if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return entry.path().string();
        }
    }
    return {};
}

int PlayPrivateObjectRole(const std::string& role, const std::vector<std::string>& args) {
    if (role == "attacker-walk") {
        // args: the victim's machine root, where everything counts, and the victim's marker,
        // which names its objects among everyone's in /dev/shm.
        if (!BecomeUser(kAttacker) || args.size() < 2) return 90;
        int breaches = Breaches(args[0], "", true) + Breaches("/dev/shm", args[1], false);
        return std::min(breaches, 80);
    }
    if (role == "attacker-plant") {
        // Takes the victim's name on shared memory first: a folder open to all, or a link.
        if (!BecomeUser(kAttacker) || args.empty()) return 90;
        const std::string target = SharedFolderOf(kVictim);
        if (args[0] == "folder") return mkdir(target.c_str(), 0777) == 0 && chmod(target.c_str(), 0777) == 0 ? 0 : 91;
        std::string own = "/dev/shm/orv2-attacker-" + std::to_string(getpid());
        return mkdir(own.c_str(), 0777) == 0 && symlink(own.c_str(), target.c_str()) == 0 ? 0 : 92;
    }
    if (role == "victim-holder" || role == "victim-finder") {
        // args: the victim's machine root, then (holder) the file that says it holds its
        // mutex and the file that ends it.
        if (!BecomeUser(kSecondVictim) || args.empty()) return 90;
        orv::SetMachineRoot(args[0]);
        if (role == "victim-finder") {
            HANDLE found = OpenMutexA(SYNCHRONIZE, FALSE, "Local\\ORV2DispMtxLocalDisp");
            return found ? 0 : 20;
        }
        if (args.size() < 3) return 91;
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "Local\\ORV2DispMtxLocalDisp");
        if (!mutex || close(open(args[1].c_str(), O_WRONLY | O_CREAT, 0600)) != 0) return 21;
        for (int i = 0; i < 6000 && access(args[2].c_str(), F_OK) != 0; ++i) usleep(10000);
        CloseHandle(mutex);
        return 0;
    }
    if (role == "victim") {
        // args: the victim's own machine root.
        if (!BecomeUser(kVictim) || args.empty()) return 90;
        orv::SetMachineRoot(args[0]);
        HANDLE single = CreateMutexA(nullptr, TRUE, "Local\\ORV2DispMtxLocalDisp");
        if (!single || GetLastError() != ERROR_SUCCESS) return 10;  // a planted name would exist already
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "Global\\ORV2DispEvtGlobalLastExit");
        if (!event || GetLastError() != ERROR_SUCCESS || !SetEvent(event) ||
            WaitForSingleObject(event, 0) != WAIT_OBJECT_0)
            return 11;
        // Nothing of the victim's went into the place the attacker holds.
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(SharedFolderOf(kVictim), ec)) {
            struct stat st;
            if (lstat(entry.path().c_str(), &st) == 0 && st.st_uid == getuid()) return 12;
        }
        // A mutex whose recorded owner is a live thread of another user (the test program,
        // as root) has no owner of this user's: it is abandoned, not held for ever.
        HANDLE held = CreateMutexA(nullptr, FALSE, "Local\\Held");
        std::string file = BlockFileOf("-Held");
        int fd = file.empty() ? -1 : open(file.c_str(), O_RDWR | O_CLOEXEC);
        void* block = fd >= 0 ? mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (!held || block == MAP_FAILED) return 13;
        int32_t owner[4] = {static_cast<int32_t>(getppid()), static_cast<int32_t>(getppid()), 1, 0};
        std::memcpy(static_cast<char*>(block) + 4096, owner, sizeof owner);  // the state after the header page
        DWORD r = WaitForSingleObject(held, 30000);
        return r == WAIT_ABANDONED_0 ? 0 : 14;
    }
    return -1;
}

const bool g_privateObjectRoles = orv::test::RegisterRolePlayer(PlayPrivateObjectRole);

class PrivateObjectsTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        orv::UseRealClock();
        if (geteuid() != 0) GTEST_SKIP() << "playing other users needs root";
    }
    DWORD Run(const std::string& role, const std::string& arguments) {
        HANDLE process = nullptr;
        EXPECT_TRUE(orv::test::StartCopy(machine, role, arguments, &process)) << role;
        if (!process) return 1000;
        EXPECT_EQ(WaitForSingleObject(process, 60000), WAIT_OBJECT_0) << role << " did not end";
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(process, &code);
        CloseHandle(process);
        return code;
    }
    static std::string Quoted(const std::string& nativePath) { return "\"" + nativePath + "\""; }
};

TEST_F(PrivateObjectsTest, AnotherUserReachesNoObjectNorFileOfTheUser) {
    // The objects a running dispatcher has (named after this process, to be told apart from
    // those of other programs in /dev/shm), a document another user wants to overwrite
    // through a mapping, and a pipe.
    const std::string marker = "Orv2Victim" + std::to_string(getpid());
    HANDLE mutex = CreateMutexA(nullptr, TRUE, ("Local\\" + marker + "Disp").c_str());
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, ("Global\\" + marker + "LastExit").c_str());
    HANDLE count = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, (marker + "Count").c_str());
    const std::string thesis = machine.Root() + "/Documents/thesis.pdf";
    orv::test::TestMachine::WriteFile(thesis, "%PDF-1.4 mine");
    HANDLE file = CreateFileA(orv::ToWindowsPath(thesis).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    HANDLE mapped = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, ("Global\\" + marker + "Thesis").c_str());
    HANDLE pipe = CreateNamedPipeA(("\\\\.\\pipe\\" + marker).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_MESSAGE, 1, 0,
                                   0, 0, nullptr);
    ASSERT_TRUE(mutex && event && count && mapped && pipe != INVALID_HANDLE_VALUE);

    EXPECT_EQ(Run("attacker-walk", Quoted(machine.Root()) + " " + marker), 0u) << "see the attacker's report above";

    struct stat st;
    ASSERT_EQ(stat(machine.Root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the machine root";
    ASSERT_EQ(stat(machine.DriveC("Documents and Settings").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the profiles' folder";
    ASSERT_EQ(stat(SharedFolderOf(getuid()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder of the named objects";
    EXPECT_EQ(orv::test::TestMachine::ReadFile(thesis), "%PDF-1.4 mine");
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "still this thread's";
    ReleaseMutex(mutex);
    ReleaseMutex(mutex);
    for (HANDLE h : {mutex, event, count, mapped, file, pipe}) CloseHandle(h);
}

TEST_F(PrivateObjectsTest, NamesTakenFirstByAnotherUserAreNotUsed) {
    for (const char* plant : {"folder", "link"}) {
        SCOPED_TRACE(plant);
        std::error_code ec;
        fs::remove_all(SharedFolderOf(kVictim), ec);
        std::string victimRoot = machine.Root() + "/victim";
        ASSERT_EQ(mkdir(victimRoot.c_str(), 0700), 0);
        ASSERT_EQ(chown(victimRoot.c_str(), kVictim, kVictim), 0);
        chmod(machine.Root().c_str(), 0711);  // the victim passes through the test's root

        EXPECT_EQ(Run("attacker-plant", plant), 0u);
        EXPECT_EQ(Run("victim", Quoted(victimRoot)), 0u)
            << "10/11: a planted object was used; 12: the victim wrote into the attacker's folder; 14: a mutex "
               "held by another user's thread was not abandoned";
        fs::remove_all(SharedFolderOf(kVictim), ec);
        for (const auto& entry : fs::directory_iterator("/dev/shm", ec))
            if (entry.path().filename().string().rfind("orv2-attacker-", 0) == 0) fs::remove_all(entry.path(), ec);
        fs::remove_all(victimRoot, ec);
    }
}

// Another user takes the name on shared memory first and lets it go again while the
// user's programs run: a program started then finds the objects of those that run (as
// "orvdis2a /kill" must find the running dispatcher), not a folder of its own.
TEST_F(PrivateObjectsTest, ANameReleasedByAnotherUserDoesNotSplitTheUsersPrograms) {
    std::error_code ec;
    const std::string squat = SharedFolderOf(kSecondVictim);
    fs::remove_all(squat, ec);
    ASSERT_EQ(mkdir(squat.c_str(), 0777), 0);
    ASSERT_EQ(chown(squat.c_str(), kAttacker, kAttacker) | chmod(squat.c_str(), 0777), 0);
    const std::string victimRoot = machine.Root() + "/victim";
    ASSERT_EQ(mkdir(victimRoot.c_str(), 0700), 0);
    ASSERT_EQ(chown(victimRoot.c_str(), kSecondVictim, kSecondVictim), 0);
    chmod(machine.Root().c_str(), 0711);  // the victim passes through the test's root
    const std::string holding = victimRoot + "/holding", end = victimRoot + "/end";
    HANDLE holder = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "victim-holder",
                                     Quoted(victimRoot) + " " + Quoted(holding) + " " + Quoted(end), &holder));
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(orv::test::WaitUntil(
        [&] { return access(holding.c_str(), F_OK) == 0 || (GetExitCodeProcess(holder, &code) && code != STILL_ACTIVE); },
        "the victim's program holding its mutex"));
    EXPECT_EQ(code, DWORD(STILL_ACTIVE)) << "the holder failed";
    EXPECT_TRUE(fs::exists(victimRoot + "/run/objects-" + std::to_string(kSecondVictim))) << "the squatted name was used";
    fs::remove_all(squat, ec);  // the other user lets the name go

    EXPECT_EQ(Run("victim-finder", Quoted(victimRoot)), 0u) << "a later program did not find the running one's mutex";

    close(open(end.c_str(), O_WRONLY | O_CREAT, 0600));
    EXPECT_EQ(WaitForSingleObject(holder, 60000), WAIT_OBJECT_0);
    CloseHandle(holder);
    fs::remove_all(squat, ec);
    fs::remove_all(victimRoot, ec);
}

TEST_F(PrivateObjectsTest, AMachineRootAnotherUserCouldChangeIsRefused) {
    struct Case {
        const char* name;
        mode_t folderMode;  // of the folder that holds the root
        mode_t rootMode;
        uid_t owner;
        bool refused;
    } cases[] = {
        {"another user's", 0755, 0700, kAttacker, true},
        {"writable by all", 0755, 0777, 0, true},
        {"in a folder all may write", 0777, 0700, 0, true},
        {"the user's own, made public", 0755, 0755, 0, false},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string folder = machine.Root() + "/" + std::to_string(i++), root = folder + "/root";
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode) | chmod(root.c_str(), c.rootMode), 0);
        ASSERT_EQ(chown(root.c_str(), c.owner, c.owner), 0);
        auto [status, said] = orv::test::InChild([&root] {
            orv::SetMachineRoot(root);
            return 0;
        });
        EXPECT_EQ(status, c.refused ? 1 : 0) << c.name << ": " << said;
        struct stat st;
        if (c.refused) {
            EXPECT_NE(said.find("refused"), std::string::npos) << c.name << ": " << said;
        } else if (stat(root.c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.name << ": made private";
        }
    }
}

TEST_F(PrivateObjectsTest, WithoutHomeTheRootIsInThePasswordDatabasesHome) {
    auto [status, said] = orv::test::InChild([] {
        if (!BecomeUser(kAttacker)) _exit(90);
        for (const char* name : {"HOME", "ORV2_ROOT", "XDG_DATA_HOME"}) unsetenv(name);
        orv::SetMachineRoot("");  // back to the default root
        return 0;
    });
    // nobody's home (/nonexistent) cannot be made: the process ends rather than use /tmp.
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("/nonexistent/.local/share/orbisk2"), std::string::npos) << said;
    EXPECT_EQ(said.find("/tmp/"), std::string::npos) << said;
}

TEST_F(PrivateObjectsTest, TheOwnerOfAMachineRootAdministersIt) {
    std::string own = machine.Root() + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(chown(own.c_str(), kAttacker, kAttacker), 0);
    chmod(machine.Root().c_str(), 0711);
    auto [status, said] = orv::test::InChild([&own] {
        if (!BecomeUser(kAttacker)) _exit(90);
        unsetenv("ORV2_ADMIN");
        orv::SetMachineRoot(own);
        return orv::IsAdministrator() ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << said;
}

TEST_F(PrivateObjectsTest, LibrariesAreLoadedOnlyFromPlacesNoOtherUserWrites) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string library = fs::path(std::string(self, n)).parent_path() / "orventrytest.so";
    ASSERT_TRUE(fs::exists(library)) << library;
    struct Case {
        const char* folder;
        mode_t mode;
        bool loads;
    } cases[] = {{"private", 0700, true}, {"public", 0755, true}, {"open", 0777, false}, {"sticky", 01777, false}};
    for (const Case& c : cases) {
        std::string folder = machine.Root() + "/" + c.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        chmod(folder.c_str(), c.mode);
        fs::copy_file(library, folder + "/orventrytest.so");
        HMODULE module = LoadLibraryA(orv::ToWindowsPath(folder + "/orventrytest.so").c_str());
        EXPECT_EQ(module != nullptr, c.loads) << c.folder;
        if (!c.loads) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.folder;
        }
        if (module) FreeLibrary(module);
    }
}

// A library still held is handed out again as it was mapped; once it was let go, a load
// judges its folder anew.
TEST_F(PrivateObjectsTest, ALibraryOpenedToOthersIsJudgedAgainOnceLetGo) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string folder = machine.Root() + "/opened";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    fs::copy_file(fs::path(std::string(self, n)).parent_path() / "orventrytest.so", folder + "/orventrytest.so");
    const std::string name = orv::ToWindowsPath(folder + "/orventrytest.so");
    HMODULE first = LoadLibraryA(name.c_str());
    ASSERT_NE(first, nullptr);
    chmod(folder.c_str(), 0777);
    HMODULE again = LoadLibraryA(name.c_str());
    EXPECT_EQ(again, first);
    if (again) FreeLibrary(again);
    FreeLibrary(first);
    HMODULE later = LoadLibraryA(name.c_str());
    EXPECT_EQ(later, nullptr) << "loaded from a folder others write";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    if (later) FreeLibrary(later);
}

TEST_F(PrivateObjectsTest, ARootMadeAgainStartsWithoutTheOldRootsObjects) {
    HANDLE old = CreateMutexA(nullptr, TRUE, "Local\\ORV2DispMtxLocalDisp");
    ASSERT_NE(old, nullptr);
    std::error_code ec;
    fs::remove_all(machine.Root(), ec);
    ASSERT_EQ(mkdir(machine.Root().c_str(), 0700), 0);
    orv::SetMachineRoot(machine.Root());
    HANDLE fresh = CreateMutexA(nullptr, TRUE, "Local\\ORV2DispMtxLocalDisp");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "the old root's mutex was found";
    CloseHandle(fresh);
    CloseHandle(old);
}

}  // namespace
