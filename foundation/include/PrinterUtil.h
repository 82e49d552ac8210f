// Small functions around printers, device contexts and windows: the version folder of the
// installed driver, the default printer, installed printers and ports, DEVMODE checks,
// escapes, waiting for a job, device-context tests, long-path prefixes, fitting and centring
// rectangles and windows.
#pragma once

#include <win/gdirecords.h>

#include <string>

// "3" or "2": the version under which the product's NT driver is installed ("3" when it
// is not installed), found once.
LPCTSTR GetInstalledDriverVersion();
// WIN.INI's default printer ("Device" of [Windows]) into MAX_PATH characters; with cut,
// only the name before the first comma. The length, 0 when there is none.
int GetDefaultPrinterName(LPTSTR output, BOOL cut);
BOOL IsPortInstalled(LPCTSTR port);
// In WIN.INI [Devices], or one of the installed printers.
BOOL IsPrinterInstalled(LPCTSTR name);
// A DEVMODE of this build's size (156 bytes, 220 wide) and two equal ones.
BOOL IsValidDevMode(const DEVMODE* devMode);
BOOL EqualDevModes(const DEVMODE* a, const DEVMODE* b);
// Waits until the job has printed or completed, or is gone (deleted, or no longer in the
// queue); on the 9x family until the printer has no jobs. Gives up after `timeout`
// milliseconds (INFINITE: never). 1 when the job finished, 0 on time-out, without a
// printer or job, or when the printer cannot be asked.
BOOL WaitForPrinterJobs(LPCTSTR printer, DWORD jobId, DWORD timeout);

BOOL IsEscapeSupported(HDC dc, int escape);
BOOL SupportsPostScriptPassthrough(HDC dc);
BOOL SupportsClipToPath(HDC dc);
BOOL IsColorDevice(HDC dc);
BOOL IsMemoryDC(HDC dc);
BOOL IsMonochromeMemoryDC(HDC dc);

// A path without the long-path prefix of a pending file operation ("\\?\", "\??\",
// "!\??\"); "\\?\UNC\server\share" gives "\\server\share".
std::basic_string<TCHAR> StripLongPathPrefix(LPCTSTR path);

// The largest rectangle of the source's proportions inside the target, centred; an empty
// source gives an empty rectangle at the target's centre.
void FitRectKeepAspect(const RECT* source, const RECT* target, RECT* output);
// Moves the rectangle so that its centre is the target's centre (null: the work area's).
void CenterRect(RECT* rect, const RECT* target);

// Moves the window, keeping its size and place in the z-order, so that its centre is the
// centre of its parent's window rectangle, or of the work area with `onWorkArea` or when
// it has no parent.
void CenterWindow(HWND window, BOOL onWorkArea);
// Redraws the whole window, its frame included, at once.
void RedrawWindowFrame(HWND window);
// Makes icon `id` of the module the window's big and small icon. The icon is shared and
// stays loaded for as long as the module is.
void SetWindowIconFromResource(HWND window, HINSTANCE instance, UINT id);
// The index of the first item of the combo box whose item data is `value`, else -1.
int FindComboItemData(HWND combo, LPARAM value);
// While a dialog window is open: the first top-level window in z-order whose title (its
// first 128 characters) starts with `prefix`, case aside; null otherwise.
HWND FindWindowByTitlePrefix(LPCTSTR prefix);
// Dialog template `id` of the module, null when it has none.
HRSRC FindDialogResource(HINSTANCE instance, UINT id);
