// Unicode text laid out as its readers expect: right-to-left runs ordered by the
// bidirectional algorithm, Arabic letters joined and lam-alef ligated, combining marks
// composed with their letters, emoji and text forms in the faces their selectors ask for;
// and measured as drawn.
#include <gtest/gtest.h>
#include <win/gdi.h>
#include <win/gdidraw.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../src/FontInstance.h"
#include "../src/GdiObjects.h"
#include "../src/TextShaping.h"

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

// A character with an emoji form takes the kind of face its presentation selector asks for:
// U+FE0F a colour face, even over the selected font's own outline; U+FE0E an outline face,
// the selected one first, over the colour face it would take by default. The selector and a
// keycap's mark stay in their character's cluster and take no room of their own, and the
// line is measured as it is shaped.
TEST(TextShaping, PresentationSelectorsChooseAColourOrAnOutlineFace) {
    enum Kind { kSelected, kColour, kOutline };
    struct Case {
        const char* what;
        std::u16string text;
        Kind kind;
        size_t base;  // the units of the character without its selectors (none: a selector alone)
    };
    const Case cases[] = {
        {"smiling face, emoji form", u"\u263A\uFE0F", kColour, 1},
        {"heart, emoji form", u"\u2764\uFE0F", kColour, 1},
        {"heavy check mark, emoji form", u"\u2714\uFE0F", kColour, 1},
        {"keycap one", u"1\uFE0F\u20E3", kColour, 1},
        {"a digit with the selector but no keycap mark", u"5\uFE0F", kSelected, 1},
        {"copyright sign, emoji form", u"\u00A9\uFE0F", kColour, 1},
        {"grinning face, text form", u"\U0001F600\uFE0E", kOutline, 2},
        {"melting face, text form, which no outline face has", u"\U0001FAE0\uFE0E", kColour, 2},
        {"smiling face, no selector", u"\u263A", kSelected, 1},
        {"smiling face, text form", u"\u263A\uFE0E", kSelected, 1},
        {"a letter with no emoji form keeps its face", u"a\uFE0F", kSelected, 1},
        {"a selector drawn on its own", u"\uFE0F", kSelected, 0},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = Font(u"Arial");
    HGDIOBJ old = SelectObject(dc, font);
    std::lock_guard<std::recursive_mutex> guard(orv::gdi::FontLock());
    const auto selected = orv::gdi::HandleTable::Instance().FindAs<orv::gdi::FontObject>(font, OBJ_FONT);
    ASSERT_TRUE(selected);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const orv::gdi::ShapedText shaped = orv::gdi::ShapeText(selected, c.text.data(), c.text.size(), false);
        ASSERT_FALSE(shaped.glyphs.empty());
        const orv::gdi::ShapedGlyph& first = shaped.glyphs.front();
        const bool colour = first.font->instance->Face().IsColor();
        const std::string family = WideToUtf8(first.font->instance->Face().Names().family);
        switch (c.kind) {
            case kSelected: EXPECT_TRUE(first.font == selected) << "drawn in " << family; break;
            case kColour: EXPECT_TRUE(colour) << "an outline of " << family; break;
            case kOutline:
                EXPECT_FALSE(colour) << "a picture of " << family;
                EXPECT_TRUE(first.font != selected) << "the selected face lacks the character";
                break;
        }
        // One cluster of one face, whose one glyph that takes room is no box.
        int inked = 0;
        for (const orv::gdi::ShapedGlyph& g : shaped.glyphs) {
            EXPECT_EQ(g.font, first.font);
            EXPECT_EQ(g.first, 0u);
            EXPECT_EQ(g.end, c.text.size());
            if (g.advance) {
                EXPECT_NE(g.glyph, 0u);
                ++inked;
            }
        }
        EXPECT_EQ(inked, c.base ? 1 : 0);
        // The selector takes no room: an outline stands as wide as its character alone.
        if (c.kind != kColour) {
            const auto alone = orv::gdi::ShapeText(first.font, c.text.data(), c.base, false);
            EXPECT_EQ(shaped.Width(), alone.Width());
        }
        SIZE size{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(c.text.data()), int(c.text.size()), &size));
        EXPECT_EQ(size.cx, shaped.Width());
    }
    SelectObject(dc, old);
    DeleteObject(font);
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

// Caller widths (lpDx) keep each cluster whole: its glyphs keep their own advances, and
// what the caller adds comes after the cluster. Each line is cut into pieces that shape the
// same alone (clusters; words and blanks where letters join), given in the order they stand
// from the left. A piece's width on its first character, as programs hand on measured
// widths, draws the line as TextOutW does; with more added to each piece, each piece stands
// as it does alone, where the widths before it put it.
TEST(TextShaping, CallerWidthsKeepEachClusterWholeAndAddTheirDifferenceAfterIt) {
    struct Piece {
        size_t first, count;
    };
    struct Case {
        const char* what;
        const char16_t* face;
        std::u16string text;
        std::vector<Piece> visual;
        int extra;  // added to each piece, per character (0: to blanks only, 36 each)
    };
    const Case cases[] = {
        {"Thai tone marks", u"Noto Sans Thai", u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", {{0, 3}, {3, 3}}, 6},
        {"Thai tone marks in Loma", u"Loma", u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", {{0, 3}, {3, 3}}, 6},
        {"Devanagari i-matra and conjunct", u"Noto Sans Devanagari", u"\u0939\u093F\u0928\u094D\u0926\u0940",
         {{0, 2}, {2, 4}}, 6},
        {"Devanagari in Lohit", u"Lohit Devanagari", u"\u0939\u093F\u0928\u094D\u0926\u0940", {{0, 2}, {2, 4}}, 6},
        {"pointed Hebrew", u"Noto Sans Hebrew", u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD",
         {{6, 1}, {4, 2}, {3, 1}, {0, 3}}, 6},
        {"justified Arabic", u"Noto Naskh Arabic", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645",
         {{5, 5}, {4, 1}, {3, 1}, {0, 3}}, 0},
        {"Latin", u"Arial", u"Lift off", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, 6},
    };
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 900, -100, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    // The pixels of what `draw` draws with the case's face.
    auto pixels = [&](const Case& c, auto draw) {
        HDC dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, 900, 100, WHITENESS);
        HFONT font = Font(c.face, -48);
        HGDIOBJ oldFont = SelectObject(dc, font);
        draw(dc);
        GdiFlush();
        std::vector<DWORD> out(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + 900 * 100);
        SelectObject(dc, oldFont);
        DeleteObject(font);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return out;
    };
    auto differing = [](const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += ((a[i] & 0xFF) < 128) != ((b[i] & 0xFF) < 128);
        return n;
    };
    HDC measure = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HFONT font = Font(c.face, -48);
        HGDIOBJ old = SelectObject(measure, font);
        std::vector<INT> natural(c.text.size(), 0), stretched(c.text.size(), 0);
        std::vector<std::pair<const Piece*, int>> placed;  // each piece and where it stands
        int x = 10;
        for (const Piece& p : c.visual) {
            SIZE size{};
            ASSERT_TRUE(GetTextExtentPoint32W(measure, reinterpret_cast<LPCWSTR>(c.text.data() + p.first), int(p.count), &size));
            int extra = c.extra * int(p.count);
            if (c.extra == 0 && c.text[p.first] == u' ') extra = 36;
            natural[p.first] = size.cx;
            stretched[p.first] = size.cx + extra;
            placed.push_back({&p, x});
            x += size.cx + extra;
        }
        SelectObject(measure, old);
        DeleteObject(font);
        const auto plain = pixels(c, [&](HDC dc) {
            TextOutW(dc, 10, 20, reinterpret_cast<LPCWSTR>(c.text.data()), int(c.text.size()));
        });
        EXPECT_EQ(differing(pixels(c, [&](HDC dc) {
                      ExtTextOutW(dc, 10, 20, 0, nullptr, reinterpret_cast<LPCWSTR>(c.text.data()), UINT(c.text.size()),
                                  natural.data());
                  }),
                  plain), 0u)
            << "pixels differ: the measured widths moved glyphs within their clusters";
        EXPECT_EQ(differing(pixels(c, [&](HDC dc) {
                      ExtTextOutW(dc, 10, 20, 0, nullptr, reinterpret_cast<LPCWSTR>(c.text.data()), UINT(c.text.size()),
                                  stretched.data());
                  }),
                  pixels(c, [&](HDC dc) {
                      for (const auto& [p, at] : placed)
                          TextOutW(dc, at, 20, reinterpret_cast<LPCWSTR>(c.text.data() + p->first), int(p->count));
                  })), 0u)
            << "pixels differ: a stretched cluster is not drawn as it is alone";
    }
    DeleteDC(measure);
}

}  // namespace
}  // namespace orv::test
