/*
 * Shows a small text window near a given point without activating it. ShowAt has to come first: it
 * creates the window hidden with zero size and records the anchor, alignment and font metrics.
 * SetText then measures the text, sizes and places the window, and makes it visible. The window's
 * own caption is the only store of the text, which Paint reads back. Close, also run by the
 * destructor, destroys the window, after which ShowAt can create a new one.
 */
#include "VtsPopupWnd.h"
#include <win/gditext.h>

#include <algorithm>

#include "StringHolders.h"
#include "StringUtil.h"
#include "WindowUtil.h"

namespace {

// The metrics of a font on a window's DC (the screen's for none).
TEXTMETRICA MetricsOf(HWND window, HFONT font) {
    HDC dc = ::GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return tm;
}

// The static registers the class once, so all pop-ups share one name and one background brush.
LPCSTR PopupClass() {
    static LPCSTR name = AfxRegisterWndClassA(CS_SAVEBITS, nullptr, CreateSolidBrush(0x00C0FFFF), nullptr);
    return name;
}

}  // namespace

CVtsPopupWnd::~CVtsPopupWnd() { Close(); }

void CVtsPopupWnd::Close() {
    if (m_hWnd) DestroyWindow();
}

BOOL CVtsPopupWnd::ShowAt(int x, int y, int align) {
    // An open pop-up keeps its old anchor and alignment; new ones take effect only after Close.
    if (m_hWnd) return TRUE;
    if (!CreateEx(WS_EX_TOOLWINDOW, PopupClass(), "", WS_POPUP | WS_BORDER, x, y, 0, 0, nullptr, nullptr))
        return FALSE;
    // A stock font belongs to the system, so nothing here deletes it.
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    autoSize_ = TRUE;
    anchorX_ = x;
    align_ = align;
    TEXTMETRICA tm = MetricsOf(m_hWnd, font_);
    lineHeight_ = tm.tmHeight + tm.tmExternalLeading;
    padding_ = lineHeight_ / 5 + 2 * GetSystemMetrics(SM_CYBORDER);
    return TRUE;
}

void CVtsPopupWnd::SetText(LPCSTR text) {
    if (!m_hWnd) return;
    if (autoSize_) {
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = SelectObject(dc, font_);
        CStringArray lines;
        int count = SplitLines(text, IsDbcsFont(dc), &lines);
        int widest = 0;
        for (int i = 0; i < count; ++i) {
            SIZE s{};
            GetTextExtentPoint32A(dc, lines[i], lines[i].GetLength(), &s);
            widest = std::max<int>(widest, s.cx);
        }
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        // Adds the borders and 5 percent slack: a widest line of 200 with 1-pixel borders gives
        // 202 * 105 / 100 = 212.
        int width = (widest + 2 * GetSystemMetrics(SM_CXBORDER)) * 105 / 100;
        int height = lineHeight_ * count + padding_;
        // For anchor 500 and width 212, x is 394 when centred (1), 288 when right-aligned (2) and
        // 500 otherwise.
        int x = align_ == 1 ? anchorX_ - width / 2 : align_ == 2 ? anchorX_ - width : anchorX_;
        RECT work;
        GetWorkArea(&work);
        // The left edge is checked last, so a pop-up wider than the work area still shows the
        // start of its lines.
        if (x + width > work.right) x = work.right - width;
        if (x < work.left) x = work.left;
        RECT now;
        GetWindowRect(&now);
        SetWindowPos(nullptr, x, now.top, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
    }
    SetWindowText(text);
    Invalidate();
    ShowWindow(SW_SHOWNOACTIVATE);
    UpdateWindow();
}

void CVtsPopupWnd::Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(m_hWnd, &ps);
    CString text;
    GetWindowText(text);
    RECT r;
    GetClientRect(&r);
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    // DT_VCENTER works only with DT_SINGLELINE, so text with line breaks is drawn from the top
    // left with a small inset instead.
    if (text.Find('\n') < 0) {
        DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    } else {
        r.left += 2 * GetSystemMetrics(SM_CXBORDER);
        r.top += GetSystemMetrics(SM_CYBORDER);
        DrawTextA(dc, text, -1, &r, DT_LEFT | DT_NOPREFIX);
    }
    SelectObject(dc, old);
    EndPaint(m_hWnd, &ps);
}

BOOL CVtsPopupWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_PAINT) {
        Paint();
        *result = 0;
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}
