// The records behind the PDF writer's images and patterns: page rectangles, the cache of
// written image XObjects, and the identity of a tiling pattern.
#pragma once

#include <win/types.h>

#include <GlobalMemory.h>

#include <string>

// A rectangle in page points, converted from a device rectangle's left, top, right and
// bottom: y0 is the upper edge, y1 the lower one.
struct PageRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// An image XObject written earlier whose data is kept, so that an identical image reuses it.
struct ImageCacheEntry {
    CGlobalMemory block;  // the data, then the palette
    int size = 0;         // data length + palette length: what the entry costs
    int width = 0;
    int height = 0;
    int bits = 0;
    int dataLength = 0;
    WORD paletteLength = 0;
    // The rest of what the XObject says (mask kind, decode array, colour space, colour key,
    // mask reference, filters): two images are the same only when all of it is.
    std::string form;
    int procSet = 0;  // the page's procedure-set bits the image needs
    int imageNumber = 0;
    int useCount = 0;

    const BYTE* Data() const { return block.GetPtr(); }
    const BYTE* Palette() const { return block.GetPtr() + dataLength; }
};

// The identity of a tiling pattern: bitmap patterns (1, image number, mask flag, 0) and
// hatch patterns (2, style, line colour, background colour).
struct PdfPatternKey {
    DWORD words[6] = {};
    bool operator==(const PdfPatternKey& other) const = default;
};

// The largest number of bytes the image cache of each document keeps; 1,000,000 unless
// the handler's settings say otherwise. One value per process.
void SetImageCacheLimit(int bytes);
int GetImageCacheLimit();
