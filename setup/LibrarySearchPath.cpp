#include "LibrarySearchPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace {

// The fields of an ELF file this reader needs, for both classes (32 and 64 bits) and both
// byte orders.
constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr uint32_t kLoadSegment = 1, kDynamicSegment = 2;
constexpr uint64_t kTagNull = 0, kTagStringTable = 5, kTagStringTableSize = 10, kTagRpath = 15, kTagRunpath = 29;
constexpr uint16_t kManyProgramHeaders = 0xffff;  // the real count lies elsewhere: never in a file of ours

class ElfFile {
public:
    ElfFile(int fd, uint64_t size, const std::string& name) : fd_(fd), size_(size), name_(name) {}

    // Whether `count` bytes at `offset` lie inside the file; false with `why` otherwise (asked
    // before a buffer of that size is made).
    bool Inside(uint64_t offset, uint64_t count, const char* what, std::string& why) const {
        if (offset <= size_ && count <= size_ - offset) return true;
        why = name_ + ": its " + what + " (" + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
              ") lies beyond its end (" + std::to_string(size_) + " bytes)";
        return false;
    }

    // The bytes at `offset`, all of them inside the file; false with `why` otherwise.
    bool Read(uint64_t offset, void* buffer, uint64_t count, const char* what, std::string& why) const {
        if (!Inside(offset, count, what, why)) return false;
        auto* at = static_cast<unsigned char*>(buffer);
        for (uint64_t done = 0; done < count;) {
            ssize_t n = pread(fd_, at + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                why = name_ + ": its " + what + " cannot be read at offset " + std::to_string(offset + done) + ": " +
                      (n < 0 ? std::strerror(errno) : "the file ended");
                return false;
            }
            done += static_cast<uint64_t>(n);
        }
        return true;
    }

    void SetLayout(bool wide, bool bigEndian) {
        wide_ = wide;
        big_ = bigEndian;
    }
    bool Wide() const { return wide_; }

    // An unsigned number of `bytes` bytes at `at`, in the file's byte order.
    uint64_t Number(const unsigned char* at, int bytes) const {
        uint64_t value = 0;
        for (int i = 0; i < bytes; ++i) value = value << 8 | at[big_ ? i : bytes - 1 - i];
        return value;
    }
    // A word: 4 bytes in a 32-bit file, 8 in a 64-bit one.
    uint64_t Word(const unsigned char* at) const { return Number(at, wide_ ? 8 : 4); }

private:
    int fd_;
    uint64_t size_;
    std::string name_;
    bool wide_ = true, big_ = false;
};

struct Segment {
    uint32_t type;
    uint64_t offset, address, fileSize;
};

bool ReadSegments(const ElfFile& elf, const unsigned char* header, std::vector<Segment>& segments,
                  const std::string& name, std::string& why) {
    const bool wide = elf.Wide();
    const uint64_t table = elf.Word(header + (wide ? 0x20 : 0x1c));
    const uint64_t entrySize = elf.Number(header + (wide ? 0x36 : 0x2a), 2);
    const uint64_t count = elf.Number(header + (wide ? 0x38 : 0x2c), 2);
    const uint64_t needed = wide ? 56 : 32;
    if (count == kManyProgramHeaders) {
        why = name + ": it gives more program headers than its header can count";
        return false;
    }
    if (count != 0 && entrySize < needed) {
        why = name + ": its program headers are " + std::to_string(entrySize) + " bytes long, " +
              std::to_string(needed) + " expected";
        return false;
    }
    if (!elf.Inside(table, count * entrySize, "program header table", why)) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(count * entrySize));
    if (count && !elf.Read(table, bytes.data(), bytes.size(), "program header table", why)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* at = bytes.data() + i * entrySize;
        Segment s{};
        s.type = static_cast<uint32_t>(elf.Number(at, 4));
        if (wide) {
            s.offset = elf.Number(at + 8, 8);
            s.address = elf.Number(at + 16, 8);
            s.fileSize = elf.Number(at + 32, 8);
        } else {
            s.offset = elf.Number(at + 4, 4);
            s.address = elf.Number(at + 8, 4);
            s.fileSize = elf.Number(at + 16, 4);
        }
        segments.push_back(s);
    }
    return true;
}

// The file offset of a loaded address, as the linker maps the file's load segments.
bool FileOffsetOf(const std::vector<Segment>& segments, uint64_t address, uint64_t& offset) {
    for (const Segment& s : segments)
        if (s.type == kLoadSegment && address >= s.address && address - s.address < s.fileSize) {
            offset = s.offset + (address - s.address);
            return true;
        }
    return false;
}

void SplitEntries(const std::string& text, std::vector<std::string>& entries) {
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        entries.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return;
        start = colon + 1;
    }
}

}  // namespace

bool ReadLibrarySearchPath(const std::string& file, LibrarySearchPath& path, std::string& why) {
    path = {};
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = file + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    ElfFile elf(fd, static_cast<uint64_t>(st.st_size), file);
    unsigned char header[64] = {};
    if (!S_ISREG(st.st_mode) || st.st_size < 4) return true;
    if (!elf.Read(0, header, 4, "header", why)) return false;
    if (std::memcmp(header, kElfMagic, 4) != 0) return true;
    path.executable = true;
    if (!elf.Read(0, header, 16, "header", why)) return false;
    if ((header[4] != 1 && header[4] != 2) || (header[5] != 1 && header[5] != 2)) {
        why = file + ": its header gives class " + std::to_string(header[4]) + " and byte order " +
              std::to_string(header[5]) + ", which no ELF file has";
        return false;
    }
    elf.SetLayout(header[4] == 2, header[5] == 2);
    if (!elf.Read(0, header, elf.Wide() ? 64 : 52, "header", why)) return false;
    std::vector<Segment> segments;
    if (!ReadSegments(elf, header, segments, file, why)) return false;
    const Segment* dynamic = nullptr;
    for (const Segment& s : segments)
        if (s.type == kDynamicSegment) dynamic = &s;
    if (!dynamic) return true;  // linked statically: it loads nothing
    const uint64_t entrySize = elf.Wide() ? 16 : 8;
    if (!elf.Inside(dynamic->offset, dynamic->fileSize, "dynamic section", why)) return false;
    std::vector<unsigned char> table(static_cast<size_t>(dynamic->fileSize / entrySize * entrySize));
    if (!elf.Read(dynamic->offset, table.data(), table.size(), "dynamic section", why)) return false;
    uint64_t strings = 0, stringsSize = 0;
    bool haveStrings = false, haveSize = false;
    std::vector<uint64_t> named;  // the offsets of RUNPATH and RPATH in the string table
    for (size_t at = 0; at + entrySize <= table.size(); at += entrySize) {
        const uint64_t tag = elf.Word(&table[at]), value = elf.Word(&table[at + entrySize / 2]);
        if (tag == kTagNull) break;
        if (tag == kTagStringTable) strings = value, haveStrings = true;
        if (tag == kTagStringTableSize) stringsSize = value, haveSize = true;
        if (tag == kTagRunpath || tag == kTagRpath) named.push_back(value);
    }
    if (named.empty()) return true;
    uint64_t stringsOffset = 0;
    if (!haveStrings || !haveSize || !FileOffsetOf(segments, strings, stringsOffset)) {
        why = file + ": it names a library search path but its string table " +
              (haveStrings && haveSize ? "lies in no part of the file that is loaded" : "is not given");
        return false;
    }
    for (uint64_t offset : named) {
        if (offset >= stringsSize) {
            why = file + ": its library search path begins at offset " + std::to_string(offset) +
                  " of a string table of " + std::to_string(stringsSize) + " bytes";
            return false;
        }
        // The string ends at its NUL, which lies inside the table.
        std::string text;
        char buffer[256];
        for (uint64_t at = offset;;) {
            const uint64_t take = std::min<uint64_t>(sizeof buffer, stringsSize - at);
            if (take == 0) {
                why = file + ": its library search path at offset " + std::to_string(offset) +
                      " of the string table does not end inside it";
                return false;
            }
            if (!elf.Read(stringsOffset + at, buffer, take, "string table", why)) return false;
            const void* end = std::memchr(buffer, 0, static_cast<size_t>(take));
            if (end) {
                text.append(buffer, static_cast<const char*>(end) - buffer);
                break;
            }
            text.append(buffer, static_cast<size_t>(take));
            at += take;
        }
        SplitEntries(text, path.entries);
    }
    return true;
}

bool SearchPathStaysInside(const std::vector<std::string>& entries, const std::string& folder,
                           const std::string& root, std::string& why) {
    namespace fs = std::filesystem;
    const fs::path inside = fs::path(root).lexically_normal();
    for (const std::string& entry : entries) {
        std::string spelled = entry;
        for (const char* origin : {"$ORIGIN", "${ORIGIN}"}) {
            const size_t n = std::strlen(origin);
            if (spelled.compare(0, n, origin) == 0 && (spelled.size() == n || spelled[n] == '/'))
                spelled = folder + spelled.substr(n);
        }
        if (spelled.find('$') != std::string::npos) {
            why = "its library search path \"" + entry + "\" takes a folder the system picks";
            return false;
        }
        if (spelled.empty() || spelled[0] != '/') {
            why = "its library search path \"" + entry + "\" names the current folder of whatever runs it";
            return false;
        }
        const fs::path target = fs::path(spelled).lexically_normal();
        const fs::path relative = target.lexically_relative(inside);
        if (relative.empty() || *relative.begin() == "..") {
            why = "its library search path \"" + entry + "\" leads to " + target.string() +
                  ", outside the machine root " + inside.string();
            return false;
        }
    }
    return true;
}
