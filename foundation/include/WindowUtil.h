// Small window routines every deliverable uses: geometry of windows and their children,
// moving and resizing singly or in a DeferWindowPos batch, a window's text as a format,
// pumping messages while the thread waits, starting programs and opening documents.
#pragma once

#include <win/types.h>

#include "CheckedFormat.h"
#include "StringIds.h"

// The desktop's work area; the whole screen when the system has none.
void GetWorkArea(RECT* rect);
// Both corners from screen to the window's client coordinates.
void ScreenToClientRect(HWND window, RECT* rect);
// The child's window rectangle in the parent's client coordinates.
void GetChildRect(HWND parent, HWND child, RECT* rect);
// Grows (or shrinks) a window by dx, dy keeping its place; with a batch the change goes
// into it. The window is invalidated. Nothing for a null window.
void ResizeWindowBy(HWND window, int dx, int dy, HDWP batch);
// Moves a child by dx, dy within its parent, singly or into the batch; invalidated.
void MoveWindowBy(HWND window, int dx, int dy, HDWP batch);
BOOL IsWindowOrDescendant(HWND ancestor, HWND window);
// Takes the window's text (255 characters at most) as a format for the arguments and sets
// the result (255 characters at most). The text is checked against the arguments.
void FormatWindowTextV(HWND window, const FormatArg* args, size_t count);
template <typename... Args>
void FormatWindowText(HWND window, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    FormatWindowTextV(window, list, sizeof...(Args));
}
void ShowAndEnable(HWND window, BOOL on);

// Serves every waiting message within the filter (through IsDialogMessage of `dialog`
// when given). FALSE at once on WM_QUIT, which is posted again; TRUE when the queue is empty.
BOOL PumpMessages(HWND dialog, UINT filterMin, UINT filterMax);
// Starts a program by its command line, up to `attempts` times three seconds apart;
// with `wait`, pumps messages until it ends. Failures are reported unless `quiet`.
BOOL RunProgram(LPCTSTR commandLine, int showWindow, int attempts, BOOL wait, BOOL quiet);
// Opens a document or address with the desktop's handler, with the wait cursor; the
// window, when given, is disabled meanwhile. TRUE when the handler was started; otherwise
// the user is told why not (message IDS_FILE_MISSING or IDS_NO_OPENER).
BOOL ShellOpen(LPCTSTR file, HWND window);
