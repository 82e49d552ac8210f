#include "PathFunctions.h"

#include <tchar.h>

#include <cstring>
#include <string>

#include <aclapi.h>
#include <shlobj.h>

#include <vector>

#include "Dll.h"
#include "ErrorReport.h"
#include "File.h"
#include "FileList.h"
#include "OsLevels.h"
#include "ProductIdentity.h"
#include "ProgressWnd.h"
#include "RegistryKey.h"
#include "TextUtil.h"
#include "WorkingFiles.h"

namespace {

// The product icon of the progress window, as window and as large icon.
constexpr int kProgressIconId = 11;

using tstring = std::basic_string<TCHAR>;

#define SHELL_FOLDERS_KEY TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")
#define WINDOWS_SETUP_KEY TEXT("Software\\Microsoft\\Windows\\CurrentVersion")

template <typename Char>
const Char* FindExtensionT(const Char* path) {
    const Char* dot = nullptr;
    const Char* p = path;
    for (; *p; ++p) {
        if (*p == '.') dot = p;
        else if (*p == '\\') dot = nullptr;
    }
    return dot ? dot : p;
}

template <typename Char>
const Char* FindFileNameT(const Char* path) {
    const Char* name = path;
    for (const Char* p = path; *p; ++p)
        if (*p == '\\') name = p + 1;
    return name;
}

// Copies a whole text into a MAX_PATH buffer, or refuses it: a cut path names another file.
int CopyPath(const tstring& text, LPTSTR output) {
    if (text.size() >= MAX_PATH) {
        output[0] = 0;
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    text.copy(output, text.size());
    output[text.size()] = 0;
    return static_cast<int>(text.size());
}

tstring Joined(LPCTSTR folder, LPCTSTR name) {
    tstring result = folder ? folder : TEXT("");
    if (!result.empty() && result.back() != '\\') result += '\\';
    return result + (name ? name : TEXT(""));
}

bool EndsInBackslash(LPCTSTR path) {
#ifdef UNICODE
    size_t n = u16len(path);
    return n && path[n - 1] == '\\';
#else
    return GetLastCharDbcs(path, -1, IsDbcsSystem()) == '\\';
#endif
}

// A symbolic link (or junction) is never entered: its target lies outside the tree.
bool IsLink(const WIN32_FIND_DATA& entry) { return entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT; }
bool IsFolder(const WIN32_FIND_DATA& entry) { return entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }

tstring FullPath(LPCTSTR path) {
    TCHAR full[MAX_PATH];
    if (!_tfullpath(full, path, MAX_PATH)) return tstring();
    return full;
}

// Searches with FindFirstFile/FindNextFile; visit returns false to stop. Returns false
// for a failed search other than the end of the listing; the last error says why.
template <typename Visit>
bool ForEachEntry(const tstring& pattern, bool& opened, Visit visit) {
    WIN32_FIND_DATA entry;
    HANDLE find = FindFirstFile(pattern.c_str(), &entry);
    opened = find != INVALID_HANDLE_VALUE;
    if (!opened) return false;
    bool ok = true;
    for (;;) {
        if (!IsDots(entry.cFileName) && !visit(entry)) {
            ok = false;
            break;
        }
        if (!FindNextFile(find, &entry)) {
            ok = GetLastError() == ERROR_NO_MORE_FILES;
            break;
        }
    }
    DWORD error = GetLastError();
    FindClose(find);
    SetLastError(error);
    return ok;
}

}  // namespace

int JoinPath(LPCTSTR folder, LPCTSTR name, LPTSTR output) {
    if (!name) name = TEXT("");
    if (_tcschr(name, ':') || _tcschr(name, '\\')) {
        if (output == name) return lstrlen(output);
        return CopyPath(name, output);
    }
    return CopyPath(Joined(folder, name), output);
}

BOOL IsPlainFileName(LPCTSTR name) {
    if (!name || !*name || IsDots(name)) return FALSE;
    return !_tcschr(name, ':') && !_tcschr(name, '\\') && !_tcschr(name, '/');
}

LPCSTR FindFileName(LPCSTR path) { return FindFileNameT(path); }
LPCWSTR FindFileName(LPCWSTR path) { return FindFileNameT(path); }
LPCSTR FindExtension(LPCSTR path) { return FindExtensionT(path); }
LPCWSTR FindExtension(LPCWSTR path) { return FindExtensionT(path); }

int GetFileTitleOnly(LPCTSTR path, LPTSTR output) {
    LPCTSTR name = FindFileName(path);
    return CopyPath(tstring(name, FindExtension(name)), output);
}

int GetDirectoryOf(LPCTSTR path, LPTSTR output) {
    if (IsDirectoryPath(path)) return CopyPath(path, output);
    tstring full = FullPath(path);
    size_t slash = full.rfind('\\');
    if (slash == tstring::npos) return CopyPath(tstring(), output);
    full.resize(slash);
    if (full.find('\\') == tstring::npos) full += '\\';  // C: becomes C:\ again
    return CopyPath(full, output);
}

BOOL MakeUniqueFileName(LPTSTR path) {
    tstring base(static_cast<LPCTSTR>(path), FindExtension(path));
    tstring extension = FindExtension(path);
    tstring candidate = path;
    for (int n = 1; n < 100000; ++n) {
        if (candidate.size() >= MAX_PATH) break;
        // Creating the file claims the name: a name found free by a test alone could be
        // taken by another process before the caller writes it.
        HANDLE file = CreateFile(candidate.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            CopyPath(candidate, path);
            return 1;
        }
        // Only a name that is taken moves on; a folder that takes no file ends the search.
        DWORD error = GetLastError();
        bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                     (error == ERROR_ACCESS_DENIED && GetFileAttributes(candidate.c_str()) != INVALID_FILE_ATTRIBUTES);
        if (!taken) return 0;
        TCHAR number[16];
        wsprintf(number, TEXT("_%d"), n);
        candidate = base + number + extension;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
}

int GetSystemFilePath(LPCTSTR name, LPTSTR output) {
    TCHAR folder[MAX_PATH];
    UINT n = GetSystemDirectory(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) {
        output[0] = 0;
        return 0;
    }
    return JoinPath(folder, name, output);
}

BOOL FileExists(LPCTSTR path, BOOL report) {
    struct _stat st;
    if (path && *path && _tstat(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG) return 1;
    if (report) ErrorBoxId(IDS_FILE_MISSING, path ? path : TEXT(""));
    return 0;
}

BOOL FileExistsIn(LPCTSTR folder, LPCTSTR name, BOOL report) {
    TCHAR path[MAX_PATH];
    if (!JoinPath(folder, name, path)) {
        if (report) ErrorBoxId(IDS_FILE_MISSING, Joined(folder, name).c_str());
        return 0;
    }
    return FileExists(path, report);
}

BOOL IsDirectoryPath(LPCTSTR path) {
    if (!path || !*path) return 0;
    if (EndsInBackslash(path)) return 1;
    struct _stat st;
    return _tstat(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

BOOL IsDirectory(LPCTSTR path) {
    if (!path || !*path) return 0;
    DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

BOOL GetFileSizeOf(LPCTSTR path, ULONGLONG* size) {
    *size = 0;
    if (FileExists(path, FALSE)) {
        HANDLE file = CreateFile(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER value;
        BOOL ok = file != INVALID_HANDLE_VALUE && GetFileSizeEx(file, &value);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (ok) {
            *size = static_cast<ULONGLONG>(value.QuadPart);
            return 1;
        }
    }
    ErrorBoxId(IDS_FILE_MISSING, path ? path : TEXT(""));
    return 0;
}

BOOL MakeDirectory(LPCTSTR path) {
    // A file of that name is in the way, not a folder already there.
    if (CreateDirectory(path, nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path))) return 1;
    ErrorBoxId(IDS_FOLDER_CREATE_FAILED, path, GetLastErrorText());
    return 0;
}

BOOL CreateDirectories(LPCTSTR path) {
    if (!path || !*path) return 1;
    tstring full = FullPath(path);
    if (full.empty()) {
        ErrorBoxId(IDS_FOLDER_CREATE_FAILED, path, GetErrorText(ERROR_FILENAME_EXCED_RANGE));
        return 0;
    }
    if (IsDirectory(full.c_str())) return 1;
    size_t position;
    if (full.compare(0, 2, TEXT("\\\\")) == 0) {
        // Server and share exist or not; they are never made.
        size_t server = full.find('\\', 2);
        if (server == tstring::npos) return 0;
        position = full.find('\\', server + 1);
    } else {
        position = full.find('\\');
    }
    while (position != tstring::npos) {
        size_t next = full.find('\\', position + 1);
        if (next == tstring::npos) break;
        tstring level = full.substr(0, next);
        if (!IsDirectory(level.c_str()) && !MakeDirectory(level.c_str())) return 0;
        position = next;
    }
    while (!full.empty() && full.back() == '\\' && full.size() > 3) full.pop_back();
    return MakeDirectory(full.c_str());
}

BOOL MakeFileWritable(LPCTSTR path) {
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) return 1;
    SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFile(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CloseHandle(file);
    return 1;
}

BOOL CopyFileQuiet(LPCTSTR source, LPCTSTR target, BOOL overwrite, BOOL quiet) {
    // The target stays until the copy replaces it: with overwrite off an existing target
    // is kept, and a failed copy leaves it as it was.
    if (overwrite) {
        DWORD attributes = GetFileAttributes(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
    }
    if (CopyFile(source, target, !overwrite)) return 1;
    if (!quiet) ErrorBoxId(IDS_FILE_COPY_FAILED, FindFileName(source), target);
    return 0;
}

BOOL CopyFileBetween(LPCTSTR sourceFolder, LPCTSTR name, LPCTSTR targetFolder, LPCTSTR newName, BOOL overwrite,
                     BOOL quiet) {
    TCHAR source[MAX_PATH], target[MAX_PATH];
    if (!JoinPath(sourceFolder, name, source) || !FileExists(source, FALSE) || !IsDirectory(targetFolder)) return 0;
    if (!JoinPath(targetFolder, newName && *newName ? newName : name, target)) return 0;
    return CopyFileQuiet(source, target, overwrite, quiet);
}

int CopyFiles(LPCTSTR source, LPCTSTR target, BOOL withSubfolders) {
    tstring pattern = IsDirectoryPath(source) ? Joined(source, TEXT("*.*")) : tstring(source);
    if (pattern.size() >= MAX_PATH) return -1;
    tstring sourceFolder(pattern.c_str(), FindFileName(pattern.c_str()));
    int count = 0;
    bool opened = false;
    bool ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        if (IsFolder(entry)) return true;
        tstring from = sourceFolder + entry.cFileName;
        tstring to = Joined(target, entry.cFileName);
        if (to.size() >= MAX_PATH || !CopyFile(from.c_str(), to.c_str(), FALSE)) {
            ErrorBoxId(IDS_FILE_COPY_FAILED, entry.cFileName, to.c_str());
            count = -1;
            return false;
        }
        ++count;
        return true;
    });
    if (!opened) return -1;
    if (count < 0) return -1;
    if (!ok) {
        ApiErrorBox(TEXT("FindNextFile"));
        return -1;
    }
    if (!withSubfolders) return count;
    ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        if (!IsFolder(entry) || IsLink(entry)) return true;
        tstring to = Joined(target, entry.cFileName);
        CreateDirectory(to.c_str(), nullptr);
        int copied = CopyFiles((sourceFolder + entry.cFileName).c_str(), to.c_str(), TRUE);
        if (copied < 0) {
            count = -1;
            return false;
        }
        count += copied;
        return true;
    });
    if (count < 0) return -1;
    if (opened && !ok) {
        ApiErrorBox(TEXT("FindNextFile"));
        return -1;
    }
    return count;
}

BOOL CopyFileWithProgress(LPCTSTR source, LPCTSTR target, LPCTSTR progressClass, UINT textId) {
    TCHAR folder[MAX_PATH], partial[MAX_PATH];
    HANDLE hold = INVALID_HANDLE_VALUE;
    if (!GetDirectoryOf(target, folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (!CreateWorkingFile(folder, partial, &hold)) return 0;
    struct Release {
        HANDLE file;
        ~Release() { CloseHandle(file); }
    } release{hold};
    HINSTANCE module = Identity().moduleInstance ? Identity().moduleInstance : GetModuleHandle(nullptr);
    CUiProgressWnd window(module, GetResourceInstance(), progressClass, Identity().appTitleFull, kProgressIconId,
                          kProgressIconId, TRUE);
    CCopyProgressWnd progress(&window);
    window.SetTextId(textId, FindFileName(target));
    File input;
    File output;
    BOOL ok = input.OpenRead(source) && output.Open(partial, FILE_OPEN_CREATE);
    DWORD size = 0;
    ok = ok && input.GetSize(&size) && output.CopyRange(input.GetHandle(), 0, size, &progress);
    DWORD error = ok ? 0 : window.IsCancelled() ? ERROR_CANCELLED : GetLastError();
    window.Destroy();
    input.Close();
    output.Close();
    if (ok) {
        DWORD attributes = GetFileAttributes(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            SetFileAttributes(target, FILE_ATTRIBUTE_NORMAL);
        ok = MoveFileEx(partial, target, MOVEFILE_REPLACE_EXISTING);
        if (!ok) error = GetLastError();
    }
    if (!ok) {
        DeleteFileQuiet(partial, TRUE);
        SetLastError(error);
    }
    return ok;
}

BOOL DeleteFileQuiet(LPCTSTR path, BOOL quiet) {
    SetFileAttributes(path, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFile(path)) return 1;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 1;
    if (!quiet) ErrorBoxId(IDS_FILE_DELETE_FAILED, path, GetLastErrorText());
    return 0;
}

BOOL DeleteDirectoryTree(LPCTSTR path, BOOL quiet) {
    tstring folder = path;
    tstring pattern = Joined(path, TEXT("*.*"));
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    int failed = 0;
    bool opened = false;
    bool ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        // Links to folders are removed as links: what they point to is not ours.
        if (IsFolder(entry) && !IsLink(entry)) return true;
        tstring file = folder + TEXT("\\") + entry.cFileName;
        // A link is deleted as it stands: making it writable would change its target.
        BOOL deleted = IsLink(entry) ? DeleteFile(file.c_str()) : DeleteFileQuiet(file.c_str(), TRUE);
        if (!deleted && entry.cAlternateFileName[0])
            deleted = DeleteFileQuiet((folder + TEXT("\\") + entry.cAlternateFileName).c_str(), TRUE);
        if (deleted) return true;
        ++failed;
        if (quiet) return true;
        ErrorBoxId(IDS_FILE_DELETE_FAILED, file.c_str(), GetLastErrorText());
        return false;
    });
    if (!opened) return 0;
    if (!ok) {
        if (!failed && !quiet) ApiErrorBox(TEXT("FindNextFile"));
        return 0;
    }
    ok = ForEachEntry(pattern, opened, [&](const WIN32_FIND_DATA& entry) {
        if (!IsFolder(entry) || IsLink(entry)) return true;
        if (DeleteDirectoryTree((folder + TEXT("\\") + entry.cFileName).c_str(), quiet)) return true;
        ++failed;
        return quiet != FALSE;
    });
    if (opened && !ok) {
        if (!failed && !quiet) ApiErrorBox(TEXT("FindNextFile"));
        return 0;
    }
    if (failed) return 0;
    RemoveDirectory(folder.c_str());
    return 1;
}

int GetTempFileNameEx(LPCTSTR folder, LPTSTR output) {
    TCHAR temp[MAX_PATH];
    output[0] = 0;
    if (!folder) {
        DWORD n = GetTempPath(MAX_PATH, temp);
        if (n == 0 || n >= MAX_PATH) return 0;
        folder = temp;
    }
    if (!GetTempFileName(folder, TEXT("~ORV"), 0, output)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

int GetTempFileNameDefault(LPTSTR output) { return GetTempFileNameEx(nullptr, output); }

int CreateWorkingFile(LPCTSTR folder, LPTSTR output, HANDLE* hold) {
    output[0] = 0;
    if (hold) *hold = INVALID_HANDLE_VALUE;
    const UINT start = (GetTickCount() ^ GetCurrentProcessId() ^ GetCurrentThreadId()) & 0xFFFF;
    for (UINT i = 0; i < 0x10000; ++i) {
        TCHAR name[16], path[MAX_PATH];
        wsprintf(name, TEXT("~OR%X.tmp"), ((start + i) & 0xFFFF) ? (start + i) & 0xFFFF : 1u);
        if (!JoinPath(folder, name, path)) return 0;
        // Made and held in one step: no clean-up can take it between the two.
        HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return 0;
        }
        if (hold) HoldWorkingFile(file, path);
        if (hold) *hold = file;
        else CloseHandle(file);
        lstrcpyn(output, path, MAX_PATH);
        return lstrlen(output);
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

int RemoveLeftWorkingFiles(LPCTSTR folder) { return RemoveRecordedWorkingFiles(folder); }

namespace {

int ReadShellFolder(HKEY root, LPCTSTR valueName, LPTSTR output) {
    output[0] = 0;
    CRegistryKey key;
    if (!key.Open(KEY_READ, root, SHELL_FOLDERS_KEY)) return 0;
    if (!key.ReadString(valueName, output, MAX_PATH, FALSE)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

}  // namespace

int GetShellFolder(HKEY root, LPCTSTR valueName, LPTSTR output) {
    if (int length = ReadShellFolder(root, valueName, output)) return length;
    // The user's shell publishes the folders at the first ask of a session, as a logon does.
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE) return 0;
    orv::PublishShellFolders();
    return ReadShellFolder(root, valueName, output);
}

int GetUserShellFolder(LPCTSTR valueName, LPTSTR output) { return GetShellFolder(HKEY_CURRENT_USER, valueName, output); }

int GetCommonProgramsDir(LPTSTR output) {
    return GetShellFolder(HKEY_LOCAL_MACHINE, TEXT("Common Programs"), output);
}

BOOL IsShellFolderOf(HKEY root, LPCTSTR path) {
    CRegistryKey key;
    if (!key.Open(KEY_READ, root, SHELL_FOLDERS_KEY)) return 0;
    LPCTSTR text = nullptr;
    for (LPCTSTR name = key.FirstString(&text); name; name = key.NextString(&text))
        if (text && lstrcmpi(text, path) == 0) return 1;
    return 0;
}

BOOL IsCommonShellFolder(LPCTSTR path) { return IsShellFolderOf(HKEY_LOCAL_MACHINE, path); }

int GetWindowsSetupValue(LPCTSTR valueName, LPTSTR output, BOOL expand) {
    output[0] = 0;
    CRegistryKey key;
    if (!key.Open(KEY_READ, HKEY_LOCAL_MACHINE, WINDOWS_SETUP_KEY)) return 0;
    if (!key.ReadString(valueName, output, MAX_PATH, expand)) {
        output[0] = 0;
        return 0;
    }
    return lstrlen(output);
}

namespace {

using SetSecurityFn = DWORD(WINAPI*)(LPTSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);

// The DACL every granted entry gets: everyone may read, write and execute (never delete,
// change the permissions or take ownership); administrators, the system and an entry's
// creator keep full control.
std::vector<BYTE> EveryoneDacl() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY,
                             creator = {{0, 0, 0, 0, 0, 3}};
    struct Entry {
        PSID sid;
        DWORD mask;
        DWORD flags;
    };
    Entry entries[4] = {};
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &entries[0].sid);
    entries[0].mask = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &entries[1].sid);
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &entries[2].sid);
    AllocateAndInitializeSid(&creator, 1, 0, 0, 0, 0, 0, 0, 0, 0, &entries[3].sid);  // CREATOR OWNER
    entries[1].mask = entries[2].mask = entries[3].mask = FILE_ALL_ACCESS;
    entries[0].flags = entries[1].flags = entries[2].flags = inherit;
    entries[3].flags = inherit | INHERIT_ONLY_ACE;
    DWORD size = sizeof(ACL);
    for (const Entry& e : entries) size += e.sid ? offsetof(ACCESS_ALLOWED_ACE, SidStart) + GetLengthSid(e.sid) : 0;
    std::vector<BYTE> dacl(size);
    auto* acl = reinterpret_cast<PACL>(dacl.data());
    bool ok = InitializeAcl(acl, size, ACL_REVISION);
    for (const Entry& e : entries) {
        ok = ok && e.sid && AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.sid);
        if (e.sid) FreeSid(e.sid);
    }
    if (!ok) dacl.clear();
    return dacl;
}

BOOL GrantTree(SetSecurityFn setSecurity, LPCTSTR path, PACL dacl) {
    tstring own = path;
    if (setSecurity(own.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    if (!IsDirectory(path)) return 1;
    CFileList entries;
    if (entries.Find(path, TRUE, TRUE) < 0) return 0;
    for (int i = 0; i < entries.GetCount(); ++i) {
        const WIN32_FIND_DATA* entry = entries.GetEntry(i);
        if (!entry || IsDots(entry->cFileName) || IsLink(*entry)) continue;
        LPCTSTR entryPath = entries.GetPath(i);
        if (!entryPath) return 0;  // a path too long to name is a failure, not a skip
        tstring child = entryPath;
        if (!GrantTree(setSecurity, child.c_str(), dacl)) return 0;
    }
    return 1;
}

}  // namespace

BOOL GrantEveryoneAccess(LPCTSTR path) {
    if (OsLevel9x() || !path) return 0;
    CDll advapi(TEXT("advapi32.dll"), TRUE);
#ifdef UNICODE
    auto setSecurity = advapi.GetProc<SetSecurityFn>("SetNamedSecurityInfoW");
#else
    auto setSecurity = advapi.GetProc<SetSecurityFn>("SetNamedSecurityInfoA");
#endif
    if (!setSecurity) return 0;
    std::vector<BYTE> dacl = EveryoneDacl();
    if (dacl.empty()) return 0;
    return GrantTree(setSecurity, path, reinterpret_cast<PACL>(dacl.data()));
}
