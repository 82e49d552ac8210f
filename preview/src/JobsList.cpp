/*
 * Shows the print jobs as a two-column list in which they can be renamed, deleted, reordered by
 * key, menu or drag, and inspected through a hover popup or a properties dialog. The general list
 * turns input into calls such as MoveItem, SwapItems and OnRename; the jobs list answers them by
 * changing the page display, not its own rows. The display's change message then makes it rebuild
 * the rows and select the job in view. Each row carries a bare job pointer, and row numbers count
 * under the same include-deleted flag that is passed to the display. A property page hosts the
 * list with its check box.
 */
#include "JobsList.h"

#include <algorithm>
#include <vector>

#include "CodePageText.h"
#include "JobDialogs.h"
#include "Keys.h"
#include "MenuItems.h"
#include "NumberText.h"
#include "PageDisplayEx.h"
#include "ProductSettings.h"
#include "ResourceText.h"
#include "SpoolFileArray.h"
#include "WindowGeometry.h"
#include "StringIds.h"

namespace {

// Hover timers: the leave check, the popup's delay and its lifetime.
constexpr UINT kLeaveTimer = 1, kShowTimer = 2, kHideTimer = 3;
constexpr UINT kLeaveCheckMs = 100, kShowDelayMs = 1000, kShowTimeMs = 10000;
// Steps of the scrolling while a drag points above or below the rows.
constexpr DWORD kScrollStepMs = 100;
// Posted to the list so that a refill runs after the control's own notification handling.
constexpr UINT kRefillMessage = WM_APP + 0x112;

// The ids come back from TrackPopupMenu as its result. The general list handles the first four,
// and CVtsJobsList adds the last three.
enum MenuCommand : UINT {
    kRename = 2200,
    kDelete = 2201,
    kMoveUp = 2202,
    kMoveDown = 2203,
    kUndelete = 2300,
    kUndeleteAll = 2301,
    kProperties = 2302,
};


// The text of an end-label-edit notification in 8 bits; FALSE when the edit was cancelled.
BOOL LabelText(const NMHDR* header, CString* text) {
    if (header->code == LVN_ENDLABELEDITW) {
        auto* info = reinterpret_cast<const NMLVDISPINFOW*>(header);
        if (!info->item.pszText) return FALSE;
        int length = lstrlenW(info->item.pszText);
        // Four bytes for each wide character and one for the terminator: a five-character name
        // gets a buffer of 21 bytes.
        std::vector<char> out(static_cast<size_t>(length) * 4 + 1);
        WideToAnsi(out.data(), static_cast<int>(out.size()), info->item.pszText);
        *text = out.data();
        return TRUE;
    }
    auto* info = reinterpret_cast<const NMLVDISPINFOA*>(header);
    if (!info->item.pszText) return FALSE;
    *text = info->item.pszText;
    return TRUE;
}

}  // namespace

// ---- where a dragged row lands --------------------------------------------------------------

void CDropTracker::Begin(int dragged, int rowCount) {
    // A gap is the place before the row of the same number, so five rows have gaps 0 to 5, and -1
    // means that no marker is shown. The row count leaves the marker out.
    m_dragged = dragged;
    m_count = rowCount;
    m_gap = -1;
}

// Turns a list index into a row number that ignores the marker. With four rows and the marker at
// index 2, index 3 is row 2, while index 2 itself gives -1, as does anything outside the list.
int CDropTracker::RealRow(int listIndex) const {
    int marker = MarkerIndex();
    if (listIndex < 0 || listIndex >= m_count + (marker >= 0 ? 1 : 0) || listIndex == marker) return -1;
    return marker >= 0 && listIndex > marker ? listIndex - 1 : listIndex;
}

// Pointing at a row means the place above it. With row 1 dragged, row 0 gives gap 0 and row 3
// gives gap 3; row 2 gives gap 3 too, and row 1 itself gives none.
int CDropTracker::GapForRow(int realRow) const {
    if (realRow < 0 || realRow >= m_count || realRow == m_dragged) return -1;
    // Right after the dragged row, the place above is the dragged row's own: below it.
    if (realRow == m_dragged + 1) return realRow + 1;
    return realRow;
}

// Gives the row number the dragged row has after the move. Taking it out first shifts the later
// rows up by one: row 1 dropped at gap 4 ends as row 3, while row 3 dropped at gap 1 ends as row
// 1. The two gaps beside the dragged row change nothing and give -1.
int CDropTracker::TargetForGap(int gap) const {
    if (gap < 0 || gap > m_count || gap == m_dragged || gap == m_dragged + 1) return -1;
    return gap < m_dragged ? gap : gap - 1;
}

int CDropTracker::GapForListIndex(int listIndex) const {
    // Over the marker its own gap stays; treating it as no row would remove the marker and put it
    // back as the mouse moves.
    if (listIndex >= 0 && listIndex == MarkerIndex()) return m_gap;
    return GapForRow(RealRow(listIndex));
}

// ---- the edit list --------------------------------------------------------------------------

CVtsEditList::~CVtsEditList() = default;

void CVtsEditList::SelectOnly(int row) {
    // Index -1 addresses all rows at once. A negative row argument therefore just clears the
    // selection.
    SetItemState(-1, 0, LVIS_SELECTED);
    if (row >= 0) SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void CVtsEditList::DeleteItem(int index) {
    // The state must be read while the row still exists. The selection goes to the row that moved
    // up into its place, or to the new last one: deleting row 4 of five selects row 3. Deleting an
    // unselected row leaves the selection alone.
    UINT state = GetItemState(index, LVIS_SELECTED | LVIS_FOCUSED);
    if (!CListCtrl::DeleteItem(index)) return;
    int count = GetItemCount();
    if (state && count > 0) SelectOnly(std::min(index, count - 1));
}

CEdit* CVtsEditList::EditLabel(int index) {
    m_pEdit = CListCtrl::EditLabel(index);
    if (m_pEdit) m_bEditing = TRUE;
    return m_pEdit;
}

BOOL CVtsEditList::InsertDropMarker(int dragged, int at) {
    // The dragged number does not count a marker, so an earlier marker must be gone before this
    // reads the row's text. The zero item data makes JobOfRow return null for the marker.
    CString text = GetDropMarkerText(dragged);
    LVITEM item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPSTR>(text.GetString());
    item.lParam = 0;
    return InsertItem(&item) >= 0;
}

void CVtsEditList::MoveSelected(int direction) {
    int row = GetSelectedRow();
    if (row < 0) return;
    // The direction is -1 or +1; at either end of the list nothing happens, as rows do not wrap
    // around.
    int other = row + direction;
    if (other < 0 || other >= GetItemCount()) return;
    SwapItems(row, other);
}

void CVtsEditList::OnMenuCommand(int index, UINT id) {
    switch (id) {
        case kRename: EditLabel(index); break;
        case kDelete: DeleteItem(index); break;
        case kMoveUp: if (index > 0) SwapItems(index, index - 1); break;
        case kMoveDown: if (index + 1 < GetItemCount()) SwapItems(index, index + 1); break;
        default: break;
    }
}

// An empty text keeps the popup closed, so the general list shows none.
CString CVtsEditList::GetItemToolText(int) { return CString(); }

CString CVtsEditList::GetDropMarkerText(int index) {
    CString text;
    text.Format("---> move \"%s\" here <---", GetItemText(index, 0).GetString());
    return text;
}

// Refusing is the default, since the general list knows no order behind its rows. EndDrag selects
// the target row only after TRUE.
BOOL CVtsEditList::MoveItem(int, int) { return FALSE; }
BOOL CVtsEditList::SwapItems(int, int) { return FALSE; }
BOOL CVtsEditList::AcceptKey(UINT, BOOL, BOOL) { return TRUE; }
void CVtsEditList::OnRename(int index, int subItem, const CString& text) { SetItemText(index, subItem, text); }

BOOL CVtsEditList::BuildContextMenu(int index, CMenu* menu) {
    // FALSE stops ShowContextMenu, so a click beside the rows opens no menu here.
    if (index < 0) return FALSE;
    AppendMenuString(menu, kRename, "Rename\tF2");
    AppendMenuString(menu, kDelete, "Delete\tDel");
    if (index > 0) AppendMenuString(menu, kMoveUp, "Move up\tCtrl-Up");
    if (index + 1 < GetItemCount()) AppendMenuString(menu, kMoveDown, "Move down\tCtrl-Down");
    return TRUE;
}

// With TRUE the row is forgotten and the next mouse move can start the delay again. With FALSE,
// used when the popup's time is up, the row stays remembered, so the popup does not return while
// the mouse rests on it.
void CVtsEditList::StopTracking(BOOL forgetItem) {
    if (m_hWnd) {
        KillTimer(kShowTimer);
        KillTimer(kHideTimer);
    }
    m_popup.Close();
    if (forgetItem) m_nHoverItem = -1;
}

BOOL CVtsEditList::OnReflectedNotify(NMHDR* header, LRESULT* result) {
    switch (header->code) {
        case LVN_BEGINLABELEDITA:
        case LVN_BEGINLABELEDITW: {
            // The ANSI and wide structures differ only in the type of the text pointer, so the row
            // number can be read through either one. The text itself needs LabelText.
            auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
            m_strOldText = GetItemText(info->item.iItem, 0);
            m_pEdit = GetEditControl();
            m_bEditing = TRUE;
            *result = 0;
            return TRUE;
        }
        case LVN_ENDLABELEDITA:
        case LVN_ENDLABELEDITW: {
            auto* info = reinterpret_cast<NMLVDISPINFOA*>(header);
            CString text;
            bool renamed = false;
            if (LabelText(header, &text) && text != m_strOldText) {
                // The editing flag is still set during this call, so a change reported by the
                // rename counts as one made during the edit.
                OnRename(info->item.iItem, info->item.iSubItem, text);
                renamed = true;
            }
            m_pEdit = nullptr;
            m_bEditing = FALSE;
            m_strOldText.Empty();
            // The control keeps its own text; the row shows the new name after the refill.
            *result = 0;
            if (renamed) AfterRename();
            return TRUE;
        }
        case LVN_BEGINDRAG: {
            BeginDrag(reinterpret_cast<NMLISTVIEW*>(header)->iItem);
            *result = 0;
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void CVtsEditList::BeginDrag(int row) {
    // A single row has nowhere to go, so no drag starts. The capture taken at the end keeps mouse
    // moves and the button release coming while the pointer is outside the list.
    if (!CanDrag() || GetItemCount() <= 1 || row < 0 || row >= GetItemCount()) return;
    StopTracking(TRUE);
    m_bDragging = TRUE;
    m_drag.Begin(row, GetItemCount());
    SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetCapture(m_hWnd);
}

// Returns the list index under the pointer, the marker included, and scrolls first when the
// pointer is beyond the visible rows. It stays in its own loops while scrolling, so it polls the
// button and the cursor itself instead of waiting for messages.
int CVtsEditList::RowAtDragPoint(POINT client) {
    int count = GetItemCount();
    if (count == 0) return -1;
    RECT first{};
    int top = GetTopIndex();
    GetItemRect(top, &first, LVIR_BOUNDS);
    // At least one, so that a scroll step is never zero.
    int rowHeight = std::max(1, static_cast<int>(first.bottom - first.top));
    RECT area{};
    GetClientRect(&area);
    DWORD last = 0;
    auto pace = [&] {
        DWORD now = ::GetTickCount();
        // The first step runs at once, later ones keep the distance: if scrolling and painting
        // took 30 ms, this waits 70. The unsigned difference stays right when the tick count
        // wraps.
        if (last != 0 && now - last < kScrollStepMs) ::Sleep(kScrollStepMs - (now - last));
        last = ::GetTickCount();
    };
    // Above the rows: scroll up a row at a time while the button is held.
    while (client.y < first.top && GetTopIndex() > 0 && IsKeyDown(VK_LBUTTON)) {
        SendMessage(LVM_SCROLL, 0, -rowHeight);
        UpdateWindow();
        pace();
        ::GetCursorPos(&client);
        ScreenToClient(&client);
        GetItemRect(GetTopIndex(), &first, LVIR_BOUNDS);
    }
    bool scrolledDown = false;
    for (;;) {
        // With 20 rows, the top at 5 and 8 to a page, the last visible row is 12. A list shorter
        // than its page ends at its last row, which stops the scrolling below.
        int lastVisible = std::min(count, GetTopIndex() + GetCountPerPage()) - 1;
        RECT bottom{};
        GetItemRect(lastVisible, &bottom, LVIR_BOUNDS);
        if (!(client.y >= std::min(bottom.bottom, area.bottom) && lastVisible + 1 < count && IsKeyDown(VK_LBUTTON))) break;
        SendMessage(LVM_SCROLL, 0, rowHeight);
        UpdateWindow();
        pace();
        scrolledDown = true;
        ::GetCursorPos(&client);
        ScreenToClient(&client);
    }
    // No row is reported after scrolling down, so DragTo takes the marker away; a later mouse move
    // can place it again.
    if (scrolledDown) return -1;
    return HitTest(CPoint(client.x, client.y));
}

void CVtsEditList::DragTo(POINT client) {
    int gap = m_drag.GapForListIndex(RowAtDragPoint(client));
    // The rows are touched only when the gap changes, which spares the list needless deleting and
    // inserting.
    if (gap != m_drag.Gap()) {
        int marker = m_drag.MarkerIndex();
        // A marker at or above the dragged row pushes it down by one: with row 3 dragged and the
        // marker at index 1, the row is found at index 4.
        int draggedAt = marker >= 0 && marker <= m_drag.Dragged() ? m_drag.Dragged() + 1 : m_drag.Dragged();
        if (marker >= 0) SetItemState(marker, 0, LVIS_DROPHILITED);
        SetItemState(draggedAt, 0, LVIS_DROPHILITED);
        // The control's own method is called because DeleteItem of this class would also move the
        // selection.
        if (marker >= 0) CListCtrl::DeleteItem(marker);
        // The tracker must not report a marker that is gone. The new gap is set only if the
        // insertion succeeded.
        m_drag.SetGap(-1);
        if (gap >= 0 && InsertDropMarker(m_drag.Dragged(), CDropTracker::MarkerIndexForGap(gap))) m_drag.SetGap(gap);
    }
    // Both positions are worked out again, as the marker may have moved or vanished. Without one,
    // the dragged row gets the highlight.
    int marker = m_drag.MarkerIndex();
    int draggedAt = marker >= 0 && marker <= m_drag.Dragged() ? m_drag.Dragged() + 1 : m_drag.Dragged();
    SetItemState(marker >= 0 ? marker : draggedAt, LVIS_DROPHILITED, LVIS_DROPHILITED);
    UpdateWindow();
}

void CVtsEditList::EndDrag() {
    // Cleared before the capture is released, because the release sends WM_CAPTURECHANGED at once
    // and WindowProc would otherwise enter this method again.
    m_bDragging = FALSE;
    if (::GetCapture() == m_hWnd) ::ReleaseCapture();
    int marker = m_drag.MarkerIndex();
    // Read before the gap is reset below. The marker must be out of the list before MoveItem runs,
    // so that row numbers and list indexes agree again.
    int target = m_drag.TargetForGap(m_drag.Gap());
    if (marker >= 0) CListCtrl::DeleteItem(marker);
    SetItemState(-1, 0, LVIS_DROPHILITED);
    m_drag.SetGap(-1);
    if (target >= 0 && MoveItem(m_drag.Dragged(), target)) SelectOnly(target);
}

void CVtsEditList::ShowContextMenu(LPARAM lParam) {
    // The casts to short keep the sign: screen coordinates are negative on a monitor left of or
    // above the primary one.
    POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    int row = -1;
    if (at.x == -1 && at.y == -1) {
        // From the keys: at the selected row; with none, the list's own entries at its corner.
        row = GetSelectedRow();
        at = POINT{0, 0};
        SetFocus();
        if (row >= 0) {
            EnsureVisible(row, FALSE);
            RECT r{};
            GetItemRect(row, &r, LVIR_BOUNDS);
            // Half a row height in from the left and the top: a row from y 40 to 60 that starts at
            // x 0 opens the menu at 10, 50.
            at = POINT{r.left + (r.bottom - r.top) / 2, r.top + (r.bottom - r.top) / 2};
        }
        ClientToScreen(&at);
    } else {
        POINT client = at;
        ScreenToClient(&client);
        row = HitTest(CPoint(client.x, client.y));
    }
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    if (!BuildContextMenu(row, &menu) || menu.GetMenuItemCount() == 0) return;
    // The choice is returned instead of being sent as a command message, and zero means the menu
    // was dismissed. The row can still be -1 here if the menu has entries that need no row.
    UINT command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, this);
    if (command) OnMenuCommand(row, command);
}

void CVtsEditList::OnHoverMove(POINT client) {
    int row = HitTest(CPoint(client.x, client.y));
    // Moves within one row leave the delay or the open popup alone; another row cancels both and
    // starts over.
    if (row != m_nHoverItem) {
        StopTracking(TRUE);
        if (row >= 0) SetTimer(kShowTimer, kShowDelayMs, nullptr);
        m_nHoverItem = row;
    }
    SetTimer(kLeaveTimer, kLeaveCheckMs, nullptr);
}

void CVtsEditList::OnHoverTimer(UINT id) {
    POINT cursor{};
    ::GetCursorPos(&cursor);
    switch (id) {
        case kLeaveTimer: {
            RECT window{};
            GetWindowRect(&window);
            // The rectangle alone is not enough, since another window may lie in front of the
            // list; the window under the cursor must be the list itself.
            if (::PtInRect(&window, cursor) && ::WindowFromPoint(cursor) == m_hWnd) return;
            KillTimer(kLeaveTimer);
            PostMessage(WM_MOUSELEAVE);
            return;
        }
        case kShowTimer: {
            // Windows timers repeat until killed, and the popup should open once.
            KillTimer(kShowTimer);
            if (m_nHoverItem < 0) return;
            CString text = GetItemToolText(m_nHoverItem);
            if (text.IsEmpty()) return;
            // The offset matters: a popup directly under the cursor would be the window found by
            // the leave check, which would then close it.
            if (m_popup.ShowAt(cursor.x + 16, cursor.y + 16, 0)) m_popup.SetText(text);
            SetTimer(kHideTimer, kShowTimeMs, nullptr);
            return;
        }
        case kHideTimer:
            StopTracking(FALSE);
            return;
        default:
            return;
    }
}

LRESULT CVtsEditList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only mouse messages carry a point here. The sign must survive, because under capture the
    // pointer can be above or left of the list: 0xFFF6 means -10.
    POINT client{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    switch (message) {
        case WM_MOUSEMOVE:
            if (m_bDragging) {
                DragTo(client);
                return 0;
            }
            if (m_bHoverPopup) OnHoverMove(client);
            break;
        case WM_LBUTTONUP:
            if (m_bDragging) {
                EndDrag();
                return 0;
            }
            break;
        case WM_CAPTURECHANGED:
            // Another window took the mouse: the drag ends where it is.
            if (m_bDragging && reinterpret_cast<HWND>(lParam) != m_hWnd) EndDrag();
            break;
        case WM_TIMER:
            if (wParam == kLeaveTimer || wParam == kShowTimer || wParam == kHideTimer) {
                OnHoverTimer(static_cast<UINT>(wParam));
                return 0;
            }
            break;
        case WM_MOUSELEAVE:
            StopTracking(TRUE);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            StopTracking(TRUE);
            break;
        case WM_KEYDOWN: {
            StopTracking(TRUE);
            int row = GetSelectedRow();
            BOOL ctrl = IsKeyDown(VK_CONTROL), shift = IsKeyDown(VK_SHIFT);
            // Without a selected row, or when AcceptKey refuses, the key goes on to the control's
            // own handling.
            if (row < 0 || !AcceptKey(static_cast<UINT>(wParam), ctrl, shift)) break;
            // The keys acted on here are not passed on: the list's own Ctrl+arrow handling
            // would move the selection away from the row just moved.
            if (ctrl && wParam == VK_UP) {
                MoveSelected(-1);
                return 0;
            }
            if (ctrl && wParam == VK_DOWN) {
                MoveSelected(+1);
                return 0;
            }
            if (wParam == VK_DELETE) {
                DeleteItem(row);
                return 0;
            }
            if (wParam == VK_F2) {
                EditLabel(row);
                return 0;
            }
            break;
        }
        case WM_CONTEXTMENU:
            ShowContextMenu(lParam);
            return 0;
        case WM_DESTROY:
            // Timers and popup are ended while the window handle still exists.
            StopTracking(TRUE);
            break;
        default:
            break;
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
}

// ---- the jobs list --------------------------------------------------------------------------

CSpoolFile* CVtsJobsList::JobOfRow(int row) const {
    // Gives null for a row outside the list and for the drop marker, whose data is zero. The
    // pointer is the one Refill stored; the list does not own the job.
    if (row < 0 || row >= GetItemCount()) return nullptr;
    return reinterpret_cast<CSpoolFile*>(GetItemData(row));
}

CString CVtsJobsList::PagesText(const CSpoolFile* job) {
    int visible = job->GetNumPages(FALSE), all = job->GetNumPages(TRUE);
    if (visible == all) {
        CString text;
        text.Format("%d", visible);
        return text;
    }
    return FormatText(IDS_JOBS_VISIBLE_OF_ALL, "%d of %d", visible, all);
}

void CVtsJobsList::Attach(CPageDisplayEx* display, BOOL includeDeleted) {
    m_pDisplay = display;
    m_pJobs = display ? display->GetJobList() : nullptr;
    m_bIncludeDeleted = includeDeleted;
    // The window must exist by now, as the display is given its handle. The columns come before
    // the rows, whose page text goes into column 1, and the widths come last because they depend
    // on the number of rows.
    if (display) display->AddNotifyWindow(m_hWnd, PDC_POSITION | PDC_VIEW);
    InsertColumn(0, LoadText(IDS_JOBS_COLUMN_JOB, "Job"), LVCFMT_LEFT);
    InsertColumn(1, LoadText(IDS_JOBS_COLUMN_PAGES, "Pages"), LVCFMT_LEFT);
    Refill();
    FitColumns(TRUE);
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    EnableHoverPopup(TRUE);
}

void CVtsJobsList::Refill() {
    if (!m_hWnd) return;
    int count = m_pJobs ? m_pJobs->GetNumJobs(m_bIncludeDeleted) : 0;
    // The selection is kept by row number, not by job: row 4 selected before and three rows left
    // gives row 2. Callers that want the job in view selected call SyncSelection afterwards.
    int selected = GetSelectedRow();
    // Painting is held back while the rows are rebuilt. Turning it on again does not repaint by
    // itself, hence the Invalidate at the end.
    SendMessage(WM_SETREDRAW, FALSE);
    CListCtrl::DeleteAllItems();
    for (int i = 0; i < count; ++i) {
        CSpoolFile* job = m_pJobs->GetJob(i, m_bIncludeDeleted);
        if (!job) continue;
        LVITEM item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = i;
        item.pszText = const_cast<LPSTR>(job->GetJobName() ? job->GetJobName() : "");
        item.lParam = reinterpret_cast<LPARAM>(job);
        int row = InsertItem(&item);
        if (row >= 0) SetItemText(row, 1, PagesText(job));
    }
    int rows = GetItemCount();
    if (selected >= 0 && rows > 0) SelectOnly(std::min(selected, rows - 1));
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate();
}

// The pages column is measured from its caption plus a scroll bar's width as padding, or keeps its
// present width when measuring is off. The job column takes what remains.
void CVtsJobsList::FitColumns(BOOL measure) {
    if (!m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    int scrollBar = ::GetSystemMetrics(SM_CXVSCROLL);
    int width = client.right - client.left;
    if (GetItemCount() > GetCountPerPage()) width -= scrollBar;
    int pages = GetColumnWidth(1);
    if (measure) {
        LVCOLUMN column{};
        char caption[128] = {};
        column.mask = LVCF_TEXT;
        column.pszText = caption;
        column.cchTextMax = sizeof caption;
        if (SendMessage(LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&column)) && caption[0]) {
            CClientDC dc(this);
            CFont* font = GetFont();
            CFont* old = font ? dc.SelectObject(font) : nullptr;
            pages = dc.GetTextExtent(caption, lstrlenA(caption)).cx + scrollBar;
            if (old) dc.SelectObject(old);
        } else {
            pages = width / 4;
        }
    }
    // Keeps both widths from going negative: with 200 pixels and 60 for the pages, the job column
    // gets 140; with just 40, the pages get 40 and the job none.
    pages = std::max(0, std::min(pages, width));
    SetColumnWidth(1, pages);
    SetColumnWidth(0, std::max(0, width - pages));
}

void CVtsJobsList::SetIncludeDeleted(BOOL include) {
    m_bIncludeDeleted = include;
    Refill();
}

void CVtsJobsList::SyncSelection() {
    // A label edit must not lose its row, and with fewer than two rows there is nothing to choose
    // between.
    if (!m_hWnd || IsEditingLabel() || GetItemCount() <= 1 || !m_pDisplay || !m_pJobs) return;
    int slot = m_pDisplay->GetCursorSlot();
    // The page with the cursor decides while it is on screen; once scrolled out of view, the
    // topmost page does.
    if (slot < 0 || !m_pDisplay->IsSlotShown(slot, nullptr)) slot = m_pDisplay->GetTopSlot(nullptr);
    JobPage page;
    int index = -1;
    if (slot >= 0 && m_pJobs->FindPage(slot, m_bIncludeDeleted, &page, &index)) {
        // The job's place in the array differs from its row when deleted jobs are left out, so it
        // is translated before use.
        int row = m_pJobs->ArrayToVisible(index, m_bIncludeDeleted);
        if (row >= 0 && row != GetSelectedRow()) SelectOnly(row);
    }
    int selected = GetSelectedRow();
    if (selected >= 0) EnsureVisible(selected, FALSE);
}

void CVtsJobsList::GoToSelectedJob(int before) {
    int row = GetSelectedRow();
    // An unchanged selection leaves the display where it is, so a click on the selected row does
    // not scroll it.
    if (row == before || row < 0 || !m_pDisplay) return;
    // Change messages that arrive during the jump are dropped by WindowProc, so the list is not
    // rebuilt in the middle of its own key or mouse handling.
    ++m_nBusy;
    m_pDisplay->GoToJobPage(row, m_bIncludeDeleted);
    --m_nBusy;
}

void CVtsJobsList::DeleteItem(int row) {
    // For a job the display does the deleting and the row is not touched here; the change message
    // brings the new rows. A row without a job is simply removed from the control.
    if (JobOfRow(row) && m_pDisplay)
        m_pDisplay->DeleteJob(row, m_bIncludeDeleted);
    else
        CVtsEditList::DeleteItem(row);
}

void CVtsJobsList::OnMenuCommand(int row, UINT id) {
    if (!m_pDisplay) return;
    switch (id) {
        case kUndelete: m_pDisplay->UndeleteJob(row, m_bIncludeDeleted); break;
        // Needs no row, so this also works from a menu opened beside the rows.
        case kUndeleteAll: m_pDisplay->UndeleteAll(); break;
        case kProperties: ShowJobProperties(row); break;
        default: CVtsEditList::OnMenuCommand(row, id); break;
    }
}

CString CVtsJobsList::GetItemToolText(int row) {
    CSpoolFile* job = JobOfRow(row);
    if (!job) return CString();
    auto line = [](UINT caption, LPCSTR fallback, const CString& value) {
        return " " + LoadText(caption, fallback) + ": " + value + " ";
    };
    CString pages;
    int deleted = job->GetNumDeletedPages();
    if (deleted > 0)
        pages = FormatText(IDS_JOB_PAGES_SHOWN_DELETED, "%d (%d shown, %d deleted)", job->GetNumPages(TRUE),
                           job->GetNumPages(FALSE), deleted);
    else
        pages.Format("%d", job->GetNumPages(TRUE));
    char module[261] = {};
    job->GetModuleName(module, sizeof module);
    return line(IDS_JOBS_COLUMN_JOB, "Job", job->GetJobName()) + "\r\n" + line(IDS_JOBS_COLUMN_PAGES, "Pages", pages) +
           "\r\n" + line(IDS_JOBS_SIZE, "Size", FormatByteSizeString(job->GetFileSize())) + "\r\n" +
           line(IDS_JOBS_PRINTED_FROM, "Program", module);
}

CString CVtsJobsList::GetDropMarkerText(int) { return LoadText(IDS_JOBS_DROP_HERE, "---> move here <---"); }

BOOL CVtsJobsList::MoveItem(int from, int to) {
    if (from < 0 || to < 0 || from == to || !m_pDisplay) return FALSE;
    // The flag must be the one the rows were filled with, or the row numbers would name other
    // jobs. On failure the display stays where it is and EndDrag selects nothing.
    if (!m_pDisplay->MoveJob(from, to, m_bIncludeDeleted)) return FALSE;
    m_pDisplay->GoToJobPage(to, m_bIncludeDeleted);
    return TRUE;
}

BOOL CVtsJobsList::SwapItems(int a, int b) {
    if (a < 0 || b < 0 || a == b || !m_pDisplay) return FALSE;
    if (!m_pDisplay->SwapJobs(a, b, m_bIncludeDeleted)) return FALSE;
    // The second row is where the moved job ends, as the callers pass the moved row first; the
    // display follows it there.
    m_pDisplay->GoToJobPage(b, m_bIncludeDeleted);
    return TRUE;
}

void CVtsJobsList::OnRename(int row, int, const CString& text) {
    if (m_pDisplay) m_pDisplay->RenameJob(row, m_bIncludeDeleted, text);
}

void CVtsJobsList::AfterRename() { PostMessage(kRefillMessage); }

BOOL CVtsJobsList::BuildContextMenu(int row, CMenu* menu) {
    CSpoolFile* job = JobOfRow(row);
    bool wholly = false, someDeleted = false;
    if (job) {
        int all = job->GetNumPages(TRUE);
        someDeleted = job->GetNumDeletedPages() > 0;
        // A job without pages does not count as wholly deleted. With two of five pages deleted,
        // both Delete and Restore are offered; with all five deleted, just Restore.
        wholly = all > 0 && job->GetNumPages(FALSE) == 0;
        AddMenuItem(menu, kRename, IDS_MENU_RENAME, "F2", "Rename");
        if (!wholly) AddMenuItem(menu, kDelete, IDS_MENU_DELETE_JOB, KeyDel(), "Delete");
        if (row > 0) AddMenuItem(menu, kMoveUp, IDS_MENU_MOVE_UP, KeyCtrl() + "-" + KeyUp(), "Move up");
        if (row + 1 < GetItemCount())
            AddMenuItem(menu, kMoveDown, IDS_MENU_MOVE_DOWN, KeyCtrl() + "-" + KeyDown(), "Move down");
        if (wholly || someDeleted) AddMenuItem(menu, kUndelete, IDS_MENU_RESTORE_JOB, nullptr, "Restore");
    }
    if (m_pJobs && m_pJobs->HasDeletions())
        AddMenuItem(menu, kUndeleteAll, IDS_MENU_RESTORE_ALL, nullptr, "Restore all");
    if (job) {
        AppendSeparator(menu);
        AddMenuItem(menu, kProperties, IDS_MENU_PROPERTIES, nullptr, "Properties");
    }
    // TRUE even if no entry was added: outside the rows and without deletions the menu is empty,
    // and ShowContextMenu then does not open it.
    return TRUE;
}

void CVtsJobsList::RunJobProperties(CSpoolFile* job) {
    CVtsJobInfoDlg dialog(this);
    // Must come before DoModal, because the dialog reads the job while it starts up.
    dialog.SetJob(job);
    dialog.DoModal();
}

void CVtsJobsList::ShowJobProperties(int row) {
    CSpoolFile* job = JobOfRow(row);
    if (!job) return;
    if (m_pDisplay) m_pDisplay->StopBackgroundRedraw();
    RunJobProperties(job);
    // The display's window may have been destroyed while the modal dialog ran, so its handle is
    // tested again.
    if (m_pDisplay && m_pDisplay->m_hWnd) m_pDisplay->Invalidate();
}

LRESULT CVtsJobsList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRefillMessage) {
        Refill();
        SyncSelection();
        return 0;
    }
    // While the id is zero it must match nothing, since zero is also the number of WM_NULL.
    if (CPageDisplayEx_WM_PAGEDISPCHANGED && message == CPageDisplayEx_WM_PAGEDISPCHANGED) {
        if (m_nBusy) return 0;
        // A change reported while a label edit ends waits until the control has finished.
        if (IsEditingLabel()) {
            PostMessage(kRefillMessage);
            return 0;
        }
        Refill();
        SyncSelection();
        return 0;
    }
    switch (message) {
        case WM_SETFOCUS: {
            // The list shows where the keys act once it has them: the row of the job in
            // view, or the first, selected and with the focus.
            LRESULT result = CVtsEditList::WindowProc(message, wParam, lParam);
            if (GetSelectedRow() < 0 && GetItemCount() > 0) {
                SyncSelection();
                // With a single row SyncSelection does nothing, so the first row is chosen here.
                if (GetSelectedRow() < 0) SelectOnly(0);
            }
            return result;
        }
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN: {
            // The selection is noted before the control acts, so that GoToSelectedJob can tell
            // whether this key or click changed it.
            int before = GetSelectedRow();
            LRESULT result = CVtsEditList::WindowProc(message, wParam, lParam);
            // The control can begin a drag inside its own button-down handling; the display should
            // not jump then.
            if (!IsDragging()) GoToSelectedJob(before);
            return result;
        }
        case WM_LBUTTONDBLCLK: {
            POINT client{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            LRESULT result = CVtsEditList::WindowProc(message, wParam, lParam);
            int row = HitTest(CPoint(client.x, client.y));
            if (row >= 0) ShowJobProperties(row);
            return result;
        }
        default:
            return CVtsEditList::WindowProc(message, wParam, lParam);
    }
}

// ---- the jobs page of the mini sheet -------------------------------------------------------

void CVtsJobsMiniTab::DoDataExchange(CDataExchange* dx) {
    CVtsPreviewMiniPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, kListId, m_list);
    DDX_Check(dx, kShowDeletedId, m_bShowDeleted);
}

BOOL CVtsJobsMiniTab::OnInitDialog() {
    CPageDisplayEx* display = GetPageDisplay();
    BOOL noShowDeleted = GetCustomSetting("NoShowDeleted", 0) != 0;
    // Set before the base call, whose data exchange passes it to the check box. The list is
    // attached after that call, because its window is bound only there.
    m_bShowDeleted = display && !noShowDeleted ? display->GetShowDeleted() : FALSE;
    CVtsPreviewMiniPropertyPage::OnInitDialog();
    if (display) m_list.Attach(display, m_bShowDeleted);
    if (noShowDeleted) {
        if (CWnd* check = GetDlgItem(kShowDeletedId)) {
            RECT box{}, list{};
            GetWindowRectInParent(check, &box);
            GetWindowRectInParent(&m_list, &list);
            check->ShowWindow(SW_HIDE);
            // The list grows down to the middle of the hidden check box: a box from 200 to 216 and
            // a list ending at 196 give 12 pixels more.
            int extend = (box.top + box.bottom) / 2 - list.bottom;
            if (extend > 0) GrowWindowBy(&m_list, 0, extend, nullptr);
        }
    }
    static const ToolTipEntry kTips[] = {{kShowDeletedId, IDS_TIP_SHOW_DELETED_JOBS}, {0, 0}};
    GetToolTips().AddTools(m_hWnd, kTips);
    return TRUE;
}

void CVtsJobsMiniTab::ResizeBy(int dx, int dy) {
    GrowWindowBy(&m_list, dx, dy, nullptr);
    // Without measuring, the pages column keeps its width and the job column takes up the change.
    m_list.FitColumns(FALSE);
    MoveDlgItemBy(this, kShowDeletedId, 0, dy, nullptr);
}

BOOL CVtsJobsMiniTab::OnSetActive(BOOL) {
    CPageDisplayEx* display = GetPageDisplay();
    if (!display || !m_list.m_hWnd) return TRUE;
    BOOL noShowDeleted = GetCustomSetting("NoShowDeleted", 0) != 0;
    // Read again on each activation, since the display's setting may have changed while another
    // page was in front. The custom setting overrides it.
    m_bShowDeleted = !noShowDeleted && display->GetShowDeleted();
    UpdateData(FALSE);
    m_list.SetIncludeDeleted(m_bShowDeleted);
    m_list.SyncSelection();
    return TRUE;
}

BOOL CVtsJobsMiniTab::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == kShowDeletedId && HIWORD(wParam) == BN_CLICKED) {
        UpdateData(TRUE);
        // The list gets the new flag before the display does, so a change message caused by the
        // display finds the list already counting rows the new way.
        m_list.SetIncludeDeleted(m_bShowDeleted);
        if (CPageDisplayEx* display = GetPageDisplay()) display->SetShowDeleted(m_bShowDeleted);
        return TRUE;
    }
    return CVtsPreviewMiniPropertyPage::OnCommand(wParam, lParam);
}
