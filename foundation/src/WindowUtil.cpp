/*
 * Helpers for placing windows, filling in their text, keeping messages flowing and starting other
 * programs. The move helper works in the parent's client coordinates, which GetChildRect supplies.
 * RunProgram relies on PumpMessages to keep this thread's windows responsive while it waits for a
 * process.
 */
#include "WindowUtil.h"
#include <win/user.h>
#include <win/controls.h>
#include <win/process.h>
#include <win/wstring.h>
#include <win/file.h>
#include <win/sync.h>
#include <win/time.h>

#include <shellapi.h>

#include <vector>

#include "DialogUtil.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "PathFunctions.h"

void GetWorkArea(RECT* rect) {
    // If the work area cannot be had, the whole primary screen serves instead.
    if (!SystemParametersInfo(SPI_GETWORKAREA, 0, rect, 0))
        SetRect(rect, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

void ScreenToClientRect(HWND window, RECT* rect) {
    // A RECT is laid out as two points, left with top and right with bottom, so each corner
    // converts as a POINT.
    ScreenToClient(window, reinterpret_cast<POINT*>(&rect->left));
    ScreenToClient(window, reinterpret_cast<POINT*>(&rect->right));
}

void GetChildRect(HWND parent, HWND child, RECT* rect) {
    GetWindowRect(child, rect);
    ScreenToClientRect(parent, rect);
}

void ResizeWindowBy(HWND window, int dx, int dy, HDWP batch) {
    if (!window) return;
    RECT r;
    GetWindowRect(window, &r);
    int width = r.right - r.left + dx, height = r.bottom - r.top + dy;
    const UINT flags = SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE;
    if (batch)
        DeferWindowPos(batch, window, nullptr, 0, 0, width, height, flags);
    else
        SetWindowPos(window, nullptr, 0, 0, width, height, flags);
    InvalidateRect(window, nullptr, TRUE);
}

void MoveWindowBy(HWND window, int dx, int dy, HDWP batch) {
    if (!window) return;
    RECT r;
    // SetWindowPos places a child relative to its parent's client area, so the screen rectangle
    // has to be converted before the offset is added.
    GetChildRect(GetParent(window), window, &r);
    const UINT flags = SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOSIZE;
    if (batch)
        DeferWindowPos(batch, window, nullptr, r.left + dx, r.top + dy, 0, 0, flags);
    else
        SetWindowPos(window, nullptr, r.left + dx, r.top + dy, 0, 0, flags);
    InvalidateRect(window, nullptr, TRUE);
}

// A window counts as its own descendant; a null window gives FALSE.
BOOL IsWindowOrDescendant(HWND ancestor, HWND window) {
    for (; window; window = GetParent(window))
        if (window == ancestor) return TRUE;
    return FALSE;
}

void FormatWindowTextV(HWND window, const FormatArg* args, size_t count) {
    if (!window) return;
    TCHAR format[256] = {};
    // The window's present text is the format. Once replaced it is gone, so a second call would
    // format the result of the first.
    GetWindowText(window, format, 256);
    SetWindowText(window, FormatCheckedV(format, args, count, 255).c_str());
}

void ShowAndEnable(HWND window, BOOL on) {
    if (!window) return;
    ShowWindow(window, on ? SW_SHOW : SW_HIDE);
    // Hiding alone would leave the window enabled.
    EnableWindow(window, on);
}

BOOL PumpMessages(HWND dialog, UINT filterMin, UINT filterMax) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, filterMin, filterMax, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Taking WM_QUIT off the queue would hide it from the outer message loop, so it is
            // posted again, and FALSE tells the caller to stop waiting.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return FALSE;
        }
        if (!dialog || !IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    return TRUE;
}

// TRUE means that the process was started; its exit code is not looked at. With attempts at 0 or
// less nothing is started or reported.
BOOL RunProgram(LPCTSTR commandLine, int showWindow, int attempts, BOOL wait, BOOL quiet) {
    // CreateProcess may write into the command line: it gets a copy of its own.
    std::vector<TCHAR> buffer;
    try {
        buffer.assign(commandLine, commandLine + lstrlen(commandLine) + 1);
    } catch (const std::bad_alloc&) {
        if (!quiet) ReportNoMemory(TEXT("could not allocate buffer for CreateProcess"));
        return FALSE;
    }
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showWindow);
    DWORD error = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        PROCESS_INFORMATION process{};
        if (CreateProcess(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            if (wait) {
                // The queue is emptied before each wait, because the wait wakes only for input
                // that has arrived since the last look. WAIT_OBJECT_0 + 1 stands for a message;
                // the end of the process or a WM_QUIT ends the loop, the latter with the process
                // still running.
                while (PumpMessages(nullptr, 0, 0) &&
                       MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) ==
                           WAIT_OBJECT_0 + 1) {
                }
            }
            CloseHandle(process.hProcess);
            return TRUE;
        }
        error = GetLastError();
        // Pauses only between attempts: three failures cost two pauses, 6 seconds in all, during
        // which no messages are served.
        if (attempt < attempts) Sleep(3000);
    }
    if (attempts > 0 && !quiet) {
        SetLastError(error);  // the report names why the last attempt failed
        ApiErrorBox(TEXT("CreateProcess"));
    }
    return FALSE;
}

BOOL ShellOpen(LPCTSTR file, HWND window) {
    CHourglass wait;
    // Remembered so that a window that was disabled before the call stays disabled after it.
    BOOL wasEnabled = window && IsWindowEnabled(window);
    if (window) EnableWindow(window, FALSE);
    auto result = reinterpret_cast<INT_PTR>(ShellExecute(nullptr, TEXT("open"), file, nullptr, nullptr, SW_SHOWNORMAL));
    if (window) EnableWindow(window, wasEnabled);
    // ShellExecute reports success by a value above 32; smaller ones are error codes.
    if (result > 32) return TRUE;
    // A button that does nothing leaves the user guessing: say why nothing opened.
    if (result == SE_ERR_FNF) ErrorBoxId(IDS_FILE_MISSING, file);
    else ErrorBoxId(IDS_NO_OPENER, file);
    return FALSE;
}
