/*
 * Edits a tree item's label in place, in an edit box laid over the row as a child of the tree.
 * BeginEdit creates the box and reports the start; Enter, Escape or the loss of focus leads to
 * EndEdit, which stores a changed text, reports the end and destroys the box. The tree must
 * outlive the edit, since its pointer is kept meanwhile.
 */
#include "LabelEdit.h"

#include <algorithm>

BOOL CLabelEdit::BeginEdit(CTreeCtrl* tree, HTREEITEM item) {
    if (!tree || !tree->m_hWnd || !item) return FALSE;
    RECT rect{}, client{};
    if (!tree->GetItemRect(item, &rect, TRUE)) return FALSE;
    tree->GetClientRect(&client);
    // The box runs to the tree's right edge, so a text longer than the old label has room.
    rect.right = client.right;
    m_tree = tree;
    m_item = item;
    m_original = tree->GetItemText(item);
    if (!CreateEx(0, TEXT("Edit"), m_original, WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect, tree,
                  kControlId))
        return FALSE;
    SendMessage(WM_SETFONT, tree->SendMessage(WM_GETFONT), TRUE);
    // A row is about as tall as its text: the field grows to hold a line of its font with the
    // edit's margins and border, descenders and all, centred on the label it replaces.
    if (HDC dc = ::GetDC(m_hWnd)) {
        const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)));
        TEXTMETRICA metrics{};
        // A font 16 high needs 16 + 4 + 2 = 22. Over a row of 18 the box starts 2 pixels higher,
        // but never above the client area.
        const int needed = ::GetTextMetricsA(dc, &metrics) ? metrics.tmHeight + 2 * 2 + 2 : 0;
        ::SelectObject(dc, old);
        ::ReleaseDC(m_hWnd, dc);
        if (rect.bottom - rect.top < needed) {
            const int top = std::max<int>(0, rect.top - (needed - (rect.bottom - rect.top)) / 2);
            SetWindowPos(nullptr, rect.left, top, rect.right - rect.left, needed, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    SetSel(0, -1);
    SetFocus();
    CString text = m_original;
    Notify(TVN_BEGINLABELEDIT, text.GetBuffer());
    return TRUE;
}

// Poses as the tree, with its handle and id, so the receiver can treat this like the tree's own
// label editing.
void CLabelEdit::Notify(int code, LPSTR text) {
    CWnd* target = m_notify ? m_notify : m_tree->GetParent();
    if (!target) return;
    NMTVDISPINFOA info{};
    info.hdr.hwndFrom = m_tree->m_hWnd;
    info.hdr.idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(m_tree->m_hWnd));
    info.hdr.code = static_cast<UINT>(code);
    info.item.hItem = m_item;
    info.item.mask = TVIF_TEXT;
    info.item.pszText = text;
    target->SendMessage(WM_NOTIFY, info.hdr.idFrom, reinterpret_cast<LPARAM>(&info));
}

// The flag is set first: destroying the window takes its focus, and WM_KILLFOCUS would end the
// edit a second time. A cancelled or unchanged edit reports a null text.
BOOL CLabelEdit::EndEdit(BOOL keep) {
    if (m_ending || !m_hWnd) return FALSE;
    m_ending = TRUE;
    CString text;
    if (keep) GetWindowText(text);
    const BOOL changed = keep && text != m_original;
    if (changed) m_tree->SetItemText(m_item, text);
    Notify(TVN_ENDLABELEDIT, changed ? text.GetBuffer() : nullptr);
    DestroyWindow();
    return TRUE;
}

LRESULT CLabelEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_GETDLGCODE:
            // Without this the dialog would take Enter and Escape for its default and Cancel
            // buttons.
            return DLGC_WANTALLKEYS | CEdit::WindowProc(message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                EndEdit(wParam == VK_RETURN);
                return 0;
            }
            break;
        case WM_CHAR:
            // The characters of the two keys handled above are swallowed, as a single-line edit
            // would beep at them.
            if (wParam == '\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS:
            if (!m_ending) {
                // The edit handles the message first, because its window is gone after EndEdit.
                const LRESULT result = CEdit::WindowProc(message, wParam, lParam);
                EndEdit(TRUE);
                return result;
            }
            break;
        default:
            break;
    }
    return CEdit::WindowProc(message, wParam, lParam);
}
