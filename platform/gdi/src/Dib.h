// Device-independent bitmaps as callers hand them over: a BITMAPINFO and the pixels.
#pragma once

#include "DrawDevice.h"

namespace orv::gdi {

struct DibFormat {
    int width = 0;
    int height = 0;  // positive
    bool bottomUp = true;
    int bitsPerPixel = 0;
    DWORD compression = BI_RGB;
    DWORD masks[3] = {0, 0, 0};
    std::vector<RGBQUAD> palette;
    size_t headerBytes = 0;  // header, masks and colour table
    size_t codedBytes = 0;   // the length of a run-length picture's codes (biSizeImage)

    size_t ImageBytes() const { return static_cast<size_t>(Surface::RowBytes(width, bitsPerPixel)) * height; }
};

// Reads and checks a BITMAPINFO: 1, 4, 8, 16, 24 or 32 bits, BI_RGB or BI_BITFIELDS (16
// and 32 bits), sizes up to 65536 pixels a side. False, with the last error set, for
// anything else.
bool ParseDib(const BITMAPINFO* info, UINT usage, DibFormat& format);

// As ParseDib, and run-length pictures too (BI_RLE8 of 8 bits, BI_RLE4 of 4, bottom-up,
// their length in biSizeImage), for the calls that draw a picture handed over.
bool ParseDrawnDib(const BITMAPINFO* info, UINT usage, DibFormat& format);

// A run-length picture's codes as the plain rows of its depth, bottom-up. Pixels no code
// reaches keep colour 0; a run past the end of its row or of the picture is cut there.
// `format` becomes the plain picture's.
std::vector<BYTE> DecodeRunLength(DibFormat& format, const BYTE* codes);

// A surface over the caller's pixels in that format; nothing is copied.
Surface WrapDib(const DibFormat& format, const void* bits);

// Copies pixels between surfaces of one size, converting the format through colours.
void ConvertPixels(const Surface& from, const Surface& to);

}  // namespace orv::gdi
