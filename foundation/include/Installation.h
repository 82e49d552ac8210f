// CVtInstallation: the operations that write and remove the system's traces outside its
// own product key (App Paths, Run and Uninstall entries, user folders, shared files,
// machine settings), and the settings INI import. All are stateless.
#pragma once

#include <win/types.h>

#include "StringIds.h"

class CRegistryKey;

class CVtInstallation {
public:
    // Applies "orv2.ini" to the product key under the root, or to one printer's key, and
    // records the file's digest under IniHash once the import has run. Entries outside
    // the product's own keys, of unknown syntax or too long are passed over. Returns the
    // number of entries passed over.
    static int ImportIni(LPCTSTR path, HKEY root, LPCTSTR printer);
    static int ApplyIniSection(LPCTSTR file, LPCTSTR section, HKEY root, LPCTSTR printer);

    // The dispatcher's entries.
    static BOOL SetAppPathsEntry();
    static BOOL SetRunEntry(HKEY root, BOOL runOnce, BOOL reportFailure);
    static BOOL FindRunEntry(HKEY root, LPCTSTR program, LPTSTR valueName, int nameSize, LPTSTR data, int dataSize);
    static BOOL FindExeInRegKey(CRegistryKey& key, LPCTSTR program, LPTSTR valueName, int nameSize, LPTSTR data,
                                int dataSize);
    static int RemoveRun(HKEY root, LPCTSTR program);
    static int RemoveAppPaths(LPCTSTR text);
    // The machine's Run entry at work in the user's session: the session starts its
    // dispatcher command at each logon (so jobs kept from an earlier session are offered).
    // Without a Run entry of the dispatcher nothing is written.
    static BOOL SetLogonStart();
    static BOOL RemoveLogonStart();

    // The Uninstall entry.
    static BOOL WriteUninstallEntry();
    static int RemoveUninstall(LPCTSTR text);
    static int RenameUninstall(LPCTSTR text, LPCTSTR suffix);

    // Machine and user settings.
    // With startDispatcher the dispatcher is started with the arguments and waited for, or
    // only its command line written to commandLine (MAX_PATH characters) when one is given.
    static BOOL InstallMachineSettings(BOOL startDispatcher = FALSE, LPCTSTR arguments = nullptr,
                                       LPTSTR commandLine = nullptr);
    static BOOL InitUserFolders();
    static BOOL InitUserFoldersFor(HKEY root);

    // Shared files: the product's list and the Windows counts. RegisterSharedDlls lists the
    // language libraries of the product's installed drivers (and on the NT family the 9x
    // drivers' too, and the resource library of the system folder); the number newly listed.
    static int RegisterSharedDlls();
    static int RegisterSharedDllsFor(LPCTSTR environment, LPCTSTR driverDir);
    static BOOL AddSharedDllEntry(CRegistryKey& productList, CRegistryKey& windowsCounts, LPCTSTR path);
    static int RemoveSharedDlls(LPCTSTR keyPath, int mode);

    // Deletes the root's SendTo shortcuts to printers that are gone, and to the product's
    // printers (all, or the one named, without case); the number deleted. Shortcuts to
    // anything else stay.
    static int RemoveSendTo(HKEY root, LPCTSTR printer);
};

// Asks every top-level window of the class (without case) to quit; with a wait, serves
// messages until each is gone, the wait has passed or this thread is asked to quit.
void CloseWindowsOfClass(LPCTSTR className, DWORD waitMs);
// The same for the dispatcher's windows.
void CloseDispatcherWindows(DWORD waitMs);

// The settings INI file "orv2.ini" in the user's jobs folder: nonzero when every write
// succeeded; 0 without a jobs folder or when a write failed.
BOOL ExportSettingsIni(int force);
// The values of an open key (and with recursion of its subkeys) under "HKLM" or "HKCU"
// and the key's full path. Excluded names are lists ended by a null entry.
BOOL ExportKeyValues(CRegistryKey& key, LPCTSTR prefix, LPCTSTR iniFile, const LPCTSTR* excludedValues,
                     BOOL recurse, const LPCTSTR* excludedSubKeys);

// The Start-menu group of the product: the root's Programs folder joined with AppTitleFull.
int GetProgramGroupDir(HKEY root, LPTSTR output);
int GetUserProgramGroupDir(LPTSTR output);

#define ORV_SETTINGS_INI TEXT("orv2.ini")
