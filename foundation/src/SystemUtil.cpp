#include "SystemUtil.h"

#include <win/error.h>
#include <win/memory.h>
#include <win/time.h>
#include <win/environment.h>
#include <win/version.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/security.h>
#include <win/user.h>

#include <tchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "OsLevels.h"
#include "RegistryKey.h"
#include "ProductIdentity.h"
#include "ProgressWnd.h"

void* AllocMem(size_t size, BOOL zero) {
    void* block = malloc(size ? size : 1);
    if (!block) {
        ErrorBoxText(TEXT("malloc failed"));
        return nullptr;
    }
    if (zero) memset(block, 0, size);
    return block;
}

void FreeMem(void* block) { free(block); }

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

int GetModuleDir(LPTSTR output) {
    TCHAR path[MAX_PATH];
    output[0] = 0;
    DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 0;
    TCHAR* slash = _tcsrchr(path, TEXT('\\'));
    if (!slash) return 0;
    slash[1] = 0;
    lstrcpy(output, path);
    return static_cast<int>(_tcslen(output));
}

int GetDevicePath(LPTSTR output) {
    output[0] = 0;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, TEXT("Software\\Microsoft\\Windows\\CurrentVersion"), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0;
    DWORD largest = 0;
    LONG info = RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &largest,
                                nullptr, nullptr);
    // Twice the largest value leaves room for the expansion; the expansion is checked anyway.
    DWORD chars = info == ERROR_SUCCESS ? largest / sizeof(TCHAR) * 2 + MAX_PATH : 0;
    TCHAR* buffer = chars ? static_cast<TCHAR*>(calloc(chars, sizeof(TCHAR))) : nullptr;
    if (!buffer) {
        RegCloseKey(key);
        if (chars) ReportNoMemory(TEXT("could not allocate a buffer for DevicePath"));
        return 0;
    }
    DWORD type = 0, bytes = (chars - 1) * sizeof(TCHAR);
    LONG read = RegQueryValueEx(key, TEXT("DevicePath"), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    RegCloseKey(key);
    int length = 0;
    // Registry data need not end with a NUL: the buffer is one character longer than read.
    if (read == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
        buffer[bytes / sizeof(TCHAR)] = 0;
        DWORD needed = ExpandEnvironmentInPlace(buffer, chars);
        // A result that did not fit leaves the buffer as it was: nothing is taken from it.
        if (needed && needed <= chars) {
            if (TCHAR* end = _tcschr(buffer, TEXT(';'))) *end = 0;
            length = static_cast<int>(_tcslen(buffer));
            if (length < MAX_PATH) lstrcpy(output, buffer);
            else length = 0;
        }
    }
    free(buffer);
    return length;
}

namespace {

// The time a wait has left, with tick counts that may wrap: only the difference counts.
DWORD Remaining(DWORD start, DWORD timeout) {
    if (timeout == INFINITE) return INFINITE;
    DWORD elapsed = GetTickCount() - start;
    return elapsed >= timeout ? 0 : timeout - elapsed;
}

bool Signalled(DWORD result, DWORD count) {
    return result < WAIT_OBJECT_0 + count || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count);
}

DWORD SignalledIndex(DWORD result) { return result >= WAIT_ABANDONED_0 ? result - WAIT_ABANDONED_0 : result; }

}  // namespace

int WaitWithProgress(const HANDLE* handles, int count, BOOL waitAll, DWORD timeout, LPCTSTR windowClass,
                     LPCTSTR title, LPCTSTR text, LPCTSTR buttonText) {
    if (count <= 0) return 1;
    if (Signalled(WaitForMultipleObjects(count, handles, waitAll, 0), count)) return 1;
    // With wait-for-all the objects are taken one by one as they come, so the list
    // shrinks to the ones still awaited.
    std::vector<HANDLE> remaining(handles, handles + count);
    const DWORD start = GetTickCount();
    const bool finite = timeout != INFINITE;
    const ProductIdentity& id = Identity();
    CUiProgressWnd progress(id.moduleInstance, id.resourceInstance, windowClass, title, 11, 11, TRUE, buttonText);
    if (text) progress.SetText(TEXT("%s"), text);
    if (finite) {
        // The bar runs over the time-out; the timer wakes the wait at least once a second.
        progress.SetRange(0, static_cast<int>(std::min<DWORD>(timeout, 0x7FFFFFFF)), 1);
        if (progress.GetSafeHwnd()) SetTimer(progress.GetSafeHwnd(), 1, 1000, nullptr);
    }
    progress.Show(TRUE);
    int result = 0;
    while (progress.Update()) {
        DWORD left = finite ? Remaining(start, timeout) : INFINITE;
        if (finite) progress.SetPos(static_cast<int>(std::min<DWORD>(GetTickCount() - start, 0x7FFFFFFF)));
        if (left == 0) break;
        DWORD n = static_cast<DWORD>(remaining.size());
        DWORD r = MsgWaitForMultipleObjects(n, remaining.data(), FALSE, left, QS_ALLINPUT);
        if (Signalled(r, n)) {
            if (!waitAll || n == 1) {
                result = 1;
                break;
            }
            remaining.erase(remaining.begin() + SignalledIndex(r));
        } else if (r != WAIT_OBJECT_0 + n) {
            break;  // time-out or a failed wait
        }
    }
    if (progress.GetSafeHwnd()) KillTimer(progress.GetSafeHwnd(), 1);
    progress.Destroy();
    return result;
}
