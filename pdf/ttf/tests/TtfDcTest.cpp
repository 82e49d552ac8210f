// CTtf on a device context: tables fetched with GetFontData, GDI's glyphs, and the
// character placement that stands in for GDI's when they cannot be trusted.
#include <cstring>
#include <string>

#include "TtfBytes.h"
#include "TtfTestSupport.h"

using namespace ttftest;

namespace {

// The screen's device context with one font selected.
class FontDc {
public:
    FontDc(const char* face, LONG height) : dc_(GetDC(nullptr)) {
        LOGFONTA lf{};
        lf.lfHeight = height;
        lf.lfWeight = FW_NORMAL;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        font_ = CreateFontIndirectA(&lf);
        old_ = SelectObject(dc_, font_);
    }
    ~FontDc() {
        SelectObject(dc_, old_);
        DeleteObject(font_);
        ReleaseDC(nullptr, dc_);
    }
    operator HDC() const { return dc_; }

private:
    HDC dc_;
    HFONT font_;
    HGDIOBJ old_;
};

class CMetricsOnlyTtf : public CTtf {
public:
    BOOL IsTableWanted(const char tag[4], BOOL) override {
        return std::memcmp(tag, "hhea", 4) == 0 || std::memcmp(tag, "hmtx", 4) == 0 ||
               std::memcmp(tag, "maxp", 4) == 0;
    }
};

// A Shift-JIS character map: 'A' and the double-byte code of U+65E5 to two glyphs.
std::vector<BYTE> ShiftJisCmap(WORD latin, WORD kanji) {
    TtfWriter w;
    const WORD words[] = {0, 1, 3, 2, 0, 12,                                  // one record (3, 2) at 12
                          4, 0, 0, 6, 4, 1, 2,                                // format 4, segCountX2 6
                          0x41, 0x93FA, 0xFFFF, 0,                            // endCount, pad
                          0x41, 0x93FA, 0xFFFF,                               // startCount
                          static_cast<WORD>(latin - 0x41), static_cast<WORD>(kanji - 0x93FA), 1,
                          0, 0, 0};
    for (WORD v : words) w.U16(v);
    w.PatchU16(12 + 2, static_cast<WORD>(w.Size() - 12));
    return w.Take();
}

}  // namespace

TEST(TtfDc, LoadsTheSelectedFontTableByTable) {
    FontDc dc("Liberation Sans", -1000);
    CTtf font(dc, 2);
    ASSERT_TRUE(font.Parse());
    CTtf file;
    ASSERT_TRUE(Load(file, ReadBytes(kLiberationSans)));
    int tables = 0;
    for (CTtfTable* t = file.FirstTable(); t; t = file.NextTable(), ++tables) {
        const CTtfTable* fetched = font.FindTable(t->tag);
        ASSERT_NE(fetched, nullptr);
        EXPECT_EQ(BytesOf(*fetched), BytesOf(*t));
    }
    EXPECT_GT(tables, 10);
    EXPECT_TRUE(font.UseGdiGlyphs(dc));

    // A subclass's filter decides what is fetched.
    CMetricsOnlyTtf metrics;
    ASSERT_TRUE(metrics.LoadFromDC(dc, 2));
    ASSERT_TRUE(metrics.Parse());
    EXPECT_EQ(metrics.FindTable("glyf"), nullptr);
    EXPECT_EQ(metrics.GetNumGlyphs(), file.GetNumGlyphs());
}

TEST(TtfDc, CharacterPlacementOfADoubleByteFont) {
    // A positive height is the cell height: the advances are scaled to the em inside it.
    FontDc dc("Liberation Sans", 1000);
    CTtf font(dc, 2);
    ASSERT_TRUE(font.Parse());
    const WORD latin = font.GetGlyphIndex('A'), kanji = font.GetGlyphIndex('W');
    ASSERT_TRUE(font.ReplaceTable(font.FindTable("cmap"), ShiftJisCmap(latin, kanji)));
    EXPECT_EQ(font.GetCodePage(), 932u);
    EXPECT_FALSE(font.UseGdiGlyphs(dc));

    TEXTMETRICW metrics;
    ASSERT_TRUE(GetTextMetricsW(dc, &metrics));
    const LONG em = metrics.tmHeight - metrics.tmInternalLeading;
    ASSERT_LT(em, 1000);

    // Longer than any fixed table: every character is served.
    std::u16string text = u"\u65E5A";
    text.append(600, u'A');
    const size_t n = text.size();
    std::vector<WCHAR> glyphs(n);
    std::vector<int> dx(n);
    std::vector<UINT> order(n);
    GCP_RESULTSW results = {};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs.data();
    results.lpDx = dx.data();
    results.lpOrder = order.data();
    results.nGlyphs = static_cast<UINT>(n);
    ASSERT_TRUE(font.GetCharacterPlacement(dc, text.data(), static_cast<int>(n), 0, &results, 0));
    EXPECT_EQ(results.nGlyphs, n);
    EXPECT_EQ(glyphs[0], kanji);
    EXPECT_EQ(glyphs[n - 1], latin);
    EXPECT_EQ(order[n - 1], n - 1);
    // Liberation Sans advances 'A' by 1366 and 'W' by 1933 of its 2048 units per em (as
    // fontTools reads them), rounded to the nearest device unit.
    EXPECT_EQ(dx[1], (1366 * em + 1024) / 2048);
    EXPECT_EQ(dx[0], (1933 * em + 1024) / 2048);
}

// A face of a collection comes through a device context with its own directory.
TEST(TtfDc, FaceOfACollection) {
    FontDc dc("WenQuanYi Zen Hei", -1000);
    CTtf font(dc, 2);
    EXPECT_FALSE(font.IsCollection());
    ASSERT_TRUE(font.Parse());
    EXPECT_NE(font.GetGlyphIndex(0x65E5), 0);
}
