// The raster device: GDI's drawing rules applied to the pixels of one surface.
#pragma once

#include "DrawDevice.h"

namespace orv::gdi {

class RasterDevice : public DrawDevice {
public:
    RasterDevice(std::shared_ptr<Surface> surface, int logPixels);

    int Caps(int index) const override;
    RECT Bounds() const override { return surface_->Bounds(); }
    bool StrokePath(const DevicePath& path, const DevicePen& pen, const DrawContext& context) override;
    bool FillPath(const DevicePath& path, const DeviceBrush& brush, const DrawContext& context) override;
    bool StrokeAndFillPath(const DevicePath& path, const DevicePen& pen, const DeviceBrush& brush,
                           const DrawContext& context) override;
    bool BitBlt(const BlitRequest& request, const DrawContext& context) override;
    bool TextOut(const DeviceText& text, const DrawContext& context) override;
    const Surface* Pixels() const override { return surface_.get(); }

private:
    // Writes one pixel through a ROP3 (0xF0 writes the pattern pixel as it is).
    void Put(LONG x, LONG y, BYTE rop, DWORD pattern, DWORD source) const;
    void CosmeticLines(const DevicePath& path, const DevicePen& pen, const DrawContext& context);

    std::shared_ptr<Surface> surface_;
    int logPixels_;
};

}  // namespace orv::gdi
