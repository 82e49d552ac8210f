// Automatic-link settings.
#include "LinksSettings.h"

#include <algorithm>
#include <cstring>

#include <RegistryKey.h>

namespace {

// The comparison is unsigned, so a stored value that would be negative as an int also gives the
// fallback. With last = 2, a stored 2 stays and 7 becomes the fallback.
int Bounded(DWORD stored, int last, int fallback) {
    return stored <= static_cast<DWORD>(last) ? static_cast<int>(stored) : fallback;
}

}  // namespace

CLinksSettings::CLinksSettings() { std::fill(std::begin(CustomColors), std::end(CustomColors), RGB(255, 255, 255)); }

void CLinksSettings::LoadSettings(LPCSTR printer) {
    CPrinterKey key(printer, 0);
    AutoLinks = key.GetDword("AutoLinks", 1) != 0;
    // A stored value the lists do not have falls back to the default entry.
    LinkBorder = Bounded(key.GetDword("LinkBorder", kLinkBorderUnderline), kLinkBorderBox, kLinkBorderUnderline);
    LinkBorderStyle = Bounded(key.GetDword("LinkBorderStyle", 0), 1, 0);
    LinkBorderSize = Bounded(key.GetDword("LinkBorderSize", 0), 2, 0);
    SetLinkColor = key.GetDword("SetLinkColor", 0) != 0;
    // The top byte of a COLORREF is no part of an RGB colour, so it is cleared.
    LinkColor = key.GetDword("LinkColor", RGB(0, 0, 255)) & 0x00FFFFFF;
    CUserProductKey user(0);
    std::fill(std::begin(CustomColors), std::end(CustomColors), RGB(255, 255, 255));
    DWORD size = 0;
    // The custom colours are kept per user, not per printer. A block of another size is ignored
    // and they stay white.
    if (const BYTE* stored = user.GetBinary("CustomColors", &size); stored && size == sizeof CustomColors)
        std::memcpy(CustomColors, stored, sizeof CustomColors);
}

// The chain stops at the first value that fails, but the custom colours are written regardless.
// TRUE means that all of it was stored.
BOOL CLinksSettings::SaveSettings(LPCSTR printer) const {
    CPrinterKey key(printer, 1);
    BOOL ok = key.SetDword("AutoLinks", AutoLinks) && key.SetDword("LinkBorder", LinkBorder) &&
              key.SetDword("LinkBorderStyle", LinkBorderStyle) && key.SetDword("LinkBorderSize", LinkBorderSize) &&
              key.SetDword("SetLinkColor", SetLinkColor) && key.SetDword("LinkColor", LinkColor);
    CUserProductKey user(1);
    return user.SetBinary("CustomColors", CustomColors, sizeof CustomColors) && ok;
}

// The result points into this object and is overwritten by the next call.
const PdfLinkStyle* CLinksSettings::GetLinkStyle() {
    style_.mode = LinkBorder;
    style_.borderWidthMinus1 = LinkBorderSize;
    style_.dashed = LinkBorderStyle;
    style_.useColour = SetLinkColor;
    style_.colour = LinkColor;
    return &style_;
}

// Null stands for no automatic links.
const PdfLinkStyle* CLinksSettings::GatherLinkStyle() { return AutoLinks ? GetLinkStyle() : nullptr; }
