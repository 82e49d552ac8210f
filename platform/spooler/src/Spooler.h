// The spooler's own pieces: where it keeps printers, drivers, monitors and jobs in the
// registry and on disk, the table of open printer handles, and the packer that lays
// records and their strings into a caller's buffer.
#pragma once

#include <win/error.h>
#include <win/handles.h>
#include <win/module.h>
#include <win/spool.h>
#include <win/devmodeconv.h>
#include <win/regbatch.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace orv::spooler {

using WString = std::u16string;

// ---- registry -------------------------------------------------------------------------
inline constexpr char16_t kPrintKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print";
inline constexpr char16_t kPrintersKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers";
inline constexpr char16_t kEnvironmentsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments";
inline constexpr char16_t kMonitorsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors";
inline constexpr char16_t kJobsKey[] = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Jobs";
inline constexpr char16_t kConnectionsKey[] = u"Printers\\Connections";
inline constexpr char16_t kDevModePerUserKey[] = u"Printers\\DevModePerUser";
inline constexpr char16_t kDriverData[] = u"PrinterDriverData";  // below a printer's key
inline constexpr char16_t kNtEnvironment[] = u"Windows NT x86";
inline constexpr char16_t k9xEnvironment[] = u"Windows 4.0";

// An open registry key, closed when it goes.
class Key {
public:
    Key() = default;
    explicit Key(HKEY key) : key_(key) {}
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    Key& operator=(Key&& other) noexcept;
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

    static LSTATUS Open(HKEY root, const WString& path, REGSAM access, Key& out);
    static LSTATUS Create(HKEY root, const WString& path, Key& out, DWORD* disposition = nullptr);

    bool String(const char16_t* name, WString& out) const;
    WString String(const char16_t* name) const {
        WString s;
        String(name, s);
        return s;
    }
    DWORD Dword(const char16_t* name, DWORD fallback = 0) const;
    bool Binary(const char16_t* name, std::vector<BYTE>& out) const;
    // A list of names: each ends with a NUL and the list with an empty one.
    std::vector<WString> MultiString(const char16_t* name) const;

    LSTATUS SetString(const char16_t* name, const WString& value) const;
    LSTATUS SetDword(const char16_t* name, DWORD value) const;
    LSTATUS SetBinary(const char16_t* name, const void* data, size_t size) const;
    LSTATUS SetMultiString(const char16_t* name, const std::vector<WString>& values) const;

    std::vector<WString> SubKeys() const;

private:
    HKEY key_ = nullptr;
};

std::vector<WString> SubKeysOf(HKEY key);
// Deletes a key with everything below it.
LSTATUS DeleteTree(HKEY root, const WString& path);
// Copies every value and subkey of one key into another.
LSTATUS CopyTree(HKEY from, HKEY to);

// ---- names and text -------------------------------------------------------------------
bool SameName(const WString& a, const WString& b);
WString Lower(WString s);
WString FromAnsi(const char* s);
WString FromWide(const WCHAR* s);
std::string ToAnsi(const WString& s);
// A list of NUL-terminated names ended by an empty one, read with a limit of `max` units.
std::vector<WString> SplitMultiWide(const WCHAR* list);
std::vector<WString> SplitMultiAnsi(const char* list);
std::vector<WString> SplitCommas(const WString& s);

// ---- machine folders (Windows paths) -------------------------------------------------
WString SystemFolder();            // C:\Windows\System32
WString SpoolFolder();             // C:\Windows\System32\spool\PRINTERS
// The environment's folder name below spool\drivers ("W32X86", "WIN40"); empty when unknown.
WString EnvironmentFolder(const WString& environment);
WString DriverDirectory(const WString& environment);                  // spool\drivers\w32x86
WString DriverVersionDirectory(const WString& environment, DWORD version);  // spool\drivers\w32x86\3
WString JoinPath(const WString& folder, const WString& name);
WString FileNamePart(const WString& path);
// Creates a folder and its parents (Windows path); false with the cause as the last error.
bool MakeFolders(const WString& folder);
// The native file a Windows path names: as it is, or a library's ".so" for ".dll" and ".drv".
bool ExistingNativeFile(const WString& windowsPath, std::string& native);
// Loads a library the spooler keeps: first from the given folder, then as LoadLibrary finds it.
HMODULE LoadSpoolerLibrary(const WString& folder, const WString& name);

// A procedure of a library as the function type it has; nullptr when it is not there.
template <typename F>
F Proc(HMODULE module, const char* name) {
    return module ? reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name))) : nullptr;
}

// The environment a caller named, this machine's when null or empty; empty when unknown.
WString Environment(const WCHAR* given);

// ---- printers ----------------------------------------------------------------------------
struct PrinterRecord {
    WString name, share, port, driver, comment, location, separator, processor, datatype, parameters;
    DWORD attributes = 0, priority = 0, defaultPriority = 0, startTime = 0, untilTime = 0, status = 0;
    std::vector<BYTE> devMode;  // the printer's settings for every user, as stored
    bool connection = false;
    WString server;  // a connection's server, "\\name"
};

// False with the cause as the last error: the registry's trouble when it had any (locked by
// another program, lost or damaged: a printer missing from a registry found lost went with
// it), else ERROR_INVALID_PRINTER_NAME.
bool ReadPrinter(const WString& name, PrinterRecord& out);
// Whether an error is the registry's own trouble rather than a key's.
bool IsRegistryTrouble(DWORD error);
std::vector<WString> LocalPrinterNames();
std::vector<WString> ConnectionNames();
// The key of a printer, local or connection; `writable` asks for KEY_ALL_ACCESS.
LSTATUS OpenPrinterKey(const WString& name, bool writable, Key& out);

struct DriverRecord {
    WString name, environment;
    DWORD version = 0;
    WString driverPath, dataFile, configFile, helpFile, monitor, datatype;  // full paths for the files
    std::vector<WString> dependentFiles;
};
// The newest version of the driver in the environment.
bool ReadDriver(const WString& environment, const WString& name, DriverRecord& out);
std::vector<DriverRecord> ReadDrivers(const WString& environment);

// Records read from the registry, kept by name for as long as nothing in the registry
// changed: a printing program asks for its printer several times a page.
template <typename Record>
class KeptRecords {
public:
    // The record `read` makes for `name`, or the one it made at this generation; whether
    // there is one. `out` is left alone when there is none.
    template <typename Read>
    bool Get(const WString& name, Record& out, Read read) {
        RegistryReadBatch batch;
        // Taken first: a change while the record is read leaves it marked as older.
        const uint64_t generation = RegistryGeneration();
        if (generation) {
            std::lock_guard<std::mutex> guard(lock_);
            for (const Entry& e : kept_)
                if (e.generation == generation && SameName(e.name, name)) {
                    if (e.found) out = e.record;
                    return e.found;
                }
        }
        Record record;
        const bool found = read(record);
        if (found) out = record;
        if (generation) {
            std::lock_guard<std::mutex> guard(lock_);
            std::erase_if(kept_, [&](const Entry& e) { return e.generation != generation || SameName(e.name, name); });
            kept_.push_back({name, generation, found, std::move(record)});
        }
        return found;
    }

private:
    struct Entry {
        WString name;
        uint64_t generation;
        bool found;
        Record record;
    };
    std::mutex lock_;
    std::vector<Entry> kept_;
};

// ---- the per-user and WIN.INI side of printers ------------------------------------
void WriteDeviceEntries(const WString& printer, const WString& port);
void RemoveDeviceEntries(const WString& printer);

// ---- a loaded monitor -------------------------------------------------------------------
struct LoadedMonitor {
    WString name, environment, library;
    HMODULE module = nullptr;
    MONITOR table{};
};
// Loads (once per process) the named monitor; nullptr with the last error set otherwise.
LoadedMonitor* FindMonitor(const WString& name);
// Loads a library as a monitor and calls its initialisation.
std::unique_ptr<LoadedMonitor> LoadMonitor(const WString& name, const WString& environment, const WString& library);
void ForgetMonitor(const WString& name);
std::vector<WString> MonitorNames();
struct PortEntry {
    WString name, monitor, description;
    DWORD type = 0;
};
std::vector<PortEntry> AllPorts();
// The monitor that serves a port; nullptr when none does.
LoadedMonitor* MonitorOfPort(const WString& port);

// ---- driver libraries ---------------------------------------------------------------
// The printer's interface library (its driver's configuration file), loaded once and kept
// for the life of the process (never FreeLibrary it); nullptr when none.
HMODULE LoadInterfaceLibrary(const WString& printer);
// Tells the printer's interface library of an event; the answer of DrvPrinterEvent, TRUE
// when the library has none.
BOOL SendPrinterEvent(const WString& printer, int event, const WString& driverName);

// ---- jobs ------------------------------------------------------------------------------------
// Sends the printer's finished jobs that wait for it (after the printer is resumed).
void SendWaitingJobs(const WString& printer);
// Removes the printer's jobs; those still written or sent are marked for their writer.
void PurgeJobs(const WString& printer);

// ---- handles -------------------------------------------------------------------------------
struct JobRun;

struct PrinterHandle {
    WString name;           // empty for the server
    bool server = false;
    ACCESS_MASK access = 0;
    WString datatype;
    std::vector<BYTE> devMode;  // from the opener's defaults
    std::unique_ptr<JobRun> job;  // the document this handle is printing
    PrinterHandle();
    ~PrinterHandle();
};

HANDLE NewHandle(std::unique_ptr<PrinterHandle> handle);
// The handle's record; nullptr with ERROR_INVALID_HANDLE when it is not one.
// The caller holds HandleLock() while it uses it.
PrinterHandle* FindHandle(HANDLE handle);
std::unique_ptr<PrinterHandle> TakeHandle(HANDLE handle);
std::recursive_mutex& HandleLock();

// The 8-bit or the UTF-16 form of a spooler record, as C is char or WCHAR.
template <typename C, typename Ansi, typename Wide>
using ForChar = std::conditional_t<sizeof(C) == 1, Ansi, Wide>;

// The start of every enumeration: both counts given (else ERROR_INVALID_PARAMETER) and set
// to 0, and for those that take a server, the local one (else ERROR_INVALID_NAME).
inline bool StartEnumeration(LPDWORD needed, LPDWORD returned, const WString* server = nullptr) {
    if (!needed || !returned) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *needed = *returned = 0;
    if (server && !server->empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// ---- packing records into a caller's buffer -----------------------------------------
// Records go at the front in order; strings and settings records are laid from the end
// backwards. Run once to count, once to write.
template <typename C>
class Packer {
public:
    Packer(BYTE* buffer, size_t size) : base_(buffer), end_(size) {}

    // A copy of the string in the buffer; nullptr for an empty `s` when `nullIfEmpty`.
    C* Str(const WString& s, bool nullIfEmpty = false) {
        if (nullIfEmpty && s.empty()) return nullptr;
        if constexpr (sizeof(C) == 1) return static_cast<C*>(Put(ToAnsiBytes(s), alignof(C)));
        else return static_cast<C*>(Put(WideBytes(s), alignof(C)));
    }
    C* Multi(const std::vector<WString>& list) {
        WString joined;
        for (const WString& s : list) joined += s + u'\0';
        return Str(joined);  // Str adds the last NUL
    }
    void* Blob(const std::vector<BYTE>& bytes) { return bytes.empty() ? nullptr : Put(bytes, 8); }
    size_t Used() const { return used_; }

private:
    static std::vector<BYTE> ToAnsiBytes(const WString& s) {
        std::string a = ToAnsi(s);
        std::vector<BYTE> out(a.begin(), a.end());
        out.push_back(0);
        return out;
    }
    static std::vector<BYTE> WideBytes(const WString& s) {
        std::vector<BYTE> out((s.size() + 1) * sizeof(WCHAR), 0);
        std::memcpy(out.data(), s.data(), s.size() * sizeof(WCHAR));
        return out;
    }
    void* Put(const std::vector<BYTE>& bytes, size_t align) {
        used_ += bytes.size() + align - 1;  // counted at the worst alignment
        if (!base_) return nullptr;
        size_t at = end_ - bytes.size();
        at -= (reinterpret_cast<uintptr_t>(base_) + at) % align;
        std::memcpy(base_ + at, bytes.data(), bytes.size());
        end_ = at;
        return base_ + at;
    }
    BYTE* base_;
    size_t end_;
    size_t used_ = 0;
};

// Lays one record per item into the buffer: `fill(packer, record, item)`. Answers FALSE
// with ERROR_INSUFFICIENT_BUFFER and the size needed when the buffer is too small.
template <typename Rec, typename C, typename Item, typename Fill>
BOOL PackRecords(const std::vector<Item>& items, Fill fill, LPBYTE buffer, DWORD size, LPDWORD needed,
                 LPDWORD returned) {
    if (returned) *returned = 0;
    Packer<C> counter(nullptr, 0);
    for (const Item& item : items) {
        Rec record{};
        fill(counter, record, item);
    }
    size_t total = items.size() * sizeof(Rec) + counter.Used();
    if (total > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (needed) *needed = static_cast<DWORD>(total);
    if (!buffer || size < total) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    Packer<C> writer(buffer, size);
    for (size_t i = 0; i < items.size(); ++i) {
        Rec record{};
        fill(writer, record, items[i]);
        std::memcpy(buffer + i * sizeof(Rec), &record, sizeof(Rec));
    }
    if (returned) *returned = static_cast<DWORD>(items.size());
    return TRUE;
}

// ---- settings records ----------------------------------------------------------------
// True when the bytes hold a whole wide settings record (public part and private part).
bool ValidDevModeW(const BYTE* data, size_t size);
// A caller's record as bytes; empty when it is null or malformed.
std::vector<BYTE> DevModeBytes(const DEVMODEW* dm);
// The 8-bit form of a wide record, for the A calls.
std::vector<BYTE> DevModeToAnsi(const std::vector<BYTE>& wide);
// The settings record a printer hands out for everyone (level 8), from the stored one or
// from its driver's defaults; empty when there is none.
std::vector<BYTE> GlobalDevMode(const WString& printer);
// What the driver's interface library gives as its defaults for the printer.
std::vector<BYTE> DriverDefaultDevMode(const WString& printer);
std::vector<BYTE> UserDevMode(const WString& printer);

// ---- a caller's rights --------------------------------------------------------------
// True when this process may change the machine's printers (the print keys are writable).
bool MayAdministerPrinters();

}  // namespace orv::spooler
