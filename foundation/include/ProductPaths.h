// Where the system's files live: the printer-driver directory of the running Windows
// family and of a print server, the registry paths of the product's printers, the user's
// jobs, auto-save and data folders; and the file operations left for later: the lists the
// dispatcher carries out at its next start, and those Windows carries out at the next
// restart (CPendingRenames).
#pragma once

#include <win/types.h>

#include <string>

#include "FileList.h"
#include "IniFile.h"
#include "RegistryKey.h"

// Each returns the length of its result in a MAX_PATH output, 0 (empty output) for none.
// A result that would not fit is refused, never cut.
int GetDriverDir(LPCTSTR fileName, LPTSTR output);
// The server may be given with or without its leading "\\".
int GetServerDriverDir(LPCTSTR server, LPCTSTR fileName, LPTSTR output);
int Get9xDriverDir(LPCTSTR fileName, LPTSTR output);
// The version folder of the driver directory ("3" or "2"), computed once.
LPCTSTR GetDriverVersionDir();
int GetPrinterKeyPath(LPCTSTR printer, LPTSTR output);
int GetDestPrinterKeyPath(LPCTSTR printer, LPCTSTR destination, LPTSTR output);

// The jobs folder: the user's JobsDir when the value exists (an empty one switches the
// folder off, even when the machine names one), else the machine's JobsDir, else the
// root's documents folder joined with the jobs-folder name. The folder is created.
int GetJobsDir(HKEY root, LPTSTR output);
// Stores a folder value of the jobs and auto-save kind: one inside the machine root or the
// root's user's documents relative to them (REG_EXPAND_SZ), so that a copied or restored
// root keeps its folders in itself; any other as written. Nonzero for success.
int StoreFolderValue(CRegistryKey& key, HKEY root, LPCTSTR name, LPCTSTR folder);
int GetUserJobsDir(LPTSTR output);
BOOL SetJobsDir(LPCTSTR path);
// The auto-save folder: AutoSaveDir of the printer's (or the user's) key, else, when no
// such value exists, the jobs folder joined with the auto-save name; empty while the jobs
// folder is off. The folder is created.
int GetAutoSaveDir(HKEY root, LPCTSTR printer, LPTSTR output);
int GetUserAutoSaveDir(LPTSTR output);
// The same; when no folder is answered, `why` says why in words, naming the folder as the
// system spells it (UTF-8): which folder another user owns or others can write, which
// could not be made and the system's reason, or which is too long for a path here (under a
// code page of several bytes a character, fewer than MAX_PATH characters may not fit; the
// folder is never cut, which would make it another). Empty when the folder is switched off.
int GetUserAutoSaveDir(LPTSTR output, std::string& why);
BOOL SetAutoSaveDir(LPCTSTR path);
// Whether a PDF may be saved as the file the user named: its folder is judged as the
// auto-save folder is (another user's, or one others can write, is not used), and the name
// is free or a regular file that can be made writable. A link there is left alone, since it
// could lead to any file of the user's; a pipe or a device is no place for a PDF. Otherwise
// false with `why` in words, naming the place (UTF-8).
BOOL UsableOutputFile(LPCTSTR path, std::string& why);
int GetDataDir(HKEY root, LPCTSTR fileName, LPTSTR output);
int GetUserDataDir(LPTSTR output);

// The module's file name, always terminated; the length.
int GetModulePath(HMODULE module, LPSTR buffer, int size);
int GetModulePath(HMODULE module, LPWSTR buffer, int size);

// The current directory is the printer-driver directory while the object lives.
class CDriverDirScope : public CCurrentDirectory {
public:
    CDriverDirScope();
};

// Operations for the dispatcher's next start, under the machine's product key.
enum PendingDeleteKind { kPendingDir = 1, kPendingDirIfEmpty = 2, kPendingFile = 3 };
// 1 when recorded or already recorded; 0 when the key cannot be made or 99 entries of the
// kind are taken.
BOOL AddPendingDelete(LPCTSTR path, int kind);
BOOL AddPendingRename(LPCTSTR currentPath, LPCTSTR newPath);

// Operations for the next restart: the session manager's list on the NT family, the
// "rename" section of wininit.ini on Windows 95/98/Me.
class CPendingRenames {
public:
    CPendingRenames();
    BOOL ReplaceAtReboot(LPCTSTR existing, LPCTSTR target);
    BOOL DeleteAtReboot(LPCTSTR path);
    // The NT family's pending list, pair by pair; a deletion has a null target. Prefixes
    // "\??\", "\\?\", "!\??\" and "\\?\UNC\" are stripped. Nonzero while a pair comes.
    BOOL GetFirst(LPCTSTR* current, LPCTSTR* target, DWORD* size = nullptr);
    BOOL GetNext(LPCTSTR* current, LPCTSTR* target);

private:
    CIniFile wininit_;
    CRegistryKey sessionManager_;
    std::basic_string<TCHAR> list_;
    size_t cursor_ = 0;
};

CPendingRenames& PendingRenames();

#define ORV_SESSION_MANAGER_KEY TEXT("SYSTEM\\CurrentControlSet\\Control\\Session Manager")
