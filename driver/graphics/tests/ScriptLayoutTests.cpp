// Text of scripts written right to left and joined, and letters with combining marks, as a
// program of that language prints them with TextOutW: printed through the probe printer,
// the PDF must give each line back as it was typed, show it as HarfBuzz shapes it with the
// same face (hb-view draws the reference), be as wide as GetTextExtentPoint32W measured it,
// and a letter with a combining mark must look as its precomposed character does.
// Pictures: scripts-<case>.png (memory DC, each reader, the preview) and
// scripts-reference-<case>.png (hb-view) in the machine root.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/gditext.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::scripts {
namespace {

constexpr int kEm = 90;
constexpr int kLeft = 200;

struct Line {
    const char* name;
    const char16_t* text;
    const char16_t* face;
    const char* file;  // the face for fc-match
    int baseline;
};

// سلام عليكم: joined letters and the lam-alef ligature; שלום עולם; a Hebrew line with Latin
// letters and digits between; and letters with combining marks beside their precomposed
// forms in a face that has no mark positioning.
const Line kLines[] = {
    {"arabic", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", u"DejaVu Sans", "DejaVu Sans:style=Book", 300},
    {"hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", u"DejaVu Sans", "DejaVu Sans:style=Book", 480},
    {"mixed", u"\u05E9\u05DC\u05D5\u05DD abc 123 \u05E2\u05D5\u05DC\u05DD", u"DejaVu Sans", "DejaVu Sans:style=Book", 660},
    {"marks", u"Cafe\u0301 A\u030Angstrom", u"Arial", "Liberation Sans:style=Regular", 840},
    {"precomposed", u"Caf\u00E9 \u00C5ngstrom", u"Arial", "Liberation Sans:style=Regular", 1020},
};

HFONT Font(const char16_t* face) { return CreateFontW(-kEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face); }

void DrawPage(HDC dc) {
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    for (const Line& line : kLines) {
        HFONT font = Font(line.face);
        HGDIOBJ old = SelectObject(dc, font);
        TextOutW(dc, kLeft, line.baseline, line.text, int(std::char_traits<char16_t>::length(line.text)));
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

int PrintScriptsRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-script-layout") return -1;
    return PrintOneProbePage(u"Scripts", DrawPage);
}

const bool g_scriptRoles = RegisterRolePlayer(PrintScriptsRole);

// A line drawn with ETO_PDY, every character given the same advance and rise, and below it
// the same line as its clusters drawn one by one where those pairs put them: across from
// the advances of the clusters left of it, up or down from the rises of the characters read
// before it.
struct RaisedLine {
    const char* name;
    const char16_t* text;
    const char16_t* face;
    int advance, rise;
    struct Cluster {
        size_t first, count;
    };
    std::vector<Cluster> visual;  // the clusters, left to right
    int baseline;
};
constexpr int kReferenceBelow = 220;

// שלום read right to left; Café with its accent a mark of its own; Lift, no shaping needed;
// Thai tone marks over their vowels, and Devanagari's i-matra before its consonant and a
// half form joined to the next: each cluster, and each that cannot be cut from the next,
// stands whole.
const RaisedLine kRaised[] = {
    {"hebrew", u"\u05E9\u05DC\u05D5\u05DD", u"DejaVu Sans", 85, -25, {{3, 1}, {2, 1}, {1, 1}, {0, 1}}, 300},
    {"mark", u"Cafe\u0301s", u"Arial", 70, -20, {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {5, 1}}, 780},
    {"unshaped", u"Lift", u"Arial", 70, -20, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, 1260},
    {"thai", u"\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", u"Noto Sans Thai", 60, -10, {{0, 3}, {3, 3}}, 1740},
    {"devanagari", u"\u0939\u093F\u0928\u094D\u0926\u0940", u"Lohit Devanagari", 60, -10, {{0, 2}, {2, 4}}, 2220},
};

void DrawRaised(HDC dc) {
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    SetBkMode(dc, TRANSPARENT);
    for (const RaisedLine& line : kRaised) {
        HFONT font = Font(line.face);
        HGDIOBJ old = SelectObject(dc, font);
        const size_t n = std::char_traits<char16_t>::length(line.text);
        std::vector<INT> pairs;
        for (size_t i = 0; i < n; ++i) pairs.insert(pairs.end(), {line.advance, line.rise});
        ExtTextOutW(dc, kLeft, line.baseline, ETO_PDY, nullptr, line.text, UINT(n), pairs.data());
        int across = 0;
        for (const RaisedLine::Cluster& c : line.visual) {
            TextOutW(dc, kLeft + across, line.baseline + kReferenceBelow + line.rise * int(c.first), line.text + c.first,
                     int(c.count));
            across += line.advance * int(c.count);
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

int PrintRaisedRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-raised-letters") return -1;
    return PrintOneProbePage(u"Raised letters", DrawRaised);
}

const bool g_raisedRoles = RegisterRolePlayer(PrintRaisedRole);

// Lines as programs of each language print them, to be copied and searched: each must come
// back from both readers whole and as typed, on a line of its own.
struct FoundLine {
    const char* name;
    const char16_t* text;
    const char16_t* face;
    enum How { kLeftToRight, kRightToLeft, kDrawText } how;
    int angle;  // tenths of a degree
    POINT at;   // the baseline's start (a DrawTextW paragraph's box's top right)
    // The file of the face for hb-view, where the line is held against HarfBuzz's own picture.
    const char* referenceFace = nullptr;
};
// Noto Naskh Arabic lacks "/" and Noto Sans Hebrew ".": those lines are drawn in stretches of
// several faces, each a text run of its own.
const FoundLine kFound[] = {
    {"arabic-numbers", u"\u0641\u0627\u062A\u0648\u0631\u0629 \u0631\u0642\u0645 123 \u0628\u062A\u0627\u0631\u064A\u062E 2026/12/17 \u0627\u0644\u0645\u0628\u0644\u063A 45.50",
     u"Noto Naskh Arabic", FoundLine::kLeftToRight, 0, {150, 200}},
    {"arabic-numbers-rtl", u"\u0641\u0627\u062A\u0648\u0631\u0629 \u0631\u0642\u0645 123 \u0628\u062A\u0627\u0631\u064A\u062E 2026-12-17 \u0627\u0644\u0645\u0628\u0644\u063A 45.50",
     u"Noto Sans Arabic", FoundLine::kRightToLeft, 0, {150, 380}},
    {"drawtext-rtl", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645.", u"Noto Naskh Arabic",
     FoundLine::kDrawText, 0, {2200, 460}},
    {"drawtext-hebrew", u"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD.", u"Noto Sans Hebrew", FoundLine::kDrawText, 0,
     {2200, 640}},
    {"pointed-hebrew", u"\u05E9\u05B8\u05C1\u05DC\u05D5\u05B9\u05DD \u05E2\u05B2\u05DC\u05B5\u05D9\u05DB\u05B6\u05DD",
     u"Noto Sans Hebrew", FoundLine::kLeftToRight, 0, {150, 920}, "Noto Sans Hebrew"},
    {"persian-zwnj", u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 \u06A9\u062A\u0627\u0628 \u0628\u062E\u0648\u0627\u0646\u0645",
     u"Noto Naskh Arabic", FoundLine::kRightToLeft, 0, {150, 1100}, "Noto Naskh Arabic"},
    // Nastaliq draws a letter's dots as glyphs of their own, which have no character of their own.
    {"urdu", u"\u0627\u0631\u062F\u0648 \u0632\u0628\u0627\u0646 \u0645\u06CC\u06BA \u062E\u0637", u"Noto Nastaliq Urdu",
     FoundLine::kRightToLeft, 0, {150, 1320}},
    {"thai-noto", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", u"Noto Sans Thai",
     FoundLine::kLeftToRight, 0, {150, 1500}, "Noto Sans Thai"},
    {"thai-loma", u"\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22\u0E17\u0E35\u0E48\u0E19\u0E35\u0E48", u"Loma",
     FoundLine::kLeftToRight, 0, {1300, 1500}, "Loma"},
    {"devanagari-noto", u"\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0937\u093E \u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",
     u"Noto Sans Devanagari", FoundLine::kLeftToRight, 0, {150, 1680}, "Noto Sans Devanagari"},
    {"devanagari-lohit", u"\u0939\u093F\u0928\u094D\u0926\u0940 \u092D\u093E\u0937\u093E \u0915\u094D\u0937\u0924\u094D\u0930\u093F\u092F",
     u"Lohit Devanagari", FoundLine::kLeftToRight, 0, {1300, 1680}, "Lohit Devanagari"},
    {"three-scripts", u"Total \u05E1\u05DA \u0627\u0644\u0645\u062C\u0645\u0648\u0639 42", u"DejaVu Sans",
     FoundLine::kLeftToRight, 0, {150, 1860}},
    {"cjk", u"\u6F22\u5B57\u3068\u304B\u306A", u"IPAMincho", FoundLine::kLeftToRight, 0, {150, 2040}},
    {"latin", u"Invoice 17, total 45.50", u"Arial", FoundLine::kLeftToRight, 0, {900, 2040}},
    {"symbol", u"\u03B1\u03B2\u03B3 \u2211", u"Symbol", FoundLine::kLeftToRight, 0, {1500, 2040}},
    // Characters beyond U+FFFF in a line shaped for its combining mark.
    {"beyond-u16", u"Cafe\u0301 \U0001D400\U0001D401 \U0001F600", u"DejaVu Sans", FoundLine::kLeftToRight, 0, {150, 2220}},
    {"arabic-90", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", u"Noto Naskh Arabic", FoundLine::kLeftToRight,
     900, {300, 3100}},
    {"arabic-30", u"\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645", u"Noto Naskh Arabic", FoundLine::kLeftToRight,
     300, {700, 3000}},
};
constexpr int kFoundEm = 60;

void DrawFound(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    for (const FoundLine& line : kFound) {
        HFONT font = CreateFontW(-kFoundEm, 0, line.angle, line.angle, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                 line.face);
        HGDIOBJ old = SelectObject(dc, font);
        const int n = int(std::char_traits<char16_t>::length(line.text));
        if (line.how == FoundLine::kDrawText) {
            // A paragraph read right to left, set against its box's right edge.
            RECT box{line.at.x - 1400, line.at.y - kFoundEm, line.at.x, line.at.y + kFoundEm};
            DrawTextW(dc, line.text, n, &box, DT_RIGHT | DT_RTLREADING | DT_NOPREFIX | DT_WORDBREAK);
        } else {
            SetTextAlign(dc, TA_BASELINE | TA_LEFT);
            ExtTextOutW(dc, line.at.x, line.at.y, line.how == FoundLine::kRightToLeft ? ETO_RTLREADING : 0, nullptr,
                        line.text, UINT(n), nullptr);
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
}

int PrintFoundRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-found-lines") return -1;
    return PrintOneProbePage(u"Found lines", DrawFound);
}

const bool g_foundRoles = RegisterRolePlayer(PrintFoundRole);

// Runs of characters beyond U+FFFF as programs print them among other text, each a line of its
// own: emoji with skin tones and joined by ZWJ, mathematical letters and digits, CJK ideographs
// of Extension B; the face named where it lacks them, or one that has them; emoji in
// paragraphs read right to left too, and beside right-to-left text in paragraphs of both
// directions.
struct BeyondLine {
    const char16_t* text;
    const char16_t* face;
    bool rightToLeft = false;
};
const BeyondLine kBeyond[] = {
    {u"Paid \U0001F44D\U0001F3FD today", u"Arial"},
    {u"\U0001F468\u200D\U0001F469\u200D\U0001F467 family", u"Arial"},
    {u"\U0001F469\U0001F3FF\u200D\U0001F4BB at work", u"DejaVu Sans"},
    {u"\u270C\U0001F3FB peace \U0001F44B\U0001F3FE", u"Arial"},
    {u"\U0001F3F3\uFE0F\u200D\U0001F308 flag", u"Arial"},
    {u"\U0001F1E9\U0001F1EA \U0001F1EF\U0001F1F5 flags", u"Arial"},
    {u"\U0001F600\U0001F603\U0001F604 three", u"DejaVu Sans"},
    {u"\U0001F9D1\U0001F3FD\u200D\U0001F91D\u200D\U0001F9D1\U0001F3FB pair", u"Arial"},
    {u"Bold \U0001D400\U0001D401\U0001D402 letters", u"Arial"},
    {u"\U0001D465 + \U0001D466 = \U0001D467", u"Noto Sans Math"},
    {u"\U0001D49C\u212C\U0001D49E script", u"Noto Sans Math"},
    {u"\U0001D504\U0001D505 \U0001D538\U0001D539\u2102 sets", u"DejaVu Sans"},
    {u"\U0001D5A0\U0001D5A1 \U0001D670\U0001D671 \U0001D6C2\U0001D6C3", u"DejaVu Sans"},
    {u"\U0001D7CE\U0001D7CF\U0001D7D0 digits", u"Noto Sans Math"},
    {u"\U00020B9F\u308B \u6F22\u5B57", u"IPAMincho"},
    {u"\U00029E3D\u306E\u5E72\u7269", u"IPAMincho"},
    {u"\U0002000B\U00020089\U000200A2 \u6587\u5B57", u"IPAMincho"},
    {u"Caf\u00E9 \U0001F375 \U00020B9F", u"Arial"},
    {u"\u0633\u0644\u0627\u0645 \U0001F44D\U0001F3FD", u"Noto Naskh Arabic"},
    {u"\u05E9\u05DC\u05D5\u05DD \U0001D400 42", u"DejaVu Sans"},
    {u"\u0645\u0631\u062D\u0628\u0627 \U0001F44B\U0001F3FD \U0001F600", u"Noto Naskh Arabic", true},
    {u"\u05E9\u05DC\u05D5\u05DD \U0001F44D\U0001F3FF.", u"Noto Sans Hebrew", true},
    {u"\U0001F600 \u0633\u0644\u0627\u0645 \u05E9\u05DC\u05D5\u05DD", u"Noto Naskh Arabic"},
};
constexpr int kBeyondEm = 60, kBeyondTop = 200, kBeyondStep = 130;

void DrawBeyond(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE | TA_LEFT);
    int y = kBeyondTop;
    for (const BeyondLine& line : kBeyond) {
        HFONT font = CreateFontW(-kBeyondEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, line.face);
        HGDIOBJ old = SelectObject(dc, font);
        ExtTextOutW(dc, 150, y, line.rightToLeft ? ETO_RTLREADING : 0, nullptr, line.text,
                    UINT(std::char_traits<char16_t>::length(line.text)), nullptr);
        SelectObject(dc, old);
        DeleteObject(font);
        y += kBeyondStep;
    }
}

int PrintBeyondRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-beyond-u16") return -1;
    return PrintOneProbePage(u"Beyond U+FFFF", DrawBeyond);
}

const bool g_beyondRoles = RegisterRolePlayer(PrintBeyondRole);

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The text without the marks of direction a reader puts around right-to-left runs.
std::string WithoutDirectionMarks(std::string text) {
    for (const char* mark : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
        for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, std::strlen(mark));
    return text;
}

// The box of the dark pixels inside `area`; empty when there are none.
RECT InkBox(const Picture& p, const RECT& area) {
    RECT box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (p.Darkest(x, y) < 128) {
                box.left = std::min<LONG>(box.left, x), box.right = std::max<LONG>(box.right, x + 1);
                box.top = std::min<LONG>(box.top, y), box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box.left < box.right ? box : RECT{};
}

// How much of the ink of each picture's box has no ink of the other within a pixel, as a
// share of all ink: the two boxes laid on each other by their top left corners, or up to two
// pixels beside, as a reader rounds an edge to its pixels.
double MismatchAt(const Picture& a, const RECT& boxA, const Picture& b, const RECT& boxB);
double Mismatch(const Picture& a, const RECT& boxA, const Picture& b, RECT boxB) {
    double best = 1.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            best = std::min(best, MismatchAt(a, boxA, b, {boxB.left + dx, boxB.top + dy, boxB.right + dx, boxB.bottom + dy}));
    return best;
}
double MismatchAt(const Picture& a, const RECT& boxA, const Picture& b, const RECT& boxB) {
    const int w = std::max(boxA.right - boxA.left, boxB.right - boxB.left);
    const int h = std::max(boxA.bottom - boxA.top, boxB.bottom - boxB.top);
    auto ink = [](const Picture& p, const RECT& box, int x, int y) { return p.Darkest(box.left + x, box.top + y) < 128; };
    auto near = [&](const Picture& p, const RECT& box, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (ink(p, box, x + dx, y + dy)) return true;
        return false;
    };
    long all = 0, lonely = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool inA = ink(a, boxA, x, y), inB = ink(b, boxB, x, y);
            all += inA + inB;
            lonely += (inA && !near(b, boxB, x, y)) + (inB && !near(a, boxA, x, y));
        }
    return all ? double(lonely) / double(all) : 1.0;
}

class ScriptLayout : public PrintedPageTest {
protected:
    // The line as HarfBuzz alone shapes it with the same face at the same size.
    bool Reference(const Line& line, Picture& out) {
        int status = -1;
        const std::string file = Shell(std::string("fc-match -f '%{file}' '") + line.file + "'", &status);
        if (status != 0 || file.empty()) return false;
        const std::string png = machine.Root() + "/scripts-reference-" + line.name + ".png";
        const std::string out8 = Shell("hb-view --font-size=" + std::to_string(kEm) + " --margin=8 -O png -o '" + png +
                                           "' '" + file + "' '" + Utf8(line.text) + "'",
                                       &status);
        EXPECT_EQ(status, 0) << "hb-view (libharfbuzz-bin) did not draw the reference: " << out8;
        return status == 0 && ReadPng(png, out);
    }
    // The line's box on the page: from its origin, an em above and below the baseline.
    RECT LineBox(const Line& line) const { return {kLeft - kEm, line.baseline - kEm - kEm / 3, kLeft + 14 * kEm, line.baseline + kEm / 2}; }
    // The page's text as poppler (pdftotext -raw) and MuPDF give it, their marks of direction left out.
    void ReadBothReaders(std::string& poppler, std::string& mupdf) {
        int status = -1;
        poppler = WithoutDirectionMarks(Shell("pdftotext -raw -enc UTF-8 '" + pdf + "' -", &status));
        ASSERT_EQ(status, 0) << poppler;
        mupdf = WithoutDirectionMarks(Shell("mutool draw -q -F txt '" + pdf + "' 1", &status));
        ASSERT_EQ(status, 0) << mupdf;
    }
};

TEST_F(ScriptLayout, RightToLeftAndJoinedLinesAndMarksPrintAsShapedAndComeBackAsTyped) {
    PrintPage("print-script-layout", DrawPage, "scripts");
    ASSERT_FALSE(HasFatalFailure());
    int status = -1;
    const std::string raw = WithoutDirectionMarks(Shell("pdftotext -raw -enc UTF-8 '" + pdf + "' -", &status));
    ASSERT_EQ(status, 0) << raw;
    const std::string layout = Shell("pdftotext -bbox-layout -enc UTF-8 '" + pdf + "' -", &status);
    ASSERT_EQ(status, 0) << layout;

    HDC measure = CreateCompatibleDC(nullptr);
    for (const Line& line : kLines) {
        SCOPED_TRACE(line.name);
        Show(line.name, LineBox(line));
        const std::string typed = Utf8(line.text);
        if (std::string(line.name) != "marks") {
            EXPECT_NE(raw.find(typed), std::string::npos) << "pdftotext -raw:\n" << raw;
        } else {
            // Either as typed or composed, never with the marks on their own.
            EXPECT_TRUE(raw.find(typed) != std::string::npos || raw.find(Utf8(kLines[4].text)) != std::string::npos)
                << "pdftotext -raw:\n" << raw;
        }

        // As wide in the PDF as measured: the line's box as the reader sets it from the
        // glyphs' advances, in the job's units.
        HFONT font = Font(line.face);
        HGDIOBJ old = SelectObject(measure, font);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32W(measure, line.text, int(std::char_traits<char16_t>::length(line.text)), &extent));
        SelectObject(measure, old);
        DeleteObject(font);
        const double top = double(line.baseline + jobOffset.y - kEm) * 72 / dpi;
        const double bottom = double(line.baseline + jobOffset.y + kEm / 3) * 72 / dpi;
        double xMin = 1e9, xMax = -1e9;
        const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)")re");
        for (auto it = std::sregex_iterator(layout.begin(), layout.end(), word); it != std::sregex_iterator(); ++it) {
            const double y = (std::stod((*it)[2]) + std::stod((*it)[4])) / 2;
            if (y < top || y > bottom) continue;
            xMin = std::min(xMin, std::stod((*it)[1]));
            xMax = std::max(xMax, std::stod((*it)[3]));
        }
        ASSERT_LT(xMin, xMax) << layout;
        EXPECT_NEAR((xMax - xMin) * dpi / 72, extent.cx, 3) << "printed from " << xMin << " to " << xMax << " pt";
        EXPECT_NEAR((xMin * dpi / 72) - jobOffset.x, kLeft, 3);
    }
    DeleteDC(measure);

    // Each reader and the preview show the mixed line as the memory DC lays it out.
    for (const auto& [who, picture] : Printed()) {
        const RECT box = OnPaper(LineBox(kLines[2]));
        const RECT ink = InkBox(*picture, box), drawn = InkBox(memory, box);
        ASSERT_LT(ink.left, ink.right) << who;
        EXPECT_NEAR(ink.left, drawn.left, 2) << who;
        EXPECT_LT(Mismatch(*picture, ink, memory, drawn), 0.04) << who;
    }
    // Each reader and the preview show each line of one script as HarfBuzz shapes it.
    for (size_t k = 0; k < 2; ++k) {
        const Line& line = kLines[k];
        SCOPED_TRACE(line.name);
        Picture reference;
        ASSERT_TRUE(Reference(line, reference));
        const RECT referenceInk = InkBox(reference, {0, 0, reference.width, reference.height});
        ASSERT_LT(referenceInk.left, referenceInk.right);
        for (const auto& [who, picture] : Printed()) {
            const RECT ink = InkBox(*picture, OnPaper(LineBox(line)));
            ASSERT_LT(ink.left, ink.right) << who;
            EXPECT_NEAR(ink.right - ink.left, referenceInk.right - referenceInk.left, 3) << who;
            EXPECT_LT(Mismatch(*picture, ink, reference, referenceInk), 0.04) << who;
        }
    }
    // A letter and its combining mark look as the precomposed letter does on the memory DC
    // (MuPDF sets the ring of the precomposed Å of the font's own subset higher than the
    // other readers and the platform do, so each picture is held against the platform's).
    const RECT composed = InkBox(memory, OnPaper(LineBox(kLines[4])));
    ASSERT_LT(composed.left, composed.right);
    for (const auto& [who, picture] : Printed()) {
        const RECT marks = InkBox(*picture, OnPaper(LineBox(kLines[3])));
        ASSERT_LT(marks.left, marks.right) << who;
        EXPECT_NEAR(marks.right - marks.left, composed.right - composed.left, 1) << who;
        EXPECT_LT(Mismatch(*picture, marks, memory, composed), 0.01) << who;
    }
}

// Each cluster of a line drawn with x and y advances (ETO_PDY) stands where the caller's
// pairs put it, shaped or not: on the memory DC, in each reader and in the preview.
TEST_F(ScriptLayout, AdvancesWithRisesPlaceEachClusterShapedOrNot) {
    PrintPage("print-raised-letters", DrawRaised, "raised");
    ASSERT_FALSE(HasFatalFailure());
    for (const RaisedLine& line : kRaised) {
        SCOPED_TRACE(line.name);
        const RECT box{kLeft - kEm / 2, line.baseline - 2 * kEm - 30, kLeft + 8 * kEm, line.baseline + kEm / 2};
        const RECT below{box.left, box.top + kReferenceBelow, box.right, box.bottom + kReferenceBelow};
        const RECT both{box.left, box.top, box.right, below.bottom};
        Show(line.name, both);
        std::vector<const Picture*> pictures{&memory};
        for (const auto& reader : readers) pictures.push_back(&reader.second);
        pictures.push_back(&preview);
        CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
        WriteSideBySide(std::string(ORV_SCREENSHOT_DIR) + "/raised-" + line.name + ".png", pictures, OnPaper(both));
        ASSERT_GT(InkIn(memory, OnPaper(box)), 200) << "the memory DC drew nothing";
        EXPECT_LT(MismatchAt(memory, OnPaper(box), memory, OnPaper(below)), 0.01)
            << "the memory DC does not place the clusters where the pairs put them";
        for (const auto& [who, picture] : Printed())
            EXPECT_LT(Mismatch(*picture, OnPaper(box), memory, OnPaper(box)), 0.04) << who;
    }
}

// Every line comes back from both readers as typed, in the order it is read, whatever its
// scripts, direction, face or angle: poppler (pdftotext -raw) and MuPDF (mutool), which
// reads no marked text and takes the glyphs in the order they are drawn. Each line's words
// lie within the line's box in poppler's selection boxes (pdftotext -bbox), and a line of one
// face shows as HarfBuzz shapes it in each reader and the preview.
// Pictures: found-<line>.png (also among the build's screenshots) and found-reference-<line>.png
// in the machine root.
TEST_F(ScriptLayout, EveryLineComesBackFromBothReadersAsTyped) {
    PrintPage("print-found-lines", DrawFound, "found");
    ASSERT_FALSE(HasFatalFailure());
    std::string poppler, mupdf;
    ReadBothReaders(poppler, mupdf);
    ASSERT_FALSE(HasFatalFailure());
    int status = -1;
    const std::string boxes = Shell("pdftotext -bbox -enc UTF-8 '" + pdf + "' -", &status);
    ASSERT_EQ(status, 0) << boxes;
    for (const FoundLine& line : kFound) {
        SCOPED_TRACE(line.name);
        const std::string typed = Utf8(line.text);
        EXPECT_NE(poppler.find(typed), std::string::npos) << "pdftotext -raw:\n" << poppler;
        EXPECT_NE(mupdf.find(typed), std::string::npos) << "mutool:\n" << mupdf;
        const int n = int(std::char_traits<char16_t>::length(line.text));
        HDC measure = CreateCompatibleDC(nullptr);
        HFONT font = CreateFontW(-kFoundEm, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, line.face);
        HGDIOBJ old = SelectObject(measure, font);
        if (line.how != FoundLine::kLeftToRight) SetTextAlign(measure, TA_RTLREADING);
        SIZE extent{};
        ASSERT_TRUE(GetTextExtentPoint32W(measure, line.text, n, &extent));
        SelectObject(measure, old);
        DeleteObject(font);
        DeleteDC(measure);
        const int left = line.how == FoundLine::kDrawText ? line.at.x - extent.cx : line.at.x;
        RECT box{left - 20, line.at.y - 2 * kFoundEm, left + extent.cx + 20, line.at.y + kFoundEm};
        if (line.angle == 900) box = {line.at.x - 2 * kFoundEm, line.at.y - extent.cx - 20, line.at.x + kFoundEm, line.at.y + 20};
        if (line.angle == 300) box = {line.at.x - 40, line.at.y - extent.cx / 2 - 2 * kFoundEm, line.at.x + extent.cx, line.at.y + kFoundEm};
        Show(line.name, box);
        std::vector<const Picture*> pictures{&memory};
        for (const auto& reader : readers) pictures.push_back(&reader.second);
        pictures.push_back(&preview);
        CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
        WriteSideBySide(std::string(ORV_SCREENSHOT_DIR) + "/found-" + line.name + ".png", pictures, OnPaper(box));
        if (line.angle != 0) continue;
        // The words poppler selects on the line lie on it, from its first glyph to its last.
        const double baseline = double(line.at.y + jobOffset.y) * 72 / dpi;
        double xMin = 1e9, xMax = -1e9;
        const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)")re");
        for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it) {
            const double x0 = std::stod((*it)[1]), x1 = std::stod((*it)[3]);
            const double y = (std::stod((*it)[2]) + std::stod((*it)[4])) / 2;
            const double from = double(left + jobOffset.x) * 72 / dpi, to = from + double(extent.cx) * 72 / dpi;
            if (std::fabs(y - baseline) > kFoundEm * 72.0 / dpi || x1 < from - 1 || x0 > to + 1) continue;
            xMin = std::min(xMin, x0), xMax = std::max(xMax, x1);
        }
        ASSERT_LT(xMin, xMax) << boxes;
        EXPECT_NEAR(xMin * dpi / 72 - jobOffset.x, left, 4) << "poppler's boxes start elsewhere";
        EXPECT_NEAR((xMax - xMin) * dpi / 72, extent.cx, 6) << "poppler's boxes are not as wide as the line";
        if (!line.referenceFace) continue;
        // As HarfBuzz alone shapes the line with the same face at the same size. The platform
        // advances each glyph by whole pixels, HarfBuzz's picture by fractions: a long line
        // drifts by up to a pixel for every few glyphs.
        const std::string file = Shell(std::string("fc-match -f '%{file}' '") + line.referenceFace + "'", &status);
        ASSERT_EQ(status, 0) << file;
        const std::string png = machine.Root() + "/found-reference-" + line.name + ".png";
        const std::string drawn = Shell("hb-view --font-size=" + std::to_string(kFoundEm) + " --margin=8 -O png -o '" + png +
                                            "' '" + file + "' '" + typed + "'",
                                        &status);
        ASSERT_EQ(status, 0) << "hb-view (libharfbuzz-bin) did not draw the reference: " << drawn;
        Picture reference;
        ASSERT_TRUE(ReadPng(png, reference));
        const RECT referenceInk = InkBox(reference, {0, 0, reference.width, reference.height});
        for (const auto& [who, picture] : Printed()) {
            const RECT ink = InkBox(*picture, OnPaper(box));
            ASSERT_LT(ink.left, ink.right) << who;
            EXPECT_NEAR(ink.right - ink.left, referenceInk.right - referenceInk.left, 3 + n / 4) << who;
            EXPECT_LT(Mismatch(*picture, ink, reference, referenceInk), 0.06) << who;
        }
    }
}

// Each run beyond U+FFFF comes back from both readers as typed.
TEST_F(ScriptLayout, RunsBeyondU16ComeBackFromBothReadersAsTyped) {
    PrintPage("print-beyond-u16", DrawBeyond, "beyond");
    ASSERT_FALSE(HasFatalFailure());
    std::string poppler, mupdf;
    ReadBothReaders(poppler, mupdf);
    ASSERT_FALSE(HasFatalFailure());
    int y = kBeyondTop;
    for (const BeyondLine& line : kBeyond) {
        const std::string typed = Utf8(line.text);
        SCOPED_TRACE(typed);
        Show("line-" + std::to_string(y), {100, y - 2 * kBeyondEm, 1000, y + kBeyondEm});
        EXPECT_NE(poppler.find(typed), std::string::npos) << "pdftotext -raw:\n" << poppler;
        EXPECT_NE(mupdf.find(typed), std::string::npos) << "mutool:\n" << mupdf;
        y += kBeyondStep;
    }
}
}  // namespace
}  // namespace orv::test::scripts
