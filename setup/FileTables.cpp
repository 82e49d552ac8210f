/*
 * Builds the lists of files the setup installs for 9x and for NT, and copies, checks and names
 * files from them. Table9x and TableNT start from a literal table and pass it through helpers that
 * add the platform's libraries and the package's extra file, then adjust where sources come from.
 * CopyTableFiles, DependentFiles and CanReplaceFiles walk such a table up to its kTableEnd entry
 * and skip entries without a source name. The Setup object carries the shared state: the folders,
 * the extra file, the replace folder and the restart flag. AddExtraSetupFile has to run before a
 * table is built, or the extra file is not in it.
 */
#include "FileTables.h"

#include <win/error.h>
#include <win/time.h>
#include <win/profile.h>
#include <win/resources.h>

#include <strings.h>

#include <cstring>
#include <fstream>

#include "ErrorReport.h"
#include "IniFile.h"
#include "LibrarySearchPath.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "StringIds.h"

namespace {

// Strings of the resource library name the help file and the document.
constexpr UINT kHelpFileId = 10049;
constexpr UINT kDocumentId = 10050;

// Gives an empty name when the resource library or the string is missing. In a table that makes an
// entry without a source, which the copying skips and which WithExtraFile may fill.
std::string ResourceName(UINT id) {
    char text[MAX_PATH] = {};
    HINSTANCE instance = GetResourceInstance();
    if (!instance || LoadStringA(instance, id, text, MAX_PATH) <= 0) return {};
    return text;
}

// Both files are read whole and compared byte for byte. A file that cannot be opened counts as
// different, so a caller never takes an unreadable target for an up-to-date one.
bool SameContents(const std::string& a, const std::string& b) {
    std::string na, nb;
    if (!orv::ToNativePath(a, na) || !orv::ToNativePath(b, nb)) return false;
    std::ifstream fa(na, std::ios::binary), fb(nb, std::ios::binary);
    if (!fa || !fb) return false;
    std::string ca((std::istreambuf_iterator<char>(fa)), {}), cb((std::istreambuf_iterator<char>(fb)), {});
    return ca == cb;
}

std::string Lower(std::string s) {
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, which it does not
    // accept.
    for (char& c : s) c = char(tolower((unsigned char)c));
    return s;
}

// A postponed file: a temporary copy in the replace folder, moved at the next restart.
bool CopyForRestart(Setup& setup, const std::string& source, const std::string& target) {
    const std::string& folder = GetReplaceFolder(setup);
    if (folder.empty()) return false;
    char temp[MAX_PATH] = {};
    // With 0 as its number, GetTempFileNameA creates the file to reserve the name, so the copy
    // below must be allowed to overwrite it.
    if (!GetTempFileNameA(folder.c_str(), "~ORV", 0, temp)) return false;
    if (!CopyFileA(source.c_str(), temp, FALSE)) return false;
    if (!PendingRenames().ReplaceAtReboot(temp, target.c_str())) {
        // Without a registered rename nothing would ever move the temporary copy, so it goes at
        // once.
        DeleteFileA(temp);
        return false;
    }
    return true;
}

// Whether the program or library `source` may be installed: everything it loads must come
// from beside it, wherever it lands (the spooler moves a driver's files from the driver
// folder into its version folder). `why` says what not.
bool LoadsOnlyFromItsFolder(const std::string& source, std::string& why) {
    std::string native;
    LibrarySearchPath path;
    if (!orv::ToNativePath(source, native) || !ReadLibrarySearchPath(native, path, why)) {
        // A failed path conversion leaves no reason of its own; the callers put `why` into the
        // message the user reads, so it must not stay empty.
        if (why.empty()) why = source + " has no native path";
        return false;
    }
    return SearchPathIsOwnFolder(path.entries, why);
}

}  // namespace

// A settings file beside the self-extractor that started the setup is the one installed.
static FileTable UseExtractorIni(FileTable table, const Setup& setup) {
    // The table stays as it is when the setup was not started by an extractor or no orv2.ini lies
    // beside it.
    if (setup.Folder(kExtractorDir).empty() || !FileThere(setup.PathIn(kExtractorDir, "orv2.ini"))) return table;
    for (FileEntry& e : table)
        if (EqualNoCase(e.source, "orv2.ini")) e.sourceKind = kExtractorDir;
    return table;
}

// A server's driver folder holds the files under their installed names, and only the
// driver's files for 9x clients.
static FileTable ForServerFolder(FileTable table, const Setup& setup) {
    if (!setup.serverFolderTables) return table;
    for (FileEntry& e : table) {
        // Clearing the source is enough to drop an entry, since the table walks skip empty ones.
        // The flags stay, so the end mark still ends the table.
        if (!setup.IsNT() && e.destKind != kDriverDir9x) {
            e.source.clear();
        } else if (!e.installed.empty()) {
            // For example, orvgraf2-NT.dll installed as orvgraf2.dll becomes a plain orvgraf2.dll
            // entry: that is the name it has in a server's folder. Entries without a second name
            // are already right.
            e.source = e.installed;
            e.installed.clear();
        }
    }
    return table;
}

// Makes the folder on first use and keeps its name in the Setup object, so all postponed files
// share one. On failure the name stays empty, callers must check for that, and the next call tries
// again.
const std::string& GetReplaceFolder(Setup& setup) {
    if (setup.replaceFolder.empty()) {
        std::string base = setup.Folder(setup.IsNT() ? kDriverDirNT : kDriverDir9x);
        char temp[MAX_PATH] = {};
        if (GetTempFileNameA(base.c_str(), "~ORV", 0, temp)) {
            // GetTempFileNameA has left an empty file under the unique name; it must go before a
            // folder can take the same name.
            DeleteFileA(temp);
            if (CreateDirectoryA(temp, nullptr)) setup.replaceFolder = temp;
        }
    }
    return setup.replaceFolder;
}

// The list is built once and lives as long as the program, so callers may keep the reference.
const std::vector<std::string>& PlatformLibraries() {
    static const std::vector<std::string> names = {
        "libplatform_kernel.so", "libplatform_registry.so", "libplatform_profile.so", "libplatform_spooler.so",
        "libplatform_ddi.so",    "libplatform_gdi.so",      "libplatform_user.so",    "libplatform_shell.so",
        "libplatform_mfc.so",    "libplatform_services.so", "mapi32.dll",
    };
    return names;
}

// The platform's libraries go with the driver's files and into the system folder: each
// installed program and library finds them beside itself (its search path is its own
// folder), the port monitor in the system folder too, in a program that has loaded none of
// the platform's libraries it needs beyond the spooler's.
static FileTable WithPlatformLibraries(FileTable table, int driverKind, int systemKind) {
    // The libraries go in before the first empty entry. Appended at the end they would lie behind
    // the kTableEnd entry, where no walk reaches them, and the empty entry has to remain for the
    // extra file.
    auto spare = table.begin();
    while (spare != table.end() && !spare->source.empty()) ++spare;
    FileTable libraries;
    // Each library gets one entry per folder: 11 names and 2 folders make 22 entries, all
    // required.
    for (int kind : {driverKind, systemKind})
        for (const std::string& name : PlatformLibraries())
            libraries.push_back({name, "", kSourceDir, kind, kRequired});
    table.insert(spare, libraries.begin(), libraries.end());
    return table;
}

// The extra file goes into the first entry without a name.
static FileTable WithExtraFile(FileTable table, const std::string& extra, int destKind) {
    if (extra.empty()) return table;
    for (FileEntry& e : table)
        if (e.source.empty() && !(e.flags & kTableEnd)) {
            // Flags of 0 make the extra file optional: if it cannot be copied the user gets a
            // warning and the installation goes on. The kTableEnd entry is empty too, but
            // overwriting it would leave the table without its end.
            e = {extra, "", kSourceDir, destKind, 0};
            break;
        }
    return table;
}

// The calls work from the inside out: libraries first, then the extra file, then the source of
// orv2.ini, and the server folder's names last, so that they apply to the added entries as well.
// The 18 entries here become 40 with the libraries. The extra file is passed on only when the 9x
// driver is being installed.
FileTable Table9x(const Setup& setup) {
    return ForServerFolder(UseExtractorIni(WithExtraFile(WithPlatformLibraries({
        {"setup.exe", "orvinst2.exe", 0, 6, kRequired},
        {"orvmon2a.dll", "", 0, 4, 0},
        {"orvdr2.drv", "", 0, 6, kRequired},
        {"orvdes2a.dll", "", 0, 6, kRequired},
        {"orvdis2a.exe", "", 0, 6, kRequired},
        {"orvui2a.dll", "", 0, 6, kRequired},
        {"orvr216.dll", "", 0, 6, kRequired},
        {"orvr232.dll", "", 0, 6, kRequired},
        {"orvr232.dll", "", 0, 4, 0},
        {"readme.txt", "orvread2.txt", 0, 6, 0},
        // The About page opens the licence agreement from the driver's folder.
        {"license.rtf", "", 0, 6, 0},
        {"orv2.ini", "", 0, 6, kCreateWhenMissing},
        {ResourceName(kHelpFileId), "", 0, 6, 0},
        {"orv2.cnt", "", 0, 6, 0},
        {"orv2.gid", "", 0, 6, 0},
        {ResourceName(kDocumentId), "", 0, 6, 0},
        {"", "", 0, -1, 0},
        {"", "", 0, -1, kTableEnd},
    }, kDriverDir9x, kSystemDir9x), setup.has9x ? setup.extraFile : std::string(), kDriverDir9x), setup), setup);
}

// Built in the same order as Table9x. Two pairs of entries share an installed name, such as
// orvgraf2.dll: their destination kinds differ, so each driver version gets its own build in its
// own folder.
FileTable TableNT(const Setup& setup) {
    return ForServerFolder(UseExtractorIni(WithExtraFile(WithPlatformLibraries({
        {"setup.exe", "orvinst2.exe", 0, 7, kRequired},
        {"orvmon2.dll", "", 0, 5, 0},
        {"orvgraf2-NT.dll", "orvgraf2.dll", 0, 9, kRequired},
        {"orvgraf2-2K.dll", "orvgraf2.dll", 0, 10, kRequired},
        {"orvint2-NT.dll", "orvint2.dll", 0, 9, kRequired},
        {"orvint2-2K.dll", "orvint2.dll", 0, 10, kRequired},
        {"orvuser2.dll", "", 0, 9, kRequired},
        // The printer interface library names the spooler-hook library for every printer,
        // so the version-3 driver carries it as well.
        {"orvuser2.dll", "", 0, 10, kRequired},
        {"orvdes2a.dll", "", 0, 7, kRequired},
        {"orvdis2a.exe", "", 0, 7, kRequired},
        {"orvui2a.dll", "", 0, 7, kRequired},
        {"orvr232.dll", "", 0, 7, kRequired},
        {"orvr232.dll", "", 0, 5, 0},
        {"readme.txt", "orvread2.txt", 0, 7, 0},
        {"license.rtf", "", 0, 7, 0},
        {"orv2.ini", "", 0, 7, kCreateWhenMissing},
        {ResourceName(kHelpFileId), "", 0, 7, 0},
        {"orv2.cnt", "", 0, 7, 0},
        {"orv2.gid", "", 0, 7, 0},
        {ResourceName(kDocumentId), "", 0, 7, 0},
        {"orve2.doc", "", 0, 5, 0},
        {"", "", 0, -1, 0},
        {"", "", 0, -1, kTableEnd},
    }, kDriverDirNT, kSystemDirNT), setup.hasNT ? setup.extraFile : std::string(), kDriverDirNT), setup), setup);
}

// Maps a version folder back to the driver folder above it, where direct copies are put. Other
// kinds pass through unchanged.
int PlainDestKind(int destKind) {
    if (destKind == kDriverDir9xVersion) return kDriverDir9x;
    if (destKind == kDriverDirV2 || destKind == kDriverDirV3) return kDriverDirNT;
    return destKind;
}

// The reverse of PlainDestKind, with the version choosing the folder. For NT every version other
// than 2 means the version-3 folder; a kind that already names an NT version folder stays as it
// is.
int VersionDestKind(int destKind, int version) {
    if (destKind == kDriverDir9x || destKind == kDriverDir9xVersion) return kDriverDir9xVersion;
    if (destKind == kDriverDirNT) return version == 2 ? kDriverDirV2 : kDriverDirV3;
    return destKind;
}

// Version 0 stands for the 9x driver, 2 and 3 for the NT ones. A plain NT driver file belongs to
// both passes 2 and 3, so it is copied in each.
bool InDriverPass(int destKind, int version) {
    switch (destKind) {
    case kDriverDir9x:
    case kDriverDir9xVersion: return version == 0;
    case kDriverDirNT: return version == 2 || version == 3;
    case kDriverDirV2: return version == 2;
    case kDriverDirV3: return version == 3;
    default: return false;
    }
}

static bool InProgramPass(const Setup& setup, int destKind) {
    if (destKind < 0) return false;
    if (destKind == kSystemDir9x) return !setup.IsNT();
    if (destKind == kSystemDirNT) return setup.IsNT();
    // Every driver folder is left to the driver pass. The range test relies on the driver kinds
    // lying together in the enum, from kDriverDir9x to kDriverDirV3; a kind added between them
    // would drop out of this pass.
    return destKind < kDriverDir9x || destKind > kDriverDirV3;
}

// Returns how many tables will take the extra file: 2 when both the 9x and the NT driver are
// installed, 0 when there is none or its name is refused.
int AddExtraSetupFile(Setup& setup) {
    std::string ini = setup.PathIn(kSourceDir, "orv2.ini");
    if (!FileThere(ini)) return 0;
    char name[MAX_PATH] = {};
    GetPrivateProfileStringA("Setup", "Install", "", name, MAX_PATH, ini.c_str());
    // A bare file name of the package only: a path would install (and at removal delete)
    // files outside the product's folders.
    if (!name[0] || strpbrk(name, "\\/:") || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
    if (!FileThere(setup.PathIn(kSourceDir, DiskName(name)))) return 0;
    setup.extraFile = name;
    return (setup.has9x ? 1 : 0) + (setup.hasNT ? 1 : 0);
}

bool EntrySource(const Setup& setup, const FileEntry& entry, std::string& path) {
    path = setup.PathIn(entry.sourceKind, DiskName(entry.source));
    if (FileThere(path)) return true;
    if (!entry.installed.empty()) {
        path = setup.PathIn(entry.sourceKind, DiskName(entry.installed));
        if (FileThere(path)) return true;
    }
    return false;
}

// Returns FALSE only when a required file fails; an optional one is skipped silently when missing
// and with a warning when it cannot be copied. A `postpone` of 0 copies now and turns to the
// restart if the target is in use, a positive one goes straight to the restart, and a negative one
// copies now without that second chance.
static BOOL CopyTableFile(Setup& setup, const FileEntry& entry, int version, int postpone) {
    std::string source;
    bool required = entry.flags & kRequired;
    if (!EntrySource(setup, entry, source)) {
        if (!required) return TRUE;
        SetupError(IDS_FILE_OPEN_FAILED, {entry.source, SystemErrorText(ERROR_FILE_NOT_FOUND)});
        return FALSE;
    }
    std::string name = DiskName(entry.InstalledName());
    int versionKind = VersionDestKind(entry.destKind, version);
    if ((entry.flags & kSkipWhenInVersionDir) && FileThere(setup.PathIn(versionKind, name))) return TRUE;
    // A file that would load libraries from anywhere but beside it (a build's folder, a
    // shared temporary folder) is not installed: that folder could be another user's.
    if (std::string why; !LoadsOnlyFromItsFolder(source, why)) {
        const std::string target = setup.PathIn(PlainDestKind(entry.destKind), name);
        const std::string reason = PathForMessage(target.c_str()) + ", since " + why;
        if (required) {
            SetupError(IDS_FILE_COPY_FAILED, {entry.InstalledName(), reason});
            return FALSE;
        }
        SetupMessage(IDS_FILE_COPY_FAILED, MB_ICONWARNING, {entry.InstalledName(), reason});
        return TRUE;
    }
    // Runs at most twice: a second round always has p = 1, and only p = 0 can ask for another.
    for (int p = postpone;; p = 1) {
        // On NT a postponed file is aimed at the version folder, a direct copy at the plain driver
        // folder. FilesAwaitRestart looks for the same version folder paths, so the two must stay
        // in step.
        std::string target =
            setup.PathIn(p > 0 && setup.IsNT() ? versionKind : PlainDestKind(entry.destKind), name);
        bool copied = false;
        // The copy's own cause (a full disk, say), not that of the look at the target after it.
        DWORD error = ERROR_SUCCESS;
        if (p > 0) {
            copied = CopyForRestart(setup, source, target);
            error = copied ? ERROR_SUCCESS : GetLastError();
            if (copied) setup.installed.restartNeeded = true;
        } else {
            CreateDirectoryA(setup.Folder(PlainDestKind(entry.destKind)).c_str(), nullptr);
            // Three tries, with half a second after each sharing violation, give a program that is
            // just closing the file up to 1.5 seconds.
            for (int attempt = 0; attempt < 3 && !copied; ++attempt) {
                copied = CopyFileA(source.c_str(), target.c_str(), FALSE);
                error = copied ? ERROR_SUCCESS : GetLastError();
                // A target that cannot be overwritten but already has the same contents counts as
                // copied, which spares a needless restart.
                copied = copied || (FileThere(target) && SameContents(source, target));
                if (!copied && error == ERROR_SHARING_VIOLATION) Sleep(500);
            }
            // CopyFileA carries the source's attributes over; a read-only mark from the package
            // would block the next replacement.
            if (copied) SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        if (copied) return TRUE;
        // A file in use waits for the restart; a file that cannot be written at all fails
        // the installation at once, so that it rolls back rather than waiting for a
        // restart that could not help.
        if (p == 0 && error == ERROR_SHARING_VIOLATION) continue;
        std::string reason = PathForMessage(target.c_str()) + SystemErrorText(error);
        if (required) {
            SetupError(IDS_FILE_COPY_FAILED, {entry.InstalledName(), reason});
            return FALSE;
        }
        SetupMessage(IDS_FILE_COPY_FAILED, MB_ICONWARNING, {entry.InstalledName(), reason});
        return TRUE;
    }
}

// Stops at the first required file that fails and leaves the files copied before it in place;
// undoing them is up to the caller.
BOOL CopyTableFiles(Setup& setup, const FileTable& table, CopyPass pass, int version, int postpone) {
    for (const FileEntry& e : table) {
        if (e.flags & kTableEnd) break;
        if (e.source.empty()) continue;
        bool member = pass == kDriverPass ? InDriverPass(e.destKind, version) : InProgramPass(setup, e.destKind);
        if (member && !CopyTableFile(setup, e, version, postpone)) return FALSE;
    }
    return TRUE;
}

// Collects the installed names of the files that belong to one driver version. With `create` set,
// each file must already be in the plain driver folder or be one that may be created there, so the
// copying has to come first. On failure the list is emptied, so no partial list gets out.
bool DependentFiles(Setup& setup, const FileTable& table, int version, bool create, std::vector<std::string>& list) {
    list.clear();
    const char* skipped[2] = {};
    if (version == 2) skipped[0] = "orvgraf2-NT.dll", skipped[1] = "orvint2-NT.dll";
    if (version == 3) skipped[0] = "orvgraf2-2K.dll", skipped[1] = "orvint2-2K.dll";
    for (const FileEntry& e : table) {
        if (e.flags & kTableEnd) break;
        if (e.source.empty()) continue;
        bool member = version == 0 ? e.destKind == kDriverDir9x
                                   : e.destKind == kDriverDirNT || (version == 2 && e.destKind == kDriverDirV2) ||
                                         (version == 3 && e.destKind == kDriverDirV3);
        if (!member) continue;
        // The comparison is with the source name, since both builds of such a library have the
        // same installed name.
        if ((skipped[0] && EqualNoCase(e.source, skipped[0])) || (skipped[1] && EqualNoCase(e.source, skipped[1])))
            continue;
        std::string source;
        // A file the package lacks is left out, unless it is one that can be created empty.
        if (!EntrySource(setup, e, source) && !(e.flags & kCreateWhenMissing)) continue;
        const std::string& name = e.InstalledName();
        bool listed = false;
        // Names are compared without case, so an extra file called LICENSE.RTF does not list
        // license.rtf twice.
        for (const std::string& l : list) listed |= EqualNoCase(l, name);
        if (listed) continue;
        if (create) {
            std::string target = setup.PathIn(PlainDestKind(e.destKind), DiskName(name));
            if (!FileThere(target) && (e.flags & kCreateWhenMissing)) {
                // CREATE_NEW never truncates a file that appeared in the meantime. If the creation
                // fails, the check below reports the missing file.
                HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
                if (file != INVALID_HANDLE_VALUE) {
                    DWORD written = 0;
                    size_t dot = name.find_last_of('.');
                    if (dot != std::string::npos && EqualNoCase(name.substr(dot), ".ini"))
                        WriteFile(file, ";", 1, &written, nullptr);
                    CloseHandle(file);
                }
            }
            if (!FileThere(target)) {
                SetupError(IDS_FILE_MISSING, {target});
                list.clear();
                return false;
            }
        }
        list.push_back(name);
    }
    return true;
}

// The names waiting in the session manager's list of renames, lower case.
static std::vector<std::string> PendingTargets() {
    std::vector<std::string> names;
    LPCTSTR current = nullptr, target = nullptr;
    CPendingRenames renames;
    for (BOOL more = renames.GetFirst(&current, &target); more; more = renames.GetNext(&current, &target)) {
        if (current) names.push_back(Lower(FileTitle(current)));
        if (target) names.push_back(Lower(FileTitle(target)));
    }
    return names;
}

// Tells whether the table's files could be replaced now, without a restart. It changes the disk in
// one way: the targets it tries lose their read-only and other attributes, even if the answer is
// FALSE.
BOOL CanReplaceFiles(Setup& setup, const FileTable& table) {
    std::vector<std::string> pending = PendingTargets();
    for (const FileEntry& e : table) {
        if (e.flags & kTableEnd) break;
        if (e.source.empty()) continue;
        std::string name = DiskName(e.InstalledName());
        // Only the names are compared, not the folders: a waiting rename of a file with the same
        // name elsewhere also gives FALSE.
        for (const std::string& p : pending)
            if (p == Lower(name)) return FALSE;
        std::vector<int> kinds = {PlainDestKind(e.destKind)};
        // On NT a driver file may also lie in a version folder, where a loaded driver can hold it
        // open, so those copies are tried too.
        if (setup.IsNT() && e.destKind == kDriverDir9x) kinds.push_back(kDriverDir9xVersion);
        if (setup.IsNT() && e.destKind == kDriverDirNT) kinds.insert(kinds.end(), {kDriverDirV2, kDriverDirV3});
        std::string source;
        bool haveSource = EntrySource(setup, e, source);
        for (int kind : kinds) {
            if (setup.Folder(kind).empty()) continue;
            std::string target = setup.PathIn(kind, name);
            if (!FileThere(target)) continue;
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
            // Opening for writing with no sharing fails while another program has the file open.
            // OPEN_EXISTING leaves the contents untouched.
            HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                continue;
            }
            // A locked file is no obstacle when it already equals the one to install. Without a
            // source to compare it with, it counts as one.
            if (!haveSource || !SameContents(source, target)) return FALSE;
        }
    }
    return TRUE;
}

// Compares full lower-case paths, unlike CanReplaceFiles, so only renames or deletions of the
// product's own destinations count.
BOOL FilesAwaitRestart(Setup& setup) {
    if (!setup.IsNT()) return FALSE;
    std::vector<std::string> destinations;
    auto collect = [&](const FileTable& table, int version) {
        for (const FileEntry& e : table) {
            if (e.flags & kTableEnd) break;
            if (!e.source.empty() && e.destKind >= 0)
                destinations.push_back(Lower(setup.PathIn(VersionDestKind(e.destKind, version), DiskName(e.InstalledName()))));
        }
    };
    if (setup.has9x) collect(Table9x(setup), 0);
    if (setup.hasNT) {
        // The NT table is collected once per driver version, because the version decides which
        // folder a plain driver file ends up in.
        collect(TableNT(setup), 2);
        if (setup.levelNT > 1) collect(TableNT(setup), 3);
    }
    LPCTSTR current = nullptr, target = nullptr;
    CPendingRenames renames;
    for (BOOL more = renames.GetFirst(&current, &target); more; more = renames.GetNext(&current, &target)) {
        // An entry without a target is a deletion, and then the file to be deleted is the one that
        // matters.
        std::string what = Lower(target && *target ? target : current ? current : "");
        bool deletion = !target || !*target;
        // A rename whose source file is gone can no longer change anything at the restart, so it
        // does not count as waiting.
        if (!deletion && !(current && FileThere(current))) continue;
        for (const std::string& d : destinations)
            if (d == what) return TRUE;
    }
    return FALSE;
}
