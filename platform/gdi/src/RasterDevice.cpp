// The raster device: fills by the scanline filler, cosmetic lines by a closed-form
// Bresenham walk, geometric lines as widened outlines, blits with every ROP3, and
// glyphs rendered by FreeType.
#include "RasterDevice.h"

#include <win/wstring.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BITMAP_H

#include "ColorGlyphs.h"
#include "FontInstance.h"
#include "GdiObjects.h"
#include "RasterOps.h"
#include "Scanline.h"
#include "Widen.h"

namespace orv::gdi {

// A null surface yields a null device here. The drawing methods dereference surface_ without a
// check, so a device made through this factory has one for its whole life.
std::unique_ptr<DrawDevice> MakeRasterDevice(std::shared_ptr<Surface> surface, int logPixels) {
    if (!surface) return nullptr;
    return std::make_unique<RasterDevice>(std::move(surface), logPixels);
}

RasterDevice::RasterDevice(std::shared_ptr<Surface> surface, int logPixels)
    : surface_(std::move(surface)), logPixels_(logPixels) {}

// The figures describe a fixed 1920 by 1080 screen at 32 bits, whatever the size or depth of the
// surface. The physical size in millimetres follows from the resolution: at 96 pixels an inch the
// width is 1920 * 254 / 960 = 508, and the height is 285.75, which MulDiv rounds to 286.
int RasterDevice::Caps(int index) const {
    constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return MulDiv(kScreenWidth, 254, logPixels_ * 10);
    case VERTSIZE: return MulDiv(kScreenHeight, 254, logPixels_ * 10);
    case HORZRES:
    case DESKTOPHORZRES: return kScreenWidth;
    case VERTRES:
    case DESKTOPVERTRES: return kScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case ASPECTX:
    case ASPECTY: return 36;
    // The diagonal of the two aspects: the square root of 36² + 36² is about 50.9, given as 51.
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return logPixels_;
    case TEXTCAPS: return TC_OP_CHARACTER | TC_CP_STROKE | TC_CR_ANY | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
                          TC_EA_DOUBLE | TC_IA_ABLE | TC_UA_ABLE | TC_SO_ABLE | TC_RA_ABLE;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    default: return 0;
    }
}

// Widens a two-operand mix mode into the equivalent ROP3, so that pens, brushes and blits can all
// write through Put. R2 codes start at 1, and code minus 1 is a four-entry truth table indexed by
// pen * 2 + destination.
BYTE Rop2ToRop3(int rop2) {
    int bits = (rop2 - 1) & 0xF;
    BYTE rop = 0;
    // Bit i of a ROP3 is the result for pattern = bit 2 of i, source = bit 1 and destination = bit
    // 0. The source bit is ignored, so each answer appears twice. R2_COPYPEN is 13, its table is
    // 1100 in binary, and the loop sets bits 4 to 7, giving 0xF0.
    for (int i = 0; i < 8; ++i) {
        int p = (i >> 2) & 1, d = i & 1;
        if (bits >> (p << 1 | d) & 1) rop = static_cast<BYTE>(rop | 1 << i);
    }
    return rop;
}

namespace {

// The full 32-bit case stands apart because shifting a DWORD by its own width is undefined. For 8
// bits the mask is 0xFF.
DWORD PixelMask(int bitsPerPixel) { return bitsPerPixel >= 32 ? ~DWORD{0} : (DWORD{1} << bitsPerPixel) - 1; }

// C++ division truncates towards zero, so negative values are negated and rounded up first. With b
// = 16, a = -1 gives -((1 + 15) / 16) = -1, where plain division would give 0 and bunch up the
// pixels around the origin.
LONG FloorDiv(int64_t a, int64_t b) { return static_cast<LONG>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
// Rounds a fixed-point coordinate to the nearest pixel, an exact half going to the higher one on
// both sides of zero: 2.5 becomes 3 and -2.5 becomes -2.
LONG FixToPixel(LONG v) { return FloorDiv(int64_t{v} + kFixOne / 2, kFixOne); }
// The remainder in 0 to m - 1 even for negative a, so tiles and hatches repeat evenly left of and
// above their origin: -3 modulo 8 is 5.
LONG PositiveMod(LONG a, LONG m) {
    LONG r = a % m;
    return r < 0 ? r + m : r;
}

// The clip region as row bands, for walking spans of one row.
class Clip {
public:
    // A null region means the whole of the bounds. The region is copied and cut to the bounds, so
    // spans taken from this object stay on the surface and later changes to the caller's region
    // have no effect.
    Clip(const Region* region, const RECT& bounds) {
        Region r = region ? *region : Region(bounds);
        r.Intersect(bounds);
        rects_ = r.Rects();
        box_ = r.Bounds();
    }
    const RECT& Box() const { return box_; }
    bool Empty() const { return rects_.empty(); }

    // Calls f(a, b) with each non-empty half-open piece of [x0, x1) that lies in the clip on row
    // y. The search relies on the rectangles being in band order, top to bottom: it finds the
    // first one ending below the row, then stops at the first one starting under it.
    template <class F>
    void Spans(LONG y, LONG x0, LONG x1, F&& f) const {
        auto it = std::lower_bound(rects_.begin(), rects_.end(), y,
                                   [](const RECT& r, LONG row) { return r.bottom <= row; });
        for (; it != rects_.end() && it->top <= y; ++it) {
            LONG a = std::max(x0, it->left), b = std::min(x1, it->right);
            if (a < b) f(a, b);
        }
    }
    // Asks for a span one pixel wide: the callback runs just when that pixel is in the clip.
    bool Contains(LONG x, LONG y) const {
        bool inside = false;
        Spans(y, x, x + 1, [&](LONG, LONG) { inside = true; });
        return inside;
    }

private:
    std::vector<RECT> rects_;
    RECT box_;
};

// Expects x and y already reduced to 0 to 7, the cell over which a hatch repeats. The y axis
// points down, so x == y falls to the right and x + y == 7 rises to the right.
bool HatchBit(ULONG hatch, LONG x, LONG y) {
    switch (hatch) {
    case HS_HORIZONTAL: return y == 0;
    case HS_VERTICAL: return x == 0;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 0 || y == 0;
    case HS_DIAGCROSS: return x == y || x + y == 7;
    default: return false;
    }
}

// The order matters: index 0 must be black and index 1 white. A 1-bit surface with any other
// palette is treated as a picture with two colours of its own, not as a mask for the text and
// background colours.
bool BlackAndWhite(const Surface& s) {
    return s.bitsPerPixel == 1 && s.palette.size() == 2 &&
           RGB(s.palette[0].rgbRed, s.palette[0].rgbGreen, s.palette[0].rgbBlue) == RGB(0, 0, 0) &&
           RGB(s.palette[1].rgbRed, s.palette[1].rgbGreen, s.palette[1].rgbBlue) == RGB(255, 255, 255);
}

// The pixel a brush puts at each device point, in the destination's format.
class BrushSource {
public:
    // Converts all colours to destination pixels up front, so that At does no colour conversion
    // for each pixel. The brush is held by reference and must outlive this object.
    BrushSource(const DeviceBrush& brush, const Surface& dest, const DrawContext& context)
        : brush_(brush), origin_(brush.origin) {
        switch (brush.style) {
        case BS_SOLID: solid_ = dest.PixelOf(brush.color); break;
        case BS_HATCHED:
            fore_ = dest.PixelOf(brush.color);
            back_ = dest.PixelOf(context.bkColor);
            transparentGaps_ = context.bkMode == TRANSPARENT;
            break;
        case BS_PATTERN:
        case BS_DIBPATTERN:
            if (!brush.pattern || brush.pattern->width <= 0 || brush.pattern->height <= 0) {
                null_ = true;
                break;
            }
            {
                const Surface& tile = *brush.pattern;
                tileWidth_ = tile.width;
                tileHeight_ = tile.height;
                // A black and white BS_PATTERN tile takes the context's colours, text colour for 0
                // bits and background colour for 1 bits. A BS_DIBPATTERN tile keeps the colours of
                // its own palette, even if they are black and white.
                bool mono = brush.style == BS_PATTERN && BlackAndWhite(tile);
                DWORD zero = dest.PixelOf(context.textColor), one = dest.PixelOf(context.bkColor);
                tile_.resize(static_cast<size_t>(tileWidth_) * tileHeight_);
                for (int y = 0; y < tileHeight_; ++y)
                    for (int x = 0; x < tileWidth_; ++x) {
                        DWORD p = tile.GetPixel(x, y);
                        tile_[static_cast<size_t>(y) * tileWidth_ + x] =
                            mono ? (p ? one : zero) : dest.PixelOf(tile.ColorOf(p));
                    }
            }
            break;
        // Styles not handled above, BS_NULL among them, paint nothing.
        default: null_ = true; break;
        }
    }
    bool Null() const { return null_; }
    // False where a transparent hatch leaves the destination alone.
    bool At(LONG x, LONG y, DWORD& pixel) const {
        switch (brush_.style) {
        case BS_SOLID: pixel = solid_; return true;
        case BS_HATCHED:
            // The position is taken relative to the brush origin, so neighbouring shapes filled
            // with the same origin have hatches that meet. With origin 5, device column 2 is -3,
            // which is cell column 5.
            if (HatchBit(brush_.hatch, PositiveMod(x - origin_.x, 8), PositiveMod(y - origin_.y, 8))) {
                pixel = fore_;
                return true;
            }
            pixel = back_;
            return !transparentGaps_;
        default:
            pixel = tile_[static_cast<size_t>(PositiveMod(y - origin_.y, tileHeight_)) * tileWidth_ +
                          PositiveMod(x - origin_.x, tileWidth_)];
            return true;
        }
    }

private:
    const DeviceBrush& brush_;
    POINT origin_;
    DWORD solid_ = 0, fore_ = 0, back_ = 0;
    bool transparentGaps_ = false, null_ = false;
    int tileWidth_ = 1, tileHeight_ = 1;
    std::vector<DWORD> tile_;
};

// Source pixels turned into destination pixels.
class SourceMap {
public:
    // Picks the conversion once for the whole blit, and the order of the tests matters. The 1-bit
    // destination comes first, then a black and white source that takes the context's colours
    // unless tableColours asks for its palette, then other palettes, and last the direct formats.
    SourceMap(const Surface& from, const Surface& to, const DrawContext& context, COLORREF sourceBk, bool tableColours)
        : from_(from), to_(to) {
        if (to.bitsPerPixel == 1 && from.bitsPerPixel != 1) {
            // A colour source on a 1-bit device: the background colour becomes 1, all else 0.
            kind_ = Kind::ToMono;
            sourceBk_ = sourceBk & 0xFFFFFF;
        } else if (from.bitsPerPixel == 1 && to.bitsPerPixel != 1 && !tableColours && BlackAndWhite(from)) {
            table_ = {to.PixelOf(context.textColor), to.PixelOf(context.bkColor)};
            kind_ = Kind::Table;
        } else if (from.bitsPerPixel <= 8) {
            // Each palette entry is converted once, so mapping a pixel of up to 8 bits is a table
            // lookup.
            for (const RGBQUAD& q : from.palette) table_.push_back(to.PixelOf(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)));
            kind_ = Kind::Table;
        } else if (from.bitsPerPixel == to.bitsPerPixel &&
                   (from.bitsPerPixel == 24 || (from.PixelOf(RGB(255, 0, 0)) == to.PixelOf(RGB(255, 0, 0)) &&
                                                from.PixelOf(RGB(0, 255, 0)) == to.PixelOf(RGB(0, 255, 0)) &&
                                                from.PixelOf(RGB(0, 0, 255)) == to.PixelOf(RGB(0, 0, 255))))) {
            kind_ = Kind::Same;
        }
    }
    DWORD Map(DWORD p) const {
        switch (kind_) {
        case Kind::Same: return p;
        // A pixel value beyond the end of the palette maps to 0 instead of reading past the table.
        case Kind::Table: return p < table_.size() ? table_[p] : 0;
        // Just the low 24 bits are compared, matching the mask put on sourceBk_, so a flag in the
        // high byte of a COLORREF cannot spoil the match.
        case Kind::ToMono: return (from_.ColorOf(p) & 0xFFFFFF) == sourceBk_ ? 1 : 0;
        default: return to_.PixelOf(from_.ColorOf(p));
        }
    }

private:
    enum class Kind { Same, Table, ToMono, Colour } kind_ = Kind::Colour;
    const Surface& from_;
    const Surface& to_;
    std::vector<DWORD> table_;
    COLORREF sourceBk_ = 0;
};

}  // namespace

// The write through which fills, lines and blits pass; the caller must have clipped x and y
// already.
void RasterDevice::Put(LONG x, LONG y, BYTE rop, DWORD pattern, DWORD source) const {
    const Surface& s = *surface_;
    // 0xF0 is plain pattern copy, so the destination need not be read.
    if (rop == 0xF0) return s.SetPixel(x, y, pattern & PixelMask(s.bitsPerPixel));
    DWORD d = s.GetPixel(x, y);
    // Operations that invert work on a full DWORD and set bits above the pixel's depth. Inverting
    // a 1-bit 0 gives 0xFFFFFFFF, which the mask brings back to 1.
    s.SetPixel(x, y, Rop3(rop, pattern, source, d) & PixelMask(s.bitsPerPixel));
}

// ScanPath turns the path into row spans within the clip's bounding box, and Spans then cuts these
// to the clip's actual rectangles. Having nothing to paint, through a null brush, an empty path or
// an empty clip, counts as success.
bool RasterDevice::FillPath(const DevicePath& path, const DeviceBrush& brush, const DrawContext& context) {
    BrushSource source(brush, *surface_, context);
    if (source.Null() || path.Empty()) return true;
    Clip clip(context.clip, Bounds());
    if (clip.Empty()) return true;
    BYTE rop = Rop2ToRop3(context.rop2);
    ScanPath(path, context.fillMode, clip.Box(), [&](LONG y, LONG x0, LONG x1) {
        clip.Spans(y, x0, x1, [&](LONG a, LONG b) {
            DWORD p;
            // Where a transparent hatch has a gap, At returns false and the pixel is left as it
            // was.
            for (LONG x = a; x < b; ++x)
                if (source.At(x, y, p)) Put(x, y, rop, p, 0);
        });
    });
    return true;
}

// One-pixel lines: each line from its first pixel up to, not including, its last, the
// pixel nearest the exact line in each step of the major axis.
void RasterDevice::CosmeticLines(const DevicePath& path, const DevicePen& pen, const DrawContext& context) {
    Clip clip(context.clip, Bounds());
    if (clip.Empty()) return;
    const Surface& s = *surface_;
    BYTE rop = Rop2ToRop3(context.rop2);
    DWORD fore = s.PixelOf(pen.color), back = s.PixelOf(context.bkColor);
    std::vector<double> pattern = DashPattern(pen);
    std::vector<LONG> dashes;
    // Dash lengths become whole pixels, fractions cut off, with a cap that keeps the sum within a
    // LONG. A period of 0, as for an empty pattern, means a solid line.
    for (double d : pattern) dashes.push_back(static_cast<LONG>(std::min(d, 1e6)));
    LONG period = 0;
    for (LONG d : dashes) period += d;
    int64_t styleStep = 0;  // pixels walked so far, for the dash pattern
    const RECT& box = clip.Box();

    // Finds each pixel directly from its step number i instead of carrying an error term. A
    // clipped line can therefore start in the middle and still hit the same pixels as the
    // unclipped one.
    auto line = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
        int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
        bool xMajor = std::llabs(dx) >= std::llabs(dy);
        int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
        // A line that starts and ends on the same pixel draws nothing, since its last pixel is
        // left out. Returning here also avoids dividing by zero below.
        if (n == 0) return;
        int64_t major0 = xMajor ? x0 : y0, minor0 = xMajor ? y0 : x0;
        int64_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
        int64_t dm = xMajor ? dy : dx;
        // Only the steps whose major coordinate falls in the clip box are walked.
        int64_t lo = xMajor ? box.left : box.top, hi = (xMajor ? box.right : box.bottom) - 1;
        // Steps run from 0 to n - 1, which drops the end pixel. The next line of a figure starts
        // there, so a joint is painted once; with R2_XORPEN a second write would erase it.
        int64_t first = 0, last = n - 1;
        if (majorStep > 0) {
            first = std::max<int64_t>(first, lo - major0);
            last = std::min<int64_t>(last, hi - major0);
        } else {
            first = std::max<int64_t>(first, major0 - hi);
            last = std::min<int64_t>(last, major0 - lo);
        }
        for (int64_t i = first; i <= last; ++i) {
            int64_t major = major0 + i * majorStep;
            // Nearest minor coordinate; halves round towards the start's side.
            int64_t num = 2 * i * dm;
            // An exact half goes to the lower minor coordinate in both directions. With n = 4 and
            // i = 1, dm = 2 gives num = 4 and an offset of (4 + 3) / 8 = 0, while dm = -2 gives
            // -((4 + 4) / 8) = -1.
            int64_t offset = num >= 0 ? (num + n - 1) / (2 * n) : -((-num + n) / (2 * n));
            int64_t minor = minor0 + offset;
            LONG x = static_cast<LONG>(xMajor ? major : minor), y = static_cast<LONG>(xMajor ? minor : major);
            bool on = true;
            if (period > 0) {
                // The remainder is less than the sum of the dashes, so the walk below ends inside
                // the list. Even entries are dashes and odd ones gaps: with lengths 3 and 2, step
                // 8 leaves 3, which uses up the first entry and lands in the gap.
                LONG at = static_cast<LONG>((styleStep + i) % period);
                size_t k = 0;
                while (at >= dashes[k]) at -= dashes[k++];
                on = k % 2 == 0;
            }
            // Gaps are skipped for a transparent background; otherwise they are drawn in the
            // background colour with the same mix mode as the dashes.
            if (!on && context.bkMode == TRANSPARENT) continue;
            // The step range limits the major coordinate alone, so the minor one can still be
            // outside the box. The cheap box test spares most such pixels the search in Contains.
            if (x < box.left || x >= box.right || y < box.top || y >= box.bottom || !clip.Contains(x, y)) continue;
            Put(x, y, rop, on ? fore : back, 0);
        }
        // Advances by the full length, including steps skipped by clipping, so the dashes run on
        // round corners and do not shift when the clip changes.
        styleStep += n;
    };

    DevicePath flat = WithoutFarCurves(path, box).Flattened();
    FixPoint start{}, last{};
    bool open = false;
    for (size_t i = 0; i < flat.points.size(); ++i) {
        BYTE type = flat.types[i] & ~PT_CLOSEFIGURE;
        FixPoint p = flat.points[i];
        // A path whose first point is not a move still opens a figure there.
        if (type == PT_MOVETO || !open) {
            start = last = p;
            open = true;
        } else {
            line(FixToPixel(last.x), FixToPixel(last.y), FixToPixel(p.x), FixToPixel(p.y));
            last = p;
        }
        // The closing flag sits on the last point of a figure, so the edge back to the start
        // follows that point's own line. Making the start the current point lets any lines after
        // the close go on from there.
        if (flat.types[i] & PT_CLOSEFIGURE) {
            line(FixToPixel(last.x), FixToPixel(last.y), FixToPixel(start.x), FixToPixel(start.y));
            last = start;
        }
    }
}

// A cosmetic pen is walked pixel by pixel. A geometric pen is widened into an outline, which is
// filled with the pen's colour under the caller's mix mode and clip.
bool RasterDevice::StrokePath(const DevicePath& path, const DevicePen& pen, const DrawContext& context) {
    if (pen.style == PS_NULL || path.Empty()) return true;
    if (!pen.geometric) {
        CosmeticLines(path, pen, context);
        return true;
    }
    DeviceBrush ink;
    ink.color = pen.color;
    DrawContext winding = context;
    // The outline's pieces overlap at joins and where the path crosses itself. Under the alternate
    // rule those overlaps could turn into holes.
    winding.fillMode = WINDING;
    // Curves farther from the clip than the pen reaches are never widened in full, and of
    // the rest only the pieces that reach the clip are made: a dashed figure far larger
    // than the device costs no more than its visible part.
    Clip clip(context.clip, Bounds());
    if (clip.Empty()) return true;
    RECT box = clip.Box();
    // A mitred corner can stick out well past half the pen's width, so the margin grows with the
    // miter limit. A width of 10 with a limit of 10 gives 110 + 2 = 112 pixels. The cap is applied
    // before the conversion so that the value fits a LONG.
    LONG reach = static_cast<LONG>(std::min(pen.width * (pen.miterLimit + 1), 1e6)) + 2;
    RECT near{std::max(box.left - reach, -kDeviceLimit), std::max(box.top - reach, -kDeviceLimit),
              std::min(box.right + reach, kDeviceLimit), std::min(box.bottom + reach, kDeviceLimit)};
    return FillPath(WidenPath(WithoutFarCurves(path, near), pen, &box), ink, winding);
}

bool RasterDevice::StrokeAndFillPath(const DevicePath& path, const DevicePen& pen, const DeviceBrush& brush,
                                     const DrawContext& context) {
    // The interior goes first, so the inner half of a wide pen's line lies on top of it.
    return FillPath(path, brush, context) && StrokePath(path, pen, context);
}

// Walks the clipped destination and for each pixel combines pattern, source and destination by a
// ROP3. The low byte of rop4 applies where the mask is 1 and the next byte where it is 0; without
// a mask the low byte applies everywhere.
bool RasterDevice::BitBlt(const BlitRequest& request, const DrawContext& context) {
    BYTE fore = static_cast<BYTE>(request.rop4), back = static_cast<BYTE>(request.rop4 >> 8);
    bool needSource = RopUsesSource(fore) || RopUsesSource(back);
    bool needPattern = RopUsesPattern(fore) || RopUsesPattern(back);
    if (needSource && !request.source) return false;
    if (!request.mask) back = fore;

    RECT d = request.dest, s = request.src;
    // Reversed edges ask for a mirrored copy. The rectangles are put in order and each swap flips
    // the flag, so reversing both source and destination cancels out.
    bool mirrorX = false, mirrorY = false;
    if (d.left > d.right) std::swap(d.left, d.right), mirrorX = !mirrorX;
    if (d.top > d.bottom) std::swap(d.top, d.bottom), mirrorY = !mirrorY;
    if (s.left > s.right) std::swap(s.left, s.right), mirrorX = !mirrorX;
    if (s.top > s.bottom) std::swap(s.top, s.bottom), mirrorY = !mirrorY;
    int64_t dw = int64_t{d.right} - d.left, dh = int64_t{d.bottom} - d.top;
    int64_t sw = int64_t{s.right} - s.left, sh = int64_t{s.bottom} - s.top;
    if (dw <= 0 || dh <= 0 || (needSource && (sw <= 0 || sh <= 0))) return true;

    Clip clip(context.clip, Bounds());
    if (clip.Empty()) return true;
    std::optional<BrushSource> pattern;
    DeviceBrush none;
    none.style = BS_SOLID;
    if (needPattern) {
        // A pattern operation with no brush, or with a null one, draws nothing and still succeeds.
        if (!request.brush || request.brush->style == BS_NULL) return true;
        pattern.emplace(*request.brush, *surface_, context);
    }
    const Surface* src = request.source;
    std::optional<SourceMap> map;
    if (src) map.emplace(*src, *surface_, context, request.sourceBkColor, request.tableColours);
    const Surface* mask = request.mask;
    bool stretched = needSource && (sw != dw || sh != dh);
    int mode = request.stretchMode;

    // The source range one destination column or row stands for.
    auto range = [](int64_t u, int64_t from, int64_t to, int64_t& a, int64_t& b) {
        // Shrinking takes every source pixel the destination pixel touches, so neighbours may
        // share one. From 10 to 4, column 0 covers 0 to 2 and column 1 covers 2 to 4. Enlarging
        // samples at the destination pixel's centre: from 2 to 6, columns 0 to 2 take source 0 and
        // columns 3 to 5 take source 1.
        a = u * from / to;
        b = std::max(a + 1, ((u + 1) * from + to - 1) / to);
        if (from >= to) return;
        a = (2 * u + 1) * from / (2 * to);  // enlarging: the nearest source pixel
        b = a + 1;
    };

    // Takes offsets within the destination rectangle and gives the source value in destination
    // format. False means that no source pixel lies there, and the caller then leaves the
    // destination alone.
    auto sourcePixel = [&](int64_t u, int64_t v, DWORD& out) -> bool {
        if (mirrorX) u = dw - 1 - u;
        if (mirrorY) v = dh - 1 - v;
        int64_t x0, x1, y0, y1;
        if (!stretched) {
            x0 = u;
            x1 = u + 1;
            y0 = v;
            y1 = v + 1;
        } else {
            range(u, sw, dw, x0, x1);
            range(v, sh, dh, y0, y1);
            // COLORONCOLOR drops pixels instead of combining them: when shrinking 10 to 4, the
            // columns taken are 0, 2, 5 and 7.
            if (mode == COLORONCOLOR || (x1 - x0 == 1 && y1 - y0 == 1)) {
                x0 = u * sw / dw;
                y0 = v * sh / dh;
                if (sw < dw) x0 = (2 * u + 1) * sw / (2 * dw);
                if (sh < dh) y0 = (2 * v + 1) * sh / (2 * dh);
                x1 = x0 + 1;
                y1 = y0 + 1;
            }
        }
        x0 += s.left;
        x1 += s.left;
        y0 += s.top;
        y1 += s.top;
        // Source pixels outside the source bitmap are never read.
        x0 = std::max<int64_t>(x0, 0);
        y0 = std::max<int64_t>(y0, 0);
        x1 = std::min<int64_t>(x1, src->width);
        y1 = std::min<int64_t>(y1, src->height);
        // A range that lies partly outside the bitmap has been cut to the part inside by now, so
        // what follows combines just the pixels that exist.
        if (x0 >= x1 || y0 >= y1) return false;
        if (x1 - x0 == 1 && y1 - y0 == 1) {
            out = map->Map(src->GetPixel(static_cast<int>(x0), static_cast<int>(y0)));
            return true;
        }
        if (mode == HALFTONE) {
            int64_t r = 0, g = 0, b = 0, count = 0;
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x) {
                    // Pixel values cannot be averaged directly, so each one goes to the
                    // destination format and back to a colour, and the channels are averaged
                    // apart. The count is at least 2 here, as an empty range and a single pixel
                    // have both returned already.
                    COLORREF c = surface_->ColorOf(map->Map(src->GetPixel(static_cast<int>(x), static_cast<int>(y))));
                    r += GetRValue(c);
                    g += GetGValue(c);
                    b += GetBValue(c);
                    ++count;
                }
            out = surface_->PixelOf(RGB(r / count, g / count, b / count));
            return true;
        }
        // The other modes merge the mapped pixel values bit by bit. AND lets black win on a black
        // and white image, and WHITEONBLACK uses OR so that white wins. Each accumulator starts at
        // the value that leaves its first operand unchanged.
        bool andScans = mode != WHITEONBLACK;
        DWORD acc = andScans ? ~DWORD{0} : 0;
        for (int64_t y = y0; y < y1; ++y)
            for (int64_t x = x0; x < x1; ++x) {
                DWORD p = map->Map(src->GetPixel(static_cast<int>(x), static_cast<int>(y)));
                acc = andScans ? acc & p : acc | p;
            }
        out = acc & PixelMask(surface_->bitsPerPixel);
        return true;
    };

    RECT area{std::max(d.left, clip.Box().left), std::max(d.top, clip.Box().top), std::min(d.right, clip.Box().right),
              std::min(d.bottom, clip.Box().bottom)};
    for (LONG y = area.top; y < area.bottom; ++y) {
        clip.Spans(y, area.left, area.right, [&](LONG a, LONG b) {
            for (LONG x = a; x < b; ++x) {
                DWORD p = 0, sp = 0;
                if (pattern && !pattern->At(x, y, p)) continue;
                if (needSource && !sourcePixel(x - d.left, y - d.top, sp)) continue;
                BYTE rop = fore;
                if (mask) {
                    // The mask is read at the destination offset, neither stretched nor mirrored.
                    // Points outside it count as 1 and so get the foreground operation.
                    int64_t mx = int64_t{request.maskOrigin.x} + (x - d.left), my = int64_t{request.maskOrigin.y} + (y - d.top);
                    bool bit = mx < 0 || my < 0 || mx >= mask->width || my >= mask->height ||
                               mask->GetPixel(static_cast<int>(mx), static_cast<int>(my)) != 0;
                    rop = bit ? fore : back;
                }
                Put(x, y, rop, p, sp);
            }
        });
    }
    return true;
}

// ---- text ---------------------------------------------------------------------------------

namespace {

// A colour picture scaled onto its box at (ox, oy), the baseline turned by (c, sn), `emX`
// and `emY` device pixels an em: each pixel the mean of the picture under it, laid over what
// is there by the picture's alpha.
void DrawColorPicture(const Surface& s, const Clip& clip, const ColorPicture& picture, double ox, double oy, double c,
                      double sn, double emX, double emY) {
    if (picture.width <= 0 || picture.height <= 0 || emX <= 0 || emY <= 0) return;
    // Device place of a point in ems from the origin, y up.
    auto place = [&](double u, double v, double& x, double& y) {
        x = ox + u * emX * c - v * emY * sn;
        y = oy - u * emX * sn - v * emY * c;
    };
    double xs[4], ys[4];
    // Once the box is turned, any of its corners can be the outermost, so all four are placed and
    // the pixel range is taken from their extremes, rounded outwards.
    place(picture.left, picture.top, xs[0], ys[0]);
    place(picture.right, picture.top, xs[1], ys[1]);
    place(picture.left, picture.bottom, xs[2], ys[2]);
    place(picture.right, picture.bottom, xs[3], ys[3]);
    const RECT& cb = clip.Box();
    const LONG x0 = std::max<LONG>(cb.left, static_cast<LONG>(std::floor(*std::min_element(xs, xs + 4))));
    const LONG x1 = std::min<LONG>(cb.right, static_cast<LONG>(std::ceil(*std::max_element(xs, xs + 4))));
    const LONG y0 = std::max<LONG>(cb.top, static_cast<LONG>(std::floor(*std::min_element(ys, ys + 4))));
    const LONG y1 = std::min<LONG>(cb.bottom, static_cast<LONG>(std::ceil(*std::max_element(ys, ys + 4))));
    const double boxW = picture.right - picture.left, boxH = picture.top - picture.bottom;
    if (boxW <= 0 || boxH <= 0) return;
    // Picture pixels a device pixel along each side, and samples enough to see each of them.
    const double stepX = picture.width / (boxW * emX), stepY = picture.height / (boxH * emY);
    // A picture 128 pixels wide drawn 32 wide has a step of 4, so each device pixel takes 4 by 4
    // samples. The cap of 6 bounds the work at 36 samples a pixel for very small text.
    const int samples = std::clamp(static_cast<int>(std::ceil(std::max(stepX, stepY))), 1, 6);
    for (LONG y = y0; y < y1; ++y)
        clip.Spans(y, x0, x1, [&](LONG a, LONG b) {
            for (LONG x = a; x < b; ++x) {
                double sum[4] = {0, 0, 0, 0};
                for (int j = 0; j < samples; ++j)
                    for (int i = 0; i < samples; ++i) {
                        // Samples sit at the centres of a grid inside the device pixel. The line
                        // after this is the inverse of place: it undoes the turn, relying on c and
                        // sn being the cosine and sine of one angle, and divides by the em to get
                        // back to em units.
                        const double dx = x + (i + 0.5) / samples - ox, dy = y + (j + 0.5) / samples - oy;
                        const double u = (dx * c - dy * sn) / emX, v = (-dx * sn - dy * c) / emY;
                        const double fx = (u - picture.left) / boxW * picture.width;
                        const double fy = (picture.top - v) / boxH * picture.height;
                        // Samples off the picture add nothing but still count in n, which softens
                        // the edges of a turned or partly covered pixel.
                        if (fx < 0 || fy < 0 || fx >= picture.width || fy >= picture.height) continue;
                        const uint8_t* p = &picture.bgra[(size_t(fy) * size_t(picture.width) + size_t(fx)) * 4];
                        const double alpha = p[3] / 255.0;
                        // Each colour is weighted by its own alpha, so transparent pixels do not
                        // bleed their colour into the mean.
                        sum[0] += p[0] * alpha, sum[1] += p[1] * alpha, sum[2] += p[2] * alpha, sum[3] += alpha;
                    }
                const double n = double(samples) * samples, cover = sum[3] / n;
                if (cover <= 0) continue;
                const COLORREF under = s.ColorOf(s.GetPixel(x, static_cast<int>(y)));
                // The samples' colours are premultiplied: over what lies under, by their cover.
                auto mix = [&](double premultiplied, unsigned u) {
                    // With half the samples opaque red over white, cover is 0.5: red comes to
                    // 127.5 + 127.5 = 255, and green to 0 + 127.5, rounded to 128.
                    return static_cast<BYTE>(std::clamp(std::lround(premultiplied / n + u * (1 - cover)), 0L, 255L));
                };
                s.SetPixel(x, static_cast<int>(y),
                           s.PixelOf(RGB(mix(sum[2], GetRValue(under)), mix(sum[1], GetGValue(under)),
                                         mix(sum[0], GetBValue(under)))));
            }
        });
}

}  // namespace

// Paints in layers: the opaque rectangle, the background of the run, the glyphs, the boxes for
// damaged pictures, then the decorations. The opaque rectangle is cut by the context's clip, while
// the rest also keeps to the text rectangle under ETO_CLIPPED. The context's mix mode is not
// applied to any of them.
bool RasterDevice::TextOut(const DeviceText& text, const DrawContext& context) {
    Clip clip(context.clip, Bounds());
    if (clip.Empty()) return true;
    Region area = context.clip ? *context.clip : Region(Bounds());
    if (text.options & ETO_CLIPPED) area.Intersect(text.rect);
    Clip glyphClip(&area, Bounds());
    const Surface& s = *surface_;
    DWORD back = s.PixelOf(text.backColor);
    if (text.options & ETO_OPAQUE) {
        RECT r = text.rect;
        for (LONG y = std::max(r.top, clip.Box().top); y < std::min(r.bottom, clip.Box().bottom); ++y)
            clip.Spans(y, r.left, r.right, [&](LONG a, LONG b) {
                for (LONG x = a; x < b; ++x) s.SetPixel(x, y, back);
            });
    }
    // The check comes after the opaque rectangle, which is therefore painted even when there is no
    // font and the call fails.
    if (!text.font || !text.font->instance) return false;
    const FontInstance& font = *text.font->instance;
    BYTE quality = text.font->logFontW.lfQuality;
    // Surfaces of 8 bits or fewer get hard-edged glyphs whatever quality the font asks for.
    bool mono = quality == NONANTIALIASED_QUALITY || quality == DRAFT_QUALITY || s.bitsPerPixel <= 8;

    if (text.opaqueBackground && !text.positions.empty()) {
        // The cells of the run, turned with the text.
        const TEXTMETRICW& tm = font.MetricsW();
        // Escapement is in tenths of a degree, so 1800 is half a turn and 900 runs straight up.
        double angle = text.escapement * 3.14159265358979323846 / 1800;
        double c = std::cos(angle), sn = std::sin(angle);
        double ascent = tm.tmAscent * text.scaleY, descent = tm.tmDescent * text.scaleY;
        // From the glyph furthest back along the run to the end of the one furthest on, in
        // whatever order the glyphs come (shaped text comes in the order it was typed).
        POINT first = text.positions.front();
        double start = 0, width = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(FontLock());
            for (size_t k = 0; k < text.positions.size(); ++k) {
                // Projects the glyph's position onto the baseline. If the first glyph is at 100
                // and the others at 90 and 80, each 10 wide, start is -20 and width 10.
                // Subtracting start gives 30, and the first point moves to 80, so the cell covers
                // 80 to 110.
                const double along = (text.positions[k].x - first.x) * c - (text.positions[k].y - first.y) * sn;
                start = std::min(start, along);
                width = std::max(width, along + font.Advance(text.glyphs[k]) * text.scaleX);
            }
            width -= start;
        }
        first = {static_cast<LONG>(std::lround(first.x + start * c)), static_cast<LONG>(std::lround(first.y - start * sn))};
        DevicePath cell;
        auto at = [&](double along, double up) {
            return FixPoint{static_cast<LONG>(std::lround((first.x + along * c - up * sn) * kFixOne)),
                            static_cast<LONG>(std::lround((first.y - along * sn - up * c) * kFixOne))};
        };
        cell.MoveTo(at(0, ascent));
        cell.LineTo(at(width, ascent));
        cell.LineTo(at(width, -descent));
        cell.LineTo(at(0, -descent));
        cell.CloseFigure();
        DeviceBrush fill;
        fill.color = text.backColor;
        DrawContext copy = context;
        // The background replaces what is there, whatever mix mode the caller has set.
        copy.rop2 = R2_COPYPEN;
        copy.clip = &area;
        FillPath(cell, fill, copy);
    }

    // Held until the end of the call, because the outline that LoadOutline returns is changed in
    // place and rendered below. Another thread loading a glyph from the same face in between could
    // overwrite it.
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    double angle = text.escapement * 3.14159265358979323846 / 1800;
    double c = std::cos(angle), sn = std::sin(angle);
    // A rotation with scaling in FreeType's 16.16 format, where 65536 is 1. With no turn and a
    // scale of 1 it is the identity.
    FT_Matrix turn{static_cast<FT_Fixed>(std::lround(c * text.scaleX * 65536)),
                   static_cast<FT_Fixed>(std::lround(-sn * text.scaleY * 65536)),
                   static_cast<FT_Fixed>(std::lround(sn * text.scaleX * 65536)),
                   static_cast<FT_Fixed>(std::lround(c * text.scaleY * 65536))};
    std::vector<uint8_t> pixels;
    DevicePath boxes;  // the boxes of glyphs whose colour pictures are damaged
    // The outline of a glyph at the place of the i-th, filled with `colour` laid over what is
    // there by `alpha` (255: opaque).
    auto fillOutline = [&](size_t i, FT_UInt glyph, COLORREF colour, unsigned alpha) {
        // Without grey levels there is no blend: a layer more than half opaque covers what is under it.
        if (mono && alpha < 128) return;
        FT_Outline* loaded = font.LoadOutline(glyph, i < text.upright.size() && text.upright[i]);
        // Glyphs such as the space have no points and nothing to fill.
        if (!loaded || loaded->n_points == 0) return;
        FT_Outline& outline = *loaded;
        // The turn must come before the subpixel shift that follows, as the shift is in device
        // space and would otherwise be turned and scaled too.
        FT_Outline_Transform(&outline, &turn);
        // The outline's y axis points up, the device's down.
        if (i < text.subpixel.size()) FT_Outline_Translate(&outline, text.subpixel[i].x, -text.subpixel[i].y);
        FT_BBox box;
        FT_Outline_Get_CBox(&outline, &box);
        // Units are 1/64 pixel, and clearing the low six bits rounds down to a whole pixel, for
        // negative values as well: -10 becomes -64. The upper edges add 63 first to round up, so
        // 70 becomes 128.
        box.xMin &= ~63;
        box.yMin &= ~63;
        box.xMax = (box.xMax + 63) & ~63;
        box.yMax = (box.yMax + 63) & ~63;
        int64_t width = (box.xMax - box.xMin) / 64, height = (box.yMax - box.yMin) / 64;
        POINT at = text.positions[i];
        int64_t left = int64_t{at.x} + box.xMin / 64, top = int64_t{at.y} - box.yMax / 64;
        // Only the part of the glyph inside the clip is rendered.
        const RECT& cb = glyphClip.Box();
        int64_t vx0 = std::max<int64_t>(left, cb.left), vx1 = std::min<int64_t>(left + width, cb.right);
        int64_t vy0 = std::max<int64_t>(top, cb.top), vy1 = std::min<int64_t>(top + height, cb.bottom);
        if (vx0 >= vx1 || vy0 >= vy1) return;
        size_t columns = static_cast<size_t>(vx1 - vx0), rows = static_cast<size_t>(vy1 - vy0);
        // Rows are padded to a multiple of 4 bytes: 33 columns take 8 bytes at one bit a pixel,
        // and 5 columns take 8 bytes at one byte a pixel.
        size_t pitch = mono ? (columns + 31) / 32 * 4 : (columns + 3) & ~size_t{3};
        // The buffer is shared by all glyphs of the run, and FreeType does not clear it before
        // drawing, so remains of the last glyph must be wiped here.
        pixels.assign(pitch * rows, 0);
        // Moves the lower left corner of the visible part to the bitmap's origin, as FreeType
        // counts y upwards from the bottom row. If the visible part ends 2 rows below the
        // baseline, the outline is raised by 128 units.
        FT_Outline_Translate(&outline, static_cast<FT_Pos>(-(vx0 - at.x) * 64), static_cast<FT_Pos>((vy1 - at.y) * 64));
        FT_Bitmap target;
        FT_Bitmap_Init(&target);
        target.rows = static_cast<unsigned>(rows);
        target.width = static_cast<unsigned>(columns);
        target.pitch = static_cast<int>(pitch);
        target.buffer = pixels.data();
        target.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
        target.num_grays = mono ? 2 : 256;
        if (FT_Outline_Get_Bitmap(FreeTypeLibrary(), &outline, &target) != 0) return;
        // From here on the box means the rendered part, so that bitmap columns and rows count from
        // its corner.
        left = vx0;
        top = vy0;
        height = static_cast<int64_t>(rows);
        width = static_cast<int64_t>(columns);
        const DWORD ink = s.PixelOf(colour);
        for (int64_t row = 0; row < height; ++row) {
            int64_t y = top + row;
            if (y < cb.top || y >= cb.bottom) continue;
            const uint8_t* line = pixels.data() + pitch * static_cast<size_t>(row);
            glyphClip.Spans(static_cast<LONG>(y), static_cast<LONG>(std::max<int64_t>(left, cb.left)),
                            static_cast<LONG>(std::min<int64_t>(left + width, cb.right)), [&](LONG a, LONG b) {
                                for (LONG x = a; x < b; ++x) {
                                    size_t col = static_cast<size_t>(x - left);
                                    if (mono) {
                                        // The leftmost pixel is the highest bit: column 10 is bit
                                        // 0x20 of byte 1.
                                        if (line[col >> 3] & (0x80 >> (col & 7))) s.SetPixel(x, static_cast<int>(y), ink);
                                        continue;
                                    }
                                    // Scales the glyph's coverage by the layer's alpha, rounding
                                    // to nearest. Full coverage at alpha 128 gives 128, and the
                                    // blend below then mixes the two colours about half and half.
                                    const unsigned cover = (line[col] * alpha + 127) / 255;
                                    if (cover == 0) continue;
                                    if (cover == 255) {
                                        s.SetPixel(x, static_cast<int>(y), ink);
                                        continue;
                                    }
                                    COLORREF under = s.ColorOf(s.GetPixel(x, static_cast<int>(y)));
                                    auto mix = [&](unsigned f, unsigned u) { return (f * cover + u * (255 - cover) + 127) / 255; };
                                    s.SetPixel(x, static_cast<int>(y),
                                               s.PixelOf(RGB(mix(GetRValue(colour), GetRValue(under)),
                                                             mix(GetGValue(colour), GetGValue(under)),
                                                             mix(GetBValue(colour), GetBValue(under)))));
                                }
                            });
        }
    };
    for (size_t i = 0; i < text.glyphs.size() && i < text.positions.size(); ++i) {
        if (font.Face().HasColorPictures()) {
            bool broken = false;
            // The width of an em also carries the font's own horizontal stretch, which the height
            // does not.
            const double emX = font.Em() * font.XScale() * text.scaleX, emY = font.Em() * text.scaleY;
            // The strike nearest above the size drawn (a face may draw small sizes apart).
            const auto picture =
                ColorPictureOf(font.Face(), text.glyphs[i], &broken, true, nullptr, std::max(emX, emY));
            // Subpixel offsets are in 1/64 pixel with y pointing down, so they are added as they
            // are here, while fillOutline negates y for its upward axis.
            const double ox = text.positions[i].x + (i < text.subpixel.size() ? text.subpixel[i].x / 64.0 : 0),
                         oy = text.positions[i].y + (i < text.subpixel.size() ? text.subpixel[i].y / 64.0 : 0);
            if (picture) {
                if (!glyphClip.Empty()) DrawColorPicture(s, glyphClip, *picture, ox, oy, c, sn, emX, emY);
                continue;
            }
            // A damaged picture is replaced by a box as wide as the glyph's advance. The boxes are
            // gathered in one path and filled after the loop.
            if (broken) {
                AddColorGlyphBox(boxes, ox, oy, c, sn, font.Advance(text.glyphs[i]) * text.scaleX,
                                 font.MetricsW().tmAscent * text.scaleY);
                continue;
            }
        }
        if (glyphClip.Empty()) break;
        // A layered glyph: each layer's outline in its colour, the first lowest; any other
        // (and every glyph of damaged layer tables) its own outline in the text's colour.
        const auto layers = font.Face().HasColorLayers() ? ColorLayersOf(font.Face()) : nullptr;
        const std::vector<ColorLayer> found = layers ? layers->LayersOf(text.glyphs[i]) : std::vector<ColorLayer>{};
        // A layer marked as text colour is drawn opaque in the run's own colour; the others bring
        // their colour and alpha. The order must be kept, since later layers cover or blend with
        // earlier ones.
        for (const ColorLayer& layer : found)
            fillOutline(i, layer.glyph, layer.textColor ? text.foreColor : RGB(layer.red, layer.green, layer.blue),
                        layer.textColor ? 255 : layer.alpha);
        if (found.empty()) fillOutline(i, text.glyphs[i], text.foreColor, 255);
    }
    if (!boxes.Empty()) {
        DeviceBrush ink;
        ink.color = text.foreColor;
        DrawContext copy = context;
        copy.rop2 = R2_COPYPEN;
        // Under the alternate rule a contour inside another cuts a hole. The decorations below use
        // winding instead, so bars that run the same way round stay solid where they overlap.
        copy.fillMode = ALTERNATE;
        copy.clip = &area;
        FillPath(boxes, ink, copy);
    }
    if (!text.decorations.Empty()) {
        DeviceBrush ink;
        ink.color = text.foreColor;
        DrawContext copy = context;
        copy.rop2 = R2_COPYPEN;
        copy.fillMode = WINDING;
        copy.clip = &area;
        FillPath(text.decorations, ink, copy);
    }
    // A glyph whose outline cannot be loaded or rendered is skipped and does not make the call
    // fail.
    return true;
}

}  // namespace orv::gdi
