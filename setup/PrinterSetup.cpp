/*
 * Registers the product with the print spooler and reports what is registered already.
 * CompareInstalledDrivers judges the recorded drivers by their dependent files before anything is
 * changed. InstallPrinterDriver copies the files and, when its version is not recorded yet, has
 * AddPrinterDriverWithRetry register it. Printers then go through AddProductPrinter, which
 * InstallPrinters feeds from the kept settings or from ini files. Drivers must be registered
 * before printers, because a local printer is added by the name of its driver. The driver records
 * point into the block the spooler filled, so that block has to outlive them.
 */
#include "PrinterSetup.h"

#include <win/error.h>
#include <win/time.h>
#include <win/profile.h>
#include <win/msgbox.h>

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "Installation.h"
#include "KeptSettings.h"
#include "Printer.h"
#include "PrinterList.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProductPrinters.h"
#include "ServiceControl.h"
#include "StringIds.h"

namespace {

struct DriverSpec {
    const char* environment;
    const char* driverFile;
    const char* configFile;
};

// Version 0 is the 9x driver, where one file is both driver and configuration module. Versions 2
// and 3 use the same NT file names and differ only in the version number given to the spooler.
DriverSpec SpecOf(int version) {
    if (version == 0) return {ENVIRONMENT_9X, "orvdr2.drv", "orvdr2.drv"};
    return {NT_ENVIRONMENT, "orvgraf2.dll", "orvint2.dll"};
}

template <typename Record>
std::vector<BYTE> Enumerate(BOOL (*fn)(LPSTR, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD, LPDWORD), const char* env,
                            DWORD level, DWORD& count) {
    DWORD needed = 0;
    count = 0;
    // The first call has no buffer and only serves to learn the size in bytes; its failure is
    // expected and not looked at. If the size stays 0 or the second call fails, count is set to 0
    // and callers read nothing from the block.
    fn(nullptr, const_cast<LPSTR>(env), level, nullptr, 0, &needed, &count);
    std::vector<BYTE> block(needed);
    if (!needed || !fn(nullptr, const_cast<LPSTR>(env), level, block.data(), needed, &needed, &count)) count = 0;
    return block;
}

// The installed drivers of that name in the environment.
std::vector<DRIVER_INFO_3A> Drivers(const char* environment, std::vector<BYTE>& block) {
    DWORD count = 0;
    block = Enumerate<DRIVER_INFO_3A>(EnumPrinterDriversA, environment, 3, count);
    std::vector<DRIVER_INFO_3A> out;
    for (DWORD i = 0; i < count; ++i) {
        DRIVER_INFO_3A d;
        // Copying the record out makes no demand on the alignment of the byte block. Its string
        // pointers still lead into the block, so the caller must keep `block` for as long as it
        // uses the records.
        std::memcpy(&d, block.data() + i * sizeof d, sizeof d);
        if (d.pName && EqualNoCase(d.pName, Identity().driverName)) out.push_back(d);
    }
    return out;
}

// The installed dependent files against the planned list, name by name and in order.
int SameDependentFiles(Setup& setup, const DRIVER_INFO_3A& driver) {
    // The result is 1 for equal lists, 0 for different ones and -1 when the planned list cannot be
    // built, which CompareInstalledDrivers turns into an abort.
    std::vector<std::string> planned;
    if (!DependentFiles(setup, driver.cVersion == 0 ? Table9x(setup) : TableNT(setup), int(driver.cVersion), false, planned))
        return -1;
    size_t i = 0;
    // The installed list is a row of strings that an empty string ends: "a.dll", "b.dll", "" takes
    // two steps. A name too many or a different one ends the comparison here; the return below
    // catches a list that is too short, such as two names against three planned.
    for (const char* f = driver.pDependentFiles; f && *f; f += strlen(f) + 1, ++i)
        if (i >= planned.size() || !EqualNoCase(DiskName(FileTitle(f)), DiskName(planned[i]))) return 0;
    return i == planned.size() ? 1 : 0;
}

}  // namespace

// Any failed open counts as "not there", whatever the reason for the failure.
bool PrinterExists(const std::string& name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<LPSTR>(name.c_str()), &printer, nullptr)) return false;
    ClosePrinter(printer);
    return true;
}

// The names are copied into strings, so the result does not depend on the local list. It is also
// empty when the list cannot be loaded, which InstallPrinters cannot tell from having no printers.
std::vector<std::string> ProductPrinters(const std::string& driverModule) {
    std::vector<std::string> names;
    CPrinterList list;
    if (!list.Load()) return names;
    list.DeselectAll();
    list.SelectByDriverModule(driverModule.c_str());
    for (int i = 0; i < list.GetSelectedCount(); ++i)
        if (const PrinterRow* row = list.GetSelectedRow(i)) names.push_back(row->name);
    return names;
}

int CompareInstalledDrivers(Setup& setup, int mask) {
    // There are two blocks because `recorded` collects drivers of both environments, and their
    // strings must stay valid until the comparison at the end.
    std::vector<BYTE> block9x, blockNT;
    std::vector<DRIVER_INFO_3A> recorded;
    for (const DRIVER_INFO_3A& d : Drivers(ENVIRONMENT_9X, block9x)) {
        // A driver of the 9x environment is filed as version 0 whatever number it carries, since
        // the loop below looks it up under 0. On NT with no version 0 in the mask, the user's
        // answer decides at once and nothing more is compared.
        DRIVER_INFO_3A v0 = d;
        v0.cVersion = 0;
        recorded.push_back(v0);
        if (setup.IsNT() && !(mask & 1))
            return SetupMessage(IDS_SETUP_REMOVE_9X_DRIVER, MB_YESNO | MB_ICONQUESTION, {Identity().appTitle}) == IDYES
                       ? 3
                       : 0;
    }
    if (setup.IsNT())
        for (const DRIVER_INFO_3A& d : Drivers(NT_ENVIRONMENT, blockNT)) {
            // A version outside the mask has to go first. With mask 8 (version 3 only), an
            // installed version 2 gives 8 & 4 = 0 and so the answer 3.
            if (!(mask & (1 << d.cVersion))) return 3;
            recorded.push_back(d);
        }
    int same = 0, fresh = 0;
    for (int version : {0, 2, 3}) {
        if (!(mask & (1 << version))) continue;
        const DRIVER_INFO_3A* found = nullptr;
        for (const DRIVER_INFO_3A& d : recorded)
            if (int(d.cVersion) == version) found = &d;
        if (found) {
            int result = SameDependentFiles(setup, *found);
            if (result < 0) return 0;
            if (result == 0) return 3;
            ++same;
        } else {
            // A version that is not registered still gives 3 when CanReplaceFiles turns its files
            // down.
            if (!CanReplaceFiles(setup, version == 0 ? Table9x(setup) : TableNT(setup))) return 3;
            ++fresh;
        }
    }
    // Mixed results give 3: with mask 12, version 2 the same and version 3 not installed, both
    // counters are 1 and neither test applies. An empty mask leaves both at 0 and gives 1.
    if (same == 0) return 1;
    if (fresh == 0) return 2;
    return 3;
}

static BOOL AddPrinterDriverWithRetry(Setup& setup, const FileTable& table, int version) {
    std::vector<std::string> dependent;
    if (!DependentFiles(setup, table, version, true, dependent)) return FALSE;
    DriverSpec spec = SpecOf(version);
    // Becomes a list such as "a.dll\0b.dll\0\0", where the extra zero ends the list. The record
    // below points into this string and into `name`, so neither may change or go away before the
    // last attempt.
    std::string block;
    // The files under the names they have on disk: the spooler copies them as they are.
    for (const std::string& f : dependent) block += DiskName(f) + '\0';
    block += '\0';
    std::string name = Identity().driverName;
    DRIVER_INFO_3A info{};
    info.cVersion = DWORD(version);
    info.pName = name.data();
    info.pEnvironment = const_cast<LPSTR>(spec.environment);
    info.pDriverPath = const_cast<LPSTR>(spec.driverFile);
    info.pDataFile = const_cast<LPSTR>(spec.driverFile);
    info.pConfigFile = const_cast<LPSTR>(spec.configFile);
    info.pDependentFiles = block.data();
    const std::string& folder = setup.Folder(setup.IsNT() ? kDriverDirNT : kDriverDir9x);
    DWORD error = 0;
    bool ok = false;
    // There are up to three attempts, with a restart of the spooler and half a second of waiting
    // between them but not after the last.
    for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        char saved[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, saved);
        // The record gives bare file names, so the folder that holds the files is made the current
        // one for the call and the former one is put back after each attempt.
        SetCurrentDirectoryA(folder.c_str());
        ok = AddPrinterDriverA(nullptr, 3, reinterpret_cast<LPBYTE>(&info)) ||
             GetLastError() == ERROR_PRINTER_DRIVER_ALREADY_INSTALLED;
        // Taken before the directory is changed back, because that call may overwrite the last
        // error.
        error = GetLastError();
        SetCurrentDirectoryA(saved);
        if (!ok && attempt < 2) {
            CServiceControl("Spooler", TRUE).Restart();
            Sleep(500);
        }
    }
    if (setup.IsNT()) {
        // The spooler has copied the files into its version folder.
        const std::string& envFolder = setup.Folder(version == 0 ? kDriverDir9x : kDriverDirNT);
        // These deletions also follow a failed registration; another run gets its files from the
        // copy step in InstallPrinterDriver.
        DeleteFileA(JoinWin(envFolder, DiskName(spec.driverFile)).c_str());
        DeleteFileA(JoinWin(envFolder, DiskName(spec.configFile)).c_str());
        for (const std::string& f : dependent) DeleteFileA(JoinWin(envFolder, DiskName(f)).c_str());
    }
    if (!ok) SetupError(IDS_SETUP_STEP_FAILED, {"AddPrinterDriver", SystemErrorText(error), Identity().appTitleFull});
    return ok;
}

BOOL InstallPrinterDriver(Setup& setup, int version) {
    DriverSpec spec = SpecOf(version);
    std::vector<BYTE> block;
    bool installed = false;
    for (const DRIVER_INFO_3A& d : Drivers(spec.environment, block)) installed |= int(d.cVersion) == version;
    const FileTable table = version == 0 ? Table9x(setup) : TableNT(setup);
    // The files come first, since a registration needs them on disk. For a version already
    // registered, this copy is all that is done.
    if (!CopyTableFiles(setup, table, kDriverPass, version, installed ? 1 : 0)) return FALSE;
    if (installed) return TRUE;
    return AddPrinterDriverWithRetry(setup, table, version);
}

BOOL InstallMonitor(Setup& setup) {
    std::string name = Identity().portName;
    std::string library = setup.IsNT() ? "orvmon2.dll" : "orvmon2a.dll";
    MONITOR_INFO_2A info{name.data(), const_cast<LPSTR>(setup.IsNT() ? NT_ENVIRONMENT : ENVIRONMENT_9X),
                         library.data()};
    if (AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))) return TRUE;
    DWORD error = GetLastError();
    // A monitor that is already there counts as success, so AddProductPrinter can call this for
    // one printer after another.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_PRINT_MONITOR_ALREADY_INSTALLED) return TRUE;
    SetupError(IDS_SETUP_STEP_FAILED, {"AddMonitor", SystemErrorText(error), Identity().appTitleFull});
    return FALSE;
}

// Gives 1 for a printer added, 0 for one passed over (no name, already there, or refused by the
// spooler) and -1 when the port monitor fails. Callers add up the results, so they must test for
// the negative value first.
int AddProductPrinter(Setup& setup, const std::string& name, const std::string& port, int paper) {
    if (name.empty() || PrinterExists(name)) return 0;
    if (IsUnc(name)) return AddPrinterConnectionA(const_cast<LPSTR>(name.c_str())) ? 1 : 0;
    // The monitor must be registered before AddPrinterA names its port. A port on a network share
    // does without it.
    if (!IsUnc(port) && !InstallMonitor(setup)) return -1;
    std::string printer = name, portName = port, driver = Identity().driverName, processor = "winprint",
                datatype = "RAW";
    PRINTER_INFO_2A info{};
    info.pPrinterName = printer.data();
    info.pPortName = portName.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    HANDLE handle = AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    if (!handle) {
        std::fprintf(stderr, "orvinst2: the printer \"%s\" could not be added%s\n", name.c_str(),
                     SystemErrorText(GetLastError()).c_str());
        return 0;
    }
    ClosePrinter(handle);
    // Paper 0 leaves the default paper size alone. If the printer cannot be opened with full
    // access or its settings cannot be read, it keeps its size and still counts as added.
    if (paper) {
        HANDLE printerHandle = nullptr;
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (OpenPrinterA(printer.data(), &printerHandle, &defaults)) {
            DEVMODE* devMode = nullptr;
            if (CPrinter::GetGlobalDevMode(printerHandle, &devMode, TRUE) && devMode) {
                devMode->dmPaperSize = short(paper);
                // Without this bit the new dmPaperSize would be ignored, because dmFields says
                // which members of the structure hold a value.
                devMode->dmFields |= DM_PAPERSIZE;
                CPrinter::SetGlobalDevMode(printerHandle, devMode, TRUE);
                free(devMode);
            }
            ClosePrinter(printerHandle);
        }
    }
    return 1;
}

int AddPrintersFromIni(Setup& setup, const std::string& iniPath, bool importSettings, int paper) {
    std::vector<char> keys(32768);
    // With no key named, the call returns all key names of the section, each ended by a zero. The
    // loop steps through them and fetches each value in turn.
    DWORD n = GetPrivateProfileStringA("Voridevoda", nullptr, "", keys.data(), DWORD(keys.size()), iniPath.c_str());
    int added = 0;
    for (const char* key = keys.data(); key < keys.data() + n && *key; key += strlen(key) + 1) {
        char value[512] = {};
        GetPrivateProfileStringA("Voridevoda", key, "", value, sizeof value, iniPath.c_str());
        std::string name = value, port = Identity().portName;
        // A value is "name,port": "Office,LPT1:" gives the printer "Office" on "LPT1:", and
        // "Office" alone gets the product's port. The first comma divides, so a name cannot
        // contain one.
        size_t comma = name.find(',');
        if (comma != std::string::npos) {
            port = name.substr(comma + 1);
            name.resize(comma);
        }
        int result = AddProductPrinter(setup, name, port, paper);
        if (result < 0) return -1;
        added += result;
        // The import does not depend on the result above: settings are also taken over for a
        // printer that was already there.
        if (importSettings) CVtInstallation::ImportIni(iniPath.c_str(), HKEY_CURRENT_USER, name.c_str());
    }
    return added;
}

BOOL InstallPrinters(Setup& setup, int paper, CKeptPrinterSettings& kept) {
    const std::string module = setup.IsNT() ? "orvgraf2" : "orvdr2";
    // A printer that cannot be added is passed over, but a port monitor that cannot be
    // registered fails the installation: no printer of the product could work without it.
    if (kept.Count() > 0) {
        for (int i = 0; i < kept.Count(); ++i)
            if (AddProductPrinter(setup, kept.Name(i), kept.Port(i), 0) < 0) return FALSE;
    } else {
        std::string ini = setup.PathIn(setup.IsNT() ? kDriverDirV3 : kDriverDir9x, "orv2.ini");
        // The ini file lies beside the driver: at levelNT 1 that is the version 2 folder, the same
        // choice of version that ReinstallConnections makes for its driver.
        if (setup.IsNT() && setup.levelNT == 1) ini = setup.PathIn(kDriverDirV2, "orv2.ini");
        if (AddPrintersFromIni(setup, ini, false, paper) < 0) return FALSE;
        if (!setup.options.noini && GetPrivateProfileIntA("Setup", "ImportOldSettings", 1, ini.c_str()) != 0) {
            char jobs[MAX_PATH] = {};
            if (GetUserJobsDir(jobs)) {
                std::string userIni = JoinWin(jobs, "orv2.ini");
                if (FileThere(userIni)) {
                    // In the user's ini file 2 takes the settings over without asking, 1 or a
                    // missing entry asks, and any other value declines. The product's own ini file
                    // can rule all this out with 0.
                    int import = GetPrivateProfileIntA("Setup", "ImportOldSettings", 1, userIni.c_str());
                    bool yes = import == 2 ||
                               (import == 1 && SetupMessage(IDS_SETUP_TAKE_OVER_SETTINGS, MB_YESNO | MB_ICONQUESTION,
                                                            {Identity().appTitle}) == IDYES);
                    if (yes) {
                        setup.importedUserIni = userIni;
                        if (AddPrintersFromIni(setup, userIni, true, 0) < 0) return FALSE;
                    }
                }
            }
        }
        // The standard printer is created only when neither ini file, nor anything before, has
        // left a printer of this driver.
        if (ProductPrinters(module).empty()) {
            // The default printer as it is before the new one may take its place.
            char defaultPrinter[MAX_PATH] = {};
            GetDefaultPrinterName(defaultPrinter, TRUE);
            int added = AddProductPrinter(setup, Identity().printerName, Identity().portName, paper);
            if (added < 0) return FALSE;
            // The new printer can emulate the default printer's resolution and margins.
            if (added > 0 && defaultPrinter[0] && GetPrivateProfileIntA("Setup", "EmulateDefaultPrinter", 0, ini.c_str()))
                SetMarginsFromPrinter(Identity().printerName, defaultPrinter, nullptr);
        }
    }
    if (setup.has9x && setup.hasNT) {
        // The list is fetched again because printers may have been added since the check above.
        // The standard printer is shared if it is among them, otherwise the first one found.
        std::vector<std::string> printers = ProductPrinters(module);
        if (!printers.empty()) {
            std::string shared = printers.front();
            for (const std::string& p : printers)
                if (EqualNoCase(p, Identity().printerName)) shared = p;
            SetPrinterShare(shared.c_str(), "ORBISKX2");
        }
    }
    return TRUE;
}
