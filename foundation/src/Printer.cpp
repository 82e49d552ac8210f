/*
 * Reads and changes printer settings through the Windows spooler: device contexts, DEVMODE copies,
 * and the names of driver, port and share. CPrinterDC opens a printer, obtains its DEVMODE, makes
 * a device context from it if none was given, and keeps the measures it reads there, which must be
 * read again after a reset. Functions that take a printer name and need a handle open one for the
 * call and close it before they return. Printer records and DEVMODE copies are allocated with
 * calloc or malloc and pass to the caller, who releases them with std::free. Text outputs must
 * have room for MAX_PATH characters.
 */
#include "Printer.h"

#include <win/error.h>
#include <win/profile.h>
#include <win/user.h>

#include <tchar.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "PrinterUtil.h"
#include "RegistryKey.h"
#include "StringUtil.h"
#include "UncNames.h"

namespace {

using tstring = std::basic_string<TCHAR>;

// A printer's record can grow between the call that asks for its size and the one that fetches it;
// this bounds the repeats.
constexpr int kGetPrinterTries = 5;

// Null comes back for a null text and also when memory runs out. The caller releases the copy with
// std::free.
LPTSTR Duplicate(LPCTSTR text) {
    if (!text) return nullptr;
    const size_t bytes = (_tcslen(text) + 1) * sizeof(TCHAR);
    auto* copy = static_cast<LPTSTR>(std::malloc(bytes));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// With an access of 0 no PRINTER_DEFAULTS is passed, and the spooler grants its default rights,
// which do for reading and printing. Failure gives null, and GetLastError tells why.
HANDLE Open(LPCTSTR name, ACCESS_MASK access) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTS defaults{nullptr, nullptr, access};
    if (!OpenPrinter(const_cast<LPTSTR>(name), &printer, access ? &defaults : nullptr)) return nullptr;
    return printer;
}

void Report(BOOL quiet, LPCTSTR text) {
    if (!quiet) ErrorBoxText(text);
}

// A copy of a DEVMODE of a PRINTER_INFO record; 1 also when there is none.
BOOL CopyDevMode(const DEVMODE* source, DEVMODE** copy, BOOL quiet, LPCTSTR failure) {
    // Success here leaves *copy untouched, so the caller must have set it to null beforehand, as
    // InfoDevMode does.
    if (!source) return TRUE;
    // The driver's private data follow the public part directly: a dmSize of 220 with a
    // dmDriverExtra of 1000 makes 1220 bytes. Copying sizeof(DEVMODE) would cut the private data
    // off.
    const size_t size = static_cast<size_t>(source->dmSize) + source->dmDriverExtra;
    *copy = static_cast<DEVMODE*>(std::malloc(size));
    if (!*copy) {
        Report(quiet, failure);
        return FALSE;
    }
    std::memcpy(*copy, source, size);
    return TRUE;
}

bool IsNtFamily() { return OsLevel9x() == 0; }

}  // namespace

// ---- CPrinterDC -------------------------------------------------------------------------

CPrinterDC::CPrinterDC(LPCTSTR name, int mode, const DEVMODE* devMode, HDC dc) : hdc_(dc) {
    // Each early return leaves an object filled only so far; what was obtained by then stays in
    // its members and is released by the destructor.
    if (!name || !*name) return;
    name_ = Duplicate(name);
    port_ = GetWinIniPrinterPort(name);
    if (mode == 2) printer_ = Open(name, PRINTER_ALL_ACCESS);
    // Users without full rights get a second try with the default ones, so mode 2 does not shut
    // them out.
    if (!printer_) printer_ = Open(name, 0);
    if (!printer_) return;
    // With a mode of 0 DocumentProperties returns the number of bytes its DEVMODE needs, the
    // driver's private part included.
    const LONG size = DocumentProperties(nullptr, printer_, name_, nullptr, nullptr, 0);
    if (size <= 0) return;
    devModeSize_ = static_cast<int>(size);
    devMode_ = static_cast<DEVMODE*>(std::calloc(1, static_cast<size_t>(size)));
    if (!devMode_) return;
    // With DM_IN_BUFFER the driver merges the caller's settings into its own; without it the
    // buffer receives the printer's current defaults.
    const DWORD how = devMode ? DM_IN_BUFFER | DM_OUT_BUFFER : DM_OUT_BUFFER;
    if (DocumentProperties(nullptr, printer_, name_, devMode_, const_cast<DEVMODE*>(devMode), how) < 1) {
        // The block holds no usable settings after a failure. The null pointer makes
        // SetOrientation and ResetDC refuse to work with it.
        std::free(devMode_);
        devMode_ = nullptr;
        return;
    }
    // A context that was passed in stays the caller's. Only one created here sets ownsDC_, which
    // the destructor and ResetDC consult before they delete it.
    if (!hdc_) {
        hdc_ = CreateDC(nullptr, name_, nullptr, devMode_);
        ownsDC_ = hdc_ != nullptr;
    }
    ReadDeviceValues();
}

// Copes with a half-built object: handle and context are tested first, and std::free accepts null.
CPrinterDC::~CPrinterDC() {
    if (printer_) ClosePrinter(printer_);
    if (ownsDC_ && hdc_) DeleteDC(hdc_);
    std::free(devMode_);
    std::free(name_);
    std::free(port_);
}

// The getters answer from these copies, not from the device, so this must run again whenever the
// context changes, as SetOrientation does.
void CPrinterDC::ReadDeviceValues() {
    if (!hdc_) return;
    logPixelsX_ = GetDeviceCaps(hdc_, LOGPIXELSX);
    logPixelsY_ = GetDeviceCaps(hdc_, LOGPIXELSY);
    physicalWidth_ = GetDeviceCaps(hdc_, PHYSICALWIDTH);
    physicalHeight_ = GetDeviceCaps(hdc_, PHYSICALHEIGHT);
    offsetX_ = GetDeviceCaps(hdc_, PHYSICALOFFSETX);
    offsetY_ = GetDeviceCaps(hdc_, PHYSICALOFFSETY);
    printableWidth_ = GetDeviceCaps(hdc_, HORZRES);
    printableHeight_ = GetDeviceCaps(hdc_, VERTRES);
}

// Device coordinates start at the corner of the printable area, so the paper's own corner is
// negative: an offset of 100 and a width of 5000 give a left edge of -100 and a right edge of
// 4900. Without a context the rectangle is empty.
void CPrinterDC::GetPaperRect(RECT* rect) const {
    *rect = RECT{};
    if (!hdc_) return;
    *rect = RECT{-offsetX_, -offsetY_, physicalWidth_ - offsetX_, physicalHeight_ - offsetY_};
}

void CPrinterDC::GetPrintableRect(RECT* rect) const {
    *rect = hdc_ ? RECT{0, 0, printableWidth_, printableHeight_} : RECT{};
}

BOOL CPrinterDC::SetOrientation(int orientation) {
    if (!devMode_ || !hdc_) return FALSE;
    devMode_->dmOrientation = static_cast<short>(orientation);
    // A driver heeds only those members of a DEVMODE whose bit is set in dmFields.
    devMode_->dmFields |= DM_ORIENTATION;
    if (!ResetDC()) return FALSE;
    // Turning the page exchanges width and height and can move the offsets, so the stored measures
    // are out of date.
    ReadDeviceValues();
    return TRUE;
}

BOOL CPrinterDC::ResetDC() {
    if (!devMode_ || !hdc_) return FALSE;
    if (::ResetDC(hdc_, devMode_)) return TRUE;
    // The way out below deletes the context, which is not allowed with one that belongs to the
    // caller.
    if (!ownsDC_) return FALSE;
    DeleteDC(hdc_);
    // The new context has a new handle, so copies of the old one are no longer valid, and objects
    // selected into it are lost. If creation fails, hdc_ is null and ownsDC_ false, so nothing is
    // deleted twice.
    hdc_ = CreateDC(nullptr, name_, nullptr, devMode_);
    ownsDC_ = hdc_ != nullptr;
    return hdc_ != nullptr;
}

// Null pointers mark values that are not wanted. An inch has 25400 micrometres, so 4960 pixels at
// 600 per inch give 209973, about the 210 mm of an A4 page.
void CPrinterDC::GetPaperInfo(short* paper, SIZE* device, SIZE* micrometres) const {
    if (paper) *paper = devMode_ ? devMode_->dmPaperSize : 0;
    if (device) *device = SIZE{physicalWidth_, physicalHeight_};
    if (micrometres) {
        // Without a resolution there is no length, rather than MulDiv's -1.
        *micrometres = SIZE{logPixelsX_ > 0 ? MulDiv(physicalWidth_, 25400, logPixelsX_) : 0,
                            logPixelsY_ > 0 ? MulDiv(physicalHeight_, 25400, logPixelsY_) : 0};
    }
}

// ---- PRINTER_INFO records and DEVMODE copies --------------------------------------------

void* GetPrinterInfo(HANDLE printer, DWORD level, BOOL quiet) {
    if (!printer) return nullptr;
    DWORD needed = 0;
    // This call is meant to fail for want of a buffer and to leave the size in needed; another
    // error is a real one.
    if (!GetPrinter(printer, level, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        if (!quiet) ApiErrorBox(TEXT("GetPrinter"));
        return nullptr;
    }
    for (int attempt = 0; attempt < kGetPrinterTries; ++attempt) {
        // At least one byte is requested, because calloc may return null for a size of 0, which
        // would look like lack of memory.
        void* buffer = std::calloc(1, needed ? needed : 1);
        if (!buffer) {
            TCHAR text[64];
            _sntprintf(text, 64, TEXT("could not allocate PRINTER_INFO_%u"), static_cast<unsigned>(level));
            Report(quiet, text);
            return nullptr;
        }
        // The size goes in and comes out through needed: if the record has grown, the call stores
        // the new size and the next round allocates that much.
        if (GetPrinter(printer, level, static_cast<LPBYTE>(buffer), needed, &needed)) return buffer;
        const DWORD error = GetLastError();
        std::free(buffer);
        if (error != ERROR_INSUFFICIENT_BUFFER) {
            // Releasing the buffer may change the last error, so it is put back for the message
            // and the caller.
            SetLastError(error);
            if (!quiet) ApiErrorBox(TEXT("GetPrinter"));
            return nullptr;
        }
    }
    return nullptr;
}

PRINTER_INFO_2* GetPrinterInfo2(HANDLE printer, BOOL quiet) {
    return static_cast<PRINTER_INFO_2*>(GetPrinterInfo(printer, 2, quiet));
}
PRINTER_INFO_8* GetPrinterInfo8(HANDLE printer, BOOL quiet) {
    return static_cast<PRINTER_INFO_8*>(GetPrinterInfo(printer, 8, quiet));
}
PRINTER_INFO_9* GetPrinterInfo9(HANDLE printer, BOOL quiet) {
    return static_cast<PRINTER_INFO_9*>(GetPrinterInfo(printer, 9, quiet));
}

namespace {
// The DEVMODE of a PRINTER_INFO record of level 2, 8 or 9, copied.
BOOL InfoDevMode(HANDLE printer, DWORD level, DEVMODE** copy, BOOL quiet, LPCTSTR failure) {
    *copy = nullptr;
    void* info = GetPrinterInfo(printer, level, quiet);
    if (!info) return FALSE;
    // Records of level 8 and 9 have the same layout, a single pDevMode, so one cast serves both.
    // In level 2 that pointer lies behind other members.
    const DEVMODE* devMode = level == 2 ? static_cast<PRINTER_INFO_2*>(info)->pDevMode
                                        : static_cast<PRINTER_INFO_8*>(info)->pDevMode;
    // The DEVMODE lies within the record's own block, so it must be copied before that is freed. A
    // printer without one gives TRUE and a null copy.
    BOOL ok = CopyDevMode(devMode, copy, quiet, failure);
    std::free(info);
    return ok;
}
}  // namespace

BOOL CPrinter::GetDfltDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet) {
    return InfoDevMode(printer, 2, copy, quiet, TEXT("CPrinter::GetDfltDevMode could not allocate DEVMODE"));
}

// Windows NT 4.0 and the 9x family keep no global or per-user DEVMODE.
BOOL CPrinter::GetGlobalDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet) {
    *copy = nullptr;
    if (!IsNtFamily() || OsLevelNT() <= 1) return FALSE;
    return InfoDevMode(printer, 8, copy, quiet, TEXT("CPrinter::GetGlobalDevMode could not allocate DEVMODE"));
}

BOOL CPrinter::GetUserDevMode(HANDLE printer, DEVMODE** copy, BOOL quiet) {
    *copy = nullptr;
    if (!IsNtFamily() || OsLevelNT() <= 1) return FALSE;
    return InfoDevMode(printer, 9, copy, quiet, TEXT("CPrinter::GetUserDevMode could not allocate DEVMODE"));
}

BOOL CPrinter::SetGlobalDevMode(HANDLE printer, const DEVMODE* devMode, BOOL quiet) {
    DEVMODE* current = nullptr;
    if (!GetGlobalDevMode(printer, &current, quiet)) return FALSE;
    // Equal settings count as success without SetPrinter, which needs administrative rights on the
    // printer. A printer that has no global DEVMODE yet leaves current null and gets one.
    const bool equal = current && EqualDevModes(current, devMode);
    std::free(current);
    if (equal) return TRUE;
    PRINTER_INFO_8 info{const_cast<DEVMODE*>(devMode)};
    if (!SetPrinter(printer, 8, reinterpret_cast<LPBYTE>(&info), 0)) {
        if (!quiet) ApiErrorBox(TEXT("SetPrinter"));
        return FALSE;
    }
    return TRUE;
}

// ---- names of a printer -----------------------------------------------------------------

LPCTSTR GetPrinterEnvironment() { return IsNtFamily() ? TEXT(ORV_ENVIRONMENT_NT) : TEXT(ORV_ENVIRONMENT_9X); }

// Each output may be null if it is not wanted. The others are emptied first, so a failure leaves
// no old text behind, and a name missing from the level 2 record stays empty while the result is
// still TRUE.
BOOL GetPrinterDetails(LPCTSTR printer, LPTSTR driver, LPTSTR port, LPTSTR share, LPTSTR module) {
    for (LPTSTR out : {driver, port, share, module})
        if (out) out[0] = 0;
    HANDLE handle = Open(printer, 0);
    if (!handle) return FALSE;
    BOOL ok = TRUE;
    if (driver || port || share) {
        PRINTER_INFO_2* info = GetPrinterInfo2(handle, FALSE);
        if (!info) {
            ClosePrinter(handle);
            return FALSE;
        }
        // A pooled printer's port list may be longer than the caller's buffer: cut, never overrun.
        if (driver && info->pDriverName) StrCopyBounded(driver, MAX_PATH, info->pDriverName);
        if (port && info->pPortName) StrCopyBounded(port, MAX_PATH, info->pPortName);
        if (share && info->pShareName) StrCopyBounded(share, MAX_PATH, info->pShareName);
        std::free(info);
    }
    if (module) {
        ok = FALSE;
        DWORD needed = 0;
        // Asks only for the size, so its result is not looked at; if needed is still 0, no buffer
        // is made and the function returns FALSE.
        GetPrinterDriver(handle, const_cast<LPTSTR>(GetPrinterEnvironment()), 3, nullptr, 0, &needed);
        void* buffer = needed ? std::calloc(1, needed) : nullptr;
        if (buffer && GetPrinterDriver(handle, const_cast<LPTSTR>(GetPrinterEnvironment()), 3,
                                       static_cast<LPBYTE>(buffer), needed, &needed)) {
            const auto* info = static_cast<const DRIVER_INFO_3*>(buffer);
            if (info->pDriverPath) {
                // The folder goes first, so a dot in it cannot be taken for the extension:
                // C:\d.e\abc.dll gives abc.
                tstring file = FindFileName(info->pDriverPath);
                const size_t dot = file.rfind(TEXT('.'));
                if (dot != tstring::npos) file.resize(dot);
                StrCopyBounded(module, MAX_PATH, file.c_str());
                ok = TRUE;
            }
        }
        std::free(buffer);
    }
    ClosePrinter(handle);
    return ok;
}

BOOL GetPrinterDriverName(LPCTSTR printer, LPTSTR driver) {
    return GetPrinterDetails(printer, driver, nullptr, nullptr, nullptr);
}
BOOL GetPrinterPortName(LPCTSTR printer, LPTSTR port) {
    return GetPrinterDetails(printer, nullptr, port, nullptr, nullptr);
}
BOOL GetPrinterDriverModule(LPCTSTR printer, LPTSTR module) {
    return GetPrinterDetails(printer, nullptr, nullptr, nullptr, module);
}

BOOL GetLanManShareName(LPCTSTR printer, LPTSTR share) {
    share[0] = 0;
    TCHAR server[MAX_PATH];
    LPCTSTR rest = nullptr;
    if (!SplitUncName(printer, server, MAX_PATH, &rest)) return FALSE;
    CLanManServersKey servers(0);
    if (!servers.GetKey()) return FALSE;
    CRegistryKey key;
    if (!key.OpenRead(servers.GetKey(), TEXT("%s\\Printers\\%s"), static_cast<LPCTSTR>(server), rest)) return FALSE;
    LPCTSTR name = key.GetString(TEXT("Share Name"));
    // A key without this value still returns TRUE, with an empty share name.
    StrCopyBounded(share, MAX_PATH, name ? name : TEXT(""));
    return TRUE;
}

BOOL GetPrinterShareName(LPCTSTR printer, LPTSTR share) {
    // On the NT family a name that starts with two backslashes is looked up in the registry first;
    // if that fails, or for other names, the spooler is asked.
    if (IsNtFamily() && printer && printer[0] == '\\' && printer[1] == '\\' && GetLanManShareName(printer, share))
        return TRUE;
    return GetPrinterDetails(printer, nullptr, nullptr, share, nullptr);
}

int FindSharedPrinterName(LPCTSTR server, LPCTSTR share, LPTSTR printer) {
    printer[0] = 0;
    if (!server || !share) return 0;
    tstring name = tstring(TEXT("\\\\")) + server;
    DWORD needed = 0, count = 0;
    const DWORD flags = PRINTER_ENUM_SHARED | PRINTER_ENUM_NAME;
    // The first call has no buffer and only reports the size. A server that cannot be reached or
    // has nothing to list leaves it at 0.
    EnumPrinters(flags, name.data(), 2, nullptr, 0, &needed, &count);
    if (!needed) return 0;
    void* buffer = std::calloc(1, needed);
    int length = 0;
    if (buffer && EnumPrinters(flags, name.data(), 2, static_cast<LPBYTE>(buffer), needed, &needed, &count)) {
        const auto* info = static_cast<const PRINTER_INFO_2*>(buffer);
        for (DWORD i = 0; i < count; ++i) {
            // Share names are compared without regard to case, and entries that lack a share or
            // printer name are passed over.
            if (info[i].pShareName && info[i].pPrinterName && lstrcmpi(info[i].pShareName, share) == 0) {
                // The name points into the buffer, so it is copied out before that is freed.
                length = StrCopyBounded(printer, MAX_PATH, info[i].pPrinterName);
                break;
            }
        }
    }
    std::free(buffer);
    return length;
}

LPTSTR GetWinIniPrinterPort(LPCTSTR printer) {
    TCHAR entry[300];
    if (!printer || GetProfileString(TEXT("Devices"), printer, TEXT(""), entry, 300) == 0) return nullptr;
    LPCTSTR comma = _tcschr(entry, TEXT(','));
    // Everything after the first comma is kept: winspool,LPT1:,15,45 gives LPT1:,15,45. The caller
    // releases the copy with std::free.
    return comma ? Duplicate(comma + 1) : nullptr;
}

// Goes through the whole set-up with a short-lived object, opening the printer, fetching its
// DEVMODE and creating a context, so the test takes as long as that does.
BOOL IsPrinterUsable(LPCTSTR printer) {
    CPrinterDC dc(printer, 1, nullptr, nullptr);
    return dc.IsValid();
}

// Takes either a bare printer name or a complete entry, told apart by a comma. A bare Laser on
// port LPT1: becomes Laser,WINSPOOL,LPT1: on the NT family, while 9x needs the name of the driver
// module.
BOOL SetWinIniDefaultPrinter(LPCTSTR text) {
    if (!text || !*text) return FALSE;
    tstring device = text;
    if (!_tcschr(text, TEXT(','))) {
        TCHAR driver[MAX_PATH] = {}, port[MAX_PATH] = {};
        if (IsNtFamily())
            lstrcpyn(driver, TEXT("WINSPOOL"), MAX_PATH);
        else
            GetPrinterDriverModule(text, driver);
        GetPrinterPortName(text, port);
        device = device + TEXT(",") + driver + TEXT(",") + port;
    }
    if (!WriteProfileString(TEXT("Windows"), TEXT("Device"), device.c_str())) return FALSE;
    DWORD_PTR answer = 0;
    // The entry is already written, so the answers do not matter. The limit of 1000 milliseconds
    // for a window keeps one that hangs from blocking the caller for good.
    SendMessageTimeout(HWND_BROADCAST, WM_WININICHANGE, 0,
                       OsLevel9x() ? reinterpret_cast<LPARAM>(TEXT("Windows")) : 0, SMTO_NORMAL, 1000, &answer);
    return TRUE;
}

// A null share ends the sharing. Full access is requested because SetPrinter changes the printer
// itself.
BOOL SetPrinterShare(LPCTSTR printer, LPCTSTR share) {
    HANDLE handle = Open(printer, PRINTER_ALL_ACCESS);
    if (!handle) return FALSE;
    PRINTER_INFO_2* info = GetPrinterInfo2(handle, TRUE);
    BOOL ok = FALSE;
    if (info) {  // a printer whose record cannot be read is left as it is
        // Level 2 writes the whole record back, so the one just read is altered in place and the
        // other settings keep their values. The share text remains the caller's; freeing the
        // record does not touch it.
        info->pShareName = const_cast<LPTSTR>(share);
        if (share)
            info->Attributes |= PRINTER_ATTRIBUTE_SHARED;
        else
            info->Attributes &= ~static_cast<DWORD>(PRINTER_ATTRIBUTE_SHARED);
        ok = SetPrinter(handle, 2, reinterpret_cast<LPBYTE>(info), 0);
        std::free(info);
    }
    ClosePrinter(handle);
    return ok;
}
