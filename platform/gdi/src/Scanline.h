// The scanline filler behind every filled shape: GDI's pixel rule on device paths.
// A pixel is inside when its sample point (its top-left corner) is inside the path; a
// point on a left or top edge is inside, one on a right or bottom edge is not.
#pragma once

#include <functional>

#include "DrawDevice.h"

namespace orv::gdi {

// Calls `span(y, x0, x1)` for the pixels [x0, x1) of row y inside the path, rows top to
// bottom, limited to `limit`. Curves are flattened first.
void ScanPath(const DevicePath& path, int fillMode, const RECT& limit,
              const std::function<void(LONG y, LONG x0, LONG x1)>& span);

// The path with every curve whose control points all lie on one side of `limit` replaced
// by its chord. Such a curve crosses each row of the limit as often as the chord does,
// and both stay clear of the limit, so fills and strokes inside it come out the same
// without flattening curves nobody sees.
DevicePath WithoutFarCurves(const DevicePath& path, const RECT& limit);

// The pixels inside the path as a region, limited to `limit`.
Region PathRegion(const DevicePath& path, int fillMode, const RECT& limit);

// The reach of regions made by scanning shapes: beyond any device's pixels (bitmaps
// and pages stay under 65536 pixels a side), and small enough that a huge shape
// costs a bounded number of rows.
inline RECT ScanLimit() { return {-0x8000, -0x8000, 0x10000, 0x10000}; }

}  // namespace orv::gdi
