// The engine's own classes: a loaded driver library with its hook table, and the device
// (PDEV) a driver makes for one printer device context, through which documents, pages,
// escapes and drawing reach the driver's hooks.
#pragma once

#include <win/printdc.h>
#include <win/gdidraw.h>
#include <win/ddi.h>
#include <win/ddiengine.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "EngineObjects.h"

namespace orv::ddi {

// Appends one call to the hook log.
// Whether hook calls are logged; a caller describes a call only then.
bool HookLogOn();
void LogHook(const char* hook, std::string digest, std::string answer);

class DriverLibrary {
public:
    // Loads the library, binds its engine imports and calls DrvEnableDriver; one library
    // object per file, shared by every device made from it. Null with the last error set.
    static std::shared_ptr<DriverLibrary> Load(const std::string& name);
    ~DriverLibrary();
    DriverLibrary(const DriverLibrary&) = delete;
    DriverLibrary& operator=(const DriverLibrary&) = delete;

    // A procedure of a library as the function type it has.
    template <class F>
    static F ProcAs(FARPROC proc) {
        return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
    }

    template <class F>
    F Hook(ULONG index) const {
        return index <= INDEX_LAST ? reinterpret_cast<F>(hooks_[index]) : nullptr;
    }
    const std::string& Name() const { return name_; }

private:
    DriverLibrary() = default;
    std::string name_;
    HMODULE module_ = nullptr;
    void (*hooks_[INDEX_LAST + 1])() = {};
};

// The printer a device context was made for: where EngWritePrinter output goes.
struct PrinterPort;
// A printer handle for the driver, made from the binding of the printer name.
HANDLE OpenPrinterPort(const std::string& outputFile);
// A printer handle for a printer of the spooler: a document on it is a spooler job, and
// what the driver writes goes into that job. The handle is the spooler's printer handle,
// so the driver may ask the spooler with it. Null when the spooler does not open it.
HANDLE OpenSpoolerPort(const std::u16string& printerName);
void ClosePrinterPort(HANDLE printer);
// A document on the port: for a printer of the spooler, a job whose id goes to `job`;
// false when the spooler refuses it. Other ports leave `job` as it is.
bool StartPortDocument(HANDLE printer, const std::u16string& name, DWORD& job);
bool PortPage(HANDLE printer, bool start);
bool EndPortDocument(HANDLE printer, bool abort);
// The graphics library of a printer of the spooler; false when the spooler has no such printer.
bool FindPrinterDriver(const std::string& printerName, std::string& driverLibrary);

// A pen in device terms, as LINEATTRS describes it.
struct LinePen {
    bool geometric = false;
    float width = 1;  // device pixels; cosmetic pens are 1
    ULONG join = JOIN_ROUND;
    ULONG endCap = ENDCAP_ROUND;
    float miterLimit = 10;
    std::vector<FLOAT_LONG> style;  // dash and gap lengths, empty for a solid line
    COLORREF color = 0;
};

// A brush in device terms. Pattern brushes carry their tile as a surface with its palette.
struct FillBrush {
    FillBrush() = default;
    FillBrush(UINT style, COLORREF color) : style(style), color(color) {}
    UINT style = BS_SOLID;  // BS_SOLID, BS_HATCHED, BS_PATTERN, BS_DIBPATTERN, BS_NULL
    COLORREF color = 0;
    COLORREF background = RGB(255, 255, 255);  // hatch gaps
    ULONG hatch = 0;
    // Pattern tile: top-down rows, stride bytes apart, palette for up to 8 bits.
    int width = 0, height = 0, bitsPerPixel = 0;
    const BYTE* bits = nullptr;
    ptrdiff_t stride = 0;
    std::vector<ULONG> palette;
    DWORD masks[3] = {0, 0, 0};
    const void* key = nullptr;  // identity of the tile: equal keys share one realisation
    POINT origin{0, 0};
};

// A bitmap handed to a blit: top-down rows `stride` bytes apart (negative: bottom-up in
// memory, `scan0` still the top row).
struct SourceBitmap {
    int width = 0, height = 0, bitsPerPixel = 24;
    BYTE* scan0 = nullptr;
    ptrdiff_t stride = 0;
    std::vector<ULONG> palette;  // COLORREFs of 1-, 4- and 8-bit pixels
    DWORD masks[3] = {0, 0, 0};
};

// Draws what a driver left to the engine onto a band: a bitmap of the device's format
// that covers `band` (device pixels); the drawing must be translated by -band.left/top.
using Simulation = std::function<bool(SURFOBJ* bandSurface, const RECTL& band)>;

// One glyph run for DrvTextOut.
struct GlyphRun {
    std::vector<HGLYPH> glyphs;
    std::vector<POINTL> positions;
    std::u16string text;  // the characters, or the glyph indices with glyphIndices set
    bool glyphIndices = false;
    // Shaped text: the characters each glyph stands for (DeviceText::glyphText).
    std::vector<std::u16string> glyphText;
    RECTL background{};   // the box of the run
    bool opaque = false;  // prclOpaque: background filled in `opaqueColor`
    RECTL opaqueRect{};
    COLORREF foreColor = 0;
    COLORREF opaqueColor = RGB(255, 255, 255);
};

// A font as the engine hands it to a driver: made by the caller from the platform's font,
// cached by `key` for the life of the device.
struct FontSource {
    std::shared_ptr<const void> key;  // its identity, kept alive while the device caches the font
    std::vector<uint8_t> ifi;  // IFIMETRICS and its names
    XFORML xform{};
    FLONG type = FO_TYPE_TRUETYPE;
    ULONG cxMax = 0;
    std::shared_ptr<const void> file;  // keeps the font file's bytes alive
    const void* fileData = nullptr;
    ULONG fileSize = 0;
    // The identity of the file the bytes were mapped from, while it is unchanged.
    std::function<bool(ORV_FILE_IDENTITY&)> fileIdentity;
    // The installed face it is, as a job may name it (FONTOBJ_bFaceReference).
    std::function<bool(ORV_FACE_REFERENCE&)> faceReference;
    DWORD codePage = 1252;
    ULONG_PTR fileId = 0;
};

class PrinterPdev {
public:
    // DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface; null when any fails.
    static std::unique_ptr<PrinterPdev> Enable(std::shared_ptr<DriverLibrary> library, const DEVMODEW* devmode,
                                               const std::u16string& deviceName, HANDLE printer);
    // DrvDisableSurface and DrvDisablePDEV (after DrvDestroyFont for every font it saw).
    ~PrinterPdev();
    PrinterPdev(const PrinterPdev&) = delete;
    PrinterPdev& operator=(const PrinterPdev&) = delete;

    // GetDeviceCaps from the driver's GDIINFO.
    int Caps(int index) const;
    const GDIINFO& GdiInfo() const { return gdiInfo_; }
    const DEVINFO& DevInfo() const { return devInfo_; }
    SURFOBJ* Surface() const { return surface_; }
    DHPDEV Dhpdev() const { return dhpdev_; }
    // What can be drawn on: the printable area the driver answered, within its surface (a
    // driver may make the surface as large as the paper, margins included).
    RECTL Bounds() const {
        auto within = [](LONG surface, ULONG printable) {
            return printable > 0 && printable < ULONG(surface) ? LONG(printable) : surface;
        };
        return {0, 0, within(surface_->sizlBitmap.cx, gdiInfo_.ulHorzRes), within(surface_->sizlBitmap.cy, gdiInfo_.ulVertRes)};
    }
    HANDLE Printer() const { return printer_; }
    DriverLibrary& Library() const { return *library_; }

    bool StartDoc(const std::u16string& name, DWORD jobId);
    bool StartPage();
    bool SendPage();
    bool EndDoc(bool abort);
    // DrvEscape; 0 when the driver has none.
    ULONG Escape(ULONG escape, ULONG inSize, const void* in, ULONG outSize, void* out);
    ULONG DrawEscape(ULONG escape, const RECTL& rect, ULONG inSize, const void* in);
    // Moves the running job from `old` to this device (DrvResetPDEV).
    bool ResetFrom(PrinterPdev& old);

    // Drawing. Paths are in 28.4 device units with EnginePath's point kinds; the clip is
    // the device rectangles that may change. A hook that answers FALSE gets the engine's
    // simulation once; DDI_ERROR or a failed simulation fails the call.
    bool StrokePath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                    const std::vector<RECTL>& clip, const LinePen& pen, MIX mix, const Simulation& simulate);
    bool FillPath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                  const std::vector<RECTL>& clip, const FillBrush& brush, MIX mix, bool winding,
                  const Simulation& simulate);
    bool StrokeAndFillPath(const std::vector<POINTFIX>& points, const std::vector<BYTE>& kinds,
                           const std::vector<RECTL>& clip, const LinePen& pen, const FillBrush& brush, MIX mix,
                           bool winding, const Simulation& simulate);
    // A pattern fill: DrvBitBlt without a source.
    bool PatBlt(const RECTL& dest, const std::vector<RECTL>& clip, const FillBrush* brush, ROP4 rop,
                const Simulation& simulate);
    // A bitmap to the device: DrvCopyBits for a plain copy of the same size, DrvBitBlt for
    // other raster operations, DrvStretchBlt when the sizes differ.
    bool Blit(const SourceBitmap& source, const RECTL& src, const RECTL& dest, const std::vector<RECTL>& clip,
              const FillBrush* brush, ROP4 rop, const Simulation& simulate);
    bool TextOut(const FontSource& font, const GlyphRun& run, const std::vector<RECTL>& clip, const Simulation& simulate);

    // The engine's own drawing of a call on bitmap bands copied to the device.
    bool Simulate(const char* hook, const RECTL& area, const std::vector<RECTL>& clip, const Simulation& simulate) {
        return RunSimulation(hook, area, clip, simulate);
    }

    // The device of a driver's device surface or device handle (for the engine services).
    static PrinterPdev* FromHdev(HDEV device);
    HDEV Hdev() const { return reinterpret_cast<HDEV>(const_cast<PrinterPdev*>(this)); }
    RealizedBrush* Realize(const FillBrush& brush);
    bool CallRealizeBrush(EngineBrush& brush);

private:
    PrinterPdev() = default;
    EngineFont* FontFor(const FontSource& source);
    bool RunSimulation(const char* hook, const RECTL& area, const std::vector<RECTL>& clip,
                       const Simulation& simulate);
    void PrepareBrush(EngineBrush& out, const FillBrush* brush);
    // The surface asks for the hook and the driver has it.
    bool Hooked(FLONG flag, ULONG index) const;
    bool BeginDrawing(const char* hook);

    std::shared_ptr<DriverLibrary> library_;
    DHPDEV dhpdev_ = nullptr;
    HSURF hsurf_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    HANDLE printer_ = nullptr;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
    uint32_t tag_ = 0x50444556;
    std::vector<std::unique_ptr<RealizedBrush>> brushes_;
    std::map<const void*, std::pair<std::shared_ptr<const void>, std::unique_ptr<EngineFont>>> fonts_;
    std::unique_ptr<EngineSurface> pageSurface_;
};

// Creates and finds engine surfaces by handle.
EngineSurface* FindSurface(HSURF surface);
// A bitmap surface of the engine that lives as long as the returned owner.
std::unique_ptr<EngineSurface> MakeBitmapSurface(LONG width, LONG height, ULONG format, bool topDown);

}  // namespace orv::ddi
