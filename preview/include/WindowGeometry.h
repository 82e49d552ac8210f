// Sizes and places of framework windows (CWnd), singly or in a DeferWindowPos batch.
// Nothing happens for a null window or one without a handle.
#pragma once

#include <afxwin.h>

// A window's outer width and height.
inline SIZE WindowSizeOf(HWND window) {
    RECT r{};
    ::GetWindowRect(window, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void GetWindowRectInParent(const CWnd* window, RECT* rect);
void GrowWindowBy(CWnd* window, int dx, int dy, HDWP batch);
void SetWindowSize(CWnd* window, int cx, int cy, HDWP batch);
void MoveWindowToRect(CWnd* window, const RECT* rect, HDWP batch);
void MoveDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch);
// Its bottom-right corner at (-1, -1), size kept.
void MoveOffScreen(CWnd* window);
