// More of what office programs print, drawn with the same calls on a memory DC and printed by
// a copy of this program through the spooler's printer: a 150-dpi grey scan stretched over the
// page (which the driver downsamples), a frame filled by the winding rule, thick dashed and
// dotted geometric pens, a pattern brush alone and in the raster operations that take it,
// DrawText's tab stops and check boxes of several sizes. The PDF is rendered by each reader
// installed (pdftoppm, mutool), the renderer's image is the preview's; each case's pictures
// are written side by side into the machine root as scans-<case>.png.
#include <gtest/gtest.h>
#include <win/user.h>
#include <win/gdidraw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PrintedPage.h"

namespace orv::test::scans {
namespace {

// ---- the page (device units of the printable area, 300 dpi) ----

// A grey scan of 1100 x 800 pixels at 150 dpi, stretched over twice its size: a light page
// with black rules two scan pixels thick, rows every 60 and columns every 80.
constexpr RECT kScan{100, 100, 2300, 1700};
constexpr int kScanWidth = 1100, kScanHeight = 800, kScanScale = 2;
constexpr int kRuleRows[] = {40, 100, 160, 220, 280, 340, 400, 460, 520, 580, 640, 700, 760};
constexpr int kRuleColumns[] = {30, 110, 190, 270, 350, 430, 510, 590, 670, 750, 830, 910, 990, 1070};
bool OnRule(int at, const int* rules, size_t count) {
    for (size_t k = 0; k < count; ++k)
        if (at == rules[k] || at == rules[k] + 1) return true;
    return false;
}

void DrawScan(HDC dc) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD grey[256];
    } info{{sizeof(BITMAPINFOHEADER), kScanWidth, -kScanHeight, 1, 8, BI_RGB, 0, 0, 0, 256, 0}, {}};
    for (int i = 0; i < 256; ++i) info.grey[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    const int stride = (kScanWidth + 3) / 4 * 4;
    std::vector<BYTE> bits(size_t(stride) * kScanHeight);
    for (int y = 0; y < kScanHeight; ++y)
        for (int x = 0; x < kScanWidth; ++x) {
            const bool rule = OnRule(y, kRuleRows, std::size(kRuleRows)) ||
                              OnRule(x, kRuleColumns, std::size(kRuleColumns));
            // Paper with a little grain, as a scanner sees it.
            bits[size_t(y) * stride + x] = rule ? 0 : BYTE(228 + (x * 7 + y * 13) % 9);
        }
    StretchDIBits(dc, kScan.left, kScan.top, kScanWidth * kScanScale, kScanHeight * kScanScale, 0, 0, kScanWidth,
                  kScanHeight, bits.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
}

// A window frame: a square with a square hole that runs the other way round, filled by the
// winding rule.
constexpr RECT kFrameBox{80, 1780, 520, 2220};
constexpr POINT kFrameInside{150, 2000}, kFrameHole{300, 2000};
constexpr COLORREF kFrameColour = RGB(20, 120, 60);

void DrawFrame(HDC dc) {
    const POINT points[] = {{100, 1800}, {500, 1800}, {500, 2200}, {100, 2200},   // clockwise on the page
                            {200, 1900}, {200, 2100}, {400, 2100}, {400, 1900}};  // the other way
    const INT counts[] = {4, 4};
    HBRUSH brush = CreateSolidBrush(kFrameColour);
    HGDIOBJ oldBrush = SelectObject(dc, brush), oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    const int mode = SetPolyFillMode(dc, WINDING);
    PolyPolygon(dc, points, counts, 2);
    SetPolyFillMode(dc, mode);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// Geometric pens of three widths, each dashed, dotted and dash-dotted, the caps taking turns.
// (Square and round caps lengthen every dash by the pen's width, which closes gaps of one
// width: such lines print solid, or as a chain of touching dashes, as they do in GDI. Where
// three-pixel round caps touch is a matter of shading, which the page leaves out.)
struct DashedLine {
    int width;
    DWORD style, cap;
    int y;
};
constexpr int kDashLeft = 650, kDashRight = 2237;  // no whole number of any period: no dash of nothing at the end
constexpr DashedLine kDashes[] = {
    {3, PS_DOT, PS_ENDCAP_FLAT, 1820},      {3, PS_DASH, PS_ENDCAP_FLAT, 1880},
    {3, PS_DASHDOT, PS_ENDCAP_SQUARE, 1940}, {12, PS_DASH, PS_ENDCAP_FLAT, 2010},
    {12, PS_DOT, PS_ENDCAP_ROUND, 2080},     {12, PS_DASHDOT, PS_ENDCAP_SQUARE, 2150},
    {40, PS_DASHDOT, PS_ENDCAP_FLAT, 2250},  {40, PS_DOT, PS_ENDCAP_ROUND, 2350},
    {40, PS_DASH, PS_ENDCAP_SQUARE, 2450},
};
constexpr RECT kDashBox{600, 1780, 2300, 2500};

void DrawDashes(HDC dc) {
    for (const DashedLine& line : kDashes) {
        LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
        HPEN pen = ExtCreatePen(PS_GEOMETRIC | line.style | line.cap | PS_JOIN_MITER, DWORD(line.width), &brush, 0,
                                nullptr);
        HGDIOBJ old = SelectObject(dc, pen);
        MoveToEx(dc, kDashLeft, line.y, nullptr);
        LineTo(dc, kDashRight, line.y);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

// An 8 x 8 pattern brush of diagonal stripes two pixels wide, painted alone and by the raster
// operations that take a brush, each in a box of its own.
struct PatternBox {
    const char* what;
    DWORD rop;
    int source;  // 0 none, 1 a picture of colours, 2 a one-bit shape
    COLORREF under;  // the page beneath, CLR_INVALID for white
};
constexpr int kPatternTop = 2580, kPatternSide = 300, kPatternStep = 420;
constexpr PatternBox kPatterns[] = {
    {"PATCOPY", PATCOPY, 0, CLR_INVALID},
    {"MERGECOPY", MERGECOPY, 1, CLR_INVALID},
    {"PATPAINT", PATPAINT, 1, RGB(255, 240, 120)},
    {"PATINVERT", PATINVERT, 0, RGB(60, 140, 255)},
    {"0xB8", 0xB8074A, 2, RGB(255, 200, 200)},
};
RECT PatternRect(size_t k) {
    const int left = 100 + int(k) * kPatternStep;
    return {left, kPatternTop, left + kPatternSide, kPatternTop + kPatternSide};
}

void DrawPatterns(HDC dc) {
    WORD rows[8];
    for (int y = 0; y < 8; ++y) {
        rows[y] = 0xFF;  // 1 bits: the background colour
        for (int x = 0; x < 8; ++x)
            if ((x + y) % 8 < 2) rows[y] = WORD(rows[y] & ~(0x80 >> x));
    }
    HBITMAP tile = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(tile);
    // A picture of two colours side by side and a one-bit ring.
    HDC source = CreateCompatibleDC(dc);
    BITMAPINFO info{{sizeof(BITMAPINFOHEADER), kPatternSide, -kPatternSide, 1, 24, BI_RGB, 0, 0, 0, 0, 0}, {}};
    void* bits = nullptr;
    HBITMAP picture = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const int stride = (kPatternSide * 3 + 3) / 4 * 4;
    for (int y = 0; y < kPatternSide; ++y)
        for (int x = 0; x < kPatternSide; ++x) {
            BYTE* p = static_cast<BYTE*>(bits) + size_t(y) * stride + size_t(x) * 3;
            p[0] = x < kPatternSide / 2 ? 40 : 230, p[1] = 90, p[2] = x < kPatternSide / 2 ? 230 : 40;
        }
    const int monoStride = (kPatternSide + 15) / 16 * 2;
    std::vector<BYTE> ring(size_t(monoStride) * kPatternSide, 0xFF);
    for (int y = 0; y < kPatternSide; ++y)
        for (int x = 0; x < kPatternSide; ++x) {
            const int dx = x - kPatternSide / 2, dy = y - kPatternSide / 2, d2 = dx * dx + dy * dy;
            if (d2 < 130 * 130 && d2 > 60 * 60) ring[size_t(y) * monoStride + x / 8] &= BYTE(~(0x80 >> (x % 8)));
        }
    HBITMAP shape = CreateBitmap(kPatternSide, kPatternSide, 1, 1, ring.data());

    HGDIOBJ oldBrush = SelectObject(dc, brush);
    for (size_t k = 0; k < std::size(kPatterns); ++k) {
        const PatternBox& box = kPatterns[k];
        const RECT r = PatternRect(k);
        if (box.under != CLR_INVALID) {
            HBRUSH under = CreateSolidBrush(box.under);
            FillRect(dc, &r, under);
            DeleteObject(under);
        }
        if (box.source == 0) {
            PatBlt(dc, r.left, r.top, kPatternSide, kPatternSide, box.rop);
        } else {
            HGDIOBJ old = SelectObject(source, box.source == 1 ? picture : shape);
            BitBlt(dc, r.left, r.top, kPatternSide, kPatternSide, source, 0, 0, box.rop);
            SelectObject(source, old);
        }
    }
    SelectObject(dc, oldBrush);
    DeleteDC(source);
    DeleteObject(picture);
    DeleteObject(shape);
    DeleteObject(brush);
    DeleteObject(tile);
}

// DrawText with tab stops of several sizes: a line "X" alone, then "\tX\tX" with each size.
constexpr int kTabLeft = 100, kTabTop = 2960, kTabLine = 60;
constexpr UINT kTabSizes[] = {2, 4, 12, 20};
HFONT TabFont() { return CreateFontW(-40, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"); }

void DrawTabs(HDC dc) {
    HFONT font = TabFont();
    HGDIOBJ old = SelectObject(dc, font);
    RECT line{kTabLeft, kTabTop, 1400, kTabTop + kTabLine};
    DrawTextW(dc, u"X", -1, &line, DT_SINGLELINE | DT_NOPREFIX);
    for (UINT size : kTabSizes) {
        OffsetRect(&line, 0, kTabLine);
        DrawTextW(dc, u"\tX\tX", -1, &line, DT_SINGLELINE | DT_EXPANDTABS | DT_TABSTOP | size << 8);
    }
    SelectObject(dc, old);
    DeleteObject(font);
}

// Check boxes, ticked, of several sizes.
constexpr int kTickSizes[] = {40, 80, 160};
RECT TickBox(size_t k) {
    const int left = 1500 + 200 * int(k), top = 2960;
    return {left, top, left + kTickSizes[k], top + kTickSizes[k]};
}

void DrawTicks(HDC dc) {
    for (size_t k = 0; k < std::size(kTickSizes); ++k) {
        RECT box = TickBox(k);
        DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
    }
}

void DrawPage(HDC dc) {
    DrawScan(dc);
    DrawFrame(dc);
    DrawDashes(dc);
    DrawPatterns(dc);
    DrawTabs(dc);
    DrawTicks(dc);
}

int PrintScansRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "print-scans-and-shapes") return -1;
    return PrintOneProbePage(u"Scans and shapes", DrawPage);
}

const bool g_scanRoles = RegisterRolePlayer(PrintScansRole);

// ---- measures ----

// How dark a pixel is, 0 (white) to 1 (black).
double Darkness(const Picture& p, int x, int y) { return 1 - p.Darkest(x, y) / 255.0; }

// The middle of the dark line at `at` (a column when `vertical`, else a row), looking `reach`
// pixels either side, over five pixels along the line around `along`.
double LineMiddle(const Picture& p, bool vertical, int along, int at, int reach) {
    double sum = 0, moment = 0;
    for (int d = -reach; d <= reach; ++d)
        for (int a = along - 2; a <= along + 2; ++a) {
            const double v = vertical ? Darkness(p, at + d, a) : Darkness(p, a, at + d);
            sum += v, moment += v * (at + d);
        }
    return sum > 0 ? moment / sum : -1;
}

class ScansAndShapes : public PrintedPageTest {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(PrintPage("print-scans-and-shapes", DrawPage, "scans")); }
};

// The scan, the winding frame and the pattern brush: pictures and fills.
TEST_F(ScansAndShapes, ScansFramesAndPatternsPrintWhereAndAsTheMemoryDcDrawsThem) {
    {
        SCOPED_TRACE("the scan");
        // Each rule's middle, across the whole scan: the printed one within a device pixel of
        // the memory DC's. Rows are measured down a column between rules, columns along a row.
        const int betweenColumns = kScan.left + kScanScale * 70, betweenRows = kScan.top + kScanScale * 20;
        struct Rule {
            bool vertical;
            int scanAt;
        };
        std::vector<Rule> rules;
        for (int row : kRuleRows) rules.push_back({false, row});
        for (int column : kRuleColumns) rules.push_back({true, column});
        for (const Rule& rule : rules) {
            const int at = (rule.vertical ? kScan.left : kScan.top) + kScanScale * rule.scanAt + kScanScale;
            const POINT paper = OnPaper(POINT{rule.vertical ? at : betweenColumns, rule.vertical ? betweenRows : at});
            const int along = rule.vertical ? paper.y : paper.x, across = rule.vertical ? paper.x : paper.y;
            const double drawn = LineMiddle(memory, rule.vertical, along, across, 20);
            ASSERT_NEAR(drawn, across, 1) << "the memory DC's rule at scan " << (rule.vertical ? "column " : "row ")
                                          << rule.scanAt;
            for (const auto& [name, picture] : Printed())
                EXPECT_NEAR(LineMiddle(*picture, rule.vertical, along, across, 20), drawn, 1)
                    << name << ": the rule at scan " << (rule.vertical ? "column " : "row ") << rule.scanAt;
        }
        Show("scan-start", {kScan.left, kScan.top, kScan.left + 500, kScan.top + 300});
        Show("scan-end", {kScan.right - 700, kScan.bottom - 400, kScan.right, kScan.bottom});
    }
    {
        SCOPED_TRACE("the frame filled by the winding rule");
        for (const auto& [where, hole] : {std::pair{kFrameInside, false}, std::pair{kFrameHole, true}}) {
            const POINT at = OnPaper(where);
            int c[3];
            memory.At(at.x, at.y, c);
            ASSERT_EQ(RGB(c[0], c[1], c[2]), hole ? RGB(255, 255, 255) : kFrameColour);
            for (const auto& [name, picture] : Printed()) {
                picture->At(at.x, at.y, c);
                EXPECT_EQ(hole, c[1] > 200 && c[0] > 200) << name << (hole ? ": the hole" : ": the frame") << " is ("
                                                          << c[0] << ", " << c[1] << ", " << c[2] << ")";
            }
        }
        Show("winding-hole", kFrameBox);
    }
    for (size_t k = 0; k < std::size(kPatterns); ++k) {
        SCOPED_TRACE(kPatterns[k].what);
        // The colour of every 8 x 8 block, a whole period of the brush, as the memory DC has
        // it: a brush drawn coarser has blocks of its lines and blocks of its gaps (a reader
        // that tiles a pixel off, or smooths the picture, keeps the blocks' colours).
        const RECT box = OnPaper(PatternRect(k));
        for (const auto& [name, picture] : Printed()) {
            double differ = 0;
            int blocks = 0;
            for (int top = box.top; top + 8 <= box.bottom; top += 8)
                for (int left = box.left; left + 8 <= box.right; left += 8, ++blocks) {
                    int a[3] = {}, b[3] = {};
                    for (int y = top; y < top + 8; ++y)
                        for (int x = left; x < left + 8; ++x) {
                            int c[3];
                            memory.At(x, y, c);
                            for (int i = 0; i < 3; ++i) a[i] += c[i];
                            picture->At(x, y, c);
                            for (int i = 0; i < 3; ++i) b[i] += c[i];
                        }
                    for (int i = 0; i < 3; ++i) differ += std::abs(a[i] - b[i]) / 64.0 / 3;
                }
            EXPECT_LT(differ / blocks, 12) << name << ": an 8 x 8 block's colour differs by " << differ / blocks;
        }
    }
    Show("patterns", {80, kPatternTop - 20, 2240, kPatternTop + kPatternSide + 20});
    Show("pattern-near", {80, kPatternTop - 20, 280, kPatternTop + 120});
}

// The geometric dashes, DrawText's tab stops and the check boxes' ticks.
TEST_F(ScansAndShapes, DashesTabStopsAndTicksPrintAsTheMemoryDcDrawsThem) {
    for (const DashedLine& line : kDashes) {
        SCOPED_TRACE(std::to_string(line.width) + " wide, style " + std::to_string(line.style) + ", cap " +
                     std::to_string(line.cap >> 8));
        // Each dash along the whole line, its caps included: the columns across which more
        // than half the pen's width is inked. The printed dashes are the memory DC's, each end
        // within a pixel (a reader shades an end that falls between pixels, or moves it).
        const RECT band = OnPaper(RECT{kDashLeft - line.width, line.y - line.width / 2 - 3, kDashRight + line.width,
                                       line.y + line.width / 2 + 4});
        auto dashes = [&band, &line](const Picture& p) {
            std::vector<std::pair<int, int>> runs;
            bool in = false;
            for (int x = band.left; x <= band.right; ++x) {
                double ink = 0;
                for (int y = band.top; y < band.bottom && x < band.right; ++y) ink += Darkness(p, x, y);
                const bool now = ink > line.width / 2.0;
                if (now && !in) runs.push_back({x, x});
                if (!now && in) runs.back().second = x;
                in = now;
            }
            return runs;
        };
        const auto drawn = dashes(memory);
        ASSERT_FALSE(drawn.empty()) << "the memory DC drew no line";
        for (const auto& [name, picture] : Printed()) {
            const auto shown = dashes(*picture);
            EXPECT_EQ(shown.size(), drawn.size()) << name;
            if (shown.size() != drawn.size()) continue;
            int off = 0;
            for (size_t k = 0; k < drawn.size(); ++k)
                off += std::abs(shown[k].first - drawn[k].first) > 1 || std::abs(shown[k].second - drawn[k].second) > 1;
            EXPECT_EQ(off, 0) << name << ": " << off << " of " << drawn.size() << " dashes end elsewhere";
        }
    }
    Show("dashes", kDashBox);
    Show("dashes-thin", {600, 1780, 1000, 1980});

    {
        SCOPED_TRACE("tab stops");
        HDC dc = CreateCompatibleDC(nullptr);
        HFONT font = TabFont();
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        DeleteObject(font);
        DeleteDC(dc);
        // Where the X alone starts; each line's two X's start one and two stops right of it.
        auto starts = [&](const Picture& p, int line) {
            const RECT r = OnPaper(RECT{kTabLeft, kTabTop + line * kTabLine, 1400, kTabTop + (line + 1) * kTabLine});
            std::vector<int> columns;
            bool inked = false;
            for (int x = r.left; x < r.right; ++x) {
                bool now = false;
                for (int y = r.top; y < r.bottom && !now; ++y) now = p.Darkest(x, y) < 128;
                if (now && !inked) columns.push_back(x);
                inked = now;
            }
            return columns;
        };
        const std::vector<int> alone = starts(memory, 0);
        ASSERT_EQ(alone.size(), 1u);
        for (size_t k = 0; k < std::size(kTabSizes); ++k) {
            SCOPED_TRACE("tab size " + std::to_string(kTabSizes[k]));
            const int stop = int(kTabSizes[k]) * tm.tmAveCharWidth;
            const std::vector<int> drawn = starts(memory, int(k) + 1);
            EXPECT_EQ(drawn, (std::vector<int>{alone[0] + stop, alone[0] + 2 * stop})) << "the memory DC";
            if (drawn.size() != 2) continue;
            for (const auto& [name, picture] : Printed()) {
                const std::vector<int> shown = starts(*picture, int(k) + 1);
                EXPECT_EQ(shown.size(), 2u) << name;
                if (shown.size() != 2) continue;
                for (size_t i = 0; i < 2; ++i) EXPECT_NEAR(shown[i], drawn[i], 2) << name;
            }
        }
        Show("tab-stops", {kTabLeft - 20, kTabTop - 10, 1400, kTabTop + 5 * kTabLine});
    }

    for (size_t k = 0; k < std::size(kTickSizes); ++k) {
        SCOPED_TRACE("a check box of " + std::to_string(kTickSizes[k]));
        // The tick's ink inside the box's edge: seven ninths of the inside across on the
        // memory DC, and where the memory DC has it in print.
        const RECT box = OnPaper(TickBox(k));
        const RECT inside{box.left + 2, box.top + 2, box.right - 2, box.bottom - 2};
        auto bounds = [&inside](const Picture& p) {
            RECT r{inside.right, inside.bottom, inside.left, inside.top};
            for (int y = inside.top; y < inside.bottom; ++y)
                for (int x = inside.left; x < inside.right; ++x)
                    if (p.Darkest(x, y) < 96)
                        r = {std::min<LONG>(r.left, x), std::min<LONG>(r.top, y), std::max<LONG>(r.right, x + 1),
                             std::max<LONG>(r.bottom, y + 1)};
            return r;
        };
        const RECT drawn = bounds(memory);
        const double side = inside.right - inside.left;
        EXPECT_NEAR((drawn.right - drawn.left) / side, 7.0 / 9, 0.1) << "the memory DC's tick";
        for (const auto& [name, picture] : Printed()) {
            const RECT shown = bounds(*picture);
            EXPECT_NEAR(shown.left, drawn.left, 2) << name;
            EXPECT_NEAR(shown.top, drawn.top, 2) << name;
            EXPECT_NEAR(shown.right, drawn.right, 2) << name;
            EXPECT_NEAR(shown.bottom, drawn.bottom, 2) << name;
            const int memoryInk = InkIn(memory, inside), printedInk = InkIn(*picture, inside);
            EXPECT_NEAR(printedInk, memoryInk, memoryInk / 5) << name;
        }
    }
    Show("ticks", {1480, 2940, 2120, 3140});
}

}  // namespace
}  // namespace orv::test::scans
