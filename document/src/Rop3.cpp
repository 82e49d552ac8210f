/*
 * Applies ternary raster operations to bytes, tells which inputs an operation depends on, and
 * converts 5-5-5 pixels to colour components.
 */
#include "Rop3.h"

BOOL Rop3UsesPattern(BYTE rop) { return (rop >> 4) != (rop & 0x0F); }
// An input matters when flipping its bit changes the result: 0x33 picks the results with source
// bit 0, and the shift by 2 brings their partners with source bit 1 beside them. For 0xCC that
// compares 0x33 with 0, so the source is used.
BOOL Rop3UsesSource(BYTE rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
BOOL Rop3UsesDestination(BYTE rop) { return ((rop >> 1) & 0x55) != (rop & 0x55); }

BYTE ApplyRop3(BYTE rop, BYTE pattern, BYTE source, BYTE destination) {
    // Bit i of the operation is its result where the pattern bit is bit 2 of i, the
    // source bit bit 1 and the destination bit bit 0.
    unsigned result = 0;
    for (int i = 0; i < 8; ++i)
        if (rop >> i & 1)
            result |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) &
                      ((i & 1) ? destination : ~destination);
    return static_cast<BYTE>(result);
}

CRgb555Format::CRgb555Format()
    : redMask_(0x7C00), greenMask_(0x03E0), blueMask_(0x001F), redShift_(10), greenShift_(5), blueShift_(0) {}

void CRgb555Format::GetComponents(WORD pixel, BOOL scale, int* red, int* green, int* blue) const {
    auto component = [&](WORD mask, int shift) {
        int value = (pixel & mask) >> shift;
        // The largest value is mask >> shift, here 31: 31 gives 255 and 16 gives 131.
        return scale ? value * 255 / (mask >> shift) : value;
    };
    *red = component(redMask_, redShift_);
    *green = component(greenMask_, greenShift_);
    *blue = component(blueMask_, blueShift_);
}

COLORREF CRgb555Format::GetColor(WORD pixel) const {
    int r = 0, g = 0, b = 0;
    GetComponents(pixel, TRUE, &r, &g, &b);
    return static_cast<COLORREF>(r | g << 8 | b << 16);
}
