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

// The pixels inside the path as a region, limited to `limit`.
Region PathRegion(const DevicePath& path, int fillMode, const RECT& limit);

// Every coordinate a device path may reach: far enough for any page, small enough that
// 28.4 arithmetic never overflows.
constexpr LONG kDeviceLimit = 1 << 22;
inline RECT DeviceLimit() { return {-kDeviceLimit, -kDeviceLimit, kDeviceLimit, kDeviceLimit}; }

}  // namespace orv::gdi
