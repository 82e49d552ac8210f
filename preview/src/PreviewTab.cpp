/*
 * Lays out a preview tab where a mini property sheet and a page display share the space, then
 * builds the document window's tab with bookmarks on top of it. Initialisation puts both children
 * in a rebar if it can and otherwise straight on the tab; resizing follows whichever layout came
 * about. Both layouts take their area from the virtual GetPreviewRect. Leaving the tab asks the
 * mini sheet first, and a refusal stops the rest. Turning bookmark editing on clears the
 * process-wide g_allowBackgroundConversion; turning it off, or destroying the tab in that mode,
 * sets it again.
 */
#include "PreviewTab.h"

#include <algorithm>

#include "ArrayUtil.h"
#include "PrinterUtil.h"
#include "ProductSettings.h"
#include "WindowGeometry.h"

std::atomic<BOOL> g_allowBackgroundConversion{TRUE};

namespace {

constexpr DWORD kReBarStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP |
                              RBS_DBLCLKTOGGLE | RBS_FIXEDORDER | CCS_NODIVIDER | CCS_NOPARENTALIGN;
constexpr DWORD kDisplayFlags = PDS_FOCUS | PDS_ZOOM | PDS_MENUANDTIPS;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

}  // namespace

// ---- the preview layout ---------------------------------------------------------------------

void CVtsPreviewTab::GetPreviewRect(RECT* out) { GetClientRect(out); }

// The rebar object can exist without a window, before creation or after a failed one. Null here
// means the layout without a rebar, and the resizing and band-width methods branch on that.
CReBarCtrl* CVtsPreviewTab::GetLiveReBar() {
    CReBarCtrl* rebar = GetReBar();
    return rebar && rebar->m_hWnd ? rebar : nullptr;
}

CMiniPropertySheet* CVtsPreviewTab::GetLiveMiniSheet() {
    CMiniPropertySheet* sheet = GetMiniSheet();
    return sheet && sheet->m_hWnd ? sheet : nullptr;
}

BOOL CVtsPreviewTab::CreateReBar() {
    CReBarCtrl* rebar = GetReBar();
    if (!rebar) return FALSE;
    RECT r{};
    GetPreviewRect(&r);
    if (!rebar->Create(kReBarStyle, r, this, kPreviewReBarId)) return FALSE;
    rebar->ModifyStyleEx(0, WS_EX_CONTROLPARENT);
    return TRUE;
}

void CVtsPreviewTab::InitReBarBands() {
    CReBarCtrl* rebar = GetLiveReBar();
    CMiniPropertySheet* sheet = GetLiveMiniSheet();
    CPageDisplayEx* display = GetPageDisplay();
    if (!rebar || !display) return;
    RECT preview{}, client{};
    GetPreviewRect(&preview);
    rebar->GetClientRect(&client);
    // With a preview 604 high and an edge of 2 the bands get a minimum height of 600. The floor of
    // 1 keeps the cast to UINT from wrapping when the preview is smaller than its edges.
    int minHeight = std::max(1, Height(preview) - 2 * ::GetSystemMetrics(SM_CYEDGE));
    int first = 0;
    if (sheet) {
        RECT s{};
        sheet->GetWindowRect(&s);
        first = Width(s) + 2 * ::GetSystemMetrics(SM_CXEDGE);
        REBARBANDINFO band{};
        band.cbSize = sizeof band;
        band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
        band.hwndChild = sheet->m_hWnd;
        band.cxMinChild = 1;
        band.cyMinChild = static_cast<UINT>(minHeight);
        band.cx = static_cast<UINT>(first);
        // Index -1 appends, so the sheet becomes band 0 and the display band 1. AddSizeDelta
        // counts on this order when it gives the spare width to band 1.
        rebar->InsertBand(static_cast<UINT>(-1), &band);
        // The sheet was made hidden; a band shows its child.
        sheet->ShowWindow(SW_SHOWNORMAL);
    }
    REBARBANDINFO band{};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE;
    band.hwndChild = display->m_hWnd;
    band.cxMinChild = 1;
    band.cyMinChild = static_cast<UINT>(minHeight);
    // A sheet 200 wide with an edge of 2 makes first 204, which leaves 596 of an 800 wide rebar.
    // Without a sheet first stays 0 and the display gets the full width.
    band.cx = static_cast<UINT>(std::max(1, Width(client) - first));
    rebar->InsertBand(static_cast<UINT>(-1), &band);
}

BOOL CVtsPreviewTab::OnInitDialog() {
    BOOL result = CVtsPropertyPage::OnInitDialog();
    CMiniPropertySheet* sheet = GetMiniSheet();
    CPageDisplayEx* display = GetPageDisplay();
    // A rebar that can't be created is no failure of the dialog: the children are then made
    // directly on the tab and placed at the end of this method.
    CReBarCtrl* rebar = CreateReBar() ? GetReBar() : nullptr;
    CWnd* parent = rebar ? static_cast<CWnd*>(rebar) : this;
    if (sheet) {
        HFONT font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
        if (!sheet->Create(parent, kPreviewMiniSheetId, FALSE, font)) {
            // No page: the display takes the whole preview.
            if (rebar) {
                rebar->DestroyWindow();
                rebar = nullptr;
                parent = this;
            }
        }
    }
    if (display) {
        RECT tiny{0, 0, 1, 1};
        display->Create(parent, tiny, kPageDisplayId, kDisplayFlags);
        // Puts the display behind the sheet in the z-order, which is also the order in which the
        // Tab key visits sibling controls.
        if (CMiniPropertySheet* live = GetLiveMiniSheet(); live && display->m_hWnd)
            display->SetWindowPos(live, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    if (rebar) {
        InitReBarBands();
        return result;
    }
    RECT r{};
    GetPreviewRect(&r);
    if (CMiniPropertySheet* live = GetLiveMiniSheet()) {
        live->SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        live->ShowWindow(SW_SHOWNORMAL);
        RECT s{};
        GetWindowRectInParent(live, &s);
        // The sheet keeps its own width at the left, and the display starts at its right edge and
        // fills the rest.
        r.left = s.right;
    }
    if (display && display->m_hWnd) MoveWindowToRect(display, &r, nullptr);
    return result;
}

SIZE CVtsPreviewTab::AddSizeDelta(int dx, int dy) {
    SIZE change = CVtsPropertyPage::AddSizeDelta(dx, dy);
    // Without a window there is nothing to lay out; the base class has already added the change to
    // the pending size.
    if (!m_hWnd) return change;
    RECT r{};
    GetPreviewRect(&r);
    CPageDisplayEx* display = GetPageDisplay();
    CReBarCtrl* rebar = GetLiveReBar();
    if (!rebar) {
        if (CMiniPropertySheet* sheet = GetLiveMiniSheet()) {
            RECT s{};
            GetWindowRectInParent(sheet, &s);
            // Only the sheet's bottom follows the tab. The display takes both the new right and
            // the new bottom, so extra width goes to the pages. The edges are set from the preview
            // rectangle rather than moved by dx and dy, so errors don't add up.
            s.bottom = r.bottom;
            MoveWindowToRect(sheet, &s, nullptr);
        }
        if (display && display->m_hWnd) {
            RECT d{};
            GetWindowRectInParent(display, &d);
            d.right = r.right;
            d.bottom = r.bottom;
            MoveWindowToRect(display, &d, nullptr);
        }
        return change;
    }
    // The rebar has to have its new size before the bands are measured below.
    MoveWindowToRect(rebar, &r, nullptr);
    UINT count = rebar->GetBandCount();
    int minHeight = std::max(1, Height(r) - 2 * ::GetSystemMetrics(SM_CYEDGE));
    for (UINT i = 0; i < count; ++i) {
        REBARBANDINFO band{};
        band.cbSize = sizeof band;
        band.fMask = RBBIM_CHILDSIZE;
        band.cxMinChild = 1;
        band.cyMinChild = static_cast<UINT>(minHeight);
        rebar->SetBandInfo(i, &band);
    }
    if (count >= 2) {
        REBARBANDINFO first{};
        first.cbSize = sizeof first;
        first.fMask = RBBIM_SIZE;
        rebar->GetBandInfo(0, &first);
        REBARBANDINFO second{};
        second.cbSize = sizeof second;
        second.fMask = RBBIM_SIZE;
        // The sheet's band keeps its width and the display's band takes the remainder: 1000 in all
        // with a first band of 204 leaves 796. A rebar with a single band skips this step.
        second.cx = static_cast<UINT>(std::max(1, Width(r) - static_cast<int>(first.cx)));
        rebar->SetBandInfo(1, &second);
        if (display && display->m_hWnd) {
            RECT band{}, borders{};
            rebar->GetRect(1, &band);
            rebar->GetBandBorders(1, &borders);
            // The band's left border is room for the rebar's own drawing, so the display starts to
            // the right of it.
            band.left += borders.left;
            MoveWindowToRect(display, &band, nullptr);
        }
    }
    return change;
}

BOOL CVtsPreviewTab::OnSetActive() {
    BOOL result = CVtsPropertyPage::OnSetActive();
    // The call stands left of the && so that the mini sheet hears of the activation even when the
    // base class has returned FALSE.
    if (CMiniPropertySheet* sheet = GetMiniSheet()) result = sheet->NotifySetActive() && result;
    if (CPageDisplayEx* display = GetPageDisplay()) {
        if (display->m_hWnd) display->SetFocus();
        display->ResetForLayout();
    }
    return result;
}

BOOL CVtsPreviewTab::OnKillActive() {
    // Redrawing stops before anything can refuse. If the mini sheet then refuses, the method
    // returns without ending the job list's tracking, without OnLeaving and without telling the
    // base class.
    StopRedraw();
    if (CMiniPropertySheet* sheet = GetLiveMiniSheet()) {
        if (!sheet->NotifyKillActive()) return FALSE;
        if (auto* preview = dynamic_cast<CVtsPreviewMiniPropertySheet*>(sheet)) preview->StopJobsListTracking();
    }
    OnLeaving();
    return CVtsPropertyPage::OnKillActive();
}

BOOL CVtsPreviewTab::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The mini sheet's tab changes arrive here (through the rebar, which passes them on).
    return ReflectNotify(lParam, result) || CVtsPropertyPage::OnNotify(wParam, lParam, result);
}

void CVtsPreviewTab::StopRedraw() {
    if (CPageDisplayEx* display = GetPageDisplay()) display->StopBackgroundRedraw();
}

int CVtsPreviewTab::GetBandWidths(CDWordArray* out) {
    if (!out) return 0;
    out->RemoveAll();
    CReBarCtrl* rebar = GetLiveReBar();
    if (!rebar) return 0;
    UINT count = rebar->GetBandCount();
    for (UINT i = 0; i < count; ++i) {
        REBARBANDINFO band{};
        band.cbSize = sizeof band;
        band.fMask = RBBIM_SIZE;
        // One unreadable band empties the whole array, so a caller gets the widths of all bands or
        // a count of 0.
        if (!rebar->GetBandInfo(i, &band)) {
            out->RemoveAll();
            return 0;
        }
        out->Add(band.cx);
    }
    return static_cast<int>(out->GetSize());
}

void CVtsPreviewTab::SetBandWidths(const UINT* widths, int count) {
    CReBarCtrl* rebar = GetLiveReBar();
    if (!rebar || !widths || count <= 0) return;
    ULONGLONG total = 0;
    // The sum is kept in 64 bits so that it can't wrap before the range check; MulDiv below takes
    // it as an int.
    for (int i = 0; i < count; ++i) total += widths[i];
    // Proportions of nothing are no proportions; the bands keep their widths.
    if (total == 0 || total > 0x7FFFFFFF) return;
    RECT client{};
    rebar->GetClientRect(&client);
    // Surplus stored widths still count in the total but are not applied, and bands beyond the
    // stored count keep their width.
    int n = std::min(static_cast<int>(rebar->GetBandCount()), count);
    for (int i = 0; i < n; ++i) {
        REBARBANDINFO band{};
        band.cbSize = sizeof band;
        band.fMask = RBBIM_SIZE;
        // Stored widths 200 and 600 in a rebar 1200 wide give 200 * 1200 / 800 = 300 and 900.
        band.cx = static_cast<UINT>(::MulDiv(static_cast<int>(widths[i]), Width(client), static_cast<int>(total)));
        rebar->SetBandInfo(static_cast<UINT>(i), &band);
    }
}

// ---- the preview's mini sheet ---------------------------------------------------------------

CVtsPreviewMiniPropertySheet::CVtsPreviewMiniPropertySheet() : CMiniPropertySheet(0) { m_jobsPage.SetSheet(this); }

int CVtsPreviewMiniPropertySheet::AddJobsPage() {
    // Returns -1 when the page is left out, by the setting or by a sheet whose mode isn't 0. The
    // mode is found through the preview tab, so SetPreviewTab has to come first; without a tab
    // only the setting counts.
    if (GetCustomSetting("NoJobsMinitab", 0) != 0) return -1;
    // The document window serving a printer's properties lists no jobs.
    auto* sheet = m_pPreviewTab ? dynamic_cast<CVtsPropertySheet*>(m_pPreviewTab->GetSheet()) : nullptr;
    if (sheet && sheet->GetMode() != 0) return -1;
    return AddPage(&m_jobsPage, CVtsJobsMiniTab::kTemplate, CVtsJobsMiniTab::kCaption);
}

void CVtsPreviewMiniPropertySheet::StopJobsListTracking() {
    CVtsJobsList& list = m_jobsPage.GetList();
    if (list.m_hWnd) list.StopTracking(TRUE);
}

// ---- the document window's preview tab ------------------------------------------------------

CPreviewTab::CPreviewTab() : CPreviewTab(std::make_unique<CVtsPreviewMiniPropertySheet>()) {}

CPreviewTab::CPreviewTab(std::unique_ptr<CVtsPreviewMiniPropertySheet> miniSheet)
    : CVtsPreviewTab(kTemplate, kCaption), m_miniSheet(std::move(miniSheet)), m_bookmarks(this, nullptr) {
    // A null argument is replaced here, because the other methods use m_miniSheet without testing
    // it.
    if (!m_miniSheet) m_miniSheet = std::make_unique<CVtsPreviewMiniPropertySheet>();
    m_miniSheet->SetPreviewTab(this);
    m_bookmarks.SetTree(m_miniSheet->GetBookmarkTree());
    m_display.SetOwner(this);
    m_display.SetLayout(0);
    m_display.ResetForLayout();
}

CPreviewTab::~CPreviewTab() {
    // The hold on conversions is the process's: the next window must convert again.
    if (m_bBookmarkEditMode) g_allowBackgroundConversion = TRUE;
    // The display stops its background work and forgets the tab while the tab's members still
    // exist.
    m_display.StopBackgroundRedraw();
    m_display.SetOwner(nullptr);
}

CMiniPropertySheet* CPreviewTab::GetMiniSheet() { return m_miniSheet.get(); }

void CPreviewTab::GetPreviewRect(RECT* out) {
    GetClientRect(out);
    // Reaches two edges beyond the client area on the right and bottom, where the tab clips it.
    // With an edge of 2, a client of 800 by 600 gives 804 by 604, and the bands' minimum height
    // comes out at 600 again.
    out->right += 2 * ::GetSystemMetrics(SM_CXEDGE);
    out->bottom += 2 * ::GetSystemMetrics(SM_CYEDGE);
}

void CPreviewTab::DoDataExchange(CDataExchange* dx) {
    CVtsPreviewTab::DoDataExchange(dx);
    DDX_Control(dx, kEditId, m_edit);
}

CVtsPropertySheet* CPreviewTab::GetDocumentSheet() const { return dynamic_cast<CVtsPropertySheet*>(GetSheet()); }

BOOL CPreviewTab::OnInitDialog() {
    CVtsPreviewTab::OnInitDialog();
    CBookmarkTree* tree = m_miniSheet->GetBookmarkTree();
    m_bookmarks.SetTree(tree);
    // Second attempt for a display that got no window in the shared layout; it covers the whole
    // client area.
    if (!m_display.m_hWnd) {
        RECT client{};
        GetClientRect(&client);
        m_display.Create(this, client, kPageDisplayId, kDisplayFlags);
    }
    if (CVtsPropertySheet* sheet = GetDocumentSheet()) m_display.SetPrinterName(sheet->GetPrinterName());
    if (tree && tree->HasWindow()) tree->SetIndent(1);
    if (m_edit.m_hWnd) MoveOffScreen(&m_edit);
    // Comes last because the growth runs AddSizeDelta, which moves the children made above.
    ApplyPendingSize();
    return TRUE;
}

SIZE CPreviewTab::AddSizeDelta(int dx, int dy) {
    SIZE change = CVtsPreviewTab::AddSizeDelta(dx, dy);
    if (m_hWnd && m_edit.m_hWnd) MoveOffScreen(&m_edit);
    return change;
}

// Only once the mini sheet's page lets the tab go: a refused leave keeps the edit mode and
// restarts no conversion under a bookmark edit still in progress.
void CPreviewTab::OnLeaving() { SetBookmarkEditMode(FALSE, TRUE); }

void CPreviewTab::SetBookmarkEditMode(BOOL on, BOOL waitOrRestart) {
    if (on) {
        m_miniSheet->ShowBookmarksPage(TRUE, TRUE);
        m_bookmarks.SetTree(m_miniSheet->GetBookmarkTree());
    }
    // Both values are reduced to true or false first, so any nonzero BOOL counts as on. A repeated
    // call still brings up the bookmarks page above but neither waits nor restarts a conversion.
    if ((on != FALSE) == (m_bBookmarkEditMode != FALSE)) return;
    CVtsPropertySheet* sheet = GetDocumentSheet();
    if (on) {
        m_bBookmarkEditMode = TRUE;
        // The wait comes before the hold is set, so a conversion already under way is waited for
        // while background conversion is still allowed.
        if (waitOrRestart && sheet) sheet->WaitForConversion(nullptr);
        g_allowBackgroundConversion = FALSE;
        CBookmarkTree* tree = GetBookmarkTree();
        if (tree && tree->HasWindow()) tree->TakeFocus();
    } else {
        m_bBookmarkEditMode = FALSE;
        // The hold is lifted before the restart, so that the new conversion doesn't begin under
        // it.
        g_allowBackgroundConversion = TRUE;
        if (waitOrRestart && sheet) sheet->StartConversion(nullptr);
    }
}

CBookmarkTree* CPreviewTab::GetBookmarkTree() { return m_miniSheet->GetBookmarkTree(); }

HWND CPreviewTab::GetSheetWindow() const {
    CVtsPropertySheet* sheet = GetDocumentSheet();
    return sheet ? sheet->m_hWnd : nullptr;
}

// The tree lives on that page: the list works on it while it is shown, and on none after.
void CPreviewTab::ShowBookmarksPage(BOOL show) {
    m_miniSheet->ShowBookmarksPage(show, FALSE);
    m_bookmarks.SetTree(m_miniSheet->GetBookmarkTree());
}

void CPreviewTab::GoToSheet(int sheet) {
    if (m_display.m_hWnd) m_display.GoToSheet(sheet, nullptr, TRUE);
}

void CPreviewTab::OnActiveChanged() {
    if (CVtsPropertySheet* sheet = GetDocumentSheet()) sheet->OnActiveChanged();
}
