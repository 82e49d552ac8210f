#include "Rop3.h"

BOOL Rop3UsesPattern(BYTE rop) { return (rop >> 4) != (rop & 0x0F); }

CRgb555Format::CRgb555Format()
    : redMask_(0x7C00), greenMask_(0x03E0), blueMask_(0x001F), redShift_(10), greenShift_(5), blueShift_(0) {}

void CRgb555Format::GetComponents(WORD pixel, BOOL scale, int* red, int* green, int* blue) const {
    auto component = [&](WORD mask, int shift) {
        int value = (pixel & mask) >> shift;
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
