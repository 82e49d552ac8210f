/*
 * Does the size and scroll arithmetic of a page preview, drawing nothing and keeping no state.
 * Paper sizes become pixels at the device's resolution; that natural size is fitted into a window
 * or zoomed by percent, and the rectangle on show then serves to place margins and to locate
 * clicks. Scroll requests are turned into a new position, vertically with regard to the sheet the
 * old one lies on, and limited to the bar's range. Scaling uses MulDiv, which rounds to nearest
 * and holds the product in 64 bits.
 */
#include "PageGeometry.h"

#include <win/wstring.h>
#include <win/user.h>

#include <algorithm>

namespace pagegeom {

SIZE SheetPixelSize(int widthUm, int heightUm, int dpiX, int dpiY, int orientation) {
    // An inch is 25400 micrometres: 210000 at 600 dpi gives 4961 pixels.
    int w = MulDiv(widthUm, dpiX, 25400);
    int h = MulDiv(heightUm, dpiY, 25400);
    int small = std::min(w, h), large = std::max(w, h);
    return orientation == 2 ? SIZE{large, small} : SIZE{small, large};
}

RECT FitInto(const RECT& bounds, SIZE natural) {
    int bw = bounds.right - bounds.left, bh = bounds.bottom - bounds.top;
    if (bw <= 0 || bh <= 0 || natural.cx <= 0 || natural.cy <= 0)
        return RECT{bounds.left, bounds.top, bounds.left, bounds.top};
    int w = bw, h = MulDiv(bw, natural.cy, natural.cx);
    // Full width is tried first. For 210 by 297 in 400 by 300 the height would be 566, so height
    // becomes 300 and width 212.
    if (h > bh) {
        h = bh;
        w = MulDiv(bh, natural.cx, natural.cy);
    }
    int x = bounds.left + (bw - w) / 2, y = bounds.top + (bh - h) / 2;
    return RECT{x, y, x + w, y + h};
}

RECT ZoomedSheet(SIZE natural, int zoom) {
    return RECT{0, 0, MulDiv(natural.cx, zoom, 100), MulDiv(natural.cy, zoom, 100)};
}

RECT ContentRect(const RECT& sheet, int naturalWidth, int dpiX, int dpiY) {
    int shown = sheet.right - sheet.left;
    if (naturalWidth <= 0) return sheet;
    // The margin is an eighth of an inch, scaled like the sheet: 75 pixels at 600 dpi become 15 at
    // a fifth of the natural width.
    int mx = MulDiv(dpiX / 8, shown, naturalWidth);
    int my = MulDiv(dpiY / 8, shown, naturalWidth);
    return RECT{sheet.left + mx, sheet.top + my, sheet.right - mx, sheet.bottom - my};
}

int ShownPercent(int zoom, int fittedHeight, int naturalHeight) {
    if (zoom != 0) return zoom;
    return naturalHeight > 0 ? MulDiv(fittedHeight, 100, naturalHeight) : 0;
}

int AutomaticZoom(int fittedHeight, int naturalHeight) {
    if (naturalHeight <= 0) return 100;
    // One and a half times the fitted scale, but at least 100: 800 of 1000 gives 120, 500 of 1000
    // gives 100.
    return std::max(100, MulDiv(fittedHeight, 150, naturalHeight));
}

int SheetSpans::End(int k) const {
    if (verticalUnit <= 0) return Start(k + 1);
    int height = sheetHeight ? sheetHeight(k) : 0;
    return std::max(Start(k), Start(k) + UnitsFor(height, verticalUnit) - verticalPage);
}

int SheetSpans::Last(int k) const { return std::max(Start(k), End(k) - 1); }

namespace {

int Clamp(int position, const ScrollRequest& r) {
    // A range of 0 to 99 with a page of 10 ends at 90. The outer max keeps the limits in order, as
    // std::clamp requires.
    int top = std::max(r.minimum, r.maximum - r.page + 1);
    return std::clamp(position, r.minimum, top);
}

}  // namespace

int NextHorizontalPosition(const ScrollRequest& r) {
    int p = r.position;
    switch (r.code) {
        case SB_LINEUP: p -= 1; break;
        case SB_LINEDOWN: p += 1; break;
        case SB_PAGEUP: p -= r.page; break;
        case SB_PAGEDOWN: p += r.page; break;
        case SB_THUMBPOSITION: p = r.thumb; break;
        case SB_TOP: p = r.minimum; break;
        case SB_BOTTOM: p = r.maximum; break;
        default: return -1;
    }
    return Clamp(p, r);
}

int NextVerticalPosition(const ScrollRequest& r, const SheetSpans& spans, int sheetCount, BOOL centred, BOOL snap) {
    int p = r.position;
    int k = SheetOfPosition(p, spans.unitsPerSheet);
    // A centred sheet has no positions of its own beyond its start: every step leaves it.
    int first = spans.Start(k);
    int last = centred ? first : spans.Last(k);
    switch (r.code) {
        case SB_LINEUP:
            p -= 1;
            if (p < first || centred) p = k > 0 ? spans.Last(k - 1) : first;
            break;
        case SB_LINEDOWN:
            p += 1;
            if (p > last) p = spans.Start(k + 1);
            break;
        case SB_PAGEUP:
            // A page step stops at the sheet's edge; only a further one crosses to the neighbour.
            if (r.position <= first)
                p = k > 0 ? spans.Last(k - 1) : first;
            else
                p = std::max(p - r.page, first);
            break;
        case SB_PAGEDOWN:
            if (r.position >= last)
                p = spans.Start(k + 1);
            else
                p = std::min(p + r.page, last);
            break;
        case SB_THUMBPOSITION:
        case SB_BOTTOM: {
            p = r.code == SB_BOTTOM ? r.maximum : r.thumb;
            int to = SheetOfPosition(std::max(p, 0), spans.unitsPerSheet);
            // With snap, a jump to another sheet lands on its start, while one within the same
            // sheet keeps its exact position.
            if (snap && to != k) p = spans.Start(std::min(to, std::max(sheetCount - 1, 0)));
            break;
        }
        case SB_TOP: p = r.minimum; break;
        default: return -1;
    }
    return Clamp(p, r);
}

POINT PointInThousandths(const RECT& sheet, POINT client) {
    int w = sheet.right - sheet.left, h = sheet.bottom - sheet.top;
    return POINT{w ? MulDiv(client.x - sheet.left, 1000, w) : 0, h ? MulDiv(client.y - sheet.top, 1000, h) : 0};
}

int PlaceholderLineSpacing(const RECT& r) {
    int h = r.bottom - r.top;
    // A tenth is left free above and below: a height of 700 gives 560 / 14 = 40.
    return std::max(1, (h - 2 * (h / 10)) / 14);
}

}  // namespace pagegeom
