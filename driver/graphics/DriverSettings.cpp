// The settings of a device block read from a DEVMODE and its private part.
#include "DriverSettings.h"

#include <algorithm>
#include <cstring>

namespace {

struct Paper {
    SHORT code;
    SHORT width, height;  // tenths of a millimetre
};
// interim: the few papers of the paper table this library needs until that table lands.
constexpr Paper kPapers[] = {
    {1, 2159, 2794},   // Letter
    {5, 2159, 3556},   // Legal
    {8, 2970, 4200},   // A3
    {9, 2100, 2970},   // A4
    {11, 1480, 2100},  // A5
};

WORD U16(const BYTE* at) { return WORD(at[0] | at[1] << 8); }

std::string Text(const BYTE* at, size_t size) {
    size_t n = 0;
    while (n < size && at[n]) ++n;
    return std::string(reinterpret_cast<const char*>(at), n);
}

}  // namespace

void DriverSettings::Load(const std::u16string& device, const DEVMODEW* devmode) {
    *this = DriverSettings{};
    deviceName = device;
    if (!devmode) return;
    DWORD fields = devmode->dmFields;
    if (fields & DM_ORIENTATION) orientation = devmode->dmOrientation == DMORIENT_LANDSCAPE ? 2 : 1;
    if (fields & DM_PAPERSIZE) paperSize = devmode->dmPaperSize;
    if (fields & DM_PAPERWIDTH) paperWidth = devmode->dmPaperWidth;
    if (fields & DM_PAPERLENGTH) paperLength = devmode->dmPaperLength;
    if ((fields & DM_YRESOLUTION) && devmode->dmYResolution > 0) resolution = WORD(devmode->dmYResolution);
    else if ((fields & DM_PRINTQUALITY) && devmode->dmPrintQuality > 0) resolution = WORD(devmode->dmPrintQuality);

    // The private part follows at dmSize when the record carries one of this driver.
    if (devmode->dmDriverExtra < kPrivateSize) return;
    const BYTE* p = reinterpret_cast<const BYTE*>(devmode) + devmode->dmSize;
    if (U16(p) != kPrivateSignature) return;
    DWORD mask = p[36] | p[37] << 8 | p[38] << 16 | DWORD(p[39]) << 24;
    application = Text(p + 4, 32);
    auto take = [&](DWORD bit, int offset, WORD& field) {
        if (mask & bit) field = U16(p + offset);
    };
    take(0x1, 40, resolution);
    take(0x2, 42, marginLeft);
    take(0x4, 44, marginTop);
    take(0x8, 46, marginRight);
    take(0x10, 48, marginBottom);
    take(0x20, 50, showDlg);
    take(0x200, 54, compression);
    take(0x1000, 88, pathEscapes);
    take(0x400, 354, resDownSamp);
    take(0x2000, 356, jpegQuality);
    take(0x4000, 358, pdfAction);
    if (mask & 0x800) defaultFont = Text(p + 56, 32);
    if (mask & 0x8000) exec = Text(p + 360, 260);
    resolution = std::clamp<WORD>(resolution, 72, 2400);
}

namespace {
void PaperTenths(const DriverSettings& s, LONG& width, LONG& height) {
    width = 2100;
    height = 2970;
    if (s.paperWidth > 0 && s.paperLength > 0) {
        width = s.paperWidth;
        height = s.paperLength;
    } else {
        for (const Paper& paper : kPapers)
            if (paper.code == s.paperSize) {
                width = paper.width;
                height = paper.height;
            }
    }
    if (s.orientation == DMORIENT_LANDSCAPE) std::swap(width, height);
}
}  // namespace

LONG DriverSettings::PaperWidthDev() const {
    LONG w, h;
    PaperTenths(*this, w, h);
    return w * resolution / 254;
}
LONG DriverSettings::PaperHeightDev() const {
    LONG w, h;
    PaperTenths(*this, w, h);
    return h * resolution / 254;
}
LONG DriverSettings::PaperWidthMm() const {
    LONG w, h;
    PaperTenths(*this, w, h);
    return w / 10;
}
LONG DriverSettings::PaperHeightMm() const {
    LONG w, h;
    PaperTenths(*this, w, h);
    return h / 10;
}
