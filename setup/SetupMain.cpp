// orvinst2: installs, repairs, upgrades and removes the product in the machine root.
//   orvinst2 [/install | /netreinstall[=<server driver folder>] | /uninstall | /uninstall?]
//            [/quiet[=n]] [/silent[=n]] [/autodelete] [/inf] [/kernelmode] [/nodisp] [/noini]
//            [/reboot[=n]] [/safe[=n]]
// Exit code 0 when the run succeeded, 1 otherwise.
#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/user.h>
#include <win/profile.h>
#include <win/version.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/security.h>
#include <win/spool.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "FileTables.h"
#include "InfFiles.h"
#include "Install.h"
#include "InstalledVersions.h"
#include "Identity.h"
#include "Installation.h"
#include "KeptSettings.h"
#include "NetReinstall.h"
#include "OsLevels.h"
#include "Printer.h"
#include "PrinterSetup.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "ProgressWnd.h"
#include "RegistryKey.h"
#include "Removal.h"
#include "SetupDialogs.h"
#include "StringIds.h"
#include "SystemUtil.h"

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void ApplyKernelMode(Setup& setup) {
    if (setup.options.kernelmode && setup.levelNT > 1) setup.levelNT = 1;
}

BOOL FillFolders(Setup& setup) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    setup.folders[kSourceDir] = FolderOf(path);
    setup.programName = FileTitle(path);
    size_t dot = setup.programName.find('.');
    if (dot != std::string::npos) setup.programName.resize(dot);
    setup.folders[kProgramDir] = Identity().appDir;
    GetWindowsDirectoryA(path, MAX_PATH);
    setup.folders[kWindowsDir] = path;
    GetSystemDirectoryA(path, MAX_PATH);
    for (int kind : {kSystemDir, kSystemDir9x, kSystemDirNT}) setup.folders[kind] = path;
    auto driverDir = [&](const char* environment, int kind) {
        DWORD needed = 0;
        if (!GetPrinterDriverDirectoryA(nullptr, const_cast<LPSTR>(environment), 1, reinterpret_cast<LPBYTE>(path),
                                        MAX_PATH, &needed)) {
            SetupError(IDS_SETUP_STEP_FAILED,
                       {"GetPrinterDriverDirectory", SystemErrorText(GetLastError()), Identity().appTitleFull});
            return false;
        }
        setup.folders[kind] = path;
        return true;
    };
    if (!driverDir(ENVIRONMENT_9X, kDriverDir9x)) return FALSE;
    if (setup.IsNT()) {
        if (!driverDir(NT_ENVIRONMENT, kDriverDirNT)) return FALSE;
        setup.folders[kDriverDir9xVersion] = setup.folders[kDriverDir9x] + "\\0";
        setup.folders[kDriverDirV2] = setup.folders[kDriverDirNT] + "\\2";
        setup.folders[kDriverDirV3] = setup.folders[kDriverDirNT] + "\\3";
    }
    if (GetDevicePath(path)) {
        std::string inf = path;
        setup.folders[kInfDir] = inf.substr(0, inf.find(';'));
    }
    return TRUE;
}

// The source folder is deleted after the run only when the setup's own restart run made
// it in the temporary folder; a package folder or a server's driver folder stays.
bool MayDeleteSourceFolder(const Setup& setup) {
    if (setup.options.mode == kModeNetReinstall) return false;
    char temp[MAX_PATH] = {};
    if (!GetTempPathA(MAX_PATH, temp)) return false;
    std::string folder = setup.Folder(kSourceDir), tempFolder = temp;
    while (!tempFolder.empty() && tempFolder.back() == '\\') tempFolder.pop_back();
    return EqualNoCase(FolderOf(folder), tempFolder) && EqualNoCase(FileTitle(folder).substr(0, 4), "~ORV");
}

void DeleteSourceFolder(const Setup& setup) {
    std::string native;
    std::error_code error;
    if (!orv::ToNativePath(setup.Folder(kSourceDir), native)) return;
    std::filesystem::remove_all(native, error);
    if (std::filesystem::exists(native, error)) AddPendingDelete(setup.Folder(kSourceDir).c_str(), kPendingDir);
}

// The question of a repair, and the note of a run the user declined.
constexpr UINT kRepairQuestion = IDS_SETUP_REPAIR_QUESTION, kCancelledNote = IDS_SETUP_CANCELLED;
// The last box of an installation: done, or done once the computer restarts.
constexpr UINT kInstalledNote = IDS_SETUP_INSTALLED, kInstalledRestart = IDS_SETUP_INSTALLED_RESTART;
// The exit status of a run the user declined: a script tells it from a failure (1).
constexpr int kExitCancelled = 2;

bool Confirm(UINT id, std::initializer_list<std::string> args) {
    return SetupMessage(id, MB_YESNO | MB_ICONQUESTION, args) == IDYES;
}

// Removing the product is the one question whose careless Enter would cost the user: No
// is its default.
bool ConfirmRemoval() {
    return SetupMessage(IDS_SETUP_REMOVE_QUESTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
                        {Identity().appTitleFull}) == IDYES;
}

// Held for the whole run, so that a second setup of the same user on the same machine root
// does not install or remove beside it. The lock goes with the process, however it ends.
constexpr char kSetupRunningMutex[] = "Global\\OrvSetup2Running";

class SetupRun {
public:
    explicit SetupRun(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}
    int Run();

private:
    bool TakeRunningLock();
    bool StartUp();
    bool ChooseAndDo();
    // The user said No to the run: nothing was done, and that is no failure.
    bool Declined() {
        cancelled_ = true;
        return false;
    }
    void Finish();
    bool SnapshotForInstall();
    void CreateProgress();
    void DestroyProgress();

    std::vector<std::string> arguments_;
    Setup setup_;
    CKeptPrinterSettings kept_;
    int quietGiven_ = 0;
    bool success_ = false;
    bool cancelled_ = false;
    bool scheduled_ = false;
    bool repair_ = false;  // the same build installed already is installed again
    int paper_ = 0;
    CTerminalServices terminal_;
    BOOL installModeBefore_ = FALSE;
    bool installModeSwitched_ = false;
    std::unique_ptr<CUiProgressWnd> progress_;
    HWND progressWindow_ = nullptr;  // the message boxes' owner while the run shows progress
    HWND detached_ = nullptr;        // the window of a run that shows no progress
    HANDLE running_ = nullptr;       // kSetupRunningMutex, owned
};

bool SetupRun::TakeRunningLock() {
    running_ = CreateMutexA(nullptr, TRUE, kSetupRunningMutex);
    if (running_ && GetLastError() != ERROR_ALREADY_EXISTS) return true;
    DWORD error = GetLastError();
    CSetupCommandLine options;
    ParseParts(arguments_, options);
    InitProductIdentity(nullptr);
    SetMessageCaption(Identity().appTitleFull);
    if (!running_)
        SetupLog(IDS_SETUP_STEP_FAILED, {"CreateMutex", SystemErrorText(error), Identity().appTitleFull});
    else if (options.quiet & kQuietNoFinalMessage)
        SetupLog(IDS_SETUP_ALREADY_RUNNING, {Identity().appTitleFull});
    else
        SetupError(IDS_SETUP_ALREADY_RUNNING, {Identity().appTitleFull});
    FreeResourceLibrary();
    return false;
}

// The progress window owns the message boxes of the run; with the quiet bit for it, it is
// detached at once: never shown nor updated, and destroyed at the end.
void SetupRun::CreateProgress() {
    progress_ = MakeProgressWindow();
    progressWindow_ = progress_->GetSafeHwnd();
    if (progressWindow_) g_ownerWndStack.Push(progressWindow_);
    if (setup_.options.quiet & kQuietNoProgress) detached_ = progress_->Detach();
    else setup_.progress = progress_.get();
}

void SetupRun::DestroyProgress() {
    if (progressWindow_ && g_ownerWndStack.Current() == progressWindow_) g_ownerWndStack.Pop();
    setup_.progress = nullptr;
    progress_.reset();
    if (detached_) DestroyWindow(detached_);
    progressWindow_ = detached_ = nullptr;
}

bool SetupRun::StartUp() {
    SetMessageCaption(Identity().appTitleFull);
    GetOsVersion(&setup_.level9x, &setup_.levelNT, nullptr, nullptr);
    if (!FillFolders(setup_)) return false;
    std::string ini;
    if (!setup_.Folder(kExtractorDir).empty() && FileThere(setup_.PathIn(kExtractorDir, "orv2.ini")))
        ini = setup_.PathIn(kExtractorDir, "orv2.ini");
    else if (FileThere(setup_.PathIn(kSourceDir, "orv2.ini")))
        ini = setup_.PathIn(kSourceDir, "orv2.ini");
    bool version1 = EqualNoCase(setup_.programName, "orvinst1");
    // The shell has split the command line already; the settings file's Options are split
    // as Windows splits a command line, and come after, so that they override.
    std::vector<std::string> parts = arguments_;
    CSetupCommandLine scratch;
    ParseParts(parts, scratch);
    if (!ini.empty() && scratch.mode == kModeInstall && !version1) {
        char options[1024] = {};
        GetPrivateProfileStringA("Setup", "Options", "", options, sizeof options, ini.c_str());
        for (const std::string& p : SplitCommandLine(std::string("orvinst2 ") + options)) parts.push_back(p);
    }
    ParseParts(parts, setup_.options);
    // A native folder given for the server is taken as the Windows path it stands for.
    std::string& server = setup_.options.serverPath;
    if (!server.empty() && server[0] == '/') server = orv::ToWindowsPath(server);
    if (version1) setup_.options.mode = kModeUninstall;
    ApplyKernelMode(setup_);
    if (setup_.options.reboot == 0) setup_.options.quiet |= kQuietRestartWithoutAsking;
    if (setup_.options.reboot == 1) setup_.installed.restartNeeded = true;
    if (setup_.options.quiet == -1) SetSilentMode(TRUE);
    if (setup_.options.mode == kModeNetReinstall && !FindAndConfirmServer(setup_)) return false;
    std::string machineIni = setup_.PathIn(kSourceDir, "orv2.ini");
    if (FileThere(machineIni) && setup_.options.mode != kModeNetReinstall)
        CVtInstallation::ImportIni(machineIni.c_str(), HKEY_LOCAL_MACHINE, nullptr);
    if (!InitProductIdentity(nullptr) && setup_.options.mode != kModeNetReinstall) return false;
    ReadGlobalFlags();
    if (setup_.options.quiet == -1) SetSilentMode(TRUE);
    SetMessageCaption(Identity().appTitleFull);
    setup_.folders[kProgramDir] = Identity().appDir;
    GetOsVersion(&setup_.level9x, &setup_.levelNT, nullptr, nullptr);
    ApplyKernelMode(setup_);
    if (setup_.IsNT() && terminal_.IsAvailable()) {
        installModeBefore_ = TermsrvAppInstallMode();
        installModeSwitched_ = terminal_.SetInstallMode(0) == 1;
    }
    if (setup_.options.mode == kModeNetReinstall) setup_.folders[kSourceDir] = setup_.options.serverPath;
    if (setup_.options.infOnly) {
        success_ = CreateInfFiles(setup_);
        setup_.options.quiet = -1;
        return false;
    }
    return true;
}

bool SetupRun::SnapshotForInstall() {
    SetupJournal& j = setup_.journal;
    const char* control = "SYSTEM\\CurrentControlSet\\Control\\Print";
    j.KeepKey(HKEY_LOCAL_MACHINE, control);
    j.KeepKey(HKEY_LOCAL_MACHINE, MAKER_KEY);
    j.KeepKey(HKEY_LOCAL_MACHINE, UNINSTALL_KEY_PATH);
    j.KeepKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths");
    j.KeepKey(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    j.KeepKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports");
    // Every user's product keys and printer values, through HKEY_USERS, the current user's too.
    ForEachUserHive([&j](HKEY, const std::string& user) {
        for (const char* path : {MAKER_KEY, "Printers", "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices",
                                 "Software\\Microsoft\\Windows NT\\CurrentVersion\\PrinterPorts",
                                 "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows"})
            j.KeepKey(HKEY_USERS, user + "\\" + path);
    });
    bool ok = j.KeepFolder(setup_.Folder(setup_.IsNT() ? kDriverDirNT : kDriverDir9x));
    if (setup_.IsNT()) ok &= j.KeepFolder(setup_.Folder(kDriverDir9x));
    std::vector<std::string> systemFiles;
    for (const char* f : {"orvmon2.dll", "orvmon2a.dll", "orvr232.dll", "orve2.doc", "orvmon1.dll", "orvmon1a.dll"})
        systemFiles.push_back(DiskName(f));
    ok &= j.KeepFiles(setup_.Folder(kSystemDir), systemFiles);
    if (!setup_.Folder(kInfDir).empty()) ok &= j.KeepFiles(setup_.Folder(kInfDir), {"orv2-NT.inf", "orv2-9x.inf"});
    if (!ok) std::fprintf(stderr, "orvinst2: the files to restore after a failure could not all be kept\n");
    return ok;
}

bool SetupRun::ChooseAndDo() {
    Setup& s = setup_;
    CSetupCommandLine& o = s.options;
    s.has9x = FileThere(s.PathIn(kSourceDir, DiskName("orvdr2.drv"))) &&
              (!s.IsNT() || FileThere(s.PathIn(kSourceDir, DiskName("orvent2a.dll"))));
    s.hasNT = FileThere(s.PathIn(kSourceDir, DiskName("orvgraf2-NT.dll"))) ||
              FileThere(s.PathIn(kSourceDir, DiskName("orvgraf2-2K.dll")));
    s.hasNT = s.hasNT && s.IsNT();
    if (o.mode != kModeInstall) {
        s.has9x = !s.IsNT();
        s.hasNT = s.IsNT();
    }
    bool fits = (!s.IsNT() && s.has9x) || (s.IsNT() && s.hasNT);
    AddExtraSetupFile(s);
    s.installed.Detect();
    if (o.mode == kModeNetReinstall && s.IsNT()) Sleep(2000);

    if (o.mode == kModeInstall) {
        if (!fits) {
            if (s.has9x)
                SetupError(IDS_SETUP_NEEDS_NEWER_WINDOWS, {Identity().appTitle, Identity().urlHomeShort});
            else if (FileThere(s.PathIn(kSourceDir, DiskName("orvgraf2-NT.dll"))))
                SetupError(IDS_SETUP_NEEDS_NT4, {Identity().appTitle, Identity().urlHomeShort});
            else
                SetupError(IDS_FILE_MISSING, {s.IsNT() ? "orvgraf2.dll" : "orvdr2.drv"});
            return false;
        }
        if (s.IsNT() && !IsUserAdmin()) {
            SetupError(IDS_SETUP_NEEDS_ADMIN, {Identity().appTitle});
            return false;
        }
    }
    if (o.mode == kModeInstall || o.mode == kModeNetReinstall) {
        DWORD packageBuild = ResourceLibraryBuild(s.PathIn(kSourceDir, DiskName(ORV_RESOURCE_LIBRARY)));
        const bool otherBuild = s.installed.build[1] && s.installed.build[1] != packageBuild;
        const bool repair = s.installed.Has(1) && !otherBuild;
        repair_ = o.mode == kModeInstall && repair;
        // The same build installed already is repaired, and the question says so.
        const UINT question = repair_ ? kRepairQuestion : IDS_SETUP_INSTALL_QUESTION;
        if (!(o.quiet & kQuietNoQuestions) && !Confirm(question, {Identity().appTitleFull, "2.0"})) return Declined();
        if (o.mode == kModeInstall && s.installed.Has(1) && otherBuild) {
            if (!(o.quiet & kQuietRestartWithoutAsking) &&
                !Confirm(IDS_SETUP_OTHER_BUILD_INSTALLED, {Identity().appTitle}))
                return Declined();
            o.safe = 2;
        } else {
            int mask = !s.IsNT() ? 1 : s.has9x ? (s.levelNT == 1 ? 5 : 13) : (s.levelNT == 1 ? 4 : 8);
            int result = CompareInstalledDrivers(s, mask);
            if (result == 0) return false;
            if (result == 2 && o.safe == 0) o.safe = 1;
            if (result == 3) o.safe = 2;
            if (result == 1 && o.safe != 0) o.safe = 2;
            if (o.mode == kModeNetReinstall && s.IsNT()) {
                o.safe = 0;
                s.installed.restartNeeded = true;
            }
        }
        // Nothing on this platform holds an installed file open against replacement: when
        // every file can be replaced now, the installed build is removed and installed
        // again in this run, inside its transaction, instead of waiting for a restart.
        if (o.safe != 0 && CanReplaceFiles(s, s.IsNT() ? TableNT(s) : Table9x(s))) o.safe = 0;
        if (o.safe == 2) {
            if (!(o.quiet & kQuietRestartWithoutAsking) &&
                !Confirm(IDS_SETUP_OTHER_BUILD_INSTALLED, {Identity().appTitle, Identity().appTitle}))
                return Declined();
            s.installed.chosen[0] = false;
            s.installed.chosen[1] = true;
        } else if (o.mode == kModeInstall && !(o.quiet & kQuietNoLicense) && !repair) {
            // A repair installs the build whose agreement the user accepted already.
            if (!ShowLicenseText(nullptr, s.PathIn(kSourceDir, "license.rtf"))) return Declined();
        }
    } else {
        if (s.IsNT()) s.has9x = true;
        if (EqualNoCase(s.programName, "orvinst1")) {
            // Left behind for version 1's uninstall entry: it removes version 1 alone.
            s.installed.chosen[1] = false;
            if (!(o.quiet & kQuietNoQuestions) && !ConfirmRemoval()) return Declined();
        } else if (o.mode == kModeUninstall && s.installed.found < 2) {
            if (!(o.quiet & kQuietNoQuestions) && !ConfirmRemoval()) return Declined();
        } else if (!(o.quiet & kQuietNoQuestions)) {
            if (!s.installed.ShowDialog(nullptr)) return Declined();
        }
        o.mode = kModeUninstall;
        o.safe = 0;
    }
    if (o.safe != 0) s.installed.restartNeeded = true;
    quietGiven_ = o.quiet;
    if (o.safe == 2) o.quiet = -1;
    CreateProgress();

    if (o.safe == 2) {
        scheduled_ = ScheduleRunOnce(s, quietGiven_);
        return scheduled_;
    }
    ProgressText(s, o.mode == kModeUninstall ? IDS_SETUP_REMOVING : IDS_SETUP_INSTALLING);
    if (o.mode == kModeInstall || o.mode == kModeNetReinstall) {
        kept_.Load(s.IsNT() ? "orvgraf2" : "orvdr2");
        if (kept_.Count() == 0) {
            // The new printer starts with the default printer's paper, when that is Letter or A4.
            char printer[MAX_PATH] = {};
            short paper = 0;
            if (GetDefaultPrinterName(printer, TRUE) > 0) {
                CPrinterDC dc(printer, 0, nullptr, nullptr);
                dc.GetPaperInfo(&paper, nullptr, nullptr);
            }
            paper_ = paper == 1 || paper == 9 ? paper : 0;  // Letter, A4
        }
        SnapshotForInstall();
        int removalType = o.mode == kModeNetReinstall ? kRemoveForNetwork : kRemoveForInstall;
        bool removeFirst = o.safe == 0 && s.installed.Has(1);
        if (removeFirst && s.progress) {
            s.progress->SetRange(0, RemovalSteps(s, removalType) + kInstallSteps, 1);
            s.progressRangeSet = true;
        }
        if (removeFirst) RemoveVersions(s, removalType);
        if (!InstallPrinter(s, o.mode, paper_, kept_)) {
            std::fprintf(stderr, "orvinst2: the installation failed; everything it changed is being put back\n");
            if (!s.journal.Rollback())
                std::fprintf(stderr, "orvinst2: some of the earlier state could not be restored\n");
            return false;
        }
        s.journal.Commit();
        if (o.safe == 0) kept_.Restore();
        ReadGlobalFlags();
        if (o.quiet == -1) SetSilentMode(TRUE);
    } else {
        if (!o.noini) ExportSettingsIni(1);
        RemoveVersions(s, kRemoveAll);
    }
    if (!s.replaceFolder.empty()) AddPendingDelete(s.replaceFolder.c_str(), kPendingDir);
    return true;
}

void SetupRun::Finish() {
    Setup& s = setup_;
    CSetupCommandLine& o = s.options;
    if (!s.dispatcherCommand.empty()) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Started in its own folder, not in the setup's current one (see StartDispatcher).
        std::string folder = s.dispatcherCommand;
        folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
        folder.resize(folder.find_last_of('\\') == std::string::npos ? 0 : folder.find_last_of('\\'));
        if (CreateProcessA(nullptr, s.dispatcherCommand.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
            // The setup ends once the dispatcher is up, so that a removal run straight after it
            // finds the dispatcher's window and closes it instead of racing its start. Not for
            // long: a dispatcher may first ask its user something.
            DWORD start = GetTickCount();
            while (!FindWindowA(ORV_DISPATCHER_WINDOW_CLASS, nullptr) &&
                   WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT && GetTickCount() - start < 15000) {
            }
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        }
    }
    DestroyProgress();
    if (success_ && o.autodelete) {
        if (MayDeleteSourceFolder(s)) DeleteSourceFolder(s);
        else std::fprintf(stderr, "orvinst2: the folder \"%s\" was not made by the setup and is kept\n",
                          s.Folder(kSourceDir).c_str());
    }
    if (success_ && o.mode == kModeNetReinstall && s.installed.restartNeeded && !FilesAwaitRestart(s) &&
        (s.levelNT == 1 || IsUserAdmin())) {
        s.installed.restartNeeded = false;
        if (o.quiet != -1) o.quiet &= ~kQuietNoFinalMessage;
    }
    bool restart = false;
    bool installModes = o.mode == kModeInstall || o.mode == kModeNetReinstall;
    int quietForRestart = scheduled_ ? quietGiven_ : o.quiet;
    if (success_ && installModes && !scheduled_) {
        CRegistryKey product;
        product.Create(HKEY_LOCAL_MACHINE, PRODUCT_KEY);
        if (!s.installed.restartNeeded) {
            if (!(o.quiet & kQuietNoFinalMessage))
                SetupMessage(repair_ ? IDS_SETUP_REPAIRED : kInstalledNote, MB_ICONINFORMATION,
                             {Identity().printerName, Identity().appTitleFull, Identity().appTitle});
        } else if (o.reboot != 0) {
            if (o.quiet & kQuietRestartWithoutAsking) restart = true;
            else if (Confirm(repair_ ? IDS_SETUP_REPAIRED_RESTART : kInstalledRestart, {Identity().appTitleFull, Identity().appTitle}))
                restart = true;
            else
                SetupMessage(IDS_SETUP_RESTART_BEFORE_USE, MB_ICONINFORMATION, {Identity().appTitleFull});
        }
    } else if (success_) {
        // A removal restarts the machine only when something waits for the restart.
        if (o.reboot != 0 && s.installed.restartNeeded) {
            if (quietForRestart & kQuietRestartWithoutAsking) restart = true;
            else if (Confirm(IDS_SETUP_REMOVED_RESTART, {Identity().appTitleFull}))
                restart = true;
            else
                SetupMessage(IDS_SETUP_RESTART_TO_FINISH_REMOVAL, MB_ICONINFORMATION, {Identity().appTitleFull});
        } else if (!(o.quiet & kQuietNoFinalMessage)) {
            SetupMessage(IDS_SETUP_REMOVED, MB_ICONINFORMATION, {Identity().appTitleFull});
        }
    } else if (cancelled_) {
        // The user's own No needs no box of its own: the run only says so to its caller.
        SetupLog(kCancelledNote, {Identity().appTitle});
    } else if (o.quiet & kQuietNoFinalMessage) {
        SetupLog(installModes ? IDS_SETUP_INSTALL_FAILED : IDS_SETUP_REMOVE_FAILED, {Identity().appTitle});
    } else {
        SetupMessage(installModes ? IDS_SETUP_INSTALL_FAILED : IDS_SETUP_REMOVE_FAILED, MB_ICONERROR,
                     {Identity().appTitle});
    }
    if (installModeSwitched_) terminal_.SetInstallMode(installModeBefore_);
    if (restart) {
        std::fprintf(stderr, "orvinst2: restarting the machine to finish\n");
        RebootWindows();
    } else if (success_ && s.installed.restartNeeded) {
        std::fprintf(stderr, "orvinst2: a restart is needed to finish\n");
    }
    FreeResourceLibrary();
}

int SetupRun::Run() {
    if (!TakeRunningLock()) return 1;
    if (StartUp()) success_ = ChooseAndDo();
    Finish();
    return success_ ? 0 : cancelled_ ? kExitCancelled : 1;
}

}  // namespace

int main(int argc, char** argv) {
    SetupRun run(std::vector<std::string>(argv + 1, argv + argc));
    return run.Run();
}
