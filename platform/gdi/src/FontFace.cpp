// Font files, their faces and the sfnt tables metrics are taken from.
#include "FontFace.h"

#include "ColorGlyphs.h"

#include FT_PARAMETER_TAGS_H

#include <win/verticaltext.h>
#include <win/error.h>
#include <win/memory.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/locale.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include FT_ADVANCES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H

namespace orv::gdi {

// The lock, the library and the font lists live until the process ends: objects that
// are destroyed at exit still close their faces under the lock.
std::recursive_mutex& FontLock() {
    // Recursive because holders call one another: Open runs ComputeCoverage, whose GlyphOfUnicode
    // may lock again, UprightGlyph calls VerticalForm, and a face that fails inside Open is
    // destroyed while Open still holds the lock.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

FT_Library FreeTypeLibrary() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        // The initialiser runs once, so a failed start leaves null for the rest of the process;
        // Open tests for it and reports the face as unreadable.
        if (FT_Init_FreeType(&made) != 0) made = nullptr;
        return made;
    }();
    return library;
}

// ---- FontBlob -------------------------------------------------------------------------

namespace {

// The font files this process has mapped. A program at rest gives their pages back
// (SetProcessWorkingSetSize): they are only read, and come again from the file system's
// cache when a face is used again. A collection of CJK faces is ten and twenty megabytes
// a file.
std::mutex& MappedFontsLock() {
    // Kept apart from FontLock, since mapping, unmapping and page release need only the map below.
    // It is not recursive: no holder may call another function that takes it.
    static auto* lock = new std::mutex;
    return *lock;
}
std::map<const uint8_t*, size_t>& MappedFonts() {
    static auto* mapped = new std::map<const uint8_t*, size_t>;
    return *mapped;
}
void ReleaseMappedFontPages() {
    std::lock_guard<std::mutex> guard(MappedFontsLock());
    // The address range stays mapped, so pointers that FreeType and the table readers hold remain
    // valid; the next read faults the page in again from the file. Holding the lock keeps a blob's
    // destructor from unmapping a range during the loop.
    for (const auto& [data, size] : MappedFonts()) madvise(const_cast<uint8_t*>(data), size, MADV_DONTNEED);
}

}  // namespace

// Gives null with the last error set when the path cannot be opened, is not a regular file or
// cannot be mapped. An empty file is no error here: it gives a blob without a mapping.
std::shared_ptr<FontBlob> FontBlob::MapFile(const std::string& nativePath) {
    int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        orv::SetLastErrorFromErrno();
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        int saved = errno;
        close(fd);
        SetLastError(saved ? orv::Win32ErrorFromErrno(saved) : ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::shared_ptr<FontBlob> blob(new FontBlob);
    // mmap refuses a length of zero, so an empty file must leave before the call.
    if (info.st_size == 0) {
        close(fd);
        return blob;
    }
    void* mapped = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // errno is saved before close, which may overwrite it. The mapping does not need the
    // descriptor once it exists.
    int saved = errno;
    close(fd);
    if (mapped == MAP_FAILED) {
        SetLastError(orv::Win32ErrorFromErrno(saved));
        return nullptr;
    }
    blob->data_ = static_cast<const uint8_t*>(mapped);
    blob->size_ = static_cast<size_t>(info.st_size);
    blob->mapped_ = true;
    {
        // The static initialiser registers the releaser once, with the first file mapped, however
        // many follow.
        static const bool registered = (orv::AddWorkingSetReleaser(&ReleaseMappedFontPages), true);
        (void)registered;
        std::lock_guard<std::mutex> guard(MappedFontsLock());
        MappedFonts()[blob->data_] = blob->size_;
    }
    blob->path_ = nativePath;
    // Taken from the open descriptor, so it describes the file that was mapped even if the path
    // has since been given to another. Identity compares it, and the time read next, with what the
    // path leads to later.
    blob->mappedFile_ = info;
    clock_gettime(CLOCK_REALTIME, &blob->mappedAt_);
    return blob;
}

// Answers only while the path still leads to the very file that was mapped, unchanged by
// SettledFile's rules. A blob made by Copy has no file and gets false; identity is written only on
// success.
bool FontBlob::Identity(ORV_FILE_IDENTITY& identity) const {
    struct stat now;
    if (!mapped_ || stat(path_.c_str(), &now) != 0 || !SettledFile(mappedFile_, now, mappedAt_, geteuid()))
        return false;
    // Folds seconds and nanoseconds into one count: 2 s and 5 ns become 2000000005.
    auto nanoseconds = [](const timespec& t) { return LONGLONG(t.tv_sec) * 1000000000 + t.tv_nsec; };
    identity = {ULONGLONG(now.st_dev), ULONGLONG(now.st_ino), ULONGLONG(now.st_size), nanoseconds(now.st_mtim),
                nanoseconds(now.st_ctim)};
    return true;
}

// True when both states show the same device, inode, size and times, the last change was clearly
// before the mapping, and only root or the user owns the file, with no write permission for group
// or others.
bool SettledFile(const struct stat& mapped, const struct stat& now, const timespec& mappedAt, uid_t user) {
    // A write soon after the mapping could leave the same coarse time stamp and go unseen, so a
    // recent change counts as unsettled. A file changed at second 100 and mapped at 102 fails (102
    // < 102 is false); mapped at 103 it passes.
    constexpr time_t kClockStep = 2;  // seconds: the coarsest file times a file system keeps
    auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; };
    return S_ISREG(now.st_mode) && now.st_dev == mapped.st_dev && now.st_ino == mapped.st_ino &&
           now.st_size == mapped.st_size && same(now.st_mtim, mapped.st_mtim) && same(now.st_ctim, mapped.st_ctim) &&
           now.st_ctim.tv_sec + kClockStep < mappedAt.tv_sec && (now.st_uid == 0 || now.st_uid == user) &&
           !(now.st_mode & (S_IWGRP | S_IWOTH));
}

// The bytes are copied, so the caller may free its buffer on return. data_ points into owned_,
// which must therefore not be resized afterwards.
std::shared_ptr<FontBlob> FontBlob::Copy(const void* data, size_t size) {
    std::shared_ptr<FontBlob> blob(new FontBlob);
    const auto* bytes = static_cast<const uint8_t*>(data);
    blob->owned_.assign(bytes, bytes + size);
    blob->data_ = blob->owned_.data();
    blob->size_ = size;
    return blob;
}

FontBlob::~FontBlob() {
    if (!mapped_) return;
    {
        // The entry goes before the memory does. In the other order the releaser could touch an
        // unmapped range, or a new file mapped at the same address could lose its entry.
        std::lock_guard<std::mutex> guard(MappedFontsLock());
        MappedFonts().erase(data_);
    }
    munmap(const_cast<uint8_t*>(data_), size_);
}

// ---- charsets -------------------------------------------------------------------------

namespace {

// One charset with its code page and the two ways to tell whether a face covers it: a bit the face
// declares, or sample characters that must all have glyphs.
struct CharsetInfo {
    BYTE charset;
    UINT codePage;
    int codePageRangeBit;  // bit of OS/2 ulCodePageRange1
    std::vector<char32_t> samples;
};

const std::vector<CharsetInfo>& Charsets() {
    // The position of a row is its bit number in CharsetBit and in the charsets_ mask that
    // ComputeCoverage builds: RUSSIAN_CHARSET is the third row, so bit 2, value 4. Moving a row
    // changes those masks, and they have room for 32 rows.
    static const std::vector<CharsetInfo> table = {
        {ANSI_CHARSET, 1252, 0, {U'A', 0xE9}},
        {EASTEUROPE_CHARSET, 1250, 1, {0x0159, 0x0151}},
        {RUSSIAN_CHARSET, 1251, 2, {0x0416, 0x044F}},
        {GREEK_CHARSET, 1253, 3, {0x03A9, 0x03B1}},
        {TURKISH_CHARSET, 1254, 4, {0x011F, 0x0131}},
        {HEBREW_CHARSET, 1255, 5, {0x05D0}},
        {ARABIC_CHARSET, 1256, 6, {0x0627}},
        {BALTIC_CHARSET, 1257, 7, {0x0117, 0x012F}},
        {VIETNAMESE_CHARSET, 1258, 8, {0x01B0, 0x20AB}},
        {THAI_CHARSET, 874, 16, {0x0E01}},
        {SHIFTJIS_CHARSET, 932, 17, {0x3042, 0x65E5}},
        {GB2312_CHARSET, 936, 18, {0x4E2D, 0x6C49}},
        {HANGUL_CHARSET, 949, 19, {0xAC00}},
        {CHINESEBIG5_CHARSET, 950, 20, {0x4E2D, 0x6F22}},
        {JOHAB_CHARSET, 1361, 21, {0xAC00}},
        {SYMBOL_CHARSET, CP_SYMBOL, 31, {}},
    };
    return table;
}

const CharsetInfo* FindCharset(BYTE charset) {
    // AnsiCharset reads the table directly and does not come back here, so this cannot recurse.
    // Mac and OEM charsets have no row and share the ANSI one; any other charset without a row
    // gives null.
    if (charset == DEFAULT_CHARSET) charset = AnsiCharset();
    if (charset == MAC_CHARSET || charset == OEM_CHARSET) charset = ANSI_CHARSET;
    for (const auto& info : Charsets())
        if (info.charset == charset) return &info;
    return nullptr;
}

}  // namespace

uint32_t CharsetBit(BYTE charset) {
    const CharsetInfo* info = FindCharset(charset);
    // The distance from the start of the table is the row number. An unknown charset gives an
    // empty mask, which matches no face.
    return info ? 1u << (info - Charsets().data()) : 0;
}

UINT CharsetCodePage(BYTE charset) {
    // Answered before the table is asked, so a system code page without a row is kept: with 65001
    // this returns 65001, where the lookup would go through ANSI_CHARSET and give 1252.
    if (charset == DEFAULT_CHARSET) return GetACP();
    const CharsetInfo* info = FindCharset(charset);
    return info ? info->codePage : 1252;
}

// The charset whose row has the system code page: 1251 gives RUSSIAN_CHARSET, and a page with no
// row, such as 65001, gives ANSI_CHARSET.
BYTE AnsiCharset() {
    UINT acp = GetACP();
    for (const auto& info : Charsets())
        if (info.codePage == acp) return info.charset;
    return ANSI_CHARSET;
}

const std::vector<BYTE>& KnownCharsets() {
    static const std::vector<BYTE> list = [] {
        std::vector<BYTE> out;
        for (const auto& info : Charsets()) out.push_back(info.charset);
        return out;
    }();
    return list;
}

const std::vector<char32_t>& CharsetSamples(BYTE charset) {
    // The function returns a reference, so the empty answer for an unknown charset needs an object
    // that outlives the call.
    static const std::vector<char32_t> none;
    const CharsetInfo* info = FindCharset(charset);
    return info ? info->samples : none;
}

char16_t ByteToUnicode(BYTE byte, UINT codePage) {
    // Conversions are cached per code page: the widths and placement calls ask for the
    // same 256 bytes over and over.
    static std::mutex lock;
    static std::map<UINT, std::array<char16_t, 256>> cache;
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(codePage);
    if (found == cache.end()) {
        std::array<char16_t, 256> table{};
        for (int b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            WCHAR out[2] = {0, 0};
            // A byte that is no character by itself, such as a lead byte of code page 932, fails
            // the conversion and stays 0 in the table; GlyphOfByte takes 0 as having no glyph.
            if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &in, 1, out, 2) == 1) table[b] = out[0];
        }
        found = cache.emplace(codePage, table).first;
    }
    return found->second[byte];
}

// Folds one UTF-16 unit at a time, so letters outside the Basic Multilingual Plane, stored as
// surrogate pairs, are not case-folded as characters.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (u16tolower(a[i]) != u16tolower(b[i])) return false;
    return true;
}

// ---- FontFace -------------------------------------------------------------------------

int FontFace::CountFaces(const FontBlob& blob) {
    // Zero means that this is no font the code can open. The result also bounds the index in Open,
    // and ParseDirectory relies on that when it reads a collection's offsets.
    SfntReader file(blob.Data(), blob.Size());
    if (!file.Has(0, 12)) return 0;
    uint32_t version = file.U32(0);
    if (version == Tag('t', 't', 'c', 'f')) {
        uint32_t count = file.U32(8);
        // The array of offsets must lie inside the file: three faces need 12 bytes from offset 12,
        // so at least 24 in all. The upper limit refuses absurd counts.
        if (count == 0 || count > 10000 || !file.Has(12, size_t(count) * 4)) return 0;
        return static_cast<int>(count);
    }
    if (version == 0x00010000 || version == Tag('t', 'r', 'u', 'e') || version == Tag('O', 'T', 'T', 'O')) return 1;
    return 0;
}

// The steps depend on one another. ParseDirectory checks all table bounds before anything reads
// the tables, and ComputeCoverage needs both the OS/2 fields from ParseTables and the maps from
// ChooseCharmaps. On failure the result is null and why, if given, holds the reason.
std::shared_ptr<FontFace> FontFace::Open(std::shared_ptr<FontBlob> blob, int index, std::string* why) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    std::string ignored;
    if (!why) why = &ignored;
    int faces = blob ? CountFaces(*blob) : 0;
    if (faces == 0) {
        *why = "not a TrueType font";
        return nullptr;
    }
    if (index < 0 || index >= faces) {
        *why = "no such face in the collection";
        return nullptr;
    }
    std::shared_ptr<FontFace> face(new FontFace);
    // FreeType reads from this memory for as long as the face is open and makes no copy, so the
    // face must share ownership of the blob.
    face->blob_ = std::move(blob);
    face->index_ = index;
    if (!face->ParseDirectory(why)) return nullptr;
    // A face with sbix pictures and outlines: FreeType would take it for one of bitmaps alone,
    // unscaled; its outlines are wanted, and its pictures are read here (ColorGlyphs.h).
    FT_Parameter ignoreSbix{FT_PARAM_TAG_IGNORE_SBIX, nullptr};
    FT_Open_Args args{};
    args.flags = FT_OPEN_MEMORY;
    args.memory_base = face->blob_->Data();
    args.memory_size = static_cast<FT_Long>(face->blob_->Size());
    if (face->FindTable(Tag('s', 'b', 'i', 'x')) &&
        (face->cff_ || (face->FindTable(Tag('g', 'l', 'y', 'f')) && face->FindTable(Tag('l', 'o', 'c', 'a'))))) {
        args.flags |= FT_OPEN_PARAMS;
        args.num_params = 1;
        args.params = &ignoreSbix;
    }
    if (!FreeTypeLibrary() || FT_Open_Face(FreeTypeLibrary(), &args, index, &face->face_) != 0) {
        // Leaves nothing for the destructor to close, as it runs for this half-built face on
        // return.
        face->face_ = nullptr;
        *why = "FreeType cannot read the face";
        return nullptr;
    }
    // A face of colour bitmaps alone is not scalable to FreeType, so color_ lets it through.
    if (!FT_IS_SFNT(face->face_) || (!FT_IS_SCALABLE(face->face_) && !face->color_)) {
        *why = "not a scalable sfnt face";
        return nullptr;
    }
    face->ParseTables();
    // Metrics are expressed in these units, so a value outside the range would spoil every
    // scaling. Common values such as 1000 and 2048 pass.
    if (face->head.unitsPerEm < 16 || face->head.unitsPerEm > 16384) {
        *why = "bad units per em";
        return nullptr;
    }
    face->ParseNames();
    face->ChooseCharmaps();
    face->ComputeCoverage();
    return face;
}

FontFace::~FontFace() {
    // Closing a face changes the shared library object, hence the lock. The destructor body runs
    // before the members are destroyed, so the blob's memory is still there for FT_Done_Face.
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    if (face_) FT_Done_Face(face_);
}

uint64_t FontFace::DataHash() const {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    // Computed once and remembered; the bytes of an open face are not expected to change.
    if (hashed_) return dataHash_;
    // FNV-1a over eight-byte words: the tables hashed are small beside the outlines.
    uint64_t hash = 0xcbf29ce484222325ull;
    auto add = [&](const uint8_t* data, size_t size) {
        size_t i = 0;
        // Twenty bytes are taken as two words and then four single bytes. Words are read in the
        // machine's byte order, so hashes compare only between machines of the same order.
        for (; i + 8 <= size; i += 8) {
            uint64_t word;
            std::memcpy(&word, data + i, 8);
            hash = (hash ^ word) * 0x100000001b3ull;
        }
        for (; i < size; ++i) hash = (hash ^ data[i]) * 0x100000001b3ull;
    };
    const uint8_t* file = blob_->Data();
    // The whole directory is hashed, with each table's tag, checksum, offset and length. The
    // outline tables skipped below thus still count through their records, without their pages
    // being read.
    add(file + faceOffset_, 12 + 16 * tables_.size());
    for (const SfntTable& t : tables_) {
        if (t.tag == Tag('C', 'F', 'F', ' ') || t.tag == Tag('C', 'F', 'F', '2') || t.tag == Tag('g', 'l', 'y', 'f') ||
            t.tag == Tag('l', 'o', 'c', 'a'))
            continue;
        add(file + t.offset, t.length);  // inside the file: ParseDirectory checked every table
    }
    dataHash_ = hash;
    hashed_ = true;
    return hash;
}

// Cleared first, so a refused face does not leave a caller's old values behind. Only an installed
// font whose file still passes Identity gets a reference.
bool FontFace::Reference(ORV_FACE_REFERENCE& reference) const {
    reference = {};
    if (!blob_->Installed() || !blob_->Identity(reference.file)) return false;
    reference.faceIndex = static_cast<ULONG>(index_);
    reference.hash = DataHash();
    return true;
}

bool FontFace::ParseDirectory(std::string* why) {
    SfntReader file(blob_->Data(), blob_->Size());
    // The offsets of a collection follow its 12-byte header, four bytes each: face 2 has its
    // offset at byte 20. Open has already checked the index against the count.
    if (file.U32(0) == Tag('t', 't', 'c', 'f')) faceOffset_ = file.U32(12 + 4 * size_t(index_));
    size_t base = faceOffset_;
    if (!file.Has(base, 12)) {
        *why = "offset table outside the file";
        return false;
    }
    uint16_t count = file.U16(base + 4);
    if (!file.Has(base + 12, size_t(count) * 16)) {
        *why = "table directory outside the file";
        return false;
    }
    // Table offsets count from the start of the file, in a collection too. One table out of bounds
    // refuses the whole face, which lets later code add offset to the data pointer without
    // checking again.
    for (uint16_t i = 0; i < count; ++i) {
        size_t record = base + 12 + size_t(i) * 16;
        SfntTable table{file.U32(record), file.U32(record + 4), file.U32(record + 8), file.U32(record + 12)};
        if (!file.Has(table.offset, table.length)) {
            *why = "a table lies outside the file";
            return false;
        }
        tables_.push_back(table);
    }
    // Outlines as quadratic curves (glyf and loca) or as a Compact Font Format program, or
    // colour pictures (CBLC and CBDT) in their place.
    cff_ = FindTable(Tag('C', 'F', 'F', ' ')) != nullptr;
    // The pointers FindTable returns from here on point into tables_, which must not grow while
    // they are in use.
    const bool outlines = cff_ || (FindTable(Tag('g', 'l', 'y', 'f')) && FindTable(Tag('l', 'o', 'c', 'a')));
    const SfntTable* cblc = FindTable(Tag('C', 'B', 'L', 'C'));
    std::string colorWhy = "no outlines (neither glyf and loca nor CFF) nor colour bitmaps (CBLC and CBDT, or sbix)";
    color_ = cblc && FindTable(Tag('C', 'B', 'D', 'T')) &&
             ColorTablesUsable(blob_->Data() + cblc->offset, cblc->length, &colorWhy);
    // The pictures of an sbix table are located by glyph: the face's count of them (maxp) is needed.
    const SfntTable* sbix = FindTable(Tag('s', 'b', 'i', 'x'));
    const SfntTable* maxp = FindTable(Tag('m', 'a', 'x', 'p'));
    // The glyph count is a 16-bit value at offset 4 of maxp, hence the six bytes.
    if (!color_ && sbix && maxp && maxp->length >= 6)
        color_ = SbixTableUsable(blob_->Data() + sbix->offset, sbix->length,
                                 SfntReader(blob_->Data() + maxp->offset, maxp->length).U16(4), &colorWhy);
    // Layers are of outline glyphs; pictures, where a face has both, are taken first.
    const SfntTable* colr = FindTable(Tag('C', 'O', 'L', 'R'));
    layered_ = !color_ && outlines && colr && ColorLayersPresent(blob_->Data() + colr->offset, colr->length);
    if (!outlines && !color_) {
        *why = colorWhy;
        return false;
    }
    // Only these are required besides the glyphs. OS/2, name and post may be absent, and the
    // parsers then leave their fields at the initial values.
    if (!FindTable(Tag('h', 'e', 'a', 'd')) || !FindTable(Tag('h', 'h', 'e', 'a')) ||
        !FindTable(Tag('c', 'm', 'a', 'p'))) {
        *why = "head, hhea or cmap missing";
        return false;
    }
    return true;
}

const SfntTable* FontFace::FindTable(uint32_t tag) const {
    // The first record wins if a tag appears twice; null means the face lacks the table.
    for (const auto& table : tables_)
        if (table.tag == tag) return &table;
    return nullptr;
}

DWORD FontFace::TagToDword(uint32_t tag) {
    // Reverses the four bytes, since Windows font calls take a tag with its first letter in the
    // lowest byte: 'head' is 0x68656164 here and becomes 0x64616568.
    return (tag >> 24) | ((tag >> 8) & 0xFF00) | ((tag << 8) & 0xFF0000) | (tag << 24);
}

void FontFace::ParseTables() {
    // A missing table gives a reader over zero bytes, so the length checks below fail and its
    // fields are left alone.
    auto reader = [&](uint32_t tag) {
        const SfntTable* table = FindTable(tag);
        return table ? SfntReader(blob_->Data() + table->offset, table->length) : SfntReader(nullptr, 0);
    };
    SfntReader h = reader(Tag('h', 'e', 'a', 'd'));
    if (h.Has(0, 54)) {
        head.unitsPerEm = h.U16(18);
        head.xMin = h.S16(36);
        head.yMin = h.S16(38);
        head.xMax = h.S16(40);
        head.yMax = h.S16(42);
        head.macStyle = h.U16(44);
        head.lowestRecPPEM = h.U16(46);
    } else {
        // Makes Open refuse the face, as zero lies below its smallest units per em.
        head.unitsPerEm = 0;
    }
    SfntReader hh = reader(Tag('h', 'h', 'e', 'a'));
    if (hh.Has(0, 36)) {
        hhea.ascender = hh.S16(4);
        hhea.descender = hh.S16(6);
        hhea.lineGap = hh.S16(8);
        hhea.advanceWidthMax = hh.U16(10);
        hhea.caretSlopeRise = hh.S16(18);
        hhea.caretSlopeRun = hh.S16(20);
    }
    SfntReader o = reader(Tag('O', 'S', '/', '2'));
    // 78 bytes is the length of a version 0 table. A shorter one counts as absent, and IsItalic,
    // Family and ComputeCoverage then rely on other evidence.
    if (o.Has(0, 78)) {
        os2.present = true;
        os2.version = o.U16(0);
        os2.xAvgCharWidth = o.S16(2);
        os2.weightClass = o.U16(4);
        os2.widthClass = o.U16(6);
        os2.fsType = o.U16(8);
        os2.ySubscriptXSize = o.S16(10);
        os2.ySubscriptYSize = o.S16(12);
        os2.ySubscriptXOffset = o.S16(14);
        os2.ySubscriptYOffset = o.S16(16);
        os2.ySuperscriptXSize = o.S16(18);
        os2.ySuperscriptYSize = o.S16(20);
        os2.ySuperscriptXOffset = o.S16(22);
        os2.ySuperscriptYOffset = o.S16(24);
        os2.yStrikeoutSize = o.S16(26);
        os2.yStrikeoutPosition = o.S16(28);
        os2.sFamilyClass = o.S16(30);
        for (int i = 0; i < 10; ++i) os2.panose[i] = o.U8(32 + i);
        for (int i = 0; i < 4; ++i) os2.unicodeRange[i] = o.U32(42 + 4 * i);
        os2.fsSelection = o.U16(62);
        os2.firstCharIndex = o.U16(64);
        os2.lastCharIndex = o.U16(66);
        os2.typoAscender = o.S16(68);
        os2.typoDescender = o.S16(70);
        os2.typoLineGap = o.S16(72);
        os2.winAscent = o.U16(74);
        os2.winDescent = o.U16(76);
        // Both the version and the length are checked, because a table may claim a version whose
        // fields it is too short to hold.
        if (os2.version >= 1 && o.Has(78, 8)) {
            os2.codePageRange[0] = o.U32(78);
            os2.codePageRange[1] = o.U32(82);
        }
        if (os2.version >= 2 && o.Has(86, 8)) {
            os2.xHeight = o.S16(86);
            os2.capHeight = o.S16(88);
            os2.defaultChar = o.U16(90);
            os2.breakChar = o.U16(92);
        }
    }
    SfntReader p = reader(Tag('p', 'o', 's', 't'));
    if (p.Has(0, 16)) {
        post.italicAngle = p.S32(4);
        post.underlinePosition = p.S16(8);
        post.underlineThickness = p.S16(10);
        post.isFixedPitch = p.U32(12);
    }
}

void FontFace::ParseNames() {
    const SfntTable* table = FindTable(Tag('n', 'a', 'm', 'e'));
    if (!table) return;
    SfntReader n(blob_->Data() + table->offset, table->length);
    uint16_t count = n.U16(2);
    size_t strings = n.U16(4);
    LANGID user = GetUserDefaultLangID();
    // Rank of the record that gave each name so far; lower is better.
    int rank[5] = {99, 99, 99, 99, 99};
    std::u16string* slots[5] = {nullptr, &names_.family, &names_.style, &names_.unique, &names_.full};
    for (uint16_t i = 0; i < count; ++i) {
        size_t record = 6 + size_t(i) * 12;
        if (!n.Has(record, 12)) break;
        uint16_t platform = n.U16(record), encoding = n.U16(record + 2), language = n.U16(record + 4);
        uint16_t id = n.U16(record + 6), length = n.U16(record + 8);
        size_t offset = strings + n.U16(record + 10);
        // A record with an unwanted id or a string outside the table is skipped alone, while a
        // record outside the table ends the loop, as those after it would be outside too.
        if (id < 1 || id > 4 || !n.Has(offset, length)) continue;
        std::u16string text;
        if (platform == 3 || platform == 0) {
            // The strings are 16-bit units; an odd last byte is dropped, so five bytes give two
            // units.
            for (size_t k = 0; k + 1 < length; k += 2) text.push_back(static_cast<char16_t>(n.U16(offset + k)));
        } else if (platform == 1 && encoding == 0) {
            for (size_t k = 0; k < length; ++k) text.push_back(n.U8(offset + k));  // Latin-1 stand-in for MacRoman
        } else {
            continue;
        }
        while (!text.empty() && text.back() == 0) text.pop_back();
        if (text.empty()) continue;
        // Family and full names are gathered in every language, whatever their rank, so that a
        // font can be asked for by any of them.
        if (id == 1 || id == 4) matchNames_.push_back(text);
        int r = 9;
        if (platform == 3 && language == user) r = 0;
        else if (platform == 3 && language == 0x409) r = 1;
        else if (platform == 3) r = 2;
        else if (platform == 0) r = 3;
        else if (platform == 1 && language == 0) r = 4;
        // For a German user the German Windows name (0) replaces the English one (1), which
        // replaces those of other languages (2). Equal ranks keep the earlier record.
        if (r < rank[id]) {
            rank[id] = r;
            *slots[id] = text;
        }
    }
    if (names_.family.empty() && face_->family_name) {
        for (const char* c = face_->family_name; *c; ++c) names_.family.push_back(static_cast<unsigned char>(*c));
        matchNames_.push_back(names_.family);
    }
    // The order matters: full takes the family name first, so that unique can then take it from
    // full.
    if (names_.full.empty()) names_.full = names_.family;
    if (names_.unique.empty()) names_.unique = names_.full;
}

void FontFace::ChooseCharmaps() {
    // The first Windows format 4 subtable, as the system's own cmap reader takes it; a
    // format 12 subtable or FreeType's choice only when there is none.
    FT_CharMap format12 = nullptr, mac = nullptr;
    for (int i = 0; i < face_->num_charmaps; ++i) {
        FT_CharMap map = face_->charmaps[i];
        // One symbol map marks the whole face, even if another map is chosen for its text.
        if (map->platform_id == 3 && map->encoding_id == 0) symbol_ = true;
        long format = FT_Get_CMap_Format(map);
        if (map->platform_id == 3 && format == 4 && !windowsMap_) windowsMap_ = map;
        if (map->platform_id == 3 && map->encoding_id == 10 && !format12) format12 = map;
        if (map->platform_id == 1 && map->encoding_id == 0 && !mac) mac = map;
    }
    // When format 12 serves as the main map, format12_ stays unset and GlyphOfUnicode sends every
    // code through the main one.
    if (!windowsMap_) windowsMap_ = format12;
    else if (format12 != windowsMap_) format12_ = format12;
    if (!windowsMap_ && FT_Select_Charmap(face_, FT_ENCODING_UNICODE) == 0) windowsMap_ = face_->charmap;
    if (!windowsMap_) windowsMap_ = mac;
    if (!windowsMap_ && face_->num_charmaps > 0) windowsMap_ = face_->charmaps[0];
    // The glyph lookups use whichever map is active in face_, so this must be the chosen one
    // between calls.
    if (windowsMap_) FT_Set_Charmap(face_, windowsMap_);
}

FT_UInt FontFace::GlyphOfUnicode(uint32_t code) const {
    if (!windowsMap_) return 0;
    if (code > 0xFFFF && format12_) {
        // The format 4 map the face draws its text with ends at U+FFFF: the face's format 12
        // map names what lies beyond.
        std::lock_guard<std::recursive_mutex> guard(FontLock());
        // The active map is state of the shared face: it is switched and put back under the lock,
        // or later lookups would go to the wrong map.
        FT_Set_Charmap(face_, format12_);
        const FT_UInt glyph = FT_Get_Char_Index(face_, code);
        FT_Set_Charmap(face_, windowsMap_);
        return glyph;
    }
    FT_UInt glyph = FT_Get_Char_Index(face_, code);
    // Symbol fonts keep their glyphs at U+F000 to U+F0FF: code 0x41 without a glyph is tried again
    // as 0xF041.
    if (glyph == 0 && symbol_ && code < 0x100) glyph = FT_Get_Char_Index(face_, 0xF000 + code);
    return glyph;
}

FT_UInt FontFace::GlyphOfByte(BYTE byte, UINT codePage) const {
    if (!windowsMap_) return 0;
    // The byte selects the symbol glyph directly, so the code page plays no part.
    if (symbol_) return FT_Get_Char_Index(face_, 0xF000 + byte);
    char16_t code = ByteToUnicode(byte, codePage);
    return code ? FT_Get_Char_Index(face_, code) : 0;
}

int FontFace::AdvanceUnits(FT_UInt glyph) const {
    FT_Fixed advance = 0;
    // A glyph number past the end is measured as glyph 0, the missing-glyph shape. The result is
    // in font units, and 0 if FreeType fails.
    if (glyph >= static_cast<FT_UInt>(face_->num_glyphs)) glyph = 0;
    if (FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return static_cast<int>(advance);
}

void FontFace::UseSize(FT_F26Dot6 width, FT_F26Dot6 height) const {
    if (width == sizeWidth_ && height == sizeHeight_) return;
    // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 768 means 12 pixels per em. The
    // size is remembered only on success, and setting it on face_ by another path would make the
    // early return wrong.
    if (FT_Set_Char_Size(face_, width, height, 72, 72) == 0) sizeWidth_ = width, sizeHeight_ = height;
}

FT_UInt FontFace::VerticalForm(FT_UInt glyph) const {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    if (!verticalRead_) {
        // Set before reading, so a missing or damaged table is not tried again on each call.
        verticalRead_ = true;
        // A damaged table gives no vertical forms: the glyphs are shown as they are.
        if (const SfntTable* gsub = FindTable(Tag('G', 'S', 'U', 'B')))
            ReadVerticalForms(blob_->Data() + gsub->offset, gsub->length, verticalForms_);
    }
    // Needs the pairs sorted by glyph. With (5,90) and (8,91), glyph 8 finds 91, while 7 lands on
    // the same pair, differs and is returned unchanged. Comparing with the full glyph number also
    // rejects one cut down by the 16-bit cast.
    const auto found =
        std::lower_bound(verticalForms_.begin(), verticalForms_.end(), std::make_pair(uint16_t(glyph), uint16_t(0)));
    return found != verticalForms_.end() && found->first == glyph ? found->second : glyph;
}

bool FontFace::UprightGlyph(FT_UInt glyph) const {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    // The table is built on the first call by walking the active character map once; later calls
    // only look up a bit.
    if (!uprightRead_) {
        uprightRead_ = true;
        uprightGlyphs_.assign(static_cast<size_t>(face_->num_glyphs), false);
        if (windowsMap_) {
            FT_UInt g = 0;
            for (FT_ULong c = FT_Get_First_Char(face_, &g); g != 0; c = FT_Get_Next_Char(face_, c, &g))
                if (g < uprightGlyphs_.size() && StandsUprightInColumn(static_cast<char32_t>(c)))
                    uprightGlyphs_[g] = true;
        }
        // Called only so that verticalForms_ is filled. The substitutes in it are already drawn
        // for vertical text, so they count as upright.
        VerticalForm(0);
        for (const auto& [from, to] : verticalForms_)
            if (to < uprightGlyphs_.size()) uprightGlyphs_[to] = true;
    }
    return glyph < uprightGlyphs_.size() && uprightGlyphs_[glyph];
}

// Bit 0 of fsSelection and bit 1 of macStyle each mean italic; either is enough.
bool FontFace::IsItalic() const { return (os2.present && (os2.fsSelection & 1)) || (head.macStyle & 2); }

BYTE FontFace::Family() const {
    // Fixed pitch decides before any design class, so a monospaced face with serifs is still
    // FF_MODERN.
    if (IsFixedPitch()) return FF_MODERN;
    if (os2.present) {
        switch (os2.panose[0]) {
        case 2:
            // For Latin text faces the second PANOSE digit is the serif style: 11 to 13 are sans
            // serif, 2 to 10 have serifs. Other values fall through to the family class below.
            if (os2.panose[1] >= 11 && os2.panose[1] <= 13) return FF_SWISS;
            if (os2.panose[1] >= 2 && os2.panose[1] <= 10) return FF_ROMAN;
            break;
        case 3:
            return FF_SCRIPT;
        case 4:
        case 5:
            return FF_DECORATIVE;
        }
        // The class is the high byte: 0x0803 gives 8, sans serif. Without a usable class the face
        // ends as FF_SWISS.
        switch (os2.sFamilyClass >> 8) {
        case 1: case 2: case 3: case 4: case 5: case 7:
            return FF_ROMAN;
        case 8:
            return FF_SWISS;
        case 9: case 12:
            return FF_DECORATIVE;
        case 10:
            return FF_SCRIPT;
        }
    }
    return FF_SWISS;
}

void FontFace::ComputeCoverage() {
    const auto& table = Charsets();
    // With both words zero the face declares nothing, and the sample characters decide instead.
    bool ranges = os2.present && (os2.codePageRange[0] | os2.codePageRange[1]) != 0;
    for (size_t i = 0; i < table.size(); ++i) {
        const CharsetInfo& info = table[i];
        bool covered;
        if (info.charset == SYMBOL_CHARSET) covered = symbol_;
        else if (ranges) covered = (os2.codePageRange[0] >> info.codePageRangeBit) & 1;
        else {
            covered = !info.samples.empty();
            // All the samples must have glyphs; one missing character denies the charset.
            for (char32_t c : info.samples) covered = covered && GlyphOfUnicode(c) != 0;
        }
        // Uses the row number, not the OS/2 bit: Shift-JIS is bit 17 in the font but row 10 here,
        // matching CharsetBit.
        if (covered) charsets_ |= 1u << i;
    }
    if (os2.present && os2.firstCharIndex) {
        firstUnicode_ = os2.firstCharIndex;
        lastUnicode_ = os2.lastCharIndex;
    } else if (windowsMap_) {
        FT_UInt glyph = 0;
        FT_ULong code = FT_Get_First_Char(face_, &glyph);
        if (glyph) firstUnicode_ = static_cast<char16_t>(code > 0xFFFF ? 0xFFFF : code);
        // Codes come in ascending order, so the last one stored is the highest up to U+FFFF, the
        // most a char16_t can hold.
        while (glyph && code <= 0xFFFF) {
            lastUnicode_ = static_cast<char16_t>(code);
            code = FT_Get_Next_Char(face_, code, &glyph);
        }
    }
}

}  // namespace orv::gdi
