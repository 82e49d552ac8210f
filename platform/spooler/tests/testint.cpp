// A printer interface library for the spooler's tests: records each call, answers a
// settings record of its own (the public part and an 8-byte private part "TEST" + a
// counter) and two papers.
#include <win/error.h>
#include <win/user.h>
#include <win/printdc.h>
#include <win/spool.h>
#include <cstring>

#include "TestLog.h"

using namespace orv::spooler::test;

namespace {

constexpr WORD kPrivateSize = 8;

void FillDefaults(DEVMODEW* dm, const WCHAR* printer) {
    memset(dm, 0, sizeof(DEVMODEW) + kPrivateSize);
    for (int i = 0; printer && printer[i] && i < CCHDEVICENAME - 1; ++i) dm->dmDeviceName[i] = printer[i];
    dm->dmSpecVersion = 0x401;
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = kPrivateSize;
    dm->dmFields = DM_ORIENTATION | DM_PAPERSIZE;
    dm->dmOrientation = DMORIENT_PORTRAIT;
    dm->dmPaperSize = 9;
    memcpy(reinterpret_cast<BYTE*>(dm) + sizeof(DEVMODEW), "TEST", 4);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DrvPrinterEvent(LPWSTR printer, int event, DWORD, LPARAM) {
    Log("DrvPrinterEvent " + Narrow(printer) + " " + std::to_string(event));
    return TRUE;
}

// Every document event but STARTPAGE, which its filter leaves out; the job id of
// STARTDOCPOST and whether the printer handle is the spooler's are logged with it.
__attribute__((visibility("default"))) int DrvDocumentEvent(HANDLE printer, HDC, int event, ULONG inSize, void* in,
                                                            ULONG outSize, void* out) {
    if (event == DOCUMENTEVENT_QUERYFILTER) {
        auto* filter = static_cast<DOCEVENT_FILTER*>(out);
        const DWORD wanted[] = {1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14};
        if (!filter || outSize < sizeof(DOCEVENT_FILTER) || filter->cElementsAllocated < 12) return 0;
        memcpy(filter->aDocEventCall, wanted, sizeof wanted);
        filter->cElementsReturned = 12;
        return DOCUMENTEVENT_SUCCESS;
    }
    std::string line = "DrvDocumentEvent " + std::to_string(event);
    if (event == DOCUMENTEVENT_STARTDOCPOST && in && inSize >= sizeof(LONG)) line += " " + std::to_string(*static_cast<LONG*>(in));
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed == 0) line += " (not a printer handle)";
    if (event == DOCUMENTEVENT_CREATEDCPRE || event == DOCUMENTEVENT_RESETDCPRE) {
        if (out && outSize >= sizeof(PDEVMODEW)) *static_cast<PDEVMODEW*>(out) = nullptr;
    }
    Log(line);
    return DOCUMENTEVENT_SUCCESS;
}

__attribute__((visibility("default"))) LONG DrvDocumentPropertySheets(void* sheet, LPARAM param) {
    auto* header = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(param);
    if (sheet || !header) return -1;
    Log("DrvDocumentPropertySheets " + std::to_string(header->fMode));
    if (header->fMode == 0 || !header->pdmOut) return sizeof(DEVMODEW) + kPrivateSize;
    if (header->cbOut < sizeof(DEVMODEW) + kPrivateSize) return -1;
    FillDefaults(header->pdmOut, header->pszPrinterName);
    const DEVMODEW* in = header->pdmIn;
    if (in && (in->dmFields & DM_ORIENTATION)) header->pdmOut->dmOrientation = in->dmOrientation;
    return IDOK;
}

__attribute__((visibility("default"))) DWORD DrvDeviceCapabilities(HANDLE, LPWSTR device, WORD capability,
                                                                   LPVOID output, PDEVMODEW) {
    Log("DrvDeviceCapabilities " + Narrow(device) + " " + std::to_string(capability));
    switch (capability) {
    case DC_PAPERS:
        if (output) {
            WORD papers[2] = {9, 1};
            memcpy(output, papers, sizeof papers);
        }
        return 2;
    case DC_PAPERNAMES:
        if (output) {
            auto* names = static_cast<WCHAR*>(output);
            memset(names, 0, 2 * 64 * sizeof(WCHAR));
            const char* text[2] = {"A4", "Letter"};
            for (int i = 0; i < 2; ++i)
                for (int j = 0; text[i][j]; ++j) names[i * 64 + j] = static_cast<WCHAR>(text[i][j]);
        }
        return 2;
    case DC_SIZE: return sizeof(DEVMODEW);
    case DC_EXTRA: return kPrivateSize;
    default: return GDI_ERROR;
    }
}

// The defaults take their paper from the registry when a test has put one there, as a
// driver's defaults follow its settings.
__attribute__((visibility("default"))) BOOL DrvConvertDevMode(LPWSTR printer, PDEVMODEW, PDEVMODEW out,
                                                              LPLONG needed, DWORD mode) {
    if (mode != CDM_DRIVER_DEFAULT) {
        return FALSE;
    }
    LONG size = sizeof(DEVMODEW) + kPrivateSize;
    if (!out || *needed < size) {
        *needed = size;
        return FALSE;
    }
    Log("DrvConvertDevMode");
    FillDefaults(out, printer);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Spooler Test", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        DWORD paper = 0, bytes = sizeof paper;
        if (RegQueryValueExA(key, "Paper", nullptr, nullptr, reinterpret_cast<BYTE*>(&paper), &bytes) == ERROR_SUCCESS)
            out->dmPaperSize = static_cast<short>(paper);
        RegCloseKey(key);
    }
    *needed = size;
    return TRUE;
}

// Each time the library is loaded into a process.
__attribute__((constructor)) void LogLoad() { Log("testint loaded"); }

// Exported under the platform's own name, which the platform declares for its callers.
__attribute__((visibility("default"))) BOOL ExportedPrinterProperties(HWND, HANDLE) __asm__("PrinterProperties");
BOOL ExportedPrinterProperties(HWND, HANDLE) {
    Log("PrinterProperties");
    return TRUE;
}
}
