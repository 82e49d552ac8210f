// The installation's SendTo cleaning and the closing of running dispatchers.
#include <tchar.h>
#include <win/sync.h>
#include <win/time.h>
#include <win/user.h>
#include <win/process.h>

#include <vector>

#include "DispatcherClient.h"
#include "FileList.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "PrinterUtil.h"
#include "ProductPrinters.h"
#include "ShellFolders.h"
#include "ShellLink.h"
#include "StringUtil.h"
#include "WindowUtil.h"

int CVtInstallation::RemoveSendTo(HKEY root, LPCTSTR printer) {
    TCHAR folder[MAX_PATH], pattern[MAX_PATH];
    if (GetShellFolder(root, TEXT("SendTo"), folder) <= 0 || !JoinPath(folder, TEXT("*.lnk"), pattern)) return 0;
    CFileList links;
    const int count = links.Find(pattern, TRUE, FALSE);
    int removed = 0;
    for (int i = 0; i < count; ++i) {
        LPCTSTR path = links.GetPath(i);
        TCHAR target[256];
        if (!path || !GetPrinterShortcutTarget(path, target, 256)) continue;
        bool gone = !IsPrinterInstalled(target);
        bool ours = IsProductPrinter(target) && (!printer || lstrcmpi(target, printer) == 0);
        if ((gone || ours) && DeleteFileQuiet(path, TRUE)) ++removed;
    }
    return removed;
}

namespace {

struct ClassSearch {
    LPCTSTR className;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ClassSearch*>(param);
    TCHAR name[256];
    if (GetClassName(window, name, 256) > 0 && lstrcmpi(name, search->className) == 0)
        search->windows.push_back(window);
    return TRUE;
}

// Serves messages until the window is gone (its class no longer finds it, which holds for
// windows of other processes as well), the wait has passed or this thread is asked to quit;
// false for the last.
bool WaitUntilGone(HWND window, LPCTSTR className, DWORD waitMs, bool local) {
    const DWORD start = GetTickCount();
    for (;;) {
        bool present = local ? IsWindow(window) != 0 : FindWindow(className, nullptr) == window;
        if (!present || GetTickCount() - start >= waitMs) return true;
        if (!PumpMessages(nullptr, 0, 0)) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

}  // namespace

void CloseWindowsOfClass(LPCTSTR className, DWORD waitMs) {
    if (!className || !*className) return;
    ClassSearch search{className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) {
        PostMessage(window, WM_QUIT, 0, 0);
        if (waitMs && !WaitUntilGone(window, className, waitMs, true)) return;
    }
    // Windows of other processes are found one at a time: the next shows once the one
    // before it has gone, so without a wait only the first is asked.
    HWND asked = nullptr;
    while (HWND window = FindWindow(className, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (window == asked || process == GetCurrentProcessId()) return;
        PostMessage(window, WM_QUIT, 0, 0);
        asked = window;
        if (!waitMs || !WaitUntilGone(window, className, waitMs, false)) return;
    }
}

void CloseDispatcherWindows(DWORD waitMs) { CloseWindowsOfClass(ORV_DISPATCHER_WINDOW_CLASS, waitMs); }
