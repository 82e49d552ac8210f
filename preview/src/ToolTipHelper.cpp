/*
 * Supplies tooltip text for a window's child controls from a table of control and string ids.
 * AddTools fills the table and turns tooltips on; then OnToolHitTest names the control under the
 * mouse and asks for its text by callback, and the two OnNeedText handlers answer through
 * GetToolText. The text they hand over lives in members, so it outlasts the handler and holds
 * until the next request replaces it.
 */
#include "ToolTipHelper.h"

#include "CodePageText.h"
#include "ErrorReport.h"

namespace {

constexpr UINT kToolNotButton = 0x80000000;  // the class library's TTF_NOTBUTTON

bool Answers(HWND child, LRESULT code) {
    return (::SendMessageA(child, WM_GETDLGCODE, 0, 0) & code) != 0;
}

}  // namespace

HWND FindChildAtPoint(HWND window, int x, int y, BOOL includeDisabled) {
    if (!window) return nullptr;
    POINT point{x, y};
    ::ClientToScreen(window, &point);
    // Controls that report themselves as static are tried last, so a label or group box lying over
    // a button does not hide it.
    for (bool statics : {false, true}) {
        for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (::GetDlgCtrlID(child) == 0xFFFF) continue;
            if (!(::GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) continue;
            if (!includeDisabled && !::IsWindowEnabled(child)) continue;
            if (Answers(child, DLGC_STATIC) != statics) continue;
            RECT r{};
            ::GetWindowRect(child, &r);
            if (::PtInRect(&r, point)) return child;
        }
    }
    RECT own{};
    ::GetWindowRect(window, &own);
    // The window itself is the last resort, and only when it is a child window.
    if ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) && ::PtInRect(&own, point)) return window;
    return nullptr;
}

BOOL CToolTipHelper::AddTools(HWND window, const ToolTipEntry* table) {
    // Another window starts a new table; the same window adds to the one it has.
    if (m_window && m_window != window) RemoveTools();
    size_t count = 0;
    while (table && table[count].controlId != 0) ++count;
    try {
        std::vector<ToolTipEntry> joined = m_table;
        // The table ends with a zero entry. The old one is taken off before the new entries go in,
        // so 2 and 3 tools make 5 entries and one end mark.
        if (!joined.empty()) joined.pop_back();
        joined.insert(joined.end(), table, table + count);
        joined.push_back(ToolTipEntry{0, 0});
        // The joined table is built aside and moved in last, so running out of memory leaves
        // m_table intact.
        m_table = std::move(joined);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    m_window = window;
    CWnd* owner = CWnd::FromHandle(window);
    return owner ? owner->EnableToolTips(TRUE) : FALSE;
}

void CToolTipHelper::RemoveTools() {
    if (m_window && ::IsWindow(m_window))
        if (CWnd* owner = CWnd::FromHandle(m_window)) owner->EnableToolTips(FALSE);
    m_window = nullptr;
    m_table.clear();
}

INT_PTR CToolTipHelper::OnToolHitTest(int x, int y, TOOLINFO* info) const {
    if (m_table.empty() || !info) return -1;
    HWND child = FindChildAtPoint(m_window, x, y, FALSE);
    int id = child ? ::GetDlgCtrlID(child) : 0;
    // Id 0 marks the end of the table, so a control with that id cannot have a tip.
    if (id == 0) return -1;
    info->hwnd = m_window;
    info->uId = reinterpret_cast<UINT_PTR>(child);
    // This flag says that uId is a window handle; GetToolText gives no text without it.
    info->uFlags |= TTF_IDISHWND;
    if (!Answers(child, DLGC_BUTTON)) info->uFlags |= kToolNotButton;
    info->lpszText = LPSTR_TEXTCALLBACKA;
    return id;
}

CString CToolTipHelper::GetToolText(UINT flags, UINT_PTR idFrom, HWND toolTip) const {
    CString text;
    if (!(flags & TTF_IDISHWND)) return text;
    int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(idFrom));
    for (const ToolTipEntry& entry : m_table) {
        if (entry.controlId == 0) break;
        if (static_cast<int>(entry.controlId) != id) continue;
        char buffer[1024] = {};
        if (entry.stringId != 0 && ::LoadStringA(GetResourceInstance(), entry.stringId, buffer, sizeof buffer) > 0)
            text = buffer;
        break;
    }
    // Long tips break into lines no wider than the screen.
    if (!text.IsEmpty() && toolTip) ::SendMessageA(toolTip, TTM_SETMAXTIPWIDTH, 0, ::GetSystemMetrics(SM_CXSCREEN));
    return text;
}

void CToolTipHelper::OnNeedTextA(NMHDR* header, LRESULT* result) {
    *result = 0;
    auto* info = reinterpret_cast<NMTTDISPINFOA*>(header);
    m_text = GetToolText(info->uFlags, header->idFrom, header->hwndFrom);
    if (m_text.IsEmpty()) return;
    info->hinst = nullptr;
    info->lpszText = const_cast<LPSTR>(m_text.GetString());
}

void CToolTipHelper::OnNeedTextW(NMHDR* header, LRESULT* result) {
    *result = 0;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
    m_text = GetToolText(info->uFlags, header->idFrom, header->hwndFrom);
    if (m_text.IsEmpty()) return;
    try {
        // One wide character for each byte, plus the terminator, is enough: conversion does not
        // yield more units than bytes.
        m_wideText.assign(static_cast<size_t>(m_text.GetLength()) + 1, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    AnsiToWide(m_wideText.data(), static_cast<int>(m_wideText.size()), m_text, CP_ACP);
    info->hinst = nullptr;
    info->lpszText = m_wideText.data();
}
