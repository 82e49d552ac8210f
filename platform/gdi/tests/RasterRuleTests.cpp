// GDI's pixel rules on 1-, 8- and 24-bit DIB sections: each case draws on a small
// white canvas and is checked pixel by pixel against a picture worked out by hand from
// the rules (fill inside, right and bottom exclusive; one-pixel lines without their
// last pixel; clips; stretch modes; mapping modes).
#include <functional>
#include <win/gdidraw.h>

#include "RasterTestSupport.h"

namespace {

using orv::test::Canvas;
using orv::test::Rows;

// The depth-run tests pair drawing callbacks with expected pictures and hand them to Check, which
// gives every case a fresh white canvas, runs the callback on its context and compares the two
// strings. Since no context outlives its case, a pen, clip, origin or mapping mode left behind by
// one case cannot reach the next. The RasterRules tests at the end build their own canvases
// instead, because they need a fixed depth, raw palette indices or a second bitmap. Objects a test
// creates are deselected before they are deleted, because GDI does not free a pen, brush or bitmap
// that a context still holds.
struct Case {
    const char* name;
    // Runs inside Check with a context in its default state (black pen, white brush, opaque
    // background, MM_TEXT), so a case sets only what differs from that.
    std::function<void(HDC)> draw;
    // Must have exactly as many rows and columns as the canvas Check makes: the whole string is
    // compared, so a row too few fails like a wrong pixel.
    std::string picture;
};

// The parameter is the bit depth. One picture has to hold at all three depths, so the cases draw
// only in black and white, the two colours a 1-bit canvas has.
class Depths : public ::testing::TestWithParam<int> {
protected:
    // Width and height have to fit every picture in the list. EXPECT_EQ rather than an assertion
    // that returns lets the remaining cases run after a mismatch, and the message names the case
    // and depth.
    void Check(const std::vector<Case>& cases, int width = 8, int height = 6) {
        for (const Case& c : cases) {
            Canvas canvas(width, height, GetParam());
            c.draw(canvas.Dc());
            EXPECT_EQ(canvas.Picture(), c.picture) << c.name << " at " << GetParam() << " bits";
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Bits, Depths, ::testing::Values(1, 8, 24));

// A new context holds a black one-pixel pen, so without this every filled shape would get an
// outline as well. Stock objects need no deletion.
void NoPen(HDC dc) { SelectObject(dc, GetStockObject(NULL_PEN)); }
void BlackFill(HDC dc) { SelectObject(dc, GetStockObject(BLACK_BRUSH)); }
// Leaves the interior untouched, where the default white brush would paint it.
void NoFill(HDC dc) { SelectObject(dc, GetStockObject(NULL_BRUSH)); }

// Without a pen, Rectangle and Ellipse lose one more column and row: Rectangle(1, 1, 5, 4) covers
// columns 1..4 and rows 1..3 with a pen, but 1..3 and 1..2 without. Polygon does not shrink this
// way, so the square with the same corners fills all 4 by 3 pixels.
TEST_P(Depths, ShapesFillInsideAndLeaveOutRightAndBottom) {
    // The curved shapes can be checked by distance. Ellipse(0, 0, 5, 5) without a pen is a circle
    // of radius 2 about (2, 2): the centre of pixel (0, 0) is 2.12 away and stays white, that of
    // (1, 0) is 1.58 away and is filled. The pie's box of 9 likewise gives radius 4 about (4, 4),
    // and only its upper right quarter, columns 4..7 and rows 0..3, is painted.
    Check({
        {"Rectangle without a pen is one pixel smaller",
         [](HDC dc) { NoPen(dc); BlackFill(dc); Rectangle(dc, 1, 1, 5, 4); },
         Rows({"........", ".###....", ".###....", "........", "........", "........"})},
        {"Rectangle outline covers left..right-1",
         [](HDC dc) { NoFill(dc); Rectangle(dc, 1, 1, 5, 4); },
         Rows({"........", ".####...", ".#..#...", ".####...", "........", "........"})},
        {"Rectangle with pen and brush",
         [](HDC dc) { BlackFill(dc); Rectangle(dc, 0, 0, 3, 3); },
         Rows({"###.....", "###.....", "###.....", "........", "........", "........"})},
        {"Polygon square takes the pixels whose corner is inside",
         [](HDC dc) { NoPen(dc); BlackFill(dc); POINT p[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}}; Polygon(dc, p, 4); },
         Rows({"........", ".####...", ".####...", ".####...", "........", "........"})},
        {"Polygon triangle: pixels left of the slanted right edge",
         [](HDC dc) { NoPen(dc); BlackFill(dc); POINT p[] = {{0, 0}, {6, 0}, {0, 6}}; Polygon(dc, p, 3); },
         Rows({"######..", "#####...", "####....", "###.....", "##......", "#......."})},
        {"Ellipse without a pen: pixel centres inside the box one smaller",
         [](HDC dc) { NoPen(dc); BlackFill(dc); Ellipse(dc, 0, 0, 5, 5); },
         Rows({".##.....", "####....", "####....", ".##.....", "........", "........"})},
        {"Pie: the quarter from the right radial anticlockwise to the top one",
         [](HDC dc) { NoPen(dc); BlackFill(dc); Pie(dc, 0, 0, 9, 9, 9, 4, 4, 0); },
         Rows({"....##..", "....###.", "....####", "....####", "........", "........"})},
        {"FillRect",
         [](HDC dc) { RECT r{2, 1, 5, 3}; FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); },
         Rows({"........", "..###...", "..###...", "........", "........", "........"})},
        {"FrameRect",
         [](HDC dc) { RECT r{1, 1, 6, 5}; FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))); },
         Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"})},
        {"PatBlt BLACKNESS", [](HDC dc) { PatBlt(dc, 6, 4, 5, 5, BLACKNESS); },
         Rows({"........", "........", "........", "........", "......##", "......##"})},
        {"InvertRect twice leaves nothing",
         [](HDC dc) { RECT r{0, 0, 8, 6}; InvertRect(dc, &r); InvertRect(dc, &r); },
         Rows({"........", "........", "........", "........", "........", "........"})},
        {"a shape far outside draws nothing",
         [](HDC dc) { BlackFill(dc); Rectangle(dc, -100000, 50, 100000, 90); Ellipse(dc, 20, 20, 30, 30); },
         Rows({"........", "........", "........", "........", "........", "........"})},
    });
}

// In rows 1..3 the first square covers x 0..4 and the second x 3..7. A pixel in the overlap is
// enclosed twice, an even number for ALTERNATE but a nonzero winding count for WINDING. Row 0
// belongs to the first square alone and row 4 to the second, so both modes agree there.
TEST_P(Depths, BothFillModes) {
    // Two squares drawn the same way round, overlapping in x 3..4: the alternate rule
    // leaves the overlap empty, the winding rule fills it.
    POINT points[] = {{0, 0}, {5, 0}, {5, 4}, {0, 4}, {3, 1}, {8, 1}, {8, 5}, {3, 5}};
    // PolyPolygon cuts the flat point array by these counts, points 0..3 and then 4..7, so their
    // sum must equal the number of points.
    INT counts[] = {4, 4};
    Check({
        {"alternate",
         [&](HDC dc) { NoPen(dc); BlackFill(dc); SetPolyFillMode(dc, ALTERNATE); PolyPolygon(dc, points, counts, 2); },
         Rows({"#####...", "###..###", "###..###", "###..###", "...#####", "........"})},
        {"winding",
         [&](HDC dc) { NoPen(dc); BlackFill(dc); SetPolyFillMode(dc, WINDING); PolyPolygon(dc, points, counts, 2); },
         Rows({"#####...", "########", "########", "########", "...#####", "........"})},
    });
}

// These cases use the context's default black pen. The line from (2, 5) up to (2, 1) paints rows 5
// to 2 and leaves out row 1, so the missing pixel follows the direction of drawing, not the lower
// right. In a closed polygon the pixel one edge leaves out is the first pixel of the next, which
// is why no corner is missing.
TEST_P(Depths, CosmeticLinesLeaveOutTheirLastPixel) {
    // The returned callback captures by value because the four parameters are gone by the time
    // Check runs it. For "one in three", y is x / 3 rounded: x 0..1 give row 0, x 2..4 row 1, x 5
    // row 2, and x 6 is the end point left out.
    auto line = [](int x0, int y0, int x1, int y1) {
        return [=](HDC dc) { MoveToEx(dc, x0, y0, nullptr); LineTo(dc, x1, y1); };
    };
    Check({
        {"horizontal", line(1, 1, 6, 1),
         Rows({"........", ".#####..", "........", "........", "........", "........"})},
        {"vertical upwards", line(2, 5, 2, 1),
         Rows({"........", "........", "..#.....", "..#.....", "..#.....", "..#....."})},
        {"diagonal", line(0, 0, 4, 4),
         Rows({"#.......", ".#......", "..#.....", "...#....", "........", "........"})},
        {"one in three", line(0, 0, 6, 2),
         Rows({"##......", "..###...", ".....#..", "........", "........", "........"})},
        {"a point is nothing", line(3, 3, 3, 3),
         Rows({"........", "........", "........", "........", "........", "........"})},
        {"closed polygon outline has every corner",
         [](HDC dc) { NoFill(dc); POINT p[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}}; Polygon(dc, p, 4); },
         Rows({"........", ".####...", ".#..#...", ".#..#...", ".####...", "........"})},
        {"clipped at the edges", line(-50, 2, 50, 2),
         Rows({"........", "........", "########", "........", "........", "........"})},
    });
}

// The canvas is 12 by 2 here, wide enough for two full dot periods and tall enough to show both
// rows of a thick line.
TEST_P(Depths, PenStyles) {
    Check(
        {
            {"dots: three on, three off, gaps left alone when transparent",
             [](HDC dc) {
                 // Width 0 means one pixel whatever the mapping, which keeps the pen cosmetic and
                 // its dash pattern counted in pixels.
                 HPEN pen = CreatePen(PS_DOT, 0, RGB(0, 0, 0));
                 SelectObject(dc, pen);
                 // In the default OPAQUE mode the gaps of a styled pen are filled with the
                 // background colour.
                 SetBkMode(dc, TRANSPARENT);
                 MoveToEx(dc, 0, 0, nullptr);
                 // The end at x 12 is exclusive, so columns 0..11 hold exactly two periods of six:
                 // dots at 0..2 and 6..8.
                 LineTo(dc, 12, 0);
                 // Puts a stock pen back first, since the pen cannot be deleted while it is
                 // selected.
                 SelectObject(dc, GetStockObject(BLACK_PEN));
                 DeleteObject(pen);
             },
             Rows({"###...###...", "............"})},
            {"geometric, flat ends: rows whose centre is inside the band",
             [](HDC dc) {
                 LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
                 // Width 3 about y 1 gives a band from -0.5 to 2.5, which holds the row centres
                 // 0.5 and 1.5. Flat ends stop at x 2 and x 9, so columns 2..8 are painted.
                 HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT, 3, &brush, 0, nullptr);
                 SelectObject(dc, pen);
                 MoveToEx(dc, 2, 1, nullptr);
                 LineTo(dc, 9, 1);
                 SelectObject(dc, GetStockObject(BLACK_PEN));
                 DeleteObject(pen);
             },
             Rows({"..#######...", "..#######..."})},
            {"geometric, square ends reach half the width further",
             [](HDC dc) {
                 LOGBRUSH brush{BS_SOLID, RGB(0, 0, 0), 0};
                 // Width 2 about y 1 spans 0 to 2, again both rows. Each square end adds half the
                 // width, one pixel, so the line from 3 to 8 reaches from 2 to 9 and gives the
                 // same seven columns as the flat case.
                 HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_SQUARE, 2, &brush, 0, nullptr);
                 SelectObject(dc, pen);
                 MoveToEx(dc, 3, 1, nullptr);
                 LineTo(dc, 8, 1);
                 SelectObject(dc, GetStockObject(BLACK_PEN));
                 DeleteObject(pen);
             },
             Rows({"..#######...", "..#######..."})},
            {"null pen draws nothing",
             [](HDC dc) { NoPen(dc); MoveToEx(dc, 0, 0, nullptr); LineTo(dc, 10, 1); },
             Rows({"............", "............"})},
        },
        12, 2);
}

// The hatch repeats every 8 pixels, so a canvas of 10 by 10 shows where the second tile begins:
// the lines at row 0 and column 0 come back at row 8 and column 8.
TEST_P(Depths, HatchAndPatternBrushesFollowTheBrushOrigin) {
    Check(
        {
            {"cross hatch, transparent gaps",
             [](HDC dc) {
                 HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
                 // The gaps between hatch lines follow the background mode, as the gaps of a
                 // dotted pen do.
                 SetBkMode(dc, TRANSPARENT);
                 RECT r{0, 0, 10, 10};
                 FillRect(dc, &r, hatch);
                 DeleteObject(hatch);
             },
             Rows({"##########", "#.......#.", "#.......#.", "#.......#.", "#.......#.", "#.......#.",
                   "#.......#.", "#.......#.", "##########", "#.......#."})},
            {"cross hatch moved by the origin",
             [](HDC dc) {
                 HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
                 SetBkMode(dc, TRANSPARENT);
                 // Shifts the tiling, not the rectangle: the lines now fall on column 2 and row 3,
                 // and their repeats at 10 and 11 lie off the canvas. The origin is set before the
                 // fill because it is applied when the brush paints.
                 SetBrushOrgEx(dc, 2, 3, nullptr);
                 RECT r{0, 0, 10, 10};
                 FillRect(dc, &r, hatch);
                 DeleteObject(hatch);
             },
             Rows({"..#.......", "..#.......", "..#.......", "##########", "..#.......", "..#.......",
                   "..#.......", "..#.......", "..#.......", "..#......."})},
            {"mono pattern: 0 bits in the text colour, 1 bits in the background colour",
             [](HDC dc) {
                 // Pixels are read from the first byte in memory, highest bit first. The low byte
                 // 0x40 is 01 in its top two bits, black then white, and 0x80 is 10, white then
                 // black.
                 const WORD rows[] = {0x0040, 0x0080};  // 2x2: #. / .#  (1 = white; rows of 16 bits)
                 HBITMAP tile = CreateBitmap(2, 2, 1, 1, rows);
                 HBRUSH pattern = CreatePatternBrush(tile);
                 // With the origin at x 1, column x shows tile column (x - 1) mod 2. Row 0
                 // therefore starts with the tile's white pixel and reads ".#.#" where the tile
                 // itself reads "#.".
                 SetBrushOrgEx(dc, 1, 0, nullptr);
                 RECT r{0, 0, 4, 2};
                 FillRect(dc, &r, pattern);
                 // Deleting a pattern brush does not delete the bitmap it was made from, so the
                 // tile needs its own call.
                 DeleteObject(pattern);
                 DeleteObject(tile);
             },
             Rows({".#.#......", "#.#.......", "..........", "..........", "..........", "..........",
                   "..........", "..........", "..........", ".........."})},
        },
        10, 10);
}

// Each case sets up a clip and then paints the whole canvas, so the black pixels are exactly the
// clip. Clip rectangles leave out right and bottom too: (2, 1, 5, 3) gives columns 2..4 and rows
// 1..2.
TEST_P(Depths, ClipKinds) {
    // Covers all 8 by 6 pixels; a smaller fill would hide part of a clip that is too large.
    auto fill = [](HDC dc) { PatBlt(dc, 0, 0, 8, 6, BLACKNESS); };
    Check({
        {"IntersectClipRect",
         [&](HDC dc) { IntersectClipRect(dc, 2, 1, 5, 3); fill(dc); },
         Rows({"........", "..###...", "..###...", "........", "........", "........"})},
        {"ExcludeClipRect",
         [&](HDC dc) { ExcludeClipRect(dc, 1, 1, 7, 5); fill(dc); },
         Rows({"########", "#......#", "#......#", "#......#", "#......#", "########"})},
        {"a region of two rectangles",
         [&](HDC dc) {
             HRGN a = CreateRectRgn(0, 0, 2, 2), b = CreateRectRgn(5, 3, 8, 6);
             // The first region is both a source and the result, which CombineRgn allows, so only
             // two handles exist and both are deleted below.
             CombineRgn(a, a, b, RGN_OR);
             // The context takes a copy of the region, so the handles can be deleted before
             // anything is drawn.
             SelectClipRgn(dc, a);
             DeleteObject(a);
             DeleteObject(b);
             fill(dc);
         },
         Rows({"##......", "##......", "........", ".....###", ".....###", ".....###"})},
        {"meta region stays under a new clip region",
         [&](HDC dc) {
             IntersectClipRect(dc, 0, 0, 4, 6);
             // Moves the current clip into the meta region and leaves the context without a clip
             // region. Later SelectClipRgn calls, with a region or with null, replace only the
             // clip region, and drawing is limited to the intersection of the two.
             SetMetaRgn(dc);
             HRGN r = CreateRectRgn(2, 2, 8, 4);
             // Columns 2..7 of the new clip meet columns 0..3 of the meta region, so only columns
             // 2..3 in rows 2..3 are painted.
             SelectClipRgn(dc, r);
             DeleteObject(r);
             fill(dc);
         },
         Rows({"........", "........", "..##....", "..##....", "........", "........"})},
        {"no clip region, still the meta region",
         [&](HDC dc) { IntersectClipRect(dc, 6, 0, 8, 6); SetMetaRgn(dc); SelectClipRgn(dc, nullptr); fill(dc); },
         Rows({"......##", "......##", "......##", "......##", "......##", "......##"})},
        {"clip path of a triangle",
         [&](HDC dc) {
             // Until EndPath the polygon is recorded in the path and nothing is drawn.
             BeginPath(dc);
             POINT p[] = {{0, 0}, {6, 0}, {0, 6}};
             Polygon(dc, p, 3);
             EndPath(dc);
             // Needs a finished path, hence the EndPath before it. RGN_COPY makes the path's
             // interior the clip, and the picture matches the filled triangle of the shapes test:
             // row y has 6 - y pixels.
             SelectClipPath(dc, RGN_COPY);
             fill(dc);
         },
         Rows({"######..", "#####...", "####....", "###.....", "##......", "#......."})},
        {"RestoreDC brings the clip back",
         [&](HDC dc) {
             // The 1 by 1 clip set next must be gone after RestoreDC. If it survived, intersecting
             // it with the pixel at (7, 5) would leave an empty clip and a white canvas.
             int saved = SaveDC(dc);
             IntersectClipRect(dc, 0, 0, 1, 1);
             RestoreDC(dc, saved);
             IntersectClipRect(dc, 7, 5, 8, 6);
             fill(dc);
         },
         Rows({"........", "........", "........", "........", "........", ".......#"})},
    });
}

TEST_P(Depths, StretchModes) {
    // The source: a 1-bit row "#.#." and a 2-pixel row "#.", stretched with each mode.
    auto stretch = [](int mode, int srcWidth, int destWidth, const WORD bits) {
        // Captures by value, as the callback runs after the call that built it has returned.
        return [=](HDC dc) {
            // CreateBitmap takes a pointer to whole 16-bit rows, so the value needs an address of
            // its own even for 2 pixels.
            WORD row = bits;
            HBITMAP source = CreateBitmap(srcWidth, 1, 1, 1, &row);
            HDC from = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(from, source);
            // The mode is read from the destination context, not from the one holding the source.
            SetStretchBltMode(dc, mode);
            // Shrinking 4 to 2 merges the pairs "#." and "#.". BLACKONWHITE combines each pair
            // with AND and gives black twice, WHITEONBLACK uses OR and gives white twice, and
            // COLORONCOLOR keeps one column of each pair, here the black one. Enlarging 2 to 6
            // repeats each pixel three times; columns 6 and 7 are outside the destination and stay
            // white.
            StretchBlt(dc, 0, 0, destWidth, 1, from, 0, 0, srcWidth, 1, SRCCOPY);
            // Takes the bitmap out of the memory context again so that it can be deleted.
            SelectObject(from, old);
            DeleteDC(from);
            DeleteObject(source);
        };
    };
    // The low byte is 0101 0000, and its top four bits are the four pixels.
    const WORD alternate = 0x50;  // #.#. (bit 1 white)
    const WORD half = 0x40;       // #.
    Check(
        {
            {"BLACKONWHITE keeps black when shrinking", stretch(BLACKONWHITE, 4, 2, alternate), Rows({"##......"})},
            {"WHITEONBLACK keeps white when shrinking", stretch(WHITEONBLACK, 4, 2, alternate), Rows({"........"})},
            {"COLORONCOLOR drops columns", stretch(COLORONCOLOR, 4, 2, alternate), Rows({"##......"})},
            {"enlarging repeats pixels", stretch(COLORONCOLOR, 2, 6, half), Rows({"###....."})},
            {"a source running backwards mirrors",
             [](HDC dc) {
                 WORD row = 0x30;  // ##..
                 HBITMAP source = CreateBitmap(4, 1, 1, 1, &row);
                 HDC from = CreateCompatibleDC(dc);
                 HGDIOBJ old = SelectObject(from, source);
                 // A negative source width against a positive destination width mirrors the image.
                 // Reading starts at the right edge, so destination columns 0..3 take source
                 // columns 3, 2, 1, 0 and "##.." becomes "..##".
                 StretchBlt(dc, 0, 0, 4, 1, from, 4, 0, -4, 1, SRCCOPY);
                 SelectObject(from, old);
                 DeleteDC(from);
                 DeleteObject(source);
             },
             Rows({"..##...."})},
        },
        8, 1);
}

// Pictures are in device pixels, so each one is the logical shape carried through the mapping by
// hand.
TEST_P(Depths, MappingModes) {
    Check({
        {"anisotropic doubling",
         [](HDC dc) {
             // Has to come before the extents, because in MM_TEXT the calls that set them have no
             // effect.
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, 2, 2, nullptr);
             // Doubled, this is (2, 2) to (6, 4) on the device: columns 2..5 and rows 2..3.
             RECT r{1, 1, 3, 2};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         },
         Rows({"........", "........", "..####..", "..####..", "........", "........"})},
        {"viewport origin moves everything",
         [](HDC dc) {
             SetViewportOrgEx(dc, 3, 2, nullptr);
             SetPixel(dc, 0, 0, RGB(0, 0, 0));
             // Lands on (4 + 3, 3 + 2) = (7, 5), the last pixel of the canvas.
             SetPixel(dc, 4, 3, RGB(0, 0, 0));
         },
         Rows({"........", "........", "...#....", "........", "........", ".......#"})},
        {"y up: a rectangle given upside down",
         [](HDC dc) {
             SetMapMode(dc, MM_ANISOTROPIC);
             SetWindowExtEx(dc, 1, 1, nullptr);
             SetViewportExtEx(dc, 1, -1, nullptr);
             // With the y extent negated, device y is 6 - y. The origin at the bottom edge brings
             // logical rows 1 to 5 back onto the canvas as 5 to 1.
             SetViewportOrgEx(dc, 0, 6, nullptr);
             NoPen(dc);
             BlackFill(dc);
             // Having no pen takes one more column and row off after the flip, which leaves
             // columns 1..2 and rows 1..3.
             Rectangle(dc, 1, 1, 4, 5);  // device (1, 1)-(4, 5) once turned the right way up
         },
         Rows({"........", ".##.....", ".##.....", ".##.....", "........", "........"})},
        {"world transform: scale by 2 and move",
         [](HDC dc) {
             // SetWorldTransform fails unless the context is in GM_ADVANCED.
             SetGraphicsMode(dc, GM_ADVANCED);
             // Gives x' = 2x + 1 and y' = 2y, so the 2 by 1 block at (0, 1) becomes 4 by 2 at (1,
             // 2).
             XFORM x{2, 0, 0, 2, 1, 0};
             SetWorldTransform(dc, &x);
             PatBlt(dc, 0, 1, 2, 1, BLACKNESS);
         },
         Rows({"........", "........", ".####...", ".####...", "........", "........"})},
    });
}

// Checks raw indices rather than a picture, since nearly all results are palette entries without a
// letter of their own. For example R2_XORPEN must leave 0x5C ^ 0x36 = 0x6A.
TEST(RasterRules, Rop2OnEveryMixMode) {
    // On an 8-bit canvas pixel values are palette indices; pen 0x5C over 0x36.
    const DWORD p = 0x5C, d = 0x36;
    // Ordered by the R2_ constants, which run from 1 to 16, hence the index rop2 - 1 below.
    // Complements are cut to 8 bits because ~ on a DWORD also sets the upper 24.
    const DWORD expected[16] = {0x00,          ~(p | d) & 0xFF, ~p & d,     ~p & 0xFF, p & ~d & 0xFF, ~d & 0xFF,
                                p ^ d,         ~(p & d) & 0xFF, p & d,      ~(p ^ d) & 0xFF, d,       (~p & 0xFF) | d,
                                p,             p | (~d & 0xFF), p | d,      0xFF};
    for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
        Canvas canvas(4, 1, 8);
        canvas.Bits()[0] = static_cast<BYTE>(d);
        // A second pixel with the same start value shows whether the line touched its end point.
        canvas.Bits()[1] = static_cast<BYTE>(d);
        RGBQUAD color;
        // A pen takes a colour, not an index. Reading entry 0x5C from the canvas's own table gives
        // a colour that maps back to exactly that index, which relies on the table holding no
        // colour twice.
        GetDIBColorTable(canvas.Dc(), p, 1, &color);
        HPEN pen = CreatePen(PS_SOLID, 0, RGB(color.rgbRed, color.rgbGreen, color.rgbBlue));
        SelectObject(canvas.Dc(), pen);
        SetROP2(canvas.Dc(), rop2);
        MoveToEx(canvas.Dc(), 0, 0, nullptr);
        LineTo(canvas.Dc(), 1, 0);
        EXPECT_EQ(canvas.Raw(0, 0), expected[rop2 - 1]) << "ROP2 " << rop2;
        EXPECT_EQ(canvas.Raw(1, 0), d) << "the line's last pixel";
        SelectObject(canvas.Dc(), GetStockObject(BLACK_PEN));
        DeleteObject(pen);
    }
}

TEST(RasterRules, Rop3Sample) {
    // Read bit by bit, these three bytes run through all eight combinations of pattern, source and
    // destination: bit 7 is 1, 0, 0 and bit 2 is 1, 1, 1. One pixel thus tests the whole truth
    // table of an operation, and changing any of the constants could lose a combination.
    const DWORD p = 0xA5, s = 0x3C, d = 0x0F;
    struct {
        // The code handed to BitBlt; value is the same operation written out on p, s and d. For S
        // ? D : P that is 0x0C | 0x81 = 0x8D.
        DWORD rop;
        DWORD value;
    } cases[] = {
        {SRCCOPY, s},           {SRCPAINT, s | d},         {SRCAND, s & d},        {SRCINVERT, s ^ d},
        {SRCERASE, s & ~d},     {NOTSRCCOPY, ~s},          {NOTSRCERASE, ~(s | d)}, {MERGECOPY, p & s},
        {MERGEPAINT, ~s | d},   {PATCOPY, p},              {PATPAINT, p | ~s | d}, {PATINVERT, p ^ d},
        {DSTINVERT, ~d},        {BLACKNESS, 0},            {WHITENESS, 0xFF},
        {0x00B8074A, (s & d) | (~s & p)},                      // S ? D : P
        {0x00E20746, (s & p) | (~s & d)},                      // S ? P : D
        {0x00690000, ~(p ^ s ^ d)},
    };
    for (const auto& c : cases) {
        // Both canvases have the same colour table, so the source's index reaches the operation
        // unchanged.
        Canvas dest(1, 1, 8), source(1, 1, 8);
        dest.Bits()[0] = static_cast<BYTE>(d);
        source.Bits()[0] = static_cast<BYTE>(s);
        RGBQUAD color;
        // Finds the brush colour for index 0xA5 in the same way as the pen colour in the ROP2
        // test.
        GetDIBColorTable(dest.Dc(), p, 1, &color);
        HBRUSH brush = CreateSolidBrush(RGB(color.rgbRed, color.rgbGreen, color.rgbBlue));
        SelectObject(dest.Dc(), brush);
        EXPECT_TRUE(BitBlt(dest.Dc(), 0, 0, 1, 1, source.Dc(), 0, 0, c.rop));
        // The mask drops the upper bits that ~ sets in the table's values.
        EXPECT_EQ(dest.Raw(0, 0), c.value & 0xFF) << std::hex << "ROP3 " << c.rop;
        SelectObject(dest.Dc(), GetStockObject(WHITE_BRUSH));
        DeleteObject(brush);
    }
}

TEST(RasterRules, MaskBltPicksTheRopByTheMaskBit) {
    Canvas dest(4, 1, 24), source(4, 1, 24);
    // A new canvas is white, so the source is blackened to make copied pixels stand out from those
    // left alone.
    PatBlt(source.Dc(), 0, 0, 4, 1, BLACKNESS);
    // The low byte is 1010 0000: pixels 0 and 2 take the foreground operation and turn black, 1
    // and 3 take the background one and keep the destination's white.
    WORD maskBits = 0x00A0;  // 1 0 1 0
    HBITMAP mask = CreateBitmap(4, 1, 1, 1, &maskBits);
    // Foreground copies the source, background leaves the destination.
    EXPECT_TRUE(MaskBlt(dest.Dc(), 0, 0, 4, 1, source.Dc(), 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029)));
    EXPECT_EQ(dest.Picture(), Rows({"#.#."}));
    DeleteObject(mask);
}

TEST(RasterRules, MonoSourcesTakeTheContextColours) {
    Canvas dest(4, 1, 24);
    WORD bits = 0x0050;  // # . # .  (0 black, 1 white)
    HBITMAP mono = CreateBitmap(4, 1, 1, 1, &bits);
    HDC from = CreateCompatibleDC(dest.Dc());
    HGDIOBJ old = SelectObject(from, mono);
    // Both colours are set on the destination, which is where a blit from a monochrome bitmap
    // looks for them: 0 bits become the text colour red, 1 bits the background colour blue.
    SetTextColor(dest.Dc(), RGB(255, 0, 0));
    SetBkColor(dest.Dc(), RGB(0, 0, 255));
    BitBlt(dest.Dc(), 0, 0, 4, 1, from, 0, 0, SRCCOPY);
    EXPECT_EQ(dest.Picture(), Rows({"rbrb"}));

    // And a colour source on a 1-bit target: the source's background colour becomes 1.
    Canvas mask(4, 1, 1);
    // In this direction the background colour of the source context counts, and dest is now the
    // source. Its blue pixels become 1, which shows as white, and the red ones become 0, so "rbrb"
    // turns into "#.#.".
    SetBkColor(dest.Dc(), RGB(0, 0, 255));
    BitBlt(mask.Dc(), 0, 0, 4, 1, dest.Dc(), 0, 0, SRCCOPY);
    EXPECT_EQ(mask.Picture(), Rows({"#.#."}));
    SelectObject(from, old);
    DeleteDC(from);
    DeleteObject(mono);
}

}  // namespace
