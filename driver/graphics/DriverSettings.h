// The settings of a device block: the public settings and the private part that follows
// them in the settings record, with the paper size they give.
//
// interim: the few fields this library reads, taken from the DEVMODE and its private part
// field by field, until the shared settings record and the paper table land in the
// foundation library; then this becomes the record itself.
#pragma once

#include <windows.h>

#include <string>

struct DriverSettings {
    std::u16string deviceName;
    SHORT paperSize = 9;  // A4
    SHORT orientation = DMORIENT_PORTRAIT;
    SHORT paperWidth = 0;   // tenths of a millimetre, for custom paper
    SHORT paperLength = 0;
    WORD resolution = 300;
    WORD marginLeft = 250, marginTop = 250, marginRight = 250, marginBottom = 250;  // thousandths of an inch
    WORD showDlg = 1;
    WORD compression = 0x71;
    std::string defaultFont;
    WORD pathEscapes = 1;
    WORD resDownSamp = 96;
    WORD jpegQuality = 75;
    WORD pdfAction = 1;
    std::string application;
    std::string exec;

    // Defaults for the device, then what `devmode` carries (its private part when it has
    // one of this driver).
    void Load(const std::u16string& device, const DEVMODEW* devmode);

    // Paper in device units, portrait or landscape as the orientation says.
    LONG PaperWidthDev() const;
    LONG PaperHeightDev() const;
    LONG PaperWidthMm() const;
    LONG PaperHeightMm() const;
    LONG MarginDev(WORD thousandths) const { return LONG(thousandths) * resolution / 1000; }
    LONG MarginMm(WORD thousandths) const { return LONG(thousandths) * 254 / 10000; }

    static constexpr int kPrivateSize = 620;
    static constexpr WORD kPrivateSignature = 0x5456;
};

// Compression switches.
constexpr WORD kSwitchJpeg = 0x01;
constexpr WORD kSwitchRunLength = 0x08;
constexpr WORD kSwitchDeflate = 0x10;
constexpr WORD kSwitchReduce = 0x20;
constexpr WORD kSwitchDownsample = 0x40;
