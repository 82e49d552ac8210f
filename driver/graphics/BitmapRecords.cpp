// Bitmaps: the engine's source surface turned into a bottom-up device-independent bitmap,
// cropped to the source rectangle, and written as record 18.
#include <algorithm>
#include <cstring>

#include "VtPdev.h"

BOOL PatternFill(VtPdev* pdev, CLIPOBJ* clip, BRUSHOBJ* brush, const RECTL& rect, ROP4 rop4);

namespace {

int BitCount(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
    }
}

DWORD Stride(LONG width, int bits) { return DWORD((int64_t(width) * bits + 31) / 32 * 4); }

void Put16(BYTE* at, WORD v) {
    at[0] = BYTE(v);
    at[1] = BYTE(v >> 8);
}
void Put32(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

// Pixel x of a row of `bits` bits per pixel, as bytes (sub-byte pixels as one value).
void CopyPixels(const BYTE* from, LONG firstColumn, BYTE* to, LONG count, int bits) {
    if (bits >= 8) {
        std::memcpy(to, from + size_t(firstColumn) * (bits / 8), size_t(count) * (bits / 8));
        return;
    }
    int perByte = 8 / bits;
    BYTE mask = BYTE((1 << bits) - 1);
    std::memset(to, 0, (size_t(count) * bits + 7) / 8);
    for (LONG i = 0; i < count; ++i) {
        LONG s = firstColumn + i;
        BYTE v = BYTE(from[s / perByte] >> ((perByte - 1 - s % perByte) * bits)) & mask;
        to[i / perByte] |= BYTE(v << ((perByte - 1 - i % perByte) * bits));
    }
}

}  // namespace

BOOL PrepareBitmap(VtPdev*, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* sourceRect, LONG,
                   VtPreparedBitmap& bitmap) {
    int bits = BitCount(source->iBitmapFormat);
    if (!bits || !source->pvScan0 || source->sizlBitmap.cx <= 0 || source->sizlBitmap.cy <= 0) return FALSE;
    LONG width = source->sizlBitmap.cx, height = source->sizlBitmap.cy;
    // The rectangle is cut to the surface: the engine's bits end there.
    RECTL r = {0, 0, width, height};
    if (sourceRect) {
        r = *sourceRect;
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        r = {std::clamp<LONG>(r.left, 0, width), std::clamp<LONG>(r.top, 0, height), std::clamp<LONG>(r.right, 0, width),
             std::clamp<LONG>(r.bottom, 0, height)};
        if (r.right <= r.left || r.bottom <= r.top) return FALSE;
    }
    LONG outWidth = r.right - r.left, outHeight = r.bottom - r.top;
    BITMAPINFOHEADER& h = bitmap.header;
    h = {};
    h.biSize = 40;
    h.biWidth = outWidth;
    h.biHeight = outHeight;
    h.biPlanes = 1;
    h.biBitCount = WORD(bits);
    h.biCompression = BI_RGB;
    DWORD stride = Stride(outWidth, bits);
    h.biSizeImage = stride * DWORD(outHeight);

    // Colour table: the translation's table, else a grey ramp, so that an index never
    // reads a previous bitmap's colours.
    bitmap.tableEntries = bits <= 8 ? 1u << bits : 0;
    for (DWORD i = 0; i < bitmap.tableEntries; ++i) {
        DWORD colour;
        if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries >= bitmap.tableEntries)
            colour = xlate->pulXlate[i];
        else if (xlate && !(xlate->flXlate & XO_TRIVIAL))
            colour = XLATEOBJ_iXlate(xlate, i);
        else
            colour = bitmap.tableEntries == 2 ? (i ? 0xFFFFFF : 0) : (i * 255 / (bitmap.tableEntries - 1)) * 0x010101;
        bitmap.table[i] = {BYTE(colour >> 16), BYTE(colour >> 8), BYTE(colour), 0};
    }

    // Rows bottom-up, cut to the rectangle's columns. pvScan0 is the top row and lDelta
    // the step to the row below, whatever the surface's own order.
    bitmap.owned.assign(size_t(stride) * outHeight, 0);
    const BYTE* top = static_cast<const BYTE*>(source->pvScan0);
    for (LONG y = 0; y < outHeight; ++y) {
        const BYTE* row = top + ptrdiff_t(r.top + y) * source->lDelta;
        BYTE* to = bitmap.owned.data() + size_t(outHeight - 1 - y) * stride;
        CopyPixels(row, r.left, to, outWidth, bits);
    }
    bitmap.bits = bitmap.owned.data();
    bitmap.bitsSize = static_cast<DWORD>(bitmap.owned.size());
    bitmap.source = {0, 0, outWidth, outHeight};
    return TRUE;
}

namespace {

BOOL WriteBitmapRecord(VtPdev* pdev, CLIPOBJ* clip, DWORD brushColour, ROP4 rop4, const RECTL& dest,
                       const VtPreparedBitmap& bitmap) {
    RECTL bounds = dest;
    if (bounds.left > bounds.right) std::swap(bounds.left, bounds.right);
    if (bounds.top > bounds.bottom) std::swap(bounds.top, bounds.bottom);
    if (!WriteClip(pdev, clip, &bounds)) return FALSE;
    VtState state;
    state.flags = VT_STATE_BRUSH;
    state.brush = brushColour;
    if (!WriteStateDelta(pdev, state)) return FALSE;

    BYTE head[17 + 40];
    head[0] = BYTE(rop4);
    PutSrect(head + 1, ToSrect(bitmap.source, false));
    PutSrect(head + 9, ToSrect(dest, false));
    const BITMAPINFOHEADER& h = bitmap.header;
    BYTE* info = head + 17;
    Put32(info, 40);
    Put32(info + 4, DWORD(h.biWidth));
    Put32(info + 8, DWORD(h.biHeight));
    Put16(info + 12, h.biPlanes);
    Put16(info + 14, h.biBitCount);
    Put32(info + 16, h.biCompression);
    Put32(info + 20, h.biSizeImage);
    std::memset(info + 24, 0, 16);
    DWORD tableBytes = bitmap.tableEntries * 4;
    uint64_t length = uint64_t(sizeof head) + tableBytes + bitmap.bitsSize;
    if (length > 0x7FFFFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (!BeginRecord(pdev, VTOP_DIB, DWORD(length), h.biCompression != BI_RGB) ||
        !WriteSpoolBytes(pdev, head, sizeof head) || !WriteSpoolBytes(pdev, bitmap.table, tableBytes) ||
        !WriteSpoolBytes(pdev, bitmap.bits, bitmap.bitsSize) || !EndRecord(pdev))
        return FALSE;
    ExtendPageContent(pdev, bounds);
    pdev->job.lastRop = BYTE(rop4);
    return TRUE;
}

BOOL RecordBitmap(VtPdev* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, BRUSHOBJ* brush, ROP4 rop4,
                  const RECTL& sourceRect, const RECTL& dest) {
    DWORD colour = brush ? BrushColour(pdev, brush) : kNoColour;
    VtPreparedBitmap bitmap;
    if (!PrepareBitmap(pdev, source, xlate, &sourceRect, 0, bitmap)) {
        // A source rectangle wholly outside the surface draws nothing.
        return BitCount(source->iBitmapFormat) ? TRUE : FALSE;
    }
    BYTE rop = BYTE(rop4);
    if (((rop >> 1) & 0x55) != (rop & 0x55)) MarkReadsDestination(pdev);
    return WriteBitmapRecord(pdev, clip, colour, rop4, dest, bitmap);
}

}  // namespace

BOOL DrvBitBlt(SURFOBJ* target, SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* targetRect,
               POINTL* sourcePoint, POINTL*, BRUSHOBJ* brush, POINTL*, ROP4 rop4) {
    VtPdev* pdev = GetPdev(target, false, false);
    if (!pdev || !targetRect) return FALSE;
    BYTE rop = BYTE(rop4);
    if (rop == 0xAA) return TRUE;
    bool usesPattern = ((rop >> 4) & 0x0F) != (rop & 0x0F);
    bool usesSource = ((rop >> 2) & 0x33) != (rop & 0x33);
    if (!usesPattern) brush = nullptr;
    if (source && usesSource) {
        POINTL at = sourcePoint ? *sourcePoint : POINTL{0, 0};
        RECTL sourceRect = {at.x, at.y, at.x + (targetRect->right - targetRect->left),
                            at.y + (targetRect->bottom - targetRect->top)};
        return RecordBitmap(pdev, source, clip, xlate, brush, rop4, sourceRect, *targetRect);
    }
    return PatternFill(pdev, clip, brush, *targetRect, rop4);
}

BOOL DrvCopyBits(SURFOBJ* dest, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* destRect,
                 POINTL* sourcePoint) {
    if (!destRect || !source) return FALSE;
    if (source->iType != STYPE_BITMAP) return EngEraseSurface(dest, destRect, 0xFFFFFFFF);
    VtPdev* pdev = GetPdev(dest, false, false);
    if (!pdev) return FALSE;
    POINTL at = sourcePoint ? *sourcePoint : POINTL{0, 0};
    RECTL sourceRect = {at.x, at.y, at.x + (destRect->right - destRect->left), at.y + (destRect->bottom - destRect->top)};
    return RecordBitmap(pdev, source, clip, xlate, nullptr, 0xCCCC, sourceRect, *destRect);
}

BOOL DrvStretchBlt(SURFOBJ* dest, SURFOBJ* source, SURFOBJ*, CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT*,
                   POINTL*, RECTL* destRect, RECTL* sourceRect, POINTL*, ULONG) {
    VtPdev* pdev = GetPdev(dest, false, false);
    if (!pdev || !source || !destRect || !sourceRect) return FALSE;
    return RecordBitmap(pdev, source, clip, xlate, nullptr, 0xCCCC, *sourceRect, *destRect);
}
