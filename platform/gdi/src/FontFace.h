// One face of a TrueType font file: the file's bytes, the FreeType face made from
// exactly those bytes, and the sfnt tables that metrics come from. Every font answer
// reads one FontFace, so glyph ids, widths and font data always agree.
#pragma once

#include <sys/stat.h>
#include <win/types.h>
#include <win/ddi.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::gdi {

struct ColorPicture;
class ColorLayerTables;
class FontFace;
std::shared_ptr<const ColorPicture> ColorPictureOf(const FontFace& face, unsigned glyph, bool* broken, bool tell,
                                                   bool* unsupported, double ppem);
std::shared_ptr<const ColorLayerTables> ColorLayersOf(const FontFace& face, bool* broken, bool tell);

// FreeType's library and faces are not thread-safe; every font call holds this lock.
std::recursive_mutex& FontLock();
FT_Library FreeTypeLibrary();

// The bytes of a font file: a read-only mapping of a file, or a private copy.
class FontBlob {
public:
    static std::shared_ptr<FontBlob> MapFile(const std::string& nativePath);
    static std::shared_ptr<FontBlob> Copy(const void* data, size_t size);
    ~FontBlob();
    FontBlob(const FontBlob&) = delete;
    FontBlob& operator=(const FontBlob&) = delete;
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // The identity of the mapped file, looked at again: false for a copy, and when the
    // file may have changed since it was mapped (see SettledFile).
    bool Identity(ORV_FILE_IDENTITY& identity) const;
    // Whether the file is one of the system's installed fonts (listed by fontconfig), which
    // the converter finds again by itself: a job may name it instead of carrying it.
    bool Installed() const { return installed_; }
    void MarkInstalled() { installed_ = true; }

private:
    FontBlob() = default;
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
    bool installed_ = false;
    std::vector<uint8_t> owned_;
    std::string path_;
    struct stat mappedFile_ {};  // as it was when mapped
    timespec mappedAt_{};
};

// Whether the file found as `now` is the one found as `mapped` when it was mapped at
// `mappedAt`, unchanged since: any change moves its status change time forward, which
// no user can set back. A change within the clock step of the one before leaves that
// time alone, so a file changed shortly before it was mapped is not known unchanged. And
// only the administrator and `user` may be able to change it.
bool SettledFile(const struct stat& mapped, const struct stat& now, const timespec& mappedAt, uid_t user);

// Big-endian reads inside a byte range; out-of-range reads report failure instead of
// reading past the end.
class SfntReader {
public:
    SfntReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Has(size_t offset, size_t count) const { return offset <= size_ && count <= size_ - offset; }
    uint8_t U8(size_t offset) const { return Has(offset, 1) ? data_[offset] : 0; }
    uint16_t U16(size_t offset) const {
        return Has(offset, 2) ? static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]) : 0;
    }
    int16_t S16(size_t offset) const { return static_cast<int16_t>(U16(offset)); }
    uint32_t U32(size_t offset) const {
        return Has(offset, 4) ? (uint32_t(data_[offset]) << 24 | uint32_t(data_[offset + 1]) << 16 |
                                 uint32_t(data_[offset + 2]) << 8 | data_[offset + 3])
                              : 0;
    }
    int32_t S32(size_t offset) const { return static_cast<int32_t>(U32(offset)); }
    const uint8_t* At(size_t offset) const { return data_ + offset; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}

struct SfntTable {
    uint32_t tag;
    uint32_t checkSum;
    uint32_t offset;  // from the start of the file, also inside a collection
    uint32_t length;
};

// Names of a face, Windows English ones first.
struct FaceNames {
    std::u16string family;  // name 1
    std::u16string style;   // name 2
    std::u16string unique;  // name 3
    std::u16string full;    // name 4
};

// Charset coverage bits, one per charset the font mapper knows.
uint32_t CharsetBit(BYTE charset);
// The code page whose bytes a charset's text is in (DEFAULT_CHARSET: the ANSI code page).
UINT CharsetCodePage(BYTE charset);
// The charset of the process's ANSI code page.
BYTE AnsiCharset();
// Unicode of one byte in a single-byte code page, 0 when it has none.
char16_t ByteToUnicode(BYTE byte, UINT codePage);
// Charsets in the order the mapper falls back through them.
const std::vector<BYTE>& KnownCharsets();
// A character that every font covering the charset has.
const std::vector<char32_t>& CharsetSamples(BYTE charset);

class FontFace {
public:
    // Faces in a file: 1 for a single font, the member count for a collection, 0 when the
    // bytes are no sfnt font at all.
    static int CountFaces(const FontBlob& blob);
    // Opens member `index`: faces with TrueType outlines (glyf and loca) or CFF ones, or with
    // colour bitmaps (CBLC and CBDT) alone.
    static std::shared_ptr<FontFace> Open(std::shared_ptr<FontBlob> blob, int index, std::string* why);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    FT_Face Ft() const { return face_; }
    const FontBlob& Blob() const { return *blob_; }
    std::shared_ptr<const FontBlob> SharedBlob() const { return blob_; }
    int Index() const { return index_; }
    uint32_t FaceOffset() const { return faceOffset_; }
    const std::vector<SfntTable>& Tables() const { return tables_; }
    const SfntTable* FindTable(uint32_t tag) const;
    const FaceNames& Names() const { return names_; }
    // Every family name (name 1) and full name (name 4) in any language, for matching.
    const std::vector<std::u16string>& MatchNames() const { return matchNames_; }

    // Glyph of a Unicode code through the face's Windows character map (for symbol fonts
    // also code + 0xF000); 0 when the face has none.
    FT_UInt GlyphOfUnicode(uint32_t code) const;
    // Glyph of one byte in a code page; symbol fonts map byte + 0xF000.
    FT_UInt GlyphOfByte(BYTE byte, UINT codePage) const;
    // A hash of the face's data: its offset table and table directory (whose records hold
    // every table's checksum) and the bytes of every table but the outlines, which the
    // directory's checksums stand for. Worked out once a face.
    uint64_t DataHash() const;
    // The face as a job names it instead of carrying it (ORV_FACE_REFERENCE); false for a
    // face of no installed file, or of one that may have changed since it was mapped.
    bool Reference(ORV_FACE_REFERENCE& reference) const;
    // Advance width in font units, unhinted.
    int AdvanceUnits(FT_UInt glyph) const;
    // Scales the FreeType face to a character size (26.6 points at 72 dpi), when it is at
    // another. The caller holds the font lock.
    void UseSize(FT_F26Dot6 width, FT_F26Dot6 height) const;
    // The vertical form of a glyph (win/verticaltext.h), the glyph itself when it has none.
    FT_UInt VerticalForm(FT_UInt glyph) const;
    // Whether a glyph stands upright in a column, for text given by glyph index: the glyph
    // of a character that does, or a vertical form.
    bool UprightGlyph(FT_UInt glyph) const;
    bool IsSymbol() const { return symbol_; }
    // Whether the outlines are a Compact Font Format program (an OpenType 'CFF ' table).
    bool IsCff() const { return cff_; }
    // Whether its glyphs are in colour: pictures (CBLC and CBDT, or sbix; ColorGlyphs.h) drawn as
    // images, or layers of outlines each in its colour (COLR and CPAL), not outlines in the
    // text's colour alone.
    bool IsColor() const { return color_ || layered_; }
    bool HasColorPictures() const { return color_; }
    bool HasColorLayers() const { return layered_; }
    bool Covers(BYTE charset) const { return (charsets_ & CharsetBit(charset)) != 0; }
    uint32_t CharsetMask() const { return charsets_; }
    // Lowest and highest Unicode code with a glyph (BMP).
    char16_t FirstUnicode() const { return firstUnicode_; }
    char16_t LastUnicode() const { return lastUnicode_; }
    bool IsItalic() const;
    bool IsFixedPitch() const { return post.isFixedPitch != 0 || (os2.present && os2.panose[3] == 9); }
    int Weight() const { return os2.present && os2.weightClass ? os2.weightClass : (head.macStyle & 1 ? 700 : 400); }
    // FF_ family nibble from PANOSE and the family class.
    BYTE Family() const;
    // The four tag bytes of the face's tables as a little-endian DWORD, GetFontData style.
    static DWORD TagToDword(uint32_t tag);

    struct Head {
        uint16_t unitsPerEm = 1000;
        int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
        uint16_t macStyle = 0;
        uint16_t lowestRecPPEM = 0;
    } head;
    struct Hhea {
        int16_t ascender = 0, descender = 0, lineGap = 0;
        uint16_t advanceWidthMax = 0;
        int16_t caretSlopeRise = 1, caretSlopeRun = 0;
    } hhea;
    struct Os2 {
        bool present = false;
        uint16_t version = 0;
        int16_t xAvgCharWidth = 0;
        uint16_t weightClass = 0, widthClass = 5, fsType = 0;
        int16_t ySubscriptXSize = 0, ySubscriptYSize = 0, ySubscriptXOffset = 0, ySubscriptYOffset = 0;
        int16_t ySuperscriptXSize = 0, ySuperscriptYSize = 0, ySuperscriptXOffset = 0, ySuperscriptYOffset = 0;
        int16_t yStrikeoutSize = 0, yStrikeoutPosition = 0, sFamilyClass = 0;
        BYTE panose[10] = {};
        uint32_t unicodeRange[4] = {};
        uint16_t fsSelection = 0, firstCharIndex = 0, lastCharIndex = 0;
        int16_t typoAscender = 0, typoDescender = 0, typoLineGap = 0;
        uint16_t winAscent = 0, winDescent = 0;
        uint32_t codePageRange[2] = {};
        int16_t xHeight = 0, capHeight = 0;
        uint16_t defaultChar = 0, breakChar = 32;
    } os2;
    struct Post {
        int32_t italicAngle = 0;  // 16.16
        int16_t underlinePosition = 0, underlineThickness = 0;
        uint32_t isFixedPitch = 0;
    } post;

    // Ascent and descent in font units as the font mapper uses them (OS/2 win values,
    // hhea when there is no OS/2 table).
    int AscentUnits() const { return os2.present ? os2.winAscent : hhea.ascender; }
    int DescentUnits() const { return os2.present ? os2.winDescent : -hhea.descender; }

private:
    FontFace() = default;
    bool ParseDirectory(std::string* why);
    void ParseTables();
    void ParseNames();
    void ChooseCharmaps();
    void ComputeCoverage();

    std::shared_ptr<FontBlob> blob_;
    int index_ = 0;
    FT_Face face_ = nullptr;
    uint32_t faceOffset_ = 0;
    std::vector<SfntTable> tables_;
    FaceNames names_;
    std::vector<std::u16string> matchNames_;
    FT_CharMap windowsMap_ = nullptr;
    FT_CharMap format12_ = nullptr;  // characters beyond U+FFFF, where windowsMap_ is a format 4 one
    bool symbol_ = false;
    bool cff_ = false;
    bool color_ = false;
    // Decoded colour pictures (null: broken), and whether a damaged one was told.
    friend std::shared_ptr<const ColorPicture> ColorPictureOf(const FontFace&, unsigned, bool*, bool, bool*, double);
    mutable std::map<uint64_t, std::shared_ptr<const ColorPicture>> colorPictures_;  // by glyph << 32 | pixels an em
    mutable bool colorBrokenTold_ = false;
    mutable bool colorUnsupportedTold_ = false;
    bool layered_ = false;
    // The layer tables once read (null: none or damaged, `colorLayersWhy_` says how).
    friend std::shared_ptr<const ColorLayerTables> ColorLayersOf(const FontFace&, bool*, bool);
    mutable bool colorLayersRead_ = false;
    mutable std::shared_ptr<const ColorLayerTables> colorLayers_;
    mutable std::string colorLayersWhy_;
    uint32_t charsets_ = 0;
    mutable FT_F26Dot6 sizeWidth_ = 0, sizeHeight_ = 0;
    // Read when a vertical font first asks for them.
    mutable bool verticalRead_ = false, uprightRead_ = false;
    mutable std::vector<std::pair<uint16_t, uint16_t>> verticalForms_;
    mutable std::vector<bool> uprightGlyphs_;
    char16_t firstUnicode_ = 0, lastUnicode_ = 0;
    mutable uint64_t dataHash_ = 0;
    mutable bool hashed_ = false;
};

bool EqualNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace orv::gdi
