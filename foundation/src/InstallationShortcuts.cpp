// The installation's SendTo cleaning and the closing of running dispatchers.
#include <tchar.h>

#include <vector>

#include "DispatcherClient.h"
#include "FileList.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductPrinters.h"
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

}  // namespace

void CloseWindowsOfClass(LPCTSTR className, DWORD waitMs) {
    if (!className || !*className) return;
    ClassSearch search{className, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    for (HWND window : search.windows) {
        PostMessage(window, WM_QUIT, 0, 0);
        if (!waitMs) continue;
        const DWORD start = GetTickCount();
        while (IsWindow(window) && GetTickCount() - start < waitMs) {
            if (!PumpMessages(nullptr, 0, 0)) return;  // this thread is asked to quit
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }
}

void CloseDispatcherWindows(DWORD waitMs) { CloseWindowsOfClass(ORV_DISPATCHER_WINDOW_CLASS, waitMs); }
