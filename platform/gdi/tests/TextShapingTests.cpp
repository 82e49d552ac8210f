// Unicode text laid out as its readers expect: right-to-left runs ordered by the
// bidirectional algorithm, Arabic letters joined and lam-alef ligated, combining marks
// composed with their letters; and measured as drawn.
#include <gtest/gtest.h>
#include <win/gdi.h>
#include <win/gdidraw.h>

#include <string>
#include <vector>

namespace orv::test {
namespace {

HFONT Font(const char16_t* face, int em = -40) {
    return CreateFontW(em, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

WORD GlyphOf(HDC dc, char16_t c) {
    WORD glyph = 0;
    GetGlyphIndicesW(dc, reinterpret_cast<LPCWSTR>(&c), 1, &glyph, 0);
    return glyph;
}

// The glyphs of the text from the left, as GetCharacterPlacementW places them.
std::vector<WORD> Placed(HDC dc, const std::u16string& text, int* extent = nullptr) {
    std::vector<WCHAR> glyphs(text.size() + 4);
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpGlyphs = glyphs.data();
    results.nGlyphs = UINT(glyphs.size());
    const DWORD size = GetCharacterPlacementW(dc, reinterpret_cast<LPCWSTR>(text.data()), int(text.size()), 0, &results,
                                              GCP_REORDER | GCP_LIGATE);
    if (extent) *extent = LOWORD(size);
    return std::vector<WORD>(glyphs.begin(), glyphs.begin() + results.nGlyphs);
}

TEST(TextShaping, LinesAreOrderedJoinedAndComposedAsTheirReadersWriteThem) {
    struct Case {
        const char* what;
        const char16_t* face;
        std::u16string text;
        UINT align;
        std::u16string shown;  // the characters whose glyphs stand from the left
    };
    const Case cases[] = {
        {"lam-alef is one ligature", u"DejaVu Sans", u"\u0644\u0627", 0, u"\uFEFB"},
        {"two behs join, the first on the right", u"DejaVu Sans", u"\u0628\u0628", 0, u"\uFE90\uFE91"},
        {"Hebrew runs right to left", u"DejaVu Sans", u"\u05E9\u05DC\u05D5\u05DD", 0, u"\u05DD\u05D5\u05DC\u05E9"},
        {"a Hebrew word inside Latin keeps the Latin order", u"DejaVu Sans", u"ab \u05D0\u05D1 cd", 0,
         u"ab \u05D1\u05D0 cd"},
        {"a right-to-left paragraph puts the Latin run after the Hebrew", u"DejaVu Sans", u"\u05D0\u05D1 ab", TA_RTLREADING,
         u"ab \u05D1\u05D0"},
        {"a right-to-left paragraph moves the final mark of a Latin line", u"DejaVu Sans", u"ab!", TA_RTLREADING, u"!ab"},
        {"a letter and its combining acute become the precomposed letter", u"Arial", u"Cafe\u0301", 0, u"Caf\u00E9"},
        {"A and a combining ring become \u00C5", u"Arial", u"A\u030Angstrom", 0, u"\u00C5ngstrom"},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFONT font = Font(c.face);
        HGDIOBJ old = SelectObject(dc, font);
        SetTextAlign(dc, c.align);
        std::vector<WORD> expected;
        for (char16_t ch : c.shown) expected.push_back(GlyphOf(dc, ch));
        int extent = 0;
        EXPECT_EQ(Placed(dc, c.text, &extent), expected);
        // Measured as placed, and as drawn: the pen moves by the width measured.
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(c.text.data()), int(c.text.size()), &size));
        EXPECT_EQ(size.cx, extent);
        RECT box{0, 0, 1000, 100};
        DrawTextW(dc, reinterpret_cast<LPCWSTR>(c.text.data()), int(c.text.size()), &box,
                  DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX | (c.align & TA_RTLREADING ? DT_RTLREADING : 0));
        EXPECT_EQ(box.right - box.left, size.cx);
        SetTextAlign(dc, c.align | TA_UPDATECP);
        MoveToEx(dc, 10, 50, nullptr);
        ASSERT_TRUE(TextOutW(dc, 0, 0, reinterpret_cast<LPCWSTR>(c.text.data()), int(c.text.size())));
        POINT pen{};
        GetCurrentPositionEx(dc, &pen);
        EXPECT_EQ(pen.x, 10 + size.cx);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
}

// The same text drawn with ETO_RTLREADING and with TA_RTLREADING lands alike, and unlike
// the left-to-right paragraph; marks of a combining sequence land on their letter.
TEST(TextShaping, TheParagraphDirectionComesFromEitherFlagAndDrawingFollowsTheLayout) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 400, -60, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // `options` ETO_GLYPH_INDEX: the characters' glyphs from the left, as they are.
    auto draw = [&](const std::u16string& text, UINT options, UINT align) {
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, 400, 60, WHITENESS);
        HFONT font = Font(u"DejaVu Sans");
        HGDIOBJ oldFont = SelectObject(dc, font);
        SetTextAlign(dc, align);
        std::u16string codes = text;
        if (options & ETO_GLYPH_INDEX)
            for (char16_t& c : codes) c = GlyphOf(dc, c);
        ExtTextOutW(dc, 10, 10, options, nullptr, reinterpret_cast<LPCWSTR>(codes.data()), UINT(codes.size()), nullptr);
        GdiFlush();
        std::vector<DWORD> pixels(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + 400 * 60);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return pixels;
    };
    const std::u16string mixed = u"\u05E9\u05DC\u05D5\u05DD abc";
    const auto byOption = draw(mixed, ETO_RTLREADING, TA_TOP | TA_LEFT);
    EXPECT_EQ(byOption, draw(mixed, 0, TA_TOP | TA_LEFT | TA_RTLREADING));
    EXPECT_NE(byOption, draw(mixed, 0, TA_TOP | TA_LEFT));
    EXPECT_EQ(draw(u"\u05D0\u05D1 abc", ETO_RTLREADING, TA_TOP | TA_LEFT),
          draw(u"abc \u05D1\u05D0", ETO_GLYPH_INDEX, TA_TOP | TA_LEFT));
    EXPECT_EQ(draw(u"Cafe\u0301", 0, TA_TOP | TA_LEFT), draw(u"Caf\u00E9", 0, TA_TOP | TA_LEFT));
}

}  // namespace
}  // namespace orv::test
