// Deflated long records kept between jobs in a folder of the user's: a font file that
// goes into every job of a program costs its deflate (most of a short print's time) once.
// A kept record is used only when the record being written has the length and checksums
// the file was kept with, and its bytes still have the checksum they were written with: a
// damaged, cut-short, outdated or foreign file changes nothing but the time. Checksums
// rather than an inflate of the kept bytes: the check costs a hundredth of the deflate it
// saves, where an inflate cost half of it. The folder and each file must be this user's
// alone, so only the user's own processes could place bytes there.
//
// A record that is a whole font file behind a short head is found by the file's identity
// instead (device, inode, size, modification and status change times: what the engine
// tells only of a file nobody but the administrator or this user can have changed since
// it was mapped), which spares touching the 16 MB font. Its kept bytes are checked against
// the CRC-32 they were kept with (a few milliseconds) and then copied into the job by the
// kernel: a kept file damaged in place would otherwise fail every later job with the font.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "VtPdev.h"

namespace {

constexpr char kMagic[4] = {'O', 'R', 'V', 'K'};
constexpr size_t kVersionBytes = 16;
// Magic, zlib version, the record's length, its name's checksum, the CRC-32 and Adler-32
// of the whole record, then the CRC-32 of the kept bytes.
constexpr size_t kRecordBytes = sizeof kMagic + kVersionBytes + 16;
constexpr size_t kHeaderBytes = kRecordBytes + 4;
constexpr size_t kMaxKept = 8;
constexpr char kFileMagic[4] = {'O', 'R', 'V', 'F'};
// The longest head before a file's bytes that a file record is kept for.
constexpr size_t kMaxLead = 64;

// The zlib version the bytes were made by: another may pack the same record differently,
// and a job's bytes must not depend on what an earlier job left.
std::string VersionField() {
    std::string v(zlibVersion());
    v.resize(kVersionBytes, '\0');
    return v;
}

// The folder of kept records in the user's temporary folder, made private when missing;
// empty when it is not this user's alone.
std::string StoreFolder() {
    WCHAR temp[MAX_PATH] = {};
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    std::string folder;
    if (n == 0 || n >= MAX_PATH || !orv::ToNativePath(std::u16string(temp, n), folder)) return {};
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    folder += "/packed-records";
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077))
        return {};
    return folder;
}

// What names a record's file: the checksum of its first bytes (with a font file, its
// table directory and the checksums of its tables). Two records alike there only take
// each other's place; the header tells them apart.
DWORD Fingerprint(const PackedParts& parts) {
    constexpr size_t kLead = 1 << 16;
    uLong crc = crc32_z(0, nullptr, 0);
    size_t taken = 0;
    for (const auto& [data, size] : parts) {
        const size_t n = std::min(size, kLead - taken);
        crc = crc32_z(crc, data, n);
        taken += n;
    }
    return DWORD(crc);
}

DWORD Length(const PackedParts& parts) {
    DWORD n = 0;
    for (const auto& part : parts) n += DWORD(part.second);
    return n;
}

// The file of a record, named by its length and the checksum of its first bytes.
std::string PathOf(const std::string& folder, const PackedParts& parts) {
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x", unsigned(Fingerprint(parts)), unsigned(Length(parts)));
    return folder + "/" + name;
}

// What a kept file of the record begins with, up to the checksum of its kept bytes.
std::vector<BYTE> RecordHeader(const PackedParts& parts) {
    uLong crc = crc32_z(0, nullptr, 0), adler = adler32_z(0, nullptr, 0);
    for (const auto& [data, size] : parts) {
        crc = crc32_z(crc, data, size);
        adler = adler32_z(adler, data, size);
    }
    std::vector<BYTE> header(kRecordBytes);
    BYTE* at = header.data();
    std::memcpy(at, kMagic, sizeof kMagic);
    const std::string version = VersionField();
    std::memcpy(at += sizeof kMagic, version.data(), kVersionBytes);
    Put32(at += kVersionBytes, Length(parts));
    Put32(at += 4, Fingerprint(parts));
    Put32(at += 4, DWORD(crc));
    Put32(at += 4, DWORD(adler));
    return header;
}

DWORD Get32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }

DWORD PackedChecksum(const BYTE* packed, size_t size) { return DWORD(crc32_z(crc32_z(0, nullptr, 0), packed, size)); }

// What a kept file of a record whose last part is the file `file` begins with: magic,
// zlib version, the record's length, the other parts' length and bytes, and the file's
// identity; empty when the other parts are too long to be kept so. The packed size and the
// CRC-32 of the packed bytes follow.
std::vector<BYTE> FileRecordHeader(const PackedParts& parts, const ORV_FILE_IDENTITY& file) {
    size_t lead = 0;
    for (size_t i = 0; i + 1 < parts.size(); ++i) lead += parts[i].second;
    if (parts.empty() || parts.back().second != file.size || lead > kMaxLead) return {};
    std::vector<BYTE> header(sizeof kFileMagic + kVersionBytes + 8);
    BYTE* at = header.data();
    std::memcpy(at, kFileMagic, sizeof kFileMagic);
    const std::string version = VersionField();
    std::memcpy(at += sizeof kFileMagic, version.data(), kVersionBytes);
    Put32(at += kVersionBytes, Length(parts));
    Put32(at += 4, DWORD(lead));
    for (size_t i = 0; i + 1 < parts.size(); ++i) header.insert(header.end(), parts[i].first, parts[i].first + parts[i].second);
    for (const ULONGLONG field : {file.device, file.inode, file.size, ULONGLONG(file.modified), ULONGLONG(file.changed)})
        for (int i = 0; i < 8; ++i) header.push_back(BYTE(field >> (8 * i)));
    return header;
}

// The CRC-32 of the bytes of the open kept file from `offset` to `end`, read a piece at a
// time; none that a stream's checksum could have when they cannot all be read.
std::optional<DWORD> KeptBytesChecksum(int fd, size_t offset, size_t end) {
    std::vector<BYTE> piece(std::min<size_t>(end - offset, 1 << 20));
    uLong crc = crc32_z(0, nullptr, 0);
    while (offset < end) {
        const ssize_t got = pread(fd, piece.data(), std::min(piece.size(), end - offset), off_t(offset));
        if (got <= 0) return std::nullopt;
        crc = crc32_z(crc, piece.data(), size_t(got));
        offset += size_t(got);
    }
    return DWORD(crc);
}

// Named by the checksum of its header and the record's length.
std::string FileRecordPath(const std::string& folder, const std::vector<BYTE>& header, DWORD length) {
    char name[32];
    std::snprintf(name, sizeof name, "f%08x-%08x", unsigned(crc32_z(crc32_z(0, nullptr, 0), header.data(), header.size())),
                  unsigned(length));
    return folder + "/" + name;
}

// The kept file at `path`, opened when it is the user's own regular file of a size that
// may hold `header` and a stream of a record of `length` bytes.
int OpenKept(const std::string& path, size_t header, DWORD length, struct stat& st) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        size_t(st.st_size) > header && size_t(st.st_size) <= header + compressBound(length))
        return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Writes `blocks` as the kept file at `path`: room made first, then written beside its
// name and moved into place whole.
void WriteKept(const std::string& folder, const std::string& path, std::initializer_list<const std::vector<BYTE>*> blocks) {
    // The records used longest ago go, and with them what a process that ended while
    // writing left.
    std::vector<std::pair<timespec, std::string>> kept;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            struct stat st;
            const std::string file = folder + "/" + entry->d_name;
            if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) kept.push_back({st.st_mtim, file});
        }
        closedir(dir);
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    });
    for (size_t i = 0; i + kMaxKept <= kept.size(); ++i) unlink(kept[i].second.c_str());

    std::string partial = folder + "/." + path.substr(folder.size() + 1) + ".XXXXXX";
    const int fd = mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    for (const std::vector<BYTE>* block : blocks)
        for (size_t done = 0; ok && done < block->size();) {
            const ssize_t wrote = write(fd, block->data() + done, block->size() - done);
            ok = wrote > 0;
            done += ok ? size_t(wrote) : 0;
        }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(partial.c_str(), path.c_str()) != 0) unlink(partial.c_str());
}

}  // namespace

bool UsePackedRecord(const PackedParts& parts, const std::function<void(const BYTE*, size_t)>& use) {
    const DWORD length = Length(parts);
    if (length < kKeptRecordMin || length > kKeptRecordMax) return false;
    const std::string folder = StoreFolder();
    if (folder.empty()) return false;
    const std::string path = PathOf(folder, parts);
    struct stat st;
    const int fd = OpenKept(path, kHeaderBytes, length, st);
    if (fd < 0) return false;
    // Read, not mapped: a file cut short under a mapping would end the printing program.
    // Not cleared first either: every byte is read over.
    const size_t size = size_t(st.st_size);
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[size]);
    bool read = bool(bytes);
    for (size_t done = 0; read && done < size;) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        read = got > 0;
        done += read ? size_t(got) : 0;
    }
    close(fd);
    if (!read) return false;
    std::vector<BYTE> header = RecordHeader(parts);
    header.resize(kHeaderBytes);
    Put32(header.data() + kRecordBytes, PackedChecksum(bytes.get() + kHeaderBytes, size - kHeaderBytes));
    if (!std::equal(header.begin(), header.end(), bytes.get())) return false;
    // Marked as used: the record unused longest goes first when room is needed.
    utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    use(bytes.get() + kHeaderBytes, size - kHeaderBytes);
    return true;
}

void KeepPackedRecord(const PackedParts& parts, const std::vector<BYTE>& packed) {
    const DWORD length = Length(parts);
    if (length < kKeptRecordMin || length > kKeptRecordMax || packed.empty()) return;
    const std::string folder = StoreFolder();
    if (folder.empty()) return;
    std::vector<BYTE> header = RecordHeader(parts);
    header.resize(kHeaderBytes);
    Put32(header.data() + kRecordBytes, PackedChecksum(packed.data(), packed.size()));
    WriteKept(folder, PathOf(folder, parts), {&header, &packed});
}

bool UseKeptFileRecord(const PackedParts& parts, const ORV_FILE_IDENTITY& file,
                       const std::function<void(int fd, size_t offset, size_t size)>& use) {
    const DWORD length = Length(parts);
    std::vector<BYTE> header = FileRecordHeader(parts, file);
    if (length < kKeptRecordMin || length > kKeptRecordMax || header.empty()) return false;
    const std::string folder = StoreFolder();
    if (folder.empty()) return false;
    const std::string path = FileRecordPath(folder, header, length);
    struct stat st;
    const int fd = OpenKept(path, header.size() + 8, length, st);
    if (fd < 0) return false;
    std::vector<BYTE> found(header.size() + 8);
    const bool usable = pread(fd, found.data(), found.size(), 0) == ssize_t(found.size()) &&
                        std::equal(header.begin(), header.end(), found.begin()) &&
                        size_t(st.st_size) == found.size() + Get32(found.data() + header.size()) &&
                        KeptBytesChecksum(fd, found.size(), size_t(st.st_size)) == Get32(found.data() + header.size() + 4);
    if (usable) {
        // Marked as used: the record unused longest goes first when room is needed.
        futimens(fd, nullptr);
        use(fd, found.size(), size_t(st.st_size) - found.size());
    }
    close(fd);
    return usable;
}

void KeepFileRecord(const PackedParts& parts, const ORV_FILE_IDENTITY& file, const std::vector<BYTE>& packed) {
    const DWORD length = Length(parts);
    std::vector<BYTE> header = FileRecordHeader(parts, file);
    if (length < kKeptRecordMin || length > kKeptRecordMax || header.empty() || packed.empty()) return;
    const std::string folder = StoreFolder();
    if (folder.empty()) return;
    const std::string path = FileRecordPath(folder, header, length);
    header.resize(header.size() + 8);
    Put32(header.data() + header.size() - 8, DWORD(packed.size()));
    Put32(header.data() + header.size() - 4, PackedChecksum(packed.data(), packed.size()));
    WriteKept(folder, path, {&header, &packed});
}
