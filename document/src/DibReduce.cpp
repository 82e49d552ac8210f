/*
 * Repacks uncompressed device-independent bitmaps into one buffer that holds a 40-byte header, the
 * colour table and the rows. One function counts the distinct colours and rewrites the pixels at
 * 1, 4, 8 or 24 bits; the other cuts out a rectangle at the same depth. They share no state and do
 * not call each other. Both compare the size of the pixel data with the header before reading any
 * pixel, and a FALSE return leaves packed as it was.
 */
#include "DibReduce.h"

#include "Rop3.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace {

// 0x00RRGGBB of the pixel at x of a row.
DWORD PixelColor(const BYTE* row, LONG x, WORD depth, const BYTE* table, DWORD tableEntries, const CRgb555Format& f) {
    switch (depth) {
    case 8: {
        BYTE index = row[x];
        // A pixel may point past a short colour table; it then counts as black and nothing is read
        // beyond the table.
        if (index >= tableEntries) return 0;
        const BYTE* e = table + 4 * index;
        return static_cast<DWORD>(e[2]) << 16 | e[1] << 8 | e[0];
    }
    case 16: {
        // GetColor gives red in the low byte, so red and blue trade places: 0x000000FF, pure red,
        // becomes 0x00FF0000.
        COLORREF c = f.GetColor(static_cast<WORD>(row[2 * x] | row[2 * x + 1] << 8));
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    }
    case 24: {
        const BYTE* p = row + 3 * x;
        return static_cast<DWORD>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    // At 32 bits the fourth byte is left out, so pixels that differ only there count as one
    // colour.
    default: {
        const BYTE* p = row + 4 * x;
        return static_cast<DWORD>(p[2]) << 16 | p[1] << 8 | p[0];
    }
    }
}

}  // namespace

// Works in two passes: the first collects the distinct colours and settles the depth, the second
// looks up each pixel again and writes it. FALSE also covers a bitmap that would gain nothing.
BOOL ReduceDibColours(const VtBitmapInfoHeader& header, const BYTE* colorTable, DWORD tableBytes, const BYTE* bits,
                      uint64_t bitsSize, std::vector<BYTE>& packed) {
    const WORD depth = header.bitCount;
    if (header.compression != 0 || (depth != 8 && depth != 16 && depth != 24 && depth != 32)) return FALSE;
    if (header.width <= 0 || header.height == 0) return FALSE;
    const uint64_t width = static_cast<uint64_t>(header.width);
    const uint64_t height = header.height < 0 ? -static_cast<int64_t>(header.height) : header.height;
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits need 120 bits, (120 + 31) / 32 =
    // 4 units, 16 bytes.
    const uint64_t rowBytes = (width * depth + 31) / 32 * 4;
    if (rowBytes * height > bitsSize || width > 0x7FFFFFFF) return FALSE;
    const DWORD tableEntries = depth == 8 ? tableBytes / 4 : 0;
    const CRgb555Format format;

    // The distinct colours in pixel order, up to the 257th.
    std::vector<DWORD> palette;
    std::unordered_map<DWORD, int> index;
    bool previousValid = false;
    DWORD previous = 0;
    for (uint64_t y = 0; y < height && palette.size() <= 256; ++y) {
        const BYTE* row = bits + y * rowBytes;
        for (uint64_t x = 0; x < width; ++x) {
            DWORD c = PixelColor(row, static_cast<LONG>(x), depth, colorTable, tableEntries, format);
            if (previousValid && c == previous) continue;
            previous = c;
            previousValid = true;
            if (index.emplace(c, static_cast<int>(palette.size())).second) {
                palette.push_back(c);
                if (palette.size() > 256) break;
            }
        }
    }
    int target;
    if (palette.size() > 256) {
        if (depth != 16 && depth != 32) return FALSE;
        target = 24;
    } else {
        target = palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
    }
    // The new depth must be smaller, except for 16-bit sources, which are rewritten even at 24
    // bits.
    if (depth != 16 && target >= depth) return FALSE;

    if (target <= 8) {
        // Black first, then white to the last used entry, found again after the first swap
        // so that the two swaps never undo each other.
        auto swapEntries = [&](size_t a, size_t b) {
            if (a == b) return;
            std::swap(palette[a], palette[b]);
            index[palette[a]] = static_cast<int>(a);
            index[palette[b]] = static_cast<int>(b);
        };
        // Colours found as white, black, red: black goes to 0, giving black, white, red; white
        // then goes to 2, giving black, red, white.
        auto black = index.find(0x000000);
        if (black != index.end()) swapEntries(0, static_cast<size_t>(black->second));
        auto white = index.find(0xFFFFFF);
        if (white != index.end() && palette.size() > 1) swapEntries(palette.size() - 1, static_cast<size_t>(white->second));
    }

    const uint64_t newRowBytes = (width * static_cast<uint64_t>(target) + 31) / 32 * 4;
    const DWORD entries = target <= 8 ? 1u << target : 0;
    const uint64_t total = 40 + 4ull * entries + newRowBytes * height;
    if (total > 0x7FFFFFFF) return FALSE;
    packed.assign(static_cast<size_t>(total), 0);
    BYTE* out = packed.data();
    auto put32 = [](BYTE* p, DWORD v) {
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
        p[2] = static_cast<BYTE>(v >> 16);
        p[3] = static_cast<BYTE>(v >> 24);
    };
    VtBitmapInfoHeader h = header;
    h.bitCount = static_cast<WORD>(target);
    h.sizeImage = static_cast<DWORD>(newRowBytes * height);
    // The table is written in full (2^depth entries), so clrUsed stays 0.
    h.clrUsed = 0;
    h.clrImportant = 0;
    WriteBitmapInfoHeader(h, out);
    // Low byte first, 0x00RRGGBB is stored as blue, green, red, zero, the order of a table entry.
    // At 24 bits there is no table, though the palette holds 257 colours.
    for (size_t i = 0; i < palette.size() && target <= 8; ++i) put32(out + 40 + 4 * i, palette[i]);
    BYTE* newBits = out + 40 + 4 * entries;
    for (uint64_t y = 0; y < height; ++y) {
        const BYTE* row = bits + y * rowBytes;
        BYTE* dst = newBits + y * newRowBytes;
        for (uint64_t x = 0; x < width; ++x) {
            DWORD c = PixelColor(row, static_cast<LONG>(x), depth, colorTable, tableEntries, format);
            if (target == 24) {
                dst[3 * x] = static_cast<BYTE>(c);
                dst[3 * x + 1] = static_cast<BYTE>(c >> 8);
                dst[3 * x + 2] = static_cast<BYTE>(c >> 16);
                continue;
            }
            // The lookup finds every pixel's colour, because at 8 bits or less the first pass ran
            // through the whole bitmap.
            const BYTE i = static_cast<BYTE>(index[c]);
            if (target == 8) {
                dst[x] = i;
            } else if (target == 4) {
                // The left pixel of a pair takes the high half: x = 5 goes to the low half of byte
                // 2. The OR relies on the zeroed buffer.
                dst[x / 2] |= (x & 1) ? i : static_cast<BYTE>(i << 4);
            } else if (i) {
                dst[x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            }
        }
    }
    return TRUE;
}

// The rectangle counts from the top as shown, right and bottom exclusive, and is clipped to the
// bitmap. FALSE with *empty set means nothing is left of it; FALSE without it means an unsupported
// or short bitmap, or a rectangle that covers everything and needs no cut.
BOOL CropDib(const VtBitmapInfoHeader& header, const BYTE* colorTable, DWORD tableBytes, const BYTE* bits,
             uint64_t bitsSize, const RECT& source, std::vector<BYTE>& packed, VtBitmapInfoHeader* cut,
             BOOL* empty) {
    *empty = FALSE;
    const WORD depth = header.bitCount;
    if (header.compression != 0 || header.width <= 0 || header.height == 0 ||
        (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32))
        return FALSE;
    const LONG width = header.width;
    const LONG height = header.height < 0 ? -header.height : header.height;
    const RECT r{std::max<LONG>(source.left, 0), std::max<LONG>(source.top, 0), std::min<LONG>(source.right, width),
                 std::min<LONG>(source.bottom, height)};
    if (r.right <= r.left || r.bottom <= r.top) {
        *empty = TRUE;
        return FALSE;
    }
    if (r.left == 0 && r.top == 0 && r.right == width && r.bottom == height) return FALSE;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * depth + 31) / 32 * 4;
    if (rowBytes * static_cast<uint64_t>(height) > bitsSize) return FALSE;
    const LONG w = r.right - r.left, h = r.bottom - r.top;
    const uint64_t newRowBytes = (static_cast<uint64_t>(w) * depth + 31) / 32 * 4;
    packed.assign(40 + tableBytes + newRowBytes * h, 0);
    VtBitmapInfoHeader out = header;
    out.width = w;
    // Keeping the sign keeps the row order of the source.
    out.height = header.height < 0 ? -h : h;
    out.sizeImage = static_cast<DWORD>(newRowBytes * h);
    WriteBitmapInfoHeader(out, packed.data());
    *cut = out;
    if (tableBytes) std::memcpy(packed.data() + 40, colorTable, tableBytes);
    BYTE* dst = packed.data() + 40 + tableBytes;
    for (LONG row = 0; row < h; ++row) {
        // Shown row r.top + row; bottom-up bitmaps store their last row first.
        const LONG shown = r.top + row;
        // With a bottom-up height of 10 and a cut of 3 rows from row 2, the first shown row is
        // read from stored row 7 and written to row 2.
        const LONG stored = header.height > 0 ? height - 1 - shown : shown;
        const LONG outStored = header.height > 0 ? h - 1 - row : row;
        const BYTE* from = bits + static_cast<uint64_t>(stored) * rowBytes;
        BYTE* to = dst + static_cast<uint64_t>(outStored) * newRowBytes;
        if (depth >= 8) {
            std::memcpy(to, from + static_cast<uint64_t>(r.left) * (depth / 8), static_cast<size_t>(w) * (depth / 8));
            continue;
        }
        const int perByte = 8 / depth;
        const BYTE mask = static_cast<BYTE>((1 << depth) - 1);
        for (LONG x = 0; x < w; ++x) {
            const LONG sx = r.left + x;
            // The leftmost pixel sits in the highest bits. At 4 bits, sx = 3 gives shift 8 - 4 * 2
            // = 0, the low half of byte 1, and x = 0 gives 4, the high half.
            const int sshift = 8 - depth * (sx % perByte + 1), dshift = 8 - depth * (x % perByte + 1);
            const BYTE value = static_cast<BYTE>((from[sx / perByte] >> sshift) & mask);
            to[x / perByte] |= static_cast<BYTE>(value << dshift);
        }
    }
    return TRUE;
}
