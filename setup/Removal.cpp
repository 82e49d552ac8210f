/*
 * Takes a generation of the product off the machine: its printers, driver, port monitor, files,
 * registry entries and program group. RemoveVersions sets the progress range and picks the
 * generations, and UninstallVersion does the work for either from the names in its Generation
 * table. The removal type is handed down to the helpers and decides how a file that resists is
 * treated, whose hives are touched and whether the product keys go. RemovePrinter asks the spooler
 * first and clears the registry after it. No failing step stops the ones after it, and
 * RemoveVersions returns 1 in all cases.
 */
#include "Removal.h"
#include <win/error.h>
#include <win/time.h>
#include <win/user.h>
#include <win/profile.h>

#include <strings.h>

#include <cstdio>
#include <cstring>

#include <filesystem>

#include "ErrorReport.h"
#include "FileTables.h"
#include "Identity.h"
#include "PathFunctions.h"
#include "Installation.h"
#include "Printer.h"
#include "PrinterList.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "SecretStore.h"
#include "ShellFolders.h"
#include "SystemUtil.h"
#include "StringIds.h"

namespace {

// Everything UninstallVersion needs to know of one generation. A file or key missing from its
// table is left behind unless a shared step removes it.
struct Generation {
    const char* windowClass;
    const char* module9x;
    const char* moduleNT;
    const char* driverName;
    const char* monitorName;
    const char* ini;
    std::vector<const char*> files;
    std::vector<const char*> infFiles;
    const char* productKey;
    const char* monitor9x;
    std::vector<const char*> ntFiles;
    const char* termSrvKey;
    std::vector<const char*> applications;
    const char* setupProgram;
    std::vector<const char*> dispatchers;
    // Null for the second generation, whose group folder CleanProgramGroup gets from
    // GetProgramGroupDir instead.
    const char* groupName;
};

const Generation& GenerationOf(int generation) {
    static const Generation kOne = {
        "ORV1_DispWndClass", "orvdr1", "orvgraf1", "Vantrel Orbisk", "ORV1:", "orv1.ini",
        {"orv1.chm", "orbisk.chm", "orv1.cnt", "orv1.gid", "orv1.hlp", "orv1.ini", "orvdis1.exe", "orvdis1a.exe",
         "orvdr1.drv", "orvdes1a.dll", "orve1.doc", "orvinst1.exe", "orvread1.txt", "orvr116.dll", "orvr132.dll",
         "orvui1.dll", "orvui1a.dll", "orv1-9x.inf", "orv1-nt.inf", "orv1-nt.pnf", "orvr232-1.dll"},
        {"orv1-9x.inf", "orv1-nt.inf", "orv1-nt.pnf"}, PRODUCT_KEY_V1, "orvmon1a.dll",
        {"orvmon1.dll", "orvgraf1.dll", "orvint1.dll", "orvuser1.dll"}, "Orbisk", {"orvdis1.exe"}, "orvinst1.exe",
        {"orvdis1.exe", "orvdis1a.exe"}, "Vantrel Orbisk"};
    static const Generation kTwo = {
        "ORV2_DispWndClass", "orvdr2", "orvgraf2", "Orbisk 2", "ORV2:", "orv2.ini",
        {"orv2.chm", "orv2.cnt", "orv2.gid", "orv2.hlp", "orv2.ini", "orvdis2a.exe", "orvdr2.drv", "orvdes2a.dll",
         "orve2.doc", "orvinst2.exe", "orvread2.txt", "orvr216.dll", "orvr232.dll", "orvui2a.dll", "orv2-9x.inf",
         "orv2-nt.inf", "orv2-nt.pnf", "license.rtf"},
        {"orv2-9x.inf", "orv2-nt.inf", "orv2-nt.pnf"}, PRODUCT_KEY, "orvmon2a.dll",
        {"orvmon2.dll", "orvgraf2.dll", "orvint2.dll", "orvuser2.dll"}, "Orbisk2", {"orvdis2.exe", "orvdis2a.exe"},
        "orvinst2.exe", {"orvdis2a.exe"}, nullptr};
    // The index is one below the version: 0 is version 1, and any other number gives version 2.
    return generation == 0 ? kOne : kTwo;
}

// Every folder a product file may lie in.
std::vector<std::string> Everywhere(const Setup& setup) {
    std::vector<std::string> folders = {setup.Folder(kSystemDir)};
    if (setup.IsNT())
        for (int kind : {kDriverDir9x, kDriverDirNT, kDriverDir9xVersion, kDriverDirV2, kDriverDirV3})
            folders.push_back(setup.Folder(kind));
    return folders;
}

// Deletes one file by the removal type: reported (0), ignored (1) or left for the restart (2).
void DeleteByType(Setup& setup, const std::string& path, int type) {
    if (!FileThere(path)) return;
    // A read-only file cannot be deleted, so its attributes are reset first.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileA(path.c_str())) return;
    DWORD error = GetLastError();
    if (type == kRemoveForNetwork) return;
    if (type == kRemoveForInstall) {
        SetupError(IDS_FILE_DELETE_FAILED, {path, SystemErrorText(error)});
        return;
    }
    // The two other types have returned above. The restart is asked for only when the deletion
    // could really be queued; otherwise the error is reported.
    if (!PendingRenames().DeleteAtReboot(path.c_str()))
        SetupError(IDS_FILE_DELETE_FAILED, {path, SystemErrorText(GetLastError())});
    else setup.installed.restartNeeded = true;
}

void DeleteEverywhere(Setup& setup, const std::string& name, int type) {
    // A folder that is not set is skipped, so that a bare file name is not looked for anywhere
    // else.
    for (const std::string& folder : Everywhere(setup))
        if (!folder.empty()) DeleteByType(setup, JoinWin(folder, DiskName(name)), type);
}

// CurrentControlSet is a link to one of the numbered sets, and a later start may use another, so
// callers clear their keys in all of them. The comparison of ten characters matches
// "ControlSet001" and its like.
std::vector<std::string> ControlSets() {
    std::vector<std::string> sets;
    for (const std::string& name : SubKeys(HKEY_LOCAL_MACHINE, "SYSTEM"))
        if (EqualNoCase(name, "CurrentControlSet") || strncasecmp(name.c_str(), "ControlSet", 10) == 0)
            sets.push_back("SYSTEM\\" + name);
    return sets;
}

void DeleteValue(HKEY root, const std::string& path, const std::string& name) {
    CRegistryKey key;
    // The path is passed as an argument to "%s", so a percent sign in it is not read as part of a
    // format.
    if (key.OpenWrite(root, "%s", path.c_str())) key.DeleteValue(name.c_str());
}

// The value when it begins with "name,".
void DeleteValueIfFor(HKEY root, const std::string& path, const char* value, const std::string& printer) {
    CRegistryKey key;
    if (!key.OpenWrite(root, "%s", path.c_str())) return;
    LPCTSTR text = key.GetString(value);
    // The comma belongs to the comparison: for the printer "Office" the value
    // "Office,winspool,Ne01:" matches, while "Office 2,winspool,Ne02:" does not and stays.
    std::string prefix = printer + ",";
    if (text && strncasecmp(text, prefix.c_str(), prefix.size()) == 0) key.DeleteValue(value);
}

bool IsAdministrator() { return IsUserAdmin() != 0; }

// The printer's per-user values go from every user's hive when the product is removed; a
// removal before a reinstall, which brings the printer back under its name, takes only the
// current user's (whose settings are kept and written back), so that no other user loses
// the printer settings they stored.
void RemovePrinterKeys(const std::string& name, int type) {
    // The check for an empty name matters: without it the path built below would end at the key
    // that holds all printers.
    if (name.empty() || !IsAdministrator()) return;
    bool connection = name.size() > 2 && name[0] == '\\' && name[1] == '\\';
    if (!connection)
        for (const std::string& set : ControlSets()) DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (set + "\\Control\\Print\\Printers\\" + name).c_str());
    std::string valueName = name;
    // For a connection these values are looked up without the server: in "\\srv\Laser" the
    // backslash after the server is at index 5, which leaves "Laser". With no such backslash, npos
    // + 1 is 0 and the whole name stays.
    if (connection) valueName = name.substr(name.find('\\', 2) + 1);
    auto removeFrom = [&](HKEY user) {
        DeleteValueIfFor(user, "Printers", "DeviceOld", name);
        for (const std::string& sub : SubKeys(user, "Printers\\Connections")) {
            std::string back = sub;
            // A key name cannot contain a backslash, so connections are stored with commas:
            // ",,srv,Laser" is turned back into "\\srv\Laser" for the comparison. The deletion
            // uses the stored spelling.
            for (char& c : back) if (c == ',') c = '\\';
            if (EqualNoCase(back, name)) DeleteRegKeyTree(user, ("Printers\\Connections\\" + sub).c_str());
        }
        DeleteValue(user, "Printers\\DevModePerUser", valueName);
        DeleteValue(user, "Printers\\DevModes2", valueName);
        DeleteValue(user, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices", name);
        DeleteValue(user, "Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts", name);
        DeleteValue(user, "Printers\\Settings", name);
        DeleteValueIfFor(user, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", "Device", name);
    };
    if (type == kRemoveAll) ForEachUserHive([&](HKEY hive, const std::string&) { removeFrom(hive); });
    else removeFrom(HKEY_CURRENT_USER);
}

void RemoveDriverKeys(const std::string& driver) {
    // An empty driver name would make the paths below end at the key of all drivers.
    if (driver.empty() || !IsAdministrator()) return;
    for (const std::string& set : ControlSets())
        for (const char* env : {ENVIRONMENT_9X, NT_ENVIRONMENT}) {
            std::string base = set + "\\Control\\Print\\Environments\\" + env + "\\Drivers\\";
            DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (base + driver).c_str());
            // A driver may be recorded directly below "Drivers" or below a version key such as
            // "Drivers\Version-3", so both places are cleared, for versions 0 to 3.
            for (int v = 0; v <= 3; ++v)
                DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (base + "Version-" + std::to_string(v) + "\\" + driver).c_str());
        }
}

void RemoveMonitorKeys(const std::string& monitor) {
    // Here too an empty name would shorten the paths to the keys that hold all monitors and all
    // ports.
    if (monitor.empty() || !IsAdministrator()) return;
    for (const std::string& set : ControlSets()) {
        DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (set + "\\Control\\Print\\Monitors\\" + monitor).c_str());
        DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (set + "\\Control\\Print\\Ports\\" + monitor).c_str());
    }
    DeleteValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", monitor);
}

// Deletes the folder tree only when it is the product's own: a folder named after the
// product, below the program-files folder, never that folder or a drive itself.
void DeleteProgramFolder(const std::string& folder) {
    // A drive root such as "C:\" has three characters and is turned away here.
    if (folder.size() < 4) return;
    // A trailing backslash is cut off first, so that "C:\Apps\Orbisk\" is judged by "Orbisk". The
    // whole title must match one of the names below; beginning with one is not enough.
    std::string title = FileTitle(folder.back() == '\\' ? folder.substr(0, folder.size() - 1) : folder);
    const char* productTitles[] = {Identity().appTitleFull, Identity().appTitle, "Orbisk", "Orbisk 2", "Orbisk2"};
    bool ours = false;
    for (const char* t : productTitles) ours |= EqualNoCase(title, t);
    std::string native;
    if (!ours || !orv::ToNativePath(folder, native)) {
        std::fprintf(stderr, "orvinst2: the program folder \"%s\" is not the product's own and is left alone\n",
                     folder.c_str());
        return;
    }
    std::error_code error;
    // With the error object a failed deletion throws nothing, and the removal goes on with what is
    // left.
    std::filesystem::remove_all(native, error);
}

}  // namespace

void CloseSetupWindowsOfClass(const char* windowClass, DWORD timeout) {
    DWORD start = GetTickCount();
    // WM_CLOSE is posted, not waited for, so the search is repeated every 100 ms until no such
    // window is left or the time is up. A slow window may get the message several times.
    for (HWND w = FindWindowA(windowClass, nullptr); w; w = FindWindowA(windowClass, nullptr)) {
        PostMessageA(w, WM_CLOSE, 0, 0);
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start > timeout) break;
        Sleep(100);
    }
}

void CleanProgramGroup(HKEY root, int generation) {
    char folder[MAX_PATH] = {};
    if (generation == 1) {
        if (!GetProgramGroupDir(root, folder)) return;
    } else {
        char programs[MAX_PATH] = {};
        // Returning here matters: without a programs folder there is no proper path to delete, and
        // the deletion below takes a whole tree.
        if (!GetShellFolder(root, "Programs", programs)) return;
        JoinPath(programs, GenerationOf(0).groupName, folder);
    }
    std::string native;
    std::error_code error;
    if (orv::ToNativePath(folder, native)) std::filesystem::remove_all(native, error);
}

void RemovePrinter(Setup& setup, const std::string& printer, const std::string& driver, const std::string& monitor,
                   int type) {
    // Each of the three names may be empty, and its part is then skipped. The order is printer,
    // driver, monitor, because the spooler refuses to delete a driver that a printer still uses.
    if (!printer.empty()) {
        if (printer.size() > 2 && printer[0] == '\\' && printer[1] == '\\') {
            DeletePrinterConnectionA(const_cast<LPSTR>(printer.c_str()));
        } else {
            SetPrinterShare(printer.c_str(), nullptr);
            HANDLE handle = nullptr;
            // Deleting a printer needs more than the default access, so full access is asked for
            // when opening it.
            PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
            if (OpenPrinterA(const_cast<LPSTR>(printer.c_str()), &handle, &defaults)) {
                DeletePrinter(handle);
                ClosePrinter(handle);
            }
        }
        // Runs whether or not the spooler calls worked, and so clears entries they left behind.
        RemovePrinterKeys(printer, type);
    }
    if (!driver.empty()) {
        DeletePrinterDriverA(nullptr, const_cast<LPSTR>(ENVIRONMENT_9X), const_cast<LPSTR>(driver.c_str()));
        if (setup.IsNT())
            DeletePrinterDriverA(nullptr, const_cast<LPSTR>(NT_ENVIRONMENT), const_cast<LPSTR>(driver.c_str()));
        RemoveDriverKeys(driver);
    }
    if (!monitor.empty()) {
        DeleteMonitorA(nullptr, const_cast<LPSTR>(ENVIRONMENT_9X), const_cast<LPSTR>(monitor.c_str()));
        if (setup.IsNT())
            DeleteMonitorA(nullptr, const_cast<LPSTR>(NT_ENVIRONMENT), const_cast<LPSTR>(monitor.c_str()));
        RemoveMonitorKeys(monitor);
    }
}

namespace {

// The two versions differ in their names only: one removal for both.
void UninstallVersion(Setup& setup, int generation, int type) {
    const Generation& g = GenerationOf(generation);
    ProgressText(setup, IDS_DISP_WAIT_TITLE);
    // Running program windows are closed before anything else, so that they hold on to fewer
    // files. After ten seconds the removal goes on regardless.
    CloseSetupWindowsOfClass(g.windowClass, 10000);
    ProgressStep(setup);
    ProgressText(setup, IDS_SETUP_REMOVING_PRINTERS);
    CPrinterList list;
    if (list.Load()) {
        list.DeselectAll();
        list.SelectByDriverModule(setup.IsNT() ? g.moduleNT : g.module9x);
        // The names and ports are copied before the first removal, so the loop below does not
        // depend on the list while printers disappear.
        std::vector<std::pair<std::string, std::string>> printers;
        for (int i = 0; i < list.GetSelectedCount(); ++i)
            if (const PrinterRow* row = list.GetSelectedRow(i)) printers.emplace_back(row->name, row->port ? row->port : "");
        for (const auto& [name, port] : printers) RemovePrinter(setup, name, g.driverName, port, type);
    }
    ProgressStep(setup);
    // No printer is named here, so only the driver and the monitor are removed. This also covers a
    // machine where the list above held no printers or could not be loaded.
    for (int twice = 0; twice < 2; ++twice) RemovePrinter(setup, "", g.driverName, g.monitorName, type);
    ProgressStep(setup);
    ProgressText(setup, type == kRemoveAll ? IDS_SETUP_DELETING_FILES : IDS_SETUP_INSTALLING);
    // "Setup" "Install" names one extra file; only a bare name is taken, so that the
    // removal never reaches outside the product's folders.
    char extra[MAX_PATH] = {};
    // The ini file must be read here, because it is itself among the files that the loop below
    // deletes.
    std::string ini = setup.PathIn(setup.IsNT() ? kDriverDirV3 : kDriverDir9x, DiskName(g.ini));
    GetPrivateProfileStringA("Setup", "Install", "", extra, MAX_PATH, ini.c_str());
    if (extra[0] && !strpbrk(extra, "\\/:") && strcmp(extra, "..") != 0 && strcmp(extra, ".") != 0)
        DeleteEverywhere(setup, extra, type);
    // The files advance the progress six times on the way.
    for (size_t i = 0; i < g.files.size(); ++i) {
        DeleteEverywhere(setup, g.files[i], type);
        // Steps whenever the sixth reached changes. With 18 files, (i + 1) * 6 / 18 first becomes
        // 1 at i = 2, so every third file advances the progress.
        if ((i + 1) * 6 / g.files.size() != i * 6 / g.files.size()) ProgressStep(setup);
    }
    if (generation == 1)
        for (const std::string& f : PlatformLibraries()) DeleteEverywhere(setup, f, type);
    // The INF folder is not among those DeleteEverywhere visits, so these files are deleted there
    // separately.
    for (const char* f : g.infFiles) DeleteByType(setup, setup.PathIn(kInfDir, f), type);
    CVtInstallation::RemoveSharedDlls((std::string(g.productKey)).c_str(), type);
    if (setup.IsNT()) {
        for (const char* f : g.ntFiles) DeleteEverywhere(setup, f, type);
        const char* change = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Terminal Server\\Install\\Change User Option";
        DeleteValue(HKEY_LOCAL_MACHINE, change, "Vantrel Orbisk");
        DeleteValue(HKEY_LOCAL_MACHINE, change, "Vantrel Orbisk Extra");
        std::string termSrv = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Terminal Server\\Install\\" MAKER_KEY;
        DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (termSrv + "\\" + g.termSrvKey).c_str());
        DeleteValue(HKEY_LOCAL_MACHINE, termSrv, "TermSrvCopyKeyOnce");
        for (const char* app : g.applications)
            DeleteRegKeyTree(HKEY_CLASSES_ROOT, (std::string("Applications\\") + app).c_str());
    } else {
        DeleteByType(setup, setup.PathIn(kSystemDir, DiskName(g.monitor9x)), type);
    }
    ProgressStep(setup);
    ProgressText(setup, IDS_SETUP_UPDATING_USER_SETTINGS);
    CVtInstallation::RemoveUninstall(g.setupProgram);
    auto deleteMakerKeyIfEmpty = [](HKEY root) {
        CRegistryKey maker;
        // The maker key may hold entries of other products, so it goes only when nothing is left
        // in it. It is closed first, so that this handle is not still open on a key being deleted.
        if (maker.OpenRead(root, MAKER_KEY) && maker.IsEmpty()) {
            maker.Close();
            RegDeleteKeyA(root, MAKER_KEY);
        }
    };
    if (type == kRemoveAll) {
        if (generation == 1 && Identity().appDir[0]) DeleteProgramFolder(Identity().appDir);
        // The product key has to go before the maker key is tested, since the maker key is not
        // empty while the product key is below it.
        ForEachUserHive([&](HKEY hive, const std::string&) {
            DeleteRegKeyTree(hive, g.productKey);
            deleteMakerKeyIfEmpty(hive);
        });
        DeleteRegKeyTree(HKEY_LOCAL_MACHINE, g.productKey);
        deleteMakerKeyIfEmpty(HKEY_LOCAL_MACHINE);
        // The key that sealed the user's passwords opens nothing once they are gone.
        if (generation == 1) {
            std::string keyFile = SecretKeyFilePath();
            std::error_code error;
            if (!keyFile.empty() && std::filesystem::remove(keyFile, error))
                std::filesystem::remove(std::filesystem::path(keyFile).parent_path(), error);  // only when empty
        }
    }
    // A removal before an ordinary install skips this whole block and leaves program groups,
    // application paths and start entries as they are.
    if (type == kRemoveForNetwork || type == kRemoveAll) {
        CleanProgramGroup(nullptr, generation);
        ForEachUserHive([&](HKEY hive, const std::string&) {
            CleanProgramGroup(hive, generation);
            // In a full removal the product keys are already gone. For a network reinstall they
            // stay, with the users' settings, and only the "Installed" marks of the product and of
            // each printer are set to 0.
            if (type != kRemoveForNetwork) return;
            CRegistryKey key;
            if (!key.OpenWrite(hive, "%s", g.productKey)) return;
            key.SetDword("Installed", 0);
            for (const std::string& printer : SubKeys(hive, std::string(g.productKey) + "\\Voridevoda")) {
                CRegistryKey printerKey;
                if (printerKey.OpenWrite(hive, "%s\\Voridevoda\\%s", g.productKey, printer.c_str()))
                    printerKey.SetDword("Installed", 0);
            }
        });
        for (const char* program : g.dispatchers) {
            CVtInstallation::RemoveAppPaths(program);
            CVtInstallation::RemoveRun(HKEY_LOCAL_MACHINE, program);
        }
        if (generation == 1) CVtInstallation::RemoveLogonStart();
    }
}

}  // namespace

void UninstallVersion1(Setup& setup, int type) { UninstallVersion(setup, 0, type); }
void UninstallVersion2(Setup& setup, int type) { UninstallVersion(setup, 1, type); }

int RemovalSteps(const Setup& setup, int type) {
    if (type != kRemoveAll) return 14;
    // A full removal counts 13 for each chosen generation and one for the closing step: 27 for
    // both, 14 for one of them, 1 for none.
    return (setup.installed.chosen[0] ? 14 : 1) + (setup.installed.chosen[1] ? 13 : 0);
}

int RemoveVersions(Setup& setup, int type) {
    ProgressRange(setup, RemovalSteps(setup, type));
    // Before a reinstall only the second generation is removed, whatever was chosen; the choice
    // counts for a full removal alone.
    if (type != kRemoveAll) UninstallVersion2(setup, type);
    else {
        if (setup.installed.chosen[0]) UninstallVersion1(setup, type);
        if (setup.installed.chosen[1]) UninstallVersion2(setup, type);
    }
    DWORD_PTR result = 0;
    // Tells running programs that settings have changed. The limit of 1000 ms per window keeps one
    // that does not answer from blocking the setup for good.
    SendMessageTimeoutA(HWND_BROADCAST, WM_WININICHANGE, 0, setup.IsNT() ? 0 : LPARAM("Windows"), SMTO_NORMAL, 1000,
                        &result);
    ProgressStep(setup);
    return 1;
}
