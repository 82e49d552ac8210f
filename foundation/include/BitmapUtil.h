// Device-independent bitmaps and plane geometry: drawing a DIB in bands when a driver
// refuses one large StretchDIBits, the layout numbers of a DIB, inverting a monochrome DIB,
// bit fields, snapped sine and cosine of text angles, and ordered rectangles.
#pragma once

#include <win/gdirecords.h>

#include <functional>

// StretchDIBits of the source rectangle of a bottom-up DIB onto the destination; when a
// call fails, the picture is drawn in bands of fewer rows and, when needed, narrower
// pieces. bandBytes 0 tries one call first; otherwise bands start at bandBytes of source.
// Every part of the picture is drawn once. Returns nonzero when the whole picture was drawn.
int StretchDIBitsBanded(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                        int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop,
                        DWORD bandBytes);

// The same over any drawing call with StretchDIBits' arguments (a driver, a recorder).
using StretchDIBitsCall = std::function<int(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                                            int srcWidth, int srcHeight)>;
int StretchDIBitsBandedWith(const StretchDIBitsCall& draw, int xDest, int yDest, int destWidth, int destHeight,
                            int xSrc, int ySrc, int srcWidth, int srcHeight, const BITMAPINFOHEADER* header,
                            DWORD bandBytes);

// The layout of a DIB: colour-table entries the pixels index (0 above 8 bits), the bytes
// between the header and the bits (colour table, and the three masks of BI_BITFIELDS), the
// DWORD-aligned row length and the size of the bits (rows of top-down DIBs counted
// positive). Every output may be null. FALSE, with every output 0, for a header that
// describes no bitmap this platform can hold (bad bit count or width, sizes beyond 2 GB).
BOOL GetDibInfo(const BITMAPINFOHEADER* header, WORD* paletteEntries, WORD* paletteBytes, int* stride,
                int* imageSize);

// Inverts the bits of a packed 1-bit DIB with two colours and exchanges its two colours, so
// the picture looks the same with its palette reversed. The DIB (header, colours, bits)
// lies in a block of blockSize bytes; FALSE, and nothing changed, for any other DIB or one
// that does not fit its block.
BOOL InvertMonoDib(BITMAPINFOHEADER* dib, DWORD blockSize);

// Exchanges the `width`-bit field of *a that starts positionA bits below its top bit with
// the field of *b that starts positionB bits below its top bit; fields that reach past
// their byte are left alone.
void SwapBitFields(BYTE* a, UINT positionA, BYTE* b, UINT positionB, UINT width);

// Sine and cosine with values within 1e-6 of an axis made exactly 0 and +-1.
void SinCosSnapped(double radians, double* sine, double* cosine);

// Exchanges left and right, top and bottom where they are reversed.
void NormalizeRect(RECT* rect);
