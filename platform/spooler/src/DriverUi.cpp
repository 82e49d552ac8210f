// Settings and capabilities of a printer, answered by its driver's interface library;
// and the graphics driver a printer device context loads.
#include <win/prsht.h>
#include <algorithm>

#include "Spooler.h"

namespace orv::spooler {

namespace {

// A printer name and the handle to use for it: the caller's, or one opened here.
class PrinterFor {
public:
    PrinterFor(HANDLE given, const WString& device) {
        if (given) {
            std::lock_guard<std::recursive_mutex> guard(HandleLock());
            PrinterHandle* h = FindHandle(given);
            if (h && !h->server) {
                name_ = h->name;
                handle_ = given;
            }
            return;
        }
        WString name = device;
        if (!name.empty() && OpenPrinterW(name.data(), &owned_, nullptr)) {
            handle_ = owned_;
            name_ = name;
        } else if (!name.empty() && IsRegistryTrouble(GetLastError())) {
            error_ = GetLastError();
        }
    }
    ~PrinterFor() {
        if (owned_) ClosePrinter(owned_);
    }
    PrinterFor(const PrinterFor&) = delete;
    PrinterFor& operator=(const PrinterFor&) = delete;

    HANDLE handle() const { return handle_; }
    const WString& name() const { return name_; }
    // Why there is no printer.
    DWORD error() const { return error_; }

private:
    HANDLE handle_ = nullptr;
    HANDLE owned_ = nullptr;
    WString name_;
    DWORD error_ = ERROR_INVALID_PRINTER_NAME;
};

SheetFunctions& Sheets() {
    static SheetFunctions functions{};
    return functions;
}

// The common property-sheet host: runs a driver's sheet function for INIT, shows the pages
// it added as one modal property sheet, and ends with DESTROY. Without the user-interface
// library in the process no sheet shows.
class SheetHost {
public:
    SheetHost(HMODULE ui, const char* entry, LPARAM header)
        : sheets_(Proc<PFN_DrvDocumentPropertySheets>(ui, entry)),
          propertySheet_(Sheets().propertySheet),
          createPage_(Sheets().createPage),
          destroyPage_(Sheets().destroyPage) {
        info_.cbSize = sizeof info_;
        info_.Version = PROPSHEETUI_INFO_VERSION;
        info_.hComPropSheet = this;
        info_.pfnComPropSheet = Callback;
        info_.lParamInit = header;
    }
    bool Usable() const { return sheets_ && propertySheet_ && createPage_ && destroyPage_; }

    // IDOK when the driver set the result OK or the pages were applied (OK, or Apply before
    // Cancel: a sheet of the handler's pages alone sets no result), IDCANCEL otherwise; -1
    // when no sheet shows.
    LONG Run(HWND owner, const WString& caption) {
        info_.Reason = PROPSHEETUI_REASON_INIT;
        if (sheets_(&info_, 0) <= 0) {
            for (HPROPSHEETPAGE page : pages_) destroyPage_(page);
            return -1;
        }
        LONG answer = -1;
        if (!pages_.empty()) {
            PROPSHEETHEADERW header{};
            header.dwSize = sizeof header;
            header.dwFlags = PSH_NOCONTEXTHELP;
            header.hwndParent = owner;
            header.pszCaption = caption.c_str();
            header.nPages = static_cast<UINT>(pages_.size());
            header.phpage = pages_.data();
            INT_PTR shown = propertySheet_(&header);
            if (shown >= 0) answer = result_ == CPSUI_OK || shown > 0 ? IDOK : IDCANCEL;
        }
        info_.Reason = PROPSHEETUI_REASON_DESTROY;
        sheets_(&info_, 0);
        return answer;
    }

private:
    static LONG_PTR Callback(HANDLE host, UINT function, LPARAM lParam1, LPARAM lParam2) {
        auto* self = static_cast<SheetHost*>(host);
        if (!self) return 0;
        switch (function) {
        case CPSFUNC_ADD_PROPSHEETPAGEW: {
            HPROPSHEETPAGE page = lParam1 ? self->createPage_(reinterpret_cast<LPCPROPSHEETPAGEW>(lParam1)) : nullptr;
            if (page) self->pages_.push_back(page);
            return reinterpret_cast<LONG_PTR>(page);
        }
        case CPSFUNC_ADD_HPROPSHEETPAGE:
            if (!lParam1) return 0;
            self->pages_.push_back(reinterpret_cast<HPROPSHEETPAGE>(lParam1));
            return lParam1;
        case CPSFUNC_GET_PAGECOUNT: return static_cast<LONG_PTR>(self->pages_.size());
        case CPSFUNC_SET_RESULT: {
            self->result_ = lParam2;
            // The driver learns the result as every sheet function does.
            SETRESULT_INFO result{sizeof(SETRESULT_INFO), 0, reinterpret_cast<HANDLE>(lParam1), lParam2};
            self->info_.Reason = PROPSHEETUI_REASON_SET_RESULT;
            self->sheets_(&self->info_, reinterpret_cast<LPARAM>(&result));
            return 1;
        }
        default: return 0;
        }
    }

    PFN_DrvDocumentPropertySheets sheets_;
    INT_PTR (*propertySheet_)(LPCPROPSHEETHEADERW);
    HPROPSHEETPAGE (*createPage_)(LPCPROPSHEETPAGEW);
    BOOL (*destroyPage_)(HPROPSHEETPAGE);
    PROPSHEETUI_INFO info_{};
    std::vector<HPROPSHEETPAGE> pages_;
    LONG_PTR result_ = CPSUI_CANCEL;
};

// The wide core of DocumentProperties: the record size for mode 0 or no output, else
// what the driver answers (IDOK on success, IDCANCEL when a prompt was cancelled);
// negative on failure.
LONG DocumentPropertiesCore(HWND owner, HANDLE given, const WString& device, DEVMODEW* output, const std::vector<BYTE>& input,
                            DWORD mode) {
    PrinterFor printer(given, device);
    if (printer.name().empty()) {
        SetLastError(printer.error());
        return -1;
    }
    HMODULE ui = LoadInterfaceLibrary(printer.name());
    auto sheets = Proc<PFN_DrvDocumentPropertySheets>(ui, "DrvDocumentPropertySheets");
    if (!sheets) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    WString name = printer.name();
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer.handle();
    header.pszPrinterName = name.data();
    LONG size = sheets(nullptr, reinterpret_cast<LPARAM>(&header));
    // A record is at most the public part and a private part of 65535 bytes.
    if (size > LONG(sizeof(DEVMODEW) + 0xFFFF)) return -1;
    const bool prompt = (mode & DM_PROMPT) != 0;
    if (mode == 0 || (!prompt && (!output || !(mode & DM_OUT_BUFFER)))) return size;
    if (size <= 0) return -1;
    std::vector<BYTE> in = input;
    header.pdmIn = (mode & DM_IN_BUFFER) && !in.empty() ? reinterpret_cast<DEVMODEW*>(in.data()) : nullptr;
    header.pdmOut = (mode & DM_OUT_BUFFER) ? output : nullptr;
    header.cbOut = static_cast<DWORD>(size);
    header.fMode = header.pdmOut ? mode : mode & ~DWORD(DM_OUT_BUFFER);
    if (!prompt) return sheets(nullptr, reinterpret_cast<LPARAM>(&header));
    SheetHost host(ui, "DrvDocumentPropertySheets", reinterpret_cast<LPARAM>(&header));
    if (!host.Usable()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    return host.Run(owner, name + u" Printing Preferences");
}

// More rows of names than any driver lists: a count beyond it is refused, not allocated.
constexpr int kMaxRows = 4096;

// Capabilities whose output is a row of fixed-width strings, and the width.
size_t StringWidth(WORD capability) {
    switch (capability) {
    case DC_PAPERNAMES:
    case DC_FILEDEPENDENCIES: return 64;
    case DC_BINNAMES: return 24;
    default: return 0;
    }
}

int DeviceCapabilitiesCore(const WString& device, WORD capability, void* output, const std::vector<BYTE>& settings) {
    PrinterFor printer(nullptr, device);
    if (printer.name().empty()) {
        SetLastError(printer.error());
        return -1;
    }
    auto caps = Proc<PFN_DrvDeviceCapabilities>(LoadInterfaceLibrary(printer.name()), "DrvDeviceCapabilities");
    if (!caps) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return -1;
    }
    WString name = printer.name();
    std::vector<BYTE> dm = settings;
    DWORD answer = caps(printer.handle(), name.data(), capability, output,
                        dm.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(dm.data()));
    return answer == GDI_ERROR ? -1 : static_cast<int>(answer);
}

}  // namespace

bool PrinterGraphicsDriver(const std::u16string& printer, std::u16string& driverPath) {
    PrinterRecord r;
    DriverRecord d;
    if (!ReadPrinter(printer, r)) return false;
    if (!ReadDriver(kNtEnvironment, r.driver, d) || d.driverPath.empty()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    driverPath = d.driverPath;
    return true;
}

HMODULE LoadPrinterInterface(const std::u16string& printer) { return LoadInterfaceLibrary(printer); }

bool RegisterSheetFunctions(const SheetFunctions& functions) {
    Sheets() = functions;
    return true;
}

}  // namespace orv::spooler

using namespace orv::spooler;

LONG DocumentPropertiesW(HWND window, HANDLE printer, LPWSTR device, PDEVMODEW output, PDEVMODEW input, DWORD mode) {
    return DocumentPropertiesCore(window, printer, FromWide(device), output, DevModeBytes(input), mode);
}

LONG DocumentPropertiesA(HWND window, HANDLE printer, LPSTR device, PDEVMODEA output, PDEVMODEA input, DWORD mode) {
    std::vector<BYTE> in = DevModeBytesFromAnsi(input);
    constexpr LONG kWider = sizeof(DEVMODEW) - sizeof(DEVMODEA);
    LONG size = DocumentPropertiesCore(window, printer, FromAnsi(device), nullptr, in, 0);
    if (size <= 0) return size;
    const bool copyOut = output && (mode & DM_OUT_BUFFER);
    if (mode == 0 || (!(mode & DM_PROMPT) && !copyOut)) return size > kWider ? size - kWider : -1;
    std::vector<BYTE> wide(static_cast<size_t>(size), 0);
    LONG answer = DocumentPropertiesCore(window, printer, FromAnsi(device), reinterpret_cast<DEVMODEW*>(wide.data()), in, mode);
    if (answer != IDOK || !copyOut) return answer;
    std::vector<BYTE> narrow = DevModeToAnsi(wide);
    if (narrow.empty() || narrow.size() > static_cast<size_t>(size - kWider)) return -1;
    std::memcpy(output, narrow.data(), narrow.size());
    return answer;
}

LONG AdvancedDocumentPropertiesW(HWND window, HANDLE printer, LPWSTR device, PDEVMODEW output, PDEVMODEW input) {
    if (!output) return DocumentPropertiesW(window, printer, device, nullptr, nullptr, 0);
    return DocumentPropertiesW(window, printer, device, output, input, DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
}

LONG AdvancedDocumentPropertiesA(HWND window, HANDLE printer, LPSTR device, PDEVMODEA output, PDEVMODEA input) {
    if (!output) return DocumentPropertiesA(window, printer, device, nullptr, nullptr, 0);
    return DocumentPropertiesA(window, printer, device, output, input, DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
}

BOOL PrinterProperties(HWND window, HANDLE printer) {
    PrinterFor target(printer, {});
    if (target.name().empty()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HMODULE ui = LoadInterfaceLibrary(target.name());
    // The device sheet through the common host; a library without one answers itself.
    WString name = target.name();
    DEVICEPROPERTYHEADER header{sizeof header, 0, target.handle(), name.data()};
    SheetHost host(ui, "DrvDevicePropertySheets", reinterpret_cast<LPARAM>(&header));
    if (host.Usable()) {
        // Cancel is told apart from OK, as the print dialogs of other systems tell it.
        const LONG answer = host.Run(window, name + u" Properties");
        if (answer == IDCANCEL) SetLastError(ERROR_CANCELLED);
        return answer == IDOK;
    }
    auto fn = Proc<PFN_PrinterProperties>(ui, "PrinterProperties");
    if (!fn) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return fn(window, printer);
}

int DeviceCapabilitiesW(LPCWSTR device, LPCWSTR, WORD capability, LPWSTR output, const DEVMODEW* settings) {
    return DeviceCapabilitiesCore(FromWide(device), capability, output, DevModeBytes(settings));
}

int DeviceCapabilitiesA(LPCSTR device, LPCSTR, WORD capability, LPSTR output, const DEVMODEA* settings) {
    std::vector<BYTE> dm = DevModeBytesFromAnsi(settings);
    WString name = FromAnsi(device);
    size_t width = StringWidth(capability);
    if (!output || width == 0) return DeviceCapabilitiesCore(name, capability, output, dm);
    // Rows of names come back wide and go to the caller in its code page, row by row.
    int count = DeviceCapabilitiesCore(name, capability, nullptr, dm);
    if (count <= 0) return count;
    if (count > kMaxRows) return -1;
    std::vector<WCHAR> wide(static_cast<size_t>(count) * width + 1, 0);
    int again = DeviceCapabilitiesCore(name, capability, wide.data(), dm);
    if (again < 0) return again;
    int rows = std::min(count, again);
    for (int i = 0; i < rows; ++i) {
        const WCHAR* row = wide.data() + size_t(i) * width;
        std::string text = ToAnsi(WString(row, std::find(row, row + width, u'\0')));
        char* to = output + size_t(i) * width;
        std::memset(to, 0, width);
        std::memcpy(to, text.data(), std::min(text.size(), width - 1));
    }
    return rows;
}
