// What every settings record the system makes from outside bytes must be: whole, within
// range, its texts terminated. Shared by the fuzz targets of records and their sources.
#pragma once

#include <Xdm.h>

#include <cstdlib>

template <class Char, size_t N>
void CheckTerminated(const Char (&text)[N]) {
    for (Char c : text)
        if (c == 0) return;
    std::abort();
}

inline void CheckMerged(const XDM& xdm) {
    if (!IsDevModeWithin(&xdm.dm, sizeof xdm) || xdm.dm.dmDriverExtra != kXdmPrivateSize) std::abort();
    if (xdm.xp.Signature != kXdmSignature || xdm.xp.Version != kXdmVersion) std::abort();
    CheckTerminated(xdm.dm.dmDeviceName);
    CheckTerminated(xdm.dm.dmFormName);
    CheckTerminated(xdm.xp.AppName);
    CheckTerminated(xdm.xp.DefaultFont);
    CheckTerminated(xdm.xp.PrinterEm);
    CheckTerminated(xdm.xp.Exec);
    if (xdm.xp.Resolution == 0 || xdm.xp.JpegQuality < 1 || xdm.xp.JpegQuality > 100) std::abort();
}

