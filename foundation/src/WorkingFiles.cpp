#include "WorkingFiles.h"

#include <win/durable.h>
#include <win/error.h>
#include <win/file.h>
#include <win/places.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using WorkingText = std::basic_string<TCHAR>;

// One record a working file, named by the file's device and inode and holding its path,
// in the machine root (private to the user).
std::string RecordFolder() { return orv::MachineRoot() + "/run/working-files"; }

std::string RecordName(const struct stat& st) {
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return name;
}

// The names CreateWorkingFile makes: "~OR", one to four upper-case hexadecimal digits
// without a leading zero, ".tmp". A user's "~ORDERS.tmp" is none of them.
bool IsWorkingFileName(const std::string& name) {
    if (name.size() < 9 || name.size() > 12 || name.compare(0, 3, "~OR") != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0 || name[3] == '0')
        return false;
    for (size_t i = 3; i < name.size() - 4; ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])) && !(name[i] >= 'A' && name[i] <= 'F')) return false;
    return true;
}

// The recorded path, or empty for a record that is no record of ours.
std::string ReadRecord(const std::string& record) {
    int fd = open(record.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    char text[4097];
    ssize_t n = read(fd, text, sizeof text);
    close(fd);
    if (n <= 1 || n >= static_cast<ssize_t>(sizeof text) || text[0] != '/' || std::memchr(text, 0, n)) return {};
    return std::string(text, static_cast<size_t>(n));
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Goes over the records: `visit` gets each one whose file is still there, under its name
// and the same file; the others (put in place or deleted since) are forgotten.
template <typename Visit>
void WalkRecords(Visit visit) {
    const std::string folder = RecordFolder();
    DIR* records = opendir(folder.c_str());
    if (!records) return;
    while (dirent* entry = readdir(records)) {
        if (entry->d_name[0] == '.') continue;
        const std::string record = folder + "/" + entry->d_name;
        const std::string path = ReadRecord(record);
        struct stat st {};
        if (path.empty() || lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || RecordName(st) != entry->d_name) {
            unlink(record.c_str());
            continue;
        }
        visit(record, path, st);
    }
    closedir(records);
}

// The last record of a job's trailer: TRAILEREND with the 4-byte offset of the trailer's
// first record, which is one of those a trailer holds (table of contents, names,
// application data, font aliases, string table).
constexpr unsigned char kTrailerEnd = 38;
constexpr unsigned char kTrailerRecords[] = {21, 22, 23, 24, 25, 29, 40, 43, 45};

bool ReadAt(int fd, void* buffer, size_t size, off_t offset) {
    return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

}  // namespace

bool WholeJobFile(int fd) {
    struct stat st {};
    unsigned char head[4] = {};
    if (fstat(fd, &st) != 0 || !ReadAt(fd, head, 4, 0)) return false;
    if (std::memcmp(head, "VANC", 4) == 0) return true;
    unsigned char end[6] = {};
    if (std::memcmp(head, "VANE", 4) != 0 || st.st_size < 4 + 6 + 2 || !ReadAt(fd, end, 6, st.st_size - 6) ||
        end[0] != kTrailerEnd || end[1] != 4)
        return false;
    const off_t first = off_t(end[2]) | off_t(end[3]) << 8 | off_t(end[4]) << 16 | off_t(end[5]) << 24;
    unsigned char opcode = 0;
    return first > 4 && first < st.st_size - 6 && ReadAt(fd, &opcode, 1, first) &&
           std::find(std::begin(kTrailerRecords), std::end(kTrailerRecords), opcode) != std::end(kTrailerRecords);
}

WorkingFileHold HoldWorkingFile(HANDLE file, LPCTSTR path) {
    const int fd = orv::FileDescriptor(file);
    struct stat st {};
    std::string native;
    if (fd < 0 || fstat(fd, &st) != 0 || !orv::ToNativePath(WorkingText(path), native)) return WorkingFileHold::Unheld;
    // A file held alone is not this writer's: a start is removing it, or a process of
    // someone else's opened it and holds it, perhaps for as long as they like. The writer
    // takes another name at once and leaves this file be.
    int locked;
    while ((locked = flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0 && errno == EWOULDBLOCK) return WorkingFileHold::Taken;
    // A file that cannot be locked (a file system without locks) is written all the same,
    // but not recorded: no start removes it.
    if (locked != 0) return WorkingFileHold::Unheld;
    struct stat named {};
    if (lstat(native.c_str(), &named) != 0 || !SameFile(named, st)) {
        flock(fd, LOCK_UN);
        return WorkingFileHold::Gone;
    }
    // Records of files finished since go first, so the folder holds about as many records as
    // there are working files.
    WalkRecords([](const std::string&, const std::string&, const struct stat&) {});
    const std::string folder = RecordFolder();
    mkdir(folder.c_str(), 0700);
    std::string temporary = folder + "/.record-XXXXXX";
    int out = mkstemp(temporary.data());
    if (out < 0) return WorkingFileHold::Unheld;
    // Put in place as any file: a crash leaves the record whole, or none. One that may not
    // outlive a power cut goes again, as one that could not be written does.
    const std::string record = folder + "/" + RecordName(st);
    const bool written = write(out, native.data(), native.size()) == static_cast<ssize_t>(native.size());
    if (close(out) == 0 && written && orv::RenameIntoPlace(temporary, record)) return WorkingFileHold::Held;
    if (unlink(temporary.c_str()) != 0) unlink(record.c_str());
    return WorkingFileHold::Unheld;
}

void ForgetWorkingFile(LPCTSTR path) {
    std::string native;
    struct stat st {};
    if (!path || !orv::ToNativePath(WorkingText(path), native) || lstat(native.c_str(), &st) != 0) return;
    const std::string record = RecordFolder() + "/" + RecordName(st);
    if (ReadRecord(record) == native) unlink(record.c_str());
}

int RemoveRecordedWorkingFiles(LPCTSTR folder) {
    std::string nativeFolder;
    struct stat folderStat {};
    if (!folder || !*folder || !orv::ToNativePath(WorkingText(folder), nativeFolder) ||
        stat(nativeFolder.c_str(), &folderStat) != 0)
        return 0;
    int removed = 0;
    WalkRecords([&](const std::string& record, const std::string& path, const struct stat& st) {
        const size_t slash = path.rfind('/');
        struct stat parent {};
        if (slash == std::string::npos || !IsWorkingFileName(path.substr(slash + 1)) ||
            stat(path.substr(0, slash ? slash : 1).c_str(), &parent) != 0 || !SameFile(parent, folderStat))
            return;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        // Held by its writer, in any process of any machine root: left alone.
        if (fd < 0 || fstat(fd, &opened) != 0 || !SameFile(opened, st) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (fd >= 0) close(fd);
            return;
        }
        // A print job of that name (the folder may be one jobs are spooled into) is kept.
        char head[4] = {};
        const bool job = read(fd, head, 4) == 4 && (std::memcmp(head, "VANE", 4) == 0 || std::memcmp(head, "VANC", 4) == 0);
        struct stat now {};
        if (!job && lstat(path.c_str(), &now) == 0 && SameFile(now, st) && unlink(path.c_str()) == 0) {
            unlink(record.c_str());
            ++removed;
        }
        close(fd);
    });
    return removed;
}

LeftTemporaryFile RemoveIfLeftWorkingFile(LPCTSTR path) {
    std::string native;
    struct stat st {};
    if (!path || !orv::ToNativePath(WorkingText(path), native) || lstat(native.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return LeftTemporaryFile::Held;
    const std::string record = RecordFolder() + "/" + RecordName(st);
    if (ReadRecord(record) != native) return LeftTemporaryFile::Unrecorded;
    int fd = open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    // Held by its writer, in any process: left alone. Taken alone here, it stays so until
    // it is judged and gone; a writer that takes it meanwhile waits and then finds it gone.
    if (fd < 0 || fstat(fd, &opened) != 0 || !SameFile(opened, st) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0) close(fd);
        return LeftTemporaryFile::Held;
    }
    LeftTemporaryFile result = LeftTemporaryFile::Held;
    struct stat now {};
    if (WholeJobFile(fd)) {
        result = LeftTemporaryFile::WholeJob;
    } else if (lstat(native.c_str(), &now) == 0 && SameFile(now, st) && unlink(native.c_str()) == 0) {
        unlink(record.c_str());
        result = LeftTemporaryFile::Removed;
    }
    close(fd);
    return result;
}

BOOL GiveWorkingFileItsMode(HANDLE hold) {
    const int fd = orv::FileDescriptor(hold);
    if (fd < 0) return FALSE;
    if (fchmod(fd, 0666 & ~orv::CurrentUmask()) == 0) return TRUE;
    orv::SetLastErrorFromErrno();
    return FALSE;
}
