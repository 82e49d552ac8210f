// Images: device-dependent bitmaps, DIBs and JPEG data become image XObjects in the
// temporary file, painted into the page with one "Do". Raster operations that leave one
// colour transparent become stencil masks or colour keys; identical images are written once.
#include "PdfFile.h"

#include <ArrayUtil.h>
#include <BitmapUtil.h>
#include <ByteStream.h>
#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <File.h>
#include <Jpeg.h>
#include <VtFormat.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <memory>

#include "DibHelpers.h"
#include "PdfObjectKey.h"

namespace {

std::atomic<int> g_imageCacheLimit{1000000};

constexpr BYTE kNotSrcCopy = 0x33;
constexpr BYTE kSrcAnd = 0x88;  // white is transparent
constexpr BYTE kDestOnly = 0xAA;
constexpr BYTE kB8 = 0xB8;
constexpr BYTE kBB = 0xBB;
constexpr BYTE kSrcCopy = 0xCC;
constexpr BYTE kSrcPaint = 0xEE;  // black is transparent

constexpr DWORD kBiRgb = 0;
constexpr DWORD kBiBitfields = 3;

// An image on its way to the writer: packed rows, top row first; 24-bit pixels in R, G, B
// order, fewer bits index the palette (RGB triplets, or the DIB's own table for a mask).
struct Raster {
    int width = 0;
    int height = 0;
    int bits = 0;
    std::vector<BYTE> data;
    std::vector<BYTE> palette;
};

size_t PackedRow(int width, int bits) { return (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8; }

// Channel masks of 16- and 32-bit pixels.
struct Masks {
    DWORD red = 0, green = 0, blue = 0;
};

BYTE Channel(DWORD pixel, DWORD mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const DWORD max = mask >> shift;
    return static_cast<BYTE>((((pixel & mask) >> shift) * 255u + max / 2) / max);
}

// Copies `width` pixels from column `left` of a row into a packed row: indexes stay as they
// are, 16-, 24- and 32-bit pixels (blue first in memory) become R, G, B.
void CopyRow(const BYTE* row, int left, int width, int bits, const Masks& masks, BYTE* out) {
    switch (bits) {
        case 1:
        case 4:
            std::memset(out, 0, PackedRow(width, bits));
            for (int x = 0; x < width; ++x) {
                const size_t from = static_cast<size_t>(left + x) * bits, to = static_cast<size_t>(x) * bits;
                const unsigned value = (row[from / 8] >> (8 - bits - from % 8)) & ((1u << bits) - 1);
                out[to / 8] |= static_cast<BYTE>(value << (8 - bits - to % 8));
            }
            return;
        case 8: std::memcpy(out, row + left, static_cast<size_t>(width)); return;
        case 24:
            for (int x = 0; x < width; ++x, out += 3) {
                const BYTE* p = row + 3 * static_cast<size_t>(left + x);
                out[0] = p[2];
                out[1] = p[1];
                out[2] = p[0];
            }
            return;
        default:  // 16 and 32
            for (int x = 0; x < width; ++x, out += 3) {
                const BYTE* p = row + static_cast<size_t>(left + x) * (bits / 8);
                const DWORD pixel = bits == 16 ? DWORD(p[0] | p[1] << 8)
                                               : DWORD(p[0] | p[1] << 8 | p[2] << 16 | DWORD(p[3]) << 24);
                out[0] = Channel(pixel, masks.red);
                out[1] = Channel(pixel, masks.green);
                out[2] = Channel(pixel, masks.blue);
            }
            return;
    }
}

int OutputBits(int bits) { return bits > 8 ? 24 : bits; }

// Cuts rows [top, top + height) and columns [left, left + width) out of a bitmap whose rows
// lie `stride` bytes apart (bottomUp: the last row first in memory).
bool CutRaster(const BYTE* bits, size_t stride, bool bottomUp, int totalRows, int left, int top, int width,
               int height, int bitCount, const Masks& masks, Raster& out) {
    out.width = width;
    out.height = height;
    out.bits = OutputBits(bitCount);
    const size_t row = PackedRow(width, out.bits);
    try {
        out.data.resize(row * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const int source = bottomUp ? totalRows - 1 - (top + y) : top + y;
        CopyRow(bits + static_cast<size_t>(source) * stride, left, width, bitCount, masks, &out.data[row * y]);
    }
    return true;
}

// Reads a packed DIB held as bytes (header, colour table, and the bits unless given apart).
// 0: damaged or of a kind no image is made of; 1: ready; 2: nothing to draw.
int ReadDib(const BYTE* dib, DWORD dibSize, const BYTE* bits, DWORD bitsSize, bool packPalette, Raster& out) {
    if (!dib) return 0;
    ByteReader in(dib, dibSize);
    BITMAPINFOHEADER h{};
    h.biSize = in.u32();
    h.biWidth = in.i32();
    h.biHeight = in.i32();
    h.biPlanes = in.u16();
    h.biBitCount = in.u16();
    h.biCompression = in.u32();
    h.biSizeImage = in.u32();
    h.biXPelsPerMeter = in.i32();
    h.biYPelsPerMeter = in.i32();
    h.biClrUsed = in.u32();
    h.biClrImportant = in.u32();
    if (!in.ok() || h.biSize < 40 || h.biSize > dibSize) return 0;
    const WORD depth = h.biBitCount;
    if (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) return 0;
    if (h.biCompression != kBiRgb && !(h.biCompression == kBiBitfields && (depth == 16 || depth == 32))) return 0;
    if (h.biWidth == 0 || h.biHeight == 0) return 2;
    WORD entries = 0, tableBytes = 0;
    int stride = 0, imageSize = 0;
    if (!GetDibInfo(&h, &entries, &tableBytes, &stride, &imageSize)) return 0;
    const size_t tableAt = h.biSize;
    if (tableAt + tableBytes > dibSize) return 0;

    Masks masks;
    if (depth == 16) masks = {0x7C00, 0x03E0, 0x001F};
    if (depth == 32) masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    if (h.biCompression == kBiBitfields) {
        // Larger headers hold the masks themselves; the 40-byte one is followed by them.
        ByteReader m(dib + (h.biSize >= 52 ? 40 : tableAt), 12);
        masks.red = m.u32();
        masks.green = m.u32();
        masks.blue = m.u32();
    }
    if (!bits) {
        bits = dib + tableAt + tableBytes;
        bitsSize = static_cast<DWORD>(dibSize - tableAt - tableBytes);
    }
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > bitsSize) return 0;
    if (!CutRaster(bits, static_cast<size_t>(stride), h.biHeight > 0, height, 0, 0, h.biWidth, height, depth, masks,
                   out))
        return 0;
    if (depth <= 8) {
        out.palette.assign(dib + tableAt, dib + tableAt + 4 * entries);
        if (packPalette) out.palette.resize(static_cast<size_t>(PackRgbTriplets(out.palette.data(), entries)));
    }
    return 1;
}

// The first run of palette entries equal to `value` (three bytes each), as "[first last]".
std::string PaletteRun(const BYTE* palette, int length, BYTE value) {
    int first = -1, last = -1;
    for (int i = 0; i + 3 <= length; i += 3) {
        const bool match = palette[i] == value && palette[i + 1] == value && palette[i + 2] == value;
        if (match) {
            if (first < 0) first = i / 3;
            last = i / 3;
        } else if (first >= 0) {
            break;
        }
    }
    if (first < 0) return std::string();
    char text[40];
    std::snprintf(text, sizeof text, "[%d %d]", first, last);
    return text;
}

}  // namespace

void SetImageCacheLimit(int bytes) { g_imageCacheLimit = bytes < 0 ? 0 : bytes; }
int GetImageCacheLimit() { return g_imageCacheLimit; }

void CPdfFile::ResetImagesAndOutlines() {
    nextImage_ = 1;
    imageCache_.clear();
    cachedBytes_ = 0;
    cacheOn_ = 1;
    patternKeys_.clear();
    patternKeys_.reserve(128);
    outlines_.clear();
    outlinesObject_ = -1;
    pageLinks_.clear();
}

PageRect CPdfFile::ToPageRect(const RECT* r) const {
    return PageRect{DevToX(r->left), DevToY(r->top), DevToX(r->right), DevToY(r->bottom)};
}

int CPdfFile::FindCachedImage(const BYTE* data, DWORD dataLength, const BYTE* palette, int paletteLength,
                              const std::string& form) {
    for (size_t i = 0; i < imageCache_.size(); ++i) {
        const ImageCacheEntry& e = *imageCache_[i];
        if (static_cast<DWORD>(e.dataLength) != dataLength || e.paletteLength != paletteLength || e.form != form)
            continue;
        if (std::memcmp(e.Data(), data, dataLength) != 0) continue;
        if (paletteLength != 0 && std::memcmp(e.Palette(), palette, static_cast<size_t>(paletteLength)) != 0)
            continue;
        return static_cast<int>(i);
    }
    return -1;
}

BOOL CPdfFile::CacheImage(int width, int height, int bits, const BYTE* data, DWORD dataLength, const BYTE* palette,
                          int paletteLength, const std::string& form, int procSet, int imageNumber) {
    if (!cacheOn_) return 1;
    const long long cost = static_cast<long long>(dataLength) + paletteLength;
    const long long limit = GetImageCacheLimit();
    while (cachedBytes_ + cost > limit) {
        // Entries that were reused are worth keeping; make room among the others.
        auto victim = std::find_if(imageCache_.begin(), imageCache_.end(),
                                   [](const std::unique_ptr<ImageCacheEntry>& e) { return e->useCount < 2; });
        if (victim == imageCache_.end()) {
            cacheOn_ = 0;
            return 1;
        }
        cachedBytes_ -= (*victim)->size;
        imageCache_.erase(victim);
    }
    auto entry = std::make_unique<ImageCacheEntry>();
    if (!entry->block.Alloc(static_cast<LONG>(cost), GMEM_MOVEABLE, 0)) return 0;
    std::memcpy(entry->block.GetPtr(), data, dataLength);
    if (paletteLength > 0) std::memcpy(entry->block.GetPtr() + dataLength, palette, static_cast<size_t>(paletteLength));
    entry->size = static_cast<int>(cost);
    entry->width = width;
    entry->height = height;
    entry->bits = bits;
    entry->dataLength = static_cast<int>(dataLength);
    entry->paletteLength = static_cast<WORD>(paletteLength);
    entry->form = form;
    entry->procSet = procSet;
    entry->imageNumber = imageNumber;
    entry->useCount = 1;
    cachedBytes_ += entry->size;
    imageCache_.push_back(std::move(entry));
    return 1;
}

BOOL CPdfFile::WriteImage(BYTE rop, const PageRect* rect, int width, int height, int bits, const BYTE* data,
                          DWORD dataLength, const BYTE* palette, int paletteLength, BOOL bottomUp, const char* filter,
                          BOOL asMask, int* objectOut, int maskObject, int* imageOut, const char* decode,
                          BOOL softMask) {
    const PdfGraphicsState entryState = req_;
    if (objectOut) *objectOut = 0;
    if (imageOut) *imageOut = 0;
    const bool dct = filter != nullptr && std::strstr(filter, "/DCTDecode") != nullptr;
    if (width <= 0 || height <= 0 || !data || dataLength > INT_MAX || (palette == nullptr && paletteLength != 0) ||
        paletteLength < 0) {
        ErrorBoxText("CPdfFile::WriteImage: no image to write");
        return 0;
    }
    const bool rawDepth = bits == 1 || bits == 4 || bits == 8 || bits == 24;
    if (dct ? !(bits == 8 || bits == 24 || bits == 32) : !rawDepth) {
        ErrorBoxText("CPdfFile::WriteImage: unsupported number of bits per pixel");
        return 0;
    }
    // An image is drawn into a page; one only written (a mask, a pattern's cell) may come
    // between pages and waits in the side file for the next.
    if (!asMask && !imageOut && nesting_ < 2) {
        ErrorBoxText("CPdfFile::WriteImage: no page is open to draw the image on");
        return 0;
    }
    if (!filter && static_cast<uint64_t>(PackedRow(width, bits)) * static_cast<uint64_t>(height) > dataLength) {
        ErrorBoxText("CPdfFile::WriteImage: the image data is shorter than its rows");
        return 0;
    }
    // A stencil mask has one bit per pixel; a deeper "mask" has no meaning as one and is
    // left out, so the bitmap it belongs to is drawn whole.
    if (asMask && bits != 1) return 1;
    // Only a reference to a mask image needs PDF 1.3; stencil masks are older than that.
    if (maskObject > 0) {
        const int allowed = RequireVersion(softMask ? kPdfVersion14 : kPdfVersion13);
        if (allowed < 0) return 0;
        if (allowed == 0) return 1;
    }
    if (asMask) rop = kDestOnly;

    // Monochrome bitmaps: the raster operation decides which colour is transparent.
    BYTE mono[6] = {};
    const char* stencilDecode = asMask ? "[0 1]" : nullptr;
    bool patternStencil = false;
    if (bits == 1 && !asMask && paletteLength >= 6) {
        std::memcpy(mono, palette, 6);
        const bool white0 = mono[0] == 0xFF && mono[1] == 0xFF && mono[2] == 0xFF;
        const bool white1 = mono[3] == 0xFF && mono[4] == 0xFF && mono[5] == 0xFF;
        switch (rop) {
            case kNotSrcCopy:
                std::swap_ranges(mono, mono + 3, mono + 3);
                rop = kSrcCopy;
                break;
            case kSrcAnd:
                if (std::all_of(mono, mono + 6, [](BYTE b) { return b == 0; })) {
                    mono[0] = mono[1] = mono[2] = 0xFF;
                    rop = kSrcPaint;
                }
                break;
            case kB8: {
                // A pattern brush paints the picture's black through it, as the pattern fill.
                if (req_.pattern != 0) {
                    rop = kSrcAnd;
                    patternStencil = true;
                    break;
                }
                const COLORREF brush = req_.brushColor;
                const BYTE entry0[3] = {GetRValue(brush), GetGValue(brush), GetBValue(brush)};
                if (entry0[0] == 0xFF && entry0[1] == 0xFF && entry0[2] == 0xFF) {
                    if (white1) std::memcpy(mono + 3, mono, 3);
                    rop = kBB;
                } else {
                    rop = kSrcAnd;
                }
                std::memcpy(mono, entry0, 3);
                break;
            }
            case kSrcPaint:
                if (white0) rop = kSrcAnd;
                break;
            default: break;
        }
        palette = mono;
        paletteLength = 6;
        if (rop == kSrcAnd || rop == kSrcPaint) {
            const BYTE* paint = rop == kSrcAnd ? mono : mono + 3;
            stencilDecode = rop == kSrcAnd ? "[0 1]" : "[1 0]";
            if (!patternStencil) SelectBrush(RGB(paint[0], paint[1], paint[2]));
        }
    }
    const bool stencil = stencilDecode != nullptr;
    if (!asMask && !imageOut && !FlushState(0)) return 0;

    // What the XObject says besides its name, size and data; "@" stands for the palette's
    // object number. It is part of the cache key, so only the same image is reused.
    char line[160];
    std::snprintf(line, sizeof line, "/Width %d\n/Height %d\n", width, height);
    std::string form = line;
    int procSet = 0;
    bool indexed = false;
    if (stencil) {
        std::snprintf(line, sizeof line, "/ImageMask true\n/Decode %s\n", stencilDecode);
        form += line;
    } else if (bits <= 8) {
        std::snprintf(line, sizeof line, "/BitsPerComponent %d\n", bits);
        form += line;
        if (dct) {
            form += "/ColorSpace /DeviceGray\n";
            procSet |= kProcSetImageC;
        } else if (paletteLength >= 3) {
            // An image cannot index beyond 256 entries.
            paletteLength = std::min(paletteLength / 3, 256) * 3;
            std::snprintf(line, sizeof line, "/ColorSpace [/Indexed /DeviceRGB %d @ 0 R]\n", paletteLength / 3 - 1);
            form += line;
            indexed = true;
            procSet |= kProcSetImageI;
        } else {
            // Without a palette (bitmaps of palette devices) the indexes read as grey levels.
            form += "/ColorSpace /DeviceGray\n";
            procSet |= kProcSetImageB;
        }
    } else {
        form += "/BitsPerComponent 8\n";
        form += bits == 32 ? "/ColorSpace /DeviceCMYK\n" : "/ColorSpace /DeviceRGB\n";
    }
    if (decode != nullptr && !stencil) {
        std::snprintf(line, sizeof line, "/Decode %s\n", decode);
        form += line;
    }
    if (!indexed) paletteLength = 0;
    if (maskObject > 0 && !stencil) {  // a stencil is a mask itself and takes none
        std::snprintf(line, sizeof line, "/%s %d 0 R\n", softMask ? "SMask" : "Mask", maskObject);
        form += line;
    } else if (!stencil && bits > 1 && bits != 32 && (rop == kSrcAnd || rop == kSrcPaint)) {
        // A colour key, unless a mask image is named: a dictionary has one /Mask.
        const int allowed = RequireVersion(kPdfVersion13);
        if (allowed < 0) return 0;
        if (allowed > 0) {
            std::string key;
            if (bits == 24)
                key = rop == kSrcAnd ? "[255 255 255 255 255 255]" : "[0 0 0 0 0 0]";
            else if (indexed)
                key = PaletteRun(palette, paletteLength, rop == kSrcAnd ? 0xFF : 0x00);
            if (!key.empty()) form += "/Mask " + key + "\n";
        }
    }
    std::string filters;
    if (!binaryStreams_) filters = "/ASCII85Decode";
    if (filter)
        filters += filter;
    else if (compressStreams_)
        filters += "/FlateDecode";

    int imageNumber = 0;
    const int cached = FindCachedImage(data, dataLength, palette, paletteLength, form + filters);
    if (cached >= 0) {
        ImageCacheEntry& e = *imageCache_[static_cast<size_t>(cached)];
        ++e.useCount;
        imageNumber = e.imageNumber;
        procSet = e.procSet;
    } else {
        imageNumber = nextImage_++;
        const int object = AllocObject();
        const int lengthObject = AllocObject();
        int paletteObject = -1, paletteLengthObject = -1;
        if (indexed) {
            paletteObject = AllocObject();
            paletteLengthObject = AllocObject();
        }
        std::string dictionary = form;
        if (indexed) dictionary.replace(dictionary.find('@'), 1, std::to_string(paletteObject));
        if (BeginObject(&temp_, object) < 0 ||
            !temp_.Printf("<<\n/Type /XObject\n/Subtype /Image\n/Name /im%d\n", imageNumber) ||
            !temp_.WriteString(dictionary.c_str()))
            return 0;
        CString key = GetObjectKey(object);
        if (!tempStream_.WriteStream(data, static_cast<int>(dataLength), 0, lengthObject, 0,
                                     filters.empty() ? nullptr : filters.c_str(), KeyBytes(key), key.GetLength()))
            return 0;
        if (indexed) {
            CString paletteKey = GetObjectKey(paletteObject);
            if (BeginObject(&temp_, paletteObject) < 0 ||
                !tempStream_.WriteStream(palette, paletteLength, 1, paletteLengthObject, 0, "/ASCII85Decode",
                                         KeyBytes(paletteKey), paletteKey.GetLength()))
                return 0;
        }
        imageObjects_.push_back(object);
        if (!CacheImage(width, height, bits, data, dataLength, palette, paletteLength, form + filters, procSet,
                        imageNumber))
            return 0;
    }

    if (IndexOfDWord(pageImages_.GetData(), static_cast<int>(pageImages_.GetSize()), static_cast<DWORD>(imageNumber)) < 0)
        pageImages_.Add(static_cast<DWORD>(imageNumber));
    if (objectOut) *objectOut = imageObjects_[static_cast<size_t>(imageNumber - 1)];
    if (imageOut) *imageOut = imageNumber;
    if (!asMask) procSet |= kProcSetImageC;
    AddProcSet(procSet);
    if (!asMask && !imageOut) {
        const double w = rect->x1 - rect->x0, h = rect->y1 - rect->y0;
        const double m[6] = {w, 0, 0, bottomUp ? h : -h, rect->x0, bottomUp ? rect->y0 : rect->y0 + h};
        CString cm;
        for (double v : m) cm += FormatNumber(v) + " ";
        if (!Printf("q %scm /im%d Do Q\n", static_cast<const char*>(cm), imageNumber)) return 0;
    }
    // The brush and its pattern are the caller's again: a stencil's colour was only lent.
    req_.brushColor = entryState.brushColor;
    req_.pattern = entryState.pattern;
    req_.patternColor = entryState.patternColor;
    return 1;
}

BOOL CPdfFile::DrawDdbInRect(BYTE rop, const RECT* sourceRect, const RECT* deviceRect, const VtBitmap* bitmap,
                             const BYTE* colours) {
    const PageRect rect = ToPageRect(deviceRect);
    return DrawDdb(rop, sourceRect, &rect, bitmap, colours);
}

BOOL CPdfFile::DrawDdb(BYTE rop, const RECT* sourceRect, const PageRect* rect, const VtBitmap* bitmap,
                       const BYTE* colours) {
    const int depth = bitmap ? bitmap->bitsPixel : 0;
    if (!bitmap || !bitmap->bits || bitmap->planes != 1 ||
        (depth != 1 && depth != 4 && depth != 8 && depth != 16 && depth != 24 && depth != 32) || bitmap->width < 0 ||
        bitmap->height < 0) {
        ErrorBoxText("CPdfFile::DrawDdb: the bitmap is damaged");
        return 0;
    }
    // Rows start on 16-bit boundaries, whatever the record says.
    const uint64_t stride = (static_cast<uint64_t>(bitmap->width) * depth + 15) / 16 * 2;
    if (stride * static_cast<uint64_t>(bitmap->height) > bitmap->bitsSize) {
        ErrorBoxText("CPdfFile::DrawDdb: the bitmap is damaged");
        return 0;
    }
    // The part of the source rectangle that lies on the bitmap.
    RECT source = {0, 0, bitmap->width, bitmap->height};
    if (sourceRect) {
        source.left = std::max<LONG>(sourceRect->left, 0);
        source.top = std::max<LONG>(sourceRect->top, 0);
        source.right = std::min<LONG>(sourceRect->right, bitmap->width);
        source.bottom = std::min<LONG>(sourceRect->bottom, bitmap->height);
    }
    if (source.right <= source.left || source.bottom <= source.top) return 1;

    Raster image;
    const Masks masks = depth == 16 ? Masks{0x7C00, 0x03E0, 0x001F} : Masks{0x00FF0000, 0x0000FF00, 0x000000FF};
    if (!CutRaster(bitmap->bits, static_cast<size_t>(stride), false, bitmap->height, source.left, source.top,
                   source.right - source.left, source.bottom - source.top, depth, masks, image)) {
        ReportNoMemory("CPdfFile::DrawDdb could not allocate the bitmap");
        return 0;
    }
    if (depth == 1) {
        image.palette.assign(colours, colours + 8);
        image.palette.resize(static_cast<size_t>(PackRgbTriplets(image.palette.data(), 2)));
    }
    return WriteImage(rop, rect, image.width, image.height, image.bits, image.data.data(),
                      static_cast<DWORD>(image.data.size()), image.palette.data(),
                      static_cast<int>(image.palette.size()), 0, nullptr, 0, nullptr, 0, nullptr);
}

BOOL CPdfFile::DrawDibInRect(BYTE rop, const RECT* deviceRect, const BYTE* dib, DWORD dibSize, const BYTE* bits,
                             DWORD bitsSize, BOOL asMask, int* objectOut, int maskObject) {
    const PageRect rect = ToPageRect(deviceRect);
    return DrawDib(rop, &rect, dib, dibSize, bits, bitsSize, asMask, objectOut, maskObject);
}

BOOL CPdfFile::DrawDib(BYTE rop, const PageRect* rect, const BYTE* dib, DWORD dibSize, const BYTE* bits,
                       DWORD bitsSize, BOOL asMask, int* objectOut, int maskObject) {
    if (objectOut) *objectOut = 0;
    Raster image;
    switch (ReadDib(dib, dibSize, bits, bitsSize, !asMask, image)) {
        case 0: ErrorBoxText("CPdfFile::DrawDib: the bitmap is damaged"); return 0;
        case 2: return 1;
        default: break;
    }
    return WriteImage(rop, rect, image.width, image.height, image.bits, image.data.data(),
                      static_cast<DWORD>(image.data.size()), image.palette.data(),
                      static_cast<int>(image.palette.size()), 0, nullptr, asMask, objectOut, maskObject, nullptr);
}

BOOL CPdfFile::WritePatternCell(const BYTE* packedDib, DWORD size, BOOL mask, int* width, int* height, int* image) {
    *image = 0;
    Raster cell;
    if (ReadDib(packedDib, size, nullptr, 0, true, cell) != 1) {
        ErrorBoxText("CPdfFile::WriteBitmapPattern: the brush bitmap is damaged");
        return 0;
    }
    *width = cell.width;
    *height = cell.height;
    const PageRect rect{0, 0, static_cast<double>(cell.width), static_cast<double>(cell.height)};
    return WriteImage(kSrcCopy, &rect, cell.width, cell.height, cell.bits, cell.data.data(),
                      static_cast<DWORD>(cell.data.size()), cell.palette.data(), static_cast<int>(cell.palette.size()),
                      0, nullptr, mask, nullptr, 0, image);
}

BOOL CPdfFile::DrawJpegInRect(BYTE rop, const RECT* deviceRect, File* file, int length, int maskObject) {
    const PageRect rect = ToPageRect(deviceRect);
    return DrawJpeg(rop, &rect, file, length, maskObject);
}

BOOL CPdfFile::DrawJpeg(BYTE rop, const PageRect* rect, File* file, int length, int maskObject) {
    LONG size[2] = {};
    SHORT bits = 0;
    int components = 0;
    BOOL adobe = FALSE;
    if (length <= 0 ||
        !ReadJpegInfo(file->GetHandle(), static_cast<DWORD>(length), size, &bits, &components, &adobe)) {
        ErrorBoxText("CPdfFile::DrawJpeg could not read the JPEG header");
        return 0;
    }
    // Four components are CMYK (or YCCK, which the viewer's decoder turns into CMYK).
    if (bits == 0 && components == 4) bits = 32;
    if (bits == 0) {
        ErrorBoxText("CPdfFile::DrawJpeg: the JPEG data has no colour space of PDF");
        return 0;
    }
    CGlobalMemory block;
    if (!block.Alloc(length, GMEM_MOVEABLE, 0) || !file->Read(block.GetPtr(), length)) return 0;
    // Files with an Adobe marker store CMYK as inverted ink (0 is full ink); the decode
    // array turns it back, as the decoder gives the stored values unchanged.
    const char* decode = bits == 32 && adobe ? "[1 0 1 0 1 0 1 0]" : nullptr;
    return WriteImage(rop, rect, size[0], size[1], bits, block.GetPtr(), static_cast<DWORD>(length), nullptr, 0, 0,
                      "/DCTDecode", 0, nullptr, maskObject, nullptr, decode);
}
