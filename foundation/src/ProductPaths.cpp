#include "ProductPaths.h"

#include <shlobj.h>
#include <tchar.h>
#include <win/error.h>
#include <win/places.h>
#include <win/spool.h>
#include <win/resources.h>
#include <win/version.h>
#include <win/codepage.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "ErrorReport.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "PrinterKeyName.h"
#include "PrinterUtil.h"
#include "ProductIdentity.h"
#include "ShellFolders.h"

namespace {

using tstring = std::basic_string<TCHAR>;

int Put(const tstring& text, LPTSTR output) {
    if (text.size() >= MAX_PATH) {
        output[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    lstrcpyn(output, text.c_str(), MAX_PATH);
    return static_cast<int>(text.size());
}

int Levels(int* levelNT) {
    int level9x = 0;
    GetOsVersion(&level9x, levelNT, nullptr, nullptr);
    return level9x;
}

// The spooler's printer-driver directory of an environment on this machine; empty when
// the spooler cannot tell it.
tstring EnvironmentDriverDir(bool for9x) {
    TCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    LPTSTR environment = const_cast<LPTSTR>(for9x ? TEXT("Windows 4.0") : TEXT("Windows NT x86"));
    if (!GetPrinterDriverDirectory(nullptr, environment, 1, reinterpret_cast<LPBYTE>(folder), sizeof folder, &needed))
        return {};
    folder[MAX_PATH - 1] = 0;
    return folder;
}

tstring EscapedName(LPCTSTR name) {
    tstring escaped(lstrlen(name) * 2 + 1, 0);
    EscapeKeyName(escaped.data(), static_cast<int>(escaped.size()), name);
    escaped.resize(lstrlen(escaped.c_str()));
    return escaped;
}

int JoinFile(const tstring& folder, LPCTSTR fileName, LPTSTR output) {
    if (folder.empty()) {
        output[0] = 0;
        return 0;
    }
    if (!fileName) return Put(folder, output);
    if (folder.size() >= MAX_PATH) return Put(folder, output);
    TCHAR base[MAX_PATH];
    lstrcpyn(base, folder.c_str(), MAX_PATH);
    return JoinPath(base, fileName, output);
}

// A folder of the user's inside the machine root or the user's documents is stored relative
// to them (REG_EXPAND_SZ, led by one of these), so that a root copied or restored elsewhere
// saves into its own folders, not the original's. Drive C: is the root's already.
constexpr TCHAR kInMachineRoot[] = TEXT("%MachineRoot%");
constexpr TCHAR kInDocuments[] = TEXT("%Personal%");

tstring WindowsFormOf(const std::string& native) {
#ifdef UNICODE
    return orv::ToWindowsPathW(native);
#else
    return orv::ToWindowsPath(native);
#endif
}

// Why a folder is not used that does not fit the program's MAX_PATH buffers: a cut path
// would be another folder. The length is counted in the units the buffers hold (bytes of
// the code page, where a character may take several).
std::string LengthWords(const tstring& folder) {
    return "is " + std::to_string(folder.size()) + (sizeof(TCHAR) == 1 ? " bytes" : " characters") +
           " long; at most " + std::to_string(MAX_PATH - 1) + " fit";
}

std::string TooLong(const tstring& folder) {
    std::string native;
    if (!orv::ToNativePath(folder, native)) native = "the folder";
    return native + " " + LengthWords(folder);
}

// The user's documents folder as the desktop names it now (a value published in a copied
// root would name the original's); another user's as their shell published it. One the
// desktop knows but that does not fit a path here is none, with `why` saying so.
tstring DocumentsOf(HKEY root, std::string* why = nullptr) {
    TCHAR path[MAX_PATH] = {};
    const bool found = root == HKEY_CURRENT_USER ? SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, 0, path) == S_OK
                                                 : GetShellFolder(root, TEXT("Personal"), path) > 0;
    if (found) return path;
#ifndef UNICODE
    // The wide form holds more characters than the 8-bit one holds bytes.
    WCHAR wide[MAX_PATH] = {};
    if (why && root == HKEY_CURRENT_USER && SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, wide) == S_OK)
        *why = "the documents folder " + TooLong(orv::WideToAnsi(wide));
#else
    (void)why;
#endif
    return {};
}

// What follows `base` in `folder` ("" for the folder itself, else from its backslash on),
// or false when the folder does not lie in it. Names are compared as the file system does.
bool RestIn(const tstring& folder, const tstring& base, tstring& rest) {
    if (base.size() < 3 || folder.compare(0, base.size(), base) != 0 ||
        (folder.size() > base.size() && folder[base.size()] != '\\'))
        return false;
    rest = folder.substr(base.size());
    return true;
}

// Reads a folder value: 1 with the text when it is a non-empty string, 0 when it exists
// otherwise (empty, too long, another type), -1 when there is none or its place is unknown.
// A folder too long for the output is never cut (that would be another folder): `why`, when
// given, says so.
int ReadFolderValue(CRegistryKey& key, LPCTSTR name, LPTSTR output, HKEY root = HKEY_CURRENT_USER,
                    std::string* why = nullptr) {
    output[0] = 0;
    BYTE* data = nullptr;
    DWORD type = 0;
    if (!key.GetKey() || !key.QueryValue(name, &data, &type, nullptr)) return -1;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return 0;
    tstring text = reinterpret_cast<LPCTSTR>(data);
    if (type == REG_EXPAND_SZ) {
        tstring rest;
        if (RestIn(text, kInMachineRoot, rest)) text = WindowsFormOf(orv::MachineRoot()) + rest;
        else if (RestIn(text, kInDocuments, rest)) {
            std::string documentsWhy;
            const tstring documents = DocumentsOf(root, &documentsWhy);
            if (documents.empty() && documentsWhy.empty()) return -1;
            if (documents.empty()) {
                // Known but too long: the folder inside it is the user's choice, not absent.
                if (why) *why = documentsWhy;
                return 0;
            }
            text = documents + rest;
        }
    }
    if (text.size() >= MAX_PATH) {
        if (why) *why = TooLong(text);
        return 0;
    }
    if (text.empty()) return 0;
    lstrcpyn(output, text.c_str(), MAX_PATH);
    return 1;
}

// The jobs and auto-save folders receive the user's documents and the files written beside
// them: one another user made, or can change (a documents folder several users share), is
// judged as a machine root is and not used; the save goes where one without a folder goes.
// Said once a process for each folder; `whyNot`, when given, is told each time.
bool UsableFolder(LPCTSTR folder, std::string* whyNot) {
    std::string native, why;
    if (!orv::ToNativePath(tstring(folder), native) || orv::TrustedPath(native, why)) return true;
    if (whyNot) *whyNot = why;
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    if (told.insert(native).second)
        std::fprintf(stderr, "orbisk2: folder %s not used for documents: %s\n", native.c_str(), why.c_str());
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// The folder made when missing and judged; `why`, when given, says why it is not used.
int Created(LPTSTR output, std::string* why) {
    if (!output[0]) return 0;
    if (!IsDirectory(output) && !CreateDirectories(output)) {
        if (why) {
            const DWORD error = GetLastError();
            std::string native;
            if (!orv::ToNativePath(tstring(output), native)) native = "the folder";
            *why = native + " could not be made (" + SystemSentence(error) + ")";
        }
        output[0] = 0;
        return 0;
    }
    if (!UsableFolder(output, why)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

// No path removes the user's value (the default folder returns); an empty one switches
// the folder off.
BOOL StoreUserFolder(LPCTSTR name, LPCTSTR path) {
    if (!path) {
        CUserProductKey key(1);
        if (key.GetKey()) key.DeleteValue(name);
        return 1;
    }
    // A folder too long for a path here could be used only cut, as another folder.
    if (const tstring folder = path; folder.size() >= MAX_PATH) {
        const std::string why = "it " + LengthWords(folder);
#ifdef UNICODE
        ErrorBoxId(IDS_FOLDER_TOO_LONG, path, orv::Utf8ToWide(why).c_str());
#else
        ErrorBoxId(IDS_FOLDER_TOO_LONG, path, orv::Utf8ToAnsi(why).c_str());
#endif
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (!CreateDirectories(path)) return 0;
    CUserProductKey key(1);
    return StoreFolderValue(key, HKEY_CURRENT_USER, name, path);
}

}  // namespace

LPCTSTR GetDriverVersionDir() {
    static const tstring version = [] {
        tstring driverDir = EnvironmentDriverDir(false);
        TCHAR module[MAX_PATH];
        DWORD n = GetModuleFileName(nullptr, module, MAX_PATH);
        if (n > 0 && n < MAX_PATH && !driverDir.empty()) {
            tstring folder(static_cast<LPCTSTR>(module), FindFileName(module));
            if (!folder.empty()) folder.pop_back();
            if (folder.size() > driverDir.size() &&
                lstrcmpi(folder.substr(0, driverDir.size()).c_str(), driverDir.c_str()) == 0 &&
                folder[driverDir.size()] == '\\') {
                int number = _ttoi(FindFileName(folder.c_str()));
                if (number > 0) return tstring(FindFileName(folder.c_str()));
            }
        }
        return tstring(GetInstalledDriverVersion());
    }();
    return version.c_str();
}

int GetDriverDir(LPCTSTR fileName, LPTSTR output) {
    int levelNT = 0;
    bool is9x = Levels(&levelNT) != 0;
    tstring folder = EnvironmentDriverDir(is9x);
    if (!folder.empty() && !is9x) folder += levelNT == 1 ? tstring(TEXT("\\2")) : TEXT("\\") + tstring(GetDriverVersionDir());
    return JoinFile(folder, fileName, output);
}

int GetServerDriverDir(LPCTSTR server, LPCTSTR fileName, LPTSTR output) {
    while (server && *server == '\\') ++server;
    if (!server || !*server) {
        output[0] = 0;
        return 0;
    }
    int levelNT = 0;
    bool is9x = Levels(&levelNT) != 0;
    tstring folder = TEXT("\\\\") + tstring(server) + TEXT("\\print$\\");
    if (is9x) folder += TEXT("win40\\0");
    else if (levelNT == 1) folder += TEXT("w32x86\\2");
    else folder += TEXT("w32x86\\") + tstring(GetDriverVersionDir());
    return JoinFile(folder, fileName, output);
}

int Get9xDriverDir(LPCTSTR fileName, LPTSTR output) {
    tstring folder = EnvironmentDriverDir(true);
    if (!folder.empty()) folder += TEXT("\\0");
    return JoinFile(folder, fileName, output);
}

int GetPrinterKeyPath(LPCTSTR printer, LPTSTR output) {
    tstring path = tstring(ORV_PRODUCT_KEY_PATH) + TEXT("\\Voridevoda");
    if (printer && *printer) path += TEXT("\\") + EscapedName(printer);
    return Put(path, output);
}

int GetDestPrinterKeyPath(LPCTSTR printer, LPCTSTR destination, LPTSTR output) {
    TCHAR printerPath[MAX_PATH];
    if (!GetPrinterKeyPath(printer, printerPath)) {
        output[0] = 0;
        return 0;
    }
    tstring path = tstring(printerPath) + TEXT("\\DestPrinters");
    if (destination && *destination) path += TEXT("\\") + EscapedName(destination);
    return Put(path, output);
}

namespace {

int JobsDir(HKEY root, LPTSTR output, std::string* why) {
    CUserProductKey user(0, root);
    int state = ReadFolderValue(user, TEXT("JobsDir"), output, root, why);
    if (state == 0) return 0;  // the user switched the jobs folder off, or it does not fit
    if (state < 0) {
        CProductKey machine(0);
        state = ReadFolderValue(machine, TEXT("JobsDir"), output, HKEY_CURRENT_USER, why);
        if (state == 0) return 0;
        if (state < 0) {
            TCHAR personal[MAX_PATH];
            const TCHAR* name = Identity().jobsFolderName;
            if (!GetShellFolder(root, TEXT("Personal"), personal)) {
                if (why && root == HKEY_CURRENT_USER) DocumentsOf(root, why);
                output[0] = 0;
                return 0;
            }
            if (!*name || !JoinPath(personal, name, output)) {
                if (why && *name) *why = TooLong(tstring(personal) + TEXT("\\") + name);
                output[0] = 0;
                return 0;
            }
        }
    }
    return Created(output, why);
}

int AutoSaveDir(HKEY root, LPCTSTR printer, LPTSTR output, std::string* why) {
    CRegistryKey key;
    if (printer && *printer) {
        TCHAR path[MAX_PATH];
        if (GetPrinterKeyPath(printer, path)) key.Open(KEY_READ, HKEY_CURRENT_USER, path);
    } else {
        key.OpenRead(root, ORV_PRODUCT_KEY_PATH);
    }
    int state = ReadFolderValue(key, TEXT("AutoSaveDir"), output, root, why);
    if (state == 0) return 0;
    if (state < 0) {
        TCHAR jobs[MAX_PATH], name[80] = {};
        HINSTANCE resources = Identity().resourceInstance;
        if (resources) LoadString(resources, IDS_AUTOSAVE_FOLDER, name, 80);
        // Without a jobs folder there is no auto-save folder: a bare name would land in
        // whatever the current directory is.
        if (!name[0] || !JobsDir(root, jobs, why)) {
            output[0] = 0;
            return 0;
        }
        if (!JoinPath(jobs, name, output)) {
            if (why) *why = TooLong(tstring(jobs) + TEXT("\\") + name);
            output[0] = 0;
            return 0;
        }
    }
    return Created(output, why);
}

}  // namespace

int StoreFolderValue(CRegistryKey& key, HKEY root, LPCTSTR name, LPCTSTR folder) {
    if (!key.GetKey()) return 0;
    tstring text = folder, rest;
    // The root before the documents: documents kept inside the root go with its copies.
    if (*folder && RestIn(text, WindowsFormOf(orv::MachineRoot()), rest)) text = kInMachineRoot + rest;
    else if (*folder && RestIn(text, DocumentsOf(root), rest)) text = kInDocuments + rest;
    else return key.SetString(name, folder);
    return key.SetValue(name, REG_EXPAND_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(TCHAR)));
}

int GetJobsDir(HKEY root, LPTSTR output) { return JobsDir(root, output, nullptr); }

int GetUserJobsDir(LPTSTR output) { return GetJobsDir(HKEY_CURRENT_USER, output); }

BOOL SetJobsDir(LPCTSTR path) { return StoreUserFolder(TEXT("JobsDir"), path); }

int GetAutoSaveDir(HKEY root, LPCTSTR printer, LPTSTR output) { return AutoSaveDir(root, printer, output, nullptr); }

int GetUserAutoSaveDir(LPTSTR output) { return GetAutoSaveDir(HKEY_CURRENT_USER, nullptr, output); }

int GetUserAutoSaveDir(LPTSTR output, std::string& why) {
    why.clear();
    return AutoSaveDir(HKEY_CURRENT_USER, nullptr, output, &why);
}

BOOL SetAutoSaveDir(LPCTSTR path) { return StoreUserFolder(TEXT("AutoSaveDir"), path); }

BOOL UsableOutputFile(LPCTSTR path, std::string& why) {
    std::string native;
    if (!orv::ToNativePath(tstring(path), native)) {
        why = "the name has no place on this computer";
        return FALSE;
    }
    const std::string folder = native.substr(0, native.find_last_of('/') == 0 ? 1 : native.find_last_of('/'));
    if (!orv::TrustedPath(folder, why)) return FALSE;
    struct stat st;
    if (lstat(native.c_str(), &st) != 0) {
        if (errno == ENOENT) return TRUE;
        why = native + ": " + std::strerror(errno);
        return FALSE;
    }
    if (S_ISLNK(st.st_mode)) {
        why = native + " is a symbolic link, which could lead to any file of yours";
        return FALSE;
    }
    if (!S_ISREG(st.st_mode)) {
        why = native + " is no regular file (" + (S_ISFIFO(st.st_mode) ? "a pipe" : "a folder or a device") + ")";
        return FALSE;
    }
    if (!MakeFileWritable(path)) {
        why = native + " cannot be written (" + SystemSentence(GetLastError()) + ")";
        return FALSE;
    }
    return TRUE;
}

int GetDataDir(HKEY root, LPCTSTR fileName, LPTSTR output) {
    CUserProductKey key(0, root);
    if (ReadFolderValue(key, TEXT("DataDir"), output) <= 0) return 0;
    if (!fileName) return lstrlen(output);
    tstring folder = output;
    return JoinFile(folder, fileName, output);
}

int GetUserDataDir(LPTSTR output) { return GetDataDir(HKEY_CURRENT_USER, nullptr, output); }

template <typename Char, typename Get>
static int ModulePathInto(HMODULE module, Char* buffer, int size, Get get) {
    if (!buffer || size < 1) return 0;
    DWORD n = get(module, buffer, static_cast<DWORD>(size - 1));
    if (n > static_cast<DWORD>(size - 1)) n = size - 1;
    buffer[n] = 0;
    return static_cast<int>(n);
}

int GetModulePath(HMODULE module, LPSTR buffer, int size) {
    return ModulePathInto(module, buffer, size, GetModuleFileNameA);
}
int GetModulePath(HMODULE module, LPWSTR buffer, int size) {
    return ModulePathInto(module, buffer, size, GetModuleFileNameW);
}

static tstring DriverDirForScope() {
    TCHAR folder[MAX_PATH];
    return GetDriverDir(nullptr, folder) ? tstring(folder) : tstring();
}

CDriverDirScope::CDriverDirScope() : CCurrentDirectory(nullptr) {
    tstring folder = DriverDirForScope();
    if (!folder.empty()) SetCurrentDirectory(folder.c_str());
}

BOOL AddPendingDelete(LPCTSTR path, int kind) {
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, TEXT("%s\\Delete"), ORV_PRODUCT_KEY_PATH)) return 0;
    LPCTSTR format = kind == kPendingDir ? TEXT("Dir%d") : kind == kPendingDirIfEmpty ? TEXT("IfEmptyDir%d")
                                                                                       : TEXT("File%d");
    // The whole range is searched for the path before a number is taken: with a gap left
    // by a finished entry, the path may already stand under a later number.
    int freeNumber = 0;
    for (int n = 1; n <= 99; ++n) {
        TCHAR name[32];
        wsprintf(name, format, n);
        BYTE* data = nullptr;
        DWORD type = 0;
        if (!key.QueryValue(name, &data, &type, nullptr)) {
            if (!freeNumber) freeNumber = n;
        } else if ((type == REG_SZ || type == REG_EXPAND_SZ) && lstrcmpi(reinterpret_cast<LPCTSTR>(data), path) == 0) {
            return 1;
        }
    }
    if (!freeNumber) return 0;
    TCHAR name[32];
    wsprintf(name, format, freeNumber);
    return key.SetString(name, path);
}

BOOL AddPendingRename(LPCTSTR currentPath, LPCTSTR newPath) {
    CRegistryKey key;
    return key.Create(HKEY_LOCAL_MACHINE, TEXT("%s\\Rename"), ORV_PRODUCT_KEY_PATH) &&
           key.SetString(currentPath, newPath);
}

CPendingRenames& PendingRenames() {
    static CPendingRenames instance;
    return instance;
}

CPendingRenames::CPendingRenames() {
    TCHAR windows[MAX_PATH], path[MAX_PATH];
    UINT n = GetWindowsDirectory(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH && JoinPath(windows, TEXT("wininit.ini"), path)) wininit_.SetPath(path);
}

static tstring ShortPathOf(LPCTSTR path) {
    TCHAR shortPath[MAX_PATH];
    DWORD n = GetShortPathName(path, shortPath, MAX_PATH);
    return n > 0 && n < MAX_PATH ? tstring(shortPath) : tstring(path);
}

BOOL CPendingRenames::ReplaceAtReboot(LPCTSTR existing, LPCTSTR target) {
    int levelNT = 0;
    if (!Levels(&levelNT)) return MoveFileEx(existing, target, MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING);
    tstring existingShort = ShortPathOf(existing);
    bool made = false;
    if (GetFileAttributes(target) == INVALID_FILE_ATTRIBUTES) {
        HANDLE file = CreateFile(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            made = true;
        }
    }
    tstring targetShort = ShortPathOf(target);
    if (made) DeleteFile(target);
    if (!wininit_.WriteString(TEXT("rename"), targetShort.c_str(), existingShort.c_str())) return 0;
    // The file gets its long name from the dispatcher after the restart, but only when the
    // target's short and long names differ: for a name that is its own short name, the
    // dispatcher's rename would delete the file just put in place.
    if (lstrcmpi(targetShort.c_str(), target) != 0) return AddPendingRename(targetShort.c_str(), target);
    return 1;
}

BOOL CPendingRenames::DeleteAtReboot(LPCTSTR path) {
    int levelNT = 0;
    if (!Levels(&levelNT)) return MoveFileEx(path, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    tstring shortPath = ShortPathOf(path);
    if (!wininit_.GetString(TEXT("rename"), TEXT("NUL"))) return wininit_.WriteString(TEXT("rename"), TEXT("NUL"), shortPath.c_str());
    for (int n = 1; n <= 32766; ++n) {
        TCHAR key[16];
        wsprintf(key, TEXT("NUL%d"), n);
        if (wininit_.GetString(TEXT("rename"), key)) continue;
        if (!wininit_.WriteString(TEXT("rename"), key, shortPath.c_str())) return 0;
        // Windows reads every "NUL=" line of the section; the profile functions can write
        // only one, so the numbered key is renamed in the file itself.
        if (wininit_.RewriteEntry(TEXT("rename"), key, TEXT("NUL")) > 0) return 1;
        wininit_.DeleteKey(TEXT("rename"), key);
        return 0;
    }
    return 0;
}

BOOL CPendingRenames::GetFirst(LPCTSTR* current, LPCTSTR* target, DWORD* size) {
    if (size) *size = 0;
    list_.clear();
    cursor_ = 0;
    int levelNT = 0;
    if (Levels(&levelNT)) return 0;
    sessionManager_.Close();  // opened afresh: the list changes between walks
    if (!sessionManager_.OpenRead(HKEY_LOCAL_MACHINE, ORV_SESSION_MANAGER_KEY)) return 0;
    DWORD bytes = 0;
    LPCTSTR data = sessionManager_.GetMultiString(TEXT("PendingFileRenameOperations"), &bytes);
    if (!data) return 0;
    if (size) *size = bytes;
    // The walk stops at the value's size: registry data need not end in two NULs. Each
    // path loses its long-path prefix here, so that a UNC path keeps its two backslashes.
    const size_t chars = bytes / sizeof(TCHAR);
    for (size_t at = 0; at < chars;) {
        size_t end = at;
        while (end < chars && data[end]) ++end;
        list_ += StripLongPathPrefix(std::basic_string<TCHAR>(data + at, end - at).c_str());
        list_.push_back(0);
        at = end + 1;
    }
    return GetNext(current, target);
}

BOOL CPendingRenames::GetNext(LPCTSTR* current, LPCTSTR* target) {
    auto take = [this]() -> LPCTSTR {
        if (cursor_ >= list_.size()) return nullptr;
        size_t end = list_.find(TCHAR(0), cursor_);  // found: the list ends in a NUL of ours
        LPCTSTR text = list_.c_str() + cursor_;
        cursor_ = end + 1;
        return *text ? text : nullptr;
    };
    if (cursor_ >= list_.size()) return 0;
    LPCTSTR from = take();
    LPCTSTR to = take();
    if (current) *current = from;
    if (target) *target = to;
    return from || to;
}
