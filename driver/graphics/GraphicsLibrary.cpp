// The printer graphics library: its exports, the hook table, device blocks and surfaces.
//
// A hook never relies on catching a fault: each checks what it touches (the surface,
// the block, an open job and page), and C++ exceptions stop at the hook.
#include <win/error.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <new>

#include "CodePageText.h"
#include "Printer.h"
#include "VtPdev.h"

// C linkage keeps the names unmangled and default visibility keeps them in the symbol table, so
// the entry points below can be looked up by name; the hooks are reached through kHooks instead.
#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Callers spell out Result, because a bare nullptr or 0 as the failure value would deduce the
// wrong type. A body that fails by returning keeps the last error it set; only an exception is
// turned into ERROR_GEN_FAILURE.
template <typename Result, typename Body>
Result Guarded(Result failure, Body body) {
    try {
        return body();
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return failure;
    }
}

// Marks the job failed when a hook that records ends with a failure.
template <typename Body>
BOOL GuardedRecording(SURFOBJ* surface, Body body) {
    BOOL result = Guarded<BOOL>(FALSE, body);
    if (!result) {
        // Both allowances are on, since the failure may come before a page is open or on a job
        // already marked. Once the mark is set, GetPdev refuses the block to callers that do not
        // allow failed jobs, such as DrvStartPage and DrvSendPage.
        if (VtPdev* pdev = GetPdev(surface, true, true)) pdev->job.failed = 1;
    }
    return result;
}

// The job goes first, because CleanupJob still works with the block's settings and job state. The
// device surface is not deleted here; that belongs to DrvDisableSurface.
void FreeBlock(VtPdev* pdev) {
    CleanupJob(pdev);
    if (pdev->palette) EngDeletePalette(pdev->palette);
    pdev->signature = 0;
    delete pdev;
}

// Needs settings that are already loaded. Both structures are cleared first, so a field not set
// here is reported as zero, and anything the caller adds, such as the default palette, must be set
// after this call.
void FillCaps(VtPdev* pdev, GDIINFO& g, DEVINFO& d) {
    const DriverSettings& s = pdev->settings;
    LONG res = s.Resolution();
    RECT marginsMm = s.MarginsMm(), marginsDev = s.MarginsDev();
    std::memset(&g, 0, sizeof g);
    g.ulVersion = 0x5000;
    g.ulTechnology = DT_RASPRINTER;
    // These four fields describe the printable area, first in millimetres and then in device
    // units: a sheet 210 mm wide with margins of 5 mm on each side gives 200.
    g.ulHorzSize = ULONG(s.PaperWidthMm() - marginsMm.left - marginsMm.right);
    g.ulVertSize = ULONG(s.PaperHeightMm() - marginsMm.top - marginsMm.bottom);
    g.ulHorzRes = ULONG(s.PaperWidthDev() - marginsDev.left - marginsDev.right);
    g.ulVertRes = ULONG(s.PaperHeightDev() - marginsDev.top - marginsDev.bottom);
    g.cBitsPixel = 24;
    g.cPlanes = 1;
    g.ulNumColors = 0x4000;
    g.ulLogPixelsX = g.ulLogPixelsY = ULONG(res);
    g.flTextCaps = 0x1DFF;
    g.ulAspectX = g.ulAspectY = ULONG(res);
    // The diagonal of a square pixel grid, cut to a whole number: 600 dpi gives 848.
    g.ulAspectXY = ULONG(std::sqrt(2.0 * double(res) * double(res)));
    g.xStyleStep = g.yStyleStep = g.denStyleStep = 1;
    // Unlike the sizes above, these relate to the whole sheet: the offset is where the printable
    // area starts on it.
    g.ptlPhysOffset = {marginsDev.left, marginsDev.top};
    g.szlPhysSize = {s.PaperWidthDev(), s.PaperHeightDev()};
    g.ulPrimaryOrder = PRIMARY_ORDER_CBA;
    g.ulHTPatternSize = HT_PATSIZE_SUPERCELL_M;
    g.ulHTOutputFormat = HT_FORMAT_24BPP;

    std::memset(&d, 0, sizeof d);
    d.flGraphicsCaps = 0x20A13F;
    LOGFONTW& font = d.lfDefaultFont;
    // Twelve points in device units, so 600 dpi gives -100. The negative sign asks for character
    // height rather than cell height.
    font.lfHeight = -(12 * res) / 72;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    std::string face = s.DefaultFont();
    if (face.empty()) StrCopyBounded(font.lfFaceName, LF_FACESIZE, u"Courier New");
    else AnsiToWide(font.lfFaceName, LF_FACESIZE, face.c_str());
    // Structure copies, so the face name has to be in place before them.
    d.lfAnsiVarFont = font;
    d.lfAnsiFixFont = font;
    // The library has no device fonts of its own: every font is the engine's.
    d.cFonts = 0;
    d.iDitherFormat = BMF_24BPP;
}

// Level 4 names the printer and nothing more: no settings record is made for it.
std::u16string SpoolerPrinterName(HANDLE printer) {
    if (!printer) return {};
    // Room for any usual name, so that one call answers (each reads the printer's record).
    std::vector<BYTE> buffer(1024);
    DWORD needed = 0;
    if (!GetPrinterW(printer, 4, buffer.data(), DWORD(buffer.size()), &needed)) {
        // Only a buffer that was too small is worth a second call. The size test makes sure that
        // the cast below finds a whole structure.
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed < sizeof(PRINTER_INFO_4W)) return {};
        buffer.assign(needed, 0);
        // The record can grow between the two calls; an empty name then sends the caller to its
        // next source.
        if (!GetPrinterW(printer, 4, buffer.data(), needed, &needed)) return {};
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
    // pPrinterName points into the local buffer, so the name is copied out before the buffer goes.
    return info->pPrinterName ? std::u16string(info->pPrinterName) : std::u16string();
}

}  // namespace

// Turns a surface into its block, or null if a hook must not go on. The order matters: the surface
// type is tested before dhpdev is taken for a VtPdev, and the signature before the job is read.
// pageStart holds the file offset behind the start-page record, so zero means that no page is
// open.
VtPdev* GetPdev(SURFOBJ* surface, bool allowNoPage, bool allowFailed) {
    if (!surface || surface->iType != STYPE_DEVICE || !surface->dhpdev) return nullptr;
    auto* pdev = reinterpret_cast<VtPdev*>(surface->dhpdev);
    if (pdev->signature != kPdevSignature) return nullptr;
    if (!allowFailed && pdev->job.failed) return nullptr;
    if (!allowNoPage && !pdev->job.pageStart) return nullptr;
    return pdev;
}

// ---- hooks of the device block ----

DHPDEV DrvEnablePDEV(DEVMODEW* devmode, LPWSTR, ULONG patternCount, HSURF* patterns, ULONG capsSize, GDIINFO* caps,
                     ULONG devInfoSize, DEVINFO* devInfo, HDEV, LPWSTR deviceName, HANDLE printer) {
    // The handle returned is the block's own address, which the other hooks cast back and check by
    // its signature.
    return Guarded<DHPDEV>(nullptr, [&]() -> DHPDEV {
        // The nothrow form lets a lack of memory be reported as such, not as the general failure
        // that Guarded sets for exceptions.
        auto* pdev = new (std::nothrow) VtPdev;
        if (!pdev) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        pdev->printer = printer;
        // The printer's own name from the spooler, else the settings' name, else GDI's.
        std::u16string name = SpoolerPrinterName(printer);
        // dmDeviceName is a fixed array of 32 characters that may lack a terminator, so the search
        // ends at its bounds.
        if (name.empty() && devmode) name.assign(devmode->dmDeviceName, std::find(devmode->dmDeviceName, devmode->dmDeviceName + 32, 0));
        if (name.empty() && deviceName) name = deviceName;
        pdev->deviceName = name;
        pdev->settings.Load(name, devmode);

        GDIINFO gdiInfo;
        DEVINFO info;
        FillCaps(pdev, gdiInfo, info);
        // Set after FillCaps, which clears the structure. The block keeps the same handle, and
        // FreeBlock deletes it.
        info.hpalDefault = pdev->palette = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        // The engine's structure may be shorter or longer than ours: only the common length is
        // copied, and bytes beyond it stay as the caller left them.
        if (caps) std::memcpy(caps, &gdiInfo, std::min<size_t>(capsSize, sizeof gdiInfo));
        if (devInfo) std::memcpy(devInfo, &info, std::min<size_t>(devInfoSize, sizeof info));
        if (patterns)
            for (ULONG i = 0; i < patternCount; ++i) patterns[i] = nullptr;
        pdev->job.pathBuffer.reserve(65535);
        pdev->job.clipRects.reserve(64);
        return reinterpret_cast<DHPDEV>(pdev);
    });
}

void DrvCompletePDEV(DHPDEV block, HDEV engineDevice) {
    // DrvEnableSurface passes this handle to EngAssociateSurface, so it must be stored before a
    // surface is made.
    if (block) reinterpret_cast<VtPdev*>(block)->engineDevice = engineDevice;
}

void DrvDisablePDEV(DHPDEV block) {
    auto* pdev = reinterpret_cast<VtPdev*>(block);
    if (!pdev || pdev->signature != kPdevSignature) return;
    // Ending an open job can throw, hence the guard; the zero is a dummy, as Guarded has to return
    // something.
    Guarded<int>(0, [&] {
        FreeBlock(pdev);
        return 0;
    });
}

HSURF DrvEnableSurface(DHPDEV block) {
    auto* pdev = reinterpret_cast<VtPdev*>(block);
    if (!pdev || pdev->signature != kPdevSignature) return nullptr;
    // The surface spans the whole sheet, while FillCaps reports only the printable part as the
    // resolution.
    SIZEL size = {pdev->settings.PaperWidthDev(), pdev->settings.PaperHeightDev()};
    HSURF surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, BMF_24BPP);
    if (!surface) return nullptr;
    // On failure the new surface is deleted at once, so the block never keeps one that the engine
    // device does not know.
    if (!EngAssociateSurface(surface, pdev->engineDevice, 0x4EB)) {
        EngDeleteSurface(surface);
        pdev->surface = nullptr;
        return nullptr;
    }
    pdev->surface = surface;
    return surface;
}

void DrvDisableSurface(DHPDEV block) {
    auto* pdev = reinterpret_cast<VtPdev*>(block);
    if (!pdev || pdev->signature != kPdevSignature) return;
    if (pdev->surface) EngDeleteSurface(pdev->surface);
    // Cleared so that a second call finds nothing to delete.
    pdev->surface = nullptr;
}

BOOL DrvResetPDEV(DHPDEV oldBlock, DHPDEV newBlock) {
    auto* from = reinterpret_cast<VtPdev*>(oldBlock);
    auto* to = reinterpret_cast<VtPdev*>(newBlock);
    if (!from || !to || from->signature != kPdevSignature || to->signature != kPdevSignature) return FALSE;
    return Guarded<BOOL>(FALSE, [&] {
        // The new block's own job (if any) ends as a failed one; then the running job moves
        // over whole. Settings, printer, engine device, surface and palette stay with their
        // block: the engine still holds each block's palette as that device's own.
        CleanupJob(to);
        // The open file, page table and counters go along, so the document continues under the new
        // block's settings.
        to->job = std::move(from->job);
        // A move can leave plain values such as jobId behind. Without this reset, freeing the old
        // block would abort the job that now belongs to the new one.
        from->job = VtJob{};
        return TRUE;
    });
}

// ---- exports ----

namespace {

// The printer has no fonts of its own: the engine asks about none, and these answers say so.
PIFIMETRICS DrvQueryFont(DHPDEV, ULONG_PTR, ULONG, ULONG_PTR*) { return nullptr; }
PVOID DrvQueryFontTree(DHPDEV, ULONG_PTR, ULONG, ULONG, ULONG_PTR*) { return nullptr; }
LONG DrvQueryFontData(DHPDEV, FONTOBJ*, ULONG, HGLYPH, PVOID, PVOID, ULONG) { return LONG(FD_ERROR); }
// Also the escape hook for drawing escapes, which it answers with 0: none is supported.
BOOL DrvQueryAdvanceWidths(DHPDEV, FONTOBJ*, ULONG, HGLYPH*, PVOID, ULONG) { return FALSE; }
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_HGLYPHS; }
ULONG DrvFontManagement() { return 0; }

// Converts any hook to the single pointer type of DRVFN. The compiler no longer checks the
// signature after that, so each function must match its index exactly.
template <typename F>
void (*Hook(F f))() {
    return reinterpret_cast<void (*)()>(f);
}

// The unary plus turns a captureless lambda into a plain function pointer that Hook can take.
// DrvEndDoc has only the plain guard, because EndDocument clears the failed mark and a failed
// ending must not set it again.
const DRVFN kHooks[] = {
    {INDEX_DrvEnablePDEV, Hook(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, Hook(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, Hook(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, Hook(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, Hook(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, Hook(DrvDisableSurface)},
    {INDEX_DrvSendPage, Hook(+[](SURFOBJ* s) { return GuardedRecording(s, [&] { return DrvSendPage(s); }); })},
    {INDEX_DrvStartPage, Hook(+[](SURFOBJ* s) { return GuardedRecording(s, [&] { return DrvStartPage(s); }); })},
    {INDEX_DrvStartDoc, Hook(+[](SURFOBJ* s, LPWSTR name, DWORD id) {
         return GuardedRecording(s, [&] { return DrvStartDoc(s, name, id); });
     })},
    {INDEX_DrvEndDoc, Hook(+[](SURFOBJ* s, FLONG f) { return Guarded<BOOL>(FALSE, [&] { return DrvEndDoc(s, f); }); })},
    {INDEX_DrvBitBlt, Hook(+[](SURFOBJ* t, SURFOBJ* src, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* sp,
                               POINTL* mp, BRUSHOBJ* b, POINTL* bo, ROP4 rop) {
         // The guard gets the target, not the source: the target's block holds the job being
         // recorded.
         return GuardedRecording(t, [&] { return DrvBitBlt(t, src, m, c, x, r, sp, mp, b, bo, rop); });
     })},
    {INDEX_DrvStretchBlt, Hook(+[](SURFOBJ* d, SURFOBJ* src, SURFOBJ* m, CLIPOBJ* c, XLATEOBJ* x, COLORADJUSTMENT* ca,
                                   POINTL* ho, RECTL* dr, RECTL* sr, POINTL* mp, ULONG mode) {
         return GuardedRecording(d, [&] { return DrvStretchBlt(d, src, m, c, x, ca, ho, dr, sr, mp, mode); });
     })},
    {INDEX_DrvCopyBits, Hook(+[](SURFOBJ* d, SURFOBJ* src, CLIPOBJ* c, XLATEOBJ* x, RECTL* r, POINTL* p) {
         return GuardedRecording(d, [&] { return DrvCopyBits(d, src, c, x, r, p); });
     })},
    {INDEX_DrvTextOut, Hook(+[](SURFOBJ* s, STROBJ* str, FONTOBJ* f, CLIPOBJ* c, RECTL* e, RECTL* o, BRUSHOBJ* fg,
                                BRUSHOBJ* bg, POINTL* org, MIX mix) {
         return GuardedRecording(s, [&] { return DrvTextOut(s, str, f, c, e, o, fg, bg, org, mix); });
     })},
    {INDEX_DrvGetGlyphMode, Hook(DrvGetGlyphMode)},
    {INDEX_DrvDestroyFont, Hook(DrvDestroyFont)},
    {INDEX_DrvQueryFont, Hook(DrvQueryFont)},
    {INDEX_DrvQueryFontTree, Hook(DrvQueryFontTree)},
    {INDEX_DrvQueryFontData, Hook(DrvQueryFontData)},
    {INDEX_DrvQueryAdvanceWidths, Hook(DrvQueryAdvanceWidths)},
    {INDEX_DrvFontManagement, Hook(DrvFontManagement)},
    {INDEX_DrvStrokePath, Hook(DrvStrokePath)},
    {INDEX_DrvFillPath, Hook(DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, Hook(DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, Hook(+[](BRUSHOBJ* b, SURFOBJ* t, SURFOBJ* p, SURFOBJ* m, XLATEOBJ* x, ULONG h) {
         // A failure here is returned without marking the job failed.
         return Guarded<BOOL>(FALSE, [&] { return DrvRealizeBrush(b, t, p, m, x, h); });
     })},
    {INDEX_DrvEscape, Hook(+[](SURFOBJ* s, ULONG e, ULONG ci, PVOID in, ULONG co, PVOID out) {
         return Guarded<ULONG>(0, [&]() -> ULONG {
             // Escapes are answered without an open page and even on a failed job.
             VtPdev* pdev = GetPdev(s, true, true);
             return pdev ? DoEscape(pdev, e, ci, in, co, out) : 0;
         });
     })},
    {INDEX_DrvDrawEscape, Hook(DrvQueryAdvanceWidths)},
};

}  // namespace

ORV_EXPORT BOOL DrvEnableDriver(ULONG engineVersion, ULONG size, DRVENABLEDATA* data) {
    if (engineVersion < DDI_DRIVER_VERSION_NT4) {
        SetLastError(ERROR_BAD_DRIVER_LEVEL);
        return FALSE;
    }
    // The whole structure must fit: on this platform it is wider than its 32-bit form.
    if (!data || size < sizeof(DRVENABLEDATA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    // Counted from the array, so a new hook needs only its entry in the table.
    data->c = sizeof kHooks / sizeof kHooks[0];
    // The field is not const, hence the cast. The table is static and stays valid while the
    // library is loaded.
    data->pdrvfn = const_cast<DRVFN*>(kHooks);
    return TRUE;
}

ORV_EXPORT BOOL DrvQueryDriverInfo(DWORD type, PVOID buffer, DWORD size, PDWORD needed) {
    if (type != DRVQUERY_USERMODE) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Written before the buffer is checked, so a caller can ask for the size with a null buffer
    // and then call again.
    if (needed) *needed = sizeof(DWORD);
    if (!buffer || size < sizeof(DWORD)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // One answers that the driver runs in user mode.
    DWORD one = 1;
    std::memcpy(buffer, &one, sizeof one);
    return TRUE;
}

// Nothing to release: the hook table is static, and blocks are freed by DrvDisablePDEV.
ORV_EXPORT void DrvDisableDriver() {}
