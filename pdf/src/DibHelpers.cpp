#include "DibHelpers.h"

#include <algorithm>

const BYTE* DibColorTable(const BITMAPINFOHEADER* header) {
    return reinterpret_cast<const BYTE*>(header) + header->biSize;
}

int PackRgbTriplets(void* values, WORD count) {
    BYTE* p = static_cast<BYTE*>(values);
    // Entry i moves from 4i to 3i, never past the start of entry i + 1, so ascending order
    // reads every entry before anything overwrites it.
    for (int i = 0; i < count; ++i) {
        const BYTE blue = p[4 * i], green = p[4 * i + 1], red = p[4 * i + 2];
        p[3 * i] = red;
        p[3 * i + 1] = green;
        p[3 * i + 2] = blue;
    }
    return 3 * count;
}

void FlipDibRows(BYTE* bits, int rowBytes, int rows) {
    if (!bits || rowBytes <= 0) return;
    for (int top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bits + static_cast<size_t>(top) * rowBytes, bits + static_cast<size_t>(top + 1) * rowBytes,
                         bits + static_cast<size_t>(bottom) * rowBytes);
}
