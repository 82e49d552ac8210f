// The system's traces outside its product key: the dispatcher's App Paths and Run
// entries, the Uninstall entry, the machine settings, the user folders and the shared files.
#include "Installation.h"

#include <tchar.h>

#include <string>
#include <vector>

#include <win/logon.h>

#include "DispatcherClient.h"
#include "ErrorReport.h"
#include "PathFunctions.h"
#include "PrinterList.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "ShellFolders.h"
#include "StringUtil.h"
#include "SystemUtil.h"
#include "CodePageText.h"
#include "TitleUtil.h"
#include "OsLevels.h"

namespace {

using tstring = std::basic_string<TCHAR>;

#define APP_PATHS_KEY TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths")
#define RUN_KEY TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Run")
#define UNINSTALL_KEY TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")

bool ContainsNoCase(LPCTSTR text, LPCTSTR part) {
    return text && LowerText(text).find(LowerText(part)) != tstring::npos;
}

// The dispatcher's command line, empty when the driver directory is unknown.
tstring DispatcherCommand(LPCTSTR arguments) {
    TCHAR command[MAX_PATH];
    if (!BuildDispatcherCommand(arguments, command)) return {};
    return command;
}

// The names of the subkeys of root\path whose value (the default value when name is
// null) contains the text, without case.
std::vector<tstring> SubKeysWhereValueContains(HKEY root, LPCTSTR path, LPCTSTR name, LPCTSTR text) {
    std::vector<tstring> found;
    CRegistryKey parent;
    if (!parent.OpenRead(root, path)) return found;
    for (LPCTSTR sub = parent.FirstSubKey(); sub; sub = parent.NextSubKey()) {
        CRegistryKey child;
        if (!child.Open(KEY_READ, parent.GetKey(), sub)) continue;
        LPCTSTR value = name ? child.GetString(name) : child.GetDefaultString();
        if (ContainsNoCase(value, text)) found.push_back(sub);
    }
    return found;
}

std::string Narrow(LPCTSTR text) {
#ifdef UNICODE
    std::vector<char> out(4 * lstrlen(text) + 1);
    WideToAnsi(out.data(), int(out.size()), text);
    return out.data();
#else
    return text;
#endif
}

// The name of the logon start: the dispatcher's file, which no company name changes, so
// the removal finds what the setup wrote.
std::string LogonStartName() {
    std::string file = Narrow(Identity().dispatcherFile);
    return file.substr(0, file.rfind('.'));
}

}  // namespace

BOOL CVtInstallation::SetAppPathsEntry() {
    tstring command = DispatcherCommand(nullptr);
    TCHAR folder[MAX_PATH];
    if (command.empty() || !GetDriverDir(nullptr, folder)) return 0;
    tstring file = Identity().dispatcherFile;
    auto write = [&](const tstring& name) {
        CRegistryKey key;
        return key.Create(HKEY_LOCAL_MACHINE, TEXT("%s\\%s"), APP_PATHS_KEY, name.c_str()) &&
               key.SetString(nullptr, command.c_str()) && key.SetString(TEXT("Path"), folder);
    };
    BOOL ok = write(file);
    // "orvdis2a.exe" is also found as "orvdis2.exe".
    if (file.size() > 5 && lstrcmpi(file.substr(file.size() - 5).c_str(), TEXT("a.exe")) == 0)
        ok = write(file.substr(0, file.size() - 5) + TEXT(".exe")) && ok;
    return ok;
}

BOOL CVtInstallation::FindExeInRegKey(CRegistryKey& key, LPCTSTR program, LPTSTR valueName, int nameSize,
                                      LPTSTR data, int dataSize) {
    LPCTSTR text = nullptr;
    tstring wanted = LowerText(program);
    for (LPCTSTR name = key.FirstString(&text); name; name = key.NextString(&text)) {
        if (!text || LowerText(text).find(wanted) == tstring::npos) continue;
        if (valueName) lstrcpyn(valueName, name, nameSize);
        if (data) lstrcpyn(data, text, dataSize);
        return 1;
    }
    return 0;
}

BOOL CVtInstallation::FindRunEntry(HKEY root, LPCTSTR program, LPTSTR valueName, int nameSize, LPTSTR data,
                                   int dataSize) {
    CRegistryKey key;
    return key.OpenRead(root, RUN_KEY) && FindExeInRegKey(key, program, valueName, nameSize, data, dataSize);
}

BOOL CVtInstallation::SetRunEntry(HKEY root, BOOL runOnce, BOOL reportFailure) {
    TCHAR name[80];
    if (!FindRunEntry(root, Identity().dispatcherFile, name, 80, nullptr, 0))
        wsprintf(name, TEXT("%s v%d"), Identity().dispatcherTitle, 2);
    tstring command = DispatcherCommand(runOnce ? TEXT("/runonce") : nullptr);
    CRegistryKey key;
    BOOL ok = !command.empty() && key.Create(root, RUN_KEY) && key.SetString(name, command.c_str());
    if (!ok && reportFailure)
        ErrorBoxId(IDS_RUN_ENTRY_FAILED, static_cast<LPCTSTR>(Identity().appTitle),
                   static_cast<LPCTSTR>(Identity().dispatcherTitle));
    return ok;
}

int CVtInstallation::RemoveRun(HKEY root, LPCTSTR program) {
    if (!program || !*program) return 0;
    CRegistryKey key;
    if (!key.Open(KEY_READ | KEY_SET_VALUE, root, RUN_KEY)) return 0;
    int removed = 0;
    TCHAR name[256];
    // A value that cannot be deleted would be found again: the search stops there.
    while (FindExeInRegKey(key, program, name, 256, nullptr, 0) && key.DeleteValue(name)) ++removed;
    return removed;
}

BOOL CVtInstallation::SetLogonStart() {
    TCHAR command[MAX_PATH * 2];
    if (!FindRunEntry(HKEY_LOCAL_MACHINE, Identity().dispatcherFile, nullptr, 0, command, MAX_PATH * 2)) return 0;
    return orv::SetLogonStart(LogonStartName(), Narrow(command));
}

BOOL CVtInstallation::RemoveLogonStart() { return orv::RemoveLogonStart(LogonStartName()); }

int CVtInstallation::RemoveAppPaths(LPCTSTR text) {
    if (!text || !*text) return 0;  // an empty text would match every program's entry
    int removed = 0;
    for (const auto& sub : SubKeysWhereValueContains(HKEY_LOCAL_MACHINE, APP_PATHS_KEY, nullptr, text))
        if (DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (tstring(APP_PATHS_KEY) + TEXT("\\") + sub).c_str())) ++removed;
    return removed;
}

BOOL CVtInstallation::WriteUninstallEntry() {
    TCHAR setup[MAX_PATH];
    if (!GetDriverDir(TEXT("orvinst2.exe"), setup)) return 0;
    // Quoted: a folder with blanks in it must not split the command.
    tstring command = TEXT("\"") + tstring(setup) + TEXT("\" /uninstall");
    CRegistryKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, TEXT("%s\\%s"), UNINSTALL_KEY, Identity().appTitleFull)) return 0;
    key.SetString(TEXT("DisplayName"), Identity().appTitleFull);
    key.SetString(TEXT("UninstallString"), command.c_str());
    return 1;
}

int CVtInstallation::RemoveUninstall(LPCTSTR text) {
    if (!text || !*text) return 0;
    int removed = 0;
    for (const auto& sub : SubKeysWhereValueContains(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, TEXT("UninstallString"), text))
        if (DeleteRegKeyTree(HKEY_LOCAL_MACHINE, (tstring(UNINSTALL_KEY) + TEXT("\\") + sub).c_str())) ++removed;
    return removed;
}

int CVtInstallation::RenameUninstall(LPCTSTR text, LPCTSTR suffix) {
    if (!text || !*text || !suffix || !*suffix) return 0;
    int changes = 0;
    for (const auto& sub : SubKeysWhereValueContains(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, TEXT("UninstallString"), text)) {
        tstring path = tstring(UNINSTALL_KEY) + TEXT("\\") + sub;
        {
            CRegistryKey key;
            if (!key.OpenWrite(HKEY_LOCAL_MACHINE, path.c_str())) continue;
            LPCTSTR display = key.GetString(TEXT("DisplayName"));
            if (display && *display && !_tcsstr(display, suffix)) {
                tstring renamed = tstring(display) + TEXT(" ") + suffix;
                if (key.SetString(TEXT("DisplayName"), renamed.c_str())) ++changes;
            }
        }
        if (!_tcsstr(sub.c_str(), suffix)) {
            tstring renamed = sub + TEXT(" ") + suffix;
            CRegistryKey parent;
            if (parent.OpenWrite(HKEY_LOCAL_MACHINE, UNINSTALL_KEY) &&
                RenameRegKey(parent.GetKey(), sub.c_str(), renamed.c_str()))
                ++changes;
        }
    }
    return changes;
}

BOOL CVtInstallation::InstallMachineSettings(BOOL startDispatcher, LPCTSTR arguments, LPTSTR commandLine) {
    CProductKey product(1);
    BOOL ok = product.GetKey() && product.SetDword(TEXT("Version"), 512);
    ok = WriteUninstallEntry() && ok;
    TCHAR ini[MAX_PATH];
    if (GetDriverDir(ORV_SETTINGS_INI, ini)) ImportIni(ini, HKEY_LOCAL_MACHINE, nullptr);
    // With a buffer the command line is only handed back, for a caller that starts it later.
    if (startDispatcher) StartDispatcher(arguments, commandLine);
    return ok;
}

BOOL CVtInstallation::InitUserFoldersFor(HKEY root) {
    if (!root) return 1;
    CUserProductKey key(1, root);
    if (!key.GetKey()) return 0;
    TCHAR folder[MAX_PATH];
    // Only a folder found is stored: an empty answer may come from a documents folder that
    // is unknown for the moment, and storing it would switch the folder off for good.
    if (GetJobsDir(root, folder) && !StoreFolderValue(key, root, TEXT("JobsDir"), folder)) return 0;
    if (GetAutoSaveDir(root, nullptr, folder) && !StoreFolderValue(key, root, TEXT("AutoSaveDir"), folder)) return 0;
    return 1;
}

BOOL CVtInstallation::InitUserFolders() { return InitUserFoldersFor(HKEY_CURRENT_USER); }

int GetProgramGroupDir(HKEY root, LPTSTR output) {
    TCHAR programs[MAX_PATH];
    if (!GetShellFolder(root, TEXT("Programs"), programs)) {
        output[0] = 0;
        return 0;
    }
    return JoinPath(programs, Identity().appTitleFull, output);
}

int GetUserProgramGroupDir(LPTSTR output) { return GetProgramGroupDir(HKEY_CURRENT_USER, output); }

int CVtInstallation::RegisterSharedDlls() {
    TCHAR dir[MAX_PATH];
    int count = 0;
    if (GetDriverDir(nullptr, dir)) count += RegisterSharedDllsFor(Identity().environment, dir);
    if (OsLevelNT() && Get9xDriverDir(nullptr, dir)) count += RegisterSharedDllsFor(TEXT("Windows 4.0"), dir);
    return count;
}

int CVtInstallation::RegisterSharedDllsFor(LPCTSTR environment, LPCTSTR driverDir) {
    CRegistryKey list;
    if (!list.Create(HKEY_LOCAL_MACHINE, TEXT("%s\\SharedDlls"), ORV_PRODUCT_KEY_PATH)) return 0;
    CSharedDllsKey counts;
    if (!counts.GetKey()) return 0;
    TCHAR pattern[32];
    _sntprintf(pattern, 32, TEXT("l????%dn.dll"), 12);
    pattern[31] = 0;
    int count = 0;
    TCHAR path[MAX_PATH];
    CDriverList drivers;
    for (const DRIVER_INFO_3* driver = drivers.GetFirst(environment); driver; driver = drivers.GetNext()) {
        if (!driver->pName || lstrcmpi(driver->pName, Identity().driverName) != 0 || !driver->pDependentFiles) continue;
        for (LPCTSTR file = driver->pDependentFiles; *file; file += lstrlen(file) + 1) {
            // A dependent file may be given with its folder; only its name counts here.
            LPCTSTR name = FindFileName(file);
            if (WildcardMatch(pattern, name) && JoinPath(driverDir, name, path) && AddSharedDllEntry(list, counts, path))
                ++count;
        }
    }
    if (OsLevelNT() && GetSystemFilePath(ORV_RESOURCE_LIBRARY, path) && AddSharedDllEntry(list, counts, path))
        ++count;
    return count;
}

BOOL CVtInstallation::AddSharedDllEntry(CRegistryKey& productList, CRegistryKey& windowsCounts, LPCTSTR path) {
    if (!FileExists(path, FALSE) || productList.ValueExists(path)) return 0;
    if (!productList.SetDword(path, 1)) return 0;
    DWORD before = windowsCounts.GetDword(path, 0);
    return windowsCounts.SetDword(path, before + 1);
}

int CVtInstallation::RemoveSharedDlls(LPCTSTR keyPath, int mode) {
    CRegistryKey list;
    if (!list.OpenWrite(HKEY_LOCAL_MACHINE, TEXT("%s\\SharedDlls"), keyPath)) return 0;
    CSharedDllsKey counts;
    if (!counts.GetKey()) return 0;
    std::vector<tstring> files;
    DWORD value = 0;
    for (LPCTSTR name = list.LastDword(&value); name; name = list.PrevDword(&value)) files.push_back(name);
    int count = 0;
    for (const auto& file : files) {
        // A file without a Windows count was never counted for us: it stays.
        DWORD before = counts.GetDword(file.c_str(), 0);
        if (!list.DeleteValue(file.c_str()) || before == 0 || counts.Release(file.c_str()) != 0) continue;
        if (DeleteFileQuiet(file.c_str(), TRUE)) {
            ++count;
        } else if (mode == 1) {
            if (PendingRenames().DeleteAtReboot(file.c_str())) ++count;
            else ErrorBoxId(IDS_FILE_DELETE_FAILED, file.c_str(), GetLastErrorText());
        } else if (mode == 2) {
            // No box, but no orphan either: the dispatcher deletes it at its next start.
            AddPendingDelete(file.c_str(), kPendingFile);
        } else {
            ErrorBoxId(IDS_FILE_DELETE_FAILED, file.c_str(), GetLastErrorText());
        }
    }
    return count;
}
