// The printer interface library: device capabilities, settings records for the spooler,
// and the document and printer events.
#include <win/error.h>
#include <win/module.h>
#include <win/spool.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <win/spool.h>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "Installation.h"
#include "PaperList.h"
#include "PrinterResolution.h"
#include "PropertySheets.h"
#include "ProductIdentity.h"
#include "CodePageText.h"
#include "Xdm.h"
#include "XdmRegistry.h"
#include "StringIds.h"

#define ORV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kXdmSize = sizeof(XDM);
static_assert(kXdmSize == 840);
constexpr int kPaperNameChars = 64;
constexpr int kBinNameChars = 24;
constexpr WORD kBinUpper = 1, kBinManual = 4;

// The effective settings of a printer for the current user: the product defaults, the
// printer's stored DEVMODEs, the user's stored values, the given record, the fixed values.
void EffectiveSettings(HANDLE printer, LPCWSTR name, const DEVMODEW* given, XDM* xdm) {
    GetPrinterXdm(printer, nullptr, name ? name : u"", given, xdm);
}

// The same with a printer handle of its own for the call (none when it does not open).
// The spooler asks this library for a printer's first DEVMODE while it answers for the
// printer's DEVMODEs; that inner call reads none of them.
void EffectiveSettingsOf(LPWSTR name, const DEVMODEW* given, XDM* xdm) {
    static thread_local int depth = 0;
    HANDLE printer = nullptr;
    if (depth > 0 || !name || !OpenPrinterW(name, &printer, nullptr)) printer = nullptr;
    ++depth;
    EffectiveSettings(printer, name, given, xdm);
    --depth;
    if (printer) ClosePrinter(printer);
}

struct Paper {
    WORD id;
    const PaperEntry* entry;
};

std::vector<Paper> AllPapers() {
    std::vector<Paper> papers;
    const CPaperList& standard = StandardPapers();
    for (WORD i = 0; i < standard.GetCount(); ++i) papers.push_back({WORD(standard.GetAt(i)->number), standard.GetAt(i)});
    CCustomPaperList& custom = CustomPapers();
    custom.Load(FALSE);
    for (WORD i = 0; i < custom.GetCount(); ++i) papers.push_back({WORD(257 + i), custom.GetAt(i)});
    return papers;
}

std::vector<LONG> Resolutions(WORD current) {
    std::vector<LONG> list;
    for (int i = 0; i < kResolutionCount; ++i) list.push_back(GetResolutionByIndex(i));
    if (std::find(list.begin(), list.end(), LONG(current)) == list.end() && current)
        list.insert(std::upper_bound(list.begin(), list.end(), LONG(current)), LONG(current));
    return list;
}

void PutWideName(LPVOID output, int index, int chars, LPCWSTR text) {
    auto* at = static_cast<WCHAR*>(output) + size_t(index) * chars;
    std::memset(at, 0, sizeof(WCHAR) * chars);
    StrCopyBounded(at, chars, text);
}

DWORD Capability(HANDLE printer, LPWSTR deviceName, WORD capability, LPVOID output, const DEVMODEW* settings) {
    XDM xdm;
    EffectiveSettings(printer, deviceName, settings, &xdm);
    const DEVMODEW& dm = xdm.dm;
    switch (capability) {
    case DC_FIELDS: return dm.dmFields;
    case DC_PAPERS:
    case DC_PAPERSIZE:
    case DC_PAPERNAMES: {
        std::vector<Paper> papers = AllPapers();
        for (size_t i = 0; output && i < papers.size(); ++i) {
            if (capability == DC_PAPERS) static_cast<WORD*>(output)[i] = papers[i].id;
            else if (capability == DC_PAPERSIZE)
                static_cast<POINT*>(output)[i] = {papers[i].entry->width / 100, papers[i].entry->height / 100};
            else PutWideName(output, int(i), kPaperNameChars, papers[i].entry->name);
        }
        return DWORD(papers.size());
    }
    case DC_BINS:
        if (output) {
            static_cast<WORD*>(output)[0] = kBinUpper;
            static_cast<WORD*>(output)[1] = kBinManual;
        }
        return 2;
    case DC_BINNAMES:
        if (output) {
            WCHAR upper[kBinNameChars] = {}, manual[kBinNameChars] = {};
            FormatResString(upper, kBinNameChars, IDS_BIN_UPPER);
            FormatResString(manual, kBinNameChars, IDS_BIN_MANUAL);
            PutWideName(output, 0, kBinNameChars, upper);
            PutWideName(output, 1, kBinNameChars, manual);
        }
        return 2;
    case DC_DUPLEX: return 0;
    case DC_SIZE: return dm.dmSize;
    case DC_EXTRA: return dm.dmDriverExtra;
    case DC_VERSION: return dm.dmSpecVersion;
    case DC_DRIVER: return dm.dmDriverVersion;
    case DC_ENUMRESOLUTIONS: {
        std::vector<LONG> list = Resolutions(xdm.xp.Resolution);
        for (size_t i = 0; output && i < list.size(); ++i) {
            static_cast<LONG*>(output)[2 * i] = list[i];
            static_cast<LONG*>(output)[2 * i + 1] = list[i];
        }
        return DWORD(list.size());
    }
    // No dependent files: nothing is written, so a buffer sized by the answer is never overrun.
    case DC_FILEDEPENDENCIES: return 0;
    case DC_TRUETYPE: return DCTT_DOWNLOAD | DCTT_SUBDEV;
    case DC_ORIENTATION: return 270;
    case DC_COPIES: return kXdmMaxCopies;
    default: return DWORD(-1);
    }
}

BOOL WriteRunEntries(HKEY root, BOOL reportFailure) {
    BOOL run = CVtInstallation::SetRunEntry(root, FALSE, reportFailure);
    CVtInstallation::SetAppPathsEntry();
    return run;
}

}  // namespace

ORV_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPWSTR deviceName, WORD capability, LPVOID output,
                                       PDEVMODEW settings) {
    try {
        return Capability(printer, deviceName, capability, output, settings);
    } catch (...) {
        return DWORD(-1);
    }
}

ORV_EXPORT BOOL DrvConvertDevMode(LPWSTR printerName, PDEVMODEW input, PDEVMODEW output, LPLONG size, DWORD mode) {
    if (mode != CDM_DRIVER_DEFAULT) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (!size || !output || *size < LONG(kXdmSize)) {
        if (size) *size = kXdmSize;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    try {
        XDM xdm;
        EffectiveSettingsOf(printerName, input, &xdm);
        std::memcpy(output, &xdm, kXdmSize);
        *size = kXdmSize;
        return TRUE;
    } catch (...) {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
}

ORV_EXPORT int DrvDocumentEvent(HANDLE, HDC, int event, ULONG, void*, ULONG outSize, void* output) {
    switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE:
    case DOCUMENTEVENT_RESETDCPRE:
        // No settings of our own replace the program's.
        if (output && outSize >= sizeof(PDEVMODEW)) *static_cast<PDEVMODEW*>(output) = nullptr;
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_CREATEDCPOST:
        // The record of CREATEDCPRE would be freed here; this library hands out none.
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_RESETDCPOST:
    case DOCUMENTEVENT_STARTDOCPOST: return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_STARTDOCPRE:
        StartDispatcher(u"/housekeeping=minimal", nullptr);
        return DOCUMENTEVENT_SUCCESS;
    case DOCUMENTEVENT_QUERYFILTER: {
        if (!output || outSize < offsetof(DOCEVENT_FILTER, aDocEventCall)) return DOCUMENTEVENT_UNSUPPORTED;
        auto* filter = static_cast<DOCEVENT_FILTER*>(output);
        size_t room = (outSize - offsetof(DOCEVENT_FILTER, aDocEventCall)) / sizeof(DWORD);
        if (filter->cElementsAllocated < 3 || room < 2) {
            filter->cElementsNeeded = 3;
            filter->cElementsReturned = 0;
            return DOCUMENTEVENT_SUCCESS;
        }
        filter->aDocEventCall[0] = DOCUMENTEVENT_STARTDOCPRE;
        filter->aDocEventCall[1] = DOCUMENTEVENT_QUERYFILTER;
        filter->cElementsReturned = 2;
        return DOCUMENTEVENT_SUCCESS;
    }
    default:
        return event >= DOCUMENTEVENT_STARTPAGE && event <= DOCUMENTEVENT_ENDDOCPOST ? DOCUMENTEVENT_SUCCESS
                                                                                    : DOCUMENTEVENT_UNSUPPORTED;
    }
}

ORV_EXPORT BOOL DrvPrinterEvent(LPWSTR printerName, int event, DWORD flags, LPARAM) {
    if (event != PRINTER_EVENT_ADD_CONNECTION && event != PRINTER_EVENT_INITIALIZE) return TRUE;
    HKEY root = event == PRINTER_EVENT_INITIALIZE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    if (event == PRINTER_EVENT_INITIALIZE && printerName) {
        // The printer's own name, without a server part.
        std::u16string name = printerName;
        if (name.size() > 2 && name[0] == u'\\' && name[1] == u'\\') {
            size_t slash = name.find(u'\\', 2);
            name = slash == std::u16string::npos ? std::u16string() : name.substr(slash + 1);
        }
        PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
        HANDLE printer = nullptr;
        if (!name.empty() && OpenPrinterW(name.data(), &printer, &access) && printer) {
            std::u16string hook = u"orvuser2.dll";
            SetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), REG_SZ,
                            reinterpret_cast<LPBYTE>(hook.data()), DWORD(2 * (hook.size() + 1)));
            DWORD paper = DWORD(GetDefaultPaperNumber());
            SetPrinterDataW(printer, const_cast<LPWSTR>(u"DefaultPaperSize"), REG_DWORD,
                            reinterpret_cast<LPBYTE>(&paper), sizeof paper);
            ClosePrinter(printer);
        }
    }
    WriteRunEntries(root, FALSE);
    if (IsDispatcherRunning(0)) return TRUE;
    // INITIALIZE runs inside the spooler, where no one sees a message; so does a call
    // that asks for none.
    BOOL mayShow = event != PRINTER_EVENT_INITIALIZE && !(flags & PRINTER_EVENT_FLAG_NO_UI);
    return CVtInstallation::SetRunEntry(root, FALSE, mayShow);
}

// A settings record asked for without a sheet (DocumentProperties without a prompt): the
// size of the record, or the effective settings written in the caller's form.
LONG DocumentSettingsWithoutSheet(PDOCUMENTPROPERTYHEADER header) {
    if (!header || header->cbSize < sizeof(DOCUMENTPROPERTYHEADER)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    LONG result = 1;
    if (header->fMode == 0) {
        result = LONG(kXdmSize);
    } else if (header->fMode & DM_PROMPT) {
        result = -1;
    } else if ((header->fMode & DM_OUT_BUFFER) && header->pdmOut) {
        // The caller's buffer has the size this library answered; a smaller one is refused.
        if (header->cbOut < kXdmSize) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return -1;
        }
        const DEVMODEW* given = (header->fMode & DM_IN_BUFFER) ? header->pdmIn : nullptr;
        XDM xdm;
        EffectiveSettings(header->hPrinter, header->pszPrinterName, given, &xdm);
        // In the form of the caller's record: an older private part is not widened.
        if (!CopyXdm(header->pdmOut, &xdm.dm, given)) std::memcpy(header->pdmOut, &xdm, kXdmSize);
    }
    header->cbOut = DWORD(result);
    SetLastError(ERROR_SUCCESS);
    return result;
}

ORV_EXPORT LONG DrvDocumentPropertySheets(void* sheetInfo, LPARAM param) {
    try {
        return DocumentPropertySheetWorker(sheetInfo, param, false);
    } catch (...) {
        return -1;
    }
}

ORV_EXPORT LONG DrvDevicePropertySheets(void* sheetInfo, LPARAM param) {
    try {
        return DocumentPropertySheetWorker(sheetInfo, param, true);
    } catch (...) {
        return -1;
    }
}

ORV_EXPORT BOOL DrvUpgradePrinter(DWORD, LPBYTE) { return TRUE; }
ORV_EXPORT BOOL DevQueryPrintEx(void*) { return FALSE; }
// The export keeps the spooler's name; the platform's own function of that name is the
// spooler's and lives apart.
BOOL InterfacePrinterProperties(HWND, HANDLE) __asm__("PrinterProperties") __attribute__((visibility("default")));
BOOL InterfacePrinterProperties(HWND, HANDLE) { return TRUE; }

// The product identity and the resource library are set up when the library loads; a
// library that cannot find its resources does not load.
ORV_EXPORT BOOL DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return InitProductIdentity(module) ? TRUE : FALSE;
    if (reason == DLL_PROCESS_DETACH) FreeResourceLibrary();
    return TRUE;
}
