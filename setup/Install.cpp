/*
 * Runs the installation as one fixed sequence, or stages the setup in a temporary folder when an
 * upgrade has to wait for a restart. InstallPrinter goes from files to drivers to printers, then
 * to INF, imported settings, printer defaults and user markers, so that a step finds what the
 * earlier ones put in place. A FALSE return ends the sequence where it stands, and what was done
 * before stays. ScheduleRunOnce works the other way round: it removes the installed product last,
 * once its restart entry has been written. Both take their folders, options and found versions
 * from the shared Setup object.
 */
#include "Install.h"

#include <cstdio>
#include <filesystem>

#include "ErrorReport.h"
#include "InfFiles.h"
#include "Installation.h"
#include "KeptSettings.h"
#include "NetReinstall.h"
#include "Printer.h"
#include "PrinterSetup.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "Removal.h"
#include "FileVersion.h"
#include "UpgradeVersion1.h"
#include "Xdm.h"

#include <win/logon.h>
#include <win/error.h>
#include <win/profile.h>
#include "StringIds.h"

namespace {

// Gives the empty string both for an absent file and for one whose version cannot be read, so a
// caller must test for empty before it compares two results.
std::string ProductVersionOf(const std::string& path) {
    char version[VERSION_FIELD_CHARS] = {};
    if (!FileThere(path) || !GetFileVersionFields(path.c_str(), nullptr, version, nullptr, nullptr, nullptr, nullptr,
                                                  nullptr))
        return {};
    return version;
}

// Every user's markers go, so that the dispatcher sets each user up again at its next start.
void ResetUserMarkers() {
    ForEachUserHive([](HKEY hive, const std::string&) {
        CRegistryKey key;
        if (!key.Create(hive, PRODUCT_KEY)) return;
        key.DeleteValue("Installed");
        char group[MAX_PATH] = {};
        bool groupThere = GetProgramGroupDir(hive, group) && GetFileAttributesA(group) != INVALID_FILE_ATTRIBUTES;
        // The group version is dropped when the group folder exists or no nonzero version was
        // recorded. A user with, say, version 3 recorded but no folder keeps the value, which
        // leaves the marker standing for that user alone.
        if (groupThere || key.GetDword("ProgramGroupVersion", 0) == 0) key.DeleteValue("ProgramGroupVersion");
    });
}

// Each product printer's machine-wide default settings become a whole record of this
// version: the defaults for its name, with what an earlier version stored merged in.
int NormaliseDefaultSettings() {
    // Counts the printers whose record was written; one that cannot be opened, read or written is
    // passed over and the loop goes on.
    int count = 0;
    for (std::string name : ProductPrinters("orvgraf2")) {
        HANDLE printer = nullptr;
        PRINTER_DEFAULTSA access{nullptr, nullptr, PRINTER_ALL_ACCESS};
        if (!OpenPrinterA(name.data(), &printer, &access)) continue;
        DEVMODE* stored = nullptr;
        if (CPrinter::GetGlobalDevMode(printer, &stored, TRUE)) {
            XDM settings{};
            // The defaults come first because the merge lays the stored values over them. A
            // printer with nothing stored gets the plain defaults, as the read can succeed and
            // leave the pointer null.
            InitXdmDefaults(name.c_str(), &settings);
            if (stored) MergeDevModeIntoXdm(stored, &settings);
            if (CPrinter::SetGlobalDevMode(printer, AsDevMode(&settings), TRUE)) ++count;
            // The stored block belongs to this function once the read has succeeded, and is
            // released whether or not the write worked.
            std::free(stored);
        }
        ClosePrinter(printer);
    }
    return count;
}

}  // namespace

// The calls are in dependency order: drivers need the copied files, printers need a driver, and
// the default settings need the printers. Any new step should keep to that order and come with its
// own progress step.
BOOL InstallPrinter(Setup& setup, int mode, int paper, CKeptPrinterSettings& kept) {
    // With files for neither system family there is nothing to install, and that counts as
    // success.
    if (!setup.has9x && !setup.hasNT) return TRUE;
    ProgressRange(setup, kInstallSteps);
    ProgressText(setup, IDS_SETUP_UPDATING_USER_SETTINGS);
    if (setup.IsNT())
        ForEachUserHive([](HKEY hive, const std::string&) {
            CRegistryKey key;
            if (key.OpenWrite(hive, PRODUCT_KEY)) key.DeleteValue("CheckServer");
        });
    ProgressStep(setup);
    // Index 0 is the older generation and 1 the newer. The upgrade path runs only where the older
    // one stands alone; with both present it is skipped.
    if (!setup.installed.Has(1) && setup.installed.Has(0)) UpgradeVersion1IfInstalled(setup);
    ProgressStep(setup);
    // A network reinstall outside safe mode ends here with the result of the connections' own
    // routine, so nothing below runs for it. In safe mode it goes on, but without copying files.
    if (mode == kModeNetReinstall && setup.options.safe == 0) return ReinstallConnections(setup, paper, kept);
    ProgressStep(setup);

    ProgressText(setup, IDS_SETUP_COPYING_FILES);
    if (mode != kModeNetReinstall) {
        if (setup.has9x && !CopyTableFiles(setup, Table9x(setup), kProgramPass, 0, setup.options.safe)) return FALSE;
        if (setup.hasNT && !CopyTableFiles(setup, TableNT(setup), kProgramPass, 0, setup.options.safe)) return FALSE;
    }
    ProgressStep(setup);
    ProgressText(setup, IDS_SETUP_INSTALLING_DRIVER);
    if (setup.has9x && !InstallPrinterDriver(setup, 0)) return FALSE;
    ProgressStep(setup);
    if (setup.hasNT) {
        // The two tests are independent, so both drivers can be installed. Level 1 gives driver 2
        // only, level 2 gives driver 3 only, and level 2 together with the 9x files gives both.
        if ((setup.levelNT == 1 || setup.has9x) && !InstallPrinterDriver(setup, 2)) return FALSE;
        if (setup.levelNT >= 2 && !InstallPrinterDriver(setup, 3)) return FALSE;
    }
    ProgressStep(setup);
    // Printers are created only when the files for the running system are among those installed.
    // On NT with just the 9x files, the driver is installed but no printer is made.
    bool fits = (setup.IsNT() && setup.hasNT) || (!setup.IsNT() && setup.has9x);
    if (setup.options.safe == 0 && fits && !InstallPrinters(setup, paper, kept)) return FALSE;
    ProgressStep(setup);
    // The INF goes only into a folder that already exists, and a failed write does not stop the
    // installation.
    if (!setup.Folder(kInfDir).empty() && GetFileAttributesA(setup.Folder(kInfDir).c_str()) != INVALID_FILE_ATTRIBUTES) {
        if (setup.IsNT()) WriteInfNT(setup, setup.PathIn(kInfDir, "orv2-NT.inf"), setup.levelNT);
        else WriteInf9x(setup, setup.PathIn(kInfDir, "orv2-9x.inf"));
    }
    ProgressStep(setup);
    if (!setup.importedUserIni.empty()) {
        CVtInstallation::ImportIni(setup.importedUserIni.c_str(), HKEY_LOCAL_MACHINE, nullptr);
        CVtInstallation::ImportIni(setup.importedUserIni.c_str(), HKEY_CURRENT_USER, nullptr);
    }
    ProgressStep(setup);
    // This has to follow the creation of the printers, because it walks the printers present at
    // this moment.
    if (setup.IsNT() && setup.levelNT >= 2) NormaliseDefaultSettings();
    ResetUserMarkers();

    char dispatcher[MAX_PATH] = {}, resources[MAX_PATH] = {};
    bool startDispatcher = setup.options.safe == 0 && !setup.options.nodisp &&
                           GetDriverDir(Identity().dispatcherFile, dispatcher) &&
                           GetDriverDir(ORV_RESOURCE_LIBRARY, resources);
    if (startDispatcher) {
        std::string a = ProductVersionOf(DiskName(dispatcher)), b = ProductVersionOf(DiskName(resources));
        // The dispatcher starts only if it and the resource library carry the same version. The
        // test for empty matters: two files without a readable version would otherwise compare
        // equal.
        startDispatcher = !a.empty() && EqualNoCase(a, b);
    }
    if (startDispatcher) ProgressText(setup, IDS_SETUP_STARTING_DISPATCHER);
    if (!CVtInstallation::InstallMachineSettings()) {
        std::fprintf(stderr, "orvinst2: the machine settings could not be written\n");
        return FALSE;
    }
    // Without it nothing on Linux would start the dispatcher at logon, and a user who only
    // prints would never be offered the jobs kept from an earlier session.
    if (setup.options.safe == 0 && !CVtInstallation::SetLogonStart() &&
        CVtInstallation::FindRunEntry(HKEY_LOCAL_MACHINE, Identity().dispatcherFile, nullptr, 0, nullptr, 0))
        std::fprintf(stderr, "orvinst2: the dispatcher's logon start could not be written to %s (error %lu)\n",
                     orv::LogonStartFolder().c_str(), static_cast<unsigned long>(GetLastError()));
    ProgressStep(setup);
    // The command is only stored here, not run. The quotes keep a path with spaces together as one
    // program name.
    if (startDispatcher) setup.dispatcherCommand = "\"" + DiskName(dispatcher) + "\"";
    if (!setup.Folder(kExtractorDir).empty()) AddPendingDelete(setup.Folder(kSourceDir).c_str(), kPendingDir);
    return TRUE;
}

// The order protects the user: settings are exported and the restart run is registered before
// anything is removed. Failure on the way returns FALSE with the installed product untouched.
BOOL ScheduleRunOnce(Setup& setup, int quietGiven) {
    ExportSettingsIni(1);
    char jobs[MAX_PATH] = {};
    if (GetUserJobsDir(jobs)) {
        std::string ini = JoinWin(jobs, "orv2.ini");
        WritePrivateProfileStringA("Setup", "ImportOldSettings", "2", ini.c_str());
        std::string version = std::to_string(setup.installed.number[1]);
        WritePrivateProfileStringA("Registry", "HKLM\\" PRODUCT_KEY "\\OldVersion", version.c_str(), ini.c_str());
        WritePrivateProfileStringA("Registry", "HKCU\\" PRODUCT_KEY "\\OldVersion", version.c_str(), ini.c_str());
    }
    char temp[MAX_PATH] = {}, folder[MAX_PATH] = {};
    bool scheduled = false;
    // GetTempFileNameA with 0 creates an empty file to reserve the name, so that file must be
    // deleted before a folder of the same name can be made.
    if (GetTempPathA(MAX_PATH, temp) && GetTempFileNameA(temp, "~ORV", 0, folder) && DeleteFileA(folder) &&
        CreateDirectoryA(folder, nullptr)) {
        int copied = 0;
        std::string sourceNative, targetNative;
        std::error_code error;
        if (orv::ToNativePath(setup.Folder(kSourceDir), sourceNative) && orv::ToNativePath(folder, targetNative))
            for (const auto& entry : std::filesystem::directory_iterator(sourceNative, error)) {
                const std::string target = targetNative + "/" + entry.path().filename().string();
                // The copy is the user's alone, as the temporary folder that holds it.
                if (entry.is_regular_file(error) &&
                    std::filesystem::copy_file(entry.path(), target, std::filesystem::copy_options::overwrite_existing,
                                               error)) {
                    std::filesystem::permissions(target,
                                                 std::filesystem::perms::group_all | std::filesystem::perms::others_all,
                                                 std::filesystem::perm_options::remove, error);
                    ++copied;
                }
            }
        std::string program = JoinWin(folder, DiskName("setup.exe"));
        // The setup program may go by either name, and the second is tried only when the first is
        // not among the copies.
        if (!FileThere(program)) program = JoinWin(folder, DiskName("orvinst2.exe"));
        if (copied && FileThere(program)) {
            // The installing user's own restart run: the copy lies in that user's temporary
            // folder, and a machine-wide entry would run at whoever logs on first, where a
            // user without the rights fails and the entry is gone with the product removed.
            CRegistryKey key;
            scheduled = key.Create(HKEY_CURRENT_USER, RUNONCE_KEY_PATH) &&
                        key.SetString(Identity().appTitle, RunOnceCommand(program, quietGiven).c_str());
        }
    }
    if (!scheduled) {
        // Without the restart run nothing would install the product again: the installed
        // version stays and the run fails.
        SetupMessage(IDS_SETUP_NO_RUN_AFTER_RESTART, MB_ICONINFORMATION, {Identity().appTitle});
        return FALSE;
    }
    // Reached only with the restart entry written, since from here on that entry is what brings
    // the product back.
    RemoveVersions(setup, kRemoveAll);
    return TRUE;
}
