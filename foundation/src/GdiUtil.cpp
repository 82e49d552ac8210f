// The foundation routines that draw on a device context. They live apart so
// that programs without a device context do not pull in the drawing services.
#include "BitmapUtil.h"

int StretchDIBitsBanded(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                        int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop,
                        DWORD bandBytes) {
    auto draw = [&](int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) {
        return StretchDIBits(dc, xd, yd, wd, hd, xs, ys, ws, hs, bits, info, usage, rop);
    };
    return StretchDIBitsBandedWith(draw, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                                   info ? &info->bmiHeader : nullptr, bandBytes);
}
