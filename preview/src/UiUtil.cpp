#include "UiUtil.h"

#include <algorithm>

namespace {

// A count beyond the list, or -1, means the whole list.
INT_PTR ClampCount(const CDWordArray* list, int count) {
    INT_PTR size = list->GetSize();
    return count < 0 || count > size ? size : count;
}

}  // namespace

int FindInDWordArray(const CDWordArray* list, DWORD value, int count) {
    const DWORD* data = list->GetData();
    INT_PTR n = ClampCount(list, count);
    for (INT_PTR i = 0; i < n; ++i) {
        if (data[i] == value) return static_cast<int>(i + 1);
    }
    return 0;
}

void SortDWordList(CDWordArray* list, int count) {
    DWORD* data = list->GetData();
    std::sort(data, data + ClampCount(list, count));
}

#include <cstdarg>

#include "WindowUtil.h"

CString LoadText(UINT id, LPCSTR fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

CString FormatText(UINT id, LPCSTR fallback, ...) {
    CString format = LoadText(id, fallback);
    char buffer[1024];
    va_list args;
    va_start(args, fallback);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return CString(buffer);
}

CString KeyName(UINT id, LPCSTR fallback) { return LoadText(id, fallback); }

void AppendMenuString(CMenu* menu, UINT id, LPCSTR text) { menu->AppendMenu(MF_STRING, id, text); }

void AddMenuItem(CMenu* menu, UINT id, UINT stringId, LPCSTR keyText, LPCSTR fallback) {
    CString text = LoadText(stringId, fallback);
    if (keyText && *keyText) {
        text += "\t";
        text += keyText;
    }
    AppendMenuString(menu, id, text);
}

void AppendSeparator(CMenu* menu) {
    int count = menu->GetMenuItemCount();
    if (count <= 0) return;
    if (menu->GetMenuState(static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR) return;
    menu->AppendMenu(MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
}

void AppendSubMenu(CMenu* menu, CMenu* sub, LPCSTR text) {
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub->Detach()), text);
}

namespace {
int g_openPopupMenus = 0;
}

UINT TrackPopupMenuCounted(CMenu* menu, UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
    ++g_openPopupMenus;
    UINT result = static_cast<UINT>(TrackPopupMenu(menu->m_hMenu, flags, x, y, 0, owner->GetSafeHwnd(), rect));
    --g_openPopupMenus;
    return result;
}

int GetOpenPopupMenuCount() { return g_openPopupMenus; }

BOOL CreateOffscreenBitmap(HDC target, SIZE size, HDC memory, HBITMAP* bitmap, HGDIOBJ* previous) {
    int depth = GetDeviceCaps(memory, BITSPIXEL);
    // In 64 bits: a large bitmap at 32 bits per pixel overflows an int.
    if (depth > 1 && static_cast<int64_t>(size.cx) * size.cy * depth / 8 > 10000000) depth = 1;
    HBITMAP made = nullptr;
    if (depth == 1) {
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    } else {
        made = CreateCompatibleBitmap(target, size.cx, size.cy);
        if (!made) made = CreateCompatibleBitmap(memory, size.cx, size.cy);
    }
    if (!made) return FALSE;
    BITMAP info{};
    if (GetObject(made, sizeof info, &info) && info.bmBitsPixel > depth && depth == 1) {
        DeleteObject(made);
        made = CreateCompatibleBitmap(memory, size.cx, size.cy);
        if (!made) return FALSE;
    }
    if (previous) {
        *previous = SelectObject(memory, made);
        if (!*previous) {
            DeleteObject(made);
            return FALSE;
        }
        PatBlt(memory, 0, 0, size.cx, size.cy, WHITENESS);
    }
    *bitmap = made;
    return TRUE;
}

// interim: the thread's tooltip control arrives with the common controls; until then
// there is none to activate.
void ActivateToolTips(BOOL) {}

int SplitLines(LPCSTR text, CStringArray* lines) {
    lines->RemoveAll();
    CString line;
    for (LPCSTR p = text ? text : ""; ; ++p) {
        if (*p == '\r' && p[1] == '\n') continue;
        if (*p == '\n' || *p == 0) {
            lines->Add(line);
            line.Empty();
            if (*p == 0) break;
            continue;
        }
        line += *p;
    }
    return static_cast<int>(lines->GetSize());
}

// ---- CVtsPopupWnd -------------------------------------------------------------------------

namespace {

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
    if (m_hWnd) return TRUE;
    if (!CreateEx(WS_EX_TOOLWINDOW, PopupClass(), "", WS_POPUP | WS_BORDER, x, y, 0, 0, nullptr, nullptr))
        return FALSE;
    font_ = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    autoSize_ = TRUE;
    anchorX_ = x;
    align_ = align;
    HDC dc = ::GetDC(m_hWnd);
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ::ReleaseDC(m_hWnd, dc);
    lineHeight_ = tm.tmHeight + tm.tmExternalLeading;
    padding_ = lineHeight_ / 5 + 2 * GetSystemMetrics(SM_CYBORDER);
    return TRUE;
}

void CVtsPopupWnd::SetText(LPCSTR text) {
    if (!m_hWnd) return;
    if (autoSize_) {
        CStringArray lines;
        int count = SplitLines(text, &lines);
        HDC dc = ::GetDC(m_hWnd);
        HGDIOBJ old = SelectObject(dc, font_);
        int widest = 0;
        for (int i = 0; i < count; ++i) {
            SIZE s{};
            GetTextExtentPoint32A(dc, lines[i], lines[i].GetLength(), &s);
            widest = std::max<int>(widest, s.cx);
        }
        SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        int width = (widest + 2 * GetSystemMetrics(SM_CXBORDER)) * 105 / 100;
        int height = lineHeight_ * count + padding_;
        int x = align_ == 1 ? anchorX_ - width / 2 : align_ == 2 ? anchorX_ - width : anchorX_;
        RECT work;
        GetWorkArea(&work);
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
