// Shapes drawn under every mix of SetROP2 as form fillers and map programs draw them (a yellow
// highlighter under R2_MASKPEN over typed text, boxes that invert or combine with what lies
// beneath), and a gradient of one-pixel FillRects in runs of colours, printed by a copy of
// this program through the spooler's printer and drawn with the same calls on a memory DC
// here. Each reader's picture of the PDF and the preview's are compared with the memory DC;
// the pictures of each case, side by side, go to the build tree's screenshots folder as
// mix-<case>.png and gradient-<dpi>.png.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::mixes {
namespace {

// ---- the page of mixes (device units of the printable area, 300 dpi) ----

// A typed answer and the highlighter over it.
constexpr POINT kAnswerAt{160, 160};
constexpr char16_t kAnswer[] = u"Answer: 42 Quay Street";
constexpr RECT kHighlight{140, 140, 1060, 250};
constexpr COLORREF kHighlighter = RGB(255, 255, 0);

// A cell a mix: stripes of three colours and a word beneath a shape of a brush and a wide
// pen, an ellipse in every other cell.
constexpr int kCell = 240, kStep = 270, kColumns = 4;
constexpr POINT kFirstCell{150, 400};
constexpr COLORREF kStripes[3] = {RGB(200, 30, 30), RGB(30, 160, 60), RGB(40, 60, 200)};
constexpr COLORREF kShapeBrush = RGB(255, 180, 0), kShapePen = RGB(0, 100, 255);

struct MixCase {
    int mix;
    const char* name;
};
constexpr MixCase kMixes[16] = {
    {R2_MASKPEN, "maskpen"},       {R2_MERGEPEN, "mergepen"},         {R2_XORPEN, "xorpen"},
    {R2_NOTXORPEN, "notxorpen"},   {R2_MASKNOTPEN, "masknotpen"},     {R2_NOT, "not"},
    {R2_MASKPENNOT, "maskpennot"}, {R2_NOTMERGEPEN, "notmergepen"},   {R2_NOTMASKPEN, "notmaskpen"},
    {R2_MERGENOTPEN, "mergenotpen"}, {R2_MERGEPENNOT, "mergepennot"}, {R2_NOTCOPYPEN, "notcopypen"},
    {R2_BLACK, "black"},           {R2_WHITE, "white"},               {R2_NOP, "nop"},
    {R2_COPYPEN, "copypen"},
};

RECT CellBox(size_t k) {
    const int left = kFirstCell.x + int(k % kColumns) * kStep, top = kFirstCell.y + int(k / kColumns) * kStep;
    return {left, top, left + kCell, top + kCell};
}

std::u16string Word(size_t k) { return u"Mix" + std::u16string(1, char16_t(u'A' + k)); }

HFONT TextFont(int height) {
    return CreateFontW(-height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
}

void DrawMixes(HDC dc) {
    SetBkMode(dc, TRANSPARENT);
    HFONT font = TextFont(64);
    HGDIOBJ oldFont = SelectObject(dc, font);
    TextOutW(dc, kAnswerAt.x, kAnswerAt.y, kAnswer, int(std::size(kAnswer) - 1));
    for (size_t k = 0; k < std::size(kMixes); ++k) {
        const RECT cell = CellBox(k);
        for (int s = 0; s < 3; ++s) {
            const RECT stripe{cell.left + s * kCell / 4, cell.top, cell.left + (s + 1) * kCell / 4, cell.bottom};
            HBRUSH brush = CreateSolidBrush(kStripes[s]);
            FillRect(dc, &stripe, brush);
            DeleteObject(brush);
        }
        const std::u16string word = Word(k);
        TextOutW(dc, cell.left + 20, cell.top + 90, word.c_str(), int(word.size()));
    }
    SelectObject(dc, oldFont);
    DeleteObject(font);

    // The highlighter: a yellow box without an outline.
    HBRUSH yellow = CreateSolidBrush(kHighlighter);
    HGDIOBJ oldBrush = SelectObject(dc, yellow);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const int oldMix = SetROP2(dc, R2_MASKPEN);
    Rectangle(dc, kHighlight.left, kHighlight.top, kHighlight.right, kHighlight.bottom);

    HBRUSH brush = CreateSolidBrush(kShapeBrush);
    HPEN pen = CreatePen(PS_SOLID, 9, kShapePen);
    SelectObject(dc, brush);
    SelectObject(dc, pen);
    for (size_t k = 0; k < std::size(kMixes); ++k) {
        const RECT cell = CellBox(k);
        SetROP2(dc, kMixes[k].mix);
        if (k % 2)
            Ellipse(dc, cell.left + 30, cell.top + 30, cell.right - 30, cell.bottom - 30);
        else
            Rectangle(dc, cell.left + 30, cell.top + 30, cell.right - 30, cell.bottom - 30);
    }
    SetROP2(dc, oldMix);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(yellow);
    DeleteObject(brush);
    DeleteObject(pen);
}

// ---- the gradient page: 1,500 one-pixel rectangles, five of a colour ----

constexpr RECT kGradient{150, 300, 1650, 600};

COLORREF GradientColour(int column) {
    const int run = column / 5;  // 300 runs
    return RGB(BYTE(20 + run * 200 / 300), BYTE(40 + run * 150 / 300), BYTE(120 + run / 4));
}

void DrawGradient(HDC dc) {
    for (int x = kGradient.left; x < kGradient.right; ++x) {
        const RECT column{x, kGradient.top, x + 1, kGradient.bottom};
        HBRUSH brush = CreateSolidBrush(GradientColour(x - kGradient.left));
        FillRect(dc, &column, brush);
        DeleteObject(brush);
    }
}

int PrintRole(const std::string& role, const std::vector<std::string>&) {
    if (role == "print-mixes") return PrintOneProbePage(u"Mixes", DrawMixes);
    if (role == "print-gradient") return PrintOneProbePage(u"Gradient", DrawGradient);
    return -1;
}

const bool g_roles = RegisterRolePlayer(PrintRole);

// The share of a box's pixels of `a` whose colour differs by more than `by` in some channel
// from every pixel of `b` around the same place (the readers smooth and place edges of
// shapes and letters a pixel their own way).
double Differs(const Picture& a, const Picture& b, const RECT& box, int by) {
    long differ = 0, all = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x, ++all) {
            int p[3], q[3];
            a.At(x, y, p);
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    b.At(x + dx, y + dy, q);
                    near = std::abs(p[0] - q[0]) <= by && std::abs(p[1] - q[1]) <= by && std::abs(p[2] - q[2]) <= by;
                }
            differ += !near;
        }
    return all ? double(differ) / double(all) : 0;
}

// The pixels of a box of the highlighter's yellow.
int YellowIn(const Picture& picture, const RECT& box) {
    int yellow = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            int c[3];
            picture.At(x, y, c);
            yellow += c[0] > 200 && c[1] > 200 && c[2] < 80;
        }
    return yellow;
}

class Mixes : public PrintedPageTest {
protected:
    // The case's pictures side by side in the screenshots folder too.
    void Keep(const std::string& name, const RECT& box) {
        Show(name, box);
        std::vector<const Picture*> pictures{&memory};
        for (const auto& reader : readers) pictures.push_back(&reader.second);
        pictures.push_back(&preview);
        CreateDirectoryA(ORV_SCREENSHOT_DIR, nullptr);
        WriteSideBySide(std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png", pictures, OnPaper(box));
    }
};

TEST_F(Mixes, TheHighlighterKeepsTheTextUnderItAndEveryMixCombinesAsTheMemoryDcDoes) {
    ASSERT_NO_FATAL_FAILURE(PrintPage("print-mixes", DrawMixes, "mixes"));
    ASSERT_EQ(dpi, 300) << "the page is laid out for 300 dpi";

    // The typed answer stays dark and the paper around it turns yellow; its words stay the
    // PDF's text.
    Keep("mix-highlighter", kHighlight);
    const RECT highlight = OnPaper(kHighlight);
    const int ink = InkIn(memory, highlight), yellow = YellowIn(memory, highlight);
    ASSERT_GT(ink, 3000) << "the memory DC's text";
    ASSERT_GT(yellow, 40000) << "the memory DC's highlighter";
    for (const auto& [name, picture] : Printed()) {
        SCOPED_TRACE(name);
        EXPECT_GE(InkIn(*picture, highlight), ink * 8 / 10) << "of " << ink << " dark pixels";
        EXPECT_GE(YellowIn(*picture, highlight), yellow * 9 / 10) << "of " << yellow << " yellow pixels";
    }
    EXPECT_NE(text.find("Quay Street"), std::string::npos) << text;

    for (size_t k = 0; k < std::size(kMixes); ++k) {
        SCOPED_TRACE(kMixes[k].name);
        Keep(std::string("mix-") + kMixes[k].name, CellBox(k));
        const RECT cell = OnPaper(CellBox(k));
        for (const auto& [name, picture] : Printed()) {
            const double differ = Differs(memory, *picture, cell, 64);
            std::printf("%-12s in %-20s: %5.2f %% of the cell differ\n", kMixes[k].name, name.c_str(), differ * 100);
            EXPECT_LT(differ, 0.01) << name;
        }
        const std::u16string wide = Word(k);
        const std::string word(wide.begin(), wide.end());
        EXPECT_NE(text.find(word), std::string::npos) << "the word beneath: " << text;
    }
}

TEST_F(Mixes, AGradientOfOnePixelRectanglesShowsNoLightColumns) {
    ASSERT_NO_FATAL_FAILURE(Print("print-gradient", "gradient"));
    // The gradient's edges aside, where a reader smooths into the paper.
    const RECT inside{kGradient.left + 16, kGradient.top + 16, kGradient.right - 16, kGradient.bottom - 16};
    for (const int at : {72, 150}) {
        SCOPED_TRACE(std::to_string(at) + " dpi");
        ASSERT_NO_FATAL_FAILURE(TakePictures(at, DrawGradient));
        Keep("gradient-" + std::to_string(at), {kGradient.left - 20, kGradient.top - 20, kGradient.right + 20,
                                                 kGradient.top + 100});
        const RECT box = OnPaper(inside);
        for (const auto& [name, picture] : Printed()) {
            long lighter = 0, all = 0;
            for (int y = box.top; y < box.bottom; ++y)
                for (int x = box.left; x < box.right; ++x, ++all) {
                    int p[3], q[3];
                    memory.At(x, y, p);
                    picture->At(x, y, q);
                    lighter += q[0] + q[1] + q[2] - p[0] - p[1] - p[2] > 3 * 20;
                }
            const double share = double(lighter) / double(all);
            std::printf("%s: %.2f %% of the pixels 20 levels lighter\n", name.c_str(), share * 100);
            EXPECT_LT(share, 0.005) << name;
        }
    }
}

}  // namespace
}  // namespace orv::test::mixes
