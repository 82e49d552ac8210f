// The kept font list's layout: the magic "ORVFONTS", then little-endian fields; a string is
// a 32-bit length and its bytes (UTF-16 strings: their code units); last, the 64-bit FNV-1a
// hash of every byte before it. The list is put in place without a flush (it is made again
// when lost), so a power cut may leave it torn, zeros where its bytes were: the hash tells
// such a list from a whole one where its fields alone would not.
#include "KeptFontList.h"

#include <win/types.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orv::gdi {

namespace {

constexpr char kMagic[8] = {'O', 'R', 'V', 'F', 'O', 'N', 'T', 'S'};
// 2: the list holds faces with CFF outlines too; a list of layout 1 lacks them.
// 3: the hash at the end.
// 4: colour faces are found for emoji; the linked families of layout 3 never name one.
// 5: a link says which presentation it was asked for.
constexpr uint32_t kLayout = 5;
// Far beyond any real system, so that damage cannot ask for gigabytes.
constexpr uint32_t kMaxCount = 1u << 20;
// Counted in the length field's own unit, so a UTF-16 string at the limit takes 131072 bytes.
constexpr uint32_t kMaxString = 1u << 16;
// 64 MiB; ReadKeptFontList compares the file's size with it before it allocates the buffer, and a
// file of exactly this size is still read.
constexpr off_t kMaxFileSize = 64 << 20;

uint64_t Fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    // The cast matters where char is signed: a byte such as 0xE9 would be sign-extended and flip
    // the upper bits of the hash as well. The product wraps modulo 2^64, as FNV-1a needs.
    for (char c : bytes) hash = (hash ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return hash;
}

class Writer {
public:
    void U8(uint8_t v) { bytes_.push_back(static_cast<char>(v)); }
    void U32(uint32_t v) {
        // Shifting puts the low byte first whatever the host's byte order: 0x00000105 becomes 05
        // 01 00 00.
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Text(std::string_view s) {
        U32(static_cast<uint32_t>(s.size()));
        bytes_.append(s);
    }
    void Text(std::u16string_view s) {
        // The length counts code units, not bytes: a string of three units writes 3 and then six
        // bytes, and Reader::Text doubles the count to match.
        U32(static_cast<uint32_t>(s.size()));
        for (char16_t c : s) U8(static_cast<uint8_t>(c)), U8(static_cast<uint8_t>(c >> 8));
    }
    std::string Take() {
        // The hash is computed before U64 appends anything, so it covers every field but not
        // itself. Nothing may be written after this, and the writer is spent once its bytes are
        // moved out.
        U64(Fnv1a(bytes_));
        return std::move(bytes_);
    }

private:
    std::string bytes_;
};

// A cursor over bytes it does not own, which must outlive it. Each read checks what is left before
// it advances, so at_ never passes the end and bytes_.size() - at_ cannot wrap. A failed read
// returns false, which lets Decode chain reads with && and stop at the first bad field.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool U8(uint8_t& v) {
        if (at_ >= bytes_.size()) return Fail("ends inside a field");
        v = static_cast<uint8_t>(bytes_[at_++]);
        return true;
    }
    bool U32(uint32_t& v) {
        uint64_t wide = 0;
        if (!Unsigned(4, wide)) return false;
        v = static_cast<uint32_t>(wide);
        return true;
    }
    bool U64(uint64_t& v) { return Unsigned(8, v); }
    bool I32(int32_t& v) {
        uint32_t u = 0;
        if (!U32(u)) return false;
        // Undoes the unsigned cast made in Encode: 0xFFFFFFFF comes back as -1.
        v = static_cast<int32_t>(u);
        return true;
    }
    bool I64(int64_t& v) {
        uint64_t u = 0;
        if (!U64(u)) return false;
        v = static_cast<int64_t>(u);
        return true;
    }
    bool Flag(bool& v) {
        uint8_t b = 0;
        if (!U8(b)) return false;
        if (b > 1) return Fail("a flag is neither 0 nor 1");
        v = b != 0;
        return true;
    }
    // A count of items that each take at least `least` bytes.
    bool Count(uint32_t& n, size_t least) {
        if (!U32(n)) return false;
        // The cap is tested first, so the product stays small. With 100 bytes left and items of at
        // least 45, a count of 2 passes (90) and 3 is refused (135), before the caller's loop adds
        // a single item.
        if (n > kMaxCount || n * least > bytes_.size() - at_) return Fail("a count exceeds what follows it");
        return true;
    }
    bool Text(std::string& s) {
        uint32_t n = 0;
        if (!U32(n)) return false;
        if (n > kMaxString || n > bytes_.size() - at_) return Fail("a string is longer than what follows it");
        s.assign(bytes_.substr(at_, n));
        at_ += n;
        return true;
    }
    bool Text(std::u16string& s) {
        uint32_t n = 0;
        if (!U32(n)) return false;
        if (n > kMaxString || 2ull * n > bytes_.size() - at_) return Fail("a string is longer than what follows it");
        s.resize(n);
        // Both bytes go through uint8_t so that neither is sign-extended: E9 00 must give 0x00E9,
        // not 0xFFE9.
        for (uint32_t i = 0; i < n; ++i, at_ += 2)
            s[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes_[at_]) | static_cast<uint8_t>(bytes_[at_ + 1]) << 8);
        return true;
    }
    bool Magic() {
        if (bytes_.size() < sizeof kMagic || std::memcmp(bytes_.data(), kMagic, sizeof kMagic) != 0)
            return Fail("not a kept font list");
        // Sets the position rather than advancing it, so this has to be the first read.
        at_ = sizeof kMagic;
        return true;
    }
    // The hash of everything read so far, then the end.
    bool HashAndEnd() {
        // Taken before U64 moves at_ past the stored hash. The fields read so far decide where the
        // hash lies; it is not looked for in the last eight bytes.
        const uint64_t expected = Fnv1a(bytes_.substr(0, at_));
        uint64_t found = 0;
        if (!U64(found)) return false;
        if (found != expected) {
            // Steps back so that the reported offset is where the hash starts.
            at_ -= 8;
            return Fail("the hash does not match the bytes (the list is torn or damaged)");
        }
        return at_ == bytes_.size() || Fail("bytes follow the list");
    }
    bool Fail(const char* what) {
        // Only the first reason is kept, with the offset where reading stopped.
        if (why_.empty()) why_ = std::string(what) + " at offset " + std::to_string(at_);
        return false;
    }
    const std::string& Why() const { return why_; }

private:
    bool Unsigned(int size, uint64_t& v) {
        if (bytes_.size() - at_ < static_cast<size_t>(size)) return Fail("ends inside a field");
        v = 0;
        // Widened before the shift, because shifting a 32-bit int by 32 or more is undefined.
        for (int i = 0; i < size; ++i) v |= uint64_t(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
        at_ += size;
        return true;
    }

    std::string_view bytes_;
    size_t at_ = 0;
    std::string why_;
};

}  // namespace

PathStamp PathStamp::Of(const std::string& path) {
    PathStamp stamp;
    stamp.path = path;
    struct stat st;
    // Any failure of stat counts as a missing path and leaves the other fields zero, so a path
    // still missing compares equal and one that has since appeared does not. stat follows symbolic
    // links: the stamp is the target's, and a link turned to another file shows as a change.
    if (stat(path.c_str(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

std::vector<std::string> KeptFontList::CurrentEnvironment() {
    // StillTrue compares the whole vector in order, so adding, removing or moving a name here
    // makes lists already kept read as stale.
    static const char* const names[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "HOME",
                                        "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "XDG_CACHE_HOME",     "LANG",
                                        "LC_ALL",          "LC_CTYPE",        "FC_LANG"};
    std::vector<std::string> environment;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // Unset and empty stay apart: "HOME" against "HOME=".
        environment.push_back(value ? std::string(name) + "=" + value : std::string(name));
    }
    return environment;
}

// The two comparisons in memory come before the stat of each path, and the first difference ends
// the check. `why` is written only when the answer is false.
bool KeptFontList::StillTrue(uint32_t currentFontconfigVersion, std::string& why) const {
    if (fontconfigVersion != currentFontconfigVersion) {
        why = "made by fontconfig " + std::to_string(fontconfigVersion);
        return false;
    }
    if (environment != CurrentEnvironment()) {
        why = "made in another environment";
        return false;
    }
    for (const PathStamp& stamp : stamps)
        if (!(PathStamp::Of(stamp.path) == stamp)) {
            why = stamp.path + " changed";
            return false;
        }
    return true;
}

// Decode reads these fields in exactly this order and width, so a change here needs the same
// change there and a new kLayout.
std::string KeptFontList::Encode() const {
    Writer w;
    for (char c : kMagic) w.U8(static_cast<uint8_t>(c));
    w.U32(kLayout);
    w.U32(fontconfigVersion);
    w.U32(static_cast<uint32_t>(environment.size()));
    for (const auto& variable : environment) w.Text(variable);
    w.U32(static_cast<uint32_t>(stamps.size()));
    for (const auto& s : stamps) {
        w.Text(s.path);
        w.U8(s.exists);
        w.U64(s.device);
        w.U64(s.inode);
        w.U64(s.size);
        // A time before 1970 is negative; the cast keeps its bits and I64 restores the sign.
        w.U64(static_cast<uint64_t>(s.seconds));
        w.U64(static_cast<uint64_t>(s.nanoseconds));
    }
    w.U32(static_cast<uint32_t>(faces.size()));
    for (const auto& f : faces) {
        w.Text(f.path);
        w.U32(static_cast<uint32_t>(f.index));
        w.U32(static_cast<uint32_t>(f.names.size()));
        for (const auto& name : f.names) w.Text(name);
        w.Text(f.family);
        w.Text(f.style);
        w.U32(static_cast<uint32_t>(f.weight));
        w.U8(f.italic);
        w.U32(static_cast<uint32_t>(f.widthClass));
        w.U32(f.charsets);
    }
    w.U32(static_cast<uint32_t>(linked.size()));
    for (const auto& [key, family] : linked) {
        w.Text(std::get<0>(key));
        w.U32(static_cast<uint32_t>(std::get<1>(key)));
        w.U8(std::get<2>(key));
        w.U32(static_cast<uint32_t>(std::get<3>(key)));
        w.U8(static_cast<uint8_t>(std::get<4>(key)));
        w.Text(family);
    }
    return w.Take();
}

// Everything is read into a local list that replaces *this only after the hash matches, so a
// failure leaves the object as it was. Once `ok` is false, every later read and loop is skipped.
bool KeptFontList::Decode(std::string_view bytes, std::string& why) {
    Reader r(bytes);
    KeptFontList list;
    uint32_t layout = 0, n = 0;
    bool ok = r.Magic() && r.U32(layout) && (layout == kLayout || r.Fail("another layout")) &&
              r.U32(list.fontconfigVersion) && r.Count(n, 4);
    for (uint32_t i = 0; ok && i < n; ++i) ok = r.Text(list.environment.emplace_back());
    // The smallest stamp: 4 bytes for an empty path's length, 1 for the flag and five fields of 8,
    // 45 in all. This and the minimums below must follow any change of the fields.
    ok = ok && r.Count(n, 45);
    for (uint32_t i = 0; ok && i < n; ++i) {
        PathStamp& s = list.stamps.emplace_back();
        ok = r.Text(s.path) && r.Flag(s.exists) && r.U64(s.device) && r.U64(s.inode) && r.U64(s.size) &&
             r.I64(s.seconds) && r.I64(s.nanoseconds);
    }
    // The smallest face: eight 4-byte fields (three of them lengths of empty strings, one the
    // count of names) and the italic flag, 33 bytes.
    ok = ok && r.Count(n, 33);
    for (uint32_t i = 0; ok && i < n; ++i) {
        KeptFace& f = list.faces.emplace_back();
        uint32_t names = 0;
        ok = r.Text(f.path) && r.I32(f.index) && r.Count(names, 4);
        for (uint32_t k = 0; ok && k < names; ++k) ok = r.Text(f.names.emplace_back());
        ok = ok && r.Text(f.family) && r.Text(f.style) && r.I32(f.weight) && r.Flag(f.italic) &&
             r.I32(f.widthClass) && r.U32(f.charsets);
    }
    // The smallest link: two empty strings, weight and character at 4 bytes each, and two single
    // bytes, 18 in all.
    ok = ok && r.Count(n, 18);
    for (uint32_t i = 0; ok && i < n; ++i) {
        std::u16string family, found;
        int32_t weight = 0;
        bool italic = false;
        uint32_t code = 0;
        uint8_t presentation = 0;
        // The presentation is checked as a plain number before it is cast, so no link holds a
        // value outside the enum.
        ok = r.Text(family) && r.I32(weight) && r.Flag(italic) && r.U32(code) && r.U8(presentation) &&
             (presentation <= uint8_t(Presentation::Text) || r.Fail("a link's presentation is none known")) &&
             r.Text(found);
        if (ok)
            list.linked.emplace_back(LinkKey{std::move(family), weight, italic, code, Presentation(presentation)},
                                     std::move(found));
    }
    // The hash can be checked only once the fields have shown where it lies, so the reads above
    // must withstand damaged bytes by their own checks.
    if (!(ok && r.HashAndEnd())) {
        why = r.Why();
        return false;
    }
    *this = std::move(list);
    return true;
}

// `why` must be empty on entry: the steps before Decode use it as their failure flag, and leftover
// text would turn a good read into a failure.
bool ReadKeptFontList(const std::string& path, KeptFontList& list, std::string& why) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use fstat
    // on this descriptor, so they concern the very file that is read even if the path is renamed
    // over meanwhile.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = path + ": not a regular file";
    } else if (st.st_uid != geteuid() || (st.st_mode & 022)) {
        // 022 is the write bits of group and others: mode 0644 passes, 0664 does not.
        why = path + ": another user owns it or can write it";
    } else if (st.st_size > kMaxFileSize) {
        why = path + ": larger than any font list";
    } else {
        // An empty file gives an empty buffer, which Decode refuses for lack of the magic.
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            // Zero means the file ended before the size fstat gave, as when it was cut short
            // meanwhile; the length check after the loop reports it.
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        if (done != bytes.size()) why = path + ": could not be read whole";
    }
    close(fd);
    if (!why.empty()) return false;
    if (!list.Decode(bytes, why)) {
        why = path + ": " + why;
        return false;
    }
    return true;
}

bool WriteKeptFontList(const std::string& path, const KeptFontList& list) {
    const std::string bytes = list.Encode();
    // The temporary file lies in the same folder because rename cannot cross file systems. mkstemp
    // writes the chosen name over the X's in place, and rename and unlink use that name.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());  // made 0600
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    // close stands first so that the descriptor is released even after a short write; it can also
    // report a write error that came late.
    const bool written = close(fd) == 0 && done == bytes.size();
    // rename replaces the old list in one step, so another process opening the path finds the old
    // list or the new one, never a half-written mix. On failure the old list stays and only the
    // temporary file is removed.
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace orv::gdi
