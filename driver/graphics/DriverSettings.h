// The settings of a device block: its settings record (the wide DEVMODE and the private
// part) and what the library derives from it: paper and margins in device units and
// millimetres, and the private switches.
#pragma once

#include <win/gdirecords.h>

#include <string>

#include "Xdm.h"

struct DriverSettings {
    XDM xdm{};

    // The printer's defaults, then whatever `devmode` marks.
    void Load(const std::u16string& device, const DEVMODEW* devmode);

    WORD Resolution() const { return xdm.xp.Resolution; }
    WORD& Compression() { return xdm.xp.Compression; }
    WORD Compression() const { return xdm.xp.Compression; }
    SHORT Orientation() const { return xdm.dm.dmOrientation; }
    SHORT PaperNumber() const { return xdm.dm.dmPaperSize; }
    // Paper size in device units, turned to the orientation.
    LONG PaperWidthDev() const;
    LONG PaperHeightDev() const;
    LONG PaperWidthMm() const;
    LONG PaperHeightMm() const;
    // Margins left, top, right, bottom.
    RECT MarginsDev() const;
    RECT MarginsMm() const;
    std::string DefaultFont() const { return Text(xdm.xp.DefaultFont, sizeof xdm.xp.DefaultFont); }
    std::string Application() const { return Text(xdm.xp.AppName, sizeof xdm.xp.AppName); }
    std::string Exec() const { return Text(xdm.xp.Exec, sizeof xdm.xp.Exec); }

private:
    static std::string Text(const char* text, size_t size);
};

// Compression switches.
constexpr WORD kSwitchJpeg = XDM_COMPRESS_JPEG;
constexpr WORD kSwitchRunLength = XDM_COMPRESS_RLE;
constexpr WORD kSwitchDeflate = XDM_COMPRESS_DEFLATE;
constexpr WORD kSwitchReduce = XDM_COMPRESS_REDUCE_COLORS;
constexpr WORD kSwitchDownsample = XDM_COMPRESS_DOWNSAMPLE;
