// Raster-operation helpers shared by the converter's pattern and bitmap handlers, and the
// reader of 16-bit (5-5-5) pixels.
#pragma once

#include <win/types.h>

// TRUE when the one-byte ternary raster operation depends on the pattern (brush): the
// pattern's truth-table column is 0xF0, so the result changes with it when the upper and
// lower four bits differ.
BOOL Rop3UsesPattern(BYTE rop);
// TRUE when the operation depends on the source (bitmap), or on the destination (what the
// page holds beneath it).
BOOL Rop3UsesSource(BYTE rop);
BOOL Rop3UsesDestination(BYTE rop);
// The operation applied bit by bit to one 8-bit channel of pattern, source and destination.
BYTE ApplyRop3(BYTE rop, BYTE pattern, BYTE source, BYTE destination);

// 16-bit pixels of five bits per colour.
class CRgb555Format {
public:
    CRgb555Format();
    // Each component of the pixel; scaled to 0..255 when asked (31 becomes 255).
    void GetComponents(WORD pixel, BOOL scale, int* red, int* green, int* blue) const;
    // The scaled components as red | green << 8 | blue << 16.
    COLORREF GetColor(WORD pixel) const;

private:
    WORD redMask_, greenMask_, blueMask_;
    int redShift_, greenShift_, blueShift_;
};
