// Colour reduction of device-independent bitmaps before they become PDF images: a bitmap
// with few distinct colours is written with a palette of the smallest depth that holds
// them exactly, and 16-bit and 32-bit bitmaps become 24-bit ones.
#pragma once

#include <win/types.h>

#include <VtFormat.h>

#include <vector>

// Reduces an uncompressed bitmap of 8, 16, 24 or 32 bits per pixel. On TRUE `packed`
// holds the new packed DIB (40-byte header, colour table, bits in the same row order);
// FALSE when the bitmap keeps its form (too many colours, no smaller depth, another
// compression, or bits shorter than the header says).
BOOL ReduceDibColours(const VtBitmapInfoHeader& header, const BYTE* colorTable, DWORD tableBytes, const BYTE* bits,
                      uint64_t bitsSize, std::vector<BYTE>& packed);

// Cuts an uncompressed bitmap to its source rectangle (bitmap pixels, from the top-left
// corner as the bitmap shows), keeping depth, colour table and row order; `cut` gets the
// new header. FALSE when the rectangle covers the whole bitmap, or nothing of it (`empty`
// tells which), or the bits are shorter than the header says.
BOOL CropDib(const VtBitmapInfoHeader& header, const BYTE* colorTable, DWORD tableBytes, const BYTE* bits,
             uint64_t bitsSize, const RECT& source, std::vector<BYTE>& packed, VtBitmapInfoHeader* cut,
             BOOL* empty);
