// Bitmaps: device-dependent bitmaps, DIB sections and the transfer of their pixels.
#include <win/sync.h>
#include <algorithm>
#include <cstring>

#include "Dib.h"
#include "GdiObjects.h"

namespace orv::gdi {

namespace {

// Turns DIB headers into a DibFormat and moves pixels between callers' buffers and bitmap objects.
// ParseAnyDib checks a header and extracts size, masks and palette; WrapDib lays a Surface over
// the caller's memory in that format, and ConvertPixels copies between two surfaces, which is how
// SetDIBits and GetDIBits work. Bitmaps live in the shared HandleTable: creators add them there,
// and the other calls look them up by handle or through the context that has them selected. Failed
// parsing sets the last error and stops the caller before any pixel is touched.
bool ParseAnyDib(const BITMAPINFO* info, UINT usage, DibFormat& format, bool runLength) {
    if (!info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    bool goodSize = h.biSize == 40 || h.biSize == 52 || h.biSize == 56 || h.biSize == 108 || h.biSize == 124;
    bool goodDepth = h.biBitCount == 1 || h.biBitCount == 4 || h.biBitCount == 8 || h.biBitCount == 16 ||
                     h.biBitCount == 24 || h.biBitCount == 32;
    bool goodCompression = h.biCompression == BI_RGB ||
                           (h.biCompression == BI_BITFIELDS && (h.biBitCount == 16 || h.biBitCount == 32)) ||
                           // Run-length pictures are bottom-up, their codes' length in biSizeImage.
                           (runLength && h.biHeight > 0 && h.biSizeImage > 0 &&
                            ((h.biCompression == BI_RLE8 && h.biBitCount == 8) ||
                             (h.biCompression == BI_RLE4 && h.biBitCount == 4)));
    // The limits on height keep the negation below from overflowing, and zero planes are accepted
    // as if they were one.
    if (!goodSize || !goodDepth || !goodCompression || h.biWidth <= 0 || h.biWidth > 0x10000 || h.biHeight == 0 ||
        h.biHeight < -0x10000 || h.biHeight > 0x10000 || (h.biPlanes != 1 && h.biPlanes != 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    format.width = h.biWidth;
    format.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    format.bottomUp = h.biHeight > 0;
    format.bitsPerPixel = h.biBitCount;
    format.compression = h.biCompression;
    // Nonzero only for run-length pictures, where it tells DecodeRunLength how many bytes it may
    // read.
    format.codedBytes = h.biCompression == BI_RLE8 || h.biCompression == BI_RLE4 ? h.biSizeImage : 0;
    const BYTE* after = reinterpret_cast<const BYTE*>(info) + h.biSize;
    // Grows below by the masks and colour table that follow the header, so it ends as the distance
    // from `info` to the end of these tables.
    format.headerBytes = h.biSize;
    format.masks[0] = format.masks[1] = format.masks[2] = 0;
    if (h.biCompression == BI_BITFIELDS) {
        // Masks follow a 40-byte header; longer headers hold them in place.
        const BYTE* masks = h.biSize == 40 ? after : reinterpret_cast<const BYTE*>(info) + 40;
        std::memcpy(format.masks, masks, sizeof format.masks);
        if (h.biSize == 40) {
            after += 12;
            format.headerBytes += 12;
        }
        // A channel without bits is refused here, because all-zero masks in a Surface stand for
        // the default layout.
        if (!format.masks[0] || !format.masks[1] || !format.masks[2]) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    }
    format.palette.clear();
    if (h.biBitCount <= 8) {
        DWORD full = 1u << h.biBitCount;
        // Zero, or a count not below the full table, means a full table. A 4-bit picture with
        // biClrUsed 5 copies 5 entries (20 bytes), so a 40-byte header gives headerBytes 60. The
        // other 11 entries stay black, and every possible index still finds one.
        DWORD used = h.biClrUsed && h.biClrUsed < full ? h.biClrUsed : full;
        format.palette.resize(full, RGBQUAD{0, 0, 0, 0});
        std::memcpy(format.palette.data(), after, used * sizeof(RGBQUAD));
        format.headerBytes += used * sizeof(RGBQUAD);
    }
    return true;
}

}  // namespace

// Refuses run-length pictures, so callers can treat the bits as plain rows.
bool ParseDib(const BITMAPINFO* info, UINT usage, DibFormat& format) { return ParseAnyDib(info, usage, format, false); }

// Also accepts RLE4 and RLE8. The format then describes coded bytes, so such a picture has to go
// through DecodeRunLength before WrapDib can address its rows.
bool ParseDrawnDib(const BITMAPINFO* info, UINT usage, DibFormat& format) {
    return ParseAnyDib(info, usage, format, true);
}

// Expands the codes into plain rows and rewrites `format` to match, so the result can be handed to
// WrapDib with the same format. `codes` must hold format.codedBytes bytes. Truncated codes end the
// picture early, and pixels never written keep index 0.
std::vector<BYTE> DecodeRunLength(DibFormat& format, const BYTE* codes) {
    const bool four = format.compression == BI_RLE4;
    const LONG width = format.width, height = format.height;
    const size_t rowBytes = static_cast<size_t>(Surface::RowBytes(width, format.bitsPerPixel)), size = format.codedBytes;
    std::vector<BYTE> pixels(rowBytes * static_cast<size_t>(height), 0);
    LONG x = 0, y = 0;  // y counts rows from the bottom, as they lie in memory
    // Writes one index and moves right. At the right edge x stays at width, so surplus pixels are
    // dropped, not wrapped, until a line end resets x. In RLE4 the even x is the high half of the
    // byte and the odd x the low half, and the other half is kept.
    auto put = [&](BYTE value) {
        if (x < width && y < height) {
            BYTE& byte = pixels[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(four ? x / 2 : x)];
            if (!four)
                byte = value;
            else
                byte = (x % 2) ? BYTE((byte & 0xF0) | (value & 0x0F)) : BYTE((byte & 0x0F) | value << 4);
        }
        if (x < width) ++x;
    };
    size_t at = 0;
    // Both bytes of a code must be present, and reaching the top row ends the picture even if
    // codes remain.
    while (at + 2 <= size && y < height) {
        const BYTE count = codes[at], value = codes[at + 1];
        at += 2;
        // In RLE4 the bytes 03 45 give the indices 4, 5, 4; in RLE8 they give 0x45 three times.
        if (count) {
            // An encoded run: one index, or two alternating in RLE4.
            for (int k = 0; k < count && x < width; ++k) put(four ? ((k % 2) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of the line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of the picture
            break;
        } else if (value == 2) {  // a move right and up
            if (at + 2 > size) break;
            // Clamped to the edges, so a move past the right side only discards what follows on
            // that line, and one past the top ends the loop.
            x = std::min<LONG>(width, x + codes[at]);
            y = std::min<LONG>(height, y + codes[at + 1]);
            at += 2;
        } else {  // an absolute run of `value` indices, padded to a whole word
            // Five RLE4 indices take (5 + 1) / 2 = 3 bytes, and the step at the end skips 4
            // because of the padding.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            // When the codes end inside the run, only the indices actually present are drawn.
            const size_t available = std::min(bytes, size - at);
            for (size_t k = 0; k < size_t(value) && (four ? k / 2 : k) < available && x < width; ++k) {
                const BYTE b = codes[at + (four ? k / 2 : k)];
                put(four ? ((k % 2) ? b & 0x0F : b >> 4) : b);
            }
            at += std::min(size - at, (bytes + 1) & ~size_t(1));
        }
    }
    // The pixels are now uncompressed, and clearing these fields keeps the format from being
    // decoded a second time.
    format.compression = BI_RGB;
    format.codedBytes = 0;
    format.bottomUp = true;
    return pixels;
}

// Copies no pixels: the surface points into `bits`, which must outlive it. Rows are addressed from
// the top whatever the memory order. With 32-byte rows and height 3, a bottom-up picture gets
// scan0 = base + 64 and stride -32, so row 2 lies at base.
Surface WrapDib(const DibFormat& format, const void* bits) {
    Surface s;
    s.width = format.width;
    s.height = format.height;
    s.bitsPerPixel = format.bitsPerPixel;
    std::ptrdiff_t rowBytes = Surface::RowBytes(format.width, format.bitsPerPixel);
    // The const is dropped because the same wrapper serves as a source in SetDIBits and as a
    // destination in GetDIBits.
    BYTE* base = const_cast<BYTE*>(static_cast<const BYTE*>(bits));
    if (format.bottomUp) {
        s.scan0 = base + rowBytes * (format.height - 1);
        s.stride = -rowBytes;
    } else {
        s.scan0 = base;
        s.stride = rowBytes;
    }
    s.palette = format.palette;
    std::memcpy(s.masks, format.masks, sizeof s.masks);
    return s;
}

namespace {

// Decides whether raw pixel values can be copied unchanged. Indexed surfaces need identical
// palettes, because the same index must mean the same colour on both sides.
bool SameFormat(const Surface& a, const Surface& b) {
    if (a.bitsPerPixel != b.bitsPerPixel) return false;
    if (a.bitsPerPixel <= 8) {
        return a.palette.size() == b.palette.size() &&
               std::memcmp(a.palette.data(), b.palette.data(), a.palette.size() * sizeof(RGBQUAD)) == 0;
    }
    if (a.bitsPerPixel == 24) return true;
    // All-zero masks mean the default layout: compare what the pixels mean.
    for (DWORD probe : {DWORD(RGB(255, 0, 0)), DWORD(RGB(0, 255, 0)), DWORD(RGB(0, 0, 255))})
        if (a.PixelOf(probe) != b.PixelOf(probe)) return false;
    return true;
}

}  // namespace

// Copies the overlap of the two surfaces from their top left corners, without scaling. `to` is
// const only as a description; the pixels it points at are written.
void ConvertPixels(const Surface& from, const Surface& to) {
    int width = std::min(from.width, to.width), height = std::min(from.height, to.height);
    if (SameFormat(from, to)) {
        size_t bytes = static_cast<size_t>((static_cast<std::ptrdiff_t>(width) * from.bitsPerPixel + 7) / 8);
        for (int y = 0; y < height; ++y) {
            // A row that ends inside a byte goes pixel by pixel, so the bits past the width in the
            // target keep their values. A 1-bit row 10 pixels wide would otherwise overwrite 6
            // foreign bits.
            if (from.bitsPerPixel < 8 && width * from.bitsPerPixel % 8) {
                for (int x = 0; x < width; ++x) to.SetPixel(x, y, from.GetPixel(x, y));
            } else {
                std::memcpy(to.Row(y), from.Row(y), bytes);
            }
        }
        return;
    }
    // Each palette colour is matched to the target once and then looked up for each pixel. An
    // index beyond the palette becomes pixel value 0.
    std::vector<DWORD> map;
    if (from.bitsPerPixel <= 8)
        for (const RGBQUAD& q : from.palette) map.push_back(to.PixelOf(RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            DWORD p = from.GetPixel(x, y);
            to.SetPixel(x, y, !map.empty() ? (p < map.size() ? map[p] : 0) : to.PixelOf(from.ColorOf(p)));
        }
}

// With no buffer it returns the size needed. A DIB section fills a DIBSECTION when the buffer has
// room for one and otherwise falls back to the plain BITMAP; anything smaller than that is an
// error.
int BitmapObjectInfo(const BitmapObject& bitmap, int size, LPVOID buffer) {
    const Surface& s = *bitmap.surface;
    BITMAP info{};
    info.bmWidth = s.width;
    info.bmHeight = s.height;
    info.bmWidthBytes = static_cast<LONG>(Surface::RowBytes(s.width, s.bitsPerPixel));
    // Device-dependent rows are reported in 16-bit units: 17 pixels at 1 bit give (17 + 15) / 16 *
    // 2 = 4 bytes.
    if (!bitmap.dibSection) info.bmWidthBytes = ((s.width * s.bitsPerPixel + 15) / 16) * 2;
    info.bmPlanes = 1;
    info.bmBitsPixel = static_cast<WORD>(s.bitsPerPixel);
    // Callers expect the lowest address of the pixels, which for a bottom-up section is its last
    // row.
    if (bitmap.dibSection) info.bmBits = bitmap.bottomUp ? s.Row(s.height - 1) : s.scan0;
    if (!buffer) return static_cast<int>(bitmap.dibSection ? sizeof(DIBSECTION) : sizeof(BITMAP));
    if (bitmap.dibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION section{};
        section.dsBm = info;
        BITMAPINFOHEADER& h = section.dsBmih;
        h.biSize = sizeof h;
        h.biWidth = s.width;
        h.biHeight = bitmap.bottomUp ? s.height : -s.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(s.bitsPerPixel);
        h.biCompression = bitmap.compression;
        h.biSizeImage = static_cast<DWORD>(info.bmWidthBytes * s.height);
        h.biClrUsed = s.bitsPerPixel <= 8 ? static_cast<DWORD>(s.palette.size()) : 0;
        std::memcpy(section.dsBitfields, s.masks, sizeof s.masks);
        section.dshSection = bitmap.section;
        section.dsOffset = bitmap.sectionOffset;
        std::memcpy(buffer, &section, sizeof section);
        return sizeof section;
    }
    if (size < static_cast<int>(sizeof(BITMAP))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::memcpy(buffer, &info, sizeof info);
    return sizeof info;
}

namespace {

// Sets the error itself, so callers just return on null. The shared pointer keeps the bitmap alive
// for the caller even if its handle is removed meanwhile.
std::shared_ptr<BitmapObject> FindBitmap(HBITMAP bitmap) {
    auto found = HandleTable::Instance().FindAs<BitmapObject>(bitmap, OBJ_BITMAP);
    if (!found) SetLastError(ERROR_INVALID_HANDLE);
    return found;
}

HBITMAP AddBitmap(std::shared_ptr<BitmapObject> bitmap) {
    return static_cast<HBITMAP>(HandleTable::Instance().Add(std::move(bitmap)));
}

// The depth of bitmaps compatible with a context: its bitmap's for a memory context,
// the screen's otherwise.
int CompatibleDepth(HDC dc) {
    auto context = HandleTable::Instance().FindDc(dc);
    // A memory context takes the depth of its selected bitmap, so one holding a monochrome bitmap
    // leads to monochrome compatible bitmaps.
    if (context && context->Type() == OBJ_MEMDC && context->state.bitmap)
        return std::static_pointer_cast<BitmapObject>(context->state.bitmap)->surface->bitsPerPixel;
    return 32;
}

// The pixels of a DIB section in a file mapping, `offset` bytes in: a view of the mapping
// from the granule that holds the offset, unmapped with the last user of the pixels. Null
// with the mapping's error when the pixels do not lie inside it.
std::shared_ptr<Surface> SectionSurface(const DibFormat& format, HANDLE section, DWORD offset) {
    constexpr DWORD kGranule = 65536;  // where views of a mapping may start
    const std::ptrdiff_t bytes = Surface::ByteSize(format.width, format.height, format.bitsPerPixel);
    // The offset must be a multiple of 4, and a byte size of zero means there is nothing to map.
    if (offset % sizeof(DWORD) != 0 || bytes == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // For offset 70000 the view starts at 65536 and the pixels begin 4464 bytes into it, so the
    // view is lengthened by those 4464 bytes.
    const DWORD start = offset - offset % kGranule;
    void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, start, static_cast<SIZE_T>(offset - start + bytes));
    if (!view) return nullptr;
    std::shared_ptr<BYTE[]> mapped(static_cast<BYTE*>(view), [](BYTE* p) { UnmapViewOfFile(p); });
    // Shares ownership with `mapped` but points at the pixels. UnmapViewOfFile needs the start of
    // the view, which the deleter still receives when the last owner goes.
    std::shared_ptr<BYTE[]> pixels(mapped, mapped.get() + (offset - start));
    auto surface = Surface::Over(std::move(pixels), format.width, format.height, format.bitsPerPixel, format.bottomUp);
    if (!surface) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return surface;
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // An empty size is not an error: the caller gets a stock object's handle instead of a new
    // bitmap.
    if (width == 0 || height == 0) return static_cast<HBITMAP>(StockObject(-1)->Handle());
    if (planes != 1 || width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Odd depths are rounded up to the next supported one, so 0 becomes 1 and 5 becomes 8.
    int depth = bitsPerPixel <= 1 ? 1 : bitsPerPixel <= 4 ? 4 : bitsPerPixel <= 8 ? 8 : bitsPerPixel <= 16 ? 16
              : bitsPerPixel <= 24 ? 24 : 32;
    if (bitsPerPixel > 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto surface = Surface::Make(width, height, depth);
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Index 0 is black and index 1 white, the usual meaning of a monochrome bitmap.
    if (depth == 1) surface->palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    if (bits) {
        // Device-dependent rows are rounded to 16 bits.
        size_t rowBytes = static_cast<size_t>(((width * depth + 15) / 16) * 2);
        for (int y = 0; y < height; ++y)
            std::memcpy(surface->Row(y), static_cast<const BYTE*>(bits) + rowBytes * y, rowBytes);
    }
    return AddBitmap(std::make_shared<BitmapObject>(surface));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    // Checked here because CompatibleDepth answers 32 for an unknown context instead of failing.
    if (!HandleTable::Instance().FindDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return CreateBitmap(width, height, 1, static_cast<UINT>(CompatibleDepth(dc)), nullptr);
}

// The context is ignored, and only RGB colour tables are accepted. Pixels come from the caller's
// file mapping when `section` is given and from new memory otherwise; the format's palette and
// masks are attached to the surface in both cases.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
    // Cleared first, so each failure below leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    DibFormat format;
    if (!ParseDib(info, usage, format)) return nullptr;
    std::shared_ptr<Surface> surface;
    if (section) {
        surface = SectionSurface(format, section, offset);
        // Returns at once to keep the error SectionSurface has set, which the memory check below
        // would replace.
        if (!surface) return nullptr;
    } else {
        surface = Surface::Make(format.width, format.height, format.bitsPerPixel, format.bottomUp);
    }
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    surface->palette = format.palette;
    std::memcpy(surface->masks, format.masks, sizeof surface->masks);
    auto bitmap = std::make_shared<BitmapObject>(surface, true);
    bitmap->bottomUp = format.bottomUp;
    bitmap->compression = format.compression;
    bitmap->section = section;
    bitmap->sectionOffset = section ? offset : 0;
    if (bits) *bits = surface->storage.get();
    return AddBitmap(bitmap);
}

// `header` gives the size and whether the bitmap is monochrome, while `info` describes the bits
// that fill it. Any other depth in `header` is ignored in favour of the context's.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LONG height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bitmap = header->biBitCount == 1 ? CreateBitmap(header->biWidth, height, 1, 1, nullptr)
                                             : CreateCompatibleBitmap(dc, header->biWidth, height);
    // A bitmap that could not be filled is deleted, so the caller never receives a handle to one
    // without its pixels.
    if (bitmap && (init & CBM_INIT) && bits &&
        !SetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits, info, usage)) {
        DeleteObject(bitmap);
        return nullptr;
    }
    return bitmap;
}

// Writes a band of scan lines into the bitmap, converting to its format. The result is the number
// of lines taken from the buffer, which can exceed the rows that fit in the bitmap.
int SetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto bitmap = FindBitmap(handle);
    DibFormat format;
    if (!bitmap || !bits || !ParseDib(info, usage, format)) return 0;
    const Surface& target = *bitmap->surface;
    if (start >= static_cast<UINT>(format.height)) return 0;
    // Clamped before the sum below, so `start + lines` never passes the picture's height.
    lines = std::min<UINT>(lines, static_cast<UINT>(format.height) - start);
    // The buffer holds `lines` scan lines from scan line `start`, which counts from the bottom
    // of a bottom-up picture and from the top of a top-down one.
    int firstRow = format.bottomUp ? format.height - static_cast<int>(start + lines) : static_cast<int>(start);
    if (firstRow >= target.height) return 0;
    DibFormat bandFormat = format;
    bandFormat.height = static_cast<int>(lines);
    Surface band = WrapDib(bandFormat, bits);
    // Narrowed only after wrapping, because the stride has to follow the full width of the
    // caller's rows.
    band.width = std::min(band.width, target.width);
    band.height = std::min<int>(static_cast<int>(lines), target.height - firstRow);
    // The copy of the surface shares the pixels. Moving scan0 to the first row makes row 0 of the
    // band land there.
    Surface into = target;
    into.scan0 = target.Row(firstRow);
    into.height = band.height;
    ConvertPixels(band, into);
    return static_cast<int>(lines);
}

// Has three uses: a zero biBitCount asks for a description of the bitmap, null `bits` asks for the
// header and colour table only, and otherwise a band of lines is converted into the buffer. `info`
// is written to in each case.
int GetDIBits(HDC, HBITMAP handle, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
    auto bitmap = FindBitmap(handle);
    if (!bitmap) return 0;
    if (!info || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const Surface& source = *bitmap->surface;
    BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biBitCount == 0) {
        // Describe the bitmap.
        h.biWidth = source.width;
        h.biHeight = source.height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(source.bitsPerPixel);
        h.biCompression = source.bitsPerPixel == 16 || source.bitsPerPixel == 32 ? BI_BITFIELDS : BI_RGB;
        h.biSizeImage = static_cast<DWORD>(Surface::RowBytes(source.width, source.bitsPerPixel) * source.height);
        h.biClrUsed = 0;
        if (h.biCompression == BI_BITFIELDS) {
            // Converting pure red, green and blue yields the three masks even when the surface
            // stores zero masks for its default layout.
            Surface probe = source;
            DWORD masks[3] = {probe.PixelOf(RGB(255, 0, 0)), probe.PixelOf(RGB(0, 255, 0)),
                              probe.PixelOf(RGB(0, 0, 255))};
            std::memcpy(info->bmiColors, masks, sizeof masks);
        }
        return 1;
    }
    DibFormat format;
    // The caller's buffer holds a full colour table for the depth asked for.
    if (h.biBitCount <= 8) h.biClrUsed = 0;
    if (!ParseDib(info, usage, format)) return 0;
    if (h.biBitCount <= 8) {
        // The colour table comes from the bitmap when the depth matches, else a standard one.
        std::vector<RGBQUAD> table = source.bitsPerPixel == h.biBitCount ? source.palette
                                                                          : Surface::Make(1, 1, h.biBitCount)->palette;
        if (h.biBitCount == 1 && source.bitsPerPixel != 1) table = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        // Padded to the full table, 16 entries for 4 bits, since the caller's memory is filled
        // from it and a palette may be shorter.
        table.resize(size_t{1} << h.biBitCount, RGBQUAD{0, 0, 0, 0});
        std::memcpy(info->bmiColors, table.data(), table.size() * sizeof(RGBQUAD));
        // The conversion must match colours against the table just returned, not the caller's old
        // entries that ParseDib picked up.
        format.palette = table;
    }
    h.biSizeImage = static_cast<DWORD>(format.ImageBytes());
    // Placed after the table and image size are filled in, so a first call can learn how large a
    // buffer to allocate.
    if (!bits) return static_cast<int>(format.height);
    if (format.width != source.width || format.height != source.height) {
        // Other sizes read the overlapping part.
        format.width = std::min(format.width, source.width);
    }
    if (start >= static_cast<UINT>(format.height)) return 0;
    lines = std::min<UINT>(lines, static_cast<UINT>(format.height) - start);
    // The buffer receives `lines` scan lines from its start, from scan line `start`, which
    // counts from the bottom of a bottom-up picture and from the top of a top-down one.
    int firstRow = format.bottomUp ? format.height - static_cast<int>(start + lines) : static_cast<int>(start);
    if (firstRow >= source.height) return 0;
    DibFormat bandFormat = format;
    bandFormat.height = static_cast<int>(lines);
    Surface band = WrapDib(bandFormat, bits);
    // A band that runs past the bitmap's last row is filled only as far as rows exist; the return
    // value still counts all its lines.
    band.height = std::min<int>(static_cast<int>(lines), source.height - firstRow);
    Surface from = source;
    from.scan0 = source.Row(firstRow);
    from.height = band.height;
    ConvertPixels(from, band);
    return static_cast<int>(lines);
}

// Copies rows from the top down, packed to 16-bit units. With null `bits` it returns the total
// size.
LONG GetBitmapBits(HBITMAP handle, LONG size, void* bits) {
    auto bitmap = FindBitmap(handle);
    if (!bitmap) return 0;
    const Surface& s = *bitmap->surface;
    LONG rowBytes = ((s.width * s.bitsPerPixel + 15) / 16) * 2;
    LONG total = rowBytes * s.height;
    if (!bits) return total;
    LONG copied = 0;
    // Only whole rows are copied: a 10-byte buffer and 4-byte rows give 8 bytes.
    for (int y = 0; y < s.height && copied + rowBytes <= size; ++y, copied += rowBytes)
        std::memcpy(static_cast<BYTE*>(bits) + copied, s.Row(y), static_cast<size_t>(rowBytes));
    return copied;
}

// Works on the bitmap selected in the context. Bitmaps deeper than 8 bits have no table and give
// 0. Setting entries changes how existing indices are seen without touching the pixels.
static UINT ColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors, bool set) {
    auto context = HandleTable::Instance().FindDc(dc);
    if (!context || !colors || !context->state.bitmap) return 0;
    auto& surface = *std::static_pointer_cast<BitmapObject>(context->state.bitmap)->surface;
    if (surface.bitsPerPixel > 8 || start >= surface.palette.size()) return 0;
    // A 16-entry palette with start 10 and count 20 transfers 6 entries. The start was checked
    // above, so the subtraction cannot wrap.
    UINT n = std::min<UINT>(count, static_cast<UINT>(surface.palette.size()) - start);
    for (UINT i = 0; i < n; ++i) {
        if (set)
            surface.palette[start + i] = colors[i];
        else
            colors[i] = surface.palette[start + i];
    }
    return n;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
    return ColorTable(dc, start, count, colors, false);
}

UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
    // The const can be dropped because with `set` true the helper only reads from `colors`.
    return ColorTable(dc, start, count, const_cast<RGBQUAD*>(colors), true);
}
