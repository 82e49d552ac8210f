// Hatched fills over a coloured area, with an opaque and a transparent background, printed
// by a copy of this program through the spooler's printer and drawn with the same calls on
// a memory DC here. Between its lines an opaque hatch shows the DC's background colour, a
// transparent one what lies beneath; the PDF in each reader and the preview must show the
// same share of each as the memory DC. The pictures are written side by side into the
// machine root as hatches-<case>.png.
#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <cmath>
#include <string>

#include "PrintedPage.h"

namespace orv::test::hatches {
namespace {

constexpr COLORREF kUnder = RGB(0, 200, 255), kBackground = RGB(255, 230, 0), kLines = RGB(0, 0, 0);

// Each case: a coloured area, then a hatch over it by one call in one background mode.
struct HatchCase {
    const char* name;
    int mode;
    int style;
    bool shape;  // drawn as a figure (a path to the driver), else by FillRect (a pattern blit)
    RECT box;
};
const HatchCase kCases[] = {
    {"fillrect-opaque", OPAQUE, HS_HORIZONTAL, false, {200, 200, 500, 440}},
    {"fillrect-transparent", TRANSPARENT, HS_HORIZONTAL, false, {600, 200, 900, 440}},
    {"rectangle-opaque", OPAQUE, HS_DIAGCROSS, true, {200, 540, 500, 780}},
    {"rectangle-transparent", TRANSPARENT, HS_DIAGCROSS, true, {600, 540, 900, 780}},
};

void DrawPage(HDC dc) {
    HBRUSH under = CreateSolidBrush(kUnder);
    SetBkColor(dc, kBackground);
    for (const HatchCase& c : kCases) {
        FillRect(dc, &c.box, under);
        HBRUSH hatch = CreateHatchBrush(c.style, kLines);
        SetBkMode(dc, c.mode);
        if (c.shape) {
            HGDIOBJ oldBrush = SelectObject(dc, hatch), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            Rectangle(dc, c.box.left, c.box.top, c.box.right + 1, c.box.bottom + 1);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        } else {
            FillRect(dc, &c.box, hatch);
        }
        DeleteObject(hatch);
    }
    DeleteObject(under);
}

int PrintHatchesRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-hatches") return -1;
    return PrintOneProbePage(u"Hatches", DrawPage);
}

const bool g_hatchRoles = RegisterRolePlayer(PrintHatchesRole);

// Of the pixels between a hatch's lines, the per cent that show the background colour
// rather than what lies beneath; edge pixels of a line (nearest neither) do not count.
double BackgroundShare(const Picture& picture, const RECT& box) {
    auto near = [](const int c[3], COLORREF colour) {
        return std::abs(c[0] - GetRValue(colour)) + std::abs(c[1] - GetGValue(colour)) +
                   std::abs(c[2] - GetBValue(colour)) <
               90;
    };
    int background = 0, under = 0;
    for (int y = box.top + 10; y < box.bottom - 10; ++y)
        for (int x = box.left + 10; x < box.right - 10; ++x) {
            int c[3];
            picture.At(x, y, c);
            background += near(c, kBackground);
            under += near(c, kUnder);
        }
    return background + under ? 100.0 * background / (background + under) : -1;
}

class HatchBackground : public PrintedPageTest {
protected:
    void SetUp() override { PrintPage("print-hatches", DrawPage, "hatches"); }
};

TEST_F(HatchBackground, TheGapsShowTheBackgroundOrWhatLiesBeneathAsTheMemoryDcShows) {
    for (const HatchCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const RECT box = OnPaper(c.box);
        const double drawn = BackgroundShare(memory, box);
        ASSERT_EQ(drawn, c.mode == OPAQUE ? 100.0 : 0.0) << "the memory DC";
        for (const auto& [name, picture] : Printed()) EXPECT_NEAR(BackgroundShare(*picture, box), drawn, 2.0) << name;
        Show(c.name, c.box);
    }
}

}  // namespace
}  // namespace orv::test::hatches
