// The outline a geometric pen paints along a path: its width, dashes, end caps and
// joins, as closed figures that a winding fill turns into the painted pixels.
#pragma once

#include "DrawDevice.h"

namespace orv::gdi {

// Dash and gap lengths of a pen style in pen widths (geometric) or pixels (cosmetic);
// empty for a solid line.
std::vector<double> DashPattern(const DevicePen& pen);

DevicePath WidenPath(const DevicePath& path, const DevicePen& pen);

}  // namespace orv::gdi
