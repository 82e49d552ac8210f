// The page display's cursor and selection, their marks on the screen, the keyboard and
// mouse, the tooltips, the context menu and the message dispatch.
#include <algorithm>
#include <win/gdidraw.h>
#include <set>
#include <string>

#include "Keys.h"
#include "MenuItems.h"
#include "PageDisplayEx.h"
#include "PageGeometry.h"
#include "ResourceText.h"
#include "StringIds.h"

namespace {

// HandleKey uses this set to drop repeats during a redraw, and OnKey to decide whether the
// selection follows the cursor. Space, Insert and Delete are not in it because they act on pages
// without moving.
bool IsNavigationKey(UINT key) {
    switch (key) {
        case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME:
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: return true;
        default: return false;
    }
}

}  // namespace

// ---- CBitmapCache -----------------------------------------------------------------------

BOOL CBitmapCache::Save(CWnd* display, CDC* dc, const RECT& rect) {
    // Copies a piece of the display into a bitmap of its own, to be called before a mark is
    // painted over it. A failure frees everything made here and leaves the cache as it was.
    int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0) return FALSE;
    HDC screen = ::GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    ::ReleaseDC(nullptr, screen);
    HBITMAP bitmap = CreateCompatibleBitmap(dc->m_hDC, w, h);
    BOOL ok = memory && bitmap;
    // A tip on show is a window of its own, never in the display's pixels: it stays up (and
    // one about to come still comes) while the marks are saved and put back.
    if (ok) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, w, h, dc->m_hDC, rect.left, rect.top, SRCCOPY);
        // The bitmap must be out of the memory DC before it is kept: Restore selects it into
        // another one, and a bitmap fits in only one DC at a time.
        SelectObject(memory, old);
    }
    if (memory) DeleteDC(memory);
    if (!ok) {
        if (bitmap) DeleteObject(bitmap);
        return FALSE;
    }
    // From here the cache owns the bitmap; Restore or Discard deletes it.
    pieces_.push_back(Piece{bitmap, POINT{rect.left, rect.top}, SIZE{w, h}});
    window_ = display->m_hWnd;
    return TRUE;
}

// Puts the saved pixels back and frees each piece once it is copied. Whatever the outcome, the
// cache is empty afterwards: success uses up the pieces, and failure invalidates or drops the
// rest. With nothing saved it succeeds at once.
BOOL CBitmapCache::Restore(BOOL update) {
    if (pieces_.empty()) return TRUE;
    // Without a live window there is nowhere to copy to, but the bitmaps still have to be freed.
    if (!window_ || !IsWindow(window_)) {
        Discard();
        return FALSE;
    }
    HDC dc = ::GetDC(window_);
    SelectClipRgn(dc, nullptr);
    HDC memory = CreateCompatibleDC(dc);
    BOOL ok = TRUE;
    while (!pieces_.empty()) {
        Piece p = pieces_.front();
        HGDIOBJ old = memory ? SelectObject(memory, p.bitmap) : nullptr;
        if (!old) {
            ok = FALSE;
            break;
        }
        BOOL copied = BitBlt(dc, p.at.x, p.at.y, p.size.cx, p.size.cy, memory, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        if (!copied) {
            ok = FALSE;
            break;
        }
        DeleteObject(p.bitmap);
        pieces_.erase(pieces_.begin());
    }
    if (memory) DeleteDC(memory);
    ::ReleaseDC(window_, dc);
    // Pieces already copied have left the list, so only the failed one and those after it are
    // repainted.
    if (!ok) InvalidateAll(update);
    return ok;
}

// Shifts where the pieces will be put back, not their pixels. This fits a window whose content has
// itself moved by the same distance; otherwise Restore would copy to the wrong place.
void CBitmapCache::Offset(int dx, int dy) {
    for (Piece& p : pieces_) {
        p.at.x += dx;
        p.at.y += dy;
    }
}

void CBitmapCache::InvalidateAll(BOOL update) {
    for (Piece& p : pieces_) {
        RECT r{p.at.x, p.at.y, p.at.x + p.size.cx, p.at.y + p.size.cy};
        if (window_) ::InvalidateRect(window_, &r, TRUE);
    }
    // The rectangles are read before this, and the cache is empty before UpdateWindow, which sends
    // WM_PAINT at once, so a paint handler run from here finds no old pieces.
    Discard();
    if (update && window_) ::UpdateWindow(window_);
}

void CBitmapCache::Discard() {
    for (Piece& p : pieces_) DeleteObject(p.bitmap);
    pieces_.clear();
}

// ---- CPageSelection ---------------------------------------------------------------------

BOOL CPageSelection::Add(const JobPage& page) {
    // Pages without a job, pages not on the display and pages already chosen are refused. This
    // keeps the list free of duplicates, and callers may pass any page without checking it first.
    if (!page.job || display_->PageToSlot(page) < 0 || IsSelected(page)) return FALSE;
    pages_.push_back(page);
    return TRUE;
}

// With FALSE the saved pieces stay in the cache, and the next DrawMarks that gets past its first
// checks puts them back.
void CPageSelection::Clear(BOOL restoreScreen) {
    if (restoreScreen) RestoreScreen();
    pages_.clear();
}

BOOL CPageSelection::IsSelected(const JobPage& page) const {
    return page.job && std::find(pages_.begin(), pages_.end(), page) != pages_.end();
}

void CPageSelection::Toggle(const JobPage& page) {
    auto it = std::find(pages_.begin(), pages_.end(), page);
    if (page.job && it != pages_.end())
        pages_.erase(it);
    else
        Add(page);
}

// Takes the ends in either order and adds to what is already selected, so callers that want just
// the range clear first. From 4 to 2 adds slots 2, 3 and 4; a start of -1 counts as 0.
void CPageSelection::SelectRange(int fromSlot, int toSlot) {
    if (fromSlot > toSlot) std::swap(fromSlot, toSlot);
    for (int s = std::max(fromSlot, 0); s <= toSlot; ++s) Add(display_->SlotToPage(s));
}

// Fills in only what is missing, so a cursor or anchor already set is kept.
void CPageSelection::DefaultCursor() {
    if (!cursor_.job) cursor_ = display_->SlotToPage(0);
    if (!anchor_.job) anchor_ = display_->SlotToPage(0);
}

void CPageSelection::RestoreScreen() {
    cache_.Restore(TRUE);
    cache_.Discard();
}

// Takes the old marks off, saves the pixels under the new ones, then paints them. Everything is
// saved before anything is painted, because the bands of selection and cursor overlap and a later
// save would otherwise pick up the fresh marks.
void CPageSelection::DrawMarks() {
    CPageDisplayEx* d = display_;
    // While a pass runs or an update is pending, the pixels on the screen are not final; saving
    // them now would later put back stale content.
    if (!d->m_hWnd || d->IsRedrawRunning() || GetUpdateRect(d->m_hWnd, nullptr, FALSE)) return;
    // The old marks must go before the new saves, or they would be stored as page content.
    RestoreScreen();
    RECT rect = d->GetFirstPageRect();
    if (IsRectEmpty(&rect)) return;
    int top = d->GetTopPage();
    BOOL focus = d->hasFocus_;
    // Cuts the frame into strips w pixels thick, so only the edges are saved and not the whole
    // page. The strips overlap in the corners. With a right edge of 100 and w of 4, the right
    // strip runs from 96 to 100.
    auto bands = [](const RECT& r, int w, RECT out[4]) {
        out[0] = RECT{r.left, r.top, r.right, r.top + w};
        out[1] = RECT{r.right - w, r.top, r.right, r.bottom};
        out[2] = RECT{r.left, r.bottom - w, r.right, r.bottom};
        out[3] = RECT{r.left, r.top, r.left + w, r.bottom};
    };
    CClientDC dc(d);
    bool selectedShown = false;
    for (auto it = pages_.rbegin(); it != pages_.rend(); ++it) {
        if (d->PageToSlot(*it) != top) continue;
        RECT b[4];
        bands(rect, 4, b);
        for (const RECT& r : b) cache_.Save(d, &dc, r);
        selectedShown = true;
        break;  // one page per sheet: one rectangle
    }
    // The cursor frame is shown only with the focus, while the selection frame stays and merely
    // changes its colour.
    bool cursorShown = focus && cursor_.job && d->PageToSlot(cursor_) == top;
    if (cursorShown) {
        RECT b[4];
        bands(rect, 2, b);
        for (const RECT& r : b) cache_.Save(d, &dc, r);
    }
    if (selectedShown) {
        // A system colour brush belongs to the system and is not deleted here, unlike the pen
        // below.
        HBRUSH brush = GetSysColorBrush(focus ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
        RECT b[4];
        bands(rect, 4, b);
        for (const RECT& r : b) FillRect(dc.m_hDC, &r, brush);
    }
    if (cursorShown) {
        // Both rectangles lie inside the saved bands, so the screen pieces put them away.
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
        HGDIOBJ oldPen = SelectObject(dc.m_hDC, pen);
        // The null brush keeps Rectangle from filling the page: only the outline is drawn.
        HGDIOBJ oldBrush = SelectObject(dc.m_hDC, GetStockObject(NULL_BRUSH));
        SetTextColor(dc.m_hDC, RGB(0, 0, 0));
        SetBkColor(dc.m_hDC, RGB(255, 255, 255));
        RECT r = rect;
        // The first frame lies on the edge and the second one pixel inside, which just fills the
        // two-pixel band. DrawFocusRect inverts what is under it, so the white line drawn first
        // gives the dots an even ground.
        for (int i = 0; i < 2; ++i) {
            Rectangle(dc.m_hDC, r.left, r.top, r.right, r.bottom);
            DrawFocusRect(dc.m_hDC, &r);
            InflateRect(&r, -1, -1);
        }
        // The old objects go back first, since a pen still selected into a DC must not be deleted.
        SelectObject(dc.m_hDC, oldBrush);
        SelectObject(dc.m_hDC, oldPen);
        DeleteObject(pen);
    }
}

// A plain click replaces the selection, Ctrl toggles one page, and Shift selects from the anchor
// to the page. A page without a job, from a click beside the pages, empties the selection on a
// plain click, because Add refuses it.
void CPageSelection::Select(const JobPage& page, BOOL ctrl, BOOL shift) {
    if (shift) {
        Clear(TRUE);
        cursor_ = page;
        if (!anchor_.job) anchor_ = display_->SlotToPage(0);
        // The anchor stays where it is, so further Shift clicks stretch from the same page: with
        // the anchor on slot 2, a click on 5 selects 2 to 5, and a following one on 1 selects 1 to
        // 2.
        SelectRange(display_->PageToSlot(anchor_), display_->PageToSlot(page));
    } else {
        cursor_ = page;
        if (ctrl) {
            Toggle(page);
        } else {
            Clear(TRUE);
            Add(page);
        }
        anchor_ = page;
    }
    DrawMarks();
    display_->NotifyChange(PDC_VIEW);
}

void CPageSelection::OnRightButton(const JobPage& page, BOOL ctrl, BOOL shift) {
    // A page already selected does not go through Select, which would shrink a selection of
    // several pages to one just before the menu acts on it.
    if (ctrl || shift || (page.job && !IsSelected(page))) {
        Select(page, ctrl, shift);
        return;
    }
    // A right click beside the pages keeps the cursor where it was, so commands of the menu
    // that act on the cursor page still have one.
    if (page.job) cursor_ = page;
    DrawMarks();
    display_->NotifyChange(PDC_VIEW);
}

// Stops at the first and the last slot without wrapping, and does nothing when the cursor page is
// not on the display.
void CPageSelection::MoveCursor(int direction) {
    int slot = display_->PageToSlot(cursor_);
    if (slot < 0) return;
    if (direction == VK_UP && slot > 0) cursor_ = display_->SlotToPage(slot - 1);
    if (direction == VK_DOWN && slot + 1 < display_->GetPageCount()) cursor_ = display_->SlotToPage(slot + 1);
}

// Returns TRUE when the key is used up, FALSE to leave it to others. Insert, Delete and the unused
// keys return from the switch; the rest go on to the common steps below it, where navigation keys
// also update the selection.
BOOL CPageSelection::OnKey(UINT key, BOOL ctrl, BOOL shift) {
    CPageDisplayEx* d = display_;
    JobPage oldCursor = cursor_;
    JobPageList oldPages = pages_;
    bool navigation = IsNavigationKey(key);
    // Without a cursor the movement starts from the first page, so Down leads to the second.
    if (navigation && !cursor_.job) cursor_ = d->SlotToPage(0);
    switch (key) {
        case VK_SPACE:
            Add(cursor_);
            d->EnsurePageVisible(cursor_);
            break;
        case VK_PRIOR:
        case VK_NEXT: {
            // The scroll message is handled before SendMessage returns, so the two readings show
            // whether the top page changed. A step within a tall zoomed sheet leaves the cursor
            // alone.
            int before = d->GetTopPage();
            d->SendMessage(WM_VSCROLL, key == VK_PRIOR ? SB_PAGEUP : SB_PAGEDOWN, 0);
            if (d->GetTopPage() != before) cursor_ = d->SlotToPage(d->GetTopPage());
            break;
        }
        case VK_END: cursor_ = d->SlotToPage(d->GetPageCount() - 1); break;
        case VK_HOME: cursor_ = d->SlotToPage(0); break;
        case VK_LEFT: case VK_RIGHT: break;  // one page per sheet: nothing beside it
        case VK_UP: case VK_DOWN: MoveCursor(static_cast<int>(key)); break;
        case VK_INSERT: {
            // The place for a blank page is clear only with exactly one page selected; otherwise
            // the key is passed on.
            if (pages_.size() != 1) return FALSE;
            JobPageList one{pages_[0]};
            d->RunCommand(ctrl ? PCMD_INSERTAFTER : PCMD_INSERTBEFORE, one);
            return TRUE;
        }
        case VK_DELETE: {
            if (shift) {
                d->RunCommand(PCMD_UNDELETEPAGES, pages_);
                return TRUE;
            }
            // The slot is read before the command runs, because afterwards the cursor page may no
            // longer be on the display.
            int slot = d->PageToSlot(cursor_);
            bool wasLast = slot >= 0 && slot == d->GetPageCount() - 1;
            JobPageList doomed = pages_;
            d->RunCommand(PCMD_DELETEPAGES, doomed);
            Clear(FALSE);
            int count = d->GetPageCount();
            JobPage next;
            if (count > 0) {
                // If the last of 10 pages goes, the cursor moves to slot 8, the new last one. If
                // slot 3 goes, slot 3 is taken again, now holding the page that followed. A slot
                // beyond the new count falls back to the top page.
                if (wasLast) next = d->SlotToPage(count - 1);
                else if (slot >= 0 && slot < count) next = d->SlotToPage(slot);
                else next = d->SlotToPage(d->GetTopPage());
            }
            // With no pages left, next has no job: cursor and anchor become empty and Add refuses
            // it.
            cursor_ = anchor_ = next;
            Add(next);
            if (next.job) d->EnsurePageVisible(next);
            DrawMarks();
            d->NotifyChange(PDC_VIEW);
            return TRUE;
        }
        case 'A':
            if (!ctrl) return FALSE;
            Clear(TRUE);
            // Ctrl+A selects every slot, and with Shift the selection just stays empty. The cursor
            // and anchor keep their places.
            if (!shift) SelectRange(0, d->GetPageCount() - 1);
            break;
        default: return FALSE;
    }
    // Shift selects from the anchor to the cursor, Ctrl moves the cursor alone, and a plain key
    // selects the cursor page and sets the anchor there. Left and Right come here too, with the
    // cursor where it was.
    if (navigation) {
        d->EnsurePageVisible(cursor_);
        if (shift) {
            if (!anchor_.job) anchor_ = d->SlotToPage(0);
            Clear(TRUE);
            SelectRange(d->PageToSlot(anchor_), d->PageToSlot(cursor_));
        } else if (!ctrl) {
            Clear(TRUE);
            Add(cursor_);
            anchor_ = cursor_;
        }
    }
    if (cursor_ == oldCursor && pages_ == oldPages) return TRUE;
    DrawMarks();
    d->NotifyChange(PDC_VIEW);
    return TRUE;
}

// ---- keyboard ---------------------------------------------------------------------------

BOOL CPageDisplayEx::HandleKey(UINT key, UINT, UINT flags) {
    // Bit 0x4000 of the high word marks a key held down. Its repeats are swallowed while a pass
    // runs, so they do not pile up as further moves; a fresh press still gets through.
    if ((flags & 0x4000) && IsNavigationKey(key) && IsRedrawRunning()) return TRUE;
    BOOL ctrl = IsKeyDown(VK_CONTROL), shift = IsKeyDown(VK_SHIFT);
    switch (key) {
        case VK_ESCAPE:
            // In the fitted view Escape is passed on, so a surrounding window can use it.
            if (!zoom_) return FALSE;
            SetZoom(-1, 0, nullptr);
            return TRUE;
        // Ctrl+Page Up and Down belong to the window around: they change its tab.
        case VK_PRIOR: case VK_NEXT:
            if (ctrl) return FALSE;
            return selection_.OnKey(key, ctrl, shift);
        case VK_SPACE: case VK_END: case VK_HOME:
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_INSERT: case VK_DELETE:
            return selection_.OnKey(key, ctrl, shift);
        // A letter without Ctrl is not the display's: it is typed, into whatever has the
        // focus when it comes (the label editor that Ctrl+B opens).
        case 'A':
            if (!ctrl) return FALSE;
            selection_.OnKey('A', TRUE, shift);
            return TRUE;
        case 'B':
            if (!ctrl) return FALSE;
            {
                JobPageList pages = selection_.GetPages();
                // With nothing selected, the page at the top is the one bookmarked.
                if (pages.empty()) {
                    JobPage top = SlotToPage(GetTopSlot(nullptr));
                    if (top.job) pages.push_back(top);
                }
                if (!pages.empty()) {
                    OnPageCommand(PCMD_BOOKMARK, pages);
                    OnJobsChanged(PCMD_BOOKMARK, pages);
                }
            }
            return TRUE;
        case VK_F10:
            if (shift) ShowContextMenuAtCursor();
            return TRUE;
        default: return FALSE;
    }
}

// Opens the menu without a mouse position, at the corner of the sheet on show. Returns FALSE if
// the style has no menu.
BOOL CPageDisplayEx::ShowContextMenuAtCursor() {
    if (!(style_ & PDS_MENUANDTIPS)) return FALSE;
    RECT r{};
    const int top = GetTopSlot(&r);
    if (top < 0) {
        // No page left on show (every one deleted): the menu is about the empty sheet, and
        // offers to restore what was deleted.
        r = sheetRect_;
    } else if (selection_.GetPages().empty()) {
        // With nothing chosen yet, the page on show is the one the menu is about, as if it
        // had been clicked with the right button: its page commands are offered too.
        const JobPage shown = SlotToPage(top);
        if (shown.job) selection_.OnRightButton(shown, FALSE, FALSE);
    }
    // A zoomed sheet scrolled away can start at -300; the limit of 0 keeps the menu at the edge of
    // the client area instead of outside the window.
    POINT p{std::max<LONG>(0, r.left), std::max<LONG>(0, r.top)};
    ClientToScreen(&p);
    ShowContextMenu(this, p.x, p.y);
    return TRUE;
}

// Records the focus and updates the frame under the lock. The marks come after the inner block,
// once the lock is released, because DrawMarks reads the new focus state.
void CPageDisplayEx::FocusChanged(BOOL gained) {
    if (!(style_ & PDS_FOCUS)) return;
    {
        CCritSecLock hold(&lock_);
        hasFocus_ = gained;
        if (m_hWnd && !IsRedrawRunning()) {
            CClientDC dc(this);
            DrawFocusFrame(&dc);
        } else if (m_hWnd && (style_ & PDS_FOCUS) && !IsRectEmpty(&sheetRect_)) {
            // The running pass may not reach the frame: its ring is painted again after it.
            const RECT frame = FocusFrameRect();
            CRgn ring, sheet;
            ring.CreateRectRgnIndirect(&frame);
            sheet.CreateRectRgnIndirect(&sheetRect_);
            // Taking the sheet out of the frame leaves only the ring around it, so the page itself
            // is not invalidated.
            ring.CombineRgn(&ring, &sheet, RGN_DIFF);
            ::InvalidateRgn(m_hWnd, ring, FALSE);
        }
    }
    selection_.DrawMarks();
}

// ---- context menu -----------------------------------------------------------------------

BOOL CPageDisplayEx::BuildMenu(CMenu* menu) {
    // The menu asks the job list about deletions: no pass may share the renderer then.
    StopBackgroundRedraw();
    JobPageList selection = selection_.GetPages();
    JobRefList jobs;
    CollectDistinctJobs(selection, jobs);
    // The set drops repeated slots and sorts them in ascending order, whatever the order of
    // selection.
    std::set<int> sheetSet;
    for (const JobPage& p : selection) {
        int s = PageToSlot(p);
        if (s >= 0) sheetSet.insert(s);
    }
    std::vector<int> sheets(sheetSet.begin(), sheetSet.end());
    BuildContextMenu(menu, selection, selection_.GetCursor(), jobs, sheets);
    // FALSE means that no item applied, and ShowContextMenu then shows nothing.
    return menu->GetMenuItemCount() > 0;
}

// Adds the groups from top to bottom, each only when it applies. The selection decides about page
// and job commands, the cursor about zoom, and the job list as a whole about restoring everything.
void CPageDisplayEx::BuildContextMenu(CMenu* menu, const JobPageList& selection, const JobPage& cursor,
                                      const JobRefList& jobs, const std::vector<int>&) {
    CString shiftDel = KeyShift() + "-" + KeyDel();
    CString ctrlIns = KeyCtrl() + "-" + KeyIns();
    if (cursor.job && (style_ & PDS_ZOOM)) {
        AppendSeparator(menu);
        if (zoom_) AddMenuItem(menu, PCMD_ZOOMFIT, IDS_MENU_FIT_TO_WINDOW, "Esc", "Fit to window");
        CMenu sub;
        sub.CreatePopupMenu();
        AddMenuItem(&sub, PCMD_ZOOMFIT, IDS_MENU_FIT, nullptr, "Fit");
        if (!zoom_) sub.CheckMenuItem(PCMD_ZOOMFIT, MF_CHECKED);
        const int zooms[] = {100, 200, 400};
        // The command ids for 100, 200 and 400 must follow one another: i = 1 gives the id of 200
        // percent here, and OnMenuCommand subtracts the first id to get back to the same entry.
        for (int i = 0; i < 3; ++i) {
            CString text;
            text.Format("&%d%%", zooms[i]);  // the digits are the letters
            AppendMenuString(&sub, PCMD_ZOOM100 + i, text);
            if (zoom_ == zooms[i]) sub.CheckMenuItem(PCMD_ZOOM100 + i, MF_CHECKED);
        }
        AppendSubMenu(menu, &sub, LoadText(IDS_MENU_ZOOM, "Zoom"));
    }
    size_t n = selection.size();
    // Both items can appear for one job: when some of its pages are deleted but not the file as a
    // whole, it can still be deleted and also restored.
    auto jobItems = [&](CSpoolFile* job) {
        if (!job->IsFileDeleted()) AddMenuItem(menu, PCMD_DELETEJOBS, IDS_MENU_DELETE_JOB, nullptr, "Delete job");
        if (job->HasDeletedPages()) AddMenuItem(menu, PCMD_UNDELETEJOBS, IDS_MENU_RESTORE_JOB, nullptr, "Restore job");
    };
    if (n == 1) {
        AppendSeparator(menu);
        const JobPage& p = selection[0];
        if (p.job->IsDeletedPage(p.page))
            AddMenuItem(menu, PCMD_UNDELETEPAGES, IDS_MENU_RESTORE_PAGE, shiftDel, "Restore page");
        else
            AddMenuItem(menu, PCMD_DELETEPAGES, IDS_MENU_DELETE_PAGE, KeyDel(), "Delete page");
        jobItems(p.job);
    } else if (n > 1) {
        AppendSeparator(menu);
        // A mixed selection gets both items: with one deleted page among three, the other two can
        // be deleted and that one restored.
        if (!AllPagesDeleted(selection))
            AddMenuItem(menu, PCMD_DELETEPAGES, IDS_MENU_DELETE_PAGES, KeyDel(), "Delete pages");
        if (AnyPageDeleted(selection))
            AddMenuItem(menu, PCMD_UNDELETEPAGES, IDS_MENU_RESTORE_PAGES, shiftDel, "Restore pages");
        // Several pages of a single job get the job items in the singular.
        if (jobs.size() == 1) {
            jobItems(selection[0].job);
        } else {
            if (!AllJobsDeleted(jobs)) AddMenuItem(menu, PCMD_DELETEJOBS, IDS_MENU_DELETE_JOBS, nullptr, "Delete jobs");
            if (AnyJobHasDeletedPages(jobs))
                AddMenuItem(menu, PCMD_UNDELETEJOBS, IDS_MENU_RESTORE_JOBS, nullptr, "Restore jobs");
        }
    }
    if (jobs_->HasDeletions()) {
        // After page items this one joins their group; only without a selection does it need a
        // separator of its own.
        if (n == 0) AppendSeparator(menu);
        AddMenuItem(menu, PCMD_UNDELETEALL, IDS_MENU_RESTORE_ALL, nullptr, "Restore all");
    }
    if (n == 1) {
        AppendSeparator(menu);
        CMenu sub;
        sub.CreatePopupMenu();
        AddMenuItem(&sub, PCMD_INSERTBEFORE, IDS_MENU_INSERT_BEFORE, KeyIns(), "Blank page before");
        AddMenuItem(&sub, PCMD_INSERTAFTER, IDS_MENU_INSERT_AFTER, ctrlIns, "Blank page after");
        AppendSubMenu(menu, &sub, LoadText(IDS_MENU_INSERT_BLANK, "Insert"));
    }
    if (n >= 1) {
        AppendSeparator(menu);
        // One command serves both cases, and only the wording follows the number of pages.
        AddMenuItem(menu, PCMD_BOOKMARK, n == 1 ? IDS_MENU_BOOKMARK_PAGE : IDS_MENU_BOOKMARK_PAGES, nullptr,
                    n == 1 ? "Bookmark page" : "Bookmark pages");
    }
    if (pageCount_ != 0) {
        AppendSeparator(menu);
        AddMenuItem(menu, PCMD_SELECTALL, IDS_MENU_SELECT_ALL, KeyCtrl() + "-A", "Select all");
        AddMenuItem(menu, PCMD_SELECTNONE, IDS_MENU_SELECT_NONE, KeyShift() + "-" + KeyCtrl() + "-A", "Select none");
    }
}

void CPageDisplayEx::ShowContextMenu(CWnd* window, int x, int y) {
    CMenu menu;
    menu.CreatePopupMenu();
    // With an empty menu the message goes to default processing.
    if (!BuildMenu(&menu)) {
        Default();
        return;
    }
    // TPM_RETURNCMD makes the call wait and return the chosen id instead of posting a command
    // message. The position is in screen coordinates, and closing the menu without a choice
    // returns 0.
    UINT command = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, window);
    OnMenuCommand(window, x, y, command);
}

// Carries out the item chosen in ShowContextMenu. The position is where the menu was opened, in
// screen coordinates, and only the zoom items use it.
void CPageDisplayEx::OnMenuCommand(CWnd*, int x, int y, UINT command) {
    // This is a copy, so clearing the selection below does not touch the list given to the
    // command.
    JobPageList selection = selection_.GetPages();
    switch (command) {
        case PCMD_BOOKMARK:
            OnPageCommand(PCMD_BOOKMARK, selection);
            OnJobsChanged(PCMD_BOOKMARK, selection);
            break;
        case PCMD_DELETEPAGES:
        case PCMD_DELETEJOBS:
            RunCommand(command, selection);
            selection_.Clear(TRUE);
            // Unlike the Delete key, the menu picks no successor: the cursor stays empty until a
            // click or key sets it.
            selection_.cursor_ = JobPage{};
            break;
        case PCMD_UNDELETEPAGES:
        case PCMD_UNDELETEJOBS:
            RunCommand(command, selection);
            break;
        // The command covers all jobs, so it gets an empty list.
        case PCMD_UNDELETEALL: RunCommand(command, {}); break;
        case PCMD_INSERTBEFORE:
        case PCMD_INSERTAFTER: {
            // The insert items exist only with one selected page: that page is the one
            // meant, also when the cursor was moved beside the pages.
            JobPage page = selection.size() == 1 ? selection[0] : selection_.GetCursor();
            if (page.job) RunCommand(command, JobPageList{page});
            break;
        }
        case PCMD_ZOOMFIT: SetZoom(ZoomSlot(), 0, nullptr); break;
        case PCMD_ZOOM100:
        case PCMD_ZOOM200:
        case PCMD_ZOOM400: {
            POINT p{x, y};
            ScreenToClient(&p);
            // The point is passed as a share of the sheet, which does not depend on the scale:
            // with the sheet at 100 and 400 wide, a point at 300 gives 500 thousandths.
            POINT at = pagegeom::PointInThousandths(sheetRect_, p);
            const WORD zooms[] = {100, 200, 400};
            SetZoom(ZoomSlot(), zooms[command - PCMD_ZOOM100], &at);
            break;
        }
        // Both items reuse the Ctrl+A path, with Shift standing for none, so menu and keyboard
        // have the same effect.
        case PCMD_SELECTALL: selection_.OnKey('A', TRUE, FALSE); break;
        case PCMD_SELECTNONE: selection_.OnKey('A', TRUE, TRUE); break;
        default: break;
    }
}

// ---- tooltips ---------------------------------------------------------------------------

int CPageDisplayEx::ToolHitTest(POINT client, CString* text) const {
    // Emptied first, so each path that returns -1 also leaves no text.
    text->Empty();
    if (!(style_ & PDS_MENUANDTIPS)) return -1;
    RECT r = GetFirstPageRect();
    if (!PtInRect(&r, client)) return -1;
    // Over a page and over the bare sheet the results differ, so the class library sees a new tool
    // when the pointer crosses between them and changes the tip.
    if (HitTest(client) >= 0) {
        *text = LoadText(IDS_PAGE_TIP_SELECT, "Click to select the page") + "\r\n" +
                LoadText(IDS_PAGE_TIP_ZOOM, "Double-click to zoom") + "\r\n" +
                LoadText(IDS_PAGE_TIP_COMMANDS, "Right-click for commands");
        return 0x40010201;
    }
    if (hasDeletions_) {  // read by RecountPages: no renderer call while a pass may run
        *text = LoadText(IDS_PAGE_TIP_COMMANDS, "Right-click for commands");
        return 0x40010000;
    }
    return -1;
}

// Called by the class library as the pointer moves. It adds to ToolHitTest the check for child
// windows and the text in the character width the program expects.
INT_PTR CPageDisplayEx::OnToolHitTest(CPoint point, TOOLINFO* info) const {
    // The tool under the point must be the display itself, not a child window.
    HWND child = ::ChildWindowFromPointEx(m_hWnd, point, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    if (child && child != m_hWnd) return -1;
    CString text;
    int hit = ToolHitTest(point, &text);
    if (hit == -1 || text.IsEmpty()) return -1;
    // One shared text, in the width the class library adds the tool with (the program's):
    // the tooltip copies it when the tool is added.
    static std::u16string sharedWide;
    static std::string shared;
    LPWSTR handed = nullptr;
    if (AfxProgramIsUnicode()) {
        // The length includes the closing zero because the source length is given as -1: "Hi"
        // gives 3. Should the conversion fail with 0, the buffer still holds one zero and is a
        // valid empty string.
        int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
        sharedWide.assign(static_cast<size_t>(std::max(length, 1)), u'\0');
        MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(sharedWide.data()), length);
        handed = reinterpret_cast<LPWSTR>(sharedWide.data());
    } else {
        shared.assign(static_cast<LPCSTR>(text));
        handed = reinterpret_cast<LPWSTR>(shared.data());
    }
    if (info) {
        // The narrow and wide structures differ only in the type of the text pointer, so the wide
        // one can be used for both.
        auto* tool = reinterpret_cast<TTTOOLINFOW*>(info);
        tool->hwnd = m_hWnd;
        tool->hinst = AfxGetResourceHandle();
        tool->lpszText = handed;
        tool->uFlags &= ~TTF_CENTERTIP;
    }
    // A tooltip breaks lines at the \r\n in the text only once a maximum width is set. The screen
    // width allows the breaks without wrapping the lines early. The control may not exist yet,
    // hence the checks.
    if (_AFX_THREAD_STATE* state = AfxGetThreadState(); state->m_pToolTip && state->m_pToolTip->m_hWnd)
        state->m_pToolTip->SendMessage(TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
    return hit;
}

// ---- messages ---------------------------------------------------------------------------

void CPageDisplayEx::OnMouseMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // These macros keep the sign, which matters for points left of or above the window.
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // The focus is taken before the click is handled. WM_SETFOCUS runs inside this call, so the
    // marks drawn for the click already use the focused look.
    if (message != WM_MOUSEMOVE && (style_ & PDS_FOCUS)) SetFocus();
    JobPage page = PageAt(p);
    switch (message) {
        case WM_LBUTTONDOWN:
            selection_.Select(page, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
            break;
        case WM_LBUTTONDBLCLK:
            // The first click of the pair has already come as WM_LBUTTONDOWN and selected the
            // page, so only the zoom remains to be done.
            if (page.job) {
                POINT at = pagegeom::PointInThousandths(sheetRect_, p);
                SetZoom(PageToSlot(page), dblClickZoom_, &at);
            }
            break;
        case WM_RBUTTONDOWN:
            selection_.OnRightButton(page, (wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0);
            break;
        default: break;
    }
}

// Handles the display's messages ahead of the base class. Returning TRUE ends the processing with
// the value in result; leaving the switch with break hands the message on to CWnd.
BOOL CPageDisplayEx::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *result = 0;
    // The second test keeps an id of 0 from matching WM_NULL, which is also 0.
    if (message == CPageDisplayEx_WM_BKREDRAWDONE && message) {
        OnRedrawDone();
        return TRUE;
    }
    switch (message) {
        case WM_CREATE:
            CWnd::OnWndMsg(message, wParam, lParam, result);
            // The base class goes first, and -1 from it means that creation failed, in which case
            // tips are not enabled.
            if (*result != -1) EnableToolTips(TRUE);
            return TRUE;
        case WM_PAINT: OnPaintMessage(); return TRUE;
        case WM_ERASEBKGND:
            // Erasing now would wipe out what the running pass has already painted, so the message
            // is reported as done.
            if (IsRedrawRunning()) {
                *result = 1;
                return TRUE;
            }
            break;
        case WM_NCPAINT:
            if (IsRedrawRunning()) {
                // The frame is not drawn into a running pass; the flag leaves a note of it with
                // the worker.
                worker_->frameRepaint_ = TRUE;
                return TRUE;
            }
            break;
        case WM_SIZE:
            if (m_hWnd) {
                // The pass is stopped first, because the new size changes the scroll bars and with
                // them the layout it is painting.
                StopBackgroundRedraw();
                UpdateScrollBars(3);
                Invalidate(TRUE);
            }
            break;
        case WM_HSCROLL:
        case WM_VSCROLL: {
            UINT code = LOWORD(wParam);
            // Codes above SB_BOTTOM, such as the end of scrolling, move nothing and go to the base
            // class.
            if (code > SB_BOTTOM) break;
            SCROLLINFO info{sizeof info, SIF_TRACKPOS, 0, 0, 0, 0, 0};
            ::GetScrollInfo(m_hWnd, message == WM_VSCROLL ? SB_VERT : SB_HORZ, &info);
            int position = (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) ? static_cast<int>(HIWORD(wParam)) : 0;
            // The message carries only 16 bits of the position, so 70000 would arrive as 4464. The
            // bar's own tracking position has all 32 bits and is preferred unless it is 0.
            if ((code == SB_THUMBTRACK || code == SB_THUMBPOSITION) && info.nTrackPos) position = info.nTrackPos;
            OnScroll(message == WM_VSCROLL ? SB_VERT : SB_HORZ, code, position, TRUE);
            return TRUE;
        }
        case WM_MOUSEWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            *result = 1;
            return TRUE;
        case WM_KEYDOWN:
            if (HandleKey(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam))) return TRUE;
            break;
        case WM_KEYUP:
            // Returning TRUE keeps default processing from making a WM_CONTEXTMENU as well, which
            // would open the menu a second time.
            if (wParam == VK_APPS && hasFocus_) {
                ShowContextMenuAtCursor();
                return TRUE;
            }
            break;
        case WM_SYSKEYDOWN:
            // F10 comes as a system key. Using it up here also keeps it from activating the menu
            // bar.
            if (wParam == VK_F10 && hasFocus_) {
                if (IsKeyDown(VK_SHIFT)) ShowContextMenuAtCursor();
                return TRUE;
            }
            break;
        case WM_SETFOCUS:
            CWnd::OnWndMsg(message, wParam, lParam, result);
            FocusChanged(TRUE);
            return TRUE;
        case WM_KILLFOCUS:
            CWnd::OnWndMsg(message, wParam, lParam, result);
            FocusChanged(FALSE);
            return TRUE;
        // In a dialog this brings arrow keys and characters to the display instead of letting the
        // dialog use them to move the focus.
        case WM_GETDLGCODE: *result = DLGC_WANTARROWS | DLGC_WANTCHARS; return TRUE;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnMouseMessage(message, wParam, lParam);
            return TRUE;
        case WM_RBUTTONDOWN:
            OnMouseMessage(message, wParam, lParam);
            break;  // default processing makes WM_CONTEXTMENU
        case WM_MOUSEMOVE: SetCursor(LoadCursor(nullptr, IDC_ARROW)); break;
        case WM_CONTEXTMENU:
            if (style_ & PDS_MENUANDTIPS) {
                // From the keyboard, (-1, -1): at the page the keys are on.
                if (GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1) ShowContextMenuAtCursor();
                else ShowContextMenu(this, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
                return TRUE;
            }
            break;
        case WM_MOUSELEAVE: return TRUE;
        case WM_SHOWWINDOW:
            if (wParam) RecountPages();
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself, so they are masked off
            // before comparing. While zoomed, closing only leaves the zoom; a second close goes
            // through.
            if ((wParam & 0xFFF0) == SC_CLOSE && zoom_) {
                SetZoom(-1, 0, nullptr);
                return TRUE;
            }
            break;
        // The background pass must end while the window it paints into still exists.
        case WM_DESTROY: StopBackgroundRedraw(); break;
        default: break;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}
