// The font mapper: collections, outlines other than TrueType, charsets, styles, and
// the font data of a collection member.
#include <win/error.h>
#include <win/codepage.h>
#include <algorithm>
#include <vector>

#include "FontTestSupport.h"

namespace orv::test {
namespace {

// Member 0 of this collection is not used here: offsets and reference faces below take index 1,
// which has to be the Mono face for the checks to hold.
const std::string kZenHei = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

// Reads a big-endian 32-bit number, as font files store them. Each char goes through uint8_t first
// because a signed char such as 0xE8 would otherwise widen to a negative value and set the bits
// above it. Bytes 00 01 00 2C give 0x0001002C. The caller must keep at + 3 inside the string.
uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

// Walks the member's own table directory as GetFontData returns it, and compares each table with
// the raw file and with FreeType opened on the same member.
TEST(FontMapper, CollectionMemberGivesItsOwnDirectoryAndTables) {
    FontDc dc;
    dc.Select("WenQuanYi Zen Hei Mono", -1000);
    ASSERT_EQ(dc.Face(), "WenQuanYi Zen Hei Mono");
    std::string file = ReadBytes(kZenHei);
    ASSERT_EQ(file.substr(0, 4), "ttcf");
    // A collection starts with a 12-byte header, followed by one 32-bit offset per member, so the
    // offset of member 1 is at byte 16.
    uint32_t memberOffset = Be32(file, 12 + 4 * 1);

    char head[12];
    ASSERT_EQ(GetFontData(dc.Get(), 0, 0, head, 12), 12u);
    EXPECT_EQ(std::string(head, 12), file.substr(memberOffset, 12)) << "the member's offset table, not ttcf";
    // The table count is the big-endian 16-bit number at byte 4. The directory is the 12-byte
    // header plus one 16-byte record per table, so 17 tables would take 284 bytes.
    int tables = uint8_t(head[4]) << 8 | uint8_t(head[5]);
    std::string directory(12 + 16 * tables, '\0');
    ASSERT_EQ(GetFontData(dc.Get(), 0, 0, directory.data(), DWORD(directory.size())), directory.size());
    ReferenceFace ref(kZenHei, 1);
    for (int i = 0; i < tables; ++i) {
        const char* record = directory.data() + 12 + 16 * i;
        // GetFontData wants the tag with its first letter in the lowest byte, the reverse of the
        // order in the file: "cmap" becomes 0x70616D63. FreeType takes it big-endian, 0x636D6170,
        // which is why its call below uses Be32 on the same record.
        DWORD tag = DWORD(uint8_t(record[0])) | DWORD(uint8_t(record[1])) << 8 | DWORD(uint8_t(record[2])) << 16 |
                    DWORD(uint8_t(record[3])) << 24;
        // Table offsets in a collection count from the start of the file, not of the member, so
        // they index file directly and memberOffset must not be added.
        uint32_t offset = Be32(directory, 12 + 16 * i + 8), length = Be32(directory, 12 + 16 * i + 12);
        std::string table(length, '\0');
        ASSERT_EQ(GetFontData(dc.Get(), tag, 0, table.data(), length), length);
        EXPECT_EQ(table, file.substr(offset, length)) << std::string(record, 4);
        // FreeType's view of the same member agrees on every table.
        FT_ULong refLength = 0;
        // With no buffer and a length of 0, FreeType only reports how long the table is.
        ASSERT_EQ(FT_Load_Sfnt_Table(ref.Get(), Be32(directory, 12 + 16 * i), 0, nullptr, &refLength), 0);
        EXPECT_EQ(refLength, length);
    }
    // Glyph ids come from the same member.
    WORD glyph = 0;
    GetGlyphIndicesW(dc.Get(), u"\u4e2d", 1, &glyph, 0);
    EXPECT_EQ(glyph, ref.Glyph(0x4E2D));
    EXPECT_NE(glyph, 0);
}

// Covers the edges of a GetFontData read, then proves that the bytes it returns are a complete
// font by opening them with FreeType.
TEST(FontMapper, FontDataReadsPartsAndRejectsWhatIsNotThere) {
    FontDc dc;
    dc.Select("Arial", -1000);
    std::string file = ReadBytes(kLiberation + "LiberationSans-Regular.ttf");
    char part[8];
    EXPECT_EQ(GetFontData(dc.Get(), 0, 100, part, 8), 8u);
    EXPECT_EQ(std::string(part, 8), file.substr(100, 8));
    // Eight bytes are asked for but only three remain, so the call succeeds with a count of 3.
    // Starting beyond the end, as the next call does, is an error instead.
    EXPECT_EQ(GetFontData(dc.Get(), 0, DWORD(file.size()) - 3, part, 8), 3u) << "the rest of the font";
    EXPECT_EQ(GetFontData(dc.Get(), 0, DWORD(file.size()) + 1, part, 8), GDI_ERROR);
    // Cleared first, so that a nonzero code afterwards can only have been set by the failing call.
    SetLastError(0);
    EXPECT_EQ(GetFontData(dc.Get(), TableTag("CFF "), 0, nullptr, 0), GDI_ERROR);
    EXPECT_NE(GetLastError(), 0u) << "a missing table leaves an error code";
    std::string loaded = dc.FontData();
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    // FreeType reads from the caller's memory without copying it, so loaded has to stay alive and
    // unchanged until FT_Done_Face.
    ASSERT_EQ(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(loaded.data()), FT_Long(loaded.size()), 0,
                                 &face),
              0);
    EXPECT_STREQ(face->family_name, "Liberation Sans");
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(FontMapper, FacesWithCffOutlinesAreChosenByName) {
    // The CJK family exists only with CFF outlines: its face is taken as a TrueType one is,
    // its font data the OpenType font with its CFF table.
    FontDc dc;
    dc.Select("Noto Sans CJK JP", -1000, FW_NORMAL, 0, SHIFTJIS_CHARSET);
    EXPECT_EQ(dc.Face(), "Noto Sans CJK JP");
    EXPECT_NE(GetFontData(dc.Get(), TableTag("CFF "), 0, nullptr, 0), GDI_ERROR);
    // An OpenType font has its outlines in either "CFF " or "glyf". The failure here shows that no
    // TrueType face was put in place of the requested one.
    EXPECT_EQ(GetFontData(dc.Get(), TableTag("glyf"), 0, nullptr, 0), GDI_ERROR);
    char version[4] = {};
    EXPECT_EQ(GetFontData(dc.Get(), 0, 0, version, 4), 4u);
    EXPECT_EQ(std::string(version, 4), "OTTO");
    TEXTMETRICA tm{};
    GetTextMetricsA(dc.Get(), &tm);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    WORD glyph = 0;
    GetGlyphIndicesW(dc.Get(), u"\u3042", 1, &glyph, 0);
    EXPECT_NE(glyph, 0);
    // Its outlines as cubic curves.
    GLYPHMETRICS metrics{};
    // FIXED holds its fraction before its integer part, so {0, 1} is 1.0 and this is the identity
    // matrix.
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // A null buffer asks for the size in bytes. The second call must then fill exactly that many.
    const DWORD size = GetGlyphOutlineW(dc.Get(), u'\u3042', GGO_NATIVE, &metrics, 0, nullptr, &identity);
    ASSERT_NE(size, GDI_ERROR);
    std::vector<BYTE> outline(size);
    ASSERT_EQ(GetGlyphOutlineW(dc.Get(), u'\u3042', GGO_NATIVE, &metrics, size, outline.data(), &identity), size);
    bool cubic = false;
    // The buffer is a run of contours, each a TTPOLYGONHEADER followed by its curves. header.cb
    // counts the whole contour, header included, so adding it leads to the next one.
    for (size_t at = 0; at + sizeof(TTPOLYGONHEADER) <= size;) {
        TTPOLYGONHEADER header;
        std::memcpy(&header, &outline[at], sizeof header);
        // These two checks keep the walk going: a cb of 0 would never advance it, and one that is
        // too large would lead the inner loop past the buffer.
        ASSERT_GE(header.cb, sizeof header);
        ASSERT_LE(at + header.cb, size_t(size));
        for (size_t curve = at + sizeof header; curve + 4 <= at + header.cb;) {
            // A curve record is a 16-bit kind, a 16-bit point count and then the points. The
            // values are copied out with memcpy, which needs no alignment of the byte buffer.
            WORD kind, points;
            std::memcpy(&kind, &outline[curve], 2);
            std::memcpy(&points, &outline[curve + 2], 2);
            EXPECT_NE(kind, TT_PRIM_QSPLINE);
            if (kind == TT_PRIM_CSPLINE) {
                cubic = true;
                EXPECT_EQ(points % 3, 0) << "two control points and an end point each";
            }
            // Four bytes for kind and count, then the points: one cubic curve has 3 points of 8
            // bytes each, so the step is 28.
            curve += 4 + size_t(points) * sizeof(POINTFX);
        }
        at += header.cb;
    }
    EXPECT_TRUE(cubic);
}

// Each case asks for a face and charset, then checks the name and the charset that were realised.
// The two can both differ from the request.
TEST(FontMapper, FacesAndFallbacks) {
    struct Case {
        const char* face;
        BYTE charset;
        LONG weight;
        BYTE italic;
        const char* expected;
        BYTE expectedCharset;
    };
    // The rows show the order of preference: a known name is replaced by its counterpart whatever
    // its case, a leading @ is carried over to the result, and an unknown or empty name falls back
    // by charset. So an empty name gives DejaVu Sans for ANSI but WenQuanYi Zen Hei for GB2312.
    const Case cases[] = {
        {"Arial", DEFAULT_CHARSET, FW_NORMAL, 0, "Liberation Sans", ANSI_CHARSET},
        {"@Arial", ANSI_CHARSET, FW_NORMAL, 0, "@Liberation Sans", ANSI_CHARSET},
        {"times new roman", RUSSIAN_CHARSET, FW_NORMAL, 0, "Liberation Serif", RUSSIAN_CHARSET},
        {"Courier", ANSI_CHARSET, FW_BOLD, 0, "Liberation Mono", ANSI_CHARSET},
        {"Symbol", SYMBOL_CHARSET, FW_NORMAL, 0, "DejaVu Sans", ANSI_CHARSET},
        {"No Such Face", ANSI_CHARSET, FW_NORMAL, 0, "DejaVu Sans", ANSI_CHARSET},
        {"", ANSI_CHARSET, FW_NORMAL, 0, "DejaVu Sans", ANSI_CHARSET},
        {"MS Mincho", SHIFTJIS_CHARSET, FW_NORMAL, 0, "IPAMincho", SHIFTJIS_CHARSET},
        {"", GB2312_CHARSET, FW_NORMAL, 0, "WenQuanYi Zen Hei", GB2312_CHARSET},
        {"IPA\xe6\x98\x8e\xe6\x9c\x9d", SHIFTJIS_CHARSET, FW_NORMAL, 0, "IPAMincho", SHIFTJIS_CHARSET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        FontDc dc;
        // 0xE6 occurs only in the row with the localised name, whose bytes are UTF-8. That row
        // goes through the wide call with the same name in UTF-16, and c.face then serves just for
        // the trace.
        if (std::string(c.face).find('\xe6') != std::string::npos) {
            // A localised family name selects the face too.
            LOGFONTW lf{};
            lf.lfHeight = -20;
            lf.lfCharSet = c.charset;
            std::u16string face = u"IPA\u660e\u671d";
            // Copies the five characters without a terminator. The zeroed lf supplies it.
            std::copy(face.begin(), face.end(), lf.lfFaceName);
            dc.Select(CreateFontIndirectW(&lf));
        } else {
            dc.Select(c.face, -20, c.weight, c.italic, c.charset);
        }
        EXPECT_EQ(dc.Face(), c.expected);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc.Get(), &tm);
        EXPECT_EQ(tm.tmCharSet, c.expectedCharset);
    }
}

TEST(FontMapper, MissingStylesAreSimulated) {
    FontDc dc;
    // IPAMincho has no bold and no italic face.
    dc.Select("IPAMincho", -1000, FW_BOLD, TRUE, SHIFTJIS_CHARSET);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc.Get(), &tm);
    // The metrics report the style that was asked for, although the face behind them is the
    // regular one.
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_NE(tm.tmItalic, 0);
    // Widths are those of the face: no emboldening.
    FontDc plain;
    plain.Select("IPAMincho", -1000, FW_NORMAL, 0, SHIFTJIS_CHARSET);
    int bold = 0, normal = 0;
    GetCharWidthA(dc.Get(), 'W', 'W', &bold);
    GetCharWidthA(plain.Get(), 'W', 'W', &normal);
    EXPECT_EQ(bold, normal);
    // The simulation leaves the font data alone: both contexts return the same bytes.
    EXPECT_EQ(dc.FontData(), plain.FontData());
    // A face that exists is taken rather than simulated.
    FontDc real;
    real.Select("Liberation Serif", -1000, FW_BOLD, TRUE);
    // Comparing whole files tells a real bold italic face from a simulated one, which would return
    // the bytes of another file.
    EXPECT_EQ(real.FontData(), ReadBytes(kLiberation + "LiberationSerif-BoldItalic.ttf"));
    // Regular DejaVu Sans, not its condensed or extra-light faces.
    FontDc regular;
    regular.Select("DejaVu Sans", -1000);
    EXPECT_EQ(regular.FontData(), ReadBytes(kDejaVu + "DejaVuSans.ttf"));
}

// Runs the enumeration three times with one filter: all charsets, a single charset, and a callback
// that stops at once.
TEST(FontMapper, EnumerationListsFamiliesPerCharset) {
    HDC dc = GetDC(nullptr);
    struct Seen {
        std::vector<std::pair<std::string, BYTE>> items;
        int types = 0;
    } seen;
    LOGFONTA filter{};
    filter.lfCharSet = DEFAULT_CHARSET;
    // The lambda captures nothing, so that it converts to the plain function pointer the API
    // takes. The collector travels through param instead.
    auto proc = [](const LOGFONTA* lf, const TEXTMETRICA* tm, DWORD type, LPARAM param) -> int {
        auto* s = reinterpret_cast<Seen*>(param);
        s->items.push_back({lf->lfFaceName, lf->lfCharSet});
        s->types |= type;
        // For a TrueType font the metrics pointer refers to the larger NEWTEXTMETRICEXA, which is
        // what makes this cast valid.
        auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXA*>(tm);
        EXPECT_GT(ntm->ntmTm.ntmSizeEM, 0u);
        return 1;
    };
    // The result is the last value the callback returned, here 1. With the stopping callback below
    // it is 0.
    EXPECT_EQ(EnumFontFamiliesExA(dc, &filter, proc, reinterpret_cast<LPARAM>(&seen), 0), 1);
    // The types were combined with OR, so equality means that no entry came with a raster or
    // device bit.
    EXPECT_EQ(seen.types, TRUETYPE_FONTTYPE);
    auto has = [&](const char* face, BYTE charset) {
        return std::find(seen.items.begin(), seen.items.end(), std::make_pair(std::string(face), charset)) !=
               seen.items.end();
    };
    EXPECT_TRUE(has("Liberation Sans", ANSI_CHARSET));
    EXPECT_TRUE(has("Liberation Sans", RUSSIAN_CHARSET));
    EXPECT_TRUE(has("IPAMincho", SHIFTJIS_CHARSET));
    EXPECT_TRUE(has("Noto Sans CJK JP", SHIFTJIS_CHARSET)) << "faces with CFF outlines are offered";
    // Charset 0 is ANSI_CHARSET. The count must be 1 because a family is listed once per charset,
    // however many faces it has.
    EXPECT_EQ(std::count(seen.items.begin(), seen.items.end(), std::make_pair(std::string("DejaVu Sans"), BYTE(0))), 1);

    // One charset, and stopping early.
    Seen japanese;
    filter.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExA(dc, &filter, proc, reinterpret_cast<LPARAM>(&japanese), 0);
    for (const auto& item : japanese.items) EXPECT_EQ(item.second, SHIFTJIS_CHARSET);
    int calls = 0;
    auto stop = [](const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM param) -> int {
        ++*reinterpret_cast<int*>(param);
        return 0;
    };
    // The filter was narrowed to Japanese above and has to be widened again for this run.
    filter.lfCharSet = DEFAULT_CHARSET;
    EXPECT_EQ(EnumFontFamiliesExA(dc, &filter, stop, reinterpret_cast<LPARAM>(&calls), 0), 0);
    EXPECT_EQ(calls, 1);
    ReleaseDC(nullptr, dc);
}

// DejaVu Sans made into a symbol font: its character map is replaced (in place) by a
// Windows symbol map (3,0) that sends 0xF020..0xF0FF to glyphs 3..226.
std::string SymbolFont() {
    // The new name keeps the font apart from the installed DejaVu Sans, so a test that selects it
    // can tell from the face name that it got this one.
    std::string font = RenameFont(ReadBytes(kDejaVu + "DejaVuSans.ttf"), "DejaVu Sans", "Orbisk Symb");
    auto put16 = [&](size_t at, uint16_t v) {
        font[at] = char(v >> 8);
        font[at + 1] = char(v & 0xFF);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, uint16_t(v >> 16));
        put16(at + 2, uint16_t(v));
    };
    int tables = uint8_t(font[4]) << 8 | uint8_t(font[5]);
    for (int i = 0; i < tables; ++i) {
        size_t record = 12 + 16 * size_t(i);
        if (font.compare(record, 4, "cmap") != 0) continue;
        size_t at = Be32(font, record + 8);
        // The delta is taken modulo 65536: 3 - 0xF020 is 0x0FE3, and code 0xF041 plus 0x0FE3 is
        // 0x10024, which leaves glyph 0x24, or 36. The last segment, 0xFFFF with delta 1, wraps to
        // glyph 0 and ends the map as format 4 requires.
        const uint16_t cmap[] = {0, 1, 3, 0, 0, 12,  // header and the one encoding record (offset 12)
                                 4, 32, 0, 4, 4, 2, 0,  // format 4, length, language, 2 segments
                                 0xF0FF, 0xFFFF, 0, 0xF020, 0xFFFF, uint16_t(3 - 0xF020), 1, 0, 0};
        for (size_t k = 0; k < std::size(cmap); ++k) put16(at + 2 * k, cmap[k]);
        // The directory must state the new length, 22 words or 44 bytes. What remains of the old
        // table after it stays in the file, so no other table moves.
        put32(record + 12, uint32_t(2 * std::size(cmap)));
    }
    return font;
}

TEST(FontMapper, SymbolFontsRealiseTheSymbolCharset) {
    std::string bytes = SymbolFont();
    DWORD faces = 0;
    HANDLE fonts = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(fonts, nullptr);
    FontDc dc;
    dc.Select("Orbisk Symb", -1000, FW_NORMAL, 0, ANSI_CHARSET);
    ASSERT_EQ(dc.Face(), "Orbisk Symb");
    TEXTMETRICA tm{};
    GetTextMetricsA(dc.Get(), &tm);
    EXPECT_EQ(tm.tmCharSet, SYMBOL_CHARSET) << "whatever charset was asked for";
    EXPECT_EQ(tm.tmFirstChar, 0x20);
    EXPECT_EQ(tm.tmLastChar, 0xFF);
    char text[224];
    for (int i = 0; i < 224; ++i) text[i] = char(0x20 + i);
    WCHAR glyphs[224];
    GCP_RESULTSA results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.nGlyphs = 224;
    ASSERT_NE(GetCharacterPlacementA(dc.Get(), text, 224, 0, &results, 0), 0u);
    // Byte 0x20 + i is looked up as 0xF020 + i, which the map sends to glyph 3 + i.
    for (int i = 0; i < 224; ++i) ASSERT_EQ(glyphs[i], 3 + i) << i;
    WCHAR wideGlyph = 0;
    GCP_RESULTSW wide{};
    wide.lStructSize = sizeof wide;
    wide.lpGlyphs = &wideGlyph;
    wide.nGlyphs = 1;
    GetCharacterPlacementW(dc.Get(), u"A", 1, 0, &wide, 0);
    EXPECT_EQ(wideGlyph, 3 + 0x21) << "a code below 0x100 reaches 0xF000 + code";
    ReferenceFace ref(kDejaVu + "DejaVuSans.ttf");
    int width = 0;
    GetCharWidthA(dc.Get(), 'A', 'A', &width);
    // Only the character map was replaced, so glyph 36 still has the advance it has in the
    // installed file.
    EXPECT_EQ(width, ref.Scale(ref.Advance(3 + 0x21), 1000));
    EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
}

// A table read in place is the bytes GetFontData copies (a collection member's table where it
// lies in the file), and stays readable after the font, its device context, the resource it
// came from and the realised fonts are gone.
TEST(FontMapper, FontDataViewedInPlaceOutlivesItsFont) {
    // Declared outside the blocks because the second view is read after its device context is
    // gone.
    const BYTE* data = nullptr;
    DWORD length = 0;
    HANDLE hold = nullptr;
    {
        FontDc dc;
        dc.Select("WenQuanYi Zen Hei Mono", -1000);
        ASSERT_TRUE(OrvViewFontData(dc.Get(), TableTag("cmap"), &data, &length, &hold));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), dc.FontData(TableTag("cmap")));
        // The first view ends here, before the same variables are used for the next calls.
        OrvReleaseFontData(hold);
        SetLastError(0);
        EXPECT_FALSE(OrvViewFontData(dc.Get(), TableTag("CFF "), &data, &length, &hold));
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
    std::string bytes = RenameFont(ReadBytes(kDejaVu + "DejaVuSans.ttf"), "DejaVu Sans", "Orbisk View");
    DWORD faces = 0;
    HANDLE fonts = AddFontMemResourceEx(bytes.data(), DWORD(bytes.size()), nullptr, &faces);
    ASSERT_NE(fonts, nullptr);
    std::string whole;
    {
        FontDc dc;
        dc.Select("Orbisk View", -1000);
        ASSERT_EQ(dc.Face(), "Orbisk View");
        whole = dc.FontData();
        // Tag 0 views the whole font. Its hold is kept through everything below and given back
        // only after the last read.
        ASSERT_TRUE(OrvViewFontData(dc.Get(), 0, &data, &length, &hold));
    }
    EXPECT_TRUE(RemoveFontMemResourceEx(fonts));
    // The process lets go of the fonts it realised, as it does at rest.
    SetProcessWorkingSetSize(GetCurrentProcess(), SIZE_T(-1), SIZE_T(-1));
    // Overwrites the caller's own bytes, so a view that pointed into them would now read zeros and
    // fail the comparison.
    bytes.assign(bytes.size(), '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), whole);
    OrvReleaseFontData(hold);
}

TEST(FontMapper, DefaultCharsetFollowsTheAnsiCodePage) {
    // The code page applies beyond this device context, so it has to be put back before the test
    // ends. The checks in the block are EXPECTs, which carry on after a failure. A failing ASSERT
    // would return and leave 1250 set for later tests.
    orv::SetAnsiCodePage(1250);
    {
        FontDc dc;
        dc.Select("Arial", -1000, FW_NORMAL, 0, DEFAULT_CHARSET);
        TEXTMETRICA tm{};
        GetTextMetricsA(dc.Get(), &tm);
        EXPECT_EQ(tm.tmCharSet, EASTEUROPE_CHARSET);
        ReferenceFace ref(kLiberation + "LiberationSans-Regular.ttf");
        WORD glyph = 0;
        GetGlyphIndicesA(dc.Get(), "\xe8", 1, &glyph, 0);
        EXPECT_EQ(glyph, ref.Glyph(0x010D)) << "byte 0xE8 is c with caron in code page 1250";
        int widths[2];
        // The range includes both ends, so 0xE8 to 0xE9 fills two widths. The first must be that
        // of U+010D, not of the U+00E8 that code page 1252 has at this byte.
        GetCharWidthA(dc.Get(), 0xE8, 0xE9, widths);
        EXPECT_EQ(widths[0], ref.Scale(ref.Advance(ref.Glyph(0x010D)), 1000));
    }
    orv::SetAnsiCodePage(0);
    FontDc western;
    western.Select("Arial", -1000, FW_NORMAL, 0, DEFAULT_CHARSET);
    TEXTMETRICA tm{};
    GetTextMetricsA(western.Get(), &tm);
    EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
}

}  // namespace
}  // namespace orv::test
