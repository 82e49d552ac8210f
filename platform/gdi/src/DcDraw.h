// The drawing front end shared by the drawing calls: a context's state resolved into
// device terms for one call.
#pragma once

#include "GdiObjects.h"

namespace orv::gdi {

struct DrawCall {
    std::shared_ptr<DcObject> dc;
    Matrix toDevice;
    Region clip;
    DrawContext context;
    DevicePen pen;
    DeviceBrush brush;

    // False (last error set) for a context that cannot draw.
    bool Open(HDC handle);
    // The device to draw on: the context is marked as drawn on (a window's context released
    // unmarked, as one taken to measure text, has nothing to show).
    DrawDevice& Device() const {
        dc->drew = true;
        return *dc->device;
    }
    // The device's pixels, to read.
    const Surface* Pixels() const { return dc->device->Pixels(); }
    // The device pen and brush of objects, with the context's colours for DC_PEN and DC_BRUSH.
    DevicePen PenOf(const std::shared_ptr<GdiObject>& object) const;
    DeviceBrush BrushOf(const std::shared_ptr<GdiObject>& object) const;
};

}  // namespace orv::gdi
