#include "TestMachine.h"
#include "Programs.h"

#include <win/file.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/process.h>
#include <win/namedobjects.h>
#include <win/places.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace orv::test {

namespace {

// The processes other than this one that run on the machine of `root`: a program started
// on a machine (the dispatcher the spooler starts, a role copy) carries its root in ORV2_ROOT,
// and every child of a test its home inside the root.
std::vector<pid_t> ProcessesOnMachine(const std::string& root) {
    std::vector<pid_t> found;
    const std::string wanted = "ORV2_ROOT=" + root, home = "HOME=" + root + "/home";
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end || pid == getpid()) continue;
        std::ifstream in("/proc/" + std::string(entry->d_name) + "/environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0'))
            if (variable == wanted || variable == home) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
    }
    closedir(proc);
    return found;
}

// Whether a process has ended; a child not yet reaped has ended as well.
bool Ended(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return true;
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z';
}

// Ends what a test left running on its machine before the machine goes: a dispatcher
// whose root has been deleted would otherwise outlive the test.
void EndProcessesOnMachine(const std::string& root) {
    std::vector<pid_t> left = ProcessesOnMachine(root);
    for (pid_t pid : left) kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (pid_t pid : left) {
        while (!Ended(pid) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!Ended(pid)) kill(pid, SIGKILL);
    }
}

}  // namespace

TestMachine::TestMachine() : TestMachine(fs::temp_directory_path().string()) {}

TestMachine::TestMachine(const std::string& parent) {
    fs::create_directories(parent);
    std::string pattern = (fs::path(parent) / "orv2test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    orv::SetMachineRoot(root_);
    // The home, the user's folders and the documents folder lie inside the machine too, so
    // neither a test nor a program it starts writes into the real home: a logon start, a
    // default machine root or a cache written there would outlive the test and act on the
    // user's own session.
    const std::string home = root_ + "/home";
    mkdir(home.c_str(), 0700);
    const std::pair<const char*, std::string> folders[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", root_ + "/config"},
        {"XDG_DATA_HOME", home + "/.local/share"},
        {"XDG_CACHE_HOME", home + "/.cache"},
        {"XDG_DOCUMENTS_DIR", root_ + "/Documents"},
    };
    for (const auto& [name, folder] : folders) {
        const char* before = std::getenv(name);
        saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
        setenv(name, folder.c_str(), 1);
    }
    SYSTEMTIME start{2026, 1, 5, 2, 3, 4, 5, 0};  // Friday 2 January 2026, 03:04:05
    orv::UseFakeClock(start);
}

TestMachine::~TestMachine() {
    orv::UseRealClock();
    EndProcessesOnMachine(root_);
    // The named objects of the machine go with it, also those its killed processes left and
    // those this process still holds: once the root is gone, no process can name them again.
    orv::RemoveNamedObjectsWithin(root_, true);
    for (const auto& [name, before] : saved_) before ? setenv(name.c_str(), before->c_str(), 1) : unsetenv(name.c_str());
    std::error_code ec;
    fs::remove_all(root_, ec);
}

namespace {

constexpr const char* kRoleVariable = "ORV2_TEST_ROLE";

std::vector<RolePlayer>& Players() {
    static std::vector<RolePlayer> players;
    return players;
}

class RoleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* role = std::getenv(kRoleVariable);
        if (!role) return;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> args;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\0', at);
            if (end == std::string::npos) end = all.size();
            if (at > 0) args.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        for (RolePlayer player : Players()) {
            int code = player(role, args);
            if (code >= 0) _exit(code);
        }
        _exit(99);
    }
};

}  // namespace

bool RegisterRolePlayer(RolePlayer player) {
    if (Players().empty()) ::testing::AddGlobalTestEnvironment(new RoleEnvironment);
    Players().push_back(player);
    return true;
}

bool StartCopy(const TestMachine& machine, const std::string& role, const std::string& arguments, void** process,
               unsigned* processId) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return false;
    std::string line = "\"" + orv::WideToUtf8(orv::ToWindowsPathW(std::string(self, n))) + "\" " + arguments;
    setenv(kRoleVariable, role.c_str(), 1);
    setenv("ORV2_ROOT", machine.Root().c_str(), 1);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    unsetenv(kRoleVariable);
    unsetenv("ORV2_ROOT");
    if (!ok) return false;
    CloseHandle(pi.hThread);
    *process = pi.hProcess;
    if (processId) *processId = pi.dwProcessId;
    return true;
}

std::string ProgramBeside(const std::string& name) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) throw std::runtime_error("this test program's own path cannot be read from /proc/self/exe");
    const std::string path = (fs::path(std::string(self, static_cast<size_t>(n))).parent_path() / name).string();
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string PlaceOthersMayWrite(const std::string& path) {
    for (fs::path at = fs::absolute(path);; at = at.parent_path()) {
        struct stat st {};
        if (lstat(at.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) &&
            (st.st_mode & (S_IWOTH | S_IWGRP)))
            return at.string();
        if (at == at.root_path() || at.empty()) return {};
    }
}

namespace {

// The folders of root's that stand empty on common systems, to be covered for a while.
constexpr const char* kCoverableFolders[] = {"/mnt", "/media", "/srv"};

// An existing, empty folder of root's that only root may write, to be covered for a while.
bool EmptyFolderOfRoot(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 07777) != 0755) return false;
    std::error_code error;
    return fs::is_empty(path, error) && !error;
}

// The folder of this process's own tmpfs, mounted the first time one is asked for; empty,
// with the reason, where none can be.
const std::string& PrivateTmpfs(std::string& why) {
    static std::string mounted, failed;
    if (mounted.empty() && failed.empty()) {
        if (geteuid() != 0) {
            failed = "only root may mount a folder of its own";
        } else if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failed = std::string("no mount namespace of its own: ") + std::strerror(errno);
        } else {
            for (const char* place : kCoverableFolders)
                if (EmptyFolderOfRoot(place) &&
                    mount("tmpfs", place, "tmpfs", MS_NOSUID | MS_NODEV, "size=4m,mode=0755") == 0) {
                    mounted = place;
                    break;
                }
            if (mounted.empty()) failed = "no empty folder of root's (/mnt, /media, /srv) can hold a tmpfs";
        }
    }
    why = failed;
    return mounted;
}

}  // namespace

// Whether every user may pass through each folder on the way to `path` (and into it).
static bool EveryoneMayPass(const std::string& path, std::string& why) {
    for (fs::path step = fs::absolute(path);; step = step.parent_path()) {
        struct stat st {};
        if (stat(step.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
            why = step.string() + " cannot be passed through by other users";
            return false;
        }
        if (step == step.root_path()) return true;
    }
}

TrustedFolder::TrustedFolder(const std::string& preferred, bool othersReach) {
    std::string why;
    std::string parent = preferred;
    if (!NoOtherUserCouldPlace(preferred, why) || (othersReach && !EveryoneMayPass(preferred, why))) {
        std::string none;
        parent = PrivateTmpfs(none);
        if (parent.empty()) {
            whyNone_ = "no folder for a program only this user could place: " + why + ", and " + none;
            return;
        }
    }
    std::string made = parent + "/programs-XXXXXX";
    if (!mkdtemp(made.data())) {
        whyNone_ = made + " cannot be made: " + std::strerror(errno);
        return;
    }
    if (!NoOtherUserCouldPlace(made, why)) {
        whyNone_ = "no folder for a program only this user could place: " + why;
        fs::remove(made);
        return;
    }
    path_ = made;
}

TrustedFolder::~TrustedFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
}

namespace {

// Whether a mount made by this process shows in no process but this one and those it
// starts: its mount namespace is not its parent's.
bool MountsOfItsOwn() {
    std::error_code self, parent;
    const fs::path own = fs::read_symlink("/proc/self/ns/mnt", self);
    const fs::path parents = fs::read_symlink("/proc/" + std::to_string(getppid()) + "/ns/mnt", parent);
    return !self && !parent && own != parents;
}

}  // namespace

std::string TrustedViewOf(const std::string& folder, std::string& why) {
    std::string open;
    if (NoOtherUserCouldPlace(folder, open)) return folder;
    why = "no folder for a program only this user could place: " + open + ", and ";
    if (geteuid() != 0) {
        why += "only root may bind a folder elsewhere";
        return {};
    }
    if (!MountsOfItsOwn()) {
        why += "this process has no mount namespace of its own to bind it in";
        return {};
    }
    for (const char* place : kCoverableFolders) {
        if (!EmptyFolderOfRoot(place)) continue;
        if (mount(folder.c_str(), place, nullptr, MS_BIND, nullptr) != 0) {
            why += folder + " cannot be bound onto " + place + ": " + std::strerror(errno);
            return {};
        }
        if (NoOtherUserCouldPlace(place, open)) return place;
        why += "bound onto " + std::string(place) + " it is still open: " + open;
        umount(place);
        return {};
    }
    why += "no empty folder of root's (/mnt, /media, /srv) can hold a bind of it";
    return {};
}

std::string TestMachine::DriveC(const std::string& relative) const { return root_ + "/drive_c/" + relative; }

void TestMachine::WriteFile(const std::string& nativePath, const std::string& bytes) {
    fs::create_directories(fs::path(nativePath).parent_path());
    std::ofstream out(nativePath, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool TestMachine::SetImmutable(const std::string& nativePath, bool on) {
    const int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

std::string TestMachine::ReadFile(const std::string& nativePath) {
    std::ifstream in(nativePath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace orv::test
