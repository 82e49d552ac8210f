// What office programs draw every day, printed by a copy of this program through the
// spooler's printer and drawn with the same calls on a memory DC here: bold asked of CJK
// text, characters beyond U+FFFF, one-pixel table rules, Symbol bullets, a closed shape made
// with ArcTo in a path, and turned opaque text with spaces. The PDF is rendered by each
// reader installed (pdftoppm, mutool) and its text extracted (pdftotext); the renderer's
// image is the preview's. Each case's three pictures (memory DC, PDF, preview) are written
// side by side into the machine root as idioms-<case>.png.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::idioms {
namespace {

// ---- the page ----

// Bold asked of faces lighter than semibold: Arial's CJK and Hangul from the face that has
// them, and a CJK face of medium weight.
struct BoldText {
    const char* what;
    const char16_t* face;
    const char16_t* text;
    RECT box;  // around the text, its baseline 50 above the bottom
};
const BoldText kBold[] = {
    {"Arial bold with CJK and Hangul", u"Arial", u"Bold \u4E2D\u6587\u6807\u9898 \uD55C\uAD6D\uC5B4",
     {150, 100, 1400, 240}},
    {"WenQuanYi Zen Hei bold", u"WenQuanYi Zen Hei", u"\u6587\u6CC9\u9A7F\u6B63\u9ED1", {150, 260, 1400, 400}},
};

// Characters beyond U+FFFF between letters, in faces that have them.
struct WideText {
    const char* what;
    const char16_t* face;
    const char16_t* text;
    char32_t character;
    const char16_t* drawnBy;  // the face that has the character
    RECT box;
};
const WideText kWide[] = {
    {"an emoji in DejaVu Sans", u"DejaVu Sans", u"A\U0001F600B", U'\U0001F600', u"DejaVu Sans", {1500, 100, 2100, 240}},
    // Only the bold of DejaVu Serif has it: the regular draws it from another face.
    {"a mathematical letter in DejaVu Serif", u"DejaVu Serif", u"x\U0001D400y", U'\U0001D400',
     u"DejaVu Math TeX Gyre", {1500, 260, 2100, 400}},
};

// A table's rules: horizontal and vertical lines of pens 0 and 1 pixel wide.
constexpr int kRuleLeft = 200, kRuleRight = 1200, kRuleTop = 460, kRuleBottom = 700;
constexpr int kRuleRows[] = {480, 520, 560, 600, 640, 680};  // pen widths alternate 0, 1
constexpr int kRuleColumns[] = {1300, 1340, 1380, 1420};
constexpr RECT kRulesBox{150, 440, 1500, 720};

// Bullets as word processors write them: Symbol's code 0xB7, as a byte and as U+F0B7.
constexpr POINT kBulletByte{200, 900}, kBulletWide{500, 900};
constexpr RECT kBulletsBox{150, 760, 800, 960};

// MoveTo, LineTo, ArcTo, LineTo, CloseFigure: a rectangle with a half disc on its right.
constexpr RECT kArcBox{150, 1000, 800, 1300};
constexpr POINT kArcInside{400, 1150};

// Arial turned by 20 degrees with its spaces, on yellow.
constexpr POINT kTurned{1000, 1500};
constexpr COLORREF kTurnedBack = RGB(255, 230, 0);
constexpr RECT kTurnedBox{950, 1050, 2150, 1560};
const char16_t kTurnedText[] = u"Turned opaque text";

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE);
    SetBkMode(dc, TRANSPARENT);
    auto text = [&](const char16_t* face, int weight, const char16_t* string, POINT at) {
        HFONT font = CreateFontW(-80, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
        HGDIOBJ old = SelectObject(dc, font);
        const std::u16string s = string;
        TextOutW(dc, at.x, at.y, s.c_str(), int(s.size()));
        SelectObject(dc, old);
        DeleteObject(font);
    };
    // The same faces regular first, as a document's body text comes before its headings.
    text(u"Arial", FW_NORMAL, u"\u4E2D\u6587 \uD55C\uAD6D\uC5B4", {1600, 560});
    text(u"WenQuanYi Zen Hei", FW_NORMAL, u"\u6587\u6CC9", {1600, 680});
    for (const BoldText& b : kBold) text(b.face, FW_BOLD, b.text, {b.box.left + 20, b.box.bottom - 50});
    for (const WideText& w : kWide) text(w.face, FW_NORMAL, w.text, {w.box.left + 20, w.box.bottom - 50});

    for (int width = 0; width <= 1; ++width) {
        HPEN pen = CreatePen(PS_SOLID, width, RGB(0, 0, 0));
        HGDIOBJ old = SelectObject(dc, pen);
        for (size_t k = width; k < std::size(kRuleRows); k += 2) {
            MoveToEx(dc, kRuleLeft, kRuleRows[k], nullptr);
            LineTo(dc, kRuleRight, kRuleRows[k]);
        }
        for (size_t k = width; k < std::size(kRuleColumns); k += 2) {
            MoveToEx(dc, kRuleColumns[k], kRuleTop, nullptr);
            LineTo(dc, kRuleColumns[k], kRuleBottom);
        }
        SelectObject(dc, old);
        DeleteObject(pen);
    }

    HFONT symbol = CreateFontW(-120, 0, 0, 0, FW_NORMAL, 0, 0, 0, SYMBOL_CHARSET, 0, 0, 0, 0, u"Symbol");
    HGDIOBJ oldFont = SelectObject(dc, symbol);
    TextOutA(dc, kBulletByte.x, kBulletByte.y, "\xB7", 1);
    TextOutW(dc, kBulletWide.x, kBulletWide.y, u"\uF0B7", 1);
    SelectObject(dc, oldFont);
    DeleteObject(symbol);

    HBRUSH blue = CreateSolidBrush(RGB(40, 80, 220));
    HGDIOBJ oldBrush = SelectObject(dc, blue);
    const int direction = SetArcDirection(dc, AD_CLOCKWISE);
    BeginPath(dc);
    MoveToEx(dc, 200, 1050, nullptr);
    LineTo(dc, 600, 1050);
    ArcTo(dc, 500, 1050, 700, 1250, 600, 1050, 600, 1250);
    LineTo(dc, 200, 1250);
    CloseFigure(dc);
    EndPath(dc);
    FillPath(dc);
    SetArcDirection(dc, direction);
    SelectObject(dc, oldBrush);
    DeleteObject(blue);

    HFONT turned = CreateFontW(-100, 0, 200, 200, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
    oldFont = SelectObject(dc, turned);
    const int mode = SetBkMode(dc, OPAQUE);
    SetBkColor(dc, kTurnedBack);
    TextOutW(dc, kTurned.x, kTurned.y, kTurnedText, int(std::size(kTurnedText) - 1));
    SetBkMode(dc, mode);
    SelectObject(dc, oldFont);
    DeleteObject(turned);
}

int PrintIdiomsRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-office-idioms") return -1;
    return PrintOneProbePage(u"Office idioms", DrawPage);
}

const bool g_idiomRoles = RegisterRolePlayer(PrintIdiomsRole);

class OfficeIdioms : public PrintedPageTest {
protected:
    void SetUp() override { PrintPage("print-office-idioms", DrawPage, "idioms"); }
};

TEST_F(OfficeIdioms, BoldCjkTextPrintsBold) {
    for (const BoldText& b : kBold) {
        SCOPED_TRACE(b.what);
        const RECT box = OnPaper(b.box);
        const int drawn = InkIn(memory, box);
        ASSERT_GT(drawn, 2000) << "the memory DC drew no text";
        for (const auto& [name, picture] : Printed()) {
            const int shown = InkIn(*picture, box);
            std::printf("%s: ink %d on the memory DC, %d in %s\n", b.what, drawn, shown, name.c_str());
            EXPECT_LT(std::abs(double(shown) / drawn - 1), 0.2) << name << ": ink " << shown << " of " << drawn;
        }
    }
    Show("bold-cjk", {150, 100, 1400, 400});
    Show("bold-cjk-near", {150, 260, 700, 400});
    Show("regular-cjk", {1600, 460, 2100, 720});
    EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98"), std::string::npos) << text;  // 中文标题
}

TEST_F(OfficeIdioms, CharactersBeyondU16AreOneGlyphEachAndCopyAsThemselves) {
    HDC dc = CreateCompatibleDC(nullptr);
    for (const WideText& w : kWide) {
        SCOPED_TRACE(w.what);
        // Measured as one character of the face that has it, between the letters around it.
        HFONT font = CreateFontW(-80, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, w.face);
        HFONT having = CreateFontW(-80, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, w.drawnBy);
        HGDIOBJ old = SelectObject(dc, having);
        INT first = 0, wide = 0, last = 0;
        ASSERT_TRUE(GetCharWidth32W(dc, UINT(w.character), UINT(w.character), &wide));
        SelectObject(dc, font);
        const std::u16string s = w.text;
        SIZE whole{};
        ASSERT_TRUE(GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &whole));
        ASSERT_TRUE(GetCharWidth32W(dc, s[0], s[0], &first));
        ASSERT_TRUE(GetCharWidth32W(dc, s.back(), s.back(), &last));
        EXPECT_EQ(whole.cx, first + wide + last);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteObject(having);

        const RECT box = OnPaper(w.box);
        const int drawn = InkIn(memory, box);
        ASSERT_GT(drawn, 1000) << "the memory DC drew no text";
        for (const auto& [name, picture] : Printed()) {
            const int shown = InkIn(*picture, box);
            EXPECT_LT(std::abs(double(shown) / drawn - 1), 0.2) << name << ": ink " << shown << " of " << drawn;
        }
        // The text layer holds the character itself.
        char32_t c = w.character;
        std::string utf8{char(0xF0 | (c >> 18)), char(0x80 | ((c >> 12) & 0x3F)), char(0x80 | ((c >> 6) & 0x3F)),
                         char(0x80 | (c & 0x3F))};
        EXPECT_NE(text.find(std::string(1, char(s[0])) + utf8 + std::string(1, char(s.back()))), std::string::npos)
            << text;
    }
    DeleteDC(dc);
    Show("beyond-u16", {1500, 100, 2100, 400});
}

TEST_F(OfficeIdioms, OnePixelRulesAreOneDarkRowOrColumn) {
    // Across each rule at its middle: the rows (or columns) any ink reaches, against the
    // memory DC's one.
    auto across = [](const Picture& p, bool horizontal, int along, int at) {
        std::vector<int> inked;
        for (int d = -4; d <= 4; ++d) {
            const int v = horizontal ? p.Darkest(along, at + d) : p.Darkest(at + d, along);
            if (v < 192) inked.push_back(at + d);
        }
        return inked;
    };
    struct Rule {
        bool horizontal;
        int along, at;  // on the paper
    };
    std::vector<Rule> rules;
    for (int row : kRuleRows) rules.push_back({true, offset.x + (kRuleLeft + kRuleRight) / 2, offset.y + row});
    for (int column : kRuleColumns) rules.push_back({false, offset.y + (kRuleTop + kRuleBottom) / 2, offset.x + column});
    for (const Rule& rule : rules) {
        SCOPED_TRACE(std::string(rule.horizontal ? "the row at " : "the column at ") + std::to_string(rule.at));
        const std::vector<int> drawn = across(memory, rule.horizontal, rule.along, rule.at);
        ASSERT_EQ(drawn, std::vector<int>{rule.at}) << "the memory DC";
        for (const auto& [name, picture] : Printed()) {
            const std::vector<int> shown = across(*picture, rule.horizontal, rule.along, rule.at);
            EXPECT_EQ(shown, drawn) << name;
            const int darkest = rule.horizontal ? picture->Darkest(rule.along, rule.at)
                                                : picture->Darkest(rule.at, rule.along);
            EXPECT_LT(darkest, 96) << name << " shows the rule grey";
        }
    }
    Show("rules", kRulesBox);
}

TEST_F(OfficeIdioms, SymbolBulletsAreBulletsAndCopyAsBullets) {
    // A bullet is a round dot a third of an em wide, four times the ink of a middle dot. (A
    // reader stretches the glyph of the face it puts in for one the PDF does not embed to
    // the PDF's widths: a little more ink.)
    for (const POINT at : {kBulletByte, kBulletWide}) {
        SCOPED_TRACE("the bullet at " + std::to_string(at.x));
        const RECT box = OnPaper({at.x - 10, at.y - 120, at.x + 150, at.y + 40});
        const int drawn = InkIn(memory, box);
        EXPECT_GT(drawn, 600) << "the memory DC drew no bullet";
        for (const auto& [name, picture] : Printed()) {
            const int shown = InkIn(*picture, box);
            EXPECT_GT(shown, drawn * 0.8) << name;
            EXPECT_LT(shown, drawn * 1.35) << name;
        }
    }
    Show("bullets", kBulletsBox);
    size_t bullets = 0;
    for (size_t at = text.find("\xE2\x80\xA2"); at != std::string::npos; at = text.find("\xE2\x80\xA2", at + 1))
        ++bullets;
    EXPECT_EQ(bullets, 2u) << text;
    EXPECT_EQ(text.find("\xC2\xB7"), std::string::npos) << text;
}

TEST_F(OfficeIdioms, ArcToContinuesItsFigure) {
    // The path the page makes, for its figures.
    HDC dc = CreateCompatibleDC(nullptr);
    BeginPath(dc);
    MoveToEx(dc, 200, 1050, nullptr);
    LineTo(dc, 600, 1050);
    SetArcDirection(dc, AD_CLOCKWISE);
    ArcTo(dc, 500, 1050, 700, 1250, 600, 1050, 600, 1250);
    LineTo(dc, 200, 1250);
    CloseFigure(dc);
    EndPath(dc);
    const int n = GetPath(dc, nullptr, nullptr, 0);
    std::vector<BYTE> arcTypes(size_t(std::max(n, 0)));
    std::vector<POINT> points(arcTypes.size());
    if (n > 0) GetPath(dc, points.data(), arcTypes.data(), n);
    DeleteDC(dc);
    // One figure: a move, lines, curves, a line, the close on its last point.
    ASSERT_FALSE(arcTypes.empty());
    EXPECT_EQ(std::count(arcTypes.begin(), arcTypes.end(), BYTE(PT_MOVETO)), 1);
    EXPECT_TRUE(arcTypes.back() & PT_CLOSEFIGURE);
    // Inside the rectangle part, and inside the half disc.
    for (const POINT at : {kArcInside, POINT{650, 1150}}) {
        SCOPED_TRACE("at " + std::to_string(at.x) + ", " + std::to_string(at.y));
        int c[3];
        memory.At(offset.x + at.x, offset.y + at.y, c);
        EXPECT_LT(c[0], 100) << "the memory DC";
        for (const auto& [name, picture] : Printed()) {
            picture->At(offset.x + at.x, offset.y + at.y, c);
            EXPECT_TRUE(c[0] < 100 && c[2] > 150) << name << " shows (" << c[0] << ", " << c[1] << ", " << c[2] << ")";
        }
    }
    Show("arcto", kArcBox);
}

TEST_F(OfficeIdioms, TurnedOpaqueTextHasItsBackgroundUnderItsSpaces) {
    // The background pixel by pixel where the memory DC's pixels two apart agree (the edges'
    // anti-aliasing aside).
    auto back = [](const Picture& p, int x, int y) {
        int c[3];
        p.At(x, y, c);
        return std::abs(c[0] - 255) <= 8 && std::abs(c[1] - 230) <= 8 && c[2] <= 8;
    };
    const RECT box = OnPaper(kTurnedBox);
    for (const auto& [name, picture] : Printed()) {
        SCOPED_TRACE(name);
        long differ = 0, background = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                const bool expected = back(memory, x, y);
                bool settled = true;
                for (int dy = -2; dy <= 2 && settled; dy += 2)
                    for (int dx = -2; dx <= 2 && settled; dx += 2) settled = back(memory, x + dx, y + dy) == expected;
                if (!settled) continue;
                background += expected;
                differ += expected != back(*picture, x, y);
            }
        ASSERT_GT(background, 20000) << "the memory DC drew no background";
        EXPECT_LT(double(differ) / double(background), 0.02) << differ << " of " << background << " pixels differ";
    }
    Show("turned-opaque", kTurnedBox);
}

}  // namespace
}  // namespace orv::test::idioms
