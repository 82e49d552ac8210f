// Printer drivers, per environment and version: registration with the files copied into
// the version folder, lists, removal, and the driver's interface library.
#include <win/file.h>
#include <win/codepage.h>
#include <algorithm>
#include <filesystem>
#include <map>

#include "Spooler.h"

namespace orv::spooler {

namespace {

// Keeps each driver as one registry key, named by environment, version and driver name, that holds
// bare file names. Adding makes its checks, copies the files and only then creates that key;
// lookups, lists and removal find it again through ReadDriverAt, which rebuilds full paths in the
// version folder. The exported A and W functions convert their arguments and meet in shared
// internal functions, where a template parameter picks the character type of the answer.
// LoadInterfaceLibrary keeps the modules it loads in a process-wide map under a mutex, while
// SendPrinterEvent loads and frees the library around one call.
WString VersionKey(const WString& environment, DWORD version) {
    return WString(kEnvironmentsKey) + u"\\" + environment + u"\\Drivers\\Version-" +
           Utf8ToWide(std::to_string(version));
}

// The 9x environment takes version 0 alone and every other environment takes 2 or 3, so version 3
// is refused for 9x and version 0 everywhere else.
bool ValidVersion(const WString& environment, DWORD version) {
    return SameName(environment, k9xEnvironment) ? version == 0 : (version == 2 || version == 3);
}

// The order matters: ReadDriver stops at the first match, so a name installed as both 3 and 2
// resolves to 3. The list covers all environments together, which is why loops over it filter with
// ValidVersion where the pairing counts.
const DWORD kVersions[] = {3, 2, 0};

// Reads exactly one version and checks neither the version nor the name; that is left to the
// callers. When the key does not open, it returns false and leaves out untouched.
bool ReadDriverAt(const WString& environment, DWORD version, const WString& name, DriverRecord& out) {
    Key key;
    if (Key::Open(HKEY_LOCAL_MACHINE, VersionKey(environment, version) + u"\\" + name, KEY_READ, key) != ERROR_SUCCESS)
        return false;
    WString folder = DriverVersionDirectory(environment, version);
    // Only the last part of a stored value is used, so a value of "C:\X\A.DLL" still yields A.DLL
    // inside the version folder. An empty value stays empty instead of becoming the folder itself,
    // which lets callers test configFile.empty() for "no such file".
    auto file = [&](const char16_t* value) {
        WString f = key.String(value);
        return f.empty() ? f : JoinPath(folder, FileNamePart(f));
    };
    // Cleared before filling because dependentFiles is appended to below and would otherwise keep
    // entries from an earlier use of the record.
    out = DriverRecord{};
    out.name = name;
    out.environment = environment;
    out.version = version;
    out.driverPath = file(u"Driver");
    out.dataFile = file(u"Data File");
    out.configFile = file(u"Configuration File");
    out.helpFile = file(u"Help File");
    // Monitor and datatype are names, not files, so they are taken as stored, without a folder.
    out.monitor = key.String(u"Monitor");
    out.datatype = key.String(u"Datatype");
    for (const WString& f : key.MultiString(u"Dependent Files")) out.dependentFiles.push_back(JoinPath(folder, FileNamePart(f)));
    return true;
}

// The folder a setup leaves driver files in, and where a file name without a folder is looked for.
bool FindSourceFile(const WString& environment, const WString& given, std::string& native) {
    // A separator or a drive colon means the caller chose the place: the file is looked for there
    // and nowhere else. A bare name is tried in the current directory first, then in the
    // environment's driver directory.
    if (given.find_first_of(u"\\/:") != WString::npos) return ExistingNativeFile(given, native);
    WCHAR current[MAX_PATH] = {};
    // The call returns 0 on failure and the size it needs when the buffer is too small. Both cases
    // skip the current directory and go on to the driver directory.
    DWORD n = GetCurrentDirectoryW(MAX_PATH, current);
    if (n > 0 && n < MAX_PATH && ExistingNativeFile(JoinPath(current, given), native)) return true;
    return ExistingNativeFile(JoinPath(DriverDirectory(environment), given), native);
}

// Copies one file, already found as a native path, directly into the folder: any folder part in
// name is dropped. A file of the same name already there is replaced.
bool CopyInto(const std::string& native, const WString& folder, const WString& name) {
    std::string target;
    if (!ToNativePath(JoinPath(folder, FileNamePart(name)), target)) return false;
    // A library copied under its Windows name keeps its own extension, so LoadLibrary finds it.
    auto extension = [](const std::string& path) {
        // Searching for a slash as well as a dot keeps a dot in a folder name from counting:
        // "/a.b/DRV" stops at the slash and has no extension.
        size_t dot = path.find_last_of("./");
        return dot != std::string::npos && path[dot] == '.' ? path.substr(dot) : std::string();
    };
    // For a source ending in ".so" and the name DRV.DLL, the four characters ".DLL" are cut and
    // the target becomes DRV.so; a target without an extension just gains ".so". The registry
    // still records DRV.DLL.
    if (extension(native) == ".so" && extension(target) != ".so")
        target = target.substr(0, target.size() - extension(target).size()) + ".so";
    std::error_code error;
    // The error_code form reports a failed copy as a value instead of throwing, and whatever the
    // cause, the caller sees ERROR_CANNOT_MAKE.
    std::filesystem::copy_file(native, target, std::filesystem::copy_options::overwrite_existing, error);
    if (error) {
        SetLastError(ERROR_CANNOT_MAKE);
        return false;
    }
    return true;
}

// A driver as the caller describes it. Its paths name the source files, unlike those of a
// DriverRecord, which point into the version folder. Fields that only level 3 carries stay empty
// for level 2.
struct NewDriver {
    DWORD version = 0;
    WString name, environment, driverPath, dataFile, configFile, helpFile, monitor, datatype;
    std::vector<WString> dependentFiles;
};

// Takes the description by value because it fills in a missing data file. All checks on the
// arguments, rights and source files come before the first folder, copy or registry write, so a
// request refused by them changes nothing.
BOOL AddDriver(const WString& server, DWORD level, NewDriver d) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (level != 2 && level != 3) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // From here on the resolved name is used for keys and folders, not the caller's spelling.
    WString environment = Environment(d.environment.c_str());
    if (environment.empty() || !ValidVersion(environment, d.version)) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    // The name becomes a single registry key. A backslash would split it into two levels, so "A\B"
    // would become a key B under A, and ReadDrivers, which lists only direct subkeys, would not
    // find it under its name.
    if (d.name.empty() || d.name.size() > ORV_REG_MAX_KEY_NAME || d.name.find(u'\\') != WString::npos ||
        d.driverPath.empty() || d.configFile.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DriverRecord existing;
    // Tested before any copying, so that a refused request does not overwrite the files of the
    // installed driver. Only this version is looked at: the same name may exist as version 2 and
    // as version 3.
    if (ReadDriverAt(environment, d.version, d.name, existing)) {
        SetLastError(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
        return FALSE;
    }
    // Without a data file the driver file serves as one. It then stands twice in the list below,
    // and the second copy simply replaces the first.
    if (d.dataFile.empty()) d.dataFile = d.driverPath;
    // Every file must be there before anything is copied.
    std::vector<WString> files = {d.driverPath, d.dataFile, d.configFile};
    if (!d.helpFile.empty()) files.push_back(d.helpFile);
    files.insert(files.end(), d.dependentFiles.begin(), d.dependentFiles.end());
    // Runs parallel to files: natives[i] is the place where files[i] was found, and the copy loop
    // relies on the shared index.
    std::vector<std::string> natives;
    for (const WString& f : files) {
        WString name = FileNamePart(f);
        if (name.empty() || name == u"." || name == u"..") {  // a file must land inside the version folder
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::string native;
        if (!FindSourceFile(environment, f, native)) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
        natives.push_back(native);
    }
    WString folder = DriverVersionDirectory(environment, d.version);
    if (!MakeFolders(folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The files go in before the key exists, since the key is what makes the driver visible to
    // lookups in other processes.
    for (size_t i = 0; i < files.size(); ++i) {
        if (!CopyInto(natives[i], folder, files[i])) return FALSE;
    }
    Key key;
    DWORD disposition = 0;
    LSTATUS status = Key::Create(HKEY_LOCAL_MACHINE, VersionKey(environment, d.version) + u"\\" + d.name, key,
                                 &disposition);
    if (status != ERROR_SUCCESS) {
        SetLastError(static_cast<DWORD>(status));
        return FALSE;
    }
    // Two processes can both pass the earlier test for an existing driver. The registry creates
    // the key for only one of them; the other stops here, before it writes any value over the
    // winner's.
    if (disposition != REG_CREATED_NEW_KEY) {
        SetLastError(ERROR_PRINTER_DRIVER_ALREADY_INSTALLED);
        return FALSE;
    }
    // The environment's own key records its folder name. If it cannot be opened or created, the
    // driver is registered all the same.
    Key env;
    if (Key::Create(HKEY_LOCAL_MACHINE, WString(kEnvironmentsKey) + u"\\" + environment, env) == ERROR_SUCCESS)
        env.SetString(u"Directory", EnvironmentFolder(environment));
    // Only bare names are stored, here and for the other files; ReadDriverAt puts the version
    // folder back in front.
    key.SetString(u"Driver", FileNamePart(d.driverPath));
    key.SetString(u"Data File", FileNamePart(d.dataFile));
    key.SetString(u"Configuration File", FileNamePart(d.configFile));
    key.SetString(u"Help File", FileNamePart(d.helpFile));
    std::vector<WString> dependent;
    for (const WString& f : d.dependentFiles) dependent.push_back(FileNamePart(f));
    key.SetMultiString(u"Dependent Files", dependent);
    key.SetString(u"Monitor", d.monitor);
    key.SetString(u"Datatype", d.datatype);
    // ReadDriverAt does not read this value: it takes the version from the key's path.
    key.SetDword(u"Version", d.version);
    return TRUE;
}

// Turns records into the caller's array of DRIVER_INFO structures, with C choosing the A or W
// layout. The level is checked only here, after the records have been read. GetDriver passes a
// null returned, as it has no count to report.
template <typename C>
BOOL PackDrivers(const std::vector<DriverRecord>& drivers, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                 LPDWORD returned) {
    using D1 = ForChar<C, DRIVER_INFO_1A, DRIVER_INFO_1W>;
    using D2 = ForChar<C, DRIVER_INFO_2A, DRIVER_INFO_2W>;
    using D3 = ForChar<C, DRIVER_INFO_3A, DRIVER_INFO_3W>;
    // Fills the fields that levels 2 and 3 share. The record type is left open so that one lambda
    // serves both structures, and level 3 then adds its own fields.
    auto two = [](Packer<C>& p, auto& rec, const DriverRecord& d) {
        rec.cVersion = d.version;
        rec.pName = p.Str(d.name);
        rec.pEnvironment = p.Str(d.environment);
        rec.pDriverPath = p.Str(d.driverPath);
        rec.pDataFile = p.Str(d.dataFile);
        rec.pConfigFile = p.Str(d.configFile);
    };
    switch (level) {
    case 1:
        return PackRecords<D1, C>(
            drivers, [](Packer<C>& p, D1& rec, const DriverRecord& d) { rec.pName = p.Str(d.name); },
            buffer, size, needed, returned);
    case 2: return PackRecords<D2, C>(drivers, two, buffer, size, needed, returned);
    case 3:
        return PackRecords<D3, C>(
            drivers,
            [&](Packer<C>& p, D3& rec, const DriverRecord& d) {
                two(p, rec, d);
                rec.pHelpFile = p.Str(d.helpFile, true);
                // A driver without dependent files gets a null pointer, not an empty list.
                rec.pDependentFiles = d.dependentFiles.empty() ? nullptr : p.Multi(d.dependentFiles);
                rec.pMonitorName = p.Str(d.monitor, true);
                rec.pDefaultDataType = p.Str(d.datatype, true);
            },
            buffer, size, needed, returned);
    default: SetLastError(ERROR_INVALID_LEVEL); return FALSE;
    }
}

// The records are gathered afresh on each call, so the size told by a first call can be too small
// for the second if a driver was added in between.
template <typename C>
BOOL EnumDrivers(const WString& server, const WCHAR* envIn, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                 LPDWORD returned) {
    if (!StartEnumeration(needed, returned, &server)) return FALSE;
    WString environment;
    // The comparison is exact: "ALL" goes to Environment like any other name.
    if (envIn && WString(envIn) == u"all") environment = u"all";
    else environment = Environment(envIn);
    if (environment.empty()) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    std::vector<DriverRecord> drivers;
    if (environment == u"all") {
        // NT drivers come first, then 9x ones, each group in the order ReadDrivers gives.
        for (const char16_t* env : {kNtEnvironment, k9xEnvironment}) {
            auto more = ReadDrivers(env);
            drivers.insert(drivers.end(), more.begin(), more.end());
        }
    } else {
        drivers = ReadDrivers(environment);
    }
    return PackDrivers<C>(drivers, level, buffer, size, needed, returned);
}

// Goes from the handle to the printer's name, from there to its record and the driver named in it,
// and returns that driver's highest version in the environment asked for.
template <typename C>
BOOL GetDriver(HANDLE printer, const WCHAR* envIn, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *needed = 0;
    WString name;
    {
        // The lock covers only the copying of the name. The handle's record is not touched after
        // it, because another thread may close the handle while the registry is read.
        std::lock_guard<std::recursive_mutex> guard(HandleLock());
        PrinterHandle* h = FindHandle(printer);
        if (!h) return FALSE;
        name = h->name;
    }
    PrinterRecord r;
    if (!ReadPrinter(name, r)) return FALSE;
    WString environment = Environment(envIn);
    DriverRecord d;
    // An unknown environment and a driver missing from a known one give the same error.
    if (environment.empty() || !ReadDriver(environment, r.driver, d)) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    return PackDrivers<C>({d}, level, buffer, size, needed, nullptr);
}

// Removes the name in every version valid for the environment. Only registry keys go; the copied
// files stay in the version folder.
BOOL DeleteDriver(const WString& server, const WCHAR* envIn, const WString& name) {
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    WString environment = Environment(envIn);
    if (environment.empty()) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    if (!MayAdministerPrinters()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    bool found = false;
    // Looks for the driver before the in-use test, so an unknown name is reported as unknown.
    // Versions that do not fit the environment need no filter, as this loop only reads.
    for (DWORD version : kVersions) {
        DriverRecord d;
        if (ReadDriverAt(environment, version, name, d)) found = true;
    }
    if (!found) {
        SetLastError(ERROR_UNKNOWN_PRINTER_DRIVER);
        return FALSE;
    }
    // Only the NT environment is checked against printers, matching LoadInterfaceLibrary and
    // SendPrinterEvent, which load a printer's driver from there.
    if (SameName(environment, kNtEnvironment)) {
        for (const WString& printer : LocalPrinterNames()) {
            PrinterRecord r;
            if (ReadPrinter(printer, r) && SameName(r.driver, name)) {
                SetLastError(ERROR_PRINTER_DRIVER_IN_USE);
                return FALSE;
            }
        }
    }
    for (DWORD version : kVersions) {
        if (!ValidVersion(environment, version)) continue;
        LSTATUS status = DeleteTree(HKEY_LOCAL_MACHINE, VersionKey(environment, version) + u"\\" + name);
        // A missing key is normal: a driver installed only as version 3 has none under version 2,
        // and the loop must still go on to the rest.
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
            SetLastError(static_cast<DWORD>(status));
            return FALSE;
        }
    }
    return TRUE;
}

// Sets needed before testing the buffer, so a caller can ask for the size first and call again.
// The size is in bytes and includes the terminator: "C:\A" needs 5 bytes as ANSI and 10 as wide
// text.
template <typename C>
BOOL PackFolder(const WString& folder, LPBYTE buffer, DWORD size, LPDWORD needed) {
    if (!needed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The ANSI size is taken from the converted text, since one wide character can become more
    // than one byte.
    size_t bytes;
    if constexpr (sizeof(C) == 1) bytes = ToAnsi(folder).size() + 1;
    else bytes = (folder.size() + 1) * sizeof(WCHAR);
    *needed = static_cast<DWORD>(bytes);
    // A null buffer counts as too small whatever size says.
    if (!buffer || size < bytes) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if constexpr (sizeof(C) == 1) std::memcpy(buffer, ToAnsi(folder).c_str(), bytes);
    else std::memcpy(buffer, folder.c_str(), bytes);
    return TRUE;
}

// Shared by the driver and print processor directory calls, with processors choosing the folder. A
// null needed gets past the first line here and is refused by PackFolder.
template <typename C>
BOOL DirectoryOf(const WString& server, const WCHAR* envIn, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                 bool processors) {
    if (needed) *needed = 0;
    if (!server.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (level != 1) {
        SetLastError(ERROR_INVALID_LEVEL);
        return FALSE;
    }
    WString environment = Environment(envIn);
    if (environment.empty()) {
        SetLastError(ERROR_INVALID_ENVIRONMENT);
        return FALSE;
    }
    WString folder = processors ? u"C:\\Windows\\System32\\spool\\prtprocs\\" + EnvironmentFolder(environment)
                                : DriverDirectory(environment);
    // The folder is created on request, so it can be filled as soon as its path is known. The path
    // is returned even when creation fails.
    MakeFolders(folder);
    return PackFolder<C>(folder, buffer, size, needed);
}

// The two overloads let FromInfo read A and W structures with the same code.
WString Text(LPSTR s) { return FromAnsi(s); }
WString Text(LPWSTR s) { return FromWide(s); }

// Copies the structure's strings into a NewDriver. The type of split follows from the structure's
// own pDependentFiles, so pairing a wide structure with the ANSI splitter does not compile.
template <typename D3>
NewDriver FromInfo(DWORD level, const D3& info, std::vector<WString> (*split)(decltype(info.pDependentFiles))) {
    NewDriver d;
    d.version = info.cVersion;
    d.name = Text(info.pName);
    d.environment = Text(info.pEnvironment);
    d.driverPath = Text(info.pDriverPath);
    d.dataFile = Text(info.pDataFile);
    d.configFile = Text(info.pConfigFile);
    // These fields exist only in the level 3 structure; for level 2 the caller's memory ends
    // before them.
    if (level == 3) {
        d.helpFile = Text(info.pHelpFile);
        d.dependentFiles = split(info.pDependentFiles);
        d.monitor = Text(info.pMonitorName);
        d.datatype = Text(info.pDefaultDataType);
    }
    return d;
}

std::vector<WString> SplitA(LPSTR s) { return SplitMultiAnsi(s); }
std::vector<WString> SplitW(LPWSTR s) { return SplitMultiWide(s); }

WString EnvA(LPSTR s) { return FromAnsi(s); }

}  // namespace

// Finds the highest installed version valid for the environment: 3 before 2 for NT, 0 alone for
// 9x. When it returns false, out is as the caller left it.
bool ReadDriver(const WString& environment, const WString& name, DriverRecord& out) {
    if (name.empty()) return false;
    RegistryReadBatch batch;
    for (DWORD version : kVersions)
        if (ValidVersion(environment, version) && ReadDriverAt(environment, version, name, out)) return true;
    return false;
}

// Lists version 3 before version 2, so a name installed in both appears twice. An environment
// without drivers gives an empty list, not an error.
std::vector<DriverRecord> ReadDrivers(const WString& environment) {
    std::vector<DriverRecord> out;
    RegistryReadBatch batch;
    for (DWORD version : kVersions) {
        if (!ValidVersion(environment, version)) continue;
        Key key;
        if (Key::Open(HKEY_LOCAL_MACHINE, VersionKey(environment, version), KEY_READ, key) != ERROR_SUCCESS) continue;
        for (const WString& name : key.SubKeys()) {
            DriverRecord d;
            if (ReadDriverAt(environment, version, name, d)) out.push_back(std::move(d));
        }
    }
    return out;
}

// Returns null when the printer, its driver or the driver's configuration file is missing, or when
// loading fails. The module belongs to the map below: a caller that freed it would leave later
// callers with a dead handle.
HMODULE LoadInterfaceLibrary(const WString& printer) {
    PrinterRecord r;
    DriverRecord d;
    // Kept while the registry is unchanged: every settings call of a printing program comes here.
    static KeptRecords<DriverRecord>& drivers = *new KeptRecords<DriverRecord>;
    {
        // Printer and driver are read within one batch, and the block ends it before any library
        // is loaded.
        RegistryReadBatch batch;
        if (!ReadPrinter(printer, r) ||
            !drivers.Get(r.driver, d, [&](DriverRecord& read) { return ReadDriver(kNtEnvironment, r.driver, read); }) ||
            d.configFile.empty())
            return nullptr;
    }
    // Each library is loaded once and kept for the life of the process: a printing program
    // asks for its settings several times a page, and loading the file again would look up
    // its path and check its folders each time.
    static std::mutex lock;
    // Allocated and not deleted, so the map outlives static destruction and can still be used by
    // code that runs late in the process.
    static auto& kept = *new std::map<WString, HMODULE>;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto found = kept.find(d.configFile); found != kept.end()) return found->second;
    }
    // Loaded outside the lock: the library's entry point may come back here.
    HMODULE module = LoadLibraryW(d.configFile.c_str());
    // A failed load is not remembered, so the next call tries again. If another thread stored the
    // same path meanwhile, emplace keeps that entry.
    if (module) {
        std::lock_guard<std::mutex> guard(lock);
        kept.emplace(d.configFile, module);
    }
    return module;
}

// Having nobody to tell counts as success: a missing driver, configuration file, library or entry
// point gives TRUE. Only the driver's own answer can be FALSE.
BOOL SendPrinterEvent(const WString& printer, int event, const WString& driverName) {
    DriverRecord d;
    if (!ReadDriver(kNtEnvironment, driverName, d) || d.configFile.empty()) return TRUE;
    HMODULE ui = LoadLibraryW(d.configFile.c_str());
    if (!ui) return TRUE;
    BOOL answer = TRUE;
    if (auto fn = Proc<PFN_DrvPrinterEvent>(ui, "DrvPrinterEvent")) {
        // The entry point takes a writable string, so it gets a copy that lives for the length of
        // the call.
        WString name = printer;
        answer = fn(name.data(), event, 0, 0);
    }
    // Drops only the reference taken above; a copy that LoadInterfaceLibrary keeps stays loaded.
    FreeLibrary(ui);
    return answer;
}

}  // namespace orv::spooler

using namespace orv::spooler;

BOOL AddPrinterDriverA(LPSTR server, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DRIVER_INFO_3A d3{};
    // A level 2 structure is the leading part of a level 3 one. Copying only its size avoids
    // reading past the caller's structure, and the remaining fields keep the zeros set above.
    std::memcpy(&d3, info, level == 3 ? sizeof(DRIVER_INFO_3A) : sizeof(DRIVER_INFO_2A));
    return AddDriver(FromAnsi(server), level, FromInfo(level, d3, SplitA));
}

BOOL AddPrinterDriverW(LPWSTR server, DWORD level, LPBYTE info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DRIVER_INFO_3W d3{};
    std::memcpy(&d3, info, level == 3 ? sizeof(DRIVER_INFO_3W) : sizeof(DRIVER_INFO_2W));
    return AddDriver(FromWide(server), level, FromInfo(level, d3, SplitW));
}

BOOL EnumPrinterDriversA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) {
    // Held in a local because the pointer passed on must stay valid during the call. A null
    // environment is passed as null, so it stays distinct from an empty string.
    WString env = EnvA(environment);
    return EnumDrivers<char>(FromAnsi(server), environment ? env.c_str() : nullptr, level, buffer, size, needed,
                             returned);
}

BOOL EnumPrinterDriversW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed,
                         LPDWORD returned) {
    return EnumDrivers<WCHAR>(FromWide(server), environment, level, buffer, size, needed, returned);
}

BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    WString env = EnvA(environment);
    return GetDriver<char>(printer, environment ? env.c_str() : nullptr, level, buffer, size, needed);
}

BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    return GetDriver<WCHAR>(printer, environment, level, buffer, size, needed);
}

BOOL DeletePrinterDriverA(LPSTR server, LPSTR environment, LPSTR name) {
    WString env = EnvA(environment);
    return DeleteDriver(FromAnsi(server), environment ? env.c_str() : nullptr, FromAnsi(name));
}

// Removal returns no text, so both forms share one plain function rather than a template.
BOOL DeletePrinterDriverW(LPWSTR server, LPWSTR environment, LPWSTR name) {
    return DeleteDriver(FromWide(server), environment, FromWide(name));
}

BOOL GetPrinterDriverDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
    WString env = EnvA(environment);
    return DirectoryOf<char>(FromAnsi(server), environment ? env.c_str() : nullptr, level, buffer, size, needed, false);
}

BOOL GetPrinterDriverDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                LPDWORD needed) {
    return DirectoryOf<WCHAR>(FromWide(server), environment, level, buffer, size, needed, false);
}

// Differs from the driver directory call only in the last argument, which selects the print
// processor folder.
BOOL GetPrintProcessorDirectoryA(LPSTR server, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                 LPDWORD needed) {
    WString env = EnvA(environment);
    return DirectoryOf<char>(FromAnsi(server), environment ? env.c_str() : nullptr, level, buffer, size, needed, true);
}

BOOL GetPrintProcessorDirectoryW(LPWSTR server, LPWSTR environment, DWORD level, LPBYTE buffer, DWORD size,
                                 LPDWORD needed) {
    return DirectoryOf<WCHAR>(FromWide(server), environment, level, buffer, size, needed, true);
}
