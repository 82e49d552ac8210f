// The outline a geometric pen paints along a path: its width, dashes, end caps and
// joins, as closed figures that a winding fill turns into the painted pixels.
#pragma once

#include "DrawDevice.h"

namespace orv::gdi {

// Dash and gap lengths of a pen style in device pixels (a geometric pen's stock styles are
// so many of its widths); empty for a solid line.
std::vector<double> DashPattern(const DevicePen& pen);

// With a limit (in pixels), only the pieces that reach into it are made, so that a figure
// far larger than the device costs what its visible part costs; a fill of the result
// inside the limit is the same as without it.
DevicePath WidenPath(const DevicePath& path, const DevicePen& pen, const RECT* limit = nullptr);

}  // namespace orv::gdi
