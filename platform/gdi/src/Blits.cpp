// Bit-block transfers and single pixels: each call turns its logical rectangles into
// device ones and hands the device one transfer.
#include <algorithm>
#include <cmath>
#include <functional>

#include "DcDraw.h"
#include "Dib.h"
#include "RasterOps.h"

namespace orv::gdi {

namespace {

LONG Round(double v) { return static_cast<LONG>(std::clamp(std::nearbyint(v), -1e9, 1e9)); }

// A logical rectangle given by origin and extent, mapped to the device with its
// orientation kept: a mirrored mapping gives left > right or top > bottom. A turned
// mapping gives the box around the turned rectangle.
RECT DeviceRect(const Matrix& m, double x, double y, double width, double height) {
    double x0, y0, x1, y1;
    m.Apply(x, y, x0, y0);
    m.Apply(x + width, y + height, x1, y1);
    if (m.Rotates()) {
        double ax, ay, bx, by;
        m.Apply(x + width, y, ax, ay);
        m.Apply(x, y + height, bx, by);
        double l = std::min({x0, x1, ax, bx}), r = std::max({x0, x1, ax, bx});
        double t = std::min({y0, y1, ay, by}), b = std::max({y0, y1, ay, by});
        return {Round(l), Round(t), Round(r), Round(b)};
    }
    return {Round(x0), Round(y0), Round(x1), Round(y1)};
}

BOOL Transfer(DrawCall& call, BlitRequest& request) {
    request.stretchMode = call.dc->state.stretchMode;
    return call.Device().BitBlt(request, call.context) ? TRUE : FALSE;
}

// Where in the source a point of the destination rectangle takes its pixel: u and v run
// from 0 to 1 across the rectangle's width and height; the answer is in source pixels.
using SourcePoint = std::function<void(double u, double v, double& sx, double& sy)>;

// A transfer into a logical rectangle that the mapping turns. The device draws upright
// rectangles only, so the source is resampled (nearest pixel) into the box around the
// turned rectangle, and a mask gives the call's raster operations the pixels inside it
// while every pixel of the box outside it keeps the destination. A mask of the call's own
// (MaskBlt) is resampled alike, its two operations then applied in two passes. Only the
// part of the box within the clip (which lies within the surface) is worked out: each
// pixel takes its source and mask by where it lies, so a rectangle far larger than the
// surface costs what the surface does.
BOOL TurnedTransfer(DrawCall& call, const BlitRequest& upright, double x, double y, double width, double height,
                    const SourcePoint& sourceAt) {
    Matrix toLogical;
    const RECT around = DeviceRect(call.toDevice, x, y, width, height), reach = call.clip.Bounds();
    const RECT box{std::max(around.left, reach.left), std::max(around.top, reach.top),
                   std::min(around.right, reach.right), std::min(around.bottom, reach.bottom)};
    const LONG w = box.right - box.left, h = box.bottom - box.top;
    if (w <= 0 || h <= 0 || width == 0 || height == 0 || !call.toDevice.Invert(toLogical)) return TRUE;
    const Surface* source = upright.source;
    std::shared_ptr<Surface> pixels;
    if (source) {
        pixels = Surface::Make(w, h, source->bitsPerPixel);
        if (!pixels) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
        pixels->palette = source->palette;
        std::copy(std::begin(source->masks), std::end(source->masks), pixels->masks);
    }
    // Per pass, the pixels of the box that take the pass's operation.
    auto inside = Surface::Make(w, h, 1), insideBack = upright.mask ? Surface::Make(w, h, 1) : nullptr;
    if (!inside || (upright.mask && !insideBack)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    for (LONG py = 0; py < h; ++py) {
        for (LONG px = 0; px < w; ++px) {
            double lx, ly;
            toLogical.Apply(box.left + px + 0.5, box.top + py + 0.5, lx, ly);
            const double u = (lx - x) / width, v = (ly - y) / height;
            if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
            if (source) {
                double sx, sy;
                sourceAt(u, v, sx, sy);
                const int ix = static_cast<int>(std::floor(sx)), iy = static_cast<int>(std::floor(sy));
                if (ix < 0 || iy < 0 || ix >= source->width || iy >= source->height) continue;
                pixels->SetPixel(px, py, source->GetPixel(ix, iy));
            }
            bool fore = true;
            if (upright.mask) {
                // The mask lies over the source rectangle, unstretched.
                const double mx = upright.maskOrigin.x + u * std::fabs(width), my = upright.maskOrigin.y + v * std::fabs(height);
                const int ix = static_cast<int>(mx), iy = static_cast<int>(my);
                fore = ix < 0 || iy < 0 || ix >= upright.mask->width || iy >= upright.mask->height ||
                       upright.mask->GetPixel(ix, iy) != 0;
            }
            (fore ? inside : insideBack)->SetPixel(px, py, 1);
        }
    }
    constexpr DWORD kKeep = 0xAA;  // the destination as it is
    BlitRequest request = upright;
    request.dest = box;
    request.src = {0, 0, w, h};
    request.source = pixels.get();
    request.maskOrigin = {0, 0};
    request.mask = inside.get();
    request.rop4 = (upright.rop4 & 0xFF) | kKeep << 8;
    if (!Transfer(call, request)) return FALSE;
    if (!insideBack) return TRUE;
    request.mask = insideBack.get();
    request.rop4 = (upright.rop4 >> 8 & 0xFF) | kKeep << 8;
    return Transfer(call, request);
}

// The pixels and mapping of a source context.
struct SourceDc {
    std::shared_ptr<DcObject> dc;
    const Surface* pixels = nullptr;
    Matrix toDevice;
    bool Open(HDC handle) {
        dc = HandleTable::Instance().FindDc(handle);
        if (!dc || !dc->device || !(pixels = dc->device->Pixels())) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        toDevice = dc->state.transform.WorldToDevice();
        return true;
    }
};

BOOL Blit(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth, int srcHeight,
          HBITMAP maskHandle, int xMask, int yMask, DWORD rop4) {
    DrawCall call;
    if (!call.Open(dest)) return FALSE;
    BlitRequest request;
    BYTE fore = static_cast<BYTE>(rop4 >> 16), back = static_cast<BYTE>(rop4 >> 24);
    std::shared_ptr<BitmapObject> mask;
    if (maskHandle) {
        mask = HandleTable::Instance().FindAs<BitmapObject>(maskHandle, OBJ_BITMAP);
        if (!mask || mask->surface->bitsPerPixel != 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        request.mask = mask->surface.get();
        request.maskOrigin = {xMask, yMask};
    } else {
        back = fore;
    }
    request.rop4 = static_cast<DWORD>(fore) | static_cast<DWORD>(back) << 8;
    request.dest = DeviceRect(call.toDevice, x, y, width, height);
    request.brush = &call.brush;
    SourceDc source;
    if (RopUsesSource(fore) || RopUsesSource(back)) {
        if (!source.Open(src)) return FALSE;
        request.source = source.pixels;
        request.src = DeviceRect(source.toDevice, xSrc, ySrc, srcWidth, srcHeight);
        request.sourceBkColor = source.dc->state.bkColor;
    }
    if (call.toDevice.Rotates() || source.toDevice.Rotates()) {
        return TurnedTransfer(call, request, x, y, width, height, [&](double u, double v, double& sx, double& sy) {
            source.toDevice.Apply(xSrc + u * srcWidth, ySrc + v * srcHeight, sx, sy);
        });
    }
    return Transfer(call, request);
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, nullptr, 0, 0, rop);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, width, height, nullptr, 0, 0, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, nullptr, 0, 0, rop);
}

BOOL MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop4) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, width, height, mask, xMask, yMask, rop4);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    DrawCall call;
    if (!call.Open(dc)) return 0;
    DibFormat format;
    BYTE fore = static_cast<BYTE>(rop >> 16);
    BlitRequest request;
    Surface source;
    std::vector<BYTE> decoded;
    if (RopUsesSource(fore)) {
        if (!bits || !ParseDrawnDib(info, usage, format)) {
            if (!bits) SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (format.codedBytes) {
            decoded = DecodeRunLength(format, static_cast<const BYTE*>(bits));
            bits = decoded.data();
        }
        source = WrapDib(format, bits);
        request.source = &source;
        // The source rectangle's y counts from the bottom row of a bottom-up picture.
        LONG top = format.bottomUp ? format.height - (ySrc + srcHeight) : ySrc;
        request.src = {xSrc, top, xSrc + srcWidth, top + srcHeight};
    }
    request.rop4 = static_cast<DWORD>(fore) | static_cast<DWORD>(fore) << 8;
    request.dest = DeviceRect(call.toDevice, xDest, yDest, destWidth, destHeight);
    request.brush = &call.brush;
    request.sourceBkColor = call.dc->state.bkColor;
    request.tableColours = true;
    const RECT from = request.src;
    auto sourceAt = [&](double u, double v, double& sx, double& sy) {
        sx = from.left + u * (from.right - from.left);
        sy = from.top + v * (from.bottom - from.top);
    };
    if (call.toDevice.Rotates() ? !TurnedTransfer(call, request, xDest, yDest, destWidth, destHeight, sourceAt)
                                : !Transfer(call, request))
        return 0;
    return srcHeight < 0 ? -srcHeight : srcHeight;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    DrawCall call;
    if (!call.Open(dc)) return 0;
    DibFormat format;
    if (!bits || !ParseDrawnDib(info, usage, format)) return 0;
    std::vector<BYTE> decoded;
    if (format.codedBytes) {
        // A run-length picture comes whole, whatever band the scan lines name.
        decoded = DecodeRunLength(format, static_cast<const BYTE*>(bits));
        bits = decoded.data();
        startScan = 0;
        lines = static_cast<UINT>(format.height);
    }
    if (startScan >= static_cast<UINT>(format.height) || lines == 0 || width > 0x10000 || height > 0x10000) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(format.height) - startScan);
    // The bits hold `lines` rows from scan line `startScan` (counted from the bottom of a
    // bottom-up picture): a picture of its own whose rows are the band's.
    DibFormat band = format;
    band.height = static_cast<int>(lines);
    Surface source = WrapDib(band, bits);
    LONG srcTop, bandTop;
    if (format.bottomUp) {
        srcTop = format.height - (ySrc + static_cast<LONG>(height));  // in picture rows from the top
        bandTop = format.height - static_cast<LONG>(startScan + lines);
    } else {
        srcTop = ySrc;
        bandTop = static_cast<LONG>(startScan);
    }
    BlitRequest request;
    request.source = &source;
    request.src = {xSrc, srcTop - bandTop, xSrc + static_cast<LONG>(width), srcTop - bandTop + static_cast<LONG>(height)};
    POINT corner{xDest, yDest};
    LPtoDP(dc, &corner, 1);
    request.dest = {corner.x, corner.y, corner.x + static_cast<LONG>(width), corner.y + static_cast<LONG>(height)};
    request.rop4 = 0xCCCC;
    request.sourceBkColor = call.dc->state.bkColor;
    request.tableColours = true;
    if (!Transfer(call, request)) return 0;
    return static_cast<int>(lines);
}

COLORREF GetPixel(HDC handle, int x, int y) {
    DrawCall call;
    if (!call.Open(handle)) return CLR_INVALID;
    const Surface* pixels = call.Pixels();
    POINT p{x, y};
    LPtoDP(handle, &p, 1);
    if (!pixels || !call.clip.Contains(p.x, p.y)) return CLR_INVALID;
    return pixels->ColorOf(pixels->GetPixel(p.x, p.y));
}

COLORREF SetPixel(HDC handle, int x, int y, COLORREF color) {
    DrawCall call;
    if (!call.Open(handle)) return CLR_INVALID;
    POINT p{x, y};
    LPtoDP(handle, &p, 1);
    DeviceBrush brush;
    brush.color = color & 0xFFFFFF;
    BlitRequest request;
    request.dest = {p.x, p.y, p.x + 1, p.y + 1};
    request.rop4 = 0xF0F0;
    request.brush = &brush;
    if (!call.clip.Contains(p.x, p.y) || !Transfer(call, request)) return CLR_INVALID;
    const Surface* pixels = call.Pixels();
    return pixels ? pixels->ColorOf(pixels->GetPixel(p.x, p.y)) : color;
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }

namespace {

// A rectangle of a context filled through a ROP3 with a brush: right and bottom are
// left out, as for every rectangle the window code fills.
BOOL RectBlit(HDC handle, const RECT* rect, const std::shared_ptr<GdiObject>* brushObject, DWORD rop,
              const DeviceBrush* brushOverride = nullptr) {
    DrawCall call;
    if (!call.Open(handle)) return FALSE;
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DeviceBrush brush = brushOverride ? *brushOverride : brushObject ? call.BrushOf(*brushObject) : call.brush;
    BlitRequest request;
    const double width = double(rect->right) - rect->left, height = double(rect->bottom) - rect->top;
    RECT d = DeviceRect(call.toDevice, rect->left, rect->top, width, height);
    request.dest = {std::min(d.left, d.right), std::min(d.top, d.bottom), std::max(d.left, d.right),
                    std::max(d.top, d.bottom)};
    BYTE rop3 = static_cast<BYTE>(rop >> 16);
    request.rop4 = static_cast<DWORD>(rop3) | static_cast<DWORD>(rop3) << 8;
    request.brush = &brush;
    if (call.toDevice.Rotates()) return TurnedTransfer(call, request, rect->left, rect->top, width, height, {});
    return Transfer(call, request);
}

std::shared_ptr<GdiObject> FindBrush(HBRUSH brush) {
    auto found = HandleTable::Instance().FindAs<BrushObject>(brush, OBJ_BRUSH);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

}  // namespace

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto object = FindBrush(brush);
    if (!object) return 0;
    return RectBlit(dc, rect, &object, PATCOPY);
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto object = FindBrush(brush);
    if (!object || !rect) return 0;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    RECT sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    for (const RECT& side : sides)
        if (!RectBlit(dc, &side, &object, PATCOPY)) return 0;
    return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rect) { return RectBlit(dc, rect, nullptr, DSTINVERT); }

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    // Every other pixel of the frame is inverted, so drawing it twice takes it away.
    auto checker = Surface::Make(2, 2, 32);
    if (!checker) return FALSE;
    checker->SetPixel(0, 0, 0xFFFFFF);
    checker->SetPixel(1, 1, 0xFFFFFF);
    DeviceBrush brush;
    brush.style = BS_DIBPATTERN;
    brush.pattern = checker;
    if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
    RECT sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top + 1, rect->left + 1, rect->bottom - 1},
                     {rect->right - 1, rect->top + 1, rect->right, rect->bottom - 1}};
    for (const RECT& side : sides)
        if (!RectBlit(dc, &side, nullptr, PATINVERT, &brush)) return FALSE;
    return TRUE;
}
