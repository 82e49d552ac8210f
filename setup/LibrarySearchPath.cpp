/*
 * Reads from an ELF file which folders its library search path names, and judges whether they are
 * all the file's own folder. ReadLibrarySearchPath goes from the header to the program headers,
 * from there to the dynamic entries, and from these to the string table that holds the names.
 * Offsets and sizes come from the file itself, so they pass through ElfFile's bounds check before
 * bytes are read. Failures return false with a reason in why. The gathered entries are then meant
 * for SearchPathIsOwnFolder, which needs no file.
 */
#include "LibrarySearchPath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// The fields of an ELF file this reader needs, for both classes (32 and 64 bits) and both
// byte orders.
constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr uint32_t kLoadSegment = 1, kDynamicSegment = 2;
constexpr uint64_t kTagNull = 0, kTagNeeded = 1, kTagStringTable = 5, kTagStringTableSize = 10, kTagRpath = 15,
                   kTagRunpath = 29, kTagAuxiliary = 0x7ffffffd, kTagFilter = 0x7fffffff;
constexpr uint16_t kManyProgramHeaders = 0xffff;  // the real count lies elsewhere: never in a file of ours

// Bounded reading of one open file. It borrows the descriptor and does not close it, and its size
// is the one given at construction. SetLayout must be called before Number or Word is used, since
// both depend on the byte order and Word also on the class.
class ElfFile {
public:
    ElfFile(int fd, uint64_t size, const std::string& name) : fd_(fd), size_(size), name_(name) {}

    // Whether `count` bytes at `offset` lie inside the file; false with `why` otherwise (asked
    // before a buffer of that size is made).
    bool Inside(uint64_t offset, uint64_t count, const char* what, std::string& why) const {
        // The sum of offset and count is never formed, as it could wrap round for huge values.
        // With a size of 100 and an offset of 90, a count of 10 passes and 11 fails.
        if (offset <= size_ && count <= size_ - offset) return true;
        why = name_ + ": its " + what + " (" + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
              ") lies beyond its end (" + std::to_string(size_) + " bytes)";
        return false;
    }

    // The bytes at `offset`, all of them inside the file; false with `why` otherwise.
    bool Read(uint64_t offset, void* buffer, uint64_t count, const char* what, std::string& why) const {
        if (!Inside(offset, count, what, why)) return false;
        auto* at = static_cast<unsigned char*>(buffer);
        // pread may deliver less than asked, so the loop goes on from where it stopped. An
        // interrupted call is repeated, and a result of 0 means the file has become shorter since
        // its size was taken.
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
        // The most significant byte is taken first. For the little-endian bytes 34 12 (hex) the
        // loop reads index 1, then index 0, and gives 0x1234.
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

// One program header, reduced to what maps addresses to file offsets. fileSize counts the bytes
// present in the file, not the possibly larger size in memory.
struct Segment {
    uint32_t type;
    uint64_t offset, address, fileSize;
};

// Appends the segments in file order, which FileOffsetOf relies on. The header must already be
// read in full for its class, and the layout set.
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
    // Longer entries are accepted, because the loop below steps by the file's own entry size and
    // reads only the known fields.
    if (count != 0 && entrySize < needed) {
        why = name + ": its program headers are " + std::to_string(entrySize) + " bytes long, " +
              std::to_string(needed) + " expected";
        return false;
    }
    // The product cannot overflow, as both factors are 16-bit numbers. Checking it here keeps a
    // false count from making the buffer larger than the file.
    if (!elf.Inside(table, count * entrySize, "program header table", why)) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(count * entrySize));
    if (count && !elf.Read(table, bytes.data(), bytes.size(), "program header table", why)) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* at = bytes.data() + i * entrySize;
        Segment s{};
        s.type = static_cast<uint32_t>(elf.Number(at, 4));
        // The two classes order their fields differently: in 64-bit headers the flags follow the
        // type, so the offset begins at byte 8 and not at 4.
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

// The file offset of a loaded address and how many of the file's bytes are loaded from
// there on, as the linker maps the file's load segments (a later one over an earlier one).
bool FileOffsetOf(const std::vector<Segment>& segments, uint64_t address, uint64_t& offset, uint64_t& loaded) {
    bool found = false;
    for (const Segment& s : segments)
        if (s.type == kLoadSegment && address >= s.address && address - s.address < s.fileSize) {
            offset = s.offset + (address - s.address);
            loaded = s.fileSize - (address - s.address);
            found = true;
        }
    return found;
}

// Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty entry.
// They must not be dropped, because the linker takes an empty entry as the current folder and the
// later check has to see it.
void SplitEntries(const std::string& text, std::vector<std::string>& entries) {
    for (size_t start = 0;;) {
        const size_t colon = text.find(':', start);
        entries.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) return;
        start = colon + 1;
    }
}

// A string of the string table (`table` bytes at file offset `at`): it ends at its NUL,
// which lies inside the table. `budget` is what is left to read of all the file's names.
bool ReadString(const ElfFile& elf, uint64_t at, uint64_t table, uint64_t offset, const char* what,
                std::string& text, uint64_t& budget, const std::string& name, std::string& why) {
    // With this test passed, the subtraction of the start from the table size below cannot go
    // under zero.
    if (offset >= table) {
        why = name + ": its " + what + " begins at offset " + std::to_string(offset) + " of a string table of " +
              std::to_string(table) + " bytes";
        return false;
    }
    text.clear();
    char buffer[256];
    for (uint64_t from = offset;;) {
        // Reads at most 256 bytes at a time and never past the table. In a table of 300 bytes, a
        // string at offset 10 takes 256 bytes, then 34; after that take is 0, which means no NUL
        // was found.
        const uint64_t take = std::min<uint64_t>(sizeof buffer, table - from);
        if (take == 0) {
            why = name + ": its " + what + " at offset " + std::to_string(offset) +
                  " of the string table does not end inside it";
            return false;
        }
        if (!elf.Read(at + from, buffer, take, "string table", why)) return false;
        const void* end = std::memchr(buffer, 0, static_cast<size_t>(take));
        const uint64_t length = end ? static_cast<uint64_t>(static_cast<const char*>(end) - buffer) : take;
        // The budget is shared by all strings of the file and checked before the text grows. Many
        // entries that point at the same long string therefore use it up as well.
        if (length > budget) {
            why = name + ": its library names and search paths take more than " + std::to_string(kMostNameBytes) +
                  " bytes, far more than any program or library needs";
            return false;
        }
        budget -= length;
        text.append(buffer, static_cast<size_t>(length));
        if (end) return true;
        from += take;
    }
}

// The dynamic entries, read where the linker reads them: at the loaded address of the
// dynamic segment, up to the end entry. The loaded bytes must be those at the segment's
// file offset: a reader that takes the one (a tool) and the linker that takes the other
// must see one file. Memory past a load segment's file bytes is zero, an end entry.
bool ReadDynamicEntries(const ElfFile& elf, const std::vector<Segment>& segments, const Segment& dynamic,
                        std::vector<std::pair<uint64_t, uint64_t>>& entries, const std::string& name,
                        std::string& why) {
    uint64_t at = 0, loaded = 0;
    if (!FileOffsetOf(segments, dynamic.address, at, loaded)) {
        why = name + ": its dynamic section (address " + std::to_string(dynamic.address) +
              ") lies in no part of the file that is loaded";
        return false;
    }
    // Both places are checked before the comparison and the loop below, so false sizes end with a
    // clear reason.
    if (!elf.Inside(dynamic.offset, dynamic.fileSize, "dynamic section", why)) return false;
    if (!elf.Inside(at, loaded, "loaded part holding the dynamic section", why)) return false;
    unsigned char inFile[4096], inMemory[4096];
    // Equal offsets mean the same bytes, so nothing has to be compared. Otherwise the comparison
    // covers the shorter of the two lengths.
    const uint64_t compared = at == dynamic.offset ? 0 : std::min(dynamic.fileSize, loaded);
    for (uint64_t done = 0; done < compared;) {
        const uint64_t take = std::min<uint64_t>(sizeof inFile, compared - done);
        if (!elf.Read(dynamic.offset + done, inFile, take, "dynamic section", why) ||
            !elf.Read(at + done, inMemory, take, "dynamic section", why))
            return false;
        if (std::memcmp(inFile, inMemory, static_cast<size_t>(take)) != 0) {
            why = name + ": its dynamic section at offset " + std::to_string(dynamic.offset) +
                  " differs from the one the linker loads from offset " + std::to_string(at);
            return false;
        }
        done += take;
    }
    const uint64_t entrySize = elf.Wide() ? 16 : 8;
    for (uint64_t done = 0; done + entrySize <= loaded;) {
        // Rounding down keeps an entry from being split between two reads. With 4100 loaded bytes
        // and 16-byte entries the first read takes 4096, and the loop condition then leaves the
        // last 4 bytes alone.
        const uint64_t take = std::min<uint64_t>(sizeof inMemory, loaded - done) / entrySize * entrySize;
        if (!elf.Read(at + done, inMemory, take, "dynamic section", why)) return false;
        for (uint64_t i = 0; i < take; i += entrySize) {
            const uint64_t tag = elf.Word(inMemory + i), value = elf.Word(inMemory + i + entrySize / 2);
            // What follows the end entry is ignored, as the linker stops here too.
            if (tag == kTagNull) return true;
            entries.emplace_back(tag, value);
        }
        done += take;
    }
    return true;
}

}  // namespace

// A true result has three forms: executable false for a file that is not ELF, executable true
// without entries where no search path is given, and executable true with entries. After false the
// path may be partly filled and should not be used.
bool ReadLibrarySearchPath(const std::string& file, LibrarySearchPath& path, std::string& why) {
    path = {};
    // Without waiting: a pipe put in the package folder would hold the setup until a writer came.
    int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        why = file + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        return false;
    }
    // Closes the descriptor on every return from here on. It is set up after the failure branch
    // above, which closes by itself, so no descriptor is closed twice.
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    // The type comes from the opened descriptor, not from the name, so it describes the very file
    // that is read below.
    if (!S_ISREG(st.st_mode)) {
        why = file + ": it is no regular file (" + (S_ISFIFO(st.st_mode) ? "a pipe" : "a folder or a device") + ")";
        return false;
    }
    ElfFile elf(fd, static_cast<uint64_t>(st.st_size), file);
    unsigned char header[64] = {};
    // A file too short for the magic number is simply no ELF file, which is not an error.
    if (st.st_size < 4) return true;
    if (!elf.Read(0, header, 4, "header", why)) return false;
    if (std::memcmp(header, kElfMagic, 4) != 0) return true;
    path.executable = true;
    // The header is read in stages because its length depends on the class, which stands in the
    // first 16 bytes. A file that has the magic number but ends early fails here or at the full
    // read.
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
    // Of several dynamic segments, the last one is used.
    for (const Segment& s : segments)
        if (s.type == kDynamicSegment) dynamic = &s;
    if (!dynamic) return true;  // linked statically: it loads nothing
    std::vector<std::pair<uint64_t, uint64_t>> entries;
    if (!ReadDynamicEntries(elf, segments, *dynamic, entries, file, why)) return false;
    uint64_t strings = 0, stringsSize = 0;
    bool haveStrings = false, haveSize = false, names = false;
    // A first pass over all entries is needed because the string table's address may come after
    // the entries that use it.
    for (const auto& [tag, value] : entries) {
        if (tag == kTagStringTable) strings = value, haveStrings = true;
        if (tag == kTagStringTableSize) stringsSize = value, haveSize = true;
        names = names || tag == kTagRunpath || tag == kTagRpath || tag == kTagNeeded || tag == kTagAuxiliary ||
                tag == kTagFilter;
    }
    // Without names the string table is never read, so a missing one does no harm.
    if (!names) return true;
    uint64_t stringsOffset = 0, stringsLoaded = 0;
    // The table is given as a loaded address and has to be turned into a file offset through the
    // segments.
    if (!haveStrings || !haveSize || !FileOffsetOf(segments, strings, stringsOffset, stringsLoaded)) {
        why = file + ": it names libraries or a library search path but its string table " +
              (haveStrings && haveSize ? "lies in no part of the file that is loaded" : "is not given");
        return false;
    }
    stringsSize = std::min(stringsSize, stringsLoaded);  // past the loaded bytes lie zeros, no names
    uint64_t budget = kMostNameBytes;
    std::string text;
    for (const auto& [tag, value] : entries) {
        // Entries of both kinds go into the same list, so the check covers a path whichever of the
        // two the linker would use.
        if (tag == kTagRunpath || tag == kTagRpath) {
            if (!ReadString(elf, stringsOffset, stringsSize, value, "library search path", text, budget, file, why))
                return false;
            SplitEntries(text, path.entries);
        } else if (tag == kTagNeeded || tag == kTagAuxiliary || tag == kTagFilter) {
            if (!ReadString(elf, stringsOffset, stringsSize, value, "name of a library it needs", text, budget, file,
                            why))
                return false;
            // The linker searches its folders only for names without a slash, so a name with one
            // would get round any check of the search path.
            if (text.find('/') != std::string::npos) {
                why = file + ": it names the library \"" + text +
                      "\" by its path, which the linker loads from there whatever the search path says";
                return false;
            }
        }
    }
    return true;
}

// An empty list passes. The first entry that is not exactly the file's own folder ends the check,
// and even "$ORIGIN/" with a trailing slash is refused. The reason does not name the file, so the
// caller has to add it.
bool SearchPathIsOwnFolder(const std::vector<std::string>& entries, std::string& why) {
    for (const std::string& entry : entries) {
        if (entry == "$ORIGIN" || entry == "${ORIGIN}") continue;
        std::string rest = entry;
        for (const char* origin : {"$ORIGIN", "${ORIGIN}"})
            if (rest.compare(0, std::strlen(origin), origin) == 0) rest = rest.substr(std::strlen(origin));
        // The leading origin has been cut off, so a $ found now belongs to another variable. This
        // test comes first: "/opt/$LIB" is reported here and not as a fixed path, while
        // "$ORIGIN/../lib" leaves "/../lib" and falls through to the last branch.
        if (rest.find('$') != std::string::npos) {
            why = "its library search path \"" + entry + "\" takes a folder the system picks";
        } else if (entry.empty() || (entry[0] != '/' && entry[0] != '$')) {
            why = "its library search path \"" + entry + "\" names the current folder of whatever runs it";
        } else if (entry[0] == '/') {
            why = "its library search path \"" + entry + "\" names a folder by its path, where the file's own " +
                  "folder ($ORIGIN) is the only one the build gives: that folder may lie outside the machine root, " +
                  "or lead there through a link";
        } else {
            why = "its library search path \"" + entry + "\" leads from the file's own folder elsewhere, where " +
                  "its own folder ($ORIGIN) is the only one the build gives";
        }
        return false;
    }
    return true;
}
