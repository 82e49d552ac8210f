/*
 * Makes a bitmap for drawing off screen, in the target's colours or, when that would take over
 * 10,000,000 bytes or colour creation fails, compatible with the memory DC instead, and can select
 * it there and whiten it.
 */
#include "OffscreenBitmap.h"

#include <win/gdidraw.h>
#include <win/gdirecords.h>

#include <cstdint>

BOOL CreateOffscreenBitmap(HDC target, SIZE size, HDC memory, HBITMAP* bitmap, HGDIOBJ* previous) {
    int depth = GetDeviceCaps(memory, BITSPIXEL);
    // In 64 bits: a large bitmap at 32 bits per pixel overflows an int.
    if (depth > 1 && static_cast<int64_t>(size.cx) * size.cy * depth / 8 > 10000000) depth = 1;
    HBITMAP made = nullptr;
    if (depth == 1) {
        // A new memory DC holds a one-bit bitmap, so this one is monochrome: 2000 by 1500 at 32
        // bits needs 12,000,000 bytes and ends here.
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    } else {
        made = CreateCompatibleBitmap(target, size.cx, size.cy);
        if (!made) made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    }
    if (!made) return FALSE;
    BITMAP info{};
    if (GetObject(made, sizeof info, &info) && info.bmBitsPixel > depth && depth == 1) {
        DeleteObject(made);
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
        if (!made) return FALSE;
    }
    if (previous) {
        *previous = SelectObject(memory, made);
        if (!*previous) {
            DeleteObject(made);
            return FALSE;
        }
        PatBlt(memory, 0, 0, size.cx, size.cy, WHITENESS);
    }
    *bitmap = made;
    return TRUE;
}
