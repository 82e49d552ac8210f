// Widening of geometric pens limited to the pixels wanted: the same pixels as the whole
// outline, at a cost that follows the visible part of a figure, not its length.
#include <gtest/gtest.h>

#include <win/gdidraw.h>

#include <initializer_list>

#include "../src/Scanline.h"
#include "../src/Widen.h"

namespace {

using orv::gdi::DevicePath;
using orv::gdi::DevicePen;
using orv::gdi::FixFromPixel;

// The first point only starts the figure and each later one adds an edge, so a list of n points
// gives n - 1 edges, plus the closing one when closed is true.
DevicePath Polyline(std::initializer_list<POINT> points, bool closed = false) {
    DevicePath path;
    bool first = true;
    for (POINT p : points) {
        if (first) path.MoveTo(FixFromPixel(p.x, p.y));
        else path.LineTo(FixFromPixel(p.x, p.y));
        first = false;
    }
    // The frame cases list four corners and rely on this for their fourth side, such as the one
    // from (-500, 14) back to (-500, 2).
    if (closed) path.CloseFigure();
    return path;
}

DevicePen Pen(UINT style, double width, UINT cap, UINT join) {
    DevicePen pen;
    pen.style = style;
    pen.geometric = true;
    pen.width = width;
    pen.endCap = cap;
    pen.join = join;
    return pen;
}

TEST(WidenPath, ALimitLeavesThePixelsInsideItAsTheyWere) {
    // In the last case the pen reaches 6 pixels to each side of its path: the left edge at x = -5
    // inks up to x = 1, while the right one at 30 stops at 24, just where the box ends.
    const RECT box{0, 0, 24, 16};
    struct Case {
        const char* name;
        DevicePath path;
        DevicePen pen;
    } cases[] = {
        {"dotted line through the box, round caps", Polyline({{-2000, 5}, {2000, 9}}),
         Pen(PS_DOT, 3, PS_ENDCAP_ROUND, PS_JOIN_ROUND)},
        {"dashed diagonal, square caps", Polyline({{-300, -400}, {300, 400}}),
         Pen(PS_DASH, 2, PS_ENDCAP_SQUARE, PS_JOIN_BEVEL)},
        {"sharp mitred zigzag turning outside the box", Polyline({{-40, 30}, {12, 8}, {-40, -14}, {60, 8}}),
         Pen(PS_SOLID, 4, PS_ENDCAP_FLAT, PS_JOIN_MITER)},
        {"closed dash-dot frame across the box", Polyline({{-500, 2}, {600, 2}, {600, 14}, {-500, 14}}, true),
         Pen(PS_DASHDOT, 3, PS_ENDCAP_FLAT, PS_JOIN_ROUND)},
        {"wide solid frame whose inside covers the box", Polyline({{-5, -5}, {30, -5}, {30, 22}, {-5, 22}}, true),
         Pen(PS_SOLID, 12, PS_ENDCAP_ROUND, PS_JOIN_ROUND)},
    };
    for (const Case& c : cases) {
        const DevicePath whole = orv::gdi::WidenPath(c.path, c.pen);
        const DevicePath limited = orv::gdi::WidenPath(c.path, c.pen, &box);
        // Without this, a limit that had no effect would pass, since both outlines would then be
        // equal.
        EXPECT_LT(limited.points.size(), whole.points.size()) << c.name;
        // The outlines may differ outside the box, so their filled regions are compared, both
        // clipped to it.
        EXPECT_TRUE(orv::gdi::PathRegion(limited, WINDING, box) == orv::gdi::PathRegion(whole, WINDING, box))
            << c.name;
        // Two empty regions would also compare equal.
        EXPECT_FALSE(orv::gdi::PathRegion(limited, WINDING, box).Rects().empty()) << c.name;
    }
}

TEST(WidenPath, AFigureFarLargerThanTheLimitMakesOnlyTheVisiblePieces) {
    // Eight million pixels of a round-capped dash pattern: a hundred thousand dashes of
    // which two or three cross a small bitmap.
    const RECT box{0, 0, 16, 16};
    const DevicePath line = Polyline({{-4000000, 8}, {4000000, 8}});
    const DevicePath limited = orv::gdi::WidenPath(line, Pen(PS_DOT, 40, PS_ENDCAP_ROUND, PS_JOIN_ROUND), &box);
    // Even one point for each dash of the whole line would far exceed this bound.
    EXPECT_LT(limited.points.size(), 2000u);
    // An empty outline would meet the bound too, so some ink must remain.
    EXPECT_FALSE(orv::gdi::PathRegion(limited, WINDING, box).Rects().empty());
}

}  // namespace
