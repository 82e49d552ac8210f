#include "SystemUtil.h"

#include <tchar.h>

#include <cstdlib>

#include "ErrorReport.h"
#include "InterimOsLevels.h"
#include "RegistryKey.h"

DWORD ExpandEnvironmentInPlace(LPTSTR buffer, DWORD size) {
    TCHAR* copy = _tcsdup(buffer);
    if (!copy) {
        ErrorBoxText(TEXT("_tcsdup failed"));
        return 0;
    }
    DWORD needed = ExpandEnvironmentStrings(copy, buffer, size);
    free(copy);
    return needed;
}

int DeleteRegKeyTree(HKEY root, LPCTSTR subKey) {
    // On the 9x family one delete takes the whole tree; the NT family deletes only keys
    // without subkeys, so the tree is taken apart from its leaves.
    if (OsLevel9x()) return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
    {
        CRegistryKey key;
        if (!key.Open(KEY_READ | DELETE, root, subKey)) return 0;
        while (key.EnumSubKey(0)) {
            CRegistryKey::String child = key.EnumSubKey(0);
            if (!DeleteRegKeyTree(key.GetKey(), child.c_str())) return 0;
            if (!key.RefreshInfo()) return 0;
        }
    }
    return RegDeleteKey(root, subKey) == ERROR_SUCCESS;
}

int GetComputerNameStr(LPTSTR output) {
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerName(output, &size)) {
        output[0] = 0;
        return 0;
    }
    return static_cast<int>(_tcslen(output));
}

int GetUserNameStr(LPTSTR output) {
    DWORD size = UNLEN + 1;
    if (!GetUserName(output, &size)) {
        output[0] = 0;
        return 0;
    }
    return static_cast<int>(_tcslen(output));
}

int EnablePrivilege(LPCTSTR name, BOOL enable) {
    if (OsLevel9x()) return 1;
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValue(nullptr, name, &privileges.Privileges[0].Luid)) return 0;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, FALSE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return 0;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    // The call succeeds also for a privilege the account lacks; the last error tells.
    int ok = AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
}

int RebootWindows() {
    if (!EnablePrivilege(TEXT("SeShutdownPrivilege"), TRUE)) return 0;
    ExitWindowsEx(EWX_REBOOT, 0);
    return 1;
}
