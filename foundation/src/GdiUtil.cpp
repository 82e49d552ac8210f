// The foundation routines that draw or measure on a device context. They live apart so
// that programs without a device context do not pull in the drawing services.
#include <cstring>

#include "BitmapUtil.h"
#include "TextUtil.h"

int StretchDIBitsBanded(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                        int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop,
                        DWORD bandBytes) {
    auto draw = [&](int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs) {
        return StretchDIBits(dc, xd, yd, wd, hd, xs, ys, ws, hs, bits, info, usage, rop);
    };
    return StretchDIBitsBandedWith(draw, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight,
                                   info ? &info->bmiHeader : nullptr, bandBytes);
}

BOOL GetCharWidthsDbcs(HDC dc, const BYTE* text, int length, int* widths, BOOL dbcs) {
    const bool doubleBytes = dbcs && IsDbcsSystem();
    for (int i = 0; i < length;) {
        UINT code = text[i];
        int step = 1;
        if (doubleBytes && IsDBCSLeadByte(text[i]) && i + 1 < length) {
            code = code * 256 + text[i + 1];
            step = 2;
        }
        int width = 0;
        if (!GetCharWidthA(dc, code, code, &width)) return FALSE;
        widths[i] = width;
        if (step == 2) widths[i + 1] = 0;
        i += step;
    }
    return TRUE;
}

BOOL GetCharWidthsW(HDC dc, LPCWSTR text, int count, int* widths) {
    for (int i = 0; i < count; ++i) {
        if (!GetCharWidthW(dc, text[i], text[i], &widths[i])) return FALSE;
    }
    return TRUE;
}
