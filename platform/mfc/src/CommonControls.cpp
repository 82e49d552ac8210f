// The class library's common controls, tooltips, property sheets and the colour dialog.
#include <afxcmn.h>

#undef DefWindowProc

#include <cstring>
#include <vector>

namespace {

// Tells whether the program was built with wide characters. It decides between the W and A forms
// wherever a structure filled by the program goes to the platform.
bool g_unicode = false;

HINSTANCE ResourceModule() {
    HINSTANCE module = AfxGetResourceHandle();
    // Without a resource module set, the program's own executable is used.
    return module ? module : ::GetModuleHandleW(nullptr);
}

}  // namespace

void AfxSetProgramCharSize(int size) { g_unicode = size == 2; }
bool AfxProgramIsUnicode() { return g_unicode; }

// ---- tooltips ------------------------------------------------------------------------------

_AFX_THREAD_STATE* AfxGetThreadState() {
    // Each thread has its own state, and so its own tooltip and last hit, as a window belongs to
    // the thread that made it.
    thread_local _AFX_THREAD_STATE state;
    return &state;
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    // Position and size stay 0 because the tooltip control places and sizes itself when it shows a
    // text.
    return CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0, 0, 0,
                    parent ? parent->m_hWnd : nullptr, nullptr);
}

BOOL CWnd::EnableToolTips(BOOL enable) {
    _AFX_THREAD_STATE* state = AfxGetThreadState();
    if (!enable) {
        // The last tool hit is forgotten also when the tooltip went first (with the top-level
        // window that owned it): a window made later at this object's address would pass for
        // this one and never have its tool added.
        if (state->m_pLastHit == this) {
            if (state->m_pToolTip && state->m_pToolTip->m_hWnd) {
                // A tool is known to the control by its window and id together, so both are taken
                // from the values saved when it was added.
                TTTOOLINFOW info{};
                info.cbSize = sizeof info;
                info.hwnd = state->m_hLastHitWindow;
                info.uId = static_cast<UINT_PTR>(state->m_nLastHit);
                state->m_pToolTip->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
            }
            state->m_pLastHit = nullptr;
            state->m_nLastHit = -1;
        }
        m_bToolTips = FALSE;
        return TRUE;
    }
    // The thread's windows share one tooltip. Its window goes with the top-level window that owned
    // it, so the object may be there without a window and only the window is made again.
    if (!state->m_pToolTip || !state->m_pToolTip->m_hWnd) {
        if (!state->m_pToolTip) state->m_pToolTip = new CToolTipCtrl;
        if (!state->m_pToolTip->Create(GetTopLevelParent())) return FALSE;
        state->m_pToolTip->SendMessage(TTM_ACTIVATE, TRUE);
    }
    m_bToolTips = TRUE;
    return TRUE;
}

// Finds the child under the point and gives its control id, or -1 for no tool. The id 0 counts as
// no tool, which is also what GetDlgCtrlID gives on failure.
INT_PTR CWnd::AfxChildToolHitTest(HWND window, POINT point, TTTOOLINFOW* info) {
    HWND child = ::ChildWindowFromPointEx(window, point, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    if (!child || child == window) return -1;
    int id = ::GetDlgCtrlID(child);
    if (id == 0) return -1;
    if (info) {
        info->hwnd = window;
        // The tool is identified by the child's handle while the return value is its control id,
        // so callers must look at TTF_IDISHWND to know which of the two to use.
        info->uId = reinterpret_cast<UINT_PTR>(child);
        info->uFlags |= TTF_IDISHWND;
        // The text is not stored but asked for by notification when the tip is about to show.
        info->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return id;
}

// Keeps at most one tool registered: the one under the mouse. A new hit replaces the old tool, and
// the message is then passed on so that the control can run its timing.
void CWnd::FilterToolTipMessage(MSG* msg) {
    if (!m_bToolTips || !msg) return;
    UINT message = msg->message;
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP &&
        message != WM_RBUTTONDOWN && message != WM_RBUTTONUP && message != WM_MBUTTONDOWN)
        return;
    _AFX_THREAD_STATE* state = AfxGetThreadState();
    CToolTipCtrl* tip = state->m_pToolTip;
    if (!tip || !tip->m_hWnd) return;
    // The message may belong to a child window, so its point is moved to this window's
    // coordinates. The macros keep the sign, which points left of or above the window need.
    POINT point{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    ::MapWindowPoints(msg->hwnd, m_hWnd, &point, 1);
    // The zeroed structure shows afterwards whether the hit test filled in hwnd and the flags.
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    INT_PTR hit = OnToolHitTest(CPoint(point), reinterpret_cast<TOOLINFO*>(&info));
    // The same identity must be used for comparing, adding and deleting: the child's handle when
    // the flag is set, otherwise the hit code.
    UINT_PTR tool = (info.uFlags & TTF_IDISHWND) ? info.uId : static_cast<UINT_PTR>(hit);
    // Moving within one tool skips this block and only relays the message. Moving to another tool
    // deletes the old one and adds the new one, and a hit of -1 just deletes.
    if (state->m_pLastHit != this || state->m_nLastHit != static_cast<INT_PTR>(tool) || hit == -1) {
        if (state->m_pLastHit) {
            TTTOOLINFOW old{};
            old.cbSize = sizeof old;
            old.hwnd = state->m_hLastHitWindow;
            old.uId = static_cast<UINT_PTR>(state->m_nLastHit);
            tip->SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&old));
            state->m_pLastHit = nullptr;
            state->m_nLastHit = -1;
        }
        if (hit != -1) {
            // A hit test may leave the window out, in which case the tool belongs to this window.
            if (!info.hwnd) info.hwnd = m_hWnd;
            info.uId = tool;
            if (!(info.uFlags & TTF_IDISHWND)) {
                ::GetClientRect(m_hWnd, &info.rect);
                info.uFlags &= ~TTF_IDISHWND;
            }
            // The hit test belongs to the program, so any text in info has the program's character
            // width and the message must match it.
            tip->SendMessage(g_unicode ? TTM_ADDTOOLW : TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info));
            state->m_pLastHit = this;
            state->m_nLastHit = static_cast<INT_PTR>(tool);
            // Saved because the tool's window can be another than this one, and the later delete
            // must name exactly the same window.
            state->m_hLastHitWindow = info.hwnd;
        }
    }
    // The relay comes after the tool was added, so the first message over a new tool already finds
    // it.
    if (hit != -1) tip->SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg));
}

// ---- property pages ------------------------------------------------------------------------

INT_PTR CALLBACK AfxPropertyPageProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    // Other messages are left to the dialog manager; once the window is subclassed, the page
    // object sees them itself.
    if (message != WM_INITDIALOG) return FALSE;
    // For a page, WM_INITDIALOG carries the page's record, and the lParam in that record holds the
    // page object.
    auto* record = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    auto* page = record ? reinterpret_cast<CPropertyPage*>(record->lParam) : nullptr;
    if (!page) return TRUE;
    // The window must be attached before OnInitDialog runs, as that function works through m_hWnd.
    // It is skipped when the object already has its window.
    if (!page->m_hWnd) page->SubclassWindow(window);
    return page->OnInitDialog();
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// Leaving the page moves the control values into the members. A failure there returns FALSE, and
// OnNotify then keeps the page in front.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
BOOL CPropertyPage::OnApply() {
    OnOK();
    return TRUE;
}
void CPropertyPage::OnOK() { m_bChanged = FALSE; }
void CPropertyPage::OnCancel() {}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }

void CPropertyPage::SetModified(BOOL changed) {
    // The flag is kept even when the page has no window; only the message to the sheet needs one.
    m_bChanged = changed;
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (sheet) ::SendMessageW(sheet, changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

LRESULT CPropertyPage::QuerySiblings(WPARAM wParam, LPARAM lParam) {
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    // Without a sheet the answer is 0, the same as when no page answers the query.
    return sheet ? ::SendMessageW(sheet, PSM_QUERYSIBLINGS, wParam, lParam) : 0;
}

void CPropertyPage::CancelToClose() {
    HWND sheet = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (sheet) ::SendMessageW(sheet, PSM_CANCELTOCLOSE, 0, 0);
}

CPropertySheet* CPropertyPage::GetParentSheet() const {
    // The cast gives null when the parent's object is not a CPropertySheet, so callers must be
    // ready for null.
    return dynamic_cast<CPropertySheet*>(FromHandlePermanent(m_hWnd ? ::GetParent(m_hWnd) : nullptr));
}

// Turns the sheet's notifications into calls of the virtual functions above and their answers into
// the codes the sheet expects.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    // Only the sheet's own notifications are handled here; those from controls on the page go to
    // CDialog.
    if (!header || header->hwndFrom != ::GetParent(m_hWnd)) return CDialog::OnNotify(wParam, lParam, result);
    switch (header->code) {
        case PSN_SETACTIVE:
            *result = OnSetActive() ? 0 : -1;
            return TRUE;
        // The sheet reads TRUE as a refusal while OnKillActive returns TRUE for consent, so the
        // value is turned round. PSN_QUERYCANCEL below works the same way.
        case PSN_KILLACTIVE:
            *result = OnKillActive() ? FALSE : TRUE;
            return TRUE;
        // A refused apply keeps the sheet open and stays on this page.
        case PSN_APPLY:
            *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
            return TRUE;
        // The result is left alone because the sheet ignores any answer to this notification.
        case PSN_RESET:
            OnReset();
            return TRUE;
        case PSN_QUERYCANCEL:
            *result = OnQueryCancel() ? FALSE : TRUE;
            return TRUE;
        case PSN_HELP:
            SendMessage(WM_COMMAND, 0xE146);  // ID_HELP
            return TRUE;
        default:
            return CDialog::OnNotify(wParam, lParam, result);
    }
}

// ---- property sheets -----------------------------------------------------------------------

namespace {

// The sheet waiting for its window. It is per thread because the hook is too, so two threads can
// build sheets at the same time.
thread_local CPropertySheet* t_sheet = nullptr;
thread_local HHOOK t_sheetHook = nullptr;

// The sheet's window is taken over as it is made, so that its own WM_INITDIALOG reaches
// the object.
LRESULT CALLBACK SheetCreationHook(int code, WPARAM wParam, LPARAM lParam) {
    // The first window made after Build sets t_sheet is taken as the sheet. t_sheet is cleared
    // before the subclassing, so the windows made afterwards, such as the tab control and the
    // pages, are not taken.
    if (code == HCBT_CREATEWND && t_sheet) {
        CPropertySheet* sheet = t_sheet;
        t_sheet = nullptr;
        sheet->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    // The chain goes on in every case, so other hooks on the thread still see the creation.
    return ::CallNextHookEx(t_sheetHook, code, wParam, lParam);
}

}  // namespace

BOOL CPropertySheet::Build(bool modeless, DWORD style, DWORD exStyle) {
    // One object can run one window at a time; a second build would lose the first handle.
    if (m_hWnd) return FALSE;
    // The pages' records one after the other, each as long as it says.
    std::vector<BYTE> records;
    for (CPropertyPage* page : m_pages) {
        const BYTE* start = reinterpret_cast<const BYTE*>(&page->m_psp);
        // Together with the next line this brings every size to sizeof(PROPSHEETPAGEW), whether
        // dwSize was smaller or larger.
        DWORD size = page->m_psp.dwSize < sizeof(PROPSHEETPAGEW) ? static_cast<DWORD>(sizeof(PROPSHEETPAGEW)) : page->m_psp.dwSize;
        if (size > sizeof(PROPSHEETPAGEW)) size = sizeof(PROPSHEETPAGEW);  // the library's records end with the platform's
        records.insert(records.end(), start, start + size);
        // The size is set in the copy, not in the page. The sheet steps from record to record by
        // dwSize, so it must equal the number of bytes just added.
        reinterpret_cast<PROPSHEETPAGEW*>(records.data() + records.size() - size)->dwSize = size;
    }
    PROPSHEETHEADERW header{};
    std::memcpy(&header, &m_psh, sizeof header);
    header.dwSize = sizeof header;
    // The sheet is always built modeless, also for DoModal, which runs its own message loop. The
    // callback is switched off because the hook attaches the object.
    header.dwFlags = (m_psh.dwFlags | PSH_PROPSHEETPAGE | PSH_MODELESS) & ~PSH_USECALLBACK;
    // Without a parent the application's main window becomes the owner, if there is one.
    header.hwndParent = m_pParentWnd ? m_pParentWnd->m_hWnd : (AfxGetApp() && AfxGetApp()->m_pMainWnd ? AfxGetApp()->m_pMainWnd->m_hWnd : nullptr);
    header.nPages = static_cast<UINT>(m_pages.size());
    // The address is taken only after the last record was added, since a growing vector may move
    // its contents.
    header.ppsp = reinterpret_cast<LPCPROPSHEETPAGEW>(records.data());
    if (!header.hInstance) header.hInstance = ResourceModule();
    // The caption is the program's own width.
    const void* caption = g_unicode ? static_cast<const void*>(reinterpret_cast<const CStringW&>(m_strCaption).GetString())
                                    : static_cast<const void*>(reinterpret_cast<const CStringA&>(m_strCaption).GetString());
    header.pszCaption = static_cast<LPCWSTR>(caption);
    m_bModeless = modeless;
    // Both variables must be ready before the call, because the window is made inside it.
    t_sheet = this;
    t_sheetHook = ::SetWindowsHookExW(WH_CBT, SheetCreationHook, nullptr, ::GetCurrentThreadId());
    INT_PTR window = g_unicode ? ::PropertySheetW(&header)
                               : ::PropertySheetA(reinterpret_cast<const PROPSHEETHEADERA*>(&header));
    ::UnhookWindowsHookEx(t_sheetHook);
    t_sheetHook = nullptr;
    // Cleared here as well in case the call failed before any window was made; otherwise a later
    // window would be taken for this sheet.
    t_sheet = nullptr;
    // With PSH_MODELESS the call returns a window handle, and 0 or -1 stands for failure. The hook
    // may already have attached a window by then, so the object lets go of it.
    if (!window || window == -1) {
        if (m_hWnd) Detach();
        return FALSE;
    }
    // The value -1 keeps the style the platform chose. Any other style replaces it completely,
    // while the extended style is only added to.
    if (style != static_cast<DWORD>(-1)) ::SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(style));
    if (exStyle) ::SetWindowLongW(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(GetExStyle() | exStyle));
    return TRUE;
}

INT_PTR CPropertySheet::DoModal() {
    if (!Build(false, static_cast<DWORD>(-1), 0)) return -1;
    // The handle is kept in a local because m_hWnd may be cleared while the loop runs, and the
    // window is still needed afterwards.
    HWND window = m_hWnd;
    HWND owner = ::GetWindow(window, GW_OWNER);
    m_bModeless = FALSE;
    INT_PTR result = orv::RunModalLoop(window, owner, MSGF_DIALOGBOX, [](MSG& msg) { return AfxPreTranslateMessage(&msg) != FALSE; });
    // Ending the loop does not by itself destroy the window, so that happens here if it still
    // exists.
    if (::IsWindow(window)) ::DestroyWindow(window);
    if (m_hWnd) Detach();
    // Every result other than IDOK is reported as IDCANCEL.
    return result == IDOK ? IDOK : IDCANCEL;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD style, DWORD exStyle) {
    if (parent) m_pParentWnd = parent;
    if (!Build(true, style, exStyle)) return FALSE;
    ::ShowWindow(m_hWnd, SW_SHOW);
    return TRUE;
}

void CPropertySheet::AddPage(CPropertyPage* page) {
    if (!page) return;
    // Only the pointer is stored, so the page must live as long as the sheet uses it. Before the
    // window exists this is enough, as Build reads the list.
    m_pages.push_back(page);
    if (!m_hWnd) return;
    HPROPSHEETPAGE made = g_unicode ? ::CreatePropertySheetPageW(reinterpret_cast<LPCPROPSHEETPAGEW>(&page->m_psp))
                                    : ::CreatePropertySheetPageA(reinterpret_cast<LPCPROPSHEETPAGEA>(&page->m_psp));
    // The sheet owns the page handle once it accepts it. If it refuses, the handle is destroyed
    // here and the list entry is taken back, so the list and the window keep matching.
    if (!made || !SendMessage(PSM_ADDPAGE, 0, reinterpret_cast<LPARAM>(made))) {
        if (made) ::DestroyPropertySheetPage(made);
        m_pages.pop_back();
    }
}

void CPropertySheet::RemovePage(int index) {
    if (index < 0 || index >= GetPageCount()) return;
    // The window and the list lose the same index, which keeps later indexes equal in both.
    if (m_hWnd) SendMessage(PSM_REMOVEPAGE, static_cast<WPARAM>(index));
    m_pages.erase(m_pages.begin() + index);
}

int CPropertySheet::GetActiveIndex() const {
    // Before the window exists, the start page set by SetActivePage is the answer. Afterwards the
    // sheet gives the page's window, which is then turned into an index.
    if (!m_hWnd) return static_cast<int>(m_psh.nStartPage);
    return static_cast<int>(SendMessage(PSM_HWNDTOINDEX, static_cast<WPARAM>(SendMessage(PSM_GETCURRENTPAGEHWND))));
}

BOOL CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount()) return FALSE;
    if (!m_hWnd) {
        m_psh.nStartPage = static_cast<UINT>(index);
        return TRUE;
    }
    return static_cast<BOOL>(SendMessage(PSM_SETCURSEL, static_cast<WPARAM>(index)));
}

void CPropertySheet::EndDialog(int result) {
    if (!m_hWnd) return;
    ::EndDialog(m_hWnd, result);
    // Inside DoModal only the loop is ended, and DoModal destroys the window itself. A modeless
    // sheet has nobody to do that, so it is destroyed here.
    if (orv::InModalLoop(m_hWnd)) orv::EndModalLoop(m_hWnd, result);
    else if (m_bModeless) ::DestroyWindow(m_hWnd);
}

BOOL CPropertySheet::OnInitDialog() {
    // The platform's own initialisation: the tabs, the buttons and the first page.
    return static_cast<BOOL>(Default());
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
    // The sheet handles its own keys, such as Tab and Enter. A nonzero answer means that the
    // message is used up and must not be dispatched again.
    return m_hWnd && SendMessage(PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(msg));
}

LRESULT CPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) return OnInitDialog();
    // The tab control's object lets go of the window before it is gone.
    if (message == WM_DESTROY && m_tabControl.m_hWnd) m_tabControl.Detach();
    return CWnd::WindowProc(message, wParam, lParam);
}

CTabCtrl* CPropertySheet::GetTabControl() const {
    auto tab = m_hWnd ? reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL)) : nullptr;
    // The member is attached again only when the tab control's handle has changed, so repeated
    // calls return the same object.
    if (m_tabControl.m_hWnd != tab) {
        if (m_tabControl.m_hWnd) m_tabControl.Detach();
        if (tab) m_tabControl.Attach(tab);
    }
    return tab ? &m_tabControl : nullptr;
}

// ---- colour dialog -------------------------------------------------------------------------

CColorDialog::CColorDialog(COLORREF initial, DWORD flags, CWnd* parent) : CDialog(0u, parent) {
    m_cc.lStructSize = sizeof m_cc;
    m_cc.rgbResult = initial;
    // Black is 0 and gets no CC_RGBINIT, which makes no difference as the dialog starts with black
    // without the flag.
    m_cc.Flags = flags | (initial ? CC_RGBINIT : 0);
    // All colour dialogs share this array. The platform writes the user's custom colours back to
    // it, so the next dialog shows them again.
    m_cc.lpCustColors = GetSavedCustomColors();
}

namespace {

// ChooseColorW makes the window inside its call, so the object waits here for the hook to find it.
thread_local CColorDialog* t_openingColorDialog = nullptr;

// The dialog's hook: hands the window to the object that runs it; the object's procedure
// sees every message from then on.
UINT_PTR CALLBACK ColorDialogHook(HWND window, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return 0;
    CColorDialog* dialog = t_openingColorDialog;
    // Cleared at once, so a second colour dialog opened from OnInitDialog cannot be mistaken for
    // this one.
    t_openingColorDialog = nullptr;
    if (!dialog) return TRUE;
    if (!dialog->m_hWnd) dialog->SubclassWindow(window);
    return dialog->OnInitDialog();
}

}  // namespace

INT_PTR CColorDialog::DoModal() {
    // An owner already set in m_cc wins. One chosen here stays in the structure for the next
    // DoModal.
    if (!m_cc.hwndOwner) {
        CWnd* owner = m_pParentWnd ? m_pParentWnd : (AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr);
        m_cc.hwndOwner = owner ? owner->m_hWnd : nullptr;
    }
    m_cc.Flags |= CC_ENABLEHOOK;
    m_cc.lpfnHook = ColorDialogHook;
    t_openingColorDialog = this;
    BOOL ok = ::ChooseColorW(reinterpret_cast<CHOOSECOLORW*>(&m_cc));
    // If the dialog fails before WM_INITDIALOG, the hook has not cleared the pointer, so it is
    // done here.
    t_openingColorDialog = nullptr;
    // The object may still hold the handle of the closed dialog and must give it up before it can
    // be used again.
    if (m_hWnd) Detach();
    return ok ? IDOK : IDCANCEL;
}

COLORREF* CColorDialog::GetSavedCustomColors() {
    // The array is static, so the pointer stays valid for the whole run. All sixteen entries start
    // as white.
    static COLORREF colours[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                   0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    return colours;
}
