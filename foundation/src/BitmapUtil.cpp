/*
 * Draws stretched bitmaps in bands when one call is not wanted or fails, and works out the layout
 * of a DIB's colour table and rows. The row size in bytes underlies both: a header without a
 * usable row gives 0, which ends the work before anything is divided by it. The banded drawing
 * starts with bands of the given byte size and retries with smaller pieces each time the draw
 * callback refuses one. The rest inverts one-bit DIBs and does small bit, angle and rectangle
 * arithmetic.
 */
#include "BitmapUtil.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// DWORD-aligned bytes of one row, 0 for a header that describes no usable row.
int64_t RowStride(const BITMAPINFOHEADER* header) {
    switch (header->biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return 0;
    }
    if (header->biWidth <= 0) return 0;
    // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
    // units, 32 bytes. The 64-bit product cannot overflow for any width.
    int64_t stride = (int64_t(header->biBitCount) * header->biWidth + 31) / 32 * 4;
    return stride <= INT_MAX ? stride : 0;
}

int Sign(int v) { return v < 0 ? -1 : 1; }

// The banded drawing works on magnitudes measured from the destination's origin; signs
// (mirrored pictures) are put back on each call.
class Banding {
public:
    // Keeps a reference to the callback, which must outlive the object. The stride and both
    // heights must be nonzero, because SizeBands divides by them at once.
    Banding(const StretchDIBitsCall& draw, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
            int srcWidth, int srcHeight, int64_t stride, DWORD bandBytes)
        : draw_(draw), xDest_(xDest), yDest_(yDest), xSrc_(xSrc), ySrc_(ySrc), srcHeight_(srcHeight),
          aW_(std::abs(int64_t(destWidth))), aH_(std::abs(int64_t(destHeight))),
          aWs_(std::abs(int64_t(srcWidth))), aHs_(std::abs(int64_t(srcHeight))), dw_(Sign(destWidth)),
          dh_(Sign(destHeight)), sw_(Sign(srcWidth)), sh_(Sign(srcHeight)), stride_(stride), bandBytes_(bandBytes),
          pieceWidth_(aW_) {
        SizeBands();
    }

    bool Draw() { return DrawRows(0, aH_, 0); }

private:
    void SizeBands() {
        srcRows_ = std::max<int64_t>(1, bandBytes_ / stride_);
        destRows_ = srcRows_ * aH_ / aHs_;
        // In a strong reduction a band's source rows make less than one destination row. With 10
        // source rows per band, 400 rows shrunk to 20 give 10 * 20 / 400 = 0, so the band becomes
        // one destination row fed by 400 / 20 = 20 source rows.
        if (destRows_ == 0) {
            destRows_ = 1;
            srcRows_ = aHs_ / aH_;
        }
    }

    // Destination rows [from, to), columns [column, width).
    bool DrawRows(int64_t from, int64_t to, int64_t column) {
        // The member sizes may shrink during a pass, so each band works on its own copies and
        // still advances by the rows it really covered.
        for (int64_t done = from; done < to;) {
            int64_t rows = destRows_, sourceRows = srcRows_;
            if (rows > to - done) {
                rows = to - done;
                // The last, shorter band takes a proportional share of the source, but at least
                // one row, as a source height of 0 would draw nothing.
                sourceRows = std::max<int64_t>(1, aHs_ * rows / aH_);
            }
            // Source rows count from the bottom while the destination is filled from its origin,
            // so bands are taken from the far end of the source. For 100 rows drawn 1:1 in bands
            // of 30, the source offsets are 70, 40, 10 and finally 0.
            const int64_t sourceY = ySrc_ + srcHeight_ - sh_ * (done * aHs_ / aH_) - sh_ * sourceRows;
            for (int64_t x = column; x < aW_;) {
                const int64_t width = std::min(pieceWidth_, aW_ - x);
                const int64_t sourceWidth = std::max<int64_t>(1, width * aWs_ / aW_);
                const int64_t sourceX = xSrc_ + sw_ * (x * aWs_ / aW_);
                if (draw_(int(xDest_ + dw_ * x), int(yDest_ + dh_ * done), int(dw_ * width), int(dh_ * rows),
                          int(sourceX), int(sourceY), int(sw_ * sourceWidth), int(sh_ * sourceRows))) {
                    x += width;
                    continue;
                }
                // The first refusal cuts bands to the least height, one source row or one
                // destination row; later ones halve the width, 5, 3, 2, 1. A refusal at width 1
                // ends the drawing. The reduced sizes stay for all later bands, and since each
                // retry follows a reduction, the recursion is only some thirty levels deep at
                // most.
                if (bandBytes_ > 1) {
                    bandBytes_ = 1;
                    SizeBands();
                } else if (pieceWidth_ < 2) {
                    return false;
                } else {
                    pieceWidth_ = (pieceWidth_ + 1) / 2;
                }
                // Only what this band has not drawn yet: a second pass over drawn pieces
                // would undo them under an inverting raster operation.
                if (!DrawRows(done, done + rows, x)) return false;
                break;
            }
            done += rows;
        }
        return true;
    }

    const StretchDIBitsCall& draw_;
    const int64_t xDest_, yDest_, xSrc_, ySrc_, srcHeight_;
    const int64_t aW_, aH_, aWs_, aHs_;
    const int dw_, dh_, sw_, sh_;
    const int64_t stride_;
    DWORD bandBytes_;
    int64_t pieceWidth_;
    int64_t srcRows_ = 0, destRows_ = 0;
};

}  // namespace

int StretchDIBitsBandedWith(const StretchDIBitsCall& draw, int xDest, int yDest, int destWidth, int destHeight,
                            int xSrc, int ySrc, int srcWidth, int srcHeight, const BITMAPINFOHEADER* header,
                            DWORD bandBytes) {
    // Zero means one call for the whole picture first, whose nonzero result is returned as it is.
    // Only when it fails are bands of up to 65535 bytes tried, and then success is reported as 1.
    if (bandBytes == 0) {
        int result = draw(xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight);
        if (result != 0) return result;
        bandBytes = 65535;
    }
    // An empty destination needs nothing drawn; an empty source cannot be drawn.
    if (destWidth == 0 || destHeight == 0) return 1;
    if (srcWidth == 0 || srcHeight == 0 || !header) return 0;
    int64_t stride = RowStride(header);
    if (stride == 0) return 0;
    Banding banding(draw, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, stride, bandBytes);
    return banding.Draw() ? 1 : 0;
}

// Any output pointer may be null. On failure every output given is set to 0, so no partial layout
// gets out.
BOOL GetDibInfo(const BITMAPINFOHEADER* header, WORD* paletteEntries, WORD* paletteBytes, int* stride,
                int* imageSize) {
    WORD entries = 0, bytes = 0;
    int64_t rowBytes = header ? RowStride(header) : 0;
    int64_t size = 0;
    if (rowBytes != 0) {
        const WORD bits = header->biBitCount;
        // A colour table may be shorter than the bit count allows (biClrUsed); above 8 bits
        // it is only a hint for palette devices, but it still lies before the bits.
        const DWORD used = std::min<DWORD>(header->biClrUsed, 256);
        if (bits <= 8) {
            // A 4-bit header with biClrUsed 10 has 10 entries and 40 bytes; with 0, or with 16 and
            // more, it has the full 16.
            entries = static_cast<WORD>(used != 0 && used < (1u << bits) ? used : 1u << bits);
            bytes = static_cast<WORD>(4 * entries);
        } else {
            bytes = static_cast<WORD>(4 * used);
            // Three DWORD colour masks follow the header here and move the bits back by 12 bytes.
            // They count as palette bytes, not as entries.
            if (header->biCompression == BI_BITFIELDS && (bits == 16 || bits == 32)) bytes += 12;
        }
        // Compressed data has no fixed row size, so the header's own figure is taken. The height
        // may be negative for a top-down DIB, hence its magnitude.
        size = header->biCompression != BI_RGB ? int64_t(header->biSizeImage)
                                               : rowBytes * std::abs(int64_t(header->biHeight));
        if (size > INT_MAX) rowBytes = 0;
    }
    if (rowBytes == 0) entries = bytes = 0, size = 0;
    if (paletteEntries) *paletteEntries = entries;
    if (paletteBytes) *paletteBytes = bytes;
    if (stride) *stride = static_cast<int>(rowBytes);
    if (imageSize) *imageSize = static_cast<int>(size);
    return rowBytes != 0;
}

// Exchanges the two colours and flips every bit, so the picture looks the same while 0 and 1 trade
// meanings. All checks come before the first write; a refused block is left untouched.
BOOL InvertMonoDib(BITMAPINFOHEADER* dib, DWORD blockSize) {
    if (!dib || blockSize < sizeof(BITMAPINFOHEADER) || dib->biSize < sizeof(BITMAPINFOHEADER)) return FALSE;
    WORD entries = 0, paletteBytes = 0;
    int imageSize = 0;
    if (!GetDibInfo(dib, &entries, &paletteBytes, nullptr, &imageSize)) return FALSE;
    if (dib->biBitCount != 1 || dib->biCompression != BI_RGB || entries != 2) return FALSE;
    // Summed in 64 bits so that a huge biSize cannot wrap round and pass the size check.
    const uint64_t end = uint64_t(dib->biSize) + paletteBytes + uint64_t(imageSize);
    if (end > blockSize) return FALSE;
    BYTE* base = reinterpret_cast<BYTE*>(dib);
    RGBQUAD* colours = reinterpret_cast<RGBQUAD*>(base + dib->biSize);
    std::swap(colours[0], colours[1]);
    BYTE* bits = base + dib->biSize + paletteBytes;
    for (int i = 0; i < imageSize; ++i) bits[i] = static_cast<BYTE>(~bits[i]);
    return TRUE;
}

// Positions count from the byte's most significant bit: position 2 with width 3 gives a shift of 8
// - 2 - 3 = 3. Fields that would leave the byte change nothing.
void SwapBitFields(BYTE* a, UINT positionA, BYTE* b, UINT positionB, UINT width) {
    if (width == 0 || width > 8 || positionA > 8 - width || positionB > 8 - width) return;
    const UINT shiftA = 8 - positionA - width, shiftB = 8 - positionB - width;
    const UINT mask = (1u << width) - 1;
    // Both fields are read before either byte is written; otherwise the second would receive its
    // own value back.
    const UINT fieldA = (*a >> shiftA) & mask, fieldB = (*b >> shiftB) & mask;
    *a = static_cast<BYTE>((*a & ~(mask << shiftA)) | fieldB << shiftA);
    *b = static_cast<BYTE>((*b & ~(mask << shiftB)) | fieldA << shiftB);
}

void SinCosSnapped(double radians, double* sine, double* cosine) {
    double s = std::sin(radians), c = std::cos(radians);
    // Within a millionth of an axis the pair becomes exactly 0 and 1 or -1, so a quarter turn,
    // whose computed cosine is about 6e-17, gives no stray skew.
    if (std::fabs(c) < 1e-6 && std::fabs(s) >= 1e-6) {
        c = 0;
        s = s > 0 ? 1 : -1;
    } else if (std::fabs(s) < 1e-6) {
        s = 0;
        c = c > 0 ? 1 : -1;
    }
    *sine = s;
    *cosine = c;
}

void NormalizeRect(RECT* rect) {
    if (rect->right < rect->left) std::swap(rect->left, rect->right);
    if (rect->bottom < rect->top) std::swap(rect->top, rect->bottom);
}
