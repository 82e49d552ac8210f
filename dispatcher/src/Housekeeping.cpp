#include "Housekeeping.h"

#include <strings.h>
#include <win/spoolfiles.h>

#include <algorithm>

#include <cstdio>
#include <cstring>

#include "ErrorReport.h"
#include "FileList.h"
#include "Md5.h"
#include "PrinterList.h"
#include "ProductPaths.h"
#include "ServiceControl.h"
#include "ShellFolders.h"
#include "StringUtil.h"
#include "FileVersion.h"
#include "SystemUtil.h"
#include "PrinterKeyName.h"
#include "Identity.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "ShellLink.h"
#include "ShortcutCleaner.h"
#include "StringIds.h"
#include "TitleUtil.h"
#include "VtFile.h"

namespace {

std::string WithoutTrailingSlash(std::string path) {
    if (!path.empty() && path.back() == '\\') path.pop_back();
    return path;
}

// A printer of the product's driver, with the print server it is shared from (empty for a
// printer of this machine).
struct ProductPrinter {
    std::string name;
    std::string server;
};

std::vector<ProductPrinter> ProductPrinters() {
    std::vector<ProductPrinter> found;
    CPrinterList printers;
    if (!printers.Load()) return found;
    printers.SelectByDriver(Identity().driverName);
    for (int i = 0; i < printers.GetSelectedCount(); ++i) {
        LPCSTR name = nullptr, port = nullptr, server = nullptr;
        if (printers.GetSelected(i, &name, &port, &server) && name) found.push_back({name, server ? server : ""});
    }
    return found;
}

// The settings file a printer's settings come from: its server's for a network printer,
// else the machine's.
std::string PrinterIni(const ProductPrinter& printer, const char* machineIni) {
    char path[MAX_PATH] = {};
    if (printer.server.empty()) return machineIni;
    return GetServerDriverDir(printer.server.c_str(), ORV_SETTINGS_INI, path) ? path : std::string();
}

// Closes a key of pending operations, deleting it when nothing is left in it.
void CloseEmptied(CRegistryKey& key, LPCSTR name) {
    bool empty = key.RefreshInfo() && key.IsEmpty();
    key.Close();
    if (!empty) return;
    CRegistryKey parent;
    if (parent.OpenWrite(HKEY_LOCAL_MACHINE, "%s", ORV_PRODUCT_KEY_PATH)) RegDeleteKeyA(parent.GetKey(), name);
}

}  // namespace

void DoPendingFileOperations() {
    CRegistryKey deletes;
    if (deletes.OpenWrite(HKEY_LOCAL_MACHINE, "%s\\Delete", ORV_PRODUCT_KEY_PATH)) {
        LPCSTR text = nullptr;
        std::vector<std::pair<std::string, std::string>> values;
        for (LPCSTR name = deletes.FirstString(&text); name; name = deletes.NextString(&text))
            values.emplace_back(name, text ? text : "");
        for (const auto& [name, path] : values) {
            bool done;
            if (strncasecmp(name.c_str(), "IfEmptyDir", 10) == 0) {
                RemoveDirectoryA(WithoutTrailingSlash(path).c_str());
                done = true;
            } else if (strncasecmp(name.c_str(), "Dir", 3) == 0) {
                std::string folder = WithoutTrailingSlash(path);
                DeleteDirectoryTree(folder.c_str(), TRUE);
                done = !IsDirectory(folder.c_str());
            } else {
                DeleteFileQuiet(path.c_str(), TRUE);
                done = !FileExists(path.c_str(), FALSE);
            }
            if (done) deletes.DeleteValue(name.c_str());
        }
        CloseEmptied(deletes, "Delete");
    }
    CRegistryKey renames;
    if (renames.OpenWrite(HKEY_LOCAL_MACHINE, "%s\\Rename", ORV_PRODUCT_KEY_PATH)) {
        LPCSTR text = nullptr;
        std::vector<std::pair<std::string, std::string>> values;
        for (LPCSTR name = renames.FirstString(&text); name; name = renames.NextString(&text))
            values.emplace_back(name, text ? text : "");
        for (const auto& [source, target] : values) {
            // The target is replaced in one step, so a failed move loses neither file; the
            // value then stays for the next start. The move is on the disk before its value
            // goes, or a power cut between them would leave the file unmoved for good.
            bool keep = false;
            if (FileExists(source.c_str(), FALSE))
                keep = !MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (!keep) renames.DeleteValue(source.c_str());
        }
        CloseEmptied(renames, "Rename");
    }
}

namespace {

// Whether a program or library of a server's share is there, as its file lies on disk: a
// library's ".so", a program without ".exe".
bool ModuleFileThere(std::string path) {
    if (FileExists(path.c_str(), FALSE)) return true;
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : LowerText(path.substr(dot).c_str());
    if (extension == ".exe") path.resize(dot);
    else if (extension == ".dll") path = path.substr(0, dot) + ".so";
    else return false;
    return FileExists(path.c_str(), FALSE);
}

// The network reinstall from a server's driver share, which must hold the setup and the
// resource library.
bool BuildNetReinstallCommand(LPCSTR server, std::string& setupCommand) {
    char share[MAX_PATH] = {}, setup[MAX_PATH] = {}, resources[MAX_PATH] = {};
    if (!GetServerDriverDir(server, nullptr, share) || !GetServerDriverDir(server, "orvinst2.exe", setup) ||
        !GetServerDriverDir(server, ORV_RESOURCE_LIBRARY, resources) || !ModuleFileThere(setup) ||
        !ModuleFileThere(resources))
        return false;
    std::string command = std::string(setup) + " /quiet=5 /netreinstall=" + WithoutTrailingSlash(share);
    if (command.size() > 780) return false;
    setupCommand = command;
    return true;
}

// The product's title a server's resource library gives (string IDS_APP_TITLE); empty when the
// server's dispatcher is older than the title or the library does not load.
std::string ServerAppTitle(LPCSTR server, WORD major, WORD minor) {
    char library[MAX_PATH] = {}, title[81] = {};
    if (((major & 0xFF) << 8 | (minor & 0xFF)) <= 0x116 || !GetServerDriverDir(server, ORV_RESOURCE_LIBRARY, library))
        return {};
    HMODULE module = LoadLibraryA(library);  // a library that does not load says nothing
    if (!module) return {};
    if (LoadStringA(module, IDS_APP_TITLE, title, sizeof title) <= 0) title[0] = 0;
    FreeLibrary(module);
    return title;
}

}  // namespace

bool CheckServerVersion(std::string& setupCommand) {
    char local[VERSION_FIELD_CHARS] = {};
    GetModuleVersionFields(nullptr, nullptr, local, nullptr, nullptr);
    for (const ProductPrinter& printer : ProductPrinters()) {
        if (printer.server.empty()) continue;
        const char* server = printer.server.c_str();
        char program[MAX_PATH] = {}, remote[VERSION_FIELD_CHARS] = {};
        WORD major = 0, minor = 0;
        if (!GetServerDriverDir(server, "orvdis2a.exe", program)) continue;
        GetFileVersionFields(program, nullptr, remote, &major, &minor, nullptr, nullptr, nullptr);
        const std::string title = ServerAppTitle(server, major, minor);
        if (!local[0] || !remote[0]) continue;
        const bool otherProduct = !title.empty() && title != Identity().appTitle;
        if (strcasecmp(local, remote) == 0 && !otherProduct) continue;
        const std::string here = otherProduct ? std::string(Identity().appTitle) + " " + local : std::string(local);
        const std::string there = otherProduct ? title + " " + remote : std::string(remote);
        InfoBoxId(IDS_DISP_SERVER_VERSION, WithoutTrailingSlash(printer.server).c_str(), here.c_str(), there.c_str(),
                  Identity().appTitleFull);
        if (BuildNetReinstallCommand(server, setupCommand)) return false;
    }
    return true;
}

bool HasOldJobs() {
    CTempFileList list;
    return list.CountExisting() > 0;
}

namespace {

// The documents' titles of kept jobs, as the offer names them: ten at most, then how many
// more. A job whose file cannot be read adds nothing here; it says so when it is taken.
std::string KeptTitles(const std::vector<OldJob>& jobs) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> titles;
    const BOOL silent = IsSilentMode();
    SetSilentMode(TRUE);
    for (const OldJob& job : jobs) {
        CVtFile file;
        if (file.Open(job.path.c_str(), FALSE, FALSE) && file.GetJobName()[0]) titles.emplace_back(file.GetJobName());
    }
    SetSilentMode(silent);
    const size_t more = titles.size() > kNamed ? titles.size() - kNamed : 0;
    titles.resize(titles.size() - more);
    std::string text = QuotedTitles(titles);
    if (more == 0 || text.empty()) return text;
    char line[1024];
    return FormatResString(line, sizeof line, IDS_MORE_TITLES, text.c_str(), std::to_string(more).c_str());
}

}  // namespace

std::vector<OldJob> RecoverOldJobs(const std::function<bool(const std::string&)>& held) {
    std::vector<OldJob> jobs;
    CTempFileList list;
    DWORD flags = 0;
    // A job file the list owns stays listed until its handler is done with it, so that a
    // dispatcher ending in the meantime loses nothing; a file read by name is not the
    // list's to keep, and an entry whose file is gone is forgotten.
    std::vector<std::string> unlisted;
    for (LPCSTR name = list.FirstDword(&flags); name; name = list.NextDword(&flags)) {
        const bool exists = FileExists(name, FALSE);
        if (exists && held && held(name)) continue;
        if (exists) jobs.push_back({name, flags});
        if (!exists || !(flags & TEMPFILE_DELETE)) unlisted.emplace_back(name);
    }
    if (jobs.empty()) return jobs;
    const std::string documents = KeptTitles(jobs);
    const int answer = documents.empty() ? QuestionBoxId(IDS_DISP_OLD_JOBS, Identity().appTitle)
                                         : QuestionBoxId(IDS_DISP_OLD_JOBS_NAMED, Identity().appTitle, documents.c_str());
    if (answer != IDYES) {
        // "Not now": every job stays listed with its file, offered again by a later start;
        // only the entries of files that are gone are forgotten.
        for (const std::string& path : unlisted)
            if (!FileExists(path.c_str(), FALSE)) list.Remove(path.c_str(), FALSE);
        return {};
    }
    // Print order is the order number in the low 16 bits; the flags above it do not sort.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const OldJob& a, const OldJob& b) { return (a.flags & 0xFFFF) < (b.flags & 0xFFFF); });
    for (const std::string& path : unlisted) list.Remove(path.c_str(), FALSE);
    return jobs;
}

namespace {

// A file of the product's in the user's temporary folder ("~OR*.tmp") that no list names
// and no one holds open: whether it was last written long enough ago (or at a time ahead
// of the clock), before the machine last started, is empty, begins as a print job, and
// holds a whole one.
struct UnlistedFile {
    std::string path;
    bool quiet, beforeStart, empty, job, whole;
};

// When the machine last started, as a FILETIME; 0 when it cannot be told. What a power cut
// or a reset ended had been written before then, and no process of this start writes it.
ULONGLONG MachineStart() {
    std::FILE* stat = std::fopen("/proc/stat", "re");
    if (!stat) return 0;
    char line[256];
    unsigned long long seconds = 0;
    while (!seconds && std::fgets(line, sizeof line, stat))
        if (std::sscanf(line, "btime %llu", &seconds) != 1) seconds = 0;
    std::fclose(stat);
    // FILETIME counts 100 ns from 1601, 11644473600 s before the Unix epoch.
    return seconds ? (seconds + 11644473600ull) * 10000000ull : 0;
}

std::vector<UnlistedFile> UnlistedFiles(ULONGLONG quietSeconds) {
    constexpr DWORD kJobSignature = 0x454E4156u;  // "VANE"
    std::vector<UnlistedFile> found;
    char temp[MAX_PATH] = {}, pattern[MAX_PATH] = {};
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH || !JoinPath(temp, "~OR*.tmp", pattern)) return found;
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    const ULONGLONG now = ULONGLONG{nowTime.dwHighDateTime} << 32 | nowTime.dwLowDateTime;
    const ULONGLONG quietTime = quietSeconds * 10000000ull, started = MachineStart();
    CTempFileList list;
    WIN32_FIND_DATAA data{};
    HANDLE find = FindFirstFileA(pattern, &data);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &data)) {
        const ULONGLONG written = ULONGLONG{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
        char path[MAX_PATH] = {};
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !JoinPath(temp, data.cFileName, path) ||
            list.ValueExists(path))
            continue;
        // Opened without sharing: a file its writer (or a reader) still holds is refused.
        HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) continue;
        BYTE head[4] = {};
        DWORD got = 0;
        const BOOL read = ReadFile(file, head, 4, &got, nullptr);
        const bool whole = IsWholeJobFile(file) != FALSE;
        CloseHandle(file);
        const DWORD signature = head[0] | head[1] << 8 | head[2] << 16 | static_cast<DWORD>(head[3]) << 24;
        // A time ahead of the clock (the clock was set back since, or the file came from a
        // machine whose clock is ahead) is no sign of a writer at work: it counts as quiet.
        const bool quiet = written > now || now - written >= quietTime;
        const bool beforeStart = written < started;
        if (read) found.push_back({path, quiet, beforeStart, got == 0, got == 4 && signature == kJobSignature, whole});
    }
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    return found;
}

}  // namespace

int ClearLeftTemporaryFiles() {
    // A job's file is closed for a moment before its dispatcher lists it, and a file that
    // none of this build's writers held from its making cannot say whether its writer
    // lives: only one left alone this long is abandoned.
    constexpr ULONGLONG kQuietSeconds = 3600;
    int removed = 0;
    CTempFileList list;
    for (const UnlistedFile& file : UnlistedFiles(kQuietSeconds)) {
        LeftTemporaryFile left = RemoveIfLeft(file.path.c_str());
        // The record of a file's writer goes with the machine: a job still being written
        // when the power went (empty, or cut) is left by a writer that no longer lives.
        if (left == LeftTemporaryFile::Unrecorded && (file.quiet || file.beforeStart) && (file.empty || file.job)) {
            left = file.whole ? LeftTemporaryFile::WholeJob
                              : DeleteFileA(file.path.c_str()) ? LeftTemporaryFile::Removed : LeftTemporaryFile::Held;
            if (left == LeftTemporaryFile::Removed)
                std::fprintf(stderr, "orvdis2a: removed %s: %s print job that no program holds and no list names, "
                                     "last written %s\n",
                             file.path.c_str(), file.empty ? "an empty" : "a cut",
                             file.beforeStart ? "before the machine last started (its print was cut by a power cut "
                                                "or a reset)"
                                              : "an hour ago or more (its printing program ended before its end)");
        }
        // A whole job nobody took is never deleted: it is offered like any job kept.
        if (left == LeftTemporaryFile::WholeJob) list.Add(file.path.c_str(), 0, TRUE, TRUE);
        if (left == LeftTemporaryFile::Removed) ++removed;
    }
    return removed;
}

int RemoveAbandonedSpoolFiles() {
    const int removed = ClearLeftTemporaryFiles();
    // The share table's entries of files that processes killed since held open.
    orv::RemoveStaleShareEntries();
    // The spooler's files of jobs abandoned the same way, and the jobs of printing
    // programs killed while they wrote them.
    return removed + orv::spooler::RemoveAbandonedJobFiles();
}

int ListJobFilesAgain() {
    int listed = 0;
    CTempFileList list;
    for (const UnlistedFile& file : UnlistedFiles(0)) {
        if (!file.job) continue;
        list.Add(file.path.c_str(), 0, TRUE, TRUE);
        ++listed;
    }
    return listed;
}

namespace {

// The settings file changed since it was last imported into the key (or was never
// imported there); a missing file counts as unchanged.
bool IniChanged(HKEY root, LPCSTR keyPath, LPCSTR iniPath) {
    if (!FileExists(iniPath, FALSE)) return false;
    BYTE digest[16] = {};
    {
        CMappedFile mapped;
        ULONGLONG size = 0;
        // An empty file has no view; one that cannot be read cannot be imported either.
        if (!mapped.Open(iniPath, FALSE) && !(GetFileSizeOf(iniPath, &size) && size == 0)) return false;
        CMd5(mapped.GetView(), mapped.GetSize(), digest);
    }
    CRegistryKey hashes;
    if (!hashes.OpenRead(root, "%s\\IniHash", keyPath)) return true;
    BYTE stored[16] = {};
    std::string name = LowerText(iniPath);
    return !hashes.ReadBinary(name.c_str(), stored, sizeof stored) || std::memcmp(stored, digest, 16) != 0;
}


// Without a program group: the folder is removed and not made again.
constexpr DWORD kCompatNoProgramGroup = 0x4000000;

bool SameNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// One Start-menu shortcut, named by a resource string formatted with AppTitle.
struct MenuShortcut {
    UINT nameId;
    std::string target, arguments, icon;
    int iconIndex;
};

}  // namespace

bool CreateStartMenuShortcuts(CRegistryKey& userKey) {
    char folder[MAX_PATH] = {};
    if (!GetUserProgramGroupDir(folder)) return false;
    if (Identity().compatibility & kCompatNoProgramGroup) {
        DeleteDirectoryTree(folder, TRUE);
        return true;
    }
    if (userKey.GetDword("ProgramGroupVersion", 0) == 512) return true;
    // A fresh profile has no Start menu yet: the group's folders are made down to it.
    if (!CreateDirectories(folder)) return false;
    char pattern[MAX_PATH];
    CFileList files;
    if (!JoinPath(folder, "*", pattern) || files.Find(pattern, TRUE, FALSE) < 0) {
        ErrorBoxText("could not create CFileList");
        return false;
    }
    std::vector<std::string> stale;
    for (int i = 0; i < files.GetCount(); ++i)
        if (LPCSTR path = files.GetPath(i)) stale.emplace_back(path);

    char dispatcher[MAX_PATH] = {}, resources[MAX_PATH] = {}, windows[MAX_PATH] = {};
    GetDriverDir(Identity().dispatcherFile, dispatcher);
    GetDriverDir(ORV_RESOURCE_LIBRARY, resources);
    GetWindowsDirectoryA(windows, MAX_PATH);
    auto inDriverDir = [&](LPCSTR name) {
        char path[MAX_PATH] = {};
        GetDriverDir(name, path);
        return std::string(path);
    };
    std::vector<MenuShortcut> shortcuts = {
        {IDS_DISP_LINK_README, inDriverDir("orvread2.txt"), "", "", 0},
        {IDS_DISP_LINK_HELP, inDriverDir(Identity().helpFile), "", "", 0},
    };
    char guide[MAX_PATH] = {};
    if (GetSystemFilePath("orve2.doc", guide) && FileExists(guide, FALSE))
        shortcuts.push_back({IDS_DISP_LINK_GUIDE, guide, "", "", 0});
    shortcuts.push_back({0, dispatcher, "/restart /verbose", resources, 1});
    shortcuts.push_back({IDS_DISP_LINK_EXPLORE, dispatcher, "/explore=1", std::string(windows) + "\\explorer.exe", 0});
    if (IsUserAdmin() == 1)
        shortcuts.push_back({IDS_DISP_LINK_UNINSTALL, inDriverDir("orvinst2.exe"), "/uninstall", resources, 3});

    bool through = true;
    for (const auto& shortcut : shortcuts) {
        char name[MAX_PATH] = {}, link[MAX_PATH] = {};
        if (shortcut.nameId)
            FormatResString(name, MAX_PATH, shortcut.nameId, Identity().appTitle);
        else
            lstrcpynA(name, Identity().dispatcherTitle, MAX_PATH);
        std::string file = std::string(name) + ".lnk";
        if (!name[0] || shortcut.target.empty() || !JoinPath(folder, file.c_str(), link) ||
            !CreateShortcut(shortcut.target.c_str(), link, nullptr, nullptr, SW_SHOWNORMAL,
                            shortcut.arguments.empty() ? nullptr : shortcut.arguments.c_str(),
                            shortcut.icon.empty() ? nullptr : shortcut.icon.c_str(), shortcut.iconIndex)) {
            through = false;
            break;
        }
        stale.erase(std::remove_if(stale.begin(), stale.end(), [&](const std::string& p) { return SameNoCase(p, link); }),
                    stale.end());
    }
    // What the folder held besides this version's shortcuts goes once the set is whole.
    if (through)
        for (const auto& path : stale) DeleteFileQuiet(path.c_str(), TRUE);
    userKey.SetDword("ProgramGroupVersion", 512);
    return through;
}

bool AddSendToShortcut(LPCSTR printer) {
    if (!printer || !*printer) return false;
    char display[MAX_PATH] = {}, folder[MAX_PATH] = {}, link[MAX_PATH] = {};
    if (printer[0] == '\\' && printer[1] == '\\') {
        // "\\server\printer": the printer's short name on its server.
        std::string rest = printer + 2;
        size_t cut = rest.find('\\');
        if (cut == std::string::npos) return false;
        std::string server = rest.substr(0, cut), name = rest.substr(cut + 1);
        FormatResString(display, MAX_PATH, IDS_DISP_LINK_NETWORK_PRINTER, name.c_str(), server.c_str());
    } else {
        lstrcpynA(display, printer, MAX_PATH);
    }
    // A printer name may hold characters a file name may not.
    for (char* c = display; *c; ++c)
        if (std::strchr("\\/:*?\"<>|", *c)) *c = '_';
    std::string file = std::string(display) + ".lnk";
    return display[0] && GetShellFolder(HKEY_CURRENT_USER, "SendTo", folder) > 0 &&
           JoinPath(folder, file.c_str(), link) && CreatePrinterShortcut(printer, link);
}

void Recalc(bool machine, bool user) {
    if (machine && IsUserAdmin() != 1) machine = false;
    if (!machine && !user) return;
    CRegistryKey machineKey, userKey;
    if (machine && !machineKey.Create(HKEY_LOCAL_MACHINE, "%s", ORV_PRODUCT_KEY_PATH)) {
        ErrorBoxText("CVtInstallationDisp::Recalc could not access global settings");
        return;
    }
    if (user && !userKey.Create(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH)) {
        ErrorBoxText("CVtInstallationDisp::Recalc could not access user settings");
        return;
    }
    if (machine) {
        DWORD version = machineKey.GetDword("Version", 0);
        if (version != 0 && version != 512) machineKey.DeleteValue("Version");
    }
    if (user) {
        DWORD version = userKey.GetDword("Version", 0);
        if (version != 0 && version != 512) userKey.DeleteValue("Installed");
    }
    char ini[MAX_PATH] = {};
    GetDriverDir(ORV_SETTINGS_INI, ini);
    if (machine && IniChanged(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, ini)) machineKey.DeleteValue("Version");
    if (user && IniChanged(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH, ini)) userKey.DeleteValue("Installed");

    bool spooler = IsSpoolerRunning() != 0;
    std::vector<ProductPrinter> printers = spooler ? ProductPrinters() : std::vector<ProductPrinter>();
    if (user) {
        bool installed = static_cast<LONG>(userKey.GetDword("Installed", 0)) > 0;
        for (const auto& printer : printers) {
            char path[MAX_PATH];
            CRegistryKey key;
            if (!GetPrinterKeyPath(printer.name.c_str(), path) || !key.OpenWrite(HKEY_CURRENT_USER, "%s", path))
                continue;
            if (!key.GetDword("Installed", 0)) continue;
            const std::string printerIni = PrinterIni(printer, ini);
            const bool changed = !printerIni.empty() && IniChanged(HKEY_CURRENT_USER, path, printerIni.c_str());
            if (!installed || changed) key.DeleteValue("Installed");
            // A server's changed settings file becomes the machine's as well.
            if (changed && machine && !printer.server.empty() && CopyFileA(printerIni.c_str(), ini, FALSE)) {
                if (IniChanged(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH, ini)) machineKey.DeleteValue("Version");
                if (IniChanged(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH, ini)) userKey.DeleteValue("Installed");
                installed = static_cast<LONG>(userKey.GetDword("Installed", 0)) > 0;
            }
        }
    }
    if (machine && machineKey.GetDword("Version", 0) <= 274) CVtInstallation::InstallMachineSettings();
    if (user) {
        if (static_cast<LONG>(userKey.GetDword("Installed", 0)) <= 0) {
            CreateStartMenuShortcuts(userKey);
            CVtInstallation::ImportIni(ini, HKEY_CURRENT_USER, nullptr);
            userKey.SetDword("Installed", 1);
            userKey.SetDword("Version", 512);
        } else if (Identity().compatibility & kCompatNoProgramGroup) {
            char folder[MAX_PATH] = {};
            if (GetUserProgramGroupDir(folder)) DeleteDirectoryTree(folder, TRUE);
        }
        CVtInstallation::InitUserFolders();
        userKey.SetDword("CheckServer", 1);
        for (const auto& printer : printers) {
            char path[MAX_PATH];
            CRegistryKey key;
            if (!GetPrinterKeyPath(printer.name.c_str(), path) || !key.Create(HKEY_CURRENT_USER, "%s", path)) continue;
            if (key.GetDword("Installed", 0)) continue;
            AddSendToShortcut(printer.name.c_str());
            const std::string printerIni = PrinterIni(printer, ini);
            CVtInstallation::ImportIni(printerIni.c_str(), HKEY_CURRENT_USER, printer.name.c_str());
            // Without administrator rights the machine's file cannot follow the server's.
            if (!printer.server.empty() && IsUserAdmin() != 1)
                CVtInstallation::ImportIni(printerIni.c_str(), HKEY_CURRENT_USER, nullptr);
            key.SetDword("Installed", 1);
        }
        // Settings of printers that no longer use the product's driver go.
        CRegistryKey list;
        if (spooler && list.OpenWrite(HKEY_CURRENT_USER, "%s\\Voridevoda", ORV_PRODUCT_KEY_PATH)) {
            std::vector<std::string> gone;
            for (LPCSTR name = list.LastSubKey(); name; name = list.PrevSubKey()) {
                char printer[MAX_PATH];
                UnescapeKeyName(printer, MAX_PATH, name);
                bool ours = std::any_of(printers.begin(), printers.end(), [&](const ProductPrinter& p) {
                    return strcasecmp(p.name.c_str(), printer) == 0;
                });
                if (!ours) gone.emplace_back(name);
            }
            list.Close();
            for (const auto& name : gone) {
                char printer[MAX_PATH];
                UnescapeKeyName(printer, MAX_PATH, name.c_str());
                CVtInstallation::RemoveSendTo(HKEY_CURRENT_USER, printer);
                DeleteRegKeyTree(HKEY_CURRENT_USER, (std::string(ORV_PRODUCT_KEY_PATH) + "\\Voridevoda\\" + name).c_str());
            }
        }
        if (spooler && printers.empty()) {
            // The product's last printer is gone: so are its shortcuts, the user's mark and
            // the session's dispatcher.
            CShortcutCleanerV1 cleaner;
            cleaner.CleanUserPrograms(HKEY_CURRENT_USER);
            CVtInstallation::RemoveSendTo(HKEY_CURRENT_USER, nullptr);
            userKey.DeleteValue("Installed");
            CloseDispatcherWindows(0);
        }
    }
}
