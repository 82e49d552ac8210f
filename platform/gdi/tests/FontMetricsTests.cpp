// Metrics, widths, glyph indices and font data of installed fonts, checked against
// FreeType reading the font file on its own.
#include <win/codepage.h>
#include <algorithm>
#include <vector>

#include "FontTestSupport.h"

namespace orv::test {
namespace {

// One request and what the mapper must make of it. The file is compared byte for byte, so a row
// fails if a similar face is chosen.
struct FontCase {
    const char* request;  // face asked for
    LONG weight;
    std::string file;  // the face the mapper must choose
    BYTE family;       // FF_ nibble
    bool fixed;
};

// The first three rows ask for names that are replaced by Liberation fonts, the last two for
// installed families by their own names.
const FontCase kCases[] = {
    {"Arial", FW_NORMAL, kLiberation + "LiberationSans-Regular.ttf", FF_SWISS, false},
    {"Times New Roman", FW_NORMAL, kLiberation + "LiberationSerif-Regular.ttf", FF_ROMAN, false},
    {"Courier New", FW_NORMAL, kLiberation + "LiberationMono-Regular.ttf", FF_MODERN, true},
    {"Liberation Sans", FW_BOLD, kLiberation + "LiberationSans-Bold.ttf", FF_SWISS, false},
    {"DejaVu Sans", FW_NORMAL, kDejaVu + "DejaVuSans.ttf", FF_SWISS, false},
};

// Negative heights give the em size in pixels, positive ones the height of the cell, so both
// conversions are exercised.
const LONG kHeights[] = {-1000, -12, -37, 20, 150};

// Gives the Unicode character of a code page 1252 byte, so 0x80 becomes U+20AC. The result is
// empty when the conversion fails, which callers must check before they read its first character.
std::u16string Cp1252(BYTE byte) {
    char in = static_cast<char>(byte);
    WCHAR out[2] = {};
    return MultiByteToWideChar(1252, MB_ERR_INVALID_CHARS, &in, 1, out, 2) == 1 ? std::u16string(1, out[0])
                                                                                   : std::u16string();
}

// Works out each expected value from the font's tables in font units and scales it by the em size,
// so that nothing expected comes from the code under test.
TEST(FontMetrics, MatchFreeTypeReadingTheSameFile) {
    for (const FontCase& c : kCases) {
        ReferenceFace ref(c.file);
        ASSERT_NE(ref.Get(), nullptr) << c.file;
        const TT_OS2& os2 = ref.Os2();
        const TT_HoriHeader& hhea = ref.Hhea();
        for (LONG height : kHeights) {
            SCOPED_TRACE(std::string(c.request) + " at " + std::to_string(height));
            FontDc dc;
            dc.Select(c.request, height, c.weight);
            ASSERT_EQ(dc.FontData(), ReadBytes(c.file)) << "the font bytes are the file's";

            double cell = os2.usWinAscent + os2.usWinDescent;
            // A positive height covers ascent plus descent and must be turned into an em size.
            // With 2048 units per em and a cell of 2400 units, height 150 gives an em of 128
            // pixels. The cell is a double, so the division keeps its fraction.
            double em = height < 0 ? -height : height * ref->units_per_EM / cell;
            TEXTMETRICA tm{};
            ASSERT_TRUE(GetTextMetricsA(dc.Get(), &tm));
            EXPECT_EQ(tm.tmAscent, ref.Scale(os2.usWinAscent, em));
            EXPECT_EQ(tm.tmDescent, ref.Scale(os2.usWinDescent, em));
            EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
            // The line gap counts only as far as the Windows cell has not used it up already. With
            // a cell of 1400 units against 1000 + 250 in hhea (its descender is negative), 150
            // units are taken off: a gap of 200 leaves 50, and a gap of 100 leaves none, hence the
            // max with 0.
            long extra = long(os2.usWinAscent + os2.usWinDescent) - (hhea.Ascender - hhea.Descender);
            EXPECT_EQ(tm.tmExternalLeading, std::max(0L, ref.Scale(hhea.Line_Gap - extra, em)));
            EXPECT_EQ(tm.tmAveCharWidth, ref.Scale(os2.xAvgCharWidth, em));
            EXPECT_EQ(tm.tmWeight, os2.usWeightClass);
            EXPECT_EQ(tm.tmItalic, 0);
            EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
            EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, c.family);
            EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed) << "the bit is set for variable pitch";
            EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);

            // One mapping for widths, placement and glyph indices: cmap(Unicode of the byte).
            std::vector<int> widths(224);
            // 0x20 to 0xFF, both included, are 224 codes. Arrays filled from here on are indexed
            // by byte - 0x20.
            ASSERT_TRUE(GetCharWidthA(dc.Get(), 0x20, 0xFF, widths.data()));
            char bytes[224];
            for (int i = 0; i < 224; ++i) bytes[i] = static_cast<char>(0x20 + i);
            std::vector<WCHAR> glyphs(224);
            GCP_RESULTSA results{};
            results.lStructSize = sizeof results;
            results.lpGlyphs = glyphs.data();
            results.nGlyphs = 224;
            ASSERT_NE(GetCharacterPlacementA(dc.Get(), bytes, 224, 0, &results,
                                             GetFontLanguageInfo(dc.Get()) & FLI_MASK),
                      0u);
            ASSERT_EQ(results.nGlyphs, 224u);
            BYTE firstByte = 0, lastByte = 0;
            // Starts at 0 although the arrays begin at 0x20, because the first byte with a glyph
            // is looked for over the whole code page. Glyph 0 counts as no glyph.
            for (int b = 0; b < 256; ++b) {
                std::u16string u = Cp1252(static_cast<BYTE>(b));
                FT_UInt glyph = u.empty() ? 0 : ref.Glyph(u[0]);
                if (glyph && !firstByte) firstByte = static_cast<BYTE>(b);
                if (glyph) lastByte = static_cast<BYTE>(b);
                if (b < 0x20) continue;
                EXPECT_EQ(glyphs[b - 0x20], glyph) << "byte " << b;
                EXPECT_EQ(widths[b - 0x20], ref.Scale(ref.Advance(glyph), em)) << "byte " << b;
            }
            EXPECT_EQ(tm.tmFirstChar, firstByte);
            EXPECT_EQ(tm.tmLastChar, lastByte);

            const char16_t text[] = u"Qu\u00e9bec \u20ac\u0416";
            WORD indices[8];
            ASSERT_EQ(GetGlyphIndicesW(dc.Get(), text, 8, indices, 0), 8u);
            for (int i = 0; i < 8; ++i) EXPECT_EQ(indices[i], ref.Glyph(text[i])) << i;
            SIZE extent{};
            ASSERT_TRUE(GetTextExtentPoint32W(dc.Get(), text, 8, &extent));
            long sum = 0;
            // Each advance is scaled to whole pixels before it is added. Three advances of 6.4
            // pixels make 18, where scaling their sum would give 19.
            for (int i = 0; i < 8; ++i) sum += ref.Scale(ref.Advance(ref.Glyph(text[i])), em);
            EXPECT_EQ(extent.cx, sum);
            EXPECT_EQ(extent.cy, tm.tmHeight);
        }
    }
}

TEST(FontMetrics, OutlineMetricsCarryPostAndHeadValues) {
    for (const FontCase& c : kCases) {
        SCOPED_TRACE(c.request);
        ReferenceFace ref(c.file);
        FontDc dc;
        dc.Select(c.request, -1000, c.weight);
        UINT size = GetOutlineTextMetricsA(dc.Get(), 0, nullptr);
        // The names are stored after the structure, so the full size must be larger than the
        // structure alone.
        ASSERT_GT(size, sizeof(OUTLINETEXTMETRICA));
        std::vector<char> block(size);
        auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(block.data());
        ASSERT_EQ(GetOutlineTextMetricsA(dc.Get(), size, otm), size);
        double em = 1000;
        EXPECT_EQ(otm->otmSize, size);
        EXPECT_EQ(otm->otmEMSquare, ref->units_per_EM);
        EXPECT_EQ(otm->otmsUnderscorePosition, ref.Scale(ref.Post().underlinePosition, em));
        EXPECT_LT(otm->otmsUnderscorePosition, 0);
        // The post table holds the angle as 16.16 fixed point in degrees, and the API reports
        // tenths: -12 degrees is stored as -786432 and comes out as -120.
        EXPECT_EQ(otm->otmItalicAngle, std::lround(ref.Post().italicAngle * 10.0 / 65536));
        EXPECT_EQ(otm->otmrcFontBox.left, ref.Scale(ref.Head().xMin, em));
        EXPECT_EQ(otm->otmrcFontBox.bottom, ref.Scale(ref.Head().yMin, em));
        EXPECT_EQ(otm->otmrcFontBox.right, ref.Scale(ref.Head().xMax, em));
        EXPECT_EQ(otm->otmrcFontBox.top, ref.Scale(ref.Head().yMax, em));
        TEXTMETRICA tm{};
        GetTextMetricsA(dc.Get(), &tm);
        // memcmp sees padding bytes too, which is why tm starts zeroed. The vector behind otm does
        // as well.
        EXPECT_EQ(std::memcmp(&otm->otmTextMetrics, &tm, sizeof tm), 0);
        // The name fields are typed as pointers but hold byte offsets from the start of the
        // structure. They must be added to the block and not followed directly.
        auto text = [&](PSTR offset) { return std::string(block.data() + reinterpret_cast<uintptr_t>(offset)); };
        EXPECT_EQ(text(otm->otmpFamilyName), ref->family_name);
        EXPECT_EQ(text(otm->otmpStyleName), ref->style_name);
        EXPECT_EQ(dc.Face(), ref->family_name);
        // A short buffer gets the part that fits.
        OUTLINETEXTMETRICA head{};
        EXPECT_EQ(GetOutlineTextMetricsA(dc.Get(), sizeof head, &head), sizeof head);
        EXPECT_EQ(head.otmEMSquare, ref->units_per_EM);
    }
}

TEST(FontMetrics, ItalicAngleIsInTenthsOfADegree) {
    ReferenceFace ref(kLiberation + "LiberationSans-Italic.ttf");
    FontDc dc;
    dc.Select("Arial", -1000, FW_NORMAL, TRUE);
    EXPECT_EQ(dc.FontData(), ReadBytes(kLiberation + "LiberationSans-Italic.ttf"));
    OUTLINETEXTMETRICA otm{};
    GetOutlineTextMetricsA(dc.Get(), sizeof otm, &otm);
    EXPECT_EQ(otm.otmItalicAngle, -120);
    EXPECT_NE(otm.otmTextMetrics.tmItalic, 0);
}

// Checks that placement, glyph indices and single widths agree for codes on several pages,
// including one that has no glyph.
TEST(FontMetrics, WideCallsFollowTheFirstWindowsFormat4Map) {
    ReferenceFace ref(kDejaVu + "DejaVuSans.ttf");
    FontDc dc;
    dc.Select("DejaVu Sans", -1000);
    // U+FFFF is not a character, so it stands for a code the font cannot map.
    const char16_t text[] = u"A\u03a9\u2013\uffff";
    WCHAR glyphs[4] = {};
    int dx[4] = {};
    UINT order[4] = {};
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs;
    results.lpDx = dx;
    results.lpOrder = order;
    results.nGlyphs = 4;
    DWORD extent = GetCharacterPlacementW(dc.Get(), text, 4, 0, &results, 0);
    ASSERT_NE(extent, 0u);
    EXPECT_EQ(results.nGlyphs, 4u);
    int widths[4];
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(glyphs[i], ref.Glyph(text[i]));
        EXPECT_EQ(order[i], UINT(i));
        // The codes are far apart, so each width is asked for as a range of one.
        ASSERT_TRUE(GetCharWidth32W(dc.Get(), text[i], text[i], &widths[i]));
        EXPECT_EQ(dx[i], widths[i]);
    }
    EXPECT_EQ(glyphs[3], 0) << "a code without a glyph gives glyph 0";
    EXPECT_EQ(widths[3], ref.Scale(ref.Advance(0), 1000)) << "and the advance of glyph 0";
    // With this flag a missing glyph is reported as 0xFFFF, where the plain call would give glyph
    // 0.
    WORD marked[4];
    GetGlyphIndicesW(dc.Get(), text, 4, marked, GGI_MARK_NONEXISTING_GLYPHS);
    EXPECT_EQ(marked[3], 0xFFFF);
    EXPECT_EQ(GetFontLanguageInfo(dc.Get()), 0u);
}

TEST(FontMetrics, EscapementAndPositiveHeightsFollowWindowsRules) {
    FontDc plain, turned;
    plain.Select("Arial", -100);
    LOGFONTA lf{};
    lf.lfHeight = -100;
    // Escapement is in tenths of a degree, so 900 is a quarter turn.
    lf.lfEscapement = lf.lfOrientation = 900;
    std::strcpy(lf.lfFaceName, "Arial");
    turned.Select(CreateFontIndirectA(&lf));
    TEXTMETRICA a{}, b{};
    GetTextMetricsA(plain.Get(), &a);
    GetTextMetricsA(turned.Get(), &b);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "escapement does not change metrics";
    // A positive height is the cell height: ascent + descent.
    FontDc cell;
    cell.Select("Arial", 100);
    TEXTMETRICA c{};
    GetTextMetricsA(cell.Get(), &c);
    // Ascent and descent are brought to whole pixels separately, so their sum may miss the
    // requested height by one.
    EXPECT_NEAR(c.tmHeight, 100, 1);
    // The cell is taller than the em, and the internal leading is the difference.
    EXPECT_GT(c.tmInternalLeading, 0);
}

TEST(FontMetrics, AbcWidthsAddUpToTheAdvance) {
    FontDc dc;
    dc.Select("Times New Roman", -1000);
    ABC abc[3];
    ASSERT_TRUE(GetCharABCWidthsA(dc.Get(), 'f', 'h', abc));
    int widths[3];
    GetCharWidthA(dc.Get(), 'f', 'h', widths);
    // abcA and abcC are signed and may be negative where a glyph overhangs, while abcB is
    // unsigned. The cast keeps the whole sum signed.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(abc[i].abcA + int(abc[i].abcB) + abc[i].abcC, widths[i]);
    // A range whose first code comes after its last is refused.
    EXPECT_FALSE(GetCharWidthA(dc.Get(), 'h', 'f', widths));
}

TEST(FontMetrics, KerningPairsComeFromTheKernTable) {
    FontDc dc;
    dc.Select("DejaVu Sans", -1000);
    // Without an array the call returns the number of pairs, which sizes the vector for the second
    // call.
    DWORD count = GetKerningPairsW(dc.Get(), 0, nullptr);
    ASSERT_GT(count, 0u);
    std::vector<KERNINGPAIR> pairs(count);
    ASSERT_EQ(GetKerningPairsW(dc.Get(), count, pairs.data()), count);
    ReferenceFace ref(kDejaVu + "DejaVuSans.ttf");
    FT_Vector kern{};
    // The reference value is taken in font units and scaled below, so FreeType's own rounding
    // plays no part.
    ASSERT_EQ(FT_Get_Kerning(ref.Get(), ref.Glyph('A'), ref.Glyph('V'), FT_KERNING_UNSCALED, &kern), 0);
    // A pair with no kerning in the font would make the comparison below meaningless.
    ASSERT_NE(kern.x, 0);
    auto av = std::find_if(pairs.begin(), pairs.end(), [](const KERNINGPAIR& p) { return p.wFirst == 'A' && p.wSecond == 'V'; });
    ASSERT_NE(av, pairs.end());
    EXPECT_EQ(av->iKernAmount, ref.Scale(kern.x, 1000));
    // This call writes over the start of pairs, so it has to come after the last use of av.
    EXPECT_EQ(GetKerningPairsA(dc.Get(), 2, pairs.data()), 2u) << "a short array gets what fits";
}

}  // namespace
}  // namespace orv::test
