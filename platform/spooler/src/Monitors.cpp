// Port monitors and their ports: a monitor is a library named under the print keys,
// loaded once per process and asked for its table; ports are what the monitors list.
#include <algorithm>

#include "Spooler.h"

namespace orv::spooler {

namespace {

// Serves the print monitor and port calls from monitor libraries that are registered under a
// registry key and loaded on demand into a map shared by the whole process. The A and W entry
// points convert their strings to wide and hand over to common helpers, which validate and then
// act. Helpers that need a registered monitor's function table get it from FindMonitor, which
// answers from the map or loads the library through LoadMonitor. Port lists are not kept here:
// PortsOf asks the monitor again each time. MonitorLock guards the map and is not held while a
// library is being loaded or its table called.
std::mutex& MonitorLock() {
    // Allocated once and never deleted, so the lock still works if code running during process
    // exit takes it.
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Keyed by the lower-cased monitor name, so spellings that differ only in case share one entry, as
// they share one registry key. Hold MonitorLock for any access. The map owns the LoadedMonitor
// objects but not their module handles, which need an explicit FreeLibrary.
std::map<WString, std::unique_ptr<LoadedMonitor>>& Loaded() {
    static auto* loaded = new std::map<WString, std::unique_ptr<LoadedMonitor>>;
    return *loaded;
}

WString MonitorKey(const WString& name) { return WString(kMonitorsKey) + u"\\" + name; }

// A string the monitor laid into the buffer: it must start inside and end there.
bool ReadPackedString(const BYTE* base, size_t size, const WCHAR* s, WString& out) {
    out.clear();
    // A null pointer counts as a valid, empty string, so a port without a description is still
    // listed.
    if (!s) return true;
    auto at = reinterpret_cast<uintptr_t>(s), from = reinterpret_cast<uintptr_t>(base);
    // Addresses are compared as integers because the pointer may lie outside the buffer
    // altogether. The offset from the base must also be a whole number of characters.
    if (at < from || at >= from + size || (at - from) % alignof(WCHAR) != 0) return false;
    // Counts the whole characters left up to the buffer's end. With size 20 and a string at offset
    // 12, (20 - 12) / 2 gives 4 units, so a terminator must appear within those four or the string
    // is refused.
    size_t units = (from + size - at) / sizeof(WCHAR);
    for (size_t i = 0; i < units; ++i) {
        WCHAR c;
        std::memcpy(&c, base + (at - from) + i * sizeof(WCHAR), sizeof c);
        if (c == 0) return true;
        out.push_back(c);
    }
    return false;
}

// The ports one monitor lists, level 2 where it answers that, else level 1.
std::vector<PortEntry> PortsOf(LoadedMonitor& monitor) {
    // Each level takes two calls: one with no buffer to learn the size, one to fill it. The first
    // level whose second call succeeds settles the result, even if it yields no ports.
    std::vector<PortEntry> out;
    if (!monitor.table.pfnEnumPorts) return out;
    for (DWORD level : {2u, 1u}) {
        DWORD needed = 0, returned = 0;
        monitor.table.pfnEnumPorts(nullptr, level, nullptr, 0, &needed, &returned);
        // Zero bytes means there is nothing to fetch at this level, and the cap of 16,777,216
        // bytes keeps a wild size from driving the allocation. Either way the next level is tried.
        if (needed == 0 || needed > (1u << 24)) continue;
        // The vector starts zeroed and the monitor is told only about the first needed bytes, so
        // the 16 extra bytes stay zero and end a string that runs right up to the reported size.
        std::vector<BYTE> buffer(needed + 16);
        BYTE* base = buffer.data();
        size_t size = buffer.size();
        if (!monitor.table.pfnEnumPorts(nullptr, level, base, needed, &needed, &returned)) continue;
        size_t record = level == 2 ? sizeof(PORT_INFO_2W) : sizeof(PORT_INFO_1W);
        // Dividing avoids the overflow that returned * record could hit. With 64-bit pointers a
        // level 2 record takes 32 bytes, so needed = 100 gives size 116 and room for 3 records; a
        // claim of 4 yields an empty list.
        if (returned > size / record) return out;  // more records than the buffer holds
        for (DWORD i = 0; i < returned; ++i) {
            PortEntry entry;
            // Takes the name the monitor is registered under, not the one it may report in its own
            // record, so the entry can be passed back to FindMonitor.
            entry.monitor = monitor.name;
            bool ok;
            if (level == 2) {
                PORT_INFO_2W info;
                // Copying the record out avoids relying on the alignment of the byte buffer. The
                // pointers inside the copy still refer to the original buffer, which is why the
                // strings are checked against base.
                std::memcpy(&info, base + i * record, record);
                ok = ReadPackedString(base, size, info.pPortName, entry.name) &&
                     ReadPackedString(base, size, info.pDescription, entry.description);
                entry.type = info.fPortType;
            } else {
                PORT_INFO_1W info;
                std::memcpy(&info, base + i * record, record);
                ok = ReadPackedString(base, size, info.pName, entry.name);
                // Level 1 records carry only a name, so the type is filled in as a plain writable
                // port.
                entry.type = PORT_TYPE_WRITE;
            }
            // A record with a bad string or no name is dropped by itself; the others are still
            // returned.
            if (ok && !entry.name.empty()) out.push_back(std::move(entry));
        }
        return out;
    }
    return out;
}

struct MonitorEntry {
    WString name, environment, library;
};

// Reads the registry only and loads no library, so a monitor that cannot be loaded is still
// listed. One whose key cannot be opened, for example because it was deleted after the names were
// read, is left out.
std::vector<MonitorEntry> MonitorEntries() {
    std::vector<MonitorEntry> out;
    for (const WString& name : MonitorNames()) {
        Key key;
        if (Key::Open(HKEY_LOCAL_MACHINE, MonitorKey(name), KEY_READ, key) != ERROR_SUCCESS) continue;
        WString environment = key.String(u"Environment");
        // A key without an Environment value is taken as kNtEnvironment, the same default
        // FindMonitor uses when loading.
        out.push_back({name, environment.empty() ? WString(kNtEnvironment) : environment, key.String(u"Driver")});
    }
    return out;
}

// C selects the ANSI or wide record layout; the entries are gathered as wide strings in both cases
// and written out through the packer.
template <typename C>
BOOL EnumMonitorsT(const WString& server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (!StartEnumeration(needed, returned, &server)) return FALSE;
    using M1 = ForChar<C, MONITOR_INFO_1A, MONITOR_INFO_1W>;
    using M2 = ForChar<C, MONITOR_INFO_2A, MONITOR_INFO_2W>;
    std::vector<MonitorEntry> monitors = MonitorEntries();
    if (level == 1)
        return PackRecords<M1, C>(
            monitors, [](Packer<C>& p, M1& rec, const MonitorEntry& m) { rec.pName = p.Str(m.name); },
            buffer, size, needed, returned);
    if (level == 2)
        return PackRecords<M2, C>(
            monitors,
            [](Packer<C>& p, M2& rec, const MonitorEntry& m) {
                rec.pName = p.Str(m.name);
                rec.pEnvironment = p.Str(m.environment);
                rec.pDLLName = p.Str(m.library);
            },
            buffer, size, needed, returned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

template <typename C>
BOOL EnumPortsT(const WString& server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    if (!StartEnumeration(needed, returned, &server)) return FALSE;
    using P1 = ForChar<C, PORT_INFO_1A, PORT_INFO_1W>;
    using P2 = ForChar<C, PORT_INFO_2A, PORT_INFO_2W>;
    // Unlike listing monitors, this loads any monitor not yet in the map, since only the monitor
    // itself knows its ports.
    std::vector<PortEntry> ports = AllPorts();
    if (level == 1)
        return PackRecords<P1, C>(
            ports, [](Packer<C>& p, P1& rec, const PortEntry& e) { rec.pName = p.Str(e.name); }, buffer,
            size, needed, returned);
    if (level == 2)
        return PackRecords<P2, C>(
            ports,
            [](Packer<C>& p, P2& rec, const PortEntry& e) {
                rec.pPortName = p.Str(e.name);
                rec.pMonitorName = p.Str(e.monitor);
                rec.pDescription = p.Str(e.description);
                rec.fPortType = e.type;
            },
            buffer, size, needed, returned);
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
}

BOOL AddMonitorT(const WString& server, DWORD level, const WString& name, const WString& envIn,
                 const WString& library) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (level != 2) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    // The name becomes a single registry key under the monitors key, so it must fit the key name
    // limit and hold no backslash, which would create a nested key instead.
    if (name.empty() || name.size() > ORV_REG_MAX_KEY_NAME || name.find(u'\\') != WString::npos || library.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WString environment = Environment(envIn.c_str());
    if (environment.empty()) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Key existing;
    if (Key::Open(HKEY_LOCAL_MACHINE, MonitorKey(name), KEY_READ, existing) == ERROR_SUCCESS) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    // Loading comes before the key is created, so a library that is absent or has no usable table
    // leaves nothing in the registry. LoadMonitor has already set the last error on failure.
    auto monitor = LoadMonitor(name, environment, library);
    if (!monitor) return FALSE;
    Key key;
    DWORD disposition = 0;
    LSTATUS status = Key::Create(HKEY_LOCAL_MACHINE, MonitorKey(name), key, &disposition);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    // The key was absent a moment ago, but another caller may have created it during the load. The
    // disposition tells the two apart, and the values of the existing key are left untouched.
    if (disposition != REG_CREATED_NEW_KEY) {
        SetLastError(ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
        return FALSE;
    }
    key.SetString(u"Driver", library);
    key.SetString(u"Environment", environment);
    std::lock_guard<std::mutex> guard(MonitorLock());
    // Storing the loaded monitor lets later FindMonitor calls use it without loading it again.
    Loaded()[Lower(name)] = std::move(monitor);
    return TRUE;
}

BOOL DeleteMonitorT(const WString& server, const WString& envIn, const WString& name) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (Environment(envIn.c_str()).empty()) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    Key key;
    if (name.empty() || Key::Open(HKEY_LOCAL_MACHINE, MonitorKey(name), KEY_READ, key) != ERROR_SUCCESS) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    // Lets go of the key opened for the existence check before the tree is deleted below.
    key = Key();
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Looks for a printer that uses one of this monitor's ports. If the monitor cannot be loaded
    // its ports are unknown, so the check is skipped and the registration can still be removed.
    if (LoadedMonitor* monitor = FindMonitor(name)) {
        std::vector<PortEntry> ports = PortsOf(*monitor);
        for (const WString& printer : LocalPrinterNames()) {
            PrinterRecord r;
            if (!ReadPrinter(printer, r)) continue;
            for (const WString& port : SplitCommas(r.port)) {
                for (const PortEntry& p : ports) {
                    if (SameName(p.name, port)) {
                        SetLastError(ERROR_PRINT_MONITOR_IN_USE);
                        return FALSE;
                    }
                }
            }
        }
    }
    LSTATUS status = DeleteTree(HKEY_LOCAL_MACHINE, MonitorKey(name));
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    // Runs only after the registry entry is gone. Done earlier, a FindMonitor call in between
    // could load the monitor again from the key, and a failed deletion would leave it unloaded
    // though still registered.
    ForgetMonitor(name);
    return TRUE;
}

// A printer's port field can hold several names separated by commas, so each is compared on its
// own: "LPT1:,LPT2:" makes both ports count as used.
bool PortInUse(const WString& port) {
    for (const WString& printer : LocalPrinterNames()) {
        PrinterRecord r;
        if (!ReadPrinter(printer, r)) continue;
        for (const WString& p : SplitCommas(r.port))
            if (SameName(p, port)) return true;
    }
    return false;
}

BOOL PortCall(const WString& server, HWND window, const WString& name, bool configure) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // The lookup comes first because the function to call belongs to the monitor that owns the
    // port. An unknown port is therefore reported as such before any rights are checked.
    LoadedMonitor* monitor = MonitorOfPort(name);
    if (!monitor) {
        SetLastError(ERROR_UNKNOWN_PORT);
        return FALSE;
    }
    auto fn = configure ? monitor->table.pfnConfigurePort : monitor->table.pfnDeletePort;
    if (!fn) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!configure) {
        if (!MayAdministerPrinters()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (PortInUse(name)) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
    }
    // The monitor's function takes a writable string, so it gets a local copy. Its return value
    // goes back to the caller unchanged.
    WString port = name;
    return fn(nullptr, window, port.data());
}

BOOL AddPortT(const WString& server, HWND window, const WString& monitorName) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    LoadedMonitor* monitor = FindMonitor(monitorName);
    if (!monitor) {
        // Replaces whatever FindMonitor set, so a library that failed to load is also reported as
        // an unknown monitor.
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return FALSE;
    }
    if (!monitor->table.pfnAddPort) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    WString name = monitor->name;
    return monitor->table.pfnAddPort(nullptr, window, name.data());
}

}  // namespace

// Loads the library and obtains its table from InitializePrintMonitor or, failing that,
// InitializeMonitorEx. On success the caller owns both the object and its module reference, and
// has to store them or call FreeLibrary. On failure it returns null with the last error set, and
// nothing stays loaded. The map is not touched here.
std::unique_ptr<LoadedMonitor> LoadMonitor(const WString& name, const WString& environment, const WString& library) {
    auto monitor = std::make_unique<LoadedMonitor>();
    monitor->name = name;
    monitor->environment = environment;
    monitor->library = library;
    monitor->module = LoadSpoolerLibrary(SystemFolder(), library);
    if (!monitor->module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Both initialisers receive the path of the monitor's own registry key, not just its name.
    WString root = MonitorKey(name);
    bool ready = false;
    if (auto init = Proc<PFN_InitializePrintMonitor>(monitor->module, "InitializePrintMonitor")) {
        if (LPMONITOREX ex = init(root.data())) {
            // The table may be shorter than ours (older monitors), never longer.
            size_t size = std::min<size_t>(ex->dwMonitorSize, sizeof(MONITOR));
            // The copied part must reach through pfnClosePort. The open and write entries come
            // before it in MONITOR, so the three functions required below are then all covered by
            // the copy.
            if (size >= offsetof(MONITOR, pfnClosePort) + sizeof(void*)) {
                std::memcpy(&monitor->table, &ex->Monitor, size);
                ready = true;
            }
        }
    }
    if (!ready) {
        if (auto init = Proc<PFN_InitializeMonitorEx>(monitor->module, "InitializeMonitorEx")) {
            // Filled in a local table first, so an initialiser that fails halfway leaves nothing
            // behind in the monitor.
            MONITOR table{};
            if (init(root.data(), &table)) {
                monitor->table = table;
                ready = true;
            }
        }
    }
    // Opening, writing and closing are the least a monitor must offer. Other entries may be null,
    // so callers test them before use, as PortsOf and AddPortT do.
    if (!ready || !monitor->table.pfnOpenPort || !monitor->table.pfnWritePort || !monitor->table.pfnClosePort) {
        FreeLibrary(monitor->module);
        SetLastError(ERROR_INVALID_PRINT_MONITOR);
        return nullptr;
    }
    return monitor;
}

// The returned pointer belongs to the map and must not be used once ForgetMonitor has removed the
// entry.
LoadedMonitor* FindMonitor(const WString& name) {
    {
        // The lock covers the lookup only. Loading runs the library's own code, which could call
        // back into these functions, and the mutex is not recursive.
        std::lock_guard<std::mutex> guard(MonitorLock());
        auto found = Loaded().find(Lower(name));
        if (found != Loaded().end()) return found->second.get();
    }
    Key key;
    if (name.empty() || Key::Open(HKEY_LOCAL_MACHINE, MonitorKey(name), KEY_READ, key) != ERROR_SUCCESS) {
        SetLastError(ERROR_UNKNOWN_PRINT_MONITOR);
        return nullptr;
    }
    WString environment = key.String(u"Environment");
    auto monitor = LoadMonitor(name, environment.empty() ? WString(kNtEnvironment) : environment, key.String(u"Driver"));
    if (!monitor) return nullptr;
    std::lock_guard<std::mutex> guard(MonitorLock());
    // Two threads may both miss the map and load the same monitor. The first to get here fills the
    // slot; the second gives up its own module reference, which leaves the first one's intact, and
    // returns the stored monitor.
    auto& slot = Loaded()[Lower(name)];
    if (!slot) slot = std::move(monitor);
    else FreeLibrary(monitor->module);
    return slot.get();
}

// Does nothing for a monitor that was never loaded. The library is released before the entry is
// erased because the entry holds the only copy of the module handle.
void ForgetMonitor(const WString& name) {
    std::lock_guard<std::mutex> guard(MonitorLock());
    auto found = Loaded().find(Lower(name));
    if (found == Loaded().end()) return;
    FreeLibrary(found->second->module);
    Loaded().erase(found);
}

std::vector<WString> MonitorNames() {
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, kMonitorsKey, KEY_READ, key) != ERROR_SUCCESS) return {};
    return key.SubKeys();
}

// A monitor that fails to load is passed over, so one broken library does not hide the ports of
// the others.
std::vector<PortEntry> AllPorts() {
    std::vector<PortEntry> out;
    for (const WString& name : MonitorNames()) {
        if (LoadedMonitor* monitor = FindMonitor(name)) {
            auto ports = PortsOf(*monitor);
            out.insert(out.end(), ports.begin(), ports.end());
        }
    }
    return out;
}

// Asks the monitors in registry order and stops at the first that lists the port, so if two share
// a port name the earlier one gets the call. Null means that no loadable monitor lists it.
LoadedMonitor* MonitorOfPort(const WString& port) {
    for (const WString& name : MonitorNames()) {
        LoadedMonitor* monitor = FindMonitor(name);
        if (!monitor) continue;
        for (const PortEntry& entry : PortsOf(*monitor))
            if (SameName(entry.name, port)) return monitor;
    }
    return nullptr;
}

}  // namespace orv::spooler

using namespace orv::spooler;

// The structure is converted to wide strings here, so AddMonitorT sees the same arguments from
// both variants.
BOOL AddMonitorA(LPSTR server, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& m = *reinterpret_cast<MONITOR_INFO_2A*>(info);
    return AddMonitorT(FromAnsi(server), level, FromAnsi(m.pName), FromAnsi(m.pEnvironment), FromAnsi(m.pDLLName));
}

BOOL AddMonitorW(LPWSTR server, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto& m = *reinterpret_cast<MONITOR_INFO_2W*>(info);
    return AddMonitorT(FromWide(server), level, FromWide(m.pName), FromWide(m.pEnvironment), FromWide(m.pDLLName));
}

BOOL DeleteMonitorA(LPSTR server, LPSTR environment, LPSTR name) {
    return DeleteMonitorT(FromAnsi(server), FromAnsi(environment), FromAnsi(name));
}
BOOL DeleteMonitorW(LPWSTR server, LPWSTR environment, LPWSTR name) {
    return DeleteMonitorT(FromWide(server), FromWide(environment), FromWide(name));
}
BOOL EnumMonitorsA(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumMonitorsT<char>(FromAnsi(server), level, buffer, size, needed, returned);
}
BOOL EnumMonitorsW(LPWSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumMonitorsT<WCHAR>(FromWide(server), level, buffer, size, needed, returned);
}
BOOL EnumPortsA(LPSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    // The char argument selects the ANSI record types; the wide variant passes WCHAR to the same
    // template.
    return EnumPortsT<char>(FromAnsi(server), level, buffer, size, needed, returned);
}
BOOL EnumPortsW(LPWSTR server, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed, LPDWORD returned) {
    return EnumPortsT<WCHAR>(FromWide(server), level, buffer, size, needed, returned);
}
BOOL AddPortA(LPSTR server, HWND window, LPSTR monitor) { return AddPortT(FromAnsi(server), window, FromAnsi(monitor)); }
BOOL AddPortW(LPWSTR server, HWND window, LPWSTR monitor) {
    return AddPortT(FromWide(server), window, FromWide(monitor));
}
// The last argument chooses the operation in PortCall: false deletes the port, true configures it.
BOOL DeletePortA(LPSTR server, HWND window, LPSTR port) { return PortCall(FromAnsi(server), window, FromAnsi(port), false); }
BOOL DeletePortW(LPWSTR server, HWND window, LPWSTR port) {
    return PortCall(FromWide(server), window, FromWide(port), false);
}
BOOL ConfigurePortA(LPSTR server, HWND window, LPSTR port) {
    return PortCall(FromAnsi(server), window, FromAnsi(port), true);
}
BOOL ConfigurePortW(LPWSTR server, HWND window, LPWSTR port) {
    return PortCall(FromWide(server), window, FromWide(port), true);
}
