// Deflated long records kept between jobs in a folder of the user's: a font file that
// goes into every job of a program costs its deflate (most of a short print's time) once.
// The bytes of a kept record are never trusted: they are used only when they inflate to
// exactly the record being written, so a damaged, foreign or outdated file changes
// nothing but the time.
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
#include <string>

#include "VtPdev.h"

namespace {

constexpr char kMagic[4] = {'O', 'R', 'V', 'P'};
constexpr size_t kVersionBytes = 16;
constexpr size_t kHeaderBytes = sizeof kMagic + kVersionBytes + 8;
constexpr size_t kMaxKept = 8;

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
// each other's place; what is used is checked in full.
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

// The file of a record, and the header that begins it.
struct Entry {
    std::string path;
    std::vector<BYTE> header;
};

Entry EntryOf(const std::string& folder, const PackedParts& parts) {
    const DWORD length = Length(parts), crc = Fingerprint(parts);
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x", unsigned(crc), unsigned(length));
    Entry e{folder + "/" + name, std::vector<BYTE>(kHeaderBytes)};
    std::memcpy(e.header.data(), kMagic, sizeof kMagic);
    const std::string version = VersionField();
    std::memcpy(e.header.data() + sizeof kMagic, version.data(), kVersionBytes);
    Put32(e.header.data() + sizeof kMagic + kVersionBytes, length);
    Put32(e.header.data() + sizeof kMagic + kVersionBytes + 4, crc);
    return e;
}

// Whether the bytes are one raw deflate stream of exactly the parts' bytes.
bool InflatesTo(const BYTE* packed, size_t size, const PackedParts& parts) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(packed);
    z.avail_in = static_cast<uInt>(size);
    size_t part = 0, at = 0;  // where in the parts the next inflated byte must be
    // Whether the next inflated bytes are the parts' next ones.
    auto same = [&](const BYTE* p, size_t n) {
        while (n > 0) {
            while (part < parts.size() && at == parts[part].second) ++part, at = 0;
            if (part == parts.size()) return false;
            const size_t step = std::min(n, parts[part].second - at);
            if (std::memcmp(p, parts[part].first + at, step) != 0) return false;
            p += step, n -= step, at += step;
        }
        return true;
    };
    BYTE out[1 << 16];
    bool ok = true;
    for (;;) {
        z.next_out = out;
        z.avail_out = sizeof out;
        const int status = inflate(&z, Z_NO_FLUSH);
        ok = (status == Z_OK || status == Z_STREAM_END) && same(out, sizeof out - z.avail_out);
        if (!ok || status == Z_STREAM_END) break;
        if (z.avail_in == 0 && z.avail_out != 0) {  // the stream breaks off
            ok = false;
            break;
        }
    }
    inflateEnd(&z);
    while (part < parts.size() && at == parts[part].second) ++part, at = 0;
    return ok && z.avail_in == 0 && part == parts.size();
}

}  // namespace

bool UsePackedRecord(const PackedParts& parts, const std::function<void(const BYTE*, size_t)>& use) {
    const DWORD length = Length(parts);
    if (length < kKeptRecordMin || length > kKeptRecordMax) return false;
    const std::string folder = StoreFolder();
    if (folder.empty()) return false;
    const Entry entry = EntryOf(folder, parts);
    const int fd = open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool usable = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                        size_t(st.st_size) > kHeaderBytes && size_t(st.st_size) <= kHeaderBytes + compressBound(length);
    // Read, not mapped: a file cut short under a mapping would end the printing program.
    // Not cleared first either: every byte is read over.
    const size_t size = usable ? size_t(st.st_size) : 0;
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[size]);
    bool read = usable && bytes;
    for (size_t done = 0; read && done < size;) {
        const ssize_t got = ::read(fd, bytes.get() + done, size - done);
        read = got > 0;
        done += read ? size_t(got) : 0;
    }
    close(fd);
    if (!read || !std::equal(entry.header.begin(), entry.header.end(), bytes.get()) ||
        !InflatesTo(bytes.get() + kHeaderBytes, size - kHeaderBytes, parts))
        return false;
    // Marked as used: the record unused longest goes first when room is needed.
    utimensat(AT_FDCWD, entry.path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    use(bytes.get() + kHeaderBytes, size - kHeaderBytes);
    return true;
}

void KeepPackedRecord(const PackedParts& parts, const std::vector<BYTE>& packed) {
    const DWORD length = Length(parts);
    if (length < kKeptRecordMin || length > kKeptRecordMax || packed.empty()) return;
    const std::string folder = StoreFolder();
    if (folder.empty()) return;
    // Room first: the records used longest ago go, and with them what a process that
    // ended while writing left.
    std::vector<std::pair<timespec, std::string>> kept;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            struct stat st;
            const std::string path = folder + "/" + entry->d_name;
            if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                kept.push_back({st.st_mtim, path});
        }
        closedir(dir);
    }
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
        return a.first.tv_sec != b.first.tv_sec ? a.first.tv_sec < b.first.tv_sec : a.first.tv_nsec < b.first.tv_nsec;
    });
    for (size_t i = 0; i + kMaxKept <= kept.size(); ++i) unlink(kept[i].second.c_str());

    // Written beside its name and moved into place whole.
    const Entry entry = EntryOf(folder, parts);
    std::string partial = folder + "/." + entry.path.substr(folder.size() + 1) + ".XXXXXX";
    const int fd = mkostemp(partial.data(), O_CLOEXEC);
    if (fd < 0) return;
    bool ok = true;
    for (const std::vector<BYTE>* block : {&entry.header, &packed})
        for (size_t done = 0; ok && done < block->size();) {
            const ssize_t wrote = write(fd, block->data() + done, block->size() - done);
            ok = wrote > 0;
            done += ok ? size_t(wrote) : 0;
        }
    ok = close(fd) == 0 && ok;
    if (!ok || rename(partial.c_str(), entry.path.c_str()) != 0) unlink(partial.c_str());
}
