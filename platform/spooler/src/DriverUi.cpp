// Settings and capabilities of a printer, answered by its driver's interface library;
// and the graphics driver a printer device context loads.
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
        }
    }
    ~PrinterFor() {
        if (owned_) ClosePrinter(owned_);
    }
    PrinterFor(const PrinterFor&) = delete;
    PrinterFor& operator=(const PrinterFor&) = delete;

    HANDLE handle() const { return handle_; }
    const WString& name() const { return name_; }

private:
    HANDLE handle_ = nullptr;
    HANDLE owned_ = nullptr;
    WString name_;
};

class Library {
public:
    explicit Library(HMODULE module) : module_(module) {}
    ~Library() {
        if (module_) FreeLibrary(module_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename F>
    F Get(const char* name) const {
        return Proc<F>(module_, name);
    }

private:
    HMODULE module_;
};

// The wide core of DocumentProperties: the record size for mode 0 or no output, else
// what the driver answers (IDOK on success); negative on failure.
LONG DocumentPropertiesCore(HANDLE given, const WString& device, DEVMODEW* output, const std::vector<BYTE>& input,
                            DWORD mode) {
    PrinterFor printer(given, device);
    if (printer.name().empty()) {
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    Library ui(LoadInterfaceLibrary(printer.name()));
    auto sheets = ui.Get<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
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
    if (mode == 0 || !output || !(mode & DM_OUT_BUFFER)) return size;
    if (size <= 0) return -1;
    std::vector<BYTE> in = input;
    header.pdmIn = (mode & DM_IN_BUFFER) && !in.empty() ? reinterpret_cast<DEVMODEW*>(in.data()) : nullptr;
    header.pdmOut = output;
    header.cbOut = static_cast<DWORD>(size);
    header.fMode = mode;
    return sheets(nullptr, reinterpret_cast<LPARAM>(&header));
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
        SetLastError(ERROR_INVALID_PRINTER_NAME);
        return -1;
    }
    Library ui(LoadInterfaceLibrary(printer.name()));
    auto caps = ui.Get<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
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
    if (!ReadPrinter(printer, r) || !ReadDriver(kNtEnvironment, r.driver, d) || d.driverPath.empty()) return false;
    driverPath = d.driverPath;
    return true;
}

HMODULE LoadPrinterInterface(const std::u16string& printer) { return LoadInterfaceLibrary(printer); }

}  // namespace orv::spooler

using namespace orv::spooler;

LONG DocumentPropertiesW(HWND, HANDLE printer, LPWSTR device, PDEVMODEW output, PDEVMODEW input, DWORD mode) {
    return DocumentPropertiesCore(printer, FromWide(device), output, DevModeBytes(input), mode);
}

LONG DocumentPropertiesA(HWND, HANDLE printer, LPSTR device, PDEVMODEA output, PDEVMODEA input, DWORD mode) {
    std::vector<BYTE> in = DevModeBytesFromAnsi(input);
    constexpr LONG kWider = sizeof(DEVMODEW) - sizeof(DEVMODEA);
    LONG size = DocumentPropertiesCore(printer, FromAnsi(device), nullptr, in, 0);
    if (size <= 0) return size;
    if (mode == 0 || !output || !(mode & DM_OUT_BUFFER)) return size > kWider ? size - kWider : -1;
    std::vector<BYTE> wide(static_cast<size_t>(size), 0);
    LONG answer = DocumentPropertiesCore(printer, FromAnsi(device), reinterpret_cast<DEVMODEW*>(wide.data()), in, mode);
    if (answer < 0) return answer;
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
    Library ui(LoadInterfaceLibrary(target.name()));
    // interim: the device property sheet needs the common property-sheet host; until it
    // exists the interface library's own PrinterProperties answers.
    auto fn = ui.Get<PFN_PrinterProperties>("PrinterProperties");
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
