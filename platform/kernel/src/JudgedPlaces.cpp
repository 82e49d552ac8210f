// The way to a place, walked one name at a time from the root folder as the kernel walks
// it: every folder passed and every link met on the way is judged where it lies, and what
// was judged is held open, so the answer is about the very folder the caller then uses and
// not about whatever the path names a moment later.
#include <win/places.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace orv {
namespace {

// The kernel follows at most 40 links on one walk; so do we.
constexpr int kMostLinksOnAWalk = 40;

struct WalkedFolder {
    int fd;
    std::string path;  // as resolved: no link in it
    bool isFolder;
    std::string openToOthers;  // how others may write it (a sticky folder passed on the way), else empty
};

std::string JoinedName(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool OwnedByUserOrRoot(const struct stat& st) { return st.st_uid == getuid() || st.st_uid == 0; }

std::deque<std::string> NamesOf(const std::string& path) {
    std::deque<std::string> names;
    for (size_t at = 0; at < path.size();) {
        const size_t end = path.find('/', at);
        const std::string name = path.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!name.empty()) names.push_back(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return names;
}

class PlaceWalk {
public:
    explicit PlaceWalk(PlaceRule rule) : rule_(rule) {}
    ~PlaceWalk() {
        for (const WalkedFolder& f : way_) close(f.fd);
    }

    // The descriptor of what `path` names once every step was judged; -1 with `why`.
    int Walk(const std::string& path, std::string& why) {
        std::error_code error;
        std::string absolute = std::filesystem::absolute(path, error).string();
        if (absolute.empty() || absolute[0] != '/') {
            why = path + ": its place cannot be told (" + error.message() + ")";
            return -1;
        }
        if (!Enter(-1, "/", why)) return -1;
        std::deque<std::string> names = NamesOf(absolute);
        int links = 0;
        while (!names.empty()) {
            const std::string name = names.front();
            names.pop_front();
            if (name == ".") continue;
            if (name == "..") {
                if (way_.size() > 1) {
                    close(way_.back().fd);
                    way_.pop_back();
                }
                continue;
            }
            const WalkedFolder& folder = way_.back();
            const std::string text = JoinedName(folder.path, name);
            if (!folder.isFolder) {
                why = folder.path + ": not a folder, yet " + text + " is asked for";
                return -1;
            }
            const int fd = openat(folder.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0) {
                why = text + ": " + std::strerror(errno);
                if (fd >= 0) close(fd);
                return -1;
            }
            if (!S_ISLNK(st.st_mode)) {
                if (!Enter(fd, text, why)) return -1;
                continue;
            }
            // A link leads wherever its owner likes, whenever they like: one of another
            // user's would let them swap the place under the user at any moment. The
            // folder it lies in was judged as it was entered (others may not move it, or
            // only out of a sticky folder, where they cannot touch the user's entries).
            std::vector<char> target(PATH_MAX + 1);
            const ssize_t length = OwnedByUserOrRoot(st) ? readlinkat(fd, "", target.data(), target.size()) : 0;
            const int readError = errno;
            close(fd);
            if (!OwnedByUserOrRoot(st)) {
                why = text + " is a link of " + AnotherUser(st.st_uid);
                return -1;
            }
            if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
                why = text + ": its link cannot be read (" + (length < 0 ? std::strerror(readError) : "too long") + ")";
                return -1;
            }
            if (++links > kMostLinksOnAWalk) {
                why = text + ": more than " + std::to_string(kMostLinksOnAWalk) + " links on the way";
                return -1;
            }
            const std::string leadsTo(target.data(), static_cast<size_t>(length));
            if (leadsTo[0] == '/')
                while (way_.size() > 1) {
                    close(way_.back().fd);
                    way_.pop_back();
                }
            std::deque<std::string> more = NamesOf(leadsTo);
            names.insert(names.begin(), more.begin(), more.end());
        }
        // The place itself, and the folder of a file, take no entries of others at all, a
        // sticky folder's neither: whoever adds files there adds them to the user's place.
        const size_t levels = way_.back().isFolder ? 1 : 2;
        for (size_t i = 0; i < levels && i < way_.size(); ++i) {
            const WalkedFolder& place = way_[way_.size() - 1 - i];
            if (!place.openToOthers.empty()) {
                why = place.path + " can be written by other users (" + place.openToOthers + ")";
                return -1;
            }
        }
        const int answer = way_.back().fd;
        way_.pop_back();
        return answer;
    }

private:
    // Judges what `fd` holds (the root folder when -1) and takes it as the next step.
    bool Enter(int fd, const std::string& text, std::string& why) {
        if (fd < 0) fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) {
            why = text + ": " + std::strerror(errno);
            if (fd >= 0) close(fd);
            return false;
        }
        way_.push_back({fd, text, S_ISDIR(st.st_mode), {}});
        if (!OwnedByUserOrRoot(st)) {
            why = text + " belongs to " + AnotherUser(st.st_uid);
            return false;
        }
        std::string how;
        if (OthersMayWrite(text, st, &how, rule_ == PlaceRule::ForGood ? GroupWrite::ForGood : GroupWrite::Now)) {
            // Others may move the entries of a folder they may write, the way on too; a
            // sticky one keeps them to their own, for now: a reboot empties the shared
            // temporary folder, and then anyone may make the same path again.
            if (rule_ == PlaceRule::ForGood || !S_ISDIR(st.st_mode) || !(st.st_mode & S_ISVTX)) {
                why = text + " can be written by other users (" + how + ")";
                return false;
            }
            way_.back().openToOthers = how;
        }
        return true;
    }

    PlaceRule rule_;
    std::vector<WalkedFolder> way_;
};

}  // namespace

int OpenJudgedPlace(const std::string& path, PlaceRule rule, std::string& why) {
    return PlaceWalk(rule).Walk(path, why);
}

int OpenTrustedFolder(const std::string& path, std::string& why) {
    const int fd = OpenJudgedPlace(path, PlaceRule::InUse, why);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
        why = path + ": not a folder";
        close(fd);
        errno = ENOTDIR;
        return -1;
    }
    if (fd < 0) {
        errno = EACCES;
        return -1;
    }
    // The same folder opened for reading, where it may be, so the descriptor serves fsync too
    // (a folder flushed after a rename in it); otherwise the O_PATH one serves *at calls.
    const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return fd;
    close(fd);
    return readable;
}

bool TrustedPath(const std::string& path, std::string& why) {
    const int fd = OpenJudgedPlace(path, PlaceRule::InUse, why);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

bool NoOtherUserCouldPlace(const std::string& path, std::string& why) {
    const int fd = OpenJudgedPlace(path, PlaceRule::ForGood, why);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

}  // namespace orv
