// Device paths and surfaces: the shapes and pixels every device shares.
#include "DrawDevice.h"

#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace orv::gdi {

// `points` and `types` grow by one entry together, so index i in both describes the same point.
// The other methods rely on that pairing.
void DevicePath::MoveTo(FixPoint p) {
    points.push_back(p);
    types.push_back(PT_MOVETO);
}

void DevicePath::LineTo(FixPoint p) {
    points.push_back(p);
    types.push_back(PT_LINETO);
}

// The curve's start is not stored: it is the point before these three, so a path has to hold a
// point before its first curve. All three entries carry the same type, which is how Flattened
// knows to take them as a group.
void DevicePath::BezierTo(FixPoint c1, FixPoint c2, FixPoint end) {
    for (FixPoint p : {c1, c2, end}) {
        points.push_back(p);
        types.push_back(PT_BEZIERTO);
    }
}

// An empty path or a figure that is just its move is left alone. The flag is or'ed in, so closing
// twice changes nothing.
void DevicePath::CloseFigure() {
    if (!types.empty() && types.back() != PT_MOVETO) types.back() |= PT_CLOSEFIGURE;
}

RECT DevicePath::Bounds() const {
    if (points.empty()) return {0, 0, 0, 0};
    // The extremes start inverted, so the first point sets all four sides.
    LONG x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    for (const FixPoint& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    // C++ division rounds towards zero, so negative values need their own branch to round down: -1
    // gives -(16 / 16) = -1 and -17 gives -(32 / 16) = -2.
    auto floorDiv = [](LONG v) { return v >= 0 ? v / kFixOne : -((-v + kFixOne - 1) / kFixOne); };
    // The added 1 makes right and bottom exclusive: a point at x = 32 lies on pixel 2, so the
    // right side becomes 3.
    return {floorDiv(x0), floorDiv(y0), floorDiv(x1) + 1, floorDiv(y1) + 1};
}

namespace {

// Splits a cubic until each piece is flat within a sixteenth of a pixel... or a depth cap.
void FlattenBezier(DevicePath& out, double x0, double y0, double x1, double y1, double x2, double y2, double x3,
                   double y3, int depth) {
    // Each cross product is a control point's distance from the chord times the chord's length,
    // and comparing squares avoids a root. For a chord 160 units long with both control points 1
    // unit off it, (160 + 160)^2 = 102400 equals 4 * 160^2, so that curve just passes as flat.
    double dx = x3 - x0, dy = y3 - y0;
    double d1 = std::fabs((x1 - x3) * dy - (y1 - y3) * dx);
    double d2 = std::fabs((x2 - x3) * dy - (y2 - y3) * dx);
    double length2 = dx * dx + dy * dy;
    bool flat = (d1 + d2) * (d1 + d2) <= 4.0 * length2;  // within about 2 units (1/8 pixel)
    // When start and end coincide the cross products are zero and any loop would look flat, so the
    // control points' distances from the start decide instead.
    if (length2 == 0) flat = std::fabs(x1 - x0) + std::fabs(y1 - y0) + std::fabs(x2 - x0) + std::fabs(y2 - y0) < 4;
    // The cap bounds one curve to 2^16 lines. The start is already in `out`, so a flat piece adds
    // just its end.
    if (flat || depth >= 16) {
        out.LineTo({static_cast<LONG>(std::lround(x3)), static_cast<LONG>(std::lround(y3))});
        return;
    }
    // Halves the curve by repeated midpoints. (xm, ym) lies on the curve and is shared by both
    // halves; the first half is flattened first so that the points come out in drawing order.
    double x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2, x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    double x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    double xa = (x01 + x12) / 2, ya = (y01 + y12) / 2, xb = (x12 + x23) / 2, yb = (y12 + y23) / 2;
    double xm = (xa + xb) / 2, ym = (ya + yb) / 2;
    FlattenBezier(out, x0, y0, x01, y01, xa, ya, xm, ym, depth + 1);
    FlattenBezier(out, xm, ym, xb, yb, x23, y23, x3, y3, depth + 1);
}

}  // namespace

DevicePath DevicePath::Flattened() const {
    DevicePath out;
    out.points.reserve(points.size());
    out.types.reserve(types.size());
    FixPoint last{};
    for (size_t i = 0; i < points.size(); ++i) {
        BYTE type = types[i] & ~PT_CLOSEFIGURE;
        // A curve cut short at the end of the path has no three points left, and its points then
        // become plain lines.
        if (type == PT_BEZIERTO && i + 2 < points.size()) {
            const FixPoint &c1 = points[i], &c2 = points[i + 1], &end = points[i + 2];
            FlattenBezier(out, last.x, last.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y, 0);
            out.points.back() = end;  // the curve ends exactly where it says
            // Moves to the curve's last point, so the close flag tested below is read from the
            // entry that carries it.
            i += 2;
            last = end;
        } else if (type == PT_MOVETO) {
            out.MoveTo(points[i]);
            last = points[i];
        } else {
            out.LineTo(points[i]);
            last = points[i];
        }
        if (types[i] & PT_CLOSEFIGURE) out.CloseFigure();
    }
    return out;
}

// Zero means refusal here, and both Make and Over test for it before they touch memory.
std::ptrdiff_t Surface::ByteSize(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0 || width > 0x10000 || height > 0x10000) return 0;
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 0;
    }
    // The sides alone do not bound the memory: 65536 x 65536 at 32 bits would be 2^34 bytes and is
    // refused, while 65536 x 8192 is exactly 2^31 and passes.
    std::ptrdiff_t total = RowBytes(width, bitsPerPixel) * height;
    return total > (std::ptrdiff_t{1} << 31) ? 0 : total;
}

std::shared_ptr<Surface> Surface::Make(int width, int height, int bitsPerPixel, bool bottomUp) {
    std::ptrdiff_t total = ByteSize(width, height, bitsPerPixel);
    if (total == 0) return nullptr;
    const size_t size = static_cast<size_t>(total);
    // A large surface is mapped: its pages read as zero and cost nothing until drawn on,
    // and a screen that is only measured against (a converter's) is hardly drawn on.
    constexpr size_t kMapped = size_t{1} << 20;
    std::shared_ptr<BYTE[]> bytes;
    if (size >= kMapped) {
        void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED) return nullptr;
        // munmap needs the length as well as the address, so the deleter carries the size with it.
        bytes = std::shared_ptr<BYTE[]>(static_cast<BYTE*>(pages), [size](BYTE* p) { munmap(p, size); });
    } else {
        // The trailing parentheses zero the array, matching the mapped pages. A failed allocation
        // gives null, which the test below catches.
        bytes.reset(new (std::nothrow) BYTE[size]());
    }
    if (!bytes) return nullptr;
    return Over(std::move(bytes), width, height, bitsPerPixel, bottomUp);
}

std::shared_ptr<Surface> Surface::Over(std::shared_ptr<BYTE[]> bytes, int width, int height, int bitsPerPixel,
                                       bool bottomUp) {
    // The length of `bytes` cannot be checked here; the caller answers for it.
    if (!bytes || ByteSize(width, height, bitsPerPixel) == 0) return nullptr;
    std::ptrdiff_t rowBytes = RowBytes(width, bitsPerPixel);
    auto surface = std::make_shared<Surface>();
    surface->storage = std::move(bytes);
    surface->width = width;
    surface->height = height;
    surface->bitsPerPixel = bitsPerPixel;
    if (bottomUp) {
        // The top row of a bottom-up picture is last in memory. With 3 rows of 8 bytes `scan0` is
        // base + 16 and the stride -8, so Row(2) is the base itself.
        surface->scan0 = surface->storage.get() + rowBytes * (height - 1);
        surface->stride = -rowBytes;
    } else {
        surface->scan0 = surface->storage.get();
        surface->stride = rowBytes;
    }
    if (bitsPerPixel <= 8) {
        // A grey ramp until the owner sets a colour table: black to white for 1 bit.
        int count = 1 << bitsPerPixel;
        surface->palette.resize(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            BYTE v = static_cast<BYTE>(i * 255 / (count - 1));
            surface->palette[static_cast<size_t>(i)] = {v, v, v, 0};
        }
    }
    return surface;
}

namespace {

// Position and width of a channel mask.
void MaskShape(DWORD mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    // Without this return a zero mask would keep the next loop running for ever. For 0x03E0 the
    // loops find shift 5 and 5 bits.
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

DWORD ToChannel(BYTE value, DWORD mask) {
    int shift, bits;
    MaskShape(mask, shift, bits);
    if (!bits) return 0;
    // A narrow channel keeps the value's top bits: 255 under 0x7C00 becomes 255 >> 3 = 31, then 31
    // << 10 = 0x7C00.
    DWORD v = bits >= 8 ? static_cast<DWORD>(value) << (bits - 8) : static_cast<DWORD>(value) >> (8 - bits);
    return (v << shift) & mask;
}

BYTE FromChannel(DWORD pixel, DWORD mask) {
    int shift, bits;
    MaskShape(mask, shift, bits);
    if (!bits) return 0;
    DWORD v = (pixel & mask) >> shift;
    if (bits >= 8) return static_cast<BYTE>(v >> (bits - 8));
    // Replicate the top bits so that full scale stays full scale.
    DWORD out = 0;
    // For 5 bits and v = 16 two rounds give 16 << 5 | 16 = 528 in 10 bits, and 528 >> 2 is 132; v
    // = 31 gives 1023 >> 2 = 255.
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
    int total = ((8 + bits - 1) / bits) * bits;
    return static_cast<BYTE>(out >> (total - 8));
}

void Masks(const Surface& s, DWORD& r, DWORD& g, DWORD& b) {
    // One non-zero mask is enough to use all three as given; a channel whose mask is zero then
    // reads and writes as 0.
    if (s.masks[0] | s.masks[1] | s.masks[2]) {
        r = s.masks[0];
        g = s.masks[1];
        b = s.masks[2];
    } else if (s.bitsPerPixel == 16) {
        r = 0x7C00;
        g = 0x03E0;
        b = 0x001F;
    } else {
        r = 0xFF0000;
        g = 0x00FF00;
        b = 0x0000FF;
    }
}

}  // namespace

DWORD Surface::PixelOf(COLORREF color) const {
    BYTE r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bitsPerPixel <= 8) {
        DWORD best = 0;
        long bestDistance = LONG_MAX;
        for (size_t i = 0; i < palette.size(); ++i) {
            long dr = long(palette[i].rgbRed) - r, dg = long(palette[i].rgbGreen) - g, db = long(palette[i].rgbBlue) - b;
            long distance = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the lowest index among equally near colours. An empty
            // table yields index 0.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = static_cast<DWORD>(i);
            }
        }
        return best;
    }
    if (bitsPerPixel == 24) return DWORD(r) << 16 | DWORD(g) << 8 | b;
    DWORD mr, mg, mb;
    Masks(*this, mr, mg, mb);
    return ToChannel(r, mr) | ToChannel(g, mg) | ToChannel(b, mb);
}

COLORREF Surface::ColorOf(DWORD pixel) const {
    if (bitsPerPixel <= 8) {
        // A colour table may be shorter than the depth allows, so an index past its end reads as
        // black.
        if (pixel >= palette.size()) return RGB(0, 0, 0);
        const RGBQUAD& q = palette[pixel];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    if (bitsPerPixel == 24) return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    DWORD mr, mg, mb;
    Masks(*this, mr, mg, mb);
    return RGB(FromChannel(pixel, mr), FromChannel(pixel, mg), FromChannel(pixel, mb));
}

DWORD Surface::GetPixel(int x, int y) const {
    const BYTE* row = Row(y);
    switch (bitsPerPixel) {
    // The leftmost pixel is the highest bit: x = 10 is byte 1, shifted right by 5. At 4 bits the
    // even pixel is the high half of its byte.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return DWORD(row[2 * x]) | DWORD(row[2 * x + 1]) << 8;
    case 24: return DWORD(row[3 * x]) | DWORD(row[3 * x + 1]) << 8 | DWORD(row[3 * x + 2]) << 16;
    default: {
        DWORD v;
        // memcpy reads the value whatever the alignment of the caller's memory.
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    }
}

// The method is const because it changes the pixels pointed to and not the Surface. As in
// GetPixel, x and y are not checked.
void Surface::SetPixel(int x, int y, DWORD pixel) const {
    BYTE* row = Row(y);
    switch (bitsPerPixel) {
    case 1: {
        BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        // Eight pixels share this byte, so just the one bit is set or cleared; the 4-bit case
        // likewise keeps the other half.
        row[x >> 3] = static_cast<BYTE>((pixel & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
        break;
    }
    case 4: {
        BYTE& b = row[x >> 1];
        b = (x & 1) ? static_cast<BYTE>((b & 0xF0) | (pixel & 0xF)) : static_cast<BYTE>((b & 0x0F) | (pixel & 0xF) << 4);
        break;
    }
    case 8: row[x] = static_cast<BYTE>(pixel); break;
    case 16:
        row[2 * x] = static_cast<BYTE>(pixel);
        row[2 * x + 1] = static_cast<BYTE>(pixel >> 8);
        break;
    case 24:
        row[3 * x] = static_cast<BYTE>(pixel);
        row[3 * x + 1] = static_cast<BYTE>(pixel >> 8);
        row[3 * x + 2] = static_cast<BYTE>(pixel >> 16);
        break;
    default: std::memcpy(row + 4 * x, &pixel, 4); break;
    }
}

}  // namespace orv::gdi
