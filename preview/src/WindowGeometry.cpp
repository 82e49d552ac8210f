/*
 * Places, sizes and measures windows, doing nothing for a null pointer or a CWnd without a window.
 * Where a batch is passed, the change is queued in it and shows only once the caller ends the
 * batch; without one it happens at once.
 */
#include "WindowGeometry.h"

#include "WindowUtil.h"

namespace {

BOOL IsNullWindow(const CWnd* window) { return !window || !window->m_hWnd; }

void Place(HWND window, int x, int y, int cx, int cy, UINT flags, HDWP batch) {
    if (batch)
        DeferWindowPos(batch, window, nullptr, x, y, cx, cy, flags);
    else
        SetWindowPos(window, nullptr, x, y, cx, cy, flags);
}

}  // namespace

// A window at screen (110, 220) in a parent whose client area starts at (100, 200) yields (10,
// 20). Without a parent the result stays in screen coordinates, and without a window it is empty.
void GetWindowRectInParent(const CWnd* window, RECT* rect) {
    SetRectEmpty(rect);
    if (IsNullWindow(window)) return;
    ::GetWindowRect(window->m_hWnd, rect);
    if (HWND parent = ::GetParent(window->m_hWnd)) {
        POINT corners[2] = {{rect->left, rect->top}, {rect->right, rect->bottom}};
        ::ScreenToClient(parent, &corners[0]);
        ::ScreenToClient(parent, &corners[1]);
        *rect = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    }
}

void GrowWindowBy(CWnd* window, int dx, int dy, HDWP batch) {
    if (!IsNullWindow(window)) ResizeWindowBy(window->m_hWnd, dx, dy, batch);
}

void SetWindowSize(CWnd* window, int cx, int cy, HDWP batch) {
    if (IsNullWindow(window)) return;
    // SWP_NOMOVE makes the zero position ignored.
    Place(window->m_hWnd, 0, 0, cx, cy, SWP_NOZORDER | SWP_NOMOVE, batch);
    window->Invalidate(TRUE);
}

void MoveWindowToRect(CWnd* window, const RECT* rect, HDWP batch) {
    if (IsNullWindow(window) || !rect) return;
    Place(window->m_hWnd, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top,
          SWP_NOACTIVATE | SWP_NOZORDER, batch);
    window->Invalidate(TRUE);
}

void MoveDlgItemBy(CWnd* dialog, int id, int dx, int dy, HDWP batch) {
    if (IsNullWindow(dialog)) return;
    CWnd* item = dialog->GetDlgItem(id);
    if (!IsNullWindow(item)) MoveWindowBy(item->m_hWnd, dx, dy, batch);
}

void MoveOffScreen(CWnd* window) {
    if (IsNullWindow(window)) return;
    RECT r;
    window->GetWindowRect(&r);
    // An 80 by 20 child goes to (-81, -21), so its right and bottom edges end at -1, just outside
    // the parent's client area. It is not hidden, so it can still hold the focus.
    int w = r.right - r.left, h = r.bottom - r.top;
    window->SetWindowPos(nullptr, -1 - w, -1 - h, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
