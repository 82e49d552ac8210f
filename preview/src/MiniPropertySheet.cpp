/*
 * Runs a tab control whose tabs each show one child dialog. The sheet keeps its pages in tab
 * order, so a tab's index finds its page, and it places them inside margins measured from the
 * tabs. A tab click comes back from the parent window through ReflectNotify, while code calls
 * SetActivePage; both go through OnSelChanging, which may refuse, and then OnSelChange, which
 * swaps the visible page. Size changes run from the sheet to its pages, and each page hands the
 * difference to ResizeBy.
 */
#include "MiniPropertySheet.h"

#include <algorithm>
#include <new>

#include "ErrorReport.h"
#include "PreviewMiniSheet.h"
#include "PreviewTab.h"
#include "WindowGeometry.h"

namespace {

// WS_EX_CONTROLPARENT lets dialog keyboard navigation descend into the window's children, which
// Tab needs to reach controls nested in the sheet and its pages.
void AddControlParent(HWND window) {
    ::SetWindowLongPtrA(window, GWL_EXSTYLE, ::GetWindowLongPtrA(window, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
}

}  // namespace

// Called by a window that receives WM_NOTIFY, to offer it to the control that sent it.
// FromHandlePermanent finds only windows already attached to a lasting CWnd object, so for other
// senders the cast gives null and the result is FALSE.
BOOL ReflectNotify(LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header || !header->hwndFrom) return FALSE;
    auto* reflector = dynamic_cast<CNotifyReflector*>(CWnd::FromHandlePermanent(header->hwndFrom));
    return reflector && reflector->OnReflectedNotify(header, result);
}

// ---- pages ----------------------------------------------------------------------------------

BOOL CMiniPropertyPage::OnKillActive(BOOL) { return TRUE; }
void CMiniPropertyPage::ResizeBy(int, int) {}
BOOL CMiniPropertyPage::OnSetActive(BOOL) { return TRUE; }

// FALSE leaves the message unhandled here, so Tab, Enter and Escape are not consumed by the page's
// own dialog handling.
BOOL CMiniPropertyPage::PreTranslateMessage(MSG* msg) {
    if (msg && msg->message == WM_KEYDOWN &&
        (msg->wParam == VK_TAB || msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
        return FALSE;
    // Ctrl+Page Up and Down belong to the window around, from a pane's list as from the
    // preview: they change its tab.
    if (msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_PRIOR || msg->wParam == VK_NEXT) &&
        ::GetKeyState(VK_CONTROL) < 0)
        return FALSE;
    return CDialog::PreTranslateMessage(msg);
}

// The pane's pages stay for the window's life: nothing ends them.
void CMiniPropertyPage::OnOK() {}
void CMiniPropertyPage::OnCancel() {}

BOOL CMiniPropertyPage::OnInitDialog() {
    BOOL result = CDialog::OnInitDialog();
    // MapDialogRect turns a rectangle of one by one dialog units into pixels, which depend on the
    // dialog's font.
    RECT unit{0, 0, 1, 1};
    MapDialogRect(&unit);
    m_dialogUnit = SIZE{unit.right - unit.left, unit.bottom - unit.top};
    // Taken last, as the starting point for later differences: WM_SIZE does not call ResizeBy
    // while m_lastSize is still zero.
    m_lastSize = WindowSizeOf(m_hWnd);
    return result;
}

BOOL CMiniPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header && header->idFrom == 0 && header->code == TTN_NEEDTEXTA) {
        m_toolTips.OnNeedTextA(header, result);
        return TRUE;
    }
    if (header && header->idFrom == 0 && header->code == TTN_NEEDTEXTW) {
        m_toolTips.OnNeedTextW(header, result);
        return TRUE;
    }
    // The sending control gets the notification first, and the dialog's own handling runs only if
    // it declines.
    return ReflectNotify(lParam, result) || CDialog::OnNotify(wParam, lParam, result);
}

LRESULT CMiniPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            AddControlParent(m_hWnd);
            break;
        case WM_SIZE: {
            LRESULT result = CDialog::WindowProc(message, wParam, lParam);
            // A size of zero is skipped without being stored, so the next difference counts from
            // the last real size: 200 wide, then 0 by 0, then 240 gives a dx of 40.
            if ((m_lastSize.cx == 0 && m_lastSize.cy == 0) || (LOWORD(lParam) == 0 && HIWORD(lParam) == 0))
                return result;
            SIZE now = WindowSizeOf(m_hWnd);
            int dx = now.cx - m_lastSize.cx, dy = now.cy - m_lastSize.cy;
            m_lastSize = now;
            if (dx != 0 || dy != 0) ResizeBy(dx, dy);
            return result;
        }
        default:
            break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

CVtsPreviewTab* CVtsPreviewMiniPropertyPage::GetPreviewTab() const {
    auto* sheet = dynamic_cast<CVtsPreviewMiniPropertySheet*>(GetSheet());
    return sheet ? sheet->GetPreviewTab() : nullptr;
}

CPageDisplayEx* CVtsPreviewMiniPropertyPage::GetPageDisplay() const {
    CVtsPreviewTab* tab = GetPreviewTab();
    return tab ? tab->GetPageDisplay() : nullptr;
}

// ---- the sheet ------------------------------------------------------------------------------

RECT CMiniPropertySheet::GetMargins() const {
    int cx = ::GetSystemMetrics(SM_CXEDGE), cy = ::GetSystemMetrics(SM_CYEDGE);
    RECT m{3 * cx, 3 * cy, 3 * cx, 3 * cy};
    RECT tab{};
    // Without a window or a first tab to measure, the plain border of three edges is used on all
    // sides.
    if (!m_hWnd || GetItemCount() == 0 || !GetItemRect(0, &tab)) return m;
    if (GetStyle() & TCS_BOTTOM) {
        RECT window{};
        GetWindowRect(&window);
        ScreenToClient(&window);
        // With tabs at the bottom the margin reaches from the window's lower edge up past the tab:
        // bottom 300, tab top 280 and an edge of 2 give 24.
        m.bottom = window.bottom + 2 * cy - tab.top;
    } else {
        m.top = tab.bottom + 2 * cy;
    }
    return m;
}

void CMiniPropertySheet::PlacePage(CMiniPropertyPage* page) {
    if (!page || !page->m_hWnd) return;
    RECT m = GetMargins();
    UINT flags = SWP_NOACTIVATE | SWP_NOZORDER;
    // Until Create has stored the client size, a page is only moved and keeps its own size, from
    // which Create works out the size of the sheet.
    if (m_clientSize.cx == 0 && m_clientSize.cy == 0) {
        page->SetWindowPos(nullptr, m.left, m.top, 0, 0, flags | SWP_NOSIZE);
        return;
    }
    int cx = std::max(0, static_cast<int>(m_clientSize.cx - m.left - m.right));
    int cy = std::max(0, static_cast<int>(m_clientSize.cy - m.top - m.bottom));
    page->SetWindowPos(nullptr, m.left, m.top, cx, cy, flags);
}

// Builds the sheet around its first page. Creating the pages comes first, then the font, since it
// changes the tab height and so the margins. Without any page the window is destroyed again and
// the result is FALSE.
BOOL CMiniPropertySheet::Create(CWnd* parent, UINT id, BOOL bottomTabs, HFONT font) {
    RECT r{0, 0, 50, 50};
    if (!CTabCtrl::Create(WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP | (bottomTabs ? TCS_BOTTOM : 0), r, parent, id))
        return FALSE;
    // A control's window reaches its object only once it exists: the pages are added now.
    AddControlParent(m_hWnd);
    OnCreatePages();
    if (m_pages.empty()) {
        DestroyWindow();
        return FALSE;
    }
    if (font) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (CMiniPropertyPage* page : m_pages) PlacePage(page);
    RECT m = GetMargins();
    RECT page{};
    // The first page's right and bottom edges already include the left and top margins, so only
    // the opposite two are added for the sheet's size.
    GetWindowRectInParent(m_pages[0], &page);
    SetWindowSize(this, page.right + m.right, page.bottom + m.bottom, nullptr);
    RECT client{};
    GetClientRect(&client);
    m_clientSize = SIZE{client.right, client.bottom};
    // This second pass also sizes the pages, as m_clientSize is now known.
    for (CMiniPropertyPage* p : m_pages) PlacePage(p);
    SetActivePage(std::clamp(m_nInitialPage, 0, GetPageCount() - 1));
    return TRUE;
}

// Returns the new tab's index, or -1 when the caption, the tab or the page's window can't be had.
// It needs the sheet's window, so it is called from OnCreatePages or later.
int CMiniPropertySheet::AddPage(CMiniPropertyPage* page, UINT templateId, UINT captionStringId) {
    if (!page || !m_hWnd) return -1;
    try {
        char caption[256] = {};
        if (::LoadStringA(GetResourceInstance(), captionStringId, caption, sizeof caption) <= 0 || !caption[0])
            return -1;
        int index = InsertItem(GetItemCount(), caption);
        if (index < 0) return -1;
        m_pages.push_back(page);
        page->SetSheet(this);
        // A page that already has a window keeps it; only one without is created from the
        // template.
        if (!page->m_hWnd && !page->Create(templateId, this)) {
            // A tab whose page has no window would be reached later by every page call:
            // take both back.
            m_pages.pop_back();
            DeleteItem(index);
            return -1;
        }
        AddControlParent(page->m_hWnd);
        PlacePage(page);
        return index;
    } catch (const std::bad_alloc&) {
        ErrorBoxText("CMiniPropertySheet::AddPage");
        return -1;
    }
}

BOOL CMiniPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (GetCurSel() == index) {
        // The page after the removed one takes over, or the one before it at the end: of three
        // pages, removing 1 shows 2 and removing 2 shows 1. A sole page gives -1 and no switch.
        int next = index + 1 < GetPageCount() ? index + 1 : index - 1;
        if (next >= 0) SetActivePage(next);
    }
    CMiniPropertyPage* page = m_pages[static_cast<size_t>(index)];
    if (!DeleteItem(index)) return FALSE;
    m_pages.erase(m_pages.begin() + index);
    // The page is only hidden and dropped from the list; neither its window nor its object is
    // destroyed here.
    if (page->m_hWnd) page->ShowWindow(SW_HIDE);
    if (m_nPreviousSel == index) m_nPreviousSel = -1;
    return TRUE;
}

CMiniPropertyPage* CMiniPropertySheet::GetPage(int index) const {
    if (index < 0 || index >= GetPageCount()) return nullptr;
    return m_pages[static_cast<size_t>(index)];
}

int CMiniPropertySheet::GetPageIndex(const CMiniPropertyPage* page) const {
    auto at = std::find(m_pages.begin(), m_pages.end(), page);
    return at == m_pages.end() ? -1 : static_cast<int>(at - m_pages.begin());
}

// Runs while the old tab is still selected and remembers it for OnSelChange. A result of 1 tells
// the tab control to keep the current tab.
void CMiniPropertySheet::OnSelChanging(LRESULT* result) {
    m_nPreviousSel = GetCurSel();
    *result = 0;
    if (CMiniPropertyPage* page = GetPage(m_nPreviousSel))
        if (!page->OnKillActive(TRUE)) *result = 1;
}

// The selection has already moved, so the page to hide comes from m_nPreviousSel, which is used up
// here.
void CMiniPropertySheet::OnSelChange() {
    if (CMiniPropertyPage* old = GetPage(m_nPreviousSel))
        if (old->m_hWnd) old->ShowWindow(SW_HIDE);
    m_nPreviousSel = -1;
    if (CMiniPropertyPage* page = GetCurPage()) {
        if (page->m_hWnd) page->ShowWindow(SW_SHOW);
        page->OnSetActive(TRUE);
    }
}

// Returns the tab selected before, or -1 if the current page refuses to go or there was no
// selection.
int CMiniPropertySheet::SetActivePage(int index) {
    // The page on show stays as it is: hiding it to show it again would take the focus
    // from its controls (a label being edited ends on that).
    if (index >= 0 && index == GetCurSel()) {
        CMiniPropertyPage* page = GetCurPage();
        if (page && page->m_hWnd && page->IsWindowVisible()) return index;
    }
    // The tab control sends no TCN_SELCHANGING or TCN_SELCHANGE for SetCurSel, so both steps are
    // called by hand.
    if (GetCurPage()) {
        LRESULT refused = 0;
        OnSelChanging(&refused);
        if (refused) return -1;
    }
    int previous = SetCurSel(index);
    if (previous != -1) {
        OnSelChange();
    } else if (GetCurSel() == index) {
        // The first selection of the sheet: nothing was left, the page is shown.
        m_nPreviousSel = -1;
        OnSelChange();
    }
    return previous;
}

// Passes FALSE where a tab change passes TRUE, so a page can tell the two apart. With no window or
// no current page there is nobody to object and the answer is TRUE.
BOOL CMiniPropertySheet::NotifyKillActive() {
    CMiniPropertyPage* page = m_hWnd ? GetCurPage() : nullptr;
    return page ? page->OnKillActive(FALSE) : TRUE;
}

BOOL CMiniPropertySheet::NotifySetActive() {
    CMiniPropertyPage* page = m_hWnd ? GetCurPage() : nullptr;
    return page ? page->OnSetActive(FALSE) : TRUE;
}

// Reached through ReflectNotify. FALSE for other codes lets the caller go on with its own
// handling.
BOOL CMiniPropertySheet::OnReflectedNotify(NMHDR* header, LRESULT* result) {
    if (header->code == TCN_SELCHANGING) {
        OnSelChanging(result);
        return TRUE;
    }
    if (header->code == TCN_SELCHANGE) {
        OnSelChange();
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

LRESULT CMiniPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE: {
            LRESULT result = CTabCtrl::WindowProc(message, wParam, lParam);
            SIZE now{LOWORD(lParam), HIWORD(lParam)};
            // Sizes that arrive before Create has stored the first one, or that are zero, leave
            // the pages as they are.
            if ((m_clientSize.cx == 0 && m_clientSize.cy == 0) || (now.cx == 0 && now.cy == 0)) return result;
            m_clientSize = now;
            for (CMiniPropertyPage* page : m_pages) PlacePage(page);
            return result;
        }
        default:
            return CTabCtrl::WindowProc(message, wParam, lParam);
    }
}
