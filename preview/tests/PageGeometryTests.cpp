// The page display's arithmetic: sheet sizes at a resolution, fitting, margins, zoom,
// scroll units and the positions line, page and thumb scrolling move to.
#include <win/user.h>
#include <gtest/gtest.h>

#include "PageGeometry.h"

using namespace pagegeom;

namespace {

// Lengths are in thousandths of a millimetre, 25400 to the inch: 215900 is 8.5 inches, which at 96
// dpi makes 816 pixels, and 279400 is 11 inches, or 1056.
constexpr int kLetterW = 215900, kLetterH = 279400, kA4W = 210000, kA4H = 297000;

TEST(PageGeometry, SheetSizesAtAResolution) {
    struct Case {
        int w, h, dpi, orientation;
        LONG cx, cy;
    } cases[] = {
        {kLetterW, kLetterH, 96, 1, 816, 1056},
        {kA4W, kA4H, 96, 1, 794, 1123},
        {kA4W, kA4H, 96, 2, 1123, 794},
        {kA4H, kA4W, 96, 1, 794, 1123},  // a paper given across still stands in portrait
        {kLetterW, kLetterH, 600, 1, 5100, 6600},
    };
    // Orientation 1 expects the shorter side across whichever way the paper was given, and 2 the
    // longer one. Results round to the nearest pixel: A4's 297000 comes to 1122.5 pixels at 96 dpi
    // and is expected as 1123.
    for (const Case& c : cases) {
        SIZE s = SheetPixelSize(c.w, c.h, c.dpi, c.dpi, c.orientation);
        EXPECT_EQ(s.cx, c.cx) << c.w << "x" << c.h << " at " << c.dpi;
        EXPECT_EQ(s.cy, c.cy) << c.w << "x" << c.h << " at " << c.dpi;
    }
}

TEST(PageGeometry, LetterZoomedAt96DpiHasUnit15And71UnitsPerSheet) {
    SIZE letter = SheetPixelSize(kLetterW, kLetterH, 96, 96, 1);
    int unit = ScrollUnit(96);
    EXPECT_EQ(unit, 15);
    RECT sheet = ZoomedSheet(letter, 100);
    // A partly filled unit counts as a whole one, or the sheet's bottom edge could not be scrolled
    // to: 1056 / 15 is 70.4, so 71, and at 200 % 2112 / 15 is 140.8, so 141. A unit of 0 gives 0
    // units instead of a division by zero.
    EXPECT_EQ(UnitsFor(sheet.bottom, unit), 71);
    EXPECT_EQ(UnitsFor(ZoomedSheet(letter, 200).bottom, unit), 141);
    EXPECT_EQ(UnitsFor(5, 0), 0);
}

TEST(PageGeometry, FittingKeepsTheProportionsAndCentres) {
    struct Case {
        RECT bounds;
        SIZE natural;
        RECT expected;
    } cases[] = {
        {{0, 0, 100, 100}, {200, 100}, {0, 25, 100, 75}},
        {{0, 0, 100, 100}, {100, 200}, {25, 0, 75, 100}},
        {{4, 4, 396, 296}, {816, 1056}, {87, 4, 313, 296}},
        {{0, 0, 0, 50}, {816, 1056}, {0, 0, 0, 0}},
        {{10, 10, 60, 60}, {0, 0}, {10, 10, 10, 10}},
    };
    // The tighter side sets the scale and the other is centred. In the third case the bounds are
    // 392 x 292: the height limits, the width becomes 292 * 816 / 1056 = 226, and half of the
    // spare 166 puts the left edge at 4 + 83 = 87. Bounds without width, or a natural size of
    // zero, give an empty rectangle at the top left corner of the bounds.
    for (const Case& c : cases) {
        RECT r = FitInto(c.bounds, c.natural);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(PageGeometry, ContentIsAnEighthInchInAtTheShownScale) {
    RECT natural{0, 0, 816, 1056};
    // An eighth of an inch is 96 / 8 = 12 pixels at full size. The second rectangle is 408 wide
    // for a natural 816, so the inset halves to 6 and the content starts at 10 + 6 = 16 and 20 + 6
    // = 26.
    RECT c = ContentRect(natural, 816, 96, 96);
    EXPECT_EQ(c.left, 12);
    EXPECT_EQ(c.top, 12);
    EXPECT_EQ(c.right, 804);
    RECT half{10, 20, 418, 548};
    c = ContentRect(half, 816, 96, 96);
    EXPECT_EQ(c.left, 16);
    EXPECT_EQ(c.top, 26);
}

TEST(PageGeometry, ZoomPercentsAndTheAutomaticZoom) {
    // A zoom other than 0 is returned as it is; 0 stands for the fitted sheet, whose percentage
    // follows from the shown and natural widths: 500 of 1000 is 50.
    EXPECT_EQ(ShownPercent(200, 500, 1000), 200);
    EXPECT_EQ(ShownPercent(0, 500, 1000), 50);
    EXPECT_EQ(ShownPercent(0, 500, 0), 0);  // before the first layout: no division by 0
    EXPECT_EQ(AutomaticZoom(500, 1000), 100);
    EXPECT_EQ(AutomaticZoom(800, 1000), 120);
    EXPECT_EQ(AutomaticZoom(800, 0), 100);
}

// Three sheets zoomed: unit 15 px, window 20 units high, 71 units per sheet; the middle
// sheet is only 10 units high (shorter than the window).
SheetSpans ThreeSheets() {
    SheetSpans s;
    s.unitsPerSheet = 71;
    s.verticalUnit = 15;
    s.verticalPage = 20;
    // The callback gives heights in pixels, while the other fields count units: 150 / 15 is 10
    // units, less than the window's 20.
    s.sheetHeight = [](int k) { return k == 1 ? 150 : 1056; };
    return s;
}

TEST(PageGeometry, SheetSpansZoomedAndFitted) {
    SheetSpans s = ThreeSheets();
    // The sheets' starts are evenly spaced whatever their heights, so sheet 2 starts at 2 * 71 =
    // 142.
    EXPECT_EQ(s.Start(2), 142);
    EXPECT_EQ(s.End(0), 51);   // 71 - 20: the bottom edge at the window's
    EXPECT_EQ(s.Last(0), 50);
    EXPECT_EQ(s.End(1), 71);   // shorter than the window: no positions of its own
    EXPECT_EQ(s.Last(1), 71);
    // A default SheetSpans is the fitted view, in which a sheet takes one unit and has a single
    // position.
    SheetSpans fitted;
    EXPECT_EQ(fitted.End(3), 4);
    EXPECT_EQ(fitted.Last(3), 3);
}

TEST(PageGeometry, VerticalScrollRules) {
    SheetSpans zoomed = ThreeSheets();
    SheetSpans fitted;
    struct Case {
        const char* what;
        bool zoom;
        int code, position, thumb;
        BOOL centred, snap;
        int expected;
    } cases[] = {
        // fitted, 5 sheets: range 0..4, page 1; every step is one sheet
        {"fitted line down", false, SB_LINEDOWN, 2, 0, FALSE, TRUE, 3},
        {"fitted line down at the end", false, SB_LINEDOWN, 4, 0, FALSE, TRUE, 4},
        {"fitted line up", false, SB_LINEUP, 2, 0, FALSE, TRUE, 1},
        {"fitted line up at the top", false, SB_LINEUP, 0, 0, FALSE, TRUE, 0},
        {"fitted page down", false, SB_PAGEDOWN, 1, 0, FALSE, TRUE, 2},
        {"fitted bottom", false, SB_BOTTOM, 1, 0, FALSE, TRUE, 4},
        {"fitted thumb", false, SB_THUMBPOSITION, 0, 3, FALSE, TRUE, 3},
        // zoomed, 3 sheets of 71 units, page 20: maximum 212, clamp at 193
        {"line down inside a sheet", true, SB_LINEDOWN, 10, 0, FALSE, TRUE, 11},
        {"line down at the sheet's last position", true, SB_LINEDOWN, 50, 0, FALSE, TRUE, 71},
        {"line up at a sheet's start lands one above the previous bottom", true, SB_LINEUP, 142, 0, FALSE, TRUE, 71},
        {"line up from the centred sheet", true, SB_LINEUP, 71, 0, TRUE, TRUE, 50},
        {"line down from the centred sheet", true, SB_LINEDOWN, 71, 0, TRUE, TRUE, 142},
        {"page down stays in the sheet", true, SB_PAGEDOWN, 40, 0, FALSE, TRUE, 50},
        {"page down at the last position changes sheet", true, SB_PAGEDOWN, 50, 0, FALSE, TRUE, 71},
        {"page up stays in the sheet", true, SB_PAGEUP, 150, 0, FALSE, TRUE, 142},
        {"page up at the start changes sheet", true, SB_PAGEUP, 142, 0, FALSE, TRUE, 71},
        {"page down on the last sheet is clamped", true, SB_PAGEDOWN, 192, 0, FALSE, TRUE, 193},
        {"thumb into another sheet snaps to its start", true, SB_THUMBPOSITION, 10, 160, FALSE, TRUE, 142},
        {"thumb without snap keeps the position", true, SB_THUMBPOSITION, 10, 160, FALSE, FALSE, 160},
        {"thumb inside the sheet", true, SB_THUMBPOSITION, 10, 30, FALSE, TRUE, 30},
        {"bottom snaps to the last sheet", true, SB_BOTTOM, 10, 0, FALSE, TRUE, 142},
        {"top", true, SB_TOP, 100, 0, FALSE, TRUE, 0},
        {"end scroll is no scroll", true, SB_ENDSCROLL, 100, 0, FALSE, TRUE, -1},
    };
    // Positions between a sheet's last one and the next start are skipped: a line down from 50
    // goes to 71, not 51. Page steps stop at the sheet's own limits first, so 40 + 20 becomes 50
    // and 150 - 20 becomes 142. The expected -1 means that the code moves nothing.
    for (const Case& c : cases) {
        ScrollRequest r;
        r.code = c.code;
        r.position = c.position;
        r.thumb = c.thumb;
        if (c.zoom) {
            // Three sheets of 71 units are positions 0 to 212. The furthest top position that
            // still fills the window is 212 - 20 + 1 = 193.
            r.maximum = 3 * 71 - 1;
            r.page = 20;
        } else {
            r.maximum = 4;
            r.page = 1;
        }
        int sheets = c.zoom ? 3 : 5;
        EXPECT_EQ(NextVerticalPosition(r, c.zoom ? zoomed : fitted, sheets, c.centred, c.snap), c.expected) << c.what;
    }
}

TEST(PageGeometry, HorizontalScrollIsClampedToTheLastFullPage) {
    // A sheet of 54.4 units in a window of 30: range 55, maximum 54, the last position 25
    // shows the sheet's right edge.
    ScrollRequest r;
    r.maximum = 54;
    r.page = 30;
    struct Case {
        int code, position, thumb, expected;
    } cases[] = {
        {SB_LINEDOWN, 3, 0, 4}, {SB_LINEUP, 0, 0, 0},         {SB_PAGEDOWN, 10, 0, 25},
        {SB_PAGEUP, 20, 0, 0},  {SB_THUMBPOSITION, 0, 40, 25}, {SB_BOTTOM, 0, 0, 25},
        {SB_TOP, 9, 0, 0},      {SB_THUMBTRACK, 3, 9, -1},
    };
    // The limit is 54 - 30 + 1 = 25, so a page right from 10 aims at 40 and stops at 25, and a
    // page left from 20 stops at 0. Tracking the thumb gives -1: only its release moves the sheet.
    for (const Case& c : cases) {
        r.code = c.code;
        r.position = c.position;
        r.thumb = c.thumb;
        EXPECT_EQ(NextHorizontalPosition(r), c.expected) << c.code;
    }
}

TEST(PageGeometry, PointsInThousandthsAndPlaceholderSpacing) {
    // The point is measured from the rectangle's corner: (200 - 100) of 200 wide is 500, and a
    // point on the bottom edge is the full 1000. An empty rectangle gives 0 for both, as there is
    // no size to divide by.
    POINT p = PointInThousandths(RECT{100, 100, 300, 500}, POINT{200, 500});
    EXPECT_EQ(p.x, 500);
    EXPECT_EQ(p.y, 1000);
    p = PointInThousandths(RECT{10, 10, 10, 10}, POINT{50, 50});
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(PlaceholderLineSpacing(RECT{0, 0, 100, 1000}), 57);
    EXPECT_EQ(PlaceholderLineSpacing(RECT{0, 0, 5, 12}), 1);  // a tiny page still ends its loop
}

}  // namespace
