// The machine root and the mapping between Windows paths and native paths.
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <ctime>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "LogonEntries.h"
#include "PrivateFiles.h"
#include <win/places.h>
#include <win/userpath.h>
#include "ShortNames.h"

namespace orv {
namespace {

std::mutex g_rootLock;

// The machine root's folder. Never destroyed: a thread that outlives main (the window
// server waiting for its next client, a child's reaper) may still map a path while the
// process exits.
std::string& Root() {
    static auto* root = new std::string;
    return *root;
}

// The home folder: HOME, else the one the password database gives; never a shared
// place such as /tmp, where another user could lay out the machine root first.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    struct passwd pw;
    struct passwd* found = nullptr;
    std::vector<char> buf(4096);
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string DefaultRoot() {
    if (const char* r = std::getenv("ORV2_ROOT"); r && *r) return r;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/orbisk2";
    std::string home = HomeFolder();
    if (home.empty()) {
        std::fprintf(stderr, "orbisk2: no machine root: HOME is not set and user %u has no home folder\n",
                     static_cast<unsigned>(getuid()));
        _exit(1);
    }
    return home + "/.local/share/orbisk2";
}

// Makes the folders of `path` that are missing, each private to the user.
void MakePrivateFolders(const std::string& path) {
    // Every process comes here: a folder that is there already costs one call.
    if (path.empty() || mkdir(path.c_str(), 0700) == 0 || errno != ENOENT) return;
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0700);
}

// The root holds the user's settings, spool files and the libraries the system loads:
// one that another user made or can write would hand them the user's documents and
// let their code run as the user, so the process ends rather than use it.
void CreateRootFolders(const std::string& root) {
    MakePrivateFolders(root);
    std::string why;
    if (!TrustedPath(root, why)) {
        std::fprintf(stderr, "orbisk2: machine root %s refused: %s\n", root.c_str(), why.c_str());
        RemoveRefusedLogonStart(root);
        _exit(1);
    }
    struct stat st;
    if (stat(root.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077)) chmod(root.c_str(), 0700);
    MakePrivateFolders(root + "/drive_c/Windows/Temp");
    MakePrivateFolders(root + "/run");
    // The user's profile holds their settings, mail and kept jobs: theirs alone, also in a
    // machine root that several users share.
    const std::string profiles = root + "/drive_c/Documents and Settings";
    mkdir(profiles.c_str(), 0700);
    const std::string profile = profiles + "/" + UserName();
    mkdir(profile.c_str(), 0700);
    if (stat(profile.c_str(), &st) == 0 && st.st_uid == getuid() && (st.st_mode & 077)) chmod(profile.c_str(), 0700);
    // The platform has Simple MAPI (its mapi32 library), announced as a mail program
    // announces it on Windows.
    std::error_code ec;
    const std::string winIni = root + "/drive_c/Windows/win.ini";
    if (!std::filesystem::exists(winIni, ec)) {
        const int fd = open(winIni.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            static const char kMail[] = "[Mail]\r\nMAPI=1\r\n";
            const ssize_t length = sizeof kMail - 1;
            const bool written = fchmod(fd, 0600) == 0 && write(fd, kMail, length) == length;
            close(fd);
            if (!written) unlink(winIni.c_str());
        }
    }
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The form names are compared in: UTF-16 with each unit in upper case, as the platform
// folds names everywhere else.
std::u16string FoldName(const std::string& utf8) {
    std::u16string folded = Utf8ToWide(utf8);
    for (auto& c : folded) c = u16toupper(c);
    return folded;
}

bool SameFoldedName(const std::string& a, const std::string& b) { return FoldName(a) == FoldName(b); }

// The names of recently searched folders by their folded form, so that a burst of
// lookups that miss reads a large folder once. A listing serves while the folder's
// change time is what it was, and only when that time lies clearly before the listing
// was made: a change within the file system's clock tick leaves the time as it was.
class FolderListings {
public:
    // The entry of `folder` whose name folds like `name`; empty when there is none or the
    // folder cannot be read.
    std::string Find(const std::string& folder, const std::string& name) {
        struct stat st;
        if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        std::lock_guard<std::mutex> guard(lock_);
        auto it = listings_.find(folder);
        if (it == listings_.end() || !Current(it->second, st)) {
            if (listings_.size() >= kMaxFolders) listings_.clear();
            Listing listing;
            if (!Read(folder, st, listing)) {
                listings_.erase(folder);
                return {};
            }
            it = listings_.insert_or_assign(folder, std::move(listing)).first;
        }
        auto found = it->second.names.find(FoldName(name));
        return found == it->second.names.end() ? std::string() : found->second;
    }

private:
    static constexpr size_t kMaxFolders = 32;
    static constexpr long long kTickNs = 50'000'000;  // more than any file system clock tick

    struct Listing {
        dev_t device;
        ino_t inode;
        timespec changed;
        long long madeNs;
        std::unordered_map<std::u16string, std::string> names;
    };

    static long long Ns(const timespec& t) { return t.tv_sec * 1'000'000'000LL + t.tv_nsec; }

    static bool Current(const Listing& l, const struct stat& st) {
        return l.device == st.st_dev && l.inode == st.st_ino && Ns(l.changed) == Ns(st.st_mtim) &&
               Ns(l.changed) < l.madeNs - kTickNs;
    }

    static bool Read(const std::string& folder, const struct stat& st, Listing& listing) {
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        DIR* dir = opendir(folder.c_str());
        if (!dir) return false;
        listing.device = st.st_dev;
        listing.inode = st.st_ino;
        listing.changed = st.st_mtim;
        listing.madeNs = Ns(now);
        while (dirent* e = readdir(dir)) listing.names.emplace(FoldName(e->d_name), e->d_name);  // the first wins
        closedir(dir);
        return true;
    }

    std::mutex lock_;
    std::unordered_map<std::string, Listing> listings_;
};

FolderListings& Listings() {
    static FolderListings* listings = new FolderListings;
    return *listings;
}

// Splits on either separator and folds "." and ".."; ".." never climbs above the base.
std::vector<std::string> SplitComponents(const std::string& path, size_t from, std::vector<std::string> parts = {}) {
    size_t i = from;
    while (i < path.size()) {
        while (i < path.size() && IsSeparator(path[i])) ++i;
        size_t start = i;
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i == start) break;
        std::string part = path.substr(start, i - start);
        if (part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Windows names are case-insensitive: below a Windows drive an existing entry that
// differs only in case is the one meant.
std::string ResolveCase(const std::string& base, const std::vector<std::string>& parts) {
    std::string exact = base;
    for (const auto& p : parts) exact += "/" + p;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return exact;

    std::string path = base;
    size_t i = 0;
    for (; i < parts.size(); ++i) {
        std::string candidate = path + "/" + parts[i];
        if (lstat(candidate.c_str(), &st) == 0) {
            path = candidate;
            continue;
        }
        std::string found = Listings().Find(path, parts[i]);
        if (found.empty() && !ResolveShortAlias(path, parts[i], found)) break;
        path += "/" + found;
    }
    for (; i < parts.size(); ++i) path += "/" + parts[i];
    return path;
}

std::string CurrentNativeDirectory() {
    std::vector<char> buf(4096);
    if (getcwd(buf.data(), buf.size())) return buf.data();
    return "/";
}

}  // namespace

int OpenPrivateFolder(const std::string& path, std::string& why) {
    mkdir(path.c_str(), 0700);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        int err = errno;
        why = path + ": " + (err == ELOOP || err == ENOTDIR ? "not a folder" : std::strerror(err));
        if (fd >= 0) close(fd);
        // The process or the system out of descriptors or memory is no refusal of the folder.
        errno = err == EMFILE || err == ENFILE || err == ENOMEM ? err : EACCES;
        return -1;
    }
    if (st.st_uid != getuid()) {
        why = path + ": belongs to " + AnotherUser(st.st_uid);
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (st.st_mode & 077) fchmod(fd, 0700);
    return fd;
}

std::string MachineRoot() {
    std::lock_guard<std::mutex> guard(g_rootLock);
    std::string& root = Root();
    if (root.empty()) {
        root = DefaultRoot();
        CreateRootFolders(root);
    }
    return root;
}

std::string MachineRootInUse() {
    {
        std::lock_guard<std::mutex> guard(g_rootLock);
        if (!Root().empty()) return Root();
    }
    if (const char* named = std::getenv("ORV2_ROOT"); named && *named) return MachineRoot();
    return {};
}

// An empty path goes back to the default root.
void SetMachineRoot(const std::string& nativePath) {
    std::lock_guard<std::mutex> guard(g_rootLock);
    std::string& root = Root();
    root = nativePath.empty() ? DefaultRoot() : nativePath;
    CreateRootFolders(root);
}

namespace {

std::string MakeAbsolute(const std::string& nativePath) {
    std::string abs = nativePath.empty() || nativePath[0] != '/' ? CurrentNativeDirectory() + "/" + nativePath
                                                                   : nativePath;
    std::string folded;
    for (auto& p : SplitComponents(abs, 0)) folded += "/" + p;
    return folded.empty() ? "/" : folded;
}

bool HasPrefixFolder(const std::string& path, const std::string& folder, std::string& rest) {
    if (path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest.clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    rest = path.substr(folder.size() + 1);
    return true;
}

std::string Backslashes(std::string s) {
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

// The mapping in UTF-8; the callers convert to their text width.
std::string ToWindowsPathUtf8(const std::string& nativePath) {
    std::string abs = MakeAbsolute(nativePath);
    std::string root = MakeAbsolute(MachineRoot());
    std::string rest;
    if (HasPrefixFolder(abs, root + "/drive_c", rest)) return "C:\\" + Backslashes(rest);
    if (HasPrefixFolder(abs, root + "/unc", rest) && !rest.empty()) {
        std::vector<std::string> parts = SplitComponents(rest, 0);
        if (parts.size() >= 2) return "\\\\" + Backslashes(rest);
    }
    return "Z:" + Backslashes(abs);
}

}  // namespace

namespace {

bool MapToNative(const std::string& windowsPath, std::string& nativePath) {
    const std::string& path = windowsPath;
    const std::string root = MachineRoot();
    std::string base;
    size_t rest = 0;
    bool windowsDrive = true;

    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        IsSeparator(path[3])) {
        if (path[2] == '.') {  // device namespace: only pipes are known
            if (path.size() > 8 && SameFoldedName(path.substr(4, 4), "pipe") && IsSeparator(path[8])) {
                std::vector<std::string> parts = SplitComponents(path, 9);
                if (parts.empty()) return false;
                nativePath = root + "/run/pipe";
                for (auto& p : parts) nativePath += "/" + p;
                return true;
            }
            return false;
        }
        return MapToNative(path.substr(4), nativePath);  // "\\?\C:\..." long-path prefix
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
        std::vector<std::string> parts = SplitComponents(path, 2);
        if (parts.size() < 2) return false;  // a UNC name needs a server and a share
        nativePath = ResolveCase(root + "/unc", parts);  // server and share names ignore case too
        return true;
    }
    if (path.size() >= 2 && path[1] == ':') {
        char drive = ToLowerAscii(path[0]);
        if (drive == 'c') {
            base = root + "/drive_c";
        } else if (drive == 'z') {
            base = "";
            windowsDrive = false;
        } else {
            return false;
        }
        rest = 2;
    } else if (!path.empty() && path[0] == '/') {
        // A native absolute path, as a user types it or a native program hands it over:
        // the same file from every process, whatever its current folder (a process started
        // in a folder of drive C: would otherwise look for "/home/..." below drive C:).
        // Windows code roots a path on the current drive with a backslash.
        return MapToNative("Z:" + path, nativePath);
    } else if (!path.empty() && IsSeparator(path[0])) {
        // Rooted on the current drive.
        std::string cwd = ToWindowsPathUtf8(CurrentNativeDirectory());
        if (cwd[0] == '\\') return false;  // a UNC current directory has no drive to root on
        return MapToNative(cwd.substr(0, 2) + path, nativePath);
    } else {
        std::string cwd = ToWindowsPathUtf8(CurrentNativeDirectory());
        if (path.empty()) return MapToNative(cwd, nativePath);
        return MapToNative(cwd + "\\" + path, nativePath);
    }

    std::vector<std::string> parts = SplitComponents(path, rest);
    if (!windowsDrive) {
        nativePath = ResolveShortAliases("", parts);
        if (nativePath.empty()) nativePath = "/";
        return true;
    }
    nativePath = ResolveCase(base, parts);
    return true;
}

}  // namespace

bool ToNativePath(const std::string& windowsPath, std::string& nativePath) {
    return MapToNative(AnsiToUtf8(windowsPath), nativePath);
}

bool ToNativePath(const std::u16string& windowsPath, std::string& nativePath) {
    return MapToNative(WideToUtf8(windowsPath), nativePath);
}

std::string PathForUser(const std::string& nativePath) {
    std::string home = HomeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    if (home.size() < 2 || nativePath.compare(0, home.size(), home) != 0) return nativePath;
    if (nativePath.size() == home.size()) return "~";
    if (nativePath[home.size()] != '/') return nativePath;
    return "~" + nativePath.substr(home.size());
}

bool ToPathForUser(const std::string& windowsPath, std::string& shown) {
    std::string native;
    if (!ToNativePath(windowsPath, native)) return false;
    shown = PathForUser(native);
    return true;
}

bool ToPathForUser(const std::u16string& windowsPath, std::string& shown) {
    std::string native;
    if (!ToNativePath(windowsPath, native)) return false;
    shown = PathForUser(native);
    return true;
}


// Names the code page cannot hold are given by their short aliases.
std::string ToWindowsPath(const std::string& nativePath) {
    return Utf8ToAnsi(ShortenForAnsi(MakeAbsolute(nativePath), ToWindowsPathUtf8(nativePath)));
}

std::u16string ToWindowsPathW(const std::string& nativePath) { return Utf8ToWide(ToWindowsPathUtf8(nativePath)); }

const std::string& UserName() {
    static const std::string* name = new std::string([] {
        struct passwd pw;
        struct passwd* result = nullptr;
        std::vector<char> buf(4096);
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result) return std::string(pw.pw_name);
        return "user" + std::to_string(getuid());
    }());
    return *name;
}

std::string UserProfilePath() { return "C:\\Documents and Settings\\" + Utf8ToAnsi(UserName()); }

bool InMachineDrive(const std::string& nativePath) {
    const std::string root = MachineRootInUse();
    if (root.empty()) return false;
    const std::string abs = MakeAbsolute(nativePath), base = MakeAbsolute(root);
    std::string rest;
    return HasPrefixFolder(abs, base + "/drive_c", rest) || HasPrefixFolder(abs, base + "/unc", rest) ||
           HasPrefixFolder(abs, base + "/run", rest);
}

// As the kernel tells it: umask() would change it for a moment, for every thread.
mode_t CurrentUmask() {
    FILE* status = std::fopen("/proc/self/status", "re");
    if (!status) return 077;
    char line[256];
    mode_t mask = 077;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "Umask:", 6) == 0) {
            char* end = nullptr;
            const unsigned long value = std::strtoul(line + 6, &end, 8);
            if (end != line + 6 && value <= 0777) mask = static_cast<mode_t>(value);
            break;
        }
    std::fclose(status);
    return mask;
}

mode_t NewFileMode(const std::string& nativePath) {
    return InMachineDrive(nativePath) ? 0600 : 0666 & ~CurrentUmask();
}

mode_t NewFolderMode(const std::string& nativePath) {
    return InMachineDrive(nativePath) ? 0700 : 0755 & ~CurrentUmask();
}

}  // namespace orv
