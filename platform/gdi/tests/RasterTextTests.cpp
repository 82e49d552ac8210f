// Text on DIB sections: the ink lands inside the cell that GetTextExtentPoint32 and the
// font's metrics give, at 0 and 90 degrees, with each alignment and option.
#include <algorithm>
#include <win/gdidraw.h>
#include <win/gditext.h>

#include <vector>

#include "RasterTestSupport.h"

namespace {

using orv::test::Canvas;

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // right and bottom exclusive
    int count = 0;
};

// Pixels other than the paper colour (or, with `only`, pixels of that colour).
Ink InkOf(const Canvas& canvas, int width, int height, COLORREF paper = RGB(255, 255, 255), bool only = false) {
    Ink ink;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if ((canvas.Color(x, y) == paper) == only) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x + 1);
                ink.bottom = std::max(ink.bottom, y + 1);
                ++ink.count;
            }
    return ink;
}

HFONT MakeFont(int height, int escapement, BYTE quality = NONANTIALIASED_QUALITY, bool underline = false) {
    return CreateFontW(height, 0, escapement, escapement, FW_NORMAL, 0, underline, 0, ANSI_CHARSET, 0, 0, quality, 0,
                       u"Liberation Sans");
}

class Text : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(Bits, Text, ::testing::Values(1, 8, 24));

TEST_P(Text, HorizontalTextFillsItsCell) {
    Canvas canvas(200, 60, GetParam());
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-24, 0);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"HHHH", 4, &extent));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    ASSERT_TRUE(TextOutW(dc, 20, 10, u"HHHH", 4));
    Ink ink = InkOf(canvas, 200, 60);
    ASSERT_GT(ink.count, 0);
    // H has no overhang: its ink starts a little right of the origin and ends a little
    // short of the advance; capitals stand on the baseline and reach the cap height.
    EXPECT_GE(ink.left, 20);
    EXPECT_LE(ink.left, 20 + tm.tmAveCharWidth / 2);
    EXPECT_LE(ink.right, 20 + extent.cx);
    EXPECT_GE(ink.right, 20 + extent.cx - tm.tmAveCharWidth);
    EXPECT_EQ(ink.bottom, 10 + tm.tmAscent) << "the baseline";
    EXPECT_GE(ink.top, 10);
    EXPECT_LT(ink.top, 10 + tm.tmAscent / 2);

    // Baseline and right alignment put the run left of and above the reference point.
    canvas.Clear();
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    TextOutW(dc, 180, 40, u"HHHH", 4);
    Ink aligned = InkOf(canvas, 200, 60);
    EXPECT_EQ(aligned.bottom, 40);
    EXPECT_LE(aligned.right, 180);
    EXPECT_GE(aligned.left, 180 - extent.cx);
    EXPECT_EQ(aligned.right - aligned.left, ink.right - ink.left);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST_P(Text, TextTurnedBy90DegreesRunsUpwards) {
    Canvas canvas(60, 200, GetParam());
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-24, 900);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"HHHH", 4, &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    TextOutW(dc, 10, 180, u"HHHH", 4);
    Ink ink = InkOf(canvas, 60, 200);
    ASSERT_GT(ink.count, 0);
    // The cell's top lies along x = 10; the baseline is the ascent to its right.
    EXPECT_EQ(ink.right, 10 + tm.tmAscent);
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.bottom, 180);
    EXPECT_GE(ink.bottom, 180 - tm.tmAveCharWidth / 2);
    EXPECT_GE(ink.top, 180 - extent.cx);
    EXPECT_LE(ink.top, 180 - extent.cx + tm.tmAveCharWidth);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(TextOptions, OpaqueClippedSpacingAndCurrentPosition) {
    Canvas canvas(200, 40, 24);
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-20, 0);
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);

    // ETO_OPAQUE fills its rectangle in the background colour, even for no text.
    SetBkColor(dc, RGB(0, 0, 255));
    RECT box{5, 5, 15, 9};
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &box, u"", 0, nullptr);
    Ink opaque = InkOf(canvas, 200, 40);
    EXPECT_EQ(opaque.count, 40);
    EXPECT_EQ(canvas.Code(5, 5), 'b');

    // ETO_CLIPPED keeps the ink inside the rectangle.
    canvas.Clear();
    RECT clip{0, 0, 200, 12};
    ExtTextOutW(dc, 10, 0, ETO_CLIPPED, &clip, u"HH", 2, nullptr);
    EXPECT_LE(InkOf(canvas, 200, 40).bottom, 12);

    // lpDx places each glyph: two Is 60 pixels apart leave an empty gap between them.
    canvas.Clear();
    INT dx[] = {60, 0};
    ExtTextOutW(dc, 10, 10, 0, nullptr, u"II", 2, dx);
    int columns = 0, firstInk = -1, secondInk = -1;
    for (int x = 0; x < 200; ++x) {
        bool inked = false;
        for (int y = 0; y < 40; ++y) inked |= canvas.Color(x, y) != RGB(255, 255, 255);
        if (inked) {
            ++columns;
            if (firstInk < 0) firstInk = x;
            if (x > firstInk + 20 && secondInk < 0) secondInk = x;
        }
    }
    EXPECT_EQ(secondInk - firstInk, 60);

    // TA_UPDATECP draws at the current position and moves it by the extent.
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"HH", 2, &extent);
    SetTextAlign(dc, TA_UPDATECP);
    MoveToEx(dc, 7, 3, nullptr);
    TextOutW(dc, 100, 100, u"HH", 2);
    POINT at{};
    GetCurrentPositionEx(dc, &at);
    EXPECT_EQ(at.x, 7 + extent.cx);
    EXPECT_EQ(at.y, 3);

    // Character extra widens the extent and the run alike.
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextCharacterExtra(dc, 5);
    SIZE wider{};
    GetTextExtentPoint32W(dc, u"HH", 2, &wider);
    EXPECT_EQ(wider.cx, extent.cx + 10);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

TEST(TextOptions, OpaqueBackgroundUnderlineAndAntialiasing) {
    Canvas canvas(120, 40, 24);
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-20, 0, ANTIALIASED_QUALITY, true);
    SelectObject(dc, font);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 255));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE extent{};
    GetTextExtentPoint32W(dc, u"a_a", 3, &extent);
    TextOutW(dc, 10, 5, u"a_a", 3);
    // The opaque background covers exactly the cell (the ink of a may spill past it).
    Ink cell = InkOf(canvas, 120, 40, RGB(0, 0, 255), true);
    EXPECT_EQ(cell.left, 10);
    EXPECT_EQ(cell.top, 5);
    EXPECT_EQ(cell.right, 10 + extent.cx);
    EXPECT_EQ(cell.bottom, 5 + tm.tmHeight);
    // Anti-aliased edges give colours between ink and background; the underline runs
    // the width of the run below the baseline.
    bool between = false;
    for (int y = 5; y < 5 + tm.tmHeight; ++y)
        for (int x = 10; x < 10 + extent.cx; ++x) {
            COLORREF c = canvas.Color(x, y);
            between |= c != RGB(0, 0, 0) && c != RGB(0, 0, 255);
        }
    EXPECT_TRUE(between);
    int underlineRow = -1;
    for (int y = 5 + tm.tmAscent; y < 5 + tm.tmHeight && underlineRow < 0; ++y) {
        bool full = true;
        for (int x = 10; x < 10 + extent.cx; ++x) full &= canvas.Color(x, y) == RGB(0, 0, 0);
        if (full) underlineRow = y;
    }
    EXPECT_GE(underlineRow, 5 + tm.tmAscent);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// Text drawn inside a path adds its glyphs' outlines and draws nothing; the filled path
// covers the pixels the same text drawn directly covers, turned as well as level.
TEST(TextOptions, AScaledRunPutsItsGlyphsBetweenPixels) {
    // Under a world transform of half scale, a glyph one unit further along lies half a
    // pixel further on: its anti-aliased ink moves by that half, where an origin put on
    // the nearest pixel drew both alike.
    auto centre = [](int x) {
        Canvas canvas(60, 40, 24);
        HDC dc = canvas.Dc();
        SetGraphicsMode(dc, GM_ADVANCED);
        const XFORM half{0.5f, 0, 0, 0.5f, 0, 0};
        SetWorldTransform(dc, &half);
        HFONT font = MakeFont(-40, 0, ANTIALIASED_QUALITY);
        SelectObject(dc, font);
        const INT advance[] = {20};
        ExtTextOutW(dc, x, 10, 0, nullptr, u"l", 1, advance);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
        double weight = 0, moment = 0;
        for (int y = 0; y < 40; ++y)
            for (int px = 0; px < 60; ++px) {
                double ink = 255 - GetGValue(canvas.Color(px, y));
                weight += ink;
                moment += ink * (px + 0.5);
            }
        return weight > 0 ? moment / weight : -1;
    };
    const double at20 = centre(20), at21 = centre(21);
    ASSERT_GT(at20, 0);
    EXPECT_NEAR(at21 - at20, 0.5, 0.15);
}

TEST(TextOptions, TextInAPathGivesTheGlyphsOutlines) {
    for (int escapement : {0, 300}) {
        SCOPED_TRACE(escapement);
        Canvas drawn(160, 100, 24), filled(160, 100, 24);
        HFONT font = MakeFont(-40, escapement);
        for (HDC dc : {drawn.Dc(), filled.Dc()}) {
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
        }
        ASSERT_TRUE(TextOutW(drawn.Dc(), 20, 70, u"Rob", 3));
        HDC dc = filled.Dc();
        ASSERT_TRUE(BeginPath(dc));
        ASSERT_TRUE(TextOutW(dc, 20, 70, u"Rob", 3));
        ASSERT_TRUE(EndPath(dc));
        EXPECT_EQ(InkOf(filled, 160, 100).count, 0) << "nothing is drawn while the path is open";
        const int points = GetPath(dc, nullptr, nullptr, 0);
        std::vector<POINT> at(points > 0 ? points : 0);
        std::vector<BYTE> types(at.size());
        ASSERT_GT(points, 20);
        ASSERT_EQ(GetPath(dc, at.data(), types.data(), points), points);
        EXPECT_EQ(std::count(types.begin(), types.end(), BYTE(PT_MOVETO)), 6) << "R, o and b have two contours each";
        SelectObject(dc, GetStockObject(BLACK_BRUSH));
        SetPolyFillMode(dc, WINDING);
        ASSERT_TRUE(FillPath(dc));
        // Outlines and glyph bitmaps may part at their edges, by a pixel at most.
        int both = 0, onlyOne = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 160; ++x) {
                const bool a = drawn.Color(x, y) != RGB(255, 255, 255), b = filled.Color(x, y) != RGB(255, 255, 255);
                both += a && b;
                onlyOne += a != b;
            }
        EXPECT_GT(both, 300);
        EXPECT_LT(onlyOne, both / 3) << drawn.Picture() << filled.Picture();
        DeleteObject(font);
    }
}

TEST(TextOptions, DrawTextLaysOutLinesInTheRectangle) {
    Canvas canvas(200, 100, 24);
    HDC dc = canvas.Dc();
    HFONT font = MakeFont(-16, 0);
    SelectObject(dc, font);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    RECT calc{0, 0, 60, 0};
    int height = DrawTextW(dc, u"one two three four", -1, &calc, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_GT(height, tm.tmHeight) << "broken into lines";
    EXPECT_EQ(height % tm.tmHeight, 0);
    EXPECT_LE(calc.right, 60);
    EXPECT_EQ(Ink{}.count, InkOf(canvas, 200, 100).count) << "DT_CALCRECT draws nothing";

    SIZE extent{};
    GetTextExtentPoint32W(dc, u"Mid", 3, &extent);
    RECT box{0, 0, 200, 100};
    EXPECT_EQ(DrawTextW(dc, u"&Mid", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER), tm.tmHeight);
    Ink ink = InkOf(canvas, 200, 100);
    EXPECT_GE(ink.left, (200 - extent.cx) / 2);
    EXPECT_LE(ink.right, (200 + extent.cx) / 2 + 1);
    EXPECT_GE(ink.top, (100 - tm.tmHeight) / 2);
    EXPECT_LE(ink.bottom, (100 + tm.tmHeight) / 2 + 1);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// DT_TABSTOP's second byte is the tab size in average character widths, whatever flags its
// bits would otherwise be (DT_CALCRECT, DT_NOCLIP, DT_NOPREFIX, DT_INTERNAL ...): an X after
// a tab stands where an X alone drawn one stop, or two, further right stands.
TEST(TextOptions, DrawTextTabStopsAreTheSecondByteInAverageCharacters) {
    HFONT font = MakeFont(-16, 0);
    auto ink = [&](const char16_t* text, UINT format) {
        Canvas canvas(600, 40, 24);
        SelectObject(canvas.Dc(), font);
        RECT box{0, 0, 600, 40};
        DrawTextW(canvas.Dc(), text, -1, &box, format);
        SelectObject(canvas.Dc(), GetStockObject(SYSTEM_FONT));
        return InkOf(canvas, 600, 40);
    };
    Canvas measure(10, 10, 24);
    SelectObject(measure.Dc(), font);
    TEXTMETRICW tm{};
    GetTextMetricsW(measure.Dc(), &tm);
    SIZE head{};
    GetTextExtentPoint32W(measure.Dc(), u"Ab", 2, &head);
    SelectObject(measure.Dc(), GetStockObject(SYSTEM_FONT));
    const Ink alone = ink(u"X", DT_SINGLELINE);
    ASSERT_GT(alone.count, 0);
    for (UINT size : {1u, 2u, 4u, 5u, 12u, 20u}) {
        SCOPED_TRACE(size);
        const UINT format = DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | size << 8;
        const LONG stop = LONG(size) * tm.tmAveCharWidth;
        const Ink first = ink(u"\tX", format), second = ink(u"Ab\tX", format);
        ASSERT_GT(first.count, 0) << "nothing drawn";
        EXPECT_EQ(first.left, alone.left + stop);
        EXPECT_EQ(second.right, alone.right + (head.cx / stop + 1) * stop) << "after \"Ab\"";
    }
    DeleteObject(font);
}

// Characters a face lacks are drawn, measured and outlined from an installed face that has
// them: Hangul in the Japanese serif face comes from the Chinese sans face with Hangul.
TEST(LinkedFonts, CharactersAFaceLacksComeFromAFaceThatHasThem) {
    auto font = [](const char16_t* face) {
        return CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
    };
    HFONT mincho = font(u"MS Mincho"), hangul = font(u"WenQuanYi Zen Hei");
    const std::u16string japanese = u"\u65e5\u672c ", korean = u"\ud55c\uad6d\uc5b4";
    const std::u16string mixed = japanese + korean;
    Canvas expected(300, 60, 24), drawn(300, 60, 24);
    WCHAR face[LF_FACESIZE] = {};
    SelectObject(expected.Dc(), hangul);
    GetTextFaceW(expected.Dc(), LF_FACESIZE, face);
    if (std::u16string(face) != u"WenQuanYi Zen Hei") GTEST_SKIP() << "no face with Hangul (fonts-wqy-zenhei)";
    SIZE hangulExtent{}, japaneseExtent{}, mixedExtent{};
    GetTextExtentPoint32W(expected.Dc(), korean.data(), int(korean.size()), &hangulExtent);
    SelectObject(expected.Dc(), mincho);
    GetTextExtentPoint32W(expected.Dc(), japanese.data(), int(japanese.size()), &japaneseExtent);

    // What is drawn: the Japanese from its own face, the Hangul from the linked one, each
    // glyph at the advance of the face that drew it, on one baseline.
    SetTextAlign(expected.Dc(), TA_BASELINE);
    SetTextAlign(drawn.Dc(), TA_BASELINE);
    TextOutW(expected.Dc(), 10, 45, japanese.data(), int(japanese.size()));
    SelectObject(expected.Dc(), hangul);
    TextOutW(expected.Dc(), 10 + japaneseExtent.cx, 45, korean.data(), int(korean.size()));
    SelectObject(drawn.Dc(), mincho);
    ASSERT_TRUE(TextOutW(drawn.Dc(), 10, 45, mixed.data(), int(mixed.size())));
    int differ = 0, inked = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 300; ++x) {
            differ += drawn.Color(x, y) != expected.Color(x, y);
            inked += expected.Color(x, y) != RGB(255, 255, 255);
        }
    EXPECT_GT(inked, 500);
    EXPECT_EQ(differ, 0) << "of " << inked << " inked pixels";

    // What is measured and outlined.
    ASSERT_TRUE(GetTextExtentPoint32W(drawn.Dc(), mixed.data(), int(mixed.size()), &mixedExtent));
    EXPECT_EQ(mixedExtent.cx, japaneseExtent.cx + hangulExtent.cx);
    static const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    for (UINT format : {UINT(GGO_NATIVE), UINT(GGO_GRAY8_BITMAP)}) {
        SCOPED_TRACE(format);
        GLYPHMETRICS linked{}, own{};
        const DWORD size = GetGlyphOutlineW(drawn.Dc(), korean[0], format, &linked, 0, nullptr, &identity);
        SelectObject(expected.Dc(), hangul);
        ASSERT_EQ(GetGlyphOutlineW(expected.Dc(), korean[0], format, &own, 0, nullptr, &identity), size);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(size, 0u);
        std::vector<BYTE> a(size), b(size);
        GetGlyphOutlineW(drawn.Dc(), korean[0], format, &linked, size, a.data(), &identity);
        GetGlyphOutlineW(expected.Dc(), korean[0], format, &own, size, b.data(), &identity);
        EXPECT_EQ(a, b);
        EXPECT_EQ(linked.gmCellIncX, own.gmCellIncX);
    }
    SelectObject(expected.Dc(), GetStockObject(SYSTEM_FONT));
    SelectObject(drawn.Dc(), GetStockObject(SYSTEM_FONT));
    DeleteObject(mincho);
    DeleteObject(hangul);
}

}  // namespace
