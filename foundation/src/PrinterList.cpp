/*
 * Builds a list of the installed printers with their driver, driver module, port and server, and
 * keeps a selection over its rows; a second class lists installed printer drivers. The printer
 * list fills itself on first use: the registry scan for the running system is tried first, then
 * the spooler. A scan collects its texts in temporary records and hands them over together, so no
 * half-finished scan reaches the rows. The rows point into strings the list owns. Selection calls
 * work on a flag in the row, and positions count selected rows only.
 */
#include "PrinterList.h"

#include <tchar.h>

#include <cstdlib>

#include "OsLevels.h"
#include "PathFunctions.h"
#include "Printer.h"
#include "RegistryKey.h"
#include "UncNames.h"

namespace {

using String = std::basic_string<TCHAR>;

constexpr LPCTSTR kPrintKey = TEXT("SYSTEM\\CurrentControlSet\\Control\\Print");

// Accepts only names that start with two backslashes; on failure the caller's string is left as it
// was.
bool ServerOf(LPCTSTR name, String* server) {
    TCHAR text[MAX_PATH];
    if (!name || name[0] != '\\' || name[1] != '\\' || !GetUncServer(name, text, MAX_PATH, FALSE)) return false;
    *server = text;
    return true;
}

String ModuleOf(LPCTSTR file) {
    String module = FindFileName(file);
    // Only the last extension goes: "a.b.dll" becomes "a.b", and a name without a dot stays whole.
    const size_t dot = module.rfind(TEXT('.'));
    if (dot != String::npos) module.resize(dot);
    return module;
}

bool ReadText(CRegistryKey& key, LPCTSTR name, String* out) {
    LPCTSTR text = key.GetKey() ? key.GetString(name) : nullptr;
    if (!text) return false;
    *out = text;
    return true;
}

// The records of an enumeration that sizes its own buffer.
template <typename Call>
bool Enumerate(Call call, std::vector<BYTE>& block, DWORD* count) {
    DWORD needed = 0;
    *count = 0;
    // The first call passes no buffer and only asks for the size. The strings of the records lie
    // in the same block, so the block must outlive every use of them.
    call(nullptr, 0, &needed, count);
    if (!needed) return false;
    block.assign(needed, 0);
    return call(block.data(), needed, &needed, count) && *count > 0;
}

}  // namespace

// ---- CPrinterList -----------------------------------------------------------------------

void CPrinterList::SetRows(std::vector<Texts> rows) {
    texts_.clear();
    rows_.clear();
    for (Texts& t : rows) {
        // The row keeps a raw pointer to the stored string. This relies on texts_ not moving its
        // elements as it grows, because a short string holds its characters inside the object
        // itself.
        auto keep = [&](String& s) { return texts_.emplace_back(std::move(s)).c_str(); };
        PrinterRow row{};
        row.name = keep(t.name);
        row.driver = keep(t.driver);
        row.driverModule = keep(t.module);
        row.port = keep(t.port);
        row.server = t.hasServer ? keep(t.server) : nullptr;
        // Rows start out selected, so a caller who wants a subset calls DeselectAll first.
        row.selected = 1;
        rows_.push_back(row);
    }
    // An empty result does not count as loaded, so the next call scans again.
    loaded_ = !rows_.empty();
}

BOOL CPrinterList::Load() {
    if (loaded_) return TRUE;
    // The registry scans are all or nothing: one unreadable printer makes them return FALSE before
    // SetRows, and the spooler is asked for the whole list instead.
    if (OsLevel9x() ? ScanRegistry9x() : ScanRegistryNt()) return TRUE;
    return ScanSpooler();
}

BOOL CPrinterList::ScanRegistry9x() {
    CRegistryKey print, drivers, printers;
    if (!print.OpenRead(HKEY_LOCAL_MACHINE, kPrintKey)) return FALSE;
    // The result is not checked here; the loop tests the key, so a missing drivers key fails the
    // scan at the first printer.
    drivers.OpenRead(print.GetKey(), TEXT("Environments\\%s\\Drivers"), TEXT("Windows 4.0"));
    if (!printers.OpenRead(print.GetKey(), TEXT("Printers"))) return FALSE;
    std::vector<Texts> rows;
    for (LPCTSTR sub = printers.FirstSubKey(); sub; sub = printers.NextSubKey()) {
        Texts t;
        t.name = sub;
        CRegistryKey printer, driver;
        String file;
        if (!printer.OpenRead(printers.GetKey(), t.name.c_str()) || !ReadText(printer, TEXT("Printer Driver"), &t.driver) ||
            !drivers.GetKey() || !driver.OpenRead(drivers.GetKey(), t.driver.c_str()) ||
            !ReadText(driver, TEXT("Driver"), &file) || !ReadText(printer, TEXT("Port"), &t.port))
            return FALSE;
        t.module = ModuleOf(file.c_str());
        // The port, not the name, tells the server here: the key name cannot hold the backslashes
        // of a network path.
        t.hasServer = ServerOf(t.port.c_str(), &t.server);
        rows.push_back(std::move(t));
    }
    if (rows.empty()) return FALSE;
    SetRows(std::move(rows));
    return TRUE;
}

BOOL CPrinterList::ScanRegistryNt() {
    CRegistryKey print, version2, version3, printers;
    if (!print.OpenRead(HKEY_LOCAL_MACHINE, kPrintKey)) return FALSE;
    // Opens Environments\Windows NT x86\Drivers\Version-2. Either version key may be missing, as a
    // driver is looked up in version 3 first and then in version 2.
    version2.OpenRead(print.GetKey(), TEXT("Environments\\%s\\Drivers\\Version-%d"), TEXT("Windows NT x86"), 2);
    if (OsLevelNT() >= 2)
        version3.OpenRead(print.GetKey(), TEXT("Environments\\%s\\Drivers\\Version-%d"), TEXT("Windows NT x86"), 3);
    printers.OpenRead(print.GetKey(), TEXT("Printers"));
    CLanManServersKey lanMan(0);

    std::vector<BYTE> block;
    DWORD count = 0;
    const DWORD flags = PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_LOCAL;
    // Level 4 records carry just the name, server and attributes; driver and port are read from
    // the registry below.
    if (!Enumerate([&](BYTE* b, DWORD s, DWORD* n, DWORD* c) { return EnumPrinters(flags, nullptr, 4, b, s, n, c); },
                   block, &count))
        return FALSE;
    const auto* info = reinterpret_cast<const PRINTER_INFO_4*>(block.data());
    std::vector<Texts> rows;
    for (DWORD i = 0; i < count; ++i) {
        Texts t;
        if (!info[i].pPrinterName) return FALSE;
        t.name = info[i].pPrinterName;
        CRegistryKey printer;
        // The network bit is tested first, so a printer with both bits set is looked up under its
        // server.
        if (info[i].Attributes & PRINTER_ATTRIBUTE_NETWORK) {
            if (!info[i].pServerName || !info[i].pServerName[0] || !lanMan.GetKey()) return FALSE;
            LPCTSTR server = info[i].pServerName;
            while (*server == '\\') ++server;
            const String rest = SkipUncServer(info[i].pPrinterName);
            // With the server name "\\srv" the leading backslashes are skipped and the key path
            // starts with srv\Printers\, followed by the printer name without its server.
            if (!printer.OpenRead(lanMan.GetKey(), TEXT("%s\\Printers\\%s"), server, rest.c_str())) return FALSE;
            t.server = server;
            t.hasServer = true;
        } else if (info[i].Attributes & PRINTER_ATTRIBUTE_LOCAL) {
            if (!printers.GetKey() || !printer.OpenRead(printers.GetKey(), t.name.c_str())) return FALSE;
        } else {
            return FALSE;
        }
        if (!ReadText(printer, TEXT("Printer Driver"), &t.driver)) return FALSE;
        CRegistryKey driver;
        if (!(version3.GetKey() && driver.OpenRead(version3.GetKey(), t.driver.c_str())) &&
            !(version2.GetKey() && driver.OpenRead(version2.GetKey(), t.driver.c_str())))
            return FALSE;
        String file;
        if (!ReadText(driver, TEXT("Driver"), &file) || !ReadText(printer, TEXT("Port"), &t.port)) return FALSE;
        t.module = ModuleOf(file.c_str());
        rows.push_back(std::move(t));
    }
    if (rows.empty()) return FALSE;
    SetRows(std::move(rows));
    return TRUE;
}

BOOL CPrinterList::ScanSpooler() {
    std::vector<BYTE> block;
    DWORD count = 0;
    const DWORD flags = PRINTER_ENUM_CONNECTIONS | PRINTER_ENUM_LOCAL;
    if (!Enumerate([&](BYTE* b, DWORD s, DWORD* n, DWORD* c) { return EnumPrinters(flags, nullptr, 2, b, s, n, c); },
                   block, &count))
        return FALSE;
    const auto* info = reinterpret_cast<const PRINTER_INFO_2*>(block.data());
    std::vector<Texts> rows;
    for (DWORD i = 0; i < count; ++i) {
        // A record without a name is skipped instead of ending the scan, as there is no further
        // source to fall back on.
        if (!info[i].pPrinterName) continue;
        Texts t;
        t.name = info[i].pPrinterName;
        t.driver = info[i].pDriverName ? info[i].pDriverName : TEXT("");
        t.port = info[i].pPortName ? info[i].pPortName : TEXT("");
        // Zeroed first, so the module is an empty string if the call writes nothing.
        TCHAR module[MAX_PATH] = {};
        GetPrinterDriverModule(t.name.c_str(), module);
        t.module = module;
        // The printer name is tried first; the port is consulted only when the name gives no
        // server.
        t.hasServer = ServerOf(t.name.c_str(), &t.server) || ServerOf(t.port.c_str(), &t.server);
        rows.push_back(std::move(t));
    }
    SetRows(std::move(rows));
    return loaded_;
}

void CPrinterList::DeselectAll() {
    if (!Load()) return;
    for (PrinterRow& row : rows_) row.selected = 0;
}

// Adds to the current selection and never clears a row. The result counts the matching rows,
// including those already selected. Case is ignored.
int CPrinterList::SelectByDriver(LPCTSTR driver) {
    if (!Load() || !driver) return 0;
    int selected = 0;
    for (PrinterRow& row : rows_)
        if (lstrcmpi(row.driver, driver) == 0) row.selected = 1, ++selected;
    return selected;
}

// Works like SelectByDriver. Rows from the registry scans hold the module without directory or
// extension, so "abc" matches there and "abc.dll" does not.
int CPrinterList::SelectByDriverModule(LPCTSTR module) {
    if (!Load() || !module) return 0;
    int selected = 0;
    for (PrinterRow& row : rows_)
        if (lstrcmpi(row.driverModule, module) == 0) row.selected = 1, ++selected;
    return selected;
}

int CPrinterList::GetSelectedCount() {
    if (!Load()) return 0;
    int count = 0;
    for (const PrinterRow& row : rows_) count += row.selected ? 1 : 0;
    return count;
}

const PrinterRow* CPrinterList::GetSelectedRow(int n) {
    if (!Load() || n < 0) return nullptr;
    for (const PrinterRow& row : rows_)
        if (row.selected && n-- == 0) return &row;
    return nullptr;
}

// Each output is optional and becomes null when there is no such row. The strings belong to the
// list and must not be used after it is gone; server can be null even on success.
BOOL CPrinterList::GetSelected(int n, LPCTSTR* name, LPCTSTR* port, LPCTSTR* server) {
    const PrinterRow* row = GetSelectedRow(n);
    if (name) *name = row ? row->name : nullptr;
    if (port) *port = row ? row->port : nullptr;
    if (server) *server = row ? row->server : nullptr;
    return row != nullptr;
}

// Returns the position among the selected rows, which is the n that GetSelected and GetSelectedRow
// take; a printer that is not selected gives -1.
int CPrinterList::FindSelected(LPCTSTR printer) {
    if (!Load() || !printer) return -1;
    int position = 0;
    for (const PrinterRow& row : rows_) {
        if (!row.selected) continue;
        if (lstrcmpi(row.name, printer) == 0) return position;
        ++position;
    }
    return -1;
}

// ---- CDriverList ------------------------------------------------------------------------

CDriverList::CDriverList(LPCTSTR environment) {
    if (environment) Load(environment);
}

BOOL CDriverList::Load(LPCTSTR environment) {
    // Pointers from GetFirst and GetNext point into block_, so loading again invalidates them.
    // After a failure the list is empty.
    cursor_ = count_ = 0;
    block_.clear();
    DWORD count = 0;
    LPTSTR env = const_cast<LPTSTR>(environment);
    if (!Enumerate([&](BYTE* b, DWORD s, DWORD* n, DWORD* c) { return EnumPrinterDrivers(nullptr, env, 3, b, s, n, c); },
                   block_, &count)) {
        block_.clear();
        return FALSE;
    }
    count_ = static_cast<int>(count);
    return TRUE;
}

const DRIVER_INFO_3* CDriverList::GetFirst(LPCTSTR environment) {
    // Null keeps the loaded drivers and only rewinds; otherwise a failed load leaves the count at
    // 0 and GetNext returns null.
    if (environment) Load(environment);
    cursor_ = 0;
    return GetNext();
}

const DRIVER_INFO_3* CDriverList::GetNext() {
    if (cursor_ >= count_) return nullptr;
    return reinterpret_cast<const DRIVER_INFO_3*>(block_.data()) + cursor_++;
}

// Version 0 matches a driver of any version. The search leaves the cursor alone, so it can be used
// in the middle of a GetFirst and GetNext walk.
BOOL CDriverList::Contains(DWORD version, LPCTSTR driver) const {
    if (!driver) return FALSE;
    const auto* info = reinterpret_cast<const DRIVER_INFO_3*>(block_.data());
    for (int i = 0; i < count_; ++i)
        if (info[i].pName && lstrcmpi(info[i].pName, driver) == 0 && (version == 0 || info[i].cVersion == version))
            return TRUE;
    return FALSE;
}
