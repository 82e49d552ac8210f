// What a device context draws on. The context turns every drawing call into device
// terms first (coordinates, pen, brush, mix mode, fill mode, clip, glyphs and their
// positions) and hands the result to its device: the raster device paints pixels of a
// bitmap, the printer device passes the same calls on to a printer driver.
#pragma once

#include <win/gdidraw.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Region.h"

namespace orv::gdi {

class FontObject;

// ---- device coordinates ---------------------------------------------------------------

// A device point in 28.4 fixed point: 16 units to a pixel, pixel (x, y) covering
// [x, x+1) x [y, y+1) with its sample point at its top-left corner.
struct FixPoint {
    LONG x = 0;
    LONG y = 0;
    bool operator==(const FixPoint&) const = default;
};
constexpr LONG kFixOne = 16;
// Every coordinate a device path may reach: far enough for any page, small enough that
// 28.4 arithmetic never overflows. Points beyond it are pulled in to it.
constexpr LONG kDeviceLimit = 1 << 22;
inline FixPoint FixFromPixel(LONG x, LONG y) {
    auto fix = [](LONG v) { return (v < -kDeviceLimit ? -kDeviceLimit : v > kDeviceLimit ? kDeviceLimit : v) * kFixOne; };
    return {fix(x), fix(y)};
}

// A path in device space, as GetPath reports one: each point has PT_MOVETO, PT_LINETO
// or PT_BEZIERTO (three points a curve), and PT_CLOSEFIGURE or'ed into the last point
// of a closed figure. Ellipses, arcs and rounded corners arrive as Béziers.
struct DevicePath {
    std::vector<FixPoint> points;
    std::vector<BYTE> types;

    void MoveTo(FixPoint p);
    void LineTo(FixPoint p);
    void BezierTo(FixPoint c1, FixPoint c2, FixPoint end);
    void CloseFigure();
    bool Empty() const { return points.empty(); }
    // Whole pixels touched by the points (control points included); empty for no points.
    RECT Bounds() const;
    // The same path with every curve replaced by lines.
    DevicePath Flattened() const;
};

// ---- pixels ---------------------------------------------------------------------------

// Pixels of a bitmap as drawing code sees them. Rows are `stride` bytes apart from the
// top row (`scan0`); a bottom-up bitmap has a negative stride. 1-, 4- and 8-bit pixels
// index `palette`; 16- and 32-bit pixels use `masks` (red, green, blue; all zero for
// 5-5-5 and 8-8-8); 24-bit pixels are blue, green, red. A surface made by the platform
// owns its pixels through `storage`; one over outside memory leaves it empty.
struct Surface {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    BYTE* scan0 = nullptr;
    std::ptrdiff_t stride = 0;
    std::vector<RGBQUAD> palette;
    DWORD masks[3] = {0, 0, 0};
    std::shared_ptr<BYTE[]> storage;

    BYTE* Row(int y) const { return scan0 + y * stride; }
    // Bytes of one row, rounded up to 32 bits as every bitmap row is.
    static std::ptrdiff_t RowBytes(int width, int bitsPerPixel) {
        return ((static_cast<std::ptrdiff_t>(width) * bitsPerPixel + 31) / 32) * 4;
    }
    // A zeroed surface of its own; null when the size is out of range.
    static std::shared_ptr<Surface> Make(int width, int height, int bitsPerPixel, bool bottomUp = false);
    // A surface over memory of the caller's (at least ByteSize bytes), kept alive by `bytes`.
    static std::shared_ptr<Surface> Over(std::shared_ptr<BYTE[]> bytes, int width, int height, int bitsPerPixel,
                                         bool bottomUp = false);
    // The bytes of a surface of that size; 0 when the size is out of range.
    static std::ptrdiff_t ByteSize(int width, int height, int bitsPerPixel);
    RECT Bounds() const { return {0, 0, width, height}; }

    // The pixel value nearest to a colour, and the colour of a pixel value.
    DWORD PixelOf(COLORREF color) const;
    COLORREF ColorOf(DWORD pixel) const;
    DWORD GetPixel(int x, int y) const;  // x, y inside the surface
    void SetPixel(int x, int y, DWORD pixel) const;
};

// ---- drawing objects in device terms ----------------------------------------------------

struct DeviceBrush {
    UINT style = BS_SOLID;  // BS_SOLID, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN or BS_NULL
    COLORREF color = 0;     // solid colour; hatch lines
    ULONG hatch = 0;        // HS_*
    // The tile of a pattern brush. A 1-bit BS_PATTERN tile paints its 0 bits in the text
    // colour and its 1 bits in the background colour of the context.
    std::shared_ptr<const Surface> pattern;
    // The device point where the tile's (and the hatch's) top-left pixel lands; the tile
    // repeats from there in every direction.
    POINT origin{0, 0};
};

struct DevicePen {
    UINT style = PS_SOLID;       // PS_SOLID ... PS_INSIDEFRAME, PS_ALTERNATE, PS_USERSTYLE
    bool geometric = false;      // false: a cosmetic pen, one pixel wide whatever the mapping
    double width = 1;            // a geometric pen's width in device pixels
    UINT endCap = PS_ENDCAP_ROUND;
    UINT join = PS_JOIN_ROUND;
    double miterLimit = 10;
    COLORREF color = 0;
    std::vector<double> userStyle;  // dash and gap lengths of PS_USERSTYLE, in device pixels
};

// The state every drawing call carries besides its shape.
struct DrawContext {
    const Region* clip = nullptr;  // device pixels that may change; never null, may be empty
    int rop2 = R2_COPYPEN;
    int fillMode = ALTERNATE;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;  // gaps of styled lines and hatches get bkColor when OPAQUE
};

// One bit-block transfer. Rectangles are device pixels, right and bottom exclusive; a
// source rectangle of another size stretches (a negative extent mirrors). The ROP4 holds
// the foreground ROP3 index in bits 0-7 and the background one in bits 8-15; they differ
// only with a mask, whose 1 bits select the foreground.
struct BlitRequest {
    const Surface* source = nullptr;  // null when the ROP needs no source
    RECT dest{};
    RECT src{};
    const Surface* mask = nullptr;
    POINT maskOrigin{0, 0};
    const DeviceBrush* brush = nullptr;  // null when the ROP needs no pattern
    DWORD rop4 = 0xCCCC;
    int stretchMode = BLACKONWHITE;
    // Colours a 1-bit source takes on a colour device (its 0 bits textColor of the
    // DrawContext, 1 bits bkColor), and the colour that becomes 1 when a colour source
    // lands on a 1-bit device.
    COLORREF sourceBkColor = RGB(255, 255, 255);
    // The source is a DIB handed to the call: its colour table gives its colours, a black
    // and white one too (only a 1-bit bitmap takes the DC's text and background colours).
    bool tableColours = false;
};

// One run of glyphs. Positions are the device points where each glyph's origin (on the
// baseline, left edge) goes; the font is drawn turned by `escapement` (tenths of a degree,
// anticlockwise as seen on the device) and scaled by the device's share of the mapping.
struct DeviceText {
    std::shared_ptr<FontObject> font;
    std::vector<UINT> glyphs;  // glyph indices of the font's face
    // The glyphs of a vertical font that stand upright in its column, shown as
    // FontInstance::LoadOutline shows them; empty when none does.
    std::vector<bool> upright;
    std::vector<POINT> positions;
    // Where a transform puts an origin between pixels: its remainder past `positions`, in
    // 1/64 pixel, so that a raster device draws each glyph where the run's advances say.
    // Empty when every origin lies on a pixel.
    std::vector<POINT> subpixel;
    LONG escapement = 0;
    double scaleX = 1, scaleY = 1;  // on top of the font's own pixel size
    UINT options = 0;               // ETO_OPAQUE, ETO_CLIPPED
    RECT rect{};                    // the rectangle of ETO_OPAQUE and ETO_CLIPPED
    COLORREF foreColor = RGB(0, 0, 0);
    COLORREF backColor = RGB(255, 255, 255);
    bool opaqueBackground = false;  // fill each glyph cell's box with backColor
    DevicePath decorations;         // underline and strike-out, filled with foreColor
    // The characters the glyphs stand for, one for each glyph; empty when the caller gave
    // glyph indices (a printer driver then records the indices instead).
    std::u16string text;
    // Shaped text (empty `text`): for each glyph the characters of its cluster in the order
    // they were typed, held by the cluster's first glyph from the left, empty for the others.
    std::vector<std::u16string> glyphText;
    // Shaped text: where each glyph's cluster starts in the text, so that a device that
    // records the glyphs can hand them on in the order they were typed.
    std::vector<size_t> typedAt;
};

// ---- the device ---------------------------------------------------------------------------

class DrawDevice {
public:
    virtual ~DrawDevice() = default;

    // GetDeviceCaps of this device.
    virtual int Caps(int index) const = 0;
    // The device's drawable pixels.
    virtual RECT Bounds() const = 0;

    // A cosmetic pen strokes with one-pixel lines that leave out each line's last pixel;
    // a geometric one strokes the outline of its width. Fills take the fill mode of the
    // context and paint pixels whose sample point is inside, right and bottom exclusive.
    virtual bool StrokePath(const DevicePath& path, const DevicePen& pen, const DrawContext& context) = 0;
    virtual bool FillPath(const DevicePath& path, const DeviceBrush& brush, const DrawContext& context) = 0;
    virtual bool StrokeAndFillPath(const DevicePath& path, const DevicePen& pen, const DeviceBrush& brush,
                                   const DrawContext& context) = 0;
    virtual bool BitBlt(const BlitRequest& request, const DrawContext& context) = 0;
    virtual bool TextOut(const DeviceText& text, const DrawContext& context) = 0;

    // The pixels of a raster device (for GetPixel, GetDIBits and blits from it); null
    // for a device that keeps none.
    virtual const Surface* Pixels() const { return nullptr; }
    // Finishes drawing that the device batched.
    virtual void Flush() {}
};

// A device that paints pixels of one surface: memory and screen contexts draw through
// it, and any other code that needs GDI's raster operations on a bitmap of its own (a
// printer engine drawing what its driver left to GDI) makes one over that bitmap.
std::unique_ptr<DrawDevice> MakeRasterDevice(std::shared_ptr<Surface> surface, int logPixels = 96);

}  // namespace orv::gdi
