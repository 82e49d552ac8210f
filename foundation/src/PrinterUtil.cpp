/*
 * Collects helpers around printing: waiting for print jobs, looking up installed printers, ports
 * and driver versions, asking device contexts what they support, and placing rectangles and
 * windows. Most functions stand alone and keep no state; the driver version is the exception, as
 * it is found once and then remembered. Waiting polls the spooler through two helpers that share
 * one result code and a buffer that grows on demand. Window centring builds on the rectangle
 * function.
 */
#include "PrinterUtil.h"

#include <win/controls.h>
#include <win/error.h>
#include <win/gdibitmap.h>
#include <win/printdc.h>
#include <win/profile.h>
#include <win/time.h>

#include <tchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "OsLevels.h"
#include "PrinterList.h"
#include "ProductIdentity.h"
#include "StringUtil.h"
#include "WindowUtil.h"

namespace {
// Milliseconds between two polls; a wait can overrun its timeout by about this much.
constexpr DWORD kPollInterval = 250;

// The job's state: 1 done, 0 not yet, -1 the printer cannot be asked.
int JobState(HANDLE printer, DWORD jobId, std::vector<BYTE>& buffer) {
    // With an empty buffer the first call only reports the size. The buffer is kept between polls,
    // so later ones usually succeed at once, and the loop goes round again if the job's data has
    // grown.
    for (;;) {
        DWORD needed = 0;
        if (GetJob(printer, jobId, 2, buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()),
                   &needed)) {
            const DWORD status = reinterpret_cast<const JOB_INFO_2*>(buffer.data())->Status;
            // A deleted job counts as done too, since nothing more will be printed for it.
            return (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE | JOB_STATUS_DELETED)) ? 1 : 0;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
            buffer.assign(needed, 0);
            continue;
        }
        return error == ERROR_INVALID_PARAMETER ? 1 : -1;  // a job no longer queued has finished
    }
}

// Uses the result codes of JobState but looks at the whole queue: it gives 1 only when no job is
// left, so other people's jobs prolong the wait.
int PrinterJobs(HANDLE printer, std::vector<BYTE>& buffer) {
    for (;;) {
        DWORD needed = 0;
        if (GetPrinter(printer, 2, buffer.empty() ? nullptr : buffer.data(), static_cast<DWORD>(buffer.size()), &needed))
            return reinterpret_cast<const PRINTER_INFO_2*>(buffer.data())->cJobs == 0 ? 1 : 0;
        if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
            buffer.assign(needed, 0);
            continue;
        }
        return -1;
    }
}
}  // namespace

LPCTSTR GetInstalledDriverVersion() {
    // Evaluated on the first call only, so a driver installed later goes unnoticed until the
    // program restarts. Version 3 wins over 2, and "3" is also the answer when neither is found.
    static const std::basic_string<TCHAR> version = [] {
        CNtDriverList drivers;
        for (DWORD v : {3u, 2u})
            if (drivers.Contains(v, Identity().driverName)) return std::basic_string<TCHAR>(1, TCHAR('0' + v));
        return std::basic_string<TCHAR>(TEXT("3"));
    }();
    return version.c_str();
}

// The output must have room for MAX_PATH characters. The entry reads name,driver,port: with cut
// set, "HP,winspool,LPT1:" becomes "HP" and 2 is returned.
int GetDefaultPrinterName(LPTSTR output, BOOL cut) {
    output[0] = 0;
    DWORD n = GetProfileString(TEXT("Windows"), TEXT("Device"), TEXT(""), output, MAX_PATH);
    if (cut) {
        if (LPTSTR comma = _tcschr(output, TEXT(','))) *comma = 0;
        n = static_cast<DWORD>(_tcslen(output));
    }
    return static_cast<int>(n);
}

BOOL IsPortInstalled(LPCTSTR port) {
    if (!port) return FALSE;
    DWORD needed = 0, count = 0;
    EnumPorts(nullptr, 2, nullptr, 0, &needed, &count);
    if (!needed) return FALSE;
    std::vector<BYTE> buffer(needed);
    if (!EnumPorts(nullptr, 2, buffer.data(), needed, &needed, &count)) return FALSE;
    const auto* ports = reinterpret_cast<const PORT_INFO_2*>(buffer.data());
    for (DWORD i = 0; i < count; ++i)
        if (ports[i].pPortName && lstrcmpi(ports[i].pPortName, port) == 0) return TRUE;
    return FALSE;
}

// TRUE means the work was seen to finish; a timeout and a printer that cannot be asked both give
// FALSE. On Windows 9x jobId must be nonzero but is otherwise unused, as the whole queue is
// watched.
BOOL WaitForPrinterJobs(LPCTSTR printer, DWORD jobId, DWORD timeout) {
    if (!printer || !*printer || !jobId) return FALSE;
    HANDLE handle = nullptr;
    if (!OpenPrinter(const_cast<LPTSTR>(printer), &handle, nullptr)) return FALSE;
    const bool is9x = OsLevel9x() != 0;
    std::vector<BYTE> buffer;
    const DWORD start = GetTickCount();
    int state;
    while ((state = is9x ? PrinterJobs(handle, buffer) : JobState(handle, jobId, buffer)) == 0) {
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFF00 to 0x100 is
        // 0x200, or 512 ms. The test follows a poll, so a timeout of 0 still asks once.
        if (timeout != INFINITE && GetTickCount() - start >= timeout) break;
        PumpMessages(nullptr, 0, 0);
        Sleep(kPollInterval);
    }
    ClosePrinter(handle);
    return state == 1;
}

BOOL IsEscapeSupported(HDC dc, int escape) {
    if (!dc) return FALSE;
    const int asked = escape;
    // The query takes the escape number as its input data, and a positive answer from either
    // function is enough.
    return Escape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), nullptr) > 0 ||
           ExtEscape(dc, QUERYESCSUPPORT, sizeof asked, reinterpret_cast<LPCSTR>(&asked), 0, nullptr) > 0;
}

BOOL SupportsPostScriptPassthrough(HDC dc) { return dc && IsEscapeSupported(dc, POSTSCRIPT_PASSTHROUGH); }
BOOL SupportsClipToPath(HDC dc) { return IsEscapeSupported(dc, CLIP_TO_PATH); }

BOOL IsColorDevice(HDC dc) {
    if (GetDeviceCaps(dc, BITSPIXEL) > 1 || GetDeviceCaps(dc, NUMCOLORS) > 2) return TRUE;
    // When the capabilities do not show colour, a bitmap made for the device reveals its real
    // pixel format.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 1, 1);
    if (!bitmap) return FALSE;
    BITMAP info{};
    const BOOL color = GetObject(bitmap, sizeof info, &info) && info.bmBitsPixel > 1;
    DeleteObject(bitmap);
    return color;
}

BOOL IsMemoryDC(HDC dc) { return dc && GetObjectType(dc) == OBJ_MEMDC; }

BOOL IsMonochromeMemoryDC(HDC dc) {
    if (!IsMemoryDC(dc)) return FALSE;
    if (GetDeviceCaps(dc, BITSPIXEL) == 1) return TRUE;
    // The device capabilities may describe a colour device while a 1-bit bitmap is selected, so
    // the bitmap itself is asked as well.
    BITMAP info{};
    HGDIOBJ bitmap = GetCurrentObject(dc, OBJ_BITMAP);
    return bitmap && GetObject(bitmap, sizeof info, &info) && info.bmBitsPixel == 1;
}

std::basic_string<TCHAR> StripLongPathPrefix(LPCTSTR path) {
    if (!path) return {};
    // This must come before the shorter prefixes, since "\\?\" matches here too and would leave
    // "UNC\srv\share". As it is, "\\?\UNC\srv\share" becomes "\\srv\share".
    if (_tcsnicmp(path, TEXT("\\\\?\\UNC\\"), 8) == 0) return std::basic_string<TCHAR>(TEXT("\\\\")) + (path + 8);
    for (LPCTSTR prefix : {TEXT("!\\??\\"), TEXT("\\\\?\\"), TEXT("\\??\\")}) {
        const size_t n = _tcslen(prefix);
        if (_tcsnicmp(path, prefix, n) == 0) return path + n;
    }
    return path;
}

void FitRectKeepAspect(const RECT* source, const RECT* target, RECT* output) {
    const LONG sw = source->right - source->left, sh = source->bottom - source->top;
    const LONG tw = target->right - target->left, th = target->bottom - target->top;
    if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) {
        // Nothing to scale: no proportions to keep, or no room to keep them in.
        const LONG x = target->left + tw / 2, y = target->top + th / 2;
        *output = RECT{x, y, x, y};
        return;
    }
    // The smaller ratio fits both sides. A 200 x 100 source in a 100 x 100 target at the origin
    // gives min(0.5, 1) = 0.5, so 100 x 50, placed at top 25 and bottom 75.
    const double scale = std::min(static_cast<double>(tw) / sw, static_cast<double>(th) / sh);
    // The cast cuts off fractions, and the minimum keeps rounding from ever exceeding the target.
    const LONG w = std::min(tw, static_cast<LONG>(sw * scale));
    const LONG h = std::min(th, static_cast<LONG>(sh * scale));
    output->left = target->left + (tw - w) / 2;
    output->top = target->top + (th - h) / 2;
    output->right = output->left + w;
    output->bottom = output->top + h;
}

void CenterRect(RECT* rect, const RECT* target) {
    if (!rect) return;
    RECT workArea;
    if (!target) {
        GetWorkArea(&workArea);
        target = &workArea;
    }
    // The size is taken before the edges move and is kept. A 40 x 20 rectangle in a 100 x 100
    // target at the origin lands at 30, 40, 70, 60.
    const LONG w = rect->right - rect->left, h = rect->bottom - rect->top;
    const LONG cx = (target->left + target->right) / 2, cy = (target->top + target->bottom) / 2;
    rect->left = cx - w / 2;
    rect->top = cy - h / 2;
    rect->right = rect->left + w;
    rect->bottom = rect->top + h;
}

void CenterWindow(HWND window, BOOL onWorkArea) {
    if (!window) return;
    RECT rect, target;
    GetWindowRect(window, &rect);
    HWND parent = GetParent(window);
    // Both possible targets are in screen coordinates, like the window's own rectangle, so
    // CenterRect can compare them directly.
    if (onWorkArea || !parent) GetWorkArea(&target);
    else GetWindowRect(parent, &target);
    CenterRect(&rect, &target);
    POINT corner{rect.left, rect.top};
    // A child is placed in its parent's client coordinates.
    if ((GetWindowLong(window, GWL_STYLE) & WS_CHILD) && parent) ScreenToClient(parent, &corner);
    // The flags keep size, stacking order and activation, so the two zeros for the size are
    // ignored.
    SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RedrawWindowFrame(HWND window) {
    if (!window) return;
    InvalidateRect(window, nullptr, TRUE);
    // Invalidating covers the client area only; the frame is asked for separately, with 1 standing
    // for all of it. UpdateWindow then paints without waiting for the message queue.
    SendMessage(window, WM_NCPAINT, 1, 0);
    UpdateWindow(window);
}

void SetWindowIconFromResource(HWND window, HINSTANCE instance, UINT id) {
    // LoadIcon hands out a shared icon: it is never destroyed here.
    HICON icon = LoadIcon(instance, MAKEINTRESOURCE(id));
    if (!window || !icon) return;
    SendMessage(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessage(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

// Returns the first item with this value. If the count fails it is -1, the loop does not run and
// the result is -1.
int FindComboItemData(HWND combo, LPARAM value) {
    const int count = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessage(combo, CB_GETITEMDATA, i, 0) == value) return i;
    return -1;
}

HWND FindWindowByTitlePrefix(LPCTSTR prefix) {
    // #32770 is the system's dialog class: with no top-level dialog open the search ends here. The
    // walk below does not check the class, so another kind of window can match.
    if (!prefix || !FindWindow(TEXT("#32770"), nullptr)) return nullptr;
    const size_t length = _tcslen(prefix);
    for (HWND window = GetWindow(GetDesktopWindow(), GW_CHILD); window; window = GetWindow(window, GW_HWNDNEXT)) {
        TCHAR title[129];
        // At most 128 characters are read, so a longer prefix never matches; an empty one matches
        // the first window.
        const int got = GetWindowText(window, title, 129);
        if (static_cast<size_t>(got) >= length && _tcsnicmp(title, prefix, length) == 0) return window;
    }
    return nullptr;
}

HRSRC FindDialogResource(HINSTANCE instance, UINT id) { return FindResource(instance, MAKEINTRESOURCE(id), RT_DIALOG); }

BOOL IsPrinterInstalled(LPCTSTR name) {
    if (!name || !*name) return FALSE;
    TCHAR entry[256];
    // A quick look in the Devices section comes first; the full list is built only when the name
    // is not there.
    if (GetProfileString(TEXT("Devices"), name, TEXT(""), entry, 256) > 0) return TRUE;
    CPrinterList printers;  // freshly loaded, every row is selected
    return printers.FindSelected(name) >= 0;
}

BOOL IsValidDevMode(const DEVMODE* devMode) { return devMode && devMode->dmSize == sizeof(DEVMODE); }

BOOL EqualDevModes(const DEVMODE* a, const DEVMODE* b) {
    if (!IsValidDevMode(a) || !IsValidDevMode(b) || a->dmDriverExtra != b->dmDriverExtra) return FALSE;
    // Both sizes passed the same check and the driver parts are equally long, so one length serves
    // both. The driver's private data after the structure is compared as well, byte by byte.
    return std::memcmp(a, b, a->dmSize + a->dmDriverExtra) == 0;
}
