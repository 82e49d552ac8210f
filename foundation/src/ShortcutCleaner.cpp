/*
 * Deletes the shortcuts of one product version from a programs folder, and the subfolders this
 * leaves empty. A clean call picks the folder and its registry root, RemoveShortcuts walks the
 * tree, and the V1 and V2 classes judge each link by resolving it and comparing the target with
 * their file list. One link object, made in the constructor, is reloaded for every link, so COM
 * must be initialized before construction and stay so until destruction.
 */
#include "ShellFolders.h"
#include <win/codepage.h>
#include <win/spool.h>
#include <win/version.h>
#include "ShortcutCleaner.h"

#include <objbase.h>
#include <tchar.h>

#include <string>

#include "FileList.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"
#include "ShellLink.h"
#include "StringUtil.h"
#include "OsLevels.h"

namespace {

// The closing nullptr ends the loop in IsShortcutTo, so keep it last when adding names.
const LPCTSTR kVersion1Files[] = {TEXT("orv1.chm"),     TEXT("orv1.hlp"),     TEXT("orvdis1.exe"), TEXT("orvdis1a.exe"),
                                  TEXT("orve1.doc"),    TEXT("orvinst1.exe"), TEXT("orvread1.txt"), nullptr};
const LPCTSTR kVersion2Files[] = {TEXT("orv2.chm"),     TEXT("orv2.hlp"),     TEXT("orvdis2a.exe"), TEXT("orve2.doc"),
                                  TEXT("orvinst2.exe"), TEXT("orvread2.txt"), nullptr};

const TCHAR kShellFoldersKey[] = TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");

// A path equals the folder or lies below it: the prefix ends at a separator.
bool IsInFolder(LPCTSTR path, LPCTSTR folder) {
    int n = lstrlen(folder);
    while (n > 0 && folder[n - 1] == '\\') --n;
    return n > 0 && _tcsnicmp(path, folder, n) == 0 && (path[n] == 0 || path[n] == '\\');
}

// The name is one whole part of the path, in exact case.
bool HasPathPart(LPCTSTR path, LPCTSTR name) {
    int n = lstrlen(name);
    if (n == 0) return false;
    // Moves on one character after a partial hit: for Jobs in C:\Jobs2\Jobs the first hit fails at
    // the 2 and the second one matches.
    for (LPCTSTR at = path; (at = _tcsstr(at, name)) != nullptr; ++at) {
        bool starts = at == path || at[-1] == '\\';
        bool ends = at[n] == 0 || at[n] == '\\';
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

// Failures are not reported here; they leave an empty directory or a null interface, which IsValid
// checks before a clean starts.
CShortcutCleaner::CShortcutCleaner(int version) : version_(version) {
    if (!GetSystemDirectory(systemDir_, MAX_PATH)) systemDir_[0] = 0;
    if (OsLevelNT()) {
        TCHAR dir[MAX_PATH];
        DWORD needed = 0;
        if (GetPrinterDriverDirectory(nullptr, const_cast<LPTSTR>(TEXT("Windows NT x86")), 1,
                                      reinterpret_cast<LPBYTE>(dir), sizeof(dir), &needed)) {
            JoinPath(dir, TEXT("2"), driverDir2_);
            JoinPath(dir, TEXT("3"), driverDir3_);
        }
    }
    // Both interfaces belong to the same object, so loading a file through file_ sets what link_
    // returns. After a failed query file_ is null, which keeps the destructor from releasing it.
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLink,
                                   reinterpret_cast<void**>(&link_))) &&
        FAILED(link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_))))
        file_ = nullptr;
}

CShortcutCleaner::~CShortcutCleaner() {
    if (file_) file_->Release();
    if (link_) link_->Release();
}

BOOL CShortcutCleaner::IsValid() const { return systemDir_[0] && link_ && file_; }

// The base takes no link as the product's; the version classes answer from their own lists.
BOOL CShortcutCleaner::IsProductShortcut(LPCTSTR) { return FALSE; }

void CShortcutCleaner::CleanCommonPrograms() {
    TCHAR folder[MAX_PATH];
    if (IsValid() && GetShellFolder(HKEY_LOCAL_MACHINE, TEXT("Common Programs"), folder) > 0) {
        root_ = HKEY_LOCAL_MACHINE;
        RemoveShortcuts(folder);
    }
}

// The root is stored first because IsShellFolder reads it during the walk. The Run entries are
// handled even when the root has no Programs folder: version 2 passes orvdis2.exe and
// orvdis2a.exe.
void CShortcutCleaner::CleanUserPrograms(HKEY root) {
    if (!IsValid()) return;
    TCHAR folder[MAX_PATH];
    root_ = root;
    if (GetShellFolder(root, TEXT("Programs"), folder) > 0) RemoveShortcuts(folder);
    if (version_ > 0) {
        TCHAR program[32];
        _sntprintf(program, 32, TEXT("orvdis%d.exe"), version_);
        CVtInstallation::RemoveRun(root, program);
        _sntprintf(program, 32, TEXT("orvdis%da.exe"), version_);
        CVtInstallation::RemoveRun(root, program);
    }
}

// Looks under both the machine and the root being cleaned, so a folder registered in either one is
// kept. A key that does not open is skipped.
BOOL CShortcutCleaner::IsShellFolder(LPCTSTR folder) const {
    for (HKEY root : {HKEY_LOCAL_MACHINE, root_}) {
        CRegistryKey key;
        if (!key.OpenRead(root, kShellFoldersKey)) continue;
        LPCTSTR value = nullptr;
        for (LPCTSTR name = key.FirstString(&value); name; name = key.NextString(&value))
            if (value && lstrcmpi(value, folder) == 0) return TRUE;
    }
    return FALSE;
}

// Subfolders are handled before their parent is checked, so a parent whose only content was
// emptied subfolders can go too.
void CShortcutCleaner::RemoveShortcuts(LPCTSTR folder) {
    if (!folder || !*folder) return;
    CFileList entries;
    const int count = entries.Find(folder, TRUE, TRUE);
    for (int i = 0; i < count; ++i) {
        const WIN32_FIND_DATA* entry = entries.GetEntry(i);
        LPCTSTR path = entries.GetPath(i);
        if (!entry || !path) continue;
        std::basic_string<TCHAR> full = path;
        if (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            RemoveShortcuts(full.c_str());
            continue;
        }
        // The length test keeps the suffix pointer inside the name and passes over a file named
        // just .lnk.
        int length = lstrlen(entry->cFileName);
        if (length > 4 && lstrcmpi(entry->cFileName + length - 4, TEXT(".lnk")) == 0 && IsProductShortcut(full.c_str()))
            DeleteFileQuiet(full.c_str(), TRUE);
    }
    // The count was taken before any deletion, so a folder that was already empty stays, as does a
    // registered shell folder.
    if (count <= 0 || IsShellFolder(folder)) return;
    CFileList left;
    // Lists the folder afresh, since the first listing still holds the entries just deleted.
    if (left.Find(folder, TRUE, TRUE) == 0) DeleteDirectoryTree(folder, TRUE);
}

// Reads the path stored in the link without resolving it, so the target need not exist any more. A
// link without a working folder still succeeds and leaves that text empty.
BOOL CShortcutCleaner::ResolveLink(LPCTSTR link, LPTSTR target, LPTSTR workingDir) {
    target[0] = workingDir[0] = 0;
    if (!link_ || !file_) return FALSE;
#ifdef UNICODE
    std::u16string wide = link;
#else
    std::u16string wide = orv::AnsiToWide(link);
#endif
    if (FAILED(file_->Load(wide.c_str(), STGM_READ)) || FAILED(link_->GetPath(target, MAX_PATH, nullptr, 0)))
        return FALSE;
    link_->GetWorkingDirectory(workingDir, MAX_PATH);
    return TRUE;
}

// The target's directory must be the system or a driver directory, and its file name must be in
// the list. For V1, orv1.hlp in the system directory matches, while the same name elsewhere does
// not. An explorer.exe target is judged by its working folder instead, wherever the program lies.
BOOL CShortcutCleaner::IsShortcutTo(LPCTSTR link, const LPCTSTR* files) {
    TCHAR target[MAX_PATH], workingDir[MAX_PATH];
    if (!ResolveLink(link, target, workingDir)) return FALSE;
    // Cuts the target in two in place: target keeps the directory and name points at the file
    // part. A link without a file path has no separator and is refused.
    LPTSTR slash = _tcsrchr(target, '\\');
    if (!slash) return FALSE;
    *slash = 0;
    LPCTSTR name = slash + 1;
    if (lstrcmpi(target, systemDir_) == 0 || (driverDir2_[0] && lstrcmpi(target, driverDir2_) == 0) ||
        (driverDir3_[0] && lstrcmpi(target, driverDir3_) == 0))
        for (const LPCTSTR* file = files; *file; ++file)
            if (lstrcmpi(name, *file) == 0) return TRUE;
    // An explorer window on the product's folders. The folder names must be whole parts
    // of the working folder: an empty or partial name would take every explorer shortcut.
    if (lstrcmpi(name, TEXT("explorer.exe")) == 0 && Identity().appDir[0])
        return IsInFolder(workingDir, Identity().appDir) || HasPathPart(workingDir, Identity().jobsFolderName);
    return FALSE;
}

BOOL CShortcutCleanerV1::IsProductShortcut(LPCTSTR link) { return IsShortcutTo(link, kVersion1Files); }
BOOL CShortcutCleanerV2::IsProductShortcut(LPCTSTR link) { return IsShortcutTo(link, kVersion2Files); }
