// The settings of a device block.
#include "DriverSettings.h"

#include <cstring>

#include "PaperList.h"

void DriverSettings::Load(const std::u16string& device, const DEVMODEW* devmode) {
    InitXdmDefaults(device.c_str(), &xdm);
    if (devmode) MergeDevModeIntoXdm(devmode, &xdm);
    // Margins that leave no room on the paper (a record made elsewhere) are dropped on that
    // axis: the printable size must stay positive.
    int thousandths[2], mm[2];
    // At 1000 units per inch the size comes in the margins' own unit, so the sums below compare
    // directly whatever the job's resolution.
    GetPaperSize(&xdm, 1000, thousandths, mm);
    // Equality counts as no room: on paper 8500 wide, margins of 4000 and 4500 leave 0 and both
    // are zeroed, while 4000 and 4499 stay.
    if (int(xdm.xp.MarginLeft) + xdm.xp.MarginRight >= thousandths[0])
        xdm.xp.MarginLeft = xdm.xp.MarginRight = 0;
    if (int(xdm.xp.MarginTop) + xdm.xp.MarginBottom >= thousandths[1])
        xdm.xp.MarginTop = xdm.xp.MarginBottom = 0;
}

namespace {
void Size(const XDM& xdm, int device[2], int millimetres[2]) { GetPaperSize(&xdm, xdm.xp.Resolution, device, millimetres); }
// Whole millimetres, cut toward zero: 1000 gives 254000 / 10000 = 25.
LONG MarginMm(SHORT thousandths) { return LONG(thousandths) * 254 / 10000; }
}  // namespace

LONG DriverSettings::PaperWidthDev() const {
    int dev[2], mm[2];
    Size(xdm, dev, mm);
    return dev[0];
}
LONG DriverSettings::PaperHeightDev() const {
    int dev[2], mm[2];
    Size(xdm, dev, mm);
    return dev[1];
}
LONG DriverSettings::PaperWidthMm() const {
    int dev[2], mm[2];
    Size(xdm, dev, mm);
    return mm[0];
}
LONG DriverSettings::PaperHeightMm() const {
    int dev[2], mm[2];
    Size(xdm, dev, mm);
    return mm[1];
}

// Right and bottom are widths measured in from those edges, not corner coordinates.
RECT DriverSettings::MarginsDev() const {
    return {GetLeftMarginDev(&xdm), GetTopMarginDev(&xdm), GetRightMarginDev(&xdm), GetBottomMarginDev(&xdm)};
}

RECT DriverSettings::MarginsMm() const {
    return {MarginMm(xdm.xp.MarginLeft), MarginMm(xdm.xp.MarginTop), MarginMm(xdm.xp.MarginRight),
            MarginMm(xdm.xp.MarginBottom)};
}

// A fixed field may be full to its last byte with no terminator, so size bounds the scan as well.
std::string DriverSettings::Text(const char* text, size_t size) {
    size_t n = 0;
    while (n < size && text[n]) ++n;
    return std::string(text, n);
}
