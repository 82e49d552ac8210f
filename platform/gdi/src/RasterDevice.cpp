// The raster device.
#include "RasterDevice.h"

namespace orv::gdi {

std::unique_ptr<DrawDevice> MakeRasterDevice(std::shared_ptr<Surface> surface, int logPixels) {
    if (!surface) return nullptr;
    return std::make_unique<RasterDevice>(std::move(surface), logPixels);
}

RasterDevice::RasterDevice(std::shared_ptr<Surface> surface, int logPixels)
    : surface_(std::move(surface)), logPixels_(logPixels) {}

int RasterDevice::Caps(int index) const {
    constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return MulDiv(kScreenWidth, 254, logPixels_ * 10);
    case VERTSIZE: return MulDiv(kScreenHeight, 254, logPixels_ * 10);
    case HORZRES:
    case DESKTOPHORZRES: return kScreenWidth;
    case VERTRES:
    case DESKTOPVERTRES: return kScreenHeight;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return logPixels_;
    case TEXTCAPS: return TC_OP_CHARACTER | TC_CP_STROKE | TC_CR_ANY | TC_SA_DOUBLE | TC_SA_INTEGER | TC_SA_CONTIN |
                          TC_EA_DOUBLE | TC_IA_ABLE | TC_UA_ABLE | TC_SO_ABLE | TC_RA_ABLE;
    case RASTERCAPS: return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    default: return 0;
    }
}

bool RasterDevice::StrokePath(const DevicePath&, const DevicePen&, const DrawContext&) { return false; }
bool RasterDevice::FillPath(const DevicePath&, const DeviceBrush&, const DrawContext&) { return false; }
bool RasterDevice::StrokeAndFillPath(const DevicePath&, const DevicePen&, const DeviceBrush&, const DrawContext&) {
    return false;
}
bool RasterDevice::BitBlt(const BlitRequest&, const DrawContext&) { return false; }
bool RasterDevice::TextOut(const DeviceText&, const DrawContext&) { return false; }

}  // namespace orv::gdi
