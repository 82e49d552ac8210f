// The service control manager over the registry's service keys. The state of every
// service lives in one file per service under run/services of the machine root, changed
// under a lock file so that processes see one manager.
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/registry.h>
#include <win/security.h>
#include <win/services.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <win/places.h>
#include <win/durable.h>

namespace orv {
namespace {

// Subkeys of this key are the installed services, named by the subkey: InstallService creates them
// and AllServices enumerates them.
const char16_t kServicesKey[] = u"SYSTEM\\CurrentControlSet\\Services";
// Part of what generic read, write and execute turn into, and of the ordinary user's masks, so
// that a GENERIC_READ open by an ordinary user passes the rights check.
constexpr DWORD kReadControl = 0x00020000;

// A type of its own, so that LookupHandleAs tells a manager's handle from a service's and a call
// on the wrong kind ends in ERROR_INVALID_HANDLE.
class ManagerObject : public KernelObject {
public:
    DWORD access = 0;
};

// Keeps the name and not the ServiceInfo, so calls on the handle look the service up again and
// notice when its key has gone since the open.
class ServiceObject : public KernelObject {
public:
    std::string name;  // as the key spells it
    // Fixed by OpenOne with the generic rights already expanded. GetService compares against it,
    // so administrator rights are not asked for again after the open.
    DWORD access = 0;
};

// Gives the one form in which names are compared, hooks are keyed and state files are named; these
// must agree or a service would lose its state or hooks. The cast to unsigned char is needed
// because tolower is undefined for negative values.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Either hook may be null, which counts as a success with nothing to do.
struct Hooks {
    ServiceHook onStop = nullptr;
    ServiceHook onStart = nullptr;
};
// Guards the table within this process. Unlike the states, hooks are not shared: a stop asked for
// in another process runs the hooks registered there.
std::mutex g_hooksLock;
std::map<std::string, Hooks>& HookTable() {
    // Allocated and never freed, so the table stays usable while other static objects are
    // destroyed at exit.
    static auto* table = new std::map<std::string, Hooks>;
    return *table;
}

// Returns a copy, so the caller runs the hook after g_hooksLock is released and a hook may itself
// call SetServiceHooks.
Hooks HooksOf(const std::string& name) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    auto it = HookTable().find(Lower(name));
    return it == HookTable().end() ? Hooks{} : it->second;
}

// --- The registry's view ---

struct ServiceInfo {
    std::string name;
    std::string displayName;
    DWORD type = SERVICE_WIN32_OWN_PROCESS;
    DWORD start = SERVICE_DEMAND_START;
    // Spelled as in DependOnService, which may differ in case from the key's name; compare them
    // through Lower.
    std::vector<std::string> dependencies;
};

// Asks for the size first and then for the data. A missing value gives an empty text. With `list`
// the value is read as a multi-string appended to it, and the returned text is empty even on
// success.
std::string ReadText(HKEY key, const char16_t* value, std::vector<std::string>* list = nullptr) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    // Two units more than the size needs, all NUL, so an odd byte count still fits: 7 bytes give 3
    // + 2 units.
    std::u16string data(size / 2 + 2, u'\0');
    DWORD got = size;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
        return {};
    // Drops the spare units, so that what follows sees just the data read.
    data.resize(std::min<size_t>(got / 2, data.size()));
    if (list) {
        // A multi-string: texts separated by NULs, bounded by the data read.
        for (size_t start = 0; start < data.size();) {
            size_t end = data.find(u'\0', start);
            if (end == std::u16string::npos) end = data.size();
            // Empty texts are skipped, which also swallows the closing NUL. "Spooler\0Fax\0\0" is
            // 13 units: the texts at 0 to 7 and 8 to 11 are taken, the one at 12 is empty, and the
            // loop ends at 13.
            if (end > start) list->push_back(WideToUtf8(data.substr(start, end - start)));
            start = end + 1;
        }
        return {};
    }
    // The stored text normally carries its terminator, which must not become part of the string.
    size_t nul = data.find(u'\0');
    if (nul != std::u16string::npos) data.resize(nul);
    return WideToUtf8(data);
}

// A value that is missing, of another type or of another size gives the fallback, so a damaged key
// still yields a usable service.
DWORD ReadNumber(HKEY key, const char16_t* value, DWORD fallback) {
    DWORD type = 0, number = 0, size = sizeof(number);
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(number))
        return fallback;
    return number;
}

// Every installed service, in the order of the keys.
std::vector<ServiceInfo> AllServices() {
    std::vector<ServiceInfo> services;
    HKEY root = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServicesKey, 0, KEY_READ, &root) != ERROR_SUCCESS) return services;
    for (DWORD i = 0;; ++i) {
        char16_t name[256];
        // Set anew on each turn: the call takes the buffer's size with room for the terminator and
        // replaces it with the name's length without it.
        DWORD length = 256;
        if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        HKEY key = nullptr;
        // A key that cannot be opened is left out; the rest are still listed.
        if (RegOpenKeyExW(root, name, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
        ServiceInfo info;
        info.name = WideToUtf8(std::u16string(name, length));
        info.displayName = ReadText(key, u"DisplayName");
        if (info.displayName.empty()) info.displayName = info.name;
        info.type = ReadNumber(key, u"Type", SERVICE_WIN32_OWN_PROCESS);
        info.start = ReadNumber(key, u"Start", SERVICE_DEMAND_START);
        // The result is empty by design here; the names arrive through the list.
        ReadText(key, u"DependOnService", &info.dependencies);
        RegCloseKey(key);
        services.push_back(std::move(info));
    }
    RegCloseKey(root);
    return services;
}

// Reads the whole registry list on each call and ignores case. `info` receives the key's own
// spelling, and stays untouched when nothing matches.
bool FindService(const std::string& name, ServiceInfo& info) {
    for (auto& s : AllServices())
        if (Lower(s.name) == Lower(name)) {
            info = std::move(s);
            return true;
        }
    return false;
}

// --- The machine's running states ---

std::string StateFolder() { return MachineRoot() + "/run/services"; }

// Holds the manager's lock file for the machine while it lives.
class StateLock {
public:
    // flock belongs to the open file, and each StateLock opens its own, so threads of one process
    // exclude each other too. For the same reason a second StateLock taken while the first still
    // lives on the same thread would wait forever.
    StateLock() {
        orv::MakeMissingFolders(StateFolder());
        // O_CLOEXEC matters for the lock: a descriptor inherited by a started program would keep
        // it held after this object closes its own.
        fd_ = open((StateFolder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // A signal can interrupt the wait; EINTR means asking again.
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~StateLock() {
        if (fd_ >= 0) close(fd_);  // closing drops the lock
    }
    // A copy would close the same descriptor twice and drop the lock early.
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

private:
    int fd_ = -1;
};

// A service that has never been changed runs when it starts with the machine.
DWORD StateOf(const ServiceInfo& info) {
    // The file holds one decimal number, written by SetState under the same lower-case name.
    std::ifstream in(StateFolder() + "/" + Lower(info.name));
    DWORD state = 0;
    // A missing file, text that is no number or a value outside 1 to 7 falls through to the
    // default: "4" gives SERVICE_RUNNING, "9" is ignored.
    if (in >> state && state >= SERVICE_STOPPED && state <= SERVICE_PAUSED) return state;
    return info.start == SERVICE_AUTO_START ? SERVICE_RUNNING : SERVICE_STOPPED;
}

// Records a service's state, kept through a power cut as any file put in place; the
// system's error when it could not be.
DWORD SetState(const ServiceInfo& info, DWORD state) {
    // The text goes to a file beside the real one and is renamed over it, so a reader finds the
    // old state or the new one, not half a number. The ".new" name is the same for all writers of
    // a service, so callers hold StateLock.
    const std::string path = StateFolder() + "/" + Lower(info.name), text = std::to_string(state) + "\n";
    // O_TRUNC clears what an interrupted earlier write may have left.
    const int fd = open((path + ".new").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return orv::SetLastErrorFromErrno();
    errno = ENOSPC;  // a short write says nothing else
    // The mode given to open counts only when the file is created, and is cut by the umask; fchmod
    // sets it for a leftover file as well.
    const bool written = fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close comes first in the condition so that the descriptor is released even when the write
    // failed, and so that its own error stops the rename.
    if (close(fd) == 0 && written && orv::RenameIntoPlace(path + ".new", path)) return ERROR_SUCCESS;
    // Taken before unlink, which may change errno.
    const DWORD error = orv::SetLastErrorFromErrno();
    unlink((path + ".new").c_str());
    return error;
}

// Fields not set here stay zero, among them the exit code that ControlService fills in later. A
// stop is offered while running, not in a pending or paused state.
SERVICE_STATUS StatusOf(const ServiceInfo& info, DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = info.type;
    status.dwCurrentState = state;
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    return status;
}

// Services that depend on `name` directly.
std::vector<ServiceInfo> DirectDependants(const std::vector<ServiceInfo>& all, const std::string& name) {
    std::vector<ServiceInfo> result;
    for (const auto& s : all)
        for (const auto& d : s.dependencies)
            if (Lower(d) == Lower(name)) {
                result.push_back(s);
                // A service that names the same dependency twice is still listed once.
                break;
            }
    return result;
}

// Every dependant, a dependant's own dependants before it.
void CollectDependants(const std::vector<ServiceInfo>& all, const std::string& name, std::vector<ServiceInfo>& out,
                       int depth = 0) {
    if (depth > 32) return;  // a cycle of dependencies
    for (const auto& d : DirectDependants(all, name)) {
        // Going deeper before adding `d` gives the stopping order: with Fax on Spooler and
        // FaxArchive on Fax, the list for Spooler is FaxArchive, Fax.
        CollectDependants(all, d.name, out, depth + 1);
        // A service reached by two paths keeps its first place, which already lies before whatever
        // it depends on.
        bool listed = std::any_of(out.begin(), out.end(), [&](const ServiceInfo& s) { return s.name == d.name; });
        if (!listed) out.push_back(d);
    }
}

// Lets a BOOL function set the error and return in one statement.
BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// Declared ahead because StartOne and StartDependencies call each other.
DWORD StartOne(const ServiceInfo& info, int depth);

// Starts what a service depends on; ERROR_SUCCESS or the failure to report.
DWORD StartDependencies(const ServiceInfo& info, int depth) {
    // Ends a cycle. If A needs B and B needs A, neither is marked as starting before its
    // dependencies are up, so the state checks in StartOne would not stop the recursion.
    if (depth > 32) return ERROR_SERVICE_DEPENDENCY_FAIL;
    for (const auto& name : info.dependencies) {
        ServiceInfo dependency;
        // Reported as such for a direct dependency. One level further down, the caller below turns
        // it into ERROR_SERVICE_DEPENDENCY_FAIL.
        if (!FindService(name, dependency)) return ERROR_SERVICE_DEPENDENCY_DELETED;
        DWORD error = StartOne(dependency, depth + 1);
        // A dependency that is already up is what was wanted, so that answer is no failure.
        if (error != ERROR_SUCCESS && error != ERROR_SERVICE_ALREADY_RUNNING) return ERROR_SERVICE_DEPENDENCY_FAIL;
    }
    return ERROR_SUCCESS;
}

// Runs in three steps: check the state, bring up the dependencies, then claim the service and run
// its hook. The lock is taken separately around each look at or change of the state.
DWORD StartOne(const ServiceInfo& info, int depth) {
    if (info.start == SERVICE_DISABLED) return ERROR_SERVICE_DISABLED;
    {
        // Confined to this block, since StartDependencies comes back to StartOne for other
        // services and takes the lock again.
        StateLock lock;
        if (StateOf(info) != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
    }
    if (DWORD error = StartDependencies(info, depth); error != ERROR_SUCCESS) return error;
    {
        StateLock lock;
        // Asked again because another process may have started the service while the dependencies
        // were coming up.
        if (StateOf(info) != SERVICE_STOPPED) return ERROR_SERVICE_ALREADY_RUNNING;
        // Recorded under the same lock as the check, this claims the service: a second starter
        // finds it no longer stopped and leaves without running onStart.
        if (DWORD error = SetState(info, SERVICE_START_PENDING); error != ERROR_SUCCESS) return error;
    }
    // The stand-in's hook runs without the lock: it may ask the manager itself.
    Hooks hooks = HooksOf(info.name);
    DWORD error = hooks.onStart ? hooks.onStart() : ERROR_SUCCESS;
    StateLock lock;
    // A refused start goes back to stopped; left in START_PENDING, the service would look active
    // and could be neither started nor stopped.
    const DWORD recorded = SetState(info, error == ERROR_SUCCESS ? SERVICE_RUNNING : SERVICE_STOPPED);
    // The hook's own error outranks a failure to record the state.
    return error != ERROR_SUCCESS ? error : recorded;
}

// Access a handle may hold: generic rights become the object's own.
DWORD ServiceRights(DWORD access) {
    if (access & GENERIC_READ)
        access |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE | SERVICE_ENUMERATE_DEPENDENTS |
                  kReadControl;
    if (access & GENERIC_WRITE) access |= SERVICE_CHANGE_CONFIG | kReadControl;
    if (access & GENERIC_EXECUTE)
        access |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE | SERVICE_USER_DEFINED_CONTROL | kReadControl;
    if (access & GENERIC_ALL) access |= SERVICE_ALL_ACCESS;
    // The generic bits are removed once expanded. Left in, they would fall outside
    // kUserServiceRights and refuse even a GENERIC_READ open to an ordinary user.
    return access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

DWORD ManagerRights(DWORD access) {
    if (access & GENERIC_READ) access |= SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kReadControl;
    if (access & GENERIC_WRITE) access |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | kReadControl;
    if (access & GENERIC_EXECUTE) access |= SC_MANAGER_CONNECT | SC_MANAGER_LOCK | kReadControl;
    if (access & GENERIC_ALL) access |= SC_MANAGER_ALL_ACCESS;
    // Connecting is granted whatever was asked, so an access of 0 still gives a handle with
    // SC_MANAGER_CONNECT.
    return (access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL)) | SC_MANAGER_CONNECT;
}

// What every user may do; the rest is for administrators.
constexpr DWORD kUserManagerRights =
    SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | kReadControl;
// Holds neither SERVICE_START nor SERVICE_STOP, so a GENERIC_EXECUTE open, which expands to both,
// needs an administrator.
constexpr DWORD kUserServiceRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_ENUMERATE_DEPENDENTS |
                                     SERVICE_INTERROGATE | SERVICE_USER_DEFINED_CONTROL | kReadControl;

// Gives the service behind a handle, or null with the last error already set, so callers just
// return FALSE.
std::shared_ptr<ServiceObject> GetService(SC_HANDLE handle, DWORD needed) {
    auto service = LookupHandleAs<ServiceObject>(reinterpret_cast<HANDLE>(handle));
    if (!service) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // All the needed bits must be held; one of several is not enough.
    if ((service->access & needed) != needed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return service;
}

// Installs the spooler's key when it is absent. A key that exists is left as it is, so a changed
// start type or display name survives.
bool EnsureSpooler() {
    HKEY key = nullptr;
    std::u16string path = std::u16string(kServicesKey) + u"\\Spooler";
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
        return true;
    }
    return InstallService("Spooler", "Print Spooler", SERVICE_AUTO_START);
}

// Whether a machine name names this machine ("", ".", its name, with or without "\\").
bool IsThisMachine(std::string machine) {
    // rfind from position 0 matches only at the very start, so "\\HOST" becomes "HOST" and later
    // backslashes stay.
    if (machine.rfind("\\\\", 0) == 0) machine = machine.substr(2);
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = sizeof name;
    return machine.empty() || machine == "." ||
           (GetComputerNameA(name, &size) && Lower(machine) == Lower(AnsiToUtf8(name)));
}

// Machine, database and rights are checked in that order, and the first that fails decides the
// error.
SC_HANDLE OpenManager(const std::string& machine, const std::string& database, DWORD access) {
    if (!IsThisMachine(machine)) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    // There is one database, ServicesActive in any case; an empty name means it.
    if (!database.empty() && Lower(database) != "servicesactive") {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    DWORD rights = ManagerRights(access);
    if ((rights & ~kUserManagerRights) && !IsAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Comes after the rights check, so a refused open writes nothing to the registry, and before
    // the handle exists, so the spooler can be opened through it at once.
    EnsureSpooler();
    auto manager = std::make_shared<ManagerObject>();
    manager->access = rights;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(InsertHandle(manager));
}

SC_HANDLE OpenOne(SC_HANDLE managerHandle, const std::string& name, DWORD access) {
    auto manager = LookupHandleAs<ManagerObject>(reinterpret_cast<HANDLE>(managerHandle));
    if (!manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // The limit counts UTF-8 bytes: 256 pass, 257 do not. A null name arrives here as an empty one
    // and is refused too.
    if (name.empty() || name.size() > 256 || name.find_first_of("\\/") != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    ServiceInfo info;
    if (!FindService(name, info)) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    DWORD rights = ServiceRights(access);
    // A right outside the user's mask refuses the whole open; the handle is not quietly given
    // fewer rights.
    if ((rights & ~kUserServiceRights) && !IsAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto service = std::make_shared<ServiceObject>();
    service->name = info.name;
    service->access = rights;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<SC_HANDLE>(InsertHandle(service));
}

BOOL StartByHandle(SC_HANDLE handle) {
    auto service = GetService(handle, SERVICE_START);
    if (!service) return FALSE;
    ServiceInfo info;
    // The handle was opened while the key existed, so a missing key now means the service was
    // removed in between.
    if (!FindService(service->name, info)) return Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    DWORD error = StartOne(info, 0);
    if (error != ERROR_SUCCESS) return Fail(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Null becomes the empty text, which OpenManager takes as this machine and the default database.
std::string Text(LPCSTR s) { return s ? AnsiToUtf8(s) : std::string(); }
std::string Text(LPCWSTR s) { return s ? WideToUtf8(s) : std::string(); }

// Fills the caller's buffer with the records first and their texts behind them. When the buffer is
// missing or too small, it reports the bytes needed with ERROR_MORE_DATA, and the caller asks
// again with more room.
template <typename Ch, typename Record>
BOOL EnumDependants(SC_HANDLE handle, DWORD state, Record* records, DWORD size, LPDWORD needed, LPDWORD count) {
    // The filter must name active, inactive or both; zero and unknown bits are refused.
    if (!needed || !count || (state & ~SERVICE_STATE_ALL) || !state) return Fail(ERROR_INVALID_PARAMETER);
    *needed = 0;
    *count = 0;
    auto service = GetService(handle, SERVICE_ENUMERATE_DEPENDENTS);
    if (!service) return FALSE;
    std::vector<ServiceInfo> all = AllServices(), dependants, chosen;
    CollectDependants(all, service->name, dependants);
    std::vector<DWORD> states;
    {
        // Held over the whole loop, so the states belong to one moment and `chosen` and `states`
        // stay matched by index.
        StateLock lock;
        for (const auto& d : dependants) {
            DWORD s = StateOf(d);
            bool active = s != SERVICE_STOPPED;
            if ((active && (state & SERVICE_ACTIVE)) || (!active && (state & SERVICE_INACTIVE))) {
                chosen.push_back(d);
                states.push_back(s);
            }
        }
    }
    using String = std::basic_string<Ch>;
    // The choice is made at compile time by the width of Ch, so sizes are counted in the same
    // encoding that is later copied.
    auto convert = [](const std::string& utf8) {
        if constexpr (sizeof(Ch) == 1) return Utf8ToAnsi(utf8);
        else return Utf8ToWide(utf8);
    };
    std::vector<String> names, displays;
    size_t bytes = chosen.size() * sizeof(Record);
    for (const auto& c : chosen) {
        names.push_back(convert(c.name));
        displays.push_back(convert(c.displayName));
        // The two ones are the terminators. The name "Fax" with the display name "Fax" adds 8
        // bytes for char, and 16 for the two-byte wide character.
        bytes += (names.back().size() + 1 + displays.back().size() + 1) * sizeof(Ch);
    }
    // The size is reported in a DWORD, which a larger sum would not fit.
    if (bytes > 0xFFFFFFFFu) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    if (!records || size < bytes) {
        *needed = static_cast<DWORD>(bytes);
        return Fail(ERROR_MORE_DATA);
    }
    // The texts start right behind the last record, the layout counted in `bytes`.
    Ch* text = reinterpret_cast<Ch*>(reinterpret_cast<BYTE*>(records) + chosen.size() * sizeof(Record));
    // Copies one text with its terminator, moves `text` behind it and returns where it began,
    // which becomes the record's pointer into the caller's own buffer.
    auto place = [&text](const String& s) {
        Ch* at = text;
        std::copy(s.begin(), s.end(), text);
        text[s.size()] = 0;
        text += s.size() + 1;
        return at;
    };
    for (size_t i = 0; i < chosen.size(); ++i) {
        records[i].lpServiceName = place(names[i]);
        records[i].lpDisplayName = place(displays[i]);
        records[i].ServiceStatus = StatusOf(chosen[i], states[i]);
    }
    *count = static_cast<DWORD>(chosen.size());
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// Replaces both hooks at once: passing one null drops that hook, and passing two nulls removes the
// entry.
void SetServiceHooks(const std::string& serviceName, ServiceHook onStop, ServiceHook onStart) {
    std::lock_guard<std::mutex> guard(g_hooksLock);
    if (!onStop && !onStart) HookTable().erase(Lower(serviceName));
    else HookTable()[Lower(serviceName)] = Hooks{onStop, onStart};
}

// An existing key is opened and its values are overwritten. The service's state file is not
// touched, so a recorded state outlives a new installation.
bool InstallService(const std::string& name, const std::string& displayName, DWORD startType,
                    const std::vector<std::string>& dependencies) {
    std::u16string path = std::u16string(kServicesKey) + u"\\" + Utf8ToWide(name);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    auto setNumber = [key](const char16_t* value, DWORD number) {
        return RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)) ==
               ERROR_SUCCESS;
    };
    auto setText = [key](const char16_t* value, const std::u16string& text, DWORD type) {
        // The size is in bytes and counts the terminator, as the registry expects.
        return RegSetValueExW(key, value, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(char16_t))) == ERROR_SUCCESS;
    };
    // Stops at the first value that fails; the key is closed in either case.
    bool ok = setNumber(u"Type", SERVICE_WIN32_OWN_PROCESS) && setNumber(u"Start", startType) &&
              setText(u"DisplayName", Utf8ToWide(displayName), REG_SZ) &&
              setText(u"ObjectName", u"LocalSystem", REG_SZ);
    if (ok && !dependencies.empty()) {
        std::u16string list;
        // A NUL follows each name, and the terminator counted by setText closes the list.
        // "Spooler" and "Fax" give 12 units here and 13 stored, which ReadText splits again.
        for (const auto& d : dependencies) list += Utf8ToWide(d) + u'\0';
        ok = setText(u"DependOnService", list, REG_MULTI_SZ);
    }
    RegCloseKey(key);
    return ok;
}

}  // namespace orv

using orv::ServiceInfo;

SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    return orv::OpenManager(orv::Text(machine), orv::Text(database), access);
}
SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access) {
    return orv::OpenManager(orv::Text(machine), orv::Text(database), access);
}
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    return orv::OpenOne(manager, orv::Text(name), access);
}
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access) {
    return orv::OpenOne(manager, orv::Text(name), access);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    // Handles of other kinds share the table, so without this check an event or file handle could
    // be closed here.
    if (!orv::LookupHandleAs<orv::ManagerObject>(h) && !orv::LookupHandleAs<orv::ServiceObject>(h))
        return orv::Fail(ERROR_INVALID_HANDLE);
    orv::RemoveHandle(h);
    return TRUE;
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
    auto service = orv::GetService(handle, SERVICE_QUERY_STATUS);
    if (!service) return FALSE;
    if (!status) return orv::Fail(ERROR_INVALID_PARAMETER);
    ServiceInfo info;
    if (!orv::FindService(service->name, info)) return orv::Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    // Keeps the read from falling between another process's check and change of the state.
    orv::StateLock lock;
    *status = orv::StatusOf(info, orv::StateOf(info));
    return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
    // The right depends on the control. Controls that are refused further down still ask for
    // SERVICE_PAUSE_CONTINUE first, so a handle without it gets ERROR_ACCESS_DENIED.
    DWORD needed = control == SERVICE_CONTROL_STOP          ? SERVICE_STOP
                   : control == SERVICE_CONTROL_INTERROGATE ? SERVICE_INTERROGATE
                                                            : SERVICE_PAUSE_CONTINUE;
    auto service = orv::GetService(handle, needed);
    if (!service) return FALSE;
    if (!status) return orv::Fail(ERROR_INVALID_PARAMETER);
    ServiceInfo info;
    if (!orv::FindService(service->name, info)) return orv::Fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE)
        return orv::Fail(ERROR_INVALID_SERVICE_CONTROL);
    {
        orv::StateLock lock;
        DWORD state = orv::StateOf(info);
        *status = orv::StatusOf(info, state);
        // The status is already filled in, so the caller sees the state even when the call fails
        // from here on.
        if (state == SERVICE_STOPPED) return orv::Fail(ERROR_SERVICE_NOT_ACTIVE);
        if (control == SERVICE_CONTROL_INTERROGATE) return TRUE;
        // Refuses a stop while the service is paused or in a pending state, so a second stop does
        // not run onStop while the first is under way.
        if (state != SERVICE_RUNNING) return orv::Fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        // Direct dependants are enough: stopping one of them asks the same question about its own.
        // AllServices reads just the registry and takes no lock, so it may run inside this one.
        for (const auto& d : orv::DirectDependants(orv::AllServices(), info.name))
            if (orv::StateOf(d) != SERVICE_STOPPED) return orv::Fail(ERROR_DEPENDENT_SERVICES_RUNNING);
        // Marks the service before the lock is dropped, so no other caller finds it running while
        // the hook works.
        if (DWORD error = orv::SetState(info, SERVICE_STOP_PENDING); error != ERROR_SUCCESS) return orv::Fail(error);
    }
    // The lock's block has ended here, because the hook may call back into the manager, which
    // would otherwise wait on its own lock.
    orv::Hooks hooks = orv::HooksOf(info.name);
    DWORD error = hooks.onStop ? hooks.onStop() : ERROR_SUCCESS;
    orv::StateLock lock;
    // A hook that refuses puts the service back to running.
    DWORD state = error == ERROR_SUCCESS ? SERVICE_STOPPED : SERVICE_RUNNING;
    const DWORD recorded = orv::SetState(info, state);
    *status = orv::StatusOf(info, state);
    // The hook's error also reaches the caller in the status, as the service's exit code.
    status->dwWin32ExitCode = error;
    if (error != ERROR_SUCCESS) return orv::Fail(error);
    if (recorded != ERROR_SUCCESS) return orv::Fail(recorded);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// The argument count and texts are accepted and ignored; hooks take no arguments.
BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*) { return orv::StartByHandle(service); }
BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) { return orv::StartByHandle(service); }

BOOL EnumDependentServicesA(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSA services, DWORD size,
                            LPDWORD needed, LPDWORD count) {
    // The sizes differ between the two forms, so a size reported by one does not fit a call to the
    // other.
    return orv::EnumDependants<char>(service, state, services, size, needed, count);
}
BOOL EnumDependentServicesW(SC_HANDLE service, DWORD state, LPENUM_SERVICE_STATUSW services, DWORD size,
                            LPDWORD needed, LPDWORD count) {
    return orv::EnumDependants<WCHAR>(service, state, services, size, needed, count);
}
