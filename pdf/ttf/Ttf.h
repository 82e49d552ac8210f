// CTtf: the tables of one TrueType font and the questions the PDF writer and the
// spool-file reader ask of it (glyphs, metrics, names, character maps, vertical forms),
// with subsetting and font-file output. Fonts come from spool files written by other
// processes, so every offset, count and length in them is checked against the table it
// lies in; a damaged font is refused with the error report.
//
// The tables stay as the font file stores them (big-endian) and are read through
// checked accessors; nothing is converted in place, so there is nothing to convert back
// before the font is written.
#pragma once

#include <win/gdi.h>

#include <array>
#include <memory>
#include <vector>

#include "TtfBytes.h"

// One record of the table directory. An entry whose table was not loaded, or whose data
// was dropped, has no data and is not written. A table's bytes are replaced whole or
// changed through Writable, never where another font may see them, so a copy of a font
// shares its tables with the original: a subset of a font of many megabytes copies only
// what it builds.
struct CTtfTable {
    char tag[4] = {};  // all zero for an entry that was not loaded
    DWORD checkSum = 0;

    const BYTE* Data() const { return length_ ? bytes_.get() : nullptr; }
    DWORD Length() const { return length_; }
    bool Empty() const { return length_ == 0; }
    TtfSpan Span() const { return TtfSpan(Data(), length_); }
    bool Is(const char* name) const;

    // New contents: the vector's own storage (none when it is empty).
    void Set(std::vector<BYTE> bytes);
    // New contents of `length` bytes, left for the caller to fill. Throws std::bad_alloc.
    BYTE* Allocate(DWORD length);
    // Contents read where they lie, which `keeper` keeps readable; never written there.
    void Borrow(const BYTE* data, DWORD length, std::shared_ptr<const void> keeper);
    void Drop();
    // The bytes to change in place, copied first when another font shares them. Throws
    // std::bad_alloc.
    BYTE* Writable();

private:
    std::shared_ptr<BYTE[]> bytes_;
    DWORD length_ = 0;
    bool borrowed_ = false;
};

struct TtfHorzMetrics {
    WORD advanceWidth;
    SHORT lsb;
};

// A family name of the PDF font: 8-bit text for platform 1, UTF-16 units in host order
// for platform 3, each ended by a zero within the 66 bytes.
struct TtfFaceName {
    SHORT platformID;
    SHORT encodingID;
    SHORT languageID;
    BYTE name[66];
};
static_assert(sizeof(TtfFaceName) == 72, "three numbers and the 66-byte name");

// The Mac OS Roman character set for the bytes 0x20 to 0xFF (0xBD is U+2126, 0xDB is
// U+20AC; 0x7F and 0xF0 have no character): how format 0 character maps are read.
extern const WORD g_ttfByteToUnicode[224];

// Subsetting flags: which character-map subtables the subset gets.
#define TTF_SUBSET_CMAP_BYTE 0x01     // format 0, platform 1 encoding 0
#define TTF_SUBSET_CMAP_UNICODE 0x10  // format 4, platform 3

class CTtf {
public:
    CTtf();
    // Loads the font selected in dc (mode 2); mode 0 builds an empty object.
    CTtf(HDC dc, int mode);
    // Shares every table with the original and parses the copy.
    CTtf(const CTtf& other);
    CTtf& operator=(const CTtf&) = delete;
    virtual ~CTtf();

    void Empty();
    // Mode 2 fetches the font selected in dc table by table with GetFontData; mode 0 only
    // empties the object.
    BOOL LoadFromDC(HDC dc, int mode);
    // A whole font file in memory (an embedded font, a file read from disk).
    BOOL LoadFromImage(const BYTE* image, DWORD size);

    virtual BOOL Parse();
    // TRUE for every table; a subclass keeps only what it needs.
    virtual BOOL IsTableWanted(const char tag[4], BOOL forLoading);

    BOOL IsCollection() const { return collection_; }
    // Whether the outlines are a CFF program (a 'CFF ' table) rather than glyf and loca.
    BOOL IsCff() const { return FindTable("CFF ") != nullptr; }
    CTtfTable* FindTable(const char tag[4], WORD* index = nullptr);
    const CTtfTable* FindTable(const char tag[4]) const;
    CTtfTable* FirstTable();
    CTtfTable* NextTable();
    // Installs new contents for the entry and parses it as if it had been loaded.
    BOOL ReplaceTable(CTtfTable* entry, std::vector<BYTE> data);
    // Frees the data of every table that IsTableWanted(tag, FALSE) refuses.
    void DropUnwantedTables();

    // Glyph outline bytes as stored; 0 (data null) for a glyph without them.
    DWORD GetGlyphData(WORD glyph, const BYTE** data, DWORD* length) const;
    BOOL GetHorMetric(WORD glyph, TtfHorzMetrics* metric) const;
    WORD GetUnitsPerEm() const { return head_ ? unitsPerEm_ : 0; }
    WORD GetNumGlyphs() const { return maxp_ ? numGlyphs_ : 0; }
    // The advance scaled to size units per em, rounded half up; 0 for glyph 0.
    LONG GetAdvanceWidth(WORD glyph, LONG size) const;
    // The space glyph when it draws nothing, else 0.
    WORD GetEmptySpaceGlyph();
    void GetCharRange(WORD* first, WORD* last) const;
    BOOL IsBold() const;
    // The face's own weight: OS/2's weight class, else 700 for a bold face and 400.
    int GetWeight() const;
    BOOL IsItalic() const;
    // The first matching name record's string into buffer (at most bufferSize - 2 bytes,
    // cut at a whole unit, then two zero bytes); strings of platforms 0 and 3 come out as
    // UTF-16 units in host order. Returns the bytes copied, 0 when there is no such name.
    int GetName(WORD platformID, WORD encodingID, WORD languageID, WORD nameID, BYTE* buffer,
                DWORD bufferSize) const;
    // Encoding records whose subtable is that of an earlier record.
    int GetSharedSubtableCount() const { return sharedSubtables_; }

    // Character mapping.
    BOOL HasUnicodeCmap() const { return format4_.segCount != 0; }
    BOOL HasByteCmap() const { return hasFormat0_; }
    BOOL IsSymbolOrUnicodeCmap() const { return HasUnicodeCmap() && format4_.encodingID < 2; }
    DWORD GetCodePage() const { return format4_.codePage; }
    WORD GetGlyphIndex(WORD code) const;
    // The glyph of a character up to U+10FFFF: beyond U+FFFF from the (3, 10) format 12
    // subtable; 0 when the font has none.
    WORD GetGlyphOfChar(DWORD character) const;
    // A character's glyph by the map of every plane (format 12); 0 without one.
    WORD GetGlyphOfPlanes(DWORD character) const;
    BOOL GetGlyphIndices(LPCWSTR text, int count, WORD* glyphs) const;
    WORD GetCodeFromGlyph(WORD glyph) const;
    // The character glyph stands for: GetCodeFromGlyph's code, else the Unicode value (up to
    // U+10FFFF) of the (3, 10) format 12 subtable; 0 when neither names the glyph.
    DWORD GetCharFromGlyph(WORD glyph) const;
    // text receives count codes and a terminating 0.
    void GlyphsToText(const WORD* glyphs, int count, LPWSTR text) const;
    // Whether the glyph indices GDI reports for this font are the font's own.
    BOOL UseGdiGlyphs(HDC dc);
    BOOL GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, GCP_RESULTSW* results,
                               DWORD flags);
    // The vertical form of a glyph (win/verticaltext.h), or the glyph itself.
    WORD GetVerticalGlyph(WORD glyph) const;

    // The cell above and below the baseline in font units, as GDI measures a line: OS/2's
    // Windows ascent and descent, else hhea's ascender and descender.
    void GetCellExtent(int* ascent, int* descent) const;

    // Subsetting and output. codes and glyphs are parallel slots: slot k is the byte code
    // 0x20 + k with its Unicode value; glyphs come back renumbered (2 upwards). A slot
    // `turned` (when given) holds its glyph standing upright in a column of vertical text:
    // turned a quarter anticlockwise and moved so that on a line turned by 270 degrees its
    // em box fills the line's cell (win/verticaltext.h).
    BOOL CreateSubset(const WORD* codes, WORD* glyphs, int count, DWORD flags, const BYTE* turned = nullptr);
    BOOL SetFaceNames(const TtfFaceName* faces, int count, BOOL bold, BOOL italic);
    BOOL WriteFont(HANDLE file);
    BOOL GetFontFileData(std::vector<BYTE>* data);

protected:
    virtual BOOL ParseTable(CTtfTable* entry);
    virtual BOOL ParseLateTable(CTtfTable* entry);
    // Called for every name record while the name table is parsed; FALSE fails the parse.
    virtual BOOL OnNameRecord(const TtfSpan& name, DWORD recordOffset);

private:
    struct CmapFormat4 {
        WORD encodingID = 0;
        DWORD codePage = 0;
        WORD segCount = 0;  // 0: none kept
        DWORD end = 0, start = 0, delta = 0, rangeOffset = 0;  // array offsets in the cmap table
        bool ordered = false;  // every segment's first code <= its last, the last codes rising
    };

    void ClearParsed();
    template <typename Visit>
    void VisitFormat4(Visit visit) const;
    BOOL Refuse(const char* tag) const;
    BOOL ParseHead(CTtfTable* entry);
    BOOL ParseHhea(CTtfTable* entry);
    BOOL ParseMaxp(CTtfTable* entry);
    BOOL ParseOS2(CTtfTable* entry);
    BOOL ParseName(CTtfTable* entry);
    BOOL ParsePost(CTtfTable* entry);
    BOOL ParseHmtx(CTtfTable* entry);
    BOOL ParseLoca(CTtfTable* entry);
    BOOL ParseCmap(CTtfTable* entry);
    BOOL ParseCmapSubtable(const TtfSpan& cmap, WORD platformID, WORD encodingID, DWORD offset, bool check);
    BOOL ParseGlyphSubs(CTtfTable* entry);
    DWORD Location(DWORD glyph) const;

    DWORD sfntVersion_ = 0;
    bool loaded_ = false;
    bool collection_ = false;
    std::vector<CTtfTable> tables_;

    // Parsed state; every pointer names an entry of tables_.
    CTtfTable* head_ = nullptr;
    CTtfTable* hhea_ = nullptr;
    CTtfTable* maxp_ = nullptr;
    CTtfTable* os2_ = nullptr;
    CTtfTable* name_ = nullptr;
    CTtfTable* post_ = nullptr;
    CTtfTable* glyf_ = nullptr;
    CTtfTable* loca_ = nullptr;
    CTtfTable* hmtx_ = nullptr;
    CTtfTable* cmap_ = nullptr;
    WORD unitsPerEm_ = 0;
    bool longLocations_ = false;
    WORD numGlyphs_ = 0;
    WORD numberOfHMetrics_ = 0;
    std::vector<DWORD> glyphNames_;  // offsets of the post table's length-prefixed names
    std::array<BYTE, 256> format0_ = {};
    bool hasFormat0_ = false;
    CmapFormat4 format4_;
    // GetCodeFromGlyph's answers by glyph, made at its first call (a lookup changes no
    // answer, so a const method fills them in; one font is not used by two threads at once).
    mutable std::vector<WORD> codeOfGlyph_;
    mutable bool codeOfGlyphMade_ = false;
    // GetGlyphIndex's answers for the codes below 256, each plus one (0: not asked yet): text
    // asks them glyph by glyph.
    mutable std::array<DWORD, 256> lowGlyphs_ = {};
    WORD LookUpGlyphIndex(WORD code) const;
    DWORD format12Groups_ = 0;  // offset of the kept (3, 10) format 12 groups in the cmap table
    DWORD format12Count_ = 0;   // 0: none kept
    int sharedSubtables_ = 0;
    std::vector<WORD> vertFrom_, vertTo_;  // sorted by vertFrom_, first substitution only
    WORD emptySpaceGlyph_ = 0;
    WORD tableCursor_ = 0;
    int gdiGlyphs_ = -1;
};
