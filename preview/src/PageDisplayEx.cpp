// The page display: page numbering, sheet layout, zoom, scroll bars, go-to operations,
// change notification and the page and job commands.
#include "PageDisplayEx.h"

#include <algorithm>

#include "ErrorReport.h"
#include "PageGeometry.h"
#include "PaperList.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"
#include "ReaderDll.h"
#include "ResourceText.h"
#include "StringIds.h"

// Both ids are zero until the first display is constructed and registers them; NotifyChange
// returns at once while its own is zero.
UINT CPageDisplayEx_WM_BKREDRAWDONE = 0;
UINT CPageDisplayEx_WM_PAGEDISPCHANGED = 0;

namespace {

LPCSTR DisplayClass() {
    // The static registers the class once, at the first Create. The redraw styles invalidate the
    // whole window on a resize, which a fitted sheet needs because its scale follows the client
    // area.
    static LPCSTR name = AfxRegisterWndClassA(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr,
                                              GetSysColorBrush(COLOR_BTNFACE), nullptr);
    return name;
}

// The screen's resolution, which the sheets are measured in while no DC is at hand.
void ScreenDpi(int* x, int* y) {
    HDC dc = GetDC(nullptr);
    *x = GetDeviceCaps(dc, LOGPIXELSX);
    *y = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    if (*x <= 0) *x = 96;
    if (*y <= 0) *y = 96;
}

}  // namespace

// The display works on its own job list until SetJobList names another. Without a default entry in
// the paper list the sheet falls back to 210000 by 297000, so an empty display still has a size to
// lay out.
CPageDisplayEx::CPageDisplayEx() : jobs_(&ownJobs_), selection_(this) {
    if (!CPageDisplayEx_WM_BKREDRAWDONE) {
        CPageDisplayEx_WM_BKREDRAWDONE = RegisterWindowMessageA("CPageDisplayEx_WM_BKREDRAWDONE");
        CPageDisplayEx_WM_PAGEDISPCHANGED = RegisterWindowMessageA("CPageDisplayEx_WM_PAGEDISPCHANGED");
    }
    InitializeCriticalSection(&lock_);
    const PaperEntry* paper = StandardPapers().GetDefaultPaper();
    paper_ = SheetPaper{paper ? paper->number : short(9), paper ? paper->width : 210000,
                        paper ? paper->height : 297000, 1};
    // Remembers whether Acquire succeeded, so that the destructor gives back only a reference it
    // really holds.
    bound_ = CReaderDll::Acquire() != 0;
}

CPageDisplayEx::~CPageDisplayEx() {
    // The order matters: a running pass uses the window, the slots, the lock and the reader, so it
    // ends first. The lock goes after the worker, and the reader is released last, after the blank
    // file whose handle DrawPage passes to it.
    StopBackgroundRedraw();
    if (m_hWnd) DestroyWindow();
    delete worker_;
    worker_ = nullptr;
    delete blankFile_;
    DeleteCriticalSection(&lock_);
    if (bound_) CReaderDll::Release();
}

// May be called again: the old window is destroyed, while the worker is kept for the new one. If
// the window can't be created, the method returns before counting pages.
BOOL CPageDisplayEx::Create(CWnd* parent, const RECT& rect, UINT id, DWORD style) {
    StopBackgroundRedraw();
    if (m_hWnd) DestroyWindow();
    style_ = style;
    if (Identity().compatibility & 0x800) style_ &= ~PDS_MENUANDTIPS;
    parent_ = parent;
    DWORD ws = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ((style_ & PDS_FOCUS) ? WS_TABSTOP : 0);
    if (!CreateEx(0, DisplayClass(), "", ws, rect, parent, id)) return FALSE;
    // Until the worker exists, OnPaintMessage draws directly on the window thread. The recount
    // follows the window's creation because it sets the scroll bars only when there is a window.
    if (!worker_) worker_ = new CBkRedrawThread(this);
    RecountPages();
    return TRUE;
}

void CPageDisplayEx::PostNcDestroy() { selection_.Cache().Discard(); }

// ---- page numbering ---------------------------------------------------------------------

JobPage CPageDisplayEx::SlotToPage(int slot) const {
    // A slot out of range gives a page without a job, which callers such as ShowPageTip and
    // DrawPage test for.
    if (slot < 0 || slot >= static_cast<int>(slots_.size())) return JobPage{};
    return slots_[slot].page;
}

// A linear search by job and physical page. A page without a job, such as a cursor that was reset,
// gives -1.
int CPageDisplayEx::PageToSlot(const JobPage& page) const {
    if (!page.job) return -1;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].page == page) return static_cast<int>(i);
    return -1;
}

// Rebuilds the slot table, one entry per displayed page in job order. The pass must be stopped
// first: DrawPage keeps a pointer into slots_ while it plays a page, and clearing the vector under
// it would leave that pointer dangling.
void CPageDisplayEx::RecountPages() {
    StopBackgroundRedraw();
    slots_.clear();
    hasDeletions_ = jobs_->HasDeletions();
    BOOL anyBlank = FALSE;
    firstPagePortrait_ = TRUE;
    BOOL firstJobSeen = FALSE;  // the first job with pages decides the portrait flag
    int jobs = jobs_->GetNumJobs(TRUE);
    for (int j = 0; j < jobs; ++j) {
        CSpoolFile* job = jobs_->GetJob(j, TRUE);
        if (!job || (!showDeleted_ && job->IsFileDeleted())) continue;
        int n = job->GetNumPages(showDeleted_);
        // Taken before the flag is updated, so a job without pages leaves the decision to the next
        // one.
        BOOL decides = !firstJobSeen && n > 0;
        firstJobSeen |= n > 0;
        for (int v = 0; v < n; ++v) {
            int physical = job->VisibleToPhysical(v, showDeleted_);
            if (physical < 0) break;
            SlotInfo info{};
            // The slot keeps the physical page number, not the visible one, because the reader and
            // the job's delete and insert calls are given that number.
            info.page = JobPage{job, physical};
            info.blank = job->IsBlankPage(physical, TRUE);
            info.deleted = job->IsDeletedPage(physical);
            short id = 0;
            int size[2] = {};
            job->GetPaperSize(physical, TRUE, &id, size);
            info.paperNumber = id;
            info.orientation = job->GetOrientation(physical, TRUE);
            // Ids that are not positive, custom or unknown get paper id 0 and the display's own
            // size, while paperNumber keeps what the job said. Id 0 matters later: DrawPage turns
            // only such pages, and UpdateScrollBars leaves them out when it looks for the tallest
            // sheet.
            const PaperEntry* entry = id > 0 && id < kFirstCustomPaper ? StandardPapers().FindById(id) : nullptr;
            if (entry)
                info.paper = SheetPaper{entry->number, entry->width, entry->height, info.orientation};
            else
                info.paper = SheetPaper{0, paper_.width, paper_.height, 1};  // the display's paper, portrait
            // The first page of the deciding job that isn't blank sets the flag. If all its pages
            // are blank the flag stays TRUE, as later jobs are not asked.
            if (decides && !info.blank) {
                decides = FALSE;
                firstPagePortrait_ = job->GetOrientation(physical, TRUE) == 1;
            }
            anyBlank |= info.blank;
            slots_.push_back(info);
        }
    }
    pageCount_ = static_cast<int>(slots_.size());
    // With 2, DrawPage turns no page, so this is the value while no printer is named.
    pageRotation_ = 2;
    if (!printerName_.IsEmpty()) {
        // The printer's own settings: a destination key without a destination name opens
        // nothing, which would leave the value at its default for good.
        CPrinterKey key(printerName_, 0);
        pageRotation_ = key.GetDword("PageRotation", 2);
    }
    if (anyBlank && !blankFile_) OpenBlankFile();
    // The parent is painted again around the display, not through its other children: the
    // jobs pane beside it would blank and repaint at every command and tab switch.
    if (m_hWnd) {
        UpdateScrollBars(3);
        Invalidate(TRUE);
        if (parent_ && parent_->m_hWnd)
            ::RedrawWindow(parent_->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN);
    }
}

void CPageDisplayEx::SetJobList(CSpoolFileArray* list) {
    // The list is not owned: it must outlive its use here or be replaced first. Null returns to
    // the display's own list. The selection and cursor are emptied before the recount because they
    // name pages of the old list.
    StopBackgroundRedraw();
    jobs_ = list ? list : &ownJobs_;
    selection_.Clear(FALSE);
    selection_.cursor_ = selection_.anchor_ = JobPage{};
    RecountPages();
}

void CPageDisplayEx::SetShowDeleted(BOOL show) {
    showDeleted_ = show;
    RecountPages();
}

// ---- notification -----------------------------------------------------------------------

BOOL CPageDisplayEx::AddNotifyWindow(HWND window, UINT mask) {
    try {
        // The two vectors are read by the same index, so they must stay equally long: when the
        // mask can't be stored, the window just added is taken out again before the failure is
        // reported.
        notifyWindows_.push_back(window);
        try {
            notifyMasks_.push_back(mask);
        } catch (...) {
            notifyWindows_.pop_back();
            throw;
        }
    } catch (...) {
        ErrorBoxText(TEXT("CPageDisplayEx::AddNotifyWindow failed"));
        return FALSE;
    }
    return TRUE;
}

// Collects change bits from both threads and sends them in one message. Bits added during a pass
// stay in pending_ until a later call on the window thread, normally the one in OnRedrawDone.
void CPageDisplayEx::NotifyChange(UINT bits) {
    if (!CPageDisplayEx_WM_PAGEDISPCHANGED) return;
    // Both threads add bits; only the window thread sends them, once no pass runs.
    pending_.fetch_or(bits);
    if (IsRedrawRunning()) return;
    if (m_hWnd && GetWindowThreadProcessId(m_hWnd, nullptr) != GetCurrentThreadId()) return;
    // Reading and clearing are one atomic step, so a bit set by the worker at this moment is
    // either sent now or kept, never lost.
    UINT send = pending_.exchange(0);
    if (!send) return;
    for (size_t i = 0; i < notifyWindows_.size(); ++i) {
        HWND w = notifyWindows_[i];
        // The mask only selects who is told; the message carries all the collected bits. The loop
        // goes by index because a receiver may add a window during SendMessage, which could
        // invalidate iterators.
        if ((notifyMasks_[i] & send) && ::IsWindowVisible(w))
            ::SendMessage(w, CPageDisplayEx_WM_PAGEDISPCHANGED, send, 0);
    }
}

// ---- layout -----------------------------------------------------------------------------

CPageDisplayEx::SheetPaper CPageDisplayEx::PaperOfSheet(int sheet) const {
    if (sheet >= 0 && sheet < static_cast<int>(slots_.size())) return slots_[sheet].paper;
    // Also serves the empty list, where sheet 0 is still drawn, as a placeholder on the display's
    // paper.
    return SheetPaper{paper_.id, paper_.width, paper_.height, 1};
}

short CPageDisplayEx::GetSheetPaper(int sheet, int* orientation) const {
    if (sheet < 0 || sheet >= static_cast<int>(slots_.size())) {
        if (orientation) *orientation = 1;
        return paper_.id;
    }
    if (orientation) *orientation = slots_[sheet].orientation;
    // This is the number the job gave, which can differ from the id of the paper used for layout.
    return slots_[sheet].paperNumber;
}

SIZE CPageDisplayEx::NaturalSize(CDC* dc, const SheetPaper& paper) const {
    int dx = 96, dy = 96;
    if (dc && dc->m_hDC) {
        dx = GetDeviceCaps(dc->m_hDC, LOGPIXELSX);
        dy = GetDeviceCaps(dc->m_hDC, LOGPIXELSY);
    } else {
        ScreenDpi(&dx, &dy);
    }
    return pagegeom::SheetPixelSize(paper.width, paper.height, dx, dy, paper.orientation);
}

// Computes the sheet and its content area without the scroll offsets, which callers add when
// zoomed. With keep, it also records the heights that SetZoom and GetZoomText compute percentages
// from, and reports a change in them.
void CPageDisplayEx::CalcLayout(CDC* dc, const SheetPaper& paper, RECT* sheet, RECT* content, BOOL keep) {
    SIZE natural = NaturalSize(dc, paper);
    RECT r;
    if (zoom_) {
        r = pagegeom::ZoomedSheet(natural, zoom_);
    } else {
        RECT client{};
        if (m_hWnd) ::GetClientRect(m_hWnd, &client);
        // Leaves four pixels free on each side: a client area of 800 by 600 fits the sheet into
        // 792 by 592.
        if (m_hWnd && (GetWindowLong(m_hWnd, GWL_STYLE) & WS_CHILD)) InflateRect(&client, -4, -4);
        r = pagegeom::FitInto(client, natural);
    }
    int dx = dc && dc->m_hDC ? GetDeviceCaps(dc->m_hDC, LOGPIXELSX) : 96;
    int dy = dc && dc->m_hDC ? GetDeviceCaps(dc->m_hDC, LOGPIXELSY) : 96;
    if (sheet) *sheet = r;
    if (content) *content = pagegeom::ContentRect(r, natural.cx, dx, dy);
    if (keep) {
        int shown = r.bottom - r.top;
        int before = fittedHeight_.exchange(shown);
        int naturalBefore = naturalHeight_.exchange(natural.cy);
        if (before != shown || naturalBefore != natural.cy) NotifyChange(PDC_ZOOM);
    }
}

// Callers hold lock_. It has to run before DrawFocusFrame, which places the frame around the
// sheetRect_ stored here.
void CPageDisplayEx::PrepareLayout(CDC* dc) {
    RECT sheet;
    CalcLayout(dc, PaperOfSheet(GetTopPage()), &sheet, nullptr, TRUE);
    if (zoom_) OffsetRect(&sheet, offsetX_, offsetY_);
    sheetRect_ = sheet;
}

int CPageDisplayEx::SheetHeightAtZoom(int sheet) const {
    SIZE natural = NaturalSize(nullptr, PaperOfSheet(sheet));
    // Fit counts as 100 percent here. A natural height of 1100 pixels at 150 percent gives 1650.
    return MulDiv(natural.cy, zoom_ ? zoom_ : 100, 100);
}

RECT CPageDisplayEx::GetFirstPageRect() const {
    // The worker writes this rectangle in DrawPages, so it is copied under the lock.
    CCritSecLock hold(&lock_);
    return pageRects_[0];
}

// ---- scroll bars ------------------------------------------------------------------------

void CPageDisplayEx::UpdateScrollBars(int which) {
    if (!m_hWnd) return;
    SendMessage(WM_SETREDRAW, FALSE);
    RECT client;
    GetClientRect(&client);
    int cw = client.right - client.left, ch = client.bottom - client.top;
    int sheets = GetSheetCount();
    // Must be read before unitsPerSheet_ changes, since posY_ is still in the old units.
    int top = GetTopPage();
    SCROLLINFO h{sizeof h, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 1, 0, 0};
    SCROLLINFO v{sizeof v, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 1, posY_, 0};
    if (!zoom_) {
        // Fitted, a sheet is one unit high, so the vertical position is simply the sheet's index
        // and the horizontal range is empty.
        unitX_ = unitY_ = 0;
        pageX_ = pageY_ = 1;
        rangeX_ = 1;
        unitsPerSheet_ = 1;
        offsetX_ = offsetY_ = 0;
        v.nMax = sheets - 1;
        v.nPage = 1;
        v.nPos = std::min(top, sheets - 1);
        posX_ = 0;
    } else {
        int dx, dy;
        ScreenDpi(&dx, &dy);
        unitX_ = std::max(1, pagegeom::ScrollUnit(dx));
        unitY_ = std::max(1, pagegeom::ScrollUnit(dy));
        SIZE natural = NaturalSize(nullptr, PaperOfSheet(top));
        int sheetW = MulDiv(natural.cx, zoom_, 100), sheetH = MulDiv(natural.cy, zoom_, 100);
        pageX_ = std::max(1, cw / unitX_);
        rangeX_ = pagegeom::UnitsFor(sheetW, unitX_);
        // The bar reaches the sheet's last unit, so its right edge can be scrolled into view.
        h.nMax = rangeX_ - 1;
        h.nPage = static_cast<UINT>(pageX_);
        h.nPos = posX_;
        pageY_ = std::max(1, ch / unitY_);
        int units = 0;
        for (int k = 0; k < sheets; ++k)
            if (k >= pageCount_ || slots_[k].paper.id != 0) units = std::max(units, pagegeom::UnitsFor(SheetHeightAtZoom(k), unitY_));
        if (!units) units = pagegeom::UnitsFor(sheetH, unitY_);
        int oldUnits = unitsPerSheet_;
        // The tallest listed sheet sets the height for all. With sheets of 40 and 55 units and a
        // view of 30, each sheet takes 55: sheet 2 starts at 110, and three sheets end at 164,
        // with 135 as the last position.
        unitsPerSheet_ = std::max(units, pageY_);
        v.nMax = sheets * unitsPerSheet_ - 1;
        v.nPage = static_cast<UINT>(pageY_);
        // A position in old units would point to another sheet, so it becomes the start of the
        // same sheet in the new ones.
        if (oldUnits != unitsPerSheet_) v.nPos = top * unitsPerSheet_;
        // Only the bars asked for are placed anew: the horizontal bar of a sheet reached by
        // scrolling keeps the vertical offset the scroll gave, which is the sheet's end when
        // it was reached from the sheet below.
        if (which == 0 || which == 3) offsetX_ = sheetW < cw ? (cw - sheetW) / 2 : 0;
        if (which == 1 || which == 3) offsetY_ = sheetH < ch ? (ch - sheetH) / 2 : 0;
    }
    if (top >= sheets) v.nPos = v.nMax;
    auto apply = [&](int bar, SCROLLINFO& info, int* pos) {
        // A bar is shown only if the range is longer than the view: with a page of 30, a maximum
        // of 29 hides it and 30 shows it.
        if (info.nMin < info.nMax && info.nMax >= static_cast<int>(info.nPage)) {
            info.nPos = std::clamp(info.nPos, info.nMin, std::max(info.nMin, info.nMax - static_cast<int>(info.nPage) + 1));
            ::SetScrollInfo(m_hWnd, bar, &info, TRUE);
            ::ShowScrollBar(m_hWnd, bar, TRUE);
            *pos = info.nPos;
        } else {
            // The hidden bar's range is emptied too, because OnScroll and GoToSheet read it back
            // and take an empty range as nothing to scroll.
            SCROLLINFO none{sizeof none, SIF_RANGE | SIF_POS | SIF_PAGE, 0, 0, 0, 0, 0};
            ::SetScrollInfo(m_hWnd, bar, &none, TRUE);
            ::ShowScrollBar(m_hWnd, bar, FALSE);
            *pos = 0;
        }
    };
    if (which == 0 || which == 3) {
        apply(SB_HORZ, h, &posX_);  // fitted: range 0, hidden
        // A positive offset means a sheet narrower than the view, centred above, and is kept.
        // Otherwise the offset follows the position as just clamped: position 5 with 8-pixel units
        // gives -40.
        if (zoom_) offsetX_ = offsetX_ > 0 ? offsetX_ : -posX_ * unitX_;
    }
    if (which == 1 || which == 3) {
        apply(SB_VERT, v, &posY_);
        // Uses the posY_ that apply has just stored. With 55 units per sheet and 8-pixel units,
        // position 120 lies 10 units into sheet 2, so the offset is (110 - 120) * 8 = -80.
        if (zoom_ && offsetY_ <= 0) offsetY_ = (GetTopPage() * unitsPerSheet_ - posY_) * unitY_;
    }
    SendMessage(WM_SETREDRAW, TRUE);
    NotifyChange(PDC_POSITION | PDC_VIEW);
}

int CPageDisplayEx::GetTopPage() const {
    if (!m_hWnd || unitsPerSheet_ <= 0) return 0;
    // The clamp needs a sheet count of at least 1. At 55 units per sheet, position 120 gives sheet
    // 2.
    return std::clamp(posY_ / unitsPerSheet_, 0, GetSheetCount() - 1);
}

int CPageDisplayEx::GetTopSlot(RECT* rect) const {
    int top = GetTopPage();
    // An empty list still has a top sheet but no slot, hence -1 here where GetTopPage gives 0.
    if (top >= pageCount_) return -1;
    if (rect) *rect = GetFirstPageRect();
    return top;
}

int CPageDisplayEx::GetCursorSlot() const { return PageToSlot(selection_.GetCursor()); }

int CPageDisplayEx::ZoomSlot() const {
    const int cursor = GetCursorSlot();
    return IsSlotShown(cursor, nullptr) ? cursor : GetTopSlot(nullptr);
}

BOOL CPageDisplayEx::IsSlotShown(int slot, int* index) const {
    // One sheet is shown at a time, so the index can only be 0, or -1 when the slot isn't the top
    // one.
    BOOL shown = slot >= 0 && slot < pageCount_ && slot == GetTopPage();
    if (index) *index = shown ? 0 : -1;
    return shown;
}

int CPageDisplayEx::HitTest(POINT client) const {
    RECT r = GetFirstPageRect();
    // The rectangle is empty after a zoom change until the next paint; no point hits a page during
    // that time.
    if (IsRectEmpty(&r) || !PtInRect(&r, client)) return -1;
    return GetTopSlot(nullptr);
}

// The common path of bar messages, the wheel and the go-to methods: it finds the next position,
// stops the pass, then either shifts the existing picture or has the window painted anew. A
// positive step replaces the view's size as the page distance.
void CPageDisplayEx::OnScroll(int bar, UINT code, int position, BOOL snap, int step) {
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    ::GetScrollInfo(m_hWnd, bar, &info);
    int current = bar == SB_VERT ? posY_ : posX_;
    // Dragging the thumb only moves the tip; the page follows when the thumb is released.
    if (code == SB_THUMBTRACK) {
        if (bar == SB_VERT && info.nMax > info.nMin) ShowPageTip(pagegeom::SheetOfPosition(position, unitsPerSheet_));
        return;
    }
    if (code == SB_THUMBPOSITION) pageTip_.Close();
    pagegeom::ScrollRequest r;
    r.code = static_cast<int>(code);
    r.position = current;
    r.thumb = position;
    r.minimum = info.nMin;
    r.maximum = info.nMax;
    // Kept apart from r.page: the test below for shifting the picture needs the real view size
    // even when the wheel gives a smaller step.
    const int viewUnits = std::max(1, static_cast<int>(info.nPage));
    r.page = step > 0 ? step : viewUnits;
    int next;
    if (bar == SB_VERT) {
        pagegeom::SheetSpans spans;
        spans.unitsPerSheet = unitsPerSheet_;
        spans.verticalUnit = zoom_ ? unitY_ : 0;
        spans.verticalPage = pageY_;
        spans.sheetHeight = [this](int k) { return SheetHeightAtZoom(k); };
        next = pagegeom::NextVerticalPosition(r, spans, GetSheetCount(), zoom_ && offsetY_ > 0, snap);
    } else {
        next = pagegeom::NextHorizontalPosition(r);
    }
    if (next < 0 || next == current) return;
    // Has to be asked before the stop, after which no pass counts as running. A stopped pass never
    // reached the screen, so the old pixels may be incomplete and can't be shifted.
    BOOL wasRunning = IsRedrawRunning();
    StopBackgroundRedraw();
    int oldSheet = GetTopPage();
    SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, next, 0};
    ::SetScrollInfo(m_hWnd, bar, &set, TRUE);
    (bar == SB_VERT ? posY_ : posX_) = next;
    NotifyChange(PDC_VIEW);
    int newSheet = GetTopPage();
    RECT client;
    GetClientRect(&client);
    int oldOffsetX = offsetX_, oldOffsetY = offsetY_;
    // Only the offset of the scrolled axis changes. A sheet smaller than the view stays centred,
    // whatever the position.
    if (zoom_) {
        SIZE natural = NaturalSize(nullptr, PaperOfSheet(newSheet));
        int sheetW = MulDiv(natural.cx, zoom_, 100), sheetH = MulDiv(natural.cy, zoom_, 100);
        if (bar == SB_HORZ)
            offsetX_ = sheetW < client.right ? (client.right - sheetW) / 2 : -next * unitX_;
        else
            offsetY_ = sheetH < client.bottom ? (client.bottom - sheetH) / 2 : (newSheet * unitsPerSheet_ - next) * unitY_;
    }
    int distance = std::abs(next - current);
    // Shifting pays only within one zoomed sheet and by less than a view. Three units of 8 pixels,
    // for example, move the picture by 24, and only the uncovered strip is invalidated.
    if (wasRunning || newSheet != oldSheet || distance >= viewUnits || !zoom_) {
        selection_.Cache().Discard();
        Invalidate(TRUE);
    } else {
        int dx = offsetX_ - oldOffsetX, dy = offsetY_ - oldOffsetY;
        {
            CClientDC dc(this);
            // With the focus flag off, DrawFocusFrame paints just the background colour over the
            // old frame; the real state is put back right after.
            BOOL focus = hasFocus_;
            hasFocus_ = FALSE;
            DrawFocusFrame(&dc);  // erases the frame before it moves
            hasFocus_ = focus;
        }
        ::ScrollWindowEx(m_hWnd, dx, dy, &client, &client, nullptr, nullptr, SW_ERASE | SW_INVALIDATE);
        // The cached selection and the page rectangle move with the pixels, so that hit tests
        // agree with the screen before the next paint.
        selection_.Cache().Offset(dx, dy);
        {
            CCritSecLock hold(&lock_);
            OffsetRect(&pageRects_[0], dx, dy);
        }
        CClientDC dc(this);
        CCritSecLock hold(&lock_);
        // Updates sheetRect_ from the new offsets first; otherwise the frame would be drawn at its
        // old place.
        PrepareLayout(&dc);
        DrawFocusFrame(&dc);
    }
    // The new sheet may have another width, so the horizontal bar is set up again.
    if (zoom_ && newSheet != oldSheet) {
        UpdateScrollBars(0);
        Invalidate(TRUE);
    }
}

// Fitted, a notch turns one sheet. Zoomed, it scrolls three lines of a tenth of the view,
// as desktop viewers do, to the sheet's end and then on to the next sheet.
void CPageDisplayEx::OnWheel(short delta) {
    if (!delta) return;
    if (!zoom_) {
        OnScroll(SB_VERT, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0, TRUE);
        return;
    }
    // Only the sign of delta counts, not its size. With a view of 40 units the step is 12, and it
    // is never below 3; it travels as the page size of a page-up or page-down request.
    OnScroll(SB_VERT, delta > 0 ? SB_PAGEUP : SB_PAGEDOWN, 0, TRUE, 3 * std::max(1, pageY_ / 10));
}

void CPageDisplayEx::ShowPageTip(int sheet) {
    CString text = FormatText(IDS_DOC_PAGE_OF, "Page %d of %d", sheet + 1, GetSheetCount());
    // The job's name is added only when there is more than one job to tell apart.
    if (jobs_->GetNumJobs(FALSE) > 1) {
        JobPage page = SlotToPage(sheet);
        if (page.job) {
            text += "\n";
            text += FormatText(IDS_PAGE_TIP_JOB, "Job: %s", page.job->GetJobName());
        }
    }
    POINT cursor;
    GetCursorPos(&cursor);
    RECT window;
    GetWindowRect(&window);
    int x = window.right - GetSystemMetrics(SM_CXVSCROLL);
    pageTip_.ShowAt(x, cursor.y, 2);
    pageTip_.SetText(text);
}

// ---- go-to and zoom ---------------------------------------------------------------------

void CPageDisplayEx::GoToSheet(int sheet, const POINT* point, BOOL centre) {
    if (!m_hWnd || sheet < 0 || sheet >= GetSheetCount()) return;
    StopBackgroundRedraw();
    int U = unitsPerSheet_;
    if (zoom_ && point) {
        RECT client;
        GetClientRect(&client);
        int px = std::clamp<int>(point->x, 0, 1000), py = std::clamp<int>(point->y, 0, 1000);
        int tx = rangeX_ * px / 1000;
        int ty = sheet * U + U * py / 1000;
        POINT anchor = centre ? POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2}
                              : POINT{client.left, client.top};
        SCROLLINFO h{sizeof h, SIF_ALL, 0, 0, 0, 0, 0};
        ::GetScrollInfo(m_hWnd, SB_HORZ, &h);
        if (h.nMax > h.nMin && unitX_ > 0) {
            // For a range of 120 units, x = 500 gives tx = 60. With 8-pixel units and a view 400
            // wide, centred, the offset is -480 + 200 = -280, which is position 35: unit 60 then
            // lies 25 units, or 200 pixels, from the left.
            int offset = -tx * unitX_ + anchor.x - client.left;
            offset -= offset % unitX_;
            int pos = std::clamp(-offset / unitX_, h.nMin, std::max(h.nMin, h.nMax - static_cast<int>(h.nPage) + 1));
            OnScroll(SB_HORZ, SB_THUMBPOSITION, pos, TRUE);
        }
        SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
        ::GetScrollInfo(m_hWnd, SB_VERT, &v);
        if (v.nMax > v.nMin && unitY_ > 0) {
            int start = sheet * U;
            // The last position that still shows the sheet's own content. If it equals the start,
            // the whole sheet fits in the view and the point has no effect on the vertical
            // position.
            int end = std::max(start, start + pagegeom::UnitsFor(SheetHeightAtZoom(sheet), unitY_) - pageY_);
            if (start != end) {
                int offset = -(ty % std::max(U, 1)) * unitY_ + anchor.y - client.top;
                offset -= offset % unitY_;
                int pos = sheet * U - offset / unitY_;
                // Keeps the view inside this sheet's units: with 55 per sheet and a view of 30,
                // sheet 2 allows 110 to 135.
                if (pos < start) pos = start;
                if (pos > (sheet + 1) * U - pageY_) pos = (sheet + 1) * U - pageY_;
                OnScroll(SB_VERT, SB_THUMBPOSITION, pos, FALSE);
            } else {
                OnScroll(SB_VERT, SB_THUMBPOSITION, sheet * U, TRUE);
            }
        }
    } else {
        OnScroll(SB_VERT, SB_THUMBPOSITION, sheet * U, TRUE);
    }
    NotifyChange(PDC_POSITION | PDC_VIEW);
    // OnScroll returns early when the position stays the same, so the repaint is asked for here in
    // either case.
    Invalidate(TRUE);
}

void CPageDisplayEx::EnsurePageVisible(const JobPage& page) {
    int slot = PageToSlot(page);
    // A page already on the top sheet is left alone, which keeps the place scrolled to within it.
    if (slot >= 0 && slot != GetTopPage()) GoToSheet(slot, nullptr, TRUE);
}

void CPageDisplayEx::GoToJobPage(int job, BOOL includeDeleted) {
    if (!m_hWnd) return;
    CSpoolFile* file = jobs_->GetJob(job, includeDeleted);
    if (!file) return;
    int physical = file->VisibleToPhysical(0, includeDeleted);
    int slot = PageToSlot(JobPage{file, physical});
    // A page without a slot, or one already shown, leaves the display where it is.
    if (slot < 0 || IsSlotShown(slot, nullptr)) return;
    StopBackgroundRedraw();
    OnScroll(SB_VERT, SB_THUMBPOSITION, slot * unitsPerSheet_, TRUE);
    NotifyChange(PDC_POSITION | PDC_VIEW);
    Invalidate(TRUE);
}

// Zoom 0 means fit, 0xFFFF asks for the automatic percentage, and other values are percentages.
// Slot -1 stands for the page now shown.
void CPageDisplayEx::SetZoom(int slot, WORD zoom, const POINT* point) {
    if (!(style_ & PDS_ZOOM) || zoom == zoom_) return;
    if (slot == -1) {
        RECT r = GetFirstPageRect();
        slot = IsRectEmpty(&r) ? -1 : HitTest(POINT{r.left, r.top});
        // The page rectangles are empty until the next paint after a zoom change: the top
        // sheet's page is what is shown then.
        if (slot < 0) slot = GetTopSlot(nullptr);
        if (slot < 0 && pageCount_ == 0 && zoom == 0) slot = 0;  // back to fit without pages
        if (slot < 0) return;
    }
    StopBackgroundRedraw();
    int sheet = std::min(slot, GetSheetCount() - 1);
    WORD value = zoom;
    if (zoom == 0xFFFF) value = static_cast<WORD>(pagegeom::AutomaticZoom(fittedHeight_, naturalHeight_));
    zoom_ = value;
    dblClickZoom_ = zoom_ == 0 ? 0xFFFF : 0;
    // Still in the old units, because UpdateScrollBars first reads the top sheet with them and
    // then converts: sheet 3 has position 3 when fitted and 165 once a sheet takes 55 units.
    posY_ = sheet * unitsPerSheet_;
    UpdateScrollBars(3);
    Invalidate(TRUE);
    GoToSheet(sheet, point, TRUE);
    // Cleared last, after GoToSheet has scrolled, and under the lock shared with the worker. The
    // next paint fills the first rectangle again.
    CCritSecLock hold(&lock_);
    for (RECT& r : pageRects_) SetRectEmpty(&r);
}

CString CPageDisplayEx::GetZoomText() const {
    return FormatText(IDS_ZOOM_PERCENT, "%d%%", pagegeom::ShownPercent(zoom_, fittedHeight_, naturalHeight_));
}

// ---- layout type ------------------------------------------------------------------------

void CPageDisplayEx::SetLayout(int type) {
    (void)type;  // one page per sheet, each on its own paper
    StopBackgroundRedraw();
    if (m_hWnd) {
        // The page is remembered by job and number, as the recount may give it another slot. The
        // cursor's page is preferred if it is on screen, otherwise the top one.
        JobPage keep = selection_.GetCursor();
        if (!IsSlotShown(PageToSlot(keep), nullptr)) keep = SlotToPage(GetTopPage());
        RecountPages();
        EnsurePageVisible(keep);
    }
    NotifyChange(PDC_LAYOUT);
}

void CPageDisplayEx::ResetForLayout() {
    StopBackgroundRedraw();
    fitMode_ = 1;
    if (m_hWnd) Invalidate(TRUE);
    NotifyChange(PDC_OVERLAY);
}

// ---- commands ---------------------------------------------------------------------------

// One command: the subclass hears of it before and after, the pages are recounted, and a
// zoomed display left without pages by a delete returns to fit.
template <class Change>
void CPageDisplayEx::AroundCommand(UINT code, const JobPageList& pages, Change change) {
    // The worker plays pages from the jobs that change() modifies, so it must have ended before.
    // The subclass gets the same list both times; in the second call the slots are already new.
    StopBackgroundRedraw();
    OnPageCommand(code, pages);
    change();
    RecountPages();
    OnJobsChanged(code, pages);
    // SetZoom accepts -1 on an empty list only for zoom 0, which is the case used here.
    if ((code == PCMD_DELETEPAGES || code == PCMD_DELETEJOBS) && zoom_ && pageCount_ == 0) SetZoom(-1, 0, nullptr);
}

void CPageDisplayEx::RunCommand(UINT code, const JobPageList& pages) {
    AroundCommand(code, pages, [&] {
        switch (code) {
            case PCMD_DELETEPAGES:
            case PCMD_UNDELETEPAGES:
                for (const JobPage& p : pages)
                    if (p.job) code == PCMD_DELETEPAGES ? p.job->DeletePage(p.page) : p.job->UndeletePage(p.page);
                break;
            case PCMD_DELETEJOBS:
            case PCMD_UNDELETEJOBS: {
                JobRefList jobs;
                // Selected pages may belong to the same job; each job is handled once.
                CollectDistinctJobs(pages, jobs);
                for (CSpoolFile& j : jobs) code == PCMD_DELETEJOBS ? j.DeleteAllPages() : j.UndeleteAllPages();
                break;
            }
            case PCMD_UNDELETEALL: jobs_->UndeleteAllJobs(); break;
            case PCMD_INSERTBEFORE:
            case PCMD_INSERTAFTER:
                if (!pages.empty() && pages[0].job)
                    pages[0].job->InsertPage(pages[0].page + (code == PCMD_INSERTAFTER ? 1 : 0));
                break;
            default: break;
        }
    });
}

void CPageDisplayEx::DeleteJob(int job, BOOL includeDeleted) {
    if (CSpoolFile* file = jobs_->GetJob(job, includeDeleted))
        AroundCommand(PCMD_DELETEJOBS, {}, [&] { file->DeleteAllPages(); });
}

void CPageDisplayEx::UndeleteJob(int job, BOOL includeDeleted) {
    if (CSpoolFile* file = jobs_->GetJob(job, includeDeleted))
        AroundCommand(PCMD_UNDELETEJOBS, {}, [&] { file->UndeleteAllPages(); });
}

void CPageDisplayEx::UndeleteAll() { RunCommand(PCMD_UNDELETEALL, {}); }

BOOL CPageDisplayEx::MoveJob(int from, int to, BOOL includeDeleted) {
    BOOL ok = FALSE;
    // A move is reported under PCMD_DELETEJOBS with an empty list, so a handler can't conclude
    // from the code that pages were deleted. The recount and both calls happen even if the move
    // fails.
    AroundCommand(PCMD_DELETEJOBS, {}, [&] { ok = jobs_->MoveJob(from, to, includeDeleted); });
    return ok;
}

BOOL CPageDisplayEx::SwapJobs(int a, int b, BOOL includeDeleted) {
    BOOL ok = FALSE;
    AroundCommand(PCMD_DELETEJOBS, {}, [&] { ok = jobs_->SwapJobs(a, b, includeDeleted); });
    return ok;
}

BOOL CPageDisplayEx::RenameJob(int job, BOOL includeDeleted, LPCSTR name) {
    CSpoolFile* file = jobs_->GetJob(job, includeDeleted);
    if (!file) return FALSE;
    // Renaming bypasses AroundCommand, so the subclass isn't called. If the name is refused there
    // is no recount, and a pass stopped here is made up for by the repaint that
    // StopBackgroundRedraw requests.
    StopBackgroundRedraw();
    if (!file->SetJobName(name)) return FALSE;
    RecountPages();
    return TRUE;
}

// Both hooks do nothing by default, and AroundCommand ignores the result of this one.
LRESULT CPageDisplayEx::OnJobsChanged(UINT, const JobPageList&) { return 0; }
void CPageDisplayEx::OnPageCommand(UINT, const JobPageList&) {}
