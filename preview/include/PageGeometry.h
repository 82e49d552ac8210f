// The arithmetic of the page display: the size of a sheet at a resolution, where it lies
// fitted or zoomed, its margins, scroll units and the positions line and page scrolling
// move to. Kept apart from the window so the rules can be checked without one.
#pragma once

#include <win/types.h>

#include <functional>

namespace pagegeom {

// The paper of a sheet in pixels: width = paper width (micrometres) at dpiX, height at
// dpiY; portrait (orientation 1) puts the smaller length across, landscape the larger.
SIZE SheetPixelSize(int widthUm, int heightUm, int dpiX, int dpiY, int orientation);

// The largest rectangle with the proportions of `natural` that fits in `bounds`, centred
// in it. Empty bounds or an empty natural size give an empty rectangle at the bounds'
// corner.
RECT FitInto(const RECT& bounds, SIZE natural);

// The sheet rectangle at a zoom percentage: the natural size scaled, origin (0, 0).
RECT ZoomedSheet(SIZE natural, int zoom);

// The printable part of a shown sheet: 1/8 inch (at the shown scale) in from each side.
// Both directions use the ratio of the widths.
RECT ContentRect(const RECT& sheet, int naturalWidth, int dpiX, int dpiY);

// One scroll unit, 40/254 inch (4 mm), in pixels at a resolution.
inline int ScrollUnit(int dpi) { return dpi * 40 / 254; }
// Units a length needs, rounded up; 0 for a unit of 0.
inline int UnitsFor(int length, int unit) { return unit > 0 ? (length + unit - 1) / unit : 0; }

// The percentage a display shows: its zoom, or the fitted scale; 0 while no layout has
// set a natural height.
int ShownPercent(int zoom, int fittedHeight, int naturalHeight);
// The automatic zoom: one and a half times the fitted scale, never below 100 %.
int AutomaticZoom(int fittedHeight, int naturalHeight);

// The vertical scroll positions that belong to sheet k: Start(k) = k × U; End(k) is the
// position that shows its bottom edge at the window's (zoomed), or Start(k + 1) (fitted).
// Last(k) is the last position line and page scrolling stop at inside the sheet.
struct SheetSpans {
    int unitsPerSheet = 1;     // U
    int verticalUnit = 0;      // pixels; 0 while fitted
    int verticalPage = 1;      // units per window
    std::function<int(int)> sheetHeight;  // pixels of sheet k at the current zoom

    int Start(int k) const { return k * unitsPerSheet; }
    int End(int k) const;
    int Last(int k) const;
};

// Where a scroll code moves a bar. Codes above SB_BOTTOM answer -1 (not a scroll).
struct ScrollRequest {
    int code = 0;        // SB_LINEUP ... SB_BOTTOM
    int position = 0;    // the bar's position now
    int thumb = 0;       // the position given with SB_THUMBPOSITION
    int minimum = 0, maximum = 0, page = 1;
};
// The horizontal bar: the step, clamped to [minimum, maximum - page + 1].
int NextHorizontalPosition(const ScrollRequest& r);
// The vertical bar: steps jump between sheets at their boundaries; `centred` takes the
// sheet-change branch always (the sheet is smaller than the window); `snap` puts a thumb
// move or SB_BOTTOM that changes the sheet at the new sheet's start. Clamped as above.
int NextVerticalPosition(const ScrollRequest& r, const SheetSpans& spans, int sheetCount, BOOL centred,
                         BOOL snap);

// The top sheet of a vertical position.
inline int SheetOfPosition(int position, int unitsPerSheet) {
    return unitsPerSheet > 0 ? position / unitsPerSheet : 0;
}

// Thousandths of a rectangle a point lies at (0 for an empty rectangle), as a double-click
// or a zoom command names the point to keep in view.
POINT PointInThousandths(const RECT& sheet, POINT client);

// The distance of the grey lines of the placeholder page in page rectangle r: a
// fourteenth of the height inside the margins, at least one pixel so that a tiny
// rectangle still ends the line loop.
int PlaceholderLineSpacing(const RECT& r);

}  // namespace pagegeom
