// Bitmaps: the engine's source surface turned into a bottom-up device-independent bitmap,
// cropped, downsampled and reduced as the settings ask, and written as record 18 (plain,
// run-length coded or deflated) or as a JPEG record (31).
#include <win/error.h>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <array>

#include "VtPdev.h"


namespace {

constexpr DWORD kJpegMinimumImage = 1024;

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


// Pixels firstColumn .. firstColumn + count - 1 of a row, packed from the row's start.
void CopyPixels(const BYTE* from, LONG firstColumn, BYTE* to, LONG count, int bits) {
    if (bits >= 8) {
        std::memcpy(to, from + size_t(firstColumn) * (bits / 8), size_t(count) * (bits / 8));
        return;
    }
    const size_t bytes = (size_t(count) * bits + 7) / 8, firstBit = size_t(firstColumn) * bits;
    if (firstBit % 8 == 0) {
        // From a byte boundary the bytes are the same; the bits past the last pixel are clear.
        std::memcpy(to, from + firstBit / 8, bytes);
        if (const int used = int(size_t(count) * bits % 8)) to[bytes - 1] &= BYTE(0xFF << (8 - used));
        return;
    }
    // Pixels from the high bits of each byte down.
    const BYTE mask = BYTE((1 << bits) - 1);
    std::memset(to, 0, bytes);
    for (LONG i = 0; i < count; ++i) {
        const size_t s = firstBit + size_t(i) * bits, d = size_t(i) * bits;
        const BYTE v = BYTE(from[s / 8] >> (8 - bits - s % 8)) & mask;
        to[d / 8] |= BYTE(v << (8 - bits - d % 8));
    }
}

// Channel masks of a 16-, 24- or 32-bit source, from where the translation sends each bit.
struct Channels {
    DWORD red, green, blue;
    int redShift, greenShift, blueShift;
    bool Standard() const { return red == 0xFF0000 && green == 0xFF00 && blue == 0xFF; }
};

int Shift(DWORD mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}

Channels FindChannels(XLATEOBJ* xlate, int bits) {
    Channels standard = bits == 16 ? Channels{0x7C00, 0x03E0, 0x001F, 10, 5, 0} : Channels{0xFF0000, 0xFF00, 0xFF, 16, 8, 0};
    if (!xlate || (xlate->flXlate & XO_TRIVIAL)) return standard;
    Channels c{};
    DWORD* above = nullptr;  // the channel of the bit above, which a wide channel's low bits join
    for (int bit = bits - 1; bit >= 0; --bit) {
        DWORD colour = XLATEOBJ_iXlate(xlate, 1u << bit);
        DWORD* channel = (colour & 0xFF) ? &c.red : (colour & 0xFF00) ? &c.green : (colour & 0xFF0000) ? &c.blue : nullptr;
        // The lowest bits of a channel wider than 8 bits translate to nothing on their own.
        if (!channel && !colour && above && (*above & (2u << bit))) channel = above;
        if (channel) *channel |= 1u << bit;
        above = channel;
    }
    if (!c.red || !c.green || !c.blue) return standard;
    c.redShift = Shift(c.red);
    c.greenShift = Shift(c.green);
    c.blueShift = Shift(c.blue);
    return c;
}

BYTE Channel(DWORD pixel, DWORD mask, int shift) {
    DWORD top = mask >> shift;
    return top ? BYTE(((pixel & mask) >> shift) * 255 / top) : 0;
}

DWORD PixelAt(const BYTE* row, LONG x, int bits) {
    switch (bits) {
    case 16: return row[2 * x] | row[2 * x + 1] << 8;
    case 24: return row[3 * x] | row[3 * x + 1] << 8 | DWORD(row[3 * x + 2]) << 16;
    case 32: return row[4 * x] | row[4 * x + 1] << 8 | DWORD(row[4 * x + 2]) << 16 | DWORD(row[4 * x + 3]) << 24;
    case 8: return row[x];
    case 4: return (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    default: return 0;
    }
}

// The colour (red in the low byte) of a pixel of the prepared bitmap.
DWORD ColourOf(const VtPreparedBitmap& b, DWORD pixel, const Channels& c) {
    switch (b.header.biBitCount) {
    case 16: return Channel(pixel, c.red, c.redShift) | Channel(pixel, c.green, c.greenShift) << 8 |
                    DWORD(Channel(pixel, c.blue, c.blueShift)) << 16;
    case 24:
    case 32:
        if (c.Standard()) return (pixel >> 16 & 0xFF) | (pixel & 0xFF00) | (pixel & 0xFF) << 16;  // stored blue, green, red
        return Channel(pixel, c.red, c.redShift) | Channel(pixel, c.green, c.greenShift) << 8 |
               DWORD(Channel(pixel, c.blue, c.blueShift)) << 16;
    default: {
        const RGBQUAD& q = b.table[pixel & 0xFF];
        return q.rgbRed | q.rgbGreen << 8 | DWORD(q.rgbBlue) << 16;
    }
    }
}

bool IsGreyRamp(const VtPreparedBitmap& b) {
    if (b.header.biBitCount != 8 || b.tableEntries != 256) return false;
    for (int i = 0; i < 256; ++i)
        if (b.table[i].rgbRed != i || b.table[i].rgbGreen != i || b.table[i].rgbBlue != i) return false;
    return true;
}

// Whether a picture copied onto the page goes into the job as JPEG.
bool TakesJpeg(WORD switches, const VtPreparedBitmap& b) {
    return (switches & kSwitchJpeg) && b.header.biCompression == BI_RGB && b.bitsSize >= kJpegMinimumImage &&
           (b.header.biBitCount == 24 || IsGreyRamp(b));
}

// Averages blocks of source pixels into a bitmap of about R / E of the size. The blocks
// are spread evenly: output pixel k of n takes the source pixels k * L / n up to
// (k + 1) * L / n of a side of length L, so that every part of the picture keeps its place.
void Downsample(VtPreparedBitmap& b, LONG resolution, LONG effective, const Channels& c16) {
    int bits = b.header.biBitCount;
    if ((bits != 8 && bits != 16 && bits != 24) || b.header.biCompression != BI_RGB) return;
    LONG R = SHORT(resolution), E = SHORT(effective);
    if (R <= 0 || E <= 0) return;
    LONG W = b.header.biWidth, H = b.header.biHeight;
    LONG W2 = LONG((int64_t(W) * R + E - 1) / E), H2 = LONG((int64_t(H) * R + E - 1) / E);
    if (W2 <= 0 || H2 <= 0) return;
    // Less than one and a half source pixels to an output pixel both ways is not worth it.
    LONG fx = W / W2 + (W % W2 > W2 / 2 ? 1 : 0), fy = H / H2 + (H % H2 > H2 / 2 ? 1 : 0);
    if (fx < 2 && fy < 2) return;
    // The first source pixel of each output pixel's span, and the end of the last one. A
    // side that does not shrink (W2 >= W) takes one pixel a span.
    auto spans = [](LONG length, LONG count) {
        std::vector<LONG> from(size_t(count) + 1);
        for (LONG k = 0; k <= count; ++k) from[size_t(k)] = LONG(int64_t(k) * length / count);
        for (LONG k = 1; k <= count; ++k)
            from[size_t(k)] = std::min(length, std::max(from[size_t(k)], from[size_t(k) - 1] + 1));
        return from;
    };
    const std::vector<LONG> columns = spans(W, W2), rows = spans(H, H2);
    DWORD inStride = Stride(W, bits), outStride = Stride(W2, bits);
    std::vector<BYTE> out(size_t(outStride) * H2, 0);
    bool grey = IsGreyRamp(b);
    // Rows are bottom-up in memory; the spans count from the top of the image down.
    auto row = [&](LONG y) { return b.bits + size_t(H - 1 - y) * inStride; };
    for (LONG d = 0; d < H2; ++d) {
        const LONG first = std::min(rows[size_t(d)], H - 1), end = std::max(rows[size_t(d) + 1], first + 1);
        BYTE* to = out.data() + size_t(H2 - 1 - d) * outStride;
        for (LONG p = 0; p < W2; ++p) {
            const LONG firstCol = std::min(columns[size_t(p)], W - 1);
            const LONG colEnd = std::max(columns[size_t(p) + 1], firstCol + 1);
            if (bits == 8 && !grey) {
                // Colour indexes do not average: the pixel in the middle of the span.
                to[p] = row((first + end - 1) / 2)[(firstCol + colEnd - 1) / 2];
                continue;
            }
            uint64_t sum[3] = {};
            uint64_t n = 0;
            for (LONG y = first; y < end; ++y)
                for (LONG x = firstCol; x < colEnd; ++x, ++n) {
                    const BYTE* r = row(y);
                    if (bits == 8) {
                        sum[0] += r[x];
                    } else if (bits == 24) {
                        for (int k = 0; k < 3; ++k) sum[k] += r[3 * x + k];
                    } else {
                        DWORD px = PixelAt(r, x, 16);
                        sum[0] += (px & c16.red) >> c16.redShift;
                        sum[1] += (px & c16.green) >> c16.greenShift;
                        sum[2] += (px & c16.blue) >> c16.blueShift;
                    }
                }
            if (bits == 8) {
                to[p] = BYTE(sum[0] / n);
            } else if (bits == 24) {
                for (int k = 0; k < 3; ++k) to[3 * p + k] = BYTE(sum[k] / n);
            } else {
                DWORD px = DWORD(sum[0] / n) << c16.redShift | DWORD(sum[1] / n) << c16.greenShift |
                           DWORD(sum[2] / n) << c16.blueShift;
                Put16(to + 2 * p, WORD(px));
            }
        }
    }
    b.owned = std::move(out);
    b.bits = b.owned.data();
    b.bitsSize = DWORD(b.owned.size());
    b.header.biWidth = W2;
    b.header.biHeight = H2;
    b.header.biSizeImage = b.bitsSize;
    auto scale = [&](LONG v) { return LONG((int64_t(v) * R + E - 1) / E); };
    b.source = {scale(b.source.left), scale(b.source.top), scale(b.source.right), scale(b.source.bottom)};
}

// 24- and 32-bit pixels in blue, green, red order whatever the source's layout: the
// record's pixels are read without masks.
void OrderChannels(VtPreparedBitmap& b, const Channels& c) {
    const int bits = b.header.biBitCount;
    if ((bits != 24 && bits != 32) || c.Standard()) return;
    LONG W = b.header.biWidth, H = b.header.biHeight;
    DWORD stride = Stride(W, bits);
    const int step = bits / 8;
    for (LONG y = 0; y < H; ++y) {
        BYTE* row = b.owned.data() + size_t(y) * stride;
        for (LONG x = 0; x < W; ++x) {
            DWORD px = PixelAt(row, x, bits);
            BYTE* to = row + size_t(step) * x;
            to[0] = Channel(px, c.blue, c.blueShift);
            to[1] = Channel(px, c.green, c.greenShift);
            to[2] = Channel(px, c.red, c.redShift);
            if (bits == 32) to[3] = 0;
        }
    }
}

// The colours of a bitmap met so far, each with its place in the colour table: at most
// 257 (one more than a table holds ends the count), in slots found by hashing.
class ColourIndex {
public:
    static constexpr DWORD kNone = ~DWORD(0);  // no colour has bits above the low 24

    // Adds a colour not there yet; false when it was there.
    bool Add(DWORD colour) {
        Slot& slot = slots_[Find(colour)];
        if (slot.colour == colour) return false;
        slot.colour = colour;
        return true;
    }
    bool Has(DWORD colour) const { return slots_[Find(colour)].colour == colour; }
    // The place of a colour that was added.
    BYTE& Place(DWORD colour) { return slots_[Find(colour)].place; }

private:
    struct Slot {
        DWORD colour = kNone;
        BYTE place = 0;
    };
    static constexpr size_t kSlots = 1024;
    size_t Find(DWORD colour) const {
        size_t i = (colour * 2654435761u) >> 22;  // the top 10 bits of a multiplicative hash
        while (slots_[i].colour != kNone && slots_[i].colour != colour) i = (i + 1) % kSlots;
        return i;
    }
    std::array<Slot, kSlots> slots_{};
};

// Whether a bitmap of 8 bits or more, uncompressed, holds more than 256 colours; else its
// colours in the order they first occur from the top row, each added to `index`.
bool ManyColours(const VtPreparedBitmap& b, const Channels& c16, std::vector<DWORD>& colours, ColourIndex& index) {
    const int bits = b.header.biBitCount;
    const LONG W = b.header.biWidth, H = b.header.biHeight;
    const DWORD stride = Stride(W, bits);
    // Runs of one colour are the rule in drawn bitmaps: a pixel like the one before it is
    // not looked up.
    DWORD last = ColourIndex::kNone;
    for (LONG y = H - 1; y >= 0; --y) {
        const BYTE* row = b.bits + size_t(y) * stride;
        for (LONG x = 0; x < W; ++x) {
            DWORD colour = ColourOf(b, PixelAt(row, x, bits), c16);
            if (colour == last) continue;
            last = colour;
            if (index.Has(colour)) continue;
            if (colours.size() == 256) return true;
            index.Add(colour);
            colours.push_back(colour);
        }
    }
    return false;
}

bool Reducible(const VtPreparedBitmap& b) {
    const int bits = b.header.biBitCount;
    return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && b.header.biCompression == BI_RGB;
}

// Fewer bits per pixel when the bitmap has few colours.
void ReduceColours(VtPreparedBitmap& b, const Channels& c16) {
    if (!Reducible(b)) return;
    const int bits = b.header.biBitCount;
    LONG W = b.header.biWidth, H = b.header.biHeight;
    DWORD stride = Stride(W, bits);
    std::vector<DWORD> colours;
    ColourIndex index;
    const bool many = ManyColours(b, c16, colours, index);
    int target = many ? 24 : colours.size() <= 2 ? 1 : colours.size() <= 16 ? 4 : 8;
    if (bits != 16 && target >= bits) return;
    // Black first and white last, as far as they occur.
    std::vector<DWORD> table;
    if (!many) {
        if (index.Has(0)) table.push_back(0);
        for (DWORD colour : colours)
            if (colour != 0 && colour != 0xFFFFFF) table.push_back(colour);
        if (index.Has(0xFFFFFF)) table.push_back(0xFFFFFF);
        for (size_t i = 0; i < table.size(); ++i) index.Place(table[i]) = BYTE(i);
    }
    DWORD outStride = Stride(W, target);
    std::vector<BYTE> out(size_t(outStride) * H, 0);
    // Pixels per byte as a power of two: 8, 2 or 1 (target 1, 4 or 8).
    const int perByteShift = target == 1 ? 3 : target == 4 ? 1 : 0, lastInByte = (1 << perByteShift) - 1;
    DWORD last = ColourIndex::kNone;
    BYTE lastIndex = 0;
    for (LONG y = 0; y < H; ++y) {
        const BYTE* row = b.bits + size_t(y) * stride;
        BYTE* to = out.data() + size_t(y) * outStride;
        for (LONG x = 0; x < W; ++x) {
            DWORD colour = ColourOf(b, PixelAt(row, x, bits), c16);
            if (target == 24) {
                to[3 * x] = BYTE(colour >> 16);
                to[3 * x + 1] = BYTE(colour >> 8);
                to[3 * x + 2] = BYTE(colour);
                continue;
            }
            if (colour != last) last = colour, lastIndex = index.Place(colour);
            to[x >> perByteShift] |= BYTE(lastIndex << ((lastInByte - (x & lastInByte)) * target));
        }
    }
    b.owned = std::move(out);
    b.bits = b.owned.data();
    b.bitsSize = DWORD(b.owned.size());
    b.header.biBitCount = WORD(target);
    b.header.biSizeImage = b.bitsSize;
    b.tableEntries = target <= 8 ? 1u << target : 0;
    std::memset(b.table, 0, sizeof b.table);
    for (size_t i = 0; i < table.size() && i < b.tableEntries; ++i)
        b.table[i] = {BYTE(table[i] >> 16), BYTE(table[i] >> 8), BYTE(table[i]), 0};
}

// The channels of a bitmap once OrderChannels has put them in the standard order.
Channels Ordered(const VtPreparedBitmap& b, const Channels& c) {
    return b.header.biBitCount > 16 ? FindChannels(nullptr, b.header.biBitCount) : c;
}

// The pixels as the record holds them: in the standard channel order, and in fewer bits where
// the picture has few colours and the settings reduce them.
void FinishPixels(VtPreparedBitmap& b, const Channels& c, bool reduce) {
    OrderChannels(b, c);
    if (reduce) ReduceColours(b, Ordered(b, c));
}

DWORD WriteJpeg(VtPdev* pdev, const VtPreparedBitmap& b, std::vector<BYTE>& row, bool write = true);

// About the bytes a finished picture takes in the PDF: its JPEG stream, or its pixels
// deflated.
DWORD StoredSize(VtPdev* pdev, const VtPreparedBitmap& b) {
    if (TakesJpeg(pdev->settings.Compression(), b)) {
        std::vector<BYTE> row(size_t(b.header.biWidth) * 3);
        if (const DWORD size = WriteJpeg(pdev, b, row, false)) return size;
    }
    uLongf size = compressBound(b.bitsSize);
    std::vector<BYTE> out(size);
    return compress2(out.data(), &size, b.bits, b.bitsSize, Z_DEFAULT_COMPRESSION) == Z_OK ? DWORD(size) : b.bitsSize;
}

// Line art, text, barcodes and charts hold a few colours, and averaging blends their edges
// into colours of its own: a barcode's bars run into greys no reader tells apart. A picture
// of two colours keeps its resolution as one bit a pixel; one of up to 256 whose pixels
// downsampling averages keeps it, indexed, where that takes fewer bytes than the picture
// downsampled (as JPEG, where the settings take it). Photographs are downsampled.
void DownsampleUnlessFewColours(VtPdev* pdev, VtPreparedBitmap& b, LONG resolution, const Channels& c) {
    std::vector<DWORD> colours;
    ColourIndex index;
    const bool many = ManyColours(b, c, colours, index);
    if (!many && colours.size() <= 2) return FinishPixels(b, c, true);
    // Downsampling picks colour indexes, it does not average them.
    const bool averaged = b.header.biBitCount != 8 || IsGreyRamp(b);
    if (many || !averaged) {
        Downsample(b, pdev->settings.xdm.xp.ResDownSamp, resolution, c);
        return FinishPixels(b, c, true);
    }
    VtPreparedBitmap whole;
    whole.header = b.header;
    std::copy(std::begin(b.table), std::end(b.table), whole.table);
    whole.tableEntries = b.tableEntries;
    whole.owned.assign(b.bits, b.bits + b.bitsSize);
    whole.bits = whole.owned.data();
    whole.bitsSize = b.bitsSize;
    whole.source = b.source;
    Downsample(b, pdev->settings.xdm.xp.ResDownSamp, resolution, c);
    if (b.header.biWidth == whole.header.biWidth && b.header.biHeight == whole.header.biHeight)
        return FinishPixels(b, c, true);  // too little to shrink
    FinishPixels(b, c, false);
    FinishPixels(whole, c, true);
    if (StoredSize(pdev, whole) <= StoredSize(pdev, b)) {
        b = std::move(whole);
        b.bits = b.owned.data();
        return;
    }
    ReduceColours(b, Ordered(b, c));
}

}  // namespace

BOOL PrepareBitmap(VtPdev* pdev, SURFOBJ* source, XLATEOBJ* xlate, const RECTL* sourceRect, LONG resolution,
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

    // Colour table: the translation's table, else each index translated, else a grey
    // ramp; never what an earlier bitmap left.
    bitmap.tableEntries = bits <= 8 ? 1u << bits : 0;
    for (DWORD i = 0; i < bitmap.tableEntries; ++i) {
        DWORD colour;
        if (xlate && (xlate->flXlate & XO_TABLE) && xlate->pulXlate && xlate->cEntries >= bitmap.tableEntries)
            colour = xlate->pulXlate[i];
        else if (xlate && !(xlate->flXlate & XO_TRIVIAL))
            colour = XLATEOBJ_iXlate(xlate, i);
        else
            colour = (i * 255 / (bitmap.tableEntries - 1)) * 0x010101;
        bitmap.table[i] = {BYTE(colour >> 16), BYTE(colour >> 8), BYTE(colour), 0};
    }

    // Rows bottom-up, cut to the rectangle's columns. pvScan0 is the top row and lDelta
    // the step to the row below whatever the surface's own order, so every source comes
    // out the same way: bottom-up, pixels in the source's own byte order.
    bitmap.owned.assign(size_t(stride) * outHeight, 0);
    const BYTE* top = static_cast<const BYTE*>(source->pvScan0);
    for (LONG y = 0; y < outHeight; ++y) {
        const BYTE* row = top + ptrdiff_t(r.top + y) * source->lDelta;
        CopyPixels(row, r.left, bitmap.owned.data() + size_t(outHeight - 1 - y) * stride, outWidth, bits);
    }
    bitmap.bits = bitmap.owned.data();
    bitmap.bitsSize = static_cast<DWORD>(bitmap.owned.size());
    bitmap.source = {0, 0, outWidth, outHeight};

    const Channels channels = bits >= 16 ? FindChannels(xlate, bits) : Channels{};
    const WORD switches = pdev->settings.Compression();
    const bool reduce = switches & kSwitchReduce;
    if ((switches & kSwitchDownsample) && resolution > 0) {
        if (reduce && Reducible(bitmap)) {
            DownsampleUnlessFewColours(pdev, bitmap, resolution, channels);
            return TRUE;
        }
        Downsample(bitmap, pdev->settings.xdm.xp.ResDownSamp, resolution, channels);
    }
    FinishPixels(bitmap, channels, reduce);
    return TRUE;
}

namespace {

// ---- JPEG ----

struct JpegSink {
    jpeg_destination_mgr pub;
    VtPdev* pdev;  // where the stream goes; none when it is only measured
    JOCTET buffer[4096];
    DWORD written;
};

struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void JpegInit(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    sink->pub.next_output_byte = sink->buffer;
    sink->pub.free_in_buffer = sizeof sink->buffer;
}
boolean JpegFlush(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    if (sink->pdev && !WriteSpoolBytes(sink->pdev, sink->buffer, sizeof sink->buffer)) ERREXIT(info, JERR_FILE_WRITE);
    sink->written += sizeof sink->buffer;
    JpegInit(info);
    return TRUE;
}
void JpegTerm(j_compress_ptr info) {
    auto* sink = reinterpret_cast<JpegSink*>(info->dest);
    DWORD n = DWORD(sizeof sink->buffer - sink->pub.free_in_buffer);
    if (n && sink->pdev && !WriteSpoolBytes(sink->pdev, sink->buffer, n)) ERREXIT(info, JERR_FILE_WRITE);
    sink->written += n;
}

// The JPEG stream of a 24-bit or grey 8-bit bitmap, written to the job or only measured; its
// byte count, or 0 after a failure. Everything libjpeg touches lives outside the jump's reach
// (no C++ object with a destructor is skipped by the longjmp).
DWORD WriteJpeg(VtPdev* pdev, const VtPreparedBitmap& b, std::vector<BYTE>& row, bool write) {
    jpeg_compress_struct info{};
    JpegError error{};
    JpegSink sink{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return 0;
    }
    jpeg_create_compress(&info);
    sink.pdev = write ? pdev : nullptr;
    sink.pub.init_destination = JpegInit;
    sink.pub.empty_output_buffer = JpegFlush;
    sink.pub.term_destination = JpegTerm;
    info.dest = &sink.pub;
    bool grey = b.header.biBitCount == 8;
    info.image_width = JDIMENSION(b.header.biWidth);
    info.image_height = JDIMENSION(b.header.biHeight);
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_default_colorspace(&info);
    jpeg_set_quality(&info, std::clamp<int>(pdev->settings.xdm.xp.JpegQuality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    LONG W = b.header.biWidth, H = b.header.biHeight;
    DWORD stride = Stride(W, b.header.biBitCount);
    for (LONG y = 0; y < H; ++y) {
        const BYTE* from = b.bits + size_t(H - 1 - y) * stride;  // rows from the top down
        if (grey) {
            std::memcpy(row.data(), from, size_t(W));
        } else {
            for (LONG x = 0; x < W; ++x) {
                row[3 * x] = from[3 * x + 2];
                row[3 * x + 1] = from[3 * x + 1];
                row[3 * x + 2] = from[3 * x];
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return sink.written;
}

// ---- run-length coding ----

// One row in the bitmap run-length form: RLE8 by pixels, RLE4 by whole bytes (two pixels).
void EncodeRow(const BYTE* row, DWORD bytes, LONG pixels, bool four, std::vector<BYTE>& out) {
    const DWORD maxRun = four ? 127 : 255;
    DWORD at = 0;
    auto count = [&](DWORD n, DWORD end) -> BYTE {
        // Pixels of n bytes; the row's last byte of an odd-width RLE4 row holds one.
        if (!four) return BYTE(n);
        DWORD p = 2 * n;
        if (end == bytes && (pixels % 2)) p -= 1;
        return BYTE(p);
    };
    while (at < bytes) {
        DWORD run = 1;
        while (at + run < bytes && run < maxRun && row[at + run] == row[at]) ++run;
        if (run >= 2 || bytes - at < (four ? 2u : 3u)) {
            out.push_back(count(run, at + run));
            out.push_back(row[at]);
            at += run;
            continue;
        }
        // An absolute run up to the next repeat.
        DWORD n = 1;
        while (at + n < bytes && n < maxRun && !(at + n + 1 < bytes && row[at + n] == row[at + n + 1])) ++n;
        if (n < (four ? 2u : 3u)) {
            out.push_back(count(1, at + 1));
            out.push_back(row[at]);
            at += 1;
            continue;
        }
        out.push_back(0);
        out.push_back(count(n, at + n));
        out.insert(out.end(), row + at, row + at + n);
        if (n % 2) out.push_back(0);
        at += n;
    }
    out.push_back(0);
    out.push_back(0);
}

// ---- the record ----

// Whether a raster operation combines the source with what the page holds beneath it
// (the source and destination bits of its truth table differ).
bool ReadsDestination(BYTE rop) { return ((rop >> 1) & 0x55) != (rop & 0x55); }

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
    PutBitmapInfoHeader(info, h);
    DWORD tableBytes = bitmap.tableEntries * 4;
    uint64_t plainLength = uint64_t(sizeof head) + tableBytes + bitmap.bitsSize;
    if (plainLength > 0x7FFFFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    VtJob& job = pdev->job;
    WORD switches = pdev->settings.Compression();
    bool uncompressed = h.biCompression == BI_RGB;
    // A picture combined with the page keeps its exact colours: the operation keys on them
    // (black or white left transparent) or cancels them (XOR drawn twice).
    bool jpeg = !ReadsDestination(BYTE(rop4)) && TakesJpeg(switches, bitmap);
    bool rle = !jpeg && (switches & kSwitchRunLength) && uncompressed &&
               ((h.biBitCount == 8 && h.biWidth >= 11) || (h.biBitCount == 4 && h.biWidth >= 21));
    if (jpeg) {
        DWORD sizeOffset = 0;
        if (!BeginPackedRecord(pdev, VTOP_JPEG, kCodecNone, &sizeOffset) || !WriteSpoolBytes(pdev, head, 17))
            return FALSE;
        std::vector<BYTE> row(size_t(h.biWidth) * 3);
        DWORD size = WriteJpeg(pdev, bitmap, row);
        if (!size || job.failed) return FailJob(pdev);
        if (!PatchU32(pdev, sizeOffset, 17 + size)) return FALSE;
        job.stats.largestRecord = std::max(job.stats.largestRecord, 17 + size);
    } else if (rle) {
        DWORD sizeOffset = 0;
        Put32(info + 16, h.biBitCount == 8 ? VT_BI_RLE8 : VT_BI_RLE4);
        if (!BeginPackedRecord(pdev, VTOP_DIB, kCodecNone, &sizeOffset)) return FALSE;
        DWORD imageSizeOffset = job.stats.fileOffset + 17 + 20;
        if (!WriteSpoolBytes(pdev, head, sizeof head) || !WriteSpoolBytes(pdev, bitmap.table, tableBytes)) return FALSE;
        DWORD stride = Stride(h.biWidth, h.biBitCount);
        DWORD rowBytes = h.biBitCount == 8 ? DWORD(h.biWidth) : DWORD((h.biWidth + 1) / 2);
        DWORD coded = 0;
        std::vector<BYTE> out;
        for (LONG y = 0; y < h.biHeight; ++y) {
            out.clear();
            EncodeRow(bitmap.bits + size_t(y) * stride, rowBytes, h.biWidth, h.biBitCount == 4, out);
            if (y == h.biHeight - 1) {
                out.push_back(0);  // end of the bitmap
                out.push_back(1);
            }
            if (!WriteSpoolBytes(pdev, out.data(), DWORD(out.size()))) return FALSE;
            coded += DWORD(out.size());
        }
        if (!PatchU32(pdev, sizeOffset, sizeof head + tableBytes + coded) || !PatchU32(pdev, imageSizeOffset, coded))
            return FALSE;
        job.stats.largestRecord = std::max<DWORD>(job.stats.largestRecord, DWORD(plainLength));
    } else {
        if (!BeginRecord(pdev, VTOP_DIB, DWORD(plainLength), !uncompressed) ||
            !WriteSpoolBytes(pdev, head, sizeof head) || !WriteSpoolBytes(pdev, bitmap.table, tableBytes) ||
            !WriteSpoolBytes(pdev, bitmap.bits, bitmap.bitsSize) || !EndRecord(pdev))
            return FALSE;
    }
    ExtendPageContent(pdev, bounds);
    job.lastRop = BYTE(rop4);
    return TRUE;
}

BOOL RecordBitmap(VtPdev* pdev, SURFOBJ* source, CLIPOBJ* clip, XLATEOBJ* xlate, BRUSHOBJ* brush, ROP4 rop4,
                  const RECTL& sourceRect, const RECTL& dest) {
    DWORD colour = brush ? BrushColour(pdev, brush) : kNoColour;
    if (!BitCount(source->iBitmapFormat)) return FALSE;
    // Effective resolution of the source on the page; a mirrored destination has the
    // same resolution as its upright form, an empty one none.
    LONG destWidth = std::abs(dest.right - dest.left);
    LONG sourceWidth = std::abs(sourceRect.right - sourceRect.left);
    LONG effective = destWidth ? LONG(int64_t(sourceWidth) * pdev->settings.Resolution() / destWidth) : 0;
    // Nor is such a picture downsampled: averaged pixels along its edges miss the key, and
    // its pixels would no longer meet those of its mask one to one.
    const bool combined = ReadsDestination(BYTE(rop4));
    if (combined) effective = 0;
    VtPreparedBitmap bitmap;
    // A source rectangle wholly outside the surface draws nothing.
    if (!PrepareBitmap(pdev, source, xlate, &sourceRect, effective, bitmap)) return TRUE;
    if (combined) MarkReadsDestination(pdev);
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
