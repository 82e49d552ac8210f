// The class library's common controls, property sheets and the colour dialog: thin
// owners of the platform's controls, each member one message to its window.
#pragma once

#include <afxwin.h>

#include <vector>

// Tells the library whether the program is built for UTF-16 text, so that controls send
// their notifications in the width its message maps name (WM_NOTIFYFORMAT).
void AfxSetProgramCharSize(int size);
#ifndef ORV_BUILDING_MFC
// The comma operator makes the call first and then yields the width as the constant's value, so
// each source file that includes this header registers its own TCHAR size (1 for 8-bit, 2 for
// UTF-16) while its statics are initialised. A build that defines ORV_BUILDING_MFC leaves this
// out, so the library's own width is not reported as the program's.
static const int afxProgramCharSize = (AfxSetProgramCharSize(sizeof(TCHAR)), static_cast<int>(sizeof(TCHAR)));
#endif

// The edit field of a list or tree view's label editor: the object that owns the window,
// else one kept for the thread that stands for it until the next call.
inline CEdit* AfxEditOf(HWND window) {
    if (!window) return nullptr;
    if (auto* owned = dynamic_cast<CEdit*>(CWnd::FromHandlePermanent(window))) return owned;
    thread_local CEdit stand;
    stand.m_hWnd = window;
    return &stand;
}

// ---- image lists ---------------------------------------------------------------------------
class CImageList : public CObject {
public:
    CImageList() = default;
    // The object owns its list, so a handle that must outlive it has to be taken out with Detach
    // first.
    ~CImageList() override { DeleteImageList(); }
    // Two objects holding the same handle would each destroy it, so ownership moves through Detach
    // and Attach instead.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // Null means that the object holds no list. Code that writes this field directly bypasses the
    // ownership check in Attach.
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // Attach turns the null handle of a failed creation into FALSE. Call this on an object that
    // holds no list yet.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        return Attach(::ImageList_Create(cx, cy, flags, initial, grow));
    }
    // Takes ownership, but only of a real handle and only while the object is empty. After FALSE
    // the list still belongs to the caller.
    BOOL Attach(HIMAGELIST list) {
        if (!list || m_hImageList) return FALSE;
        m_hImageList = list;
        return TRUE;
    }
    // Gives the handle up without destroying it; the caller becomes the owner and the object can
    // take another list.
    HIMAGELIST Detach() {
        HIMAGELIST list = m_hImageList;
        m_hImageList = nullptr;
        return list;
    }
    // Detach clears the member before the list is destroyed, so a second call, or the destructor
    // after this one, finds null and does nothing but return FALSE.
    BOOL DeleteImageList() {
        if (!m_hImageList) return FALSE;
        return ::ImageList_Destroy(Detach());
    }
    int GetImageCount() const { return ::ImageList_GetImageCount(m_hImageList); }
    // The image is dereferenced and must not be null; the mask may be, for a list made without
    // masks.
    int Add(CBitmap* image, CBitmap* mask) {
        return ::ImageList_Add(m_hImageList, static_cast<HBITMAP>(image->m_hObject),
                               mask ? static_cast<HBITMAP>(mask->m_hObject) : nullptr);
    }
    // Here the mask is derived from the bitmap: pixels of maskColour become transparent.
    int Add(CBitmap* image, COLORREF maskColour) {
        return ::ImageList_AddMasked(m_hImageList, static_cast<HBITMAP>(image->m_hObject), maskColour);
    }
    // Index -1 tells the replace call to append, so the result is the new image's index.
    int Add(HICON icon) { return ::ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    BOOL Remove(int index) { return ::ImageList_Remove(m_hImageList, index); }
    BOOL Draw(CDC* dc, int index, POINT at, UINT style) {
        return ::ImageList_Draw(m_hImageList, index, dc->m_hDC, at.x, at.y, style);
    }
    // The icon is a new one made from the image; the caller destroys it with DestroyIcon.
    HICON ExtractIcon(int index) { return ::ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }
    COLORREF SetBkColor(COLORREF colour) { return ::ImageList_SetBkColor(m_hImageList, colour); }
    BOOL GetImageInfo(int index, IMAGEINFO* info) const { return ::ImageList_GetImageInfo(m_hImageList, index, info); }
    // The hotspot is relative to the image's upper left corner. This starts the drag; DragEnter
    // then shows the image, DragMove follows the mouse, and DragLeave and EndDrag finish it.
    BOOL BeginDrag(int index, CPoint hotspot) { return ::ImageList_BeginDrag(m_hImageList, index, hotspot.x, hotspot.y); }
    static void EndDrag() { ::ImageList_EndDrag(); }
    // The drag functions are static because the platform tracks the dragged image itself, not per
    // list. With a null window the position is taken in screen coordinates, otherwise relative to
    // the window's upper left corner, not its client area.
    static BOOL DragEnter(CWnd* lock, CPoint at) { return ::ImageList_DragEnter(lock ? lock->m_hWnd : nullptr, at.x, at.y); }
    static BOOL DragLeave(CWnd* lock) { return ::ImageList_DragLeave(lock ? lock->m_hWnd : nullptr); }
    static BOOL DragMove(CPoint at) { return ::ImageList_DragMove(at.x, at.y); }
    // Hide the image around a repaint of what lies beneath it and show it again afterwards, or the
    // drag leaves traces on the window.
    static BOOL DragShowNolock(BOOL show) { return ::ImageList_DragShowNolock(show); }
};

// ---- tooltip -------------------------------------------------------------------------------
class CToolTipCtrl : public CWnd {
public:
    // A popup owned by `parent`'s window.
    BOOL Create(CWnd* parent, DWORD style = 0);
    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(activate)); }
    // Registers one of two kinds of tool. Without a rectangle the tool is the whole window, named
    // by its handle, and `id` is ignored. With one it is an area of the window's client area named
    // by `id`. The default text makes the control ask for it by notification each time it is
    // needed.
    BOOL AddTool(CWnd* window, LPCTSTR text = LPSTR_TEXTCALLBACK, LPCRECT rect = nullptr, UINT_PTR id = 0) {
        TOOLINFO info{};
        info.cbSize = sizeof info;
        info.hwnd = window->m_hWnd;
        // TTF_SUBCLASS lets the control watch the window's mouse messages itself. A rectangle tool
        // gets no flags, so its mouse messages must reach the control through RelayEvent.
        info.uFlags = rect ? 0 : TTF_IDISHWND | TTF_SUBCLASS;
        info.uId = rect ? id : reinterpret_cast<UINT_PTR>(window->m_hWnd);
        if (rect) info.rect = *rect;
        // The field is not const because the same structure also serves to read text back; adding
        // a tool does not write through it.
        info.lpszText = const_cast<LPTSTR>(text);
        return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // Same two kinds of tool as the overload above, but the text is a string resource which the
    // control loads.
    BOOL AddTool(CWnd* window, UINT textId, LPCRECT rect = nullptr, UINT_PTR id = 0) {
        TOOLINFO info{};
        info.cbSize = sizeof info;
        info.hwnd = window->m_hWnd;
        info.uFlags = rect ? 0 : TTF_IDISHWND | TTF_SUBCLASS;
        info.uId = rect ? id : reinterpret_cast<UINT_PTR>(window->m_hWnd);
        if (rect) info.rect = *rect;
        // The module is read now, so a later AfxSetResourceHandle does not affect this tool.
        info.hinst = AfxGetResourceHandle();
        // The id travels in the pointer field; widening it through ULONG_PTR first leaves the
        // upper bits zero, which is how the control tells an id from a real pointer.
        info.lpszText = reinterpret_cast<LPTSTR>(static_cast<ULONG_PTR>(textId));
        return static_cast<BOOL>(SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&info)));
    }
    // The control finds a tool by window and id together, so this has to rebuild the pair AddTool
    // stored: id 0 stands for the whole-window tool, and a rectangle tool is found by its own
    // nonzero id.
    void DelTool(CWnd* window, UINT_PTR id = 0) {
        TOOLINFO info{};
        info.cbSize = sizeof info;
        info.hwnd = window->m_hWnd;
        info.uId = id ? id : reinterpret_cast<UINT_PTR>(window->m_hWnd);
        SendMessage(TTM_DELTOOL, 0, reinterpret_cast<LPARAM>(&info));
    }
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
    void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
    // Setting a width also lets the tip break into several lines; -1 lifts the limit. The result
    // is the previous width.
    int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
    void SetDelayTime(DWORD which, int ms) { SendMessage(TTM_SETDELAYTIME, which, ms); }
    void Pop() { SendMessage(TTM_POP); }
    void Update() { SendMessage(TTM_UPDATE); }
};

// What the library keeps per thread: the tooltip control of EnableToolTips and the tool
// it showed last.
struct _AFX_THREAD_STATE {
    CToolTipCtrl* m_pToolTip = nullptr;
    CWnd* m_pLastHit = nullptr;
    // The id of the tool within m_pLastHit; -1 stands for none, since 0 can be a real id.
    INT_PTR m_nLastHit = -1;
    HWND m_hLastHitWindow = nullptr;
};
_AFX_THREAD_STATE* AfxGetThreadState();

// ---- trackbar and up-down ------------------------------------------------------------------
class CSliderCtrl : public CWnd {
public:
    // The constructor makes only the C++ object; the window exists after this call, and the
    // members below need it. The null argument is the window text, which a trackbar does not show.
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(TRACKBAR_CLASS, nullptr, style, rect, parent, id);
    }
    int GetPos() const { return static_cast<int>(SendMessage(TBM_GETPOS)); }
    void SetPos(int pos) { SendMessage(TBM_SETPOS, TRUE, pos); }
    // Sends the two ends separately because the combined message packs them into 16 bits each. The
    // lower end goes without a redraw, so the control repaints at most once, with the upper end,
    // and not at all by default.
    void SetRange(int low, int high, BOOL redraw = FALSE) {
        SendMessage(TBM_SETRANGEMIN, FALSE, low);
        SendMessage(TBM_SETRANGEMAX, redraw, high);
    }
    void GetRange(int& low, int& high) const {
        low = static_cast<int>(SendMessage(TBM_GETRANGEMIN));
        high = static_cast<int>(SendMessage(TBM_GETRANGEMAX));
    }
    int GetRangeMin() const { return static_cast<int>(SendMessage(TBM_GETRANGEMIN)); }
    int GetRangeMax() const { return static_cast<int>(SendMessage(TBM_GETRANGEMAX)); }
    void SetTicFreq(int frequency) { SendMessage(TBM_SETTICFREQ, static_cast<WPARAM>(frequency)); }
    // Returns the previous page size, as SetLineSize does for the line size.
    int SetPageSize(int size) { return static_cast<int>(SendMessage(TBM_SETPAGESIZE, 0, size)); }
    int SetLineSize(int size) { return static_cast<int>(SendMessage(TBM_SETLINESIZE, 0, size)); }
};

class CSpinButtonCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(UPDOWN_CLASS, nullptr, style, rect, parent, id);
    }
    // The message wants the upper limit in the low word and the lower one in the high word, hence
    // the swapped arguments: SetRange(1, 10) sends 0x0001000A. Limits beyond 16 bits need
    // SetRange32.
    void SetRange(short low, short high) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(high, low)); }
    void SetRange32(int low, int high) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(low), high); }
    // Both message parameters are output pointers here, so the references are filled by the
    // control itself.
    void GetRange32(int& low, int& high) const {
        SendMessage(UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
    }
    int SetPos(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
    // The message answers with a 16-bit position in the low word and an error flag in the high
    // word, and the cast keeps both. GetPos32 gives a full int and reports the error apart.
    int GetPos() const { return static_cast<int>(SendMessage(UDM_GETPOS)); }
    // A non-null `error` is set to nonzero when the position could not be read, for example
    // because the buddy's text is not a number.
    int GetPos32(LPBOOL error = nullptr) const {
        return static_cast<int>(SendMessage(UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
    }
    // Returns the object for the previous buddy window. `buddy` is dereferenced, so it cannot be
    // null to clear the buddy.
    CWnd* SetBuddy(CWnd* buddy) {
        return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy->m_hWnd))));
    }
    CWnd* GetBuddy() const { return FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_GETBUDDY))); }
    int SetBase(int base) { return static_cast<int>(SendMessage(UDM_SETBASE, static_cast<WPARAM>(base))); }
    // `accel` points to `count` entries, each a number of seconds held and the step used from then
    // on, in ascending order of seconds.
    BOOL SetAccel(int count, UDACCEL* accel) {
        return static_cast<BOOL>(SendMessage(UDM_SETACCEL, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(accel)));
    }
};

// ---- tab control ---------------------------------------------------------------------------
class CTabCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_TABCONTROL, nullptr, style, rect, parent, id);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(TCM_GETITEMCOUNT)); }
    // An image index below zero leaves TCIF_IMAGE out of the mask, so the control does not look at
    // iImage and the tab has no image.
    LONG InsertItem(int index, LPCTSTR text, int image = -1) {
        TCITEM item{};
        item.mask = TCIF_TEXT | (image >= 0 ? TCIF_IMAGE : 0);
        item.pszText = const_cast<LPTSTR>(text);
        item.iImage = image;
        return InsertItem(index, &item);
    }
    // Returns the new tab's index, or -1 on failure.
    LONG InsertItem(int index, TCITEM* item) {
        return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    // The caller sets the mask beforehand, and for text also pszText and cchTextMax; the control
    // fills only what the mask asks for.
    BOOL GetItem(int index, TCITEM* item) const {
        return static_cast<BOOL>(SendMessage(TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL SetItem(int index, TCITEM* item) {
        return static_cast<BOOL>(SendMessage(TCM_SETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(item)));
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(TCM_GETCURSEL)); }
    // Returns the previous index, or -1. The control sends no TCN_SELCHANGING or TCN_SELCHANGE for
    // a selection made this way, so code that switches pages on those must do it after this call.
    int SetCurSel(int index) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(index))); }
    BOOL GetItemRect(int index, LPRECT rect) const {
        return static_cast<BOOL>(SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    // Converts in place: FALSE turns the control's window rectangle into the area left for the
    // page, TRUE turns a page area into the window rectangle needed around it.
    void AdjustRect(BOOL larger, LPRECT rect) { SendMessage(TCM_ADJUSTRECT, larger, reinterpret_cast<LPARAM>(rect)); }
    int HitTest(TCHITTESTINFO* info) const {
        return static_cast<int>(SendMessage(TCM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Only the handle reaches the control, so the CImageList must keep it alive while the tabs use
    // it. The result is null even if a list was set before; do not use it to restore the old one.
    CImageList* SetImageList(CImageList* list) {
        SendMessage(TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
        return nullptr;
    }
};

// ---- list view -----------------------------------------------------------------------------
class CListCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_LISTVIEW, nullptr, style, rect, parent, id);
    }
    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    // A width or subItem of -1 is left out of the mask, which gives the column the control's
    // default instead of sending -1 as a value.
    int InsertColumn(int index, LPCTSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1) {
        LVCOLUMN column{};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = const_cast<LPTSTR>(heading);
        column.fmt = format;
        if (width >= 0) {
            column.mask |= LVCF_WIDTH;
            column.cx = width;
        }
        if (subItem >= 0) {
            column.mask |= LVCF_SUBITEM;
            column.iSubItem = subItem;
        }
        return static_cast<int>(SendMessage(LVM_INSERTCOLUMN, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
    }
    BOOL DeleteColumn(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(index))); }
    int GetColumnWidth(int index) const { return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(index))); }
    BOOL SetColumnWidth(int index, int width) {
        return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(index), width));
    }
    int InsertItem(const LVITEM* item) { return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Use the returned index rather than the one passed: a sorting list may place the item
    // elsewhere, and failure gives -1.
    int InsertItem(int index, LPCTSTR text, int image = -1) {
        LVITEM item{};
        item.mask = LVIF_TEXT | (image >= 0 ? LVIF_IMAGE : 0);
        item.iItem = index;
        item.pszText = const_cast<LPTSTR>(text);
        item.iImage = image;
        return InsertItem(&item);
    }
    BOOL DeleteItem(int index) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(index))); }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    // The caller sets iItem, iSubItem and the mask first; they select what is read.
    BOOL GetItem(LVITEM* item) const { return static_cast<BOOL>(SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(const LVITEM* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // The row travels in wParam, so the structure needs only the column and the text, and no mask.
    // Column 0 is the item's own label.
    BOOL SetItemText(int index, int subItem, LPCTSTR text) {
        LVITEM item{};
        item.iSubItem = subItem;
        item.pszText = const_cast<LPTSTR>(text);
        return static_cast<BOOL>(SendMessage(LVM_SETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    // The control cuts text that does not fit without saying so, so the read is repeated with
    // twice the room until the result cannot have been cut. Text of 300 characters gives 255 with
    // size 256, then 300 with size 512, and is returned.
    CString GetItemText(int index, int subItem) const {
        CString text;
        for (int size = 256;; size *= 2) {
            LVITEM item{};
            item.iSubItem = subItem;
            item.cchTextMax = size;
            // Fetched anew on each pass, because growing the string can move its storage.
            item.pszText = text.GetBuffer(size);
            int got = static_cast<int>(SendMessage(LVM_GETITEMTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
            // The message returns the characters copied, without the NUL, which becomes the
            // string's length.
            text.ReleaseBuffer(got);
            // A count of size - 1 means a full buffer: the text may have been cut or may just fit.
            // Exactly 255 characters therefore cost a second pass, but lose nothing.
            if (got < size - 1) return text;
        }
    }
    // Zero is returned both for a failed read and for stored zero; call GetItem directly where the
    // difference matters.
    DWORD_PTR GetItemData(int index) const {
        LVITEM item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
    }
    BOOL SetItemData(int index, DWORD_PTR data) {
        LVITEM item{};
        item.mask = LVIF_PARAM;
        item.iItem = index;
        item.lParam = static_cast<LPARAM>(data);
        return SetItem(&item);
    }
    // Only bits named in `mask` are reported; the others come back as zero.
    UINT GetItemState(int index, UINT mask) const {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(index), mask));
    }
    // Changes only the bits in `mask`: state 0 with mask LVIS_SELECTED deselects the item and
    // leaves its focus alone. Index -1 applies the change to all items.
    BOOL SetItemState(int index, UINT state, UINT mask) {
        LVITEM item{};
        item.state = state;
        item.stateMask = mask;
        return static_cast<BOOL>(SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    }
    // The search begins after `start`, so pass -1 to include the first item. Feeding each result
    // back in with LVNI_SELECTED walks the selection until -1 comes back.
    int GetNextItem(int start, int flags) const {
        return static_cast<int>(SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(start), flags));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
    // The point is in client coordinates. Returns -1 where there is no item; the flags then tell
    // on which side or in which empty area the point lies.
    int HitTest(CPoint point, UINT* flags = nullptr) const {
        LVHITTESTINFO info{};
        info.pt = point;
        int index = HitTest(&info);
        if (flags) *flags = info.flags;
        return index;
    }
    // The rectangle is input as well as output: its left field carries the LVIR_ code that chooses
    // the part to measure, and the control then overwrites it.
    BOOL GetItemRect(int index, LPRECT rect, UINT code) const {
        rect->left = static_cast<LONG>(code);
        return static_cast<BOOL>(SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(rect)));
    }
    BOOL EnsureVisible(int index, BOOL partialOk) {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), partialOk));
    }
    // Returns null when editing did not start. The edit window belongs to the list view, which
    // destroys it when editing ends.
    CEdit* EditLabel(int index) {
        return AfxEditOf(reinterpret_cast<HWND>(SendMessage(LVM_EDITLABEL, static_cast<WPARAM>(index))));
    }
    CEdit* GetEditControl() const {
        return AfxEditOf(reinterpret_cast<HWND>(SendMessage(LVM_GETEDITCONTROL)));
    }
    // The zero in wParam means no mask, so the given style replaces the whole extended style. To
    // add one bit, combine it with GetExtendedStyle first. Returns the previous style.
    DWORD SetExtendedStyle(DWORD style) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, style)); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    // `which` chooses the list to set (LVSIL_NORMAL, LVSIL_SMALL or LVSIL_STATE), and a null
    // `list` removes it. As with the tab control, the result is null and not the previous list.
    CImageList* SetImageList(CImageList* list, int which) {
        SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
        return nullptr;
    }
    // The image list is new and the caller's to destroy; CImageList::Attach can take it over.
    // `upperLeft` receives the position of the image's corner in the view.
    HIMAGELIST CreateDragImage(int index, LPPOINT upperLeft) {
        return reinterpret_cast<HIMAGELIST>(
            SendMessage(LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(upperLeft)));
    }
    // The callback gets the lParam values of two items, not their indices, so give the items their
    // data before sorting. `data` is passed to it unchanged as the third argument.
    BOOL SortItems(PFNLVCOMPARE compare, DWORD_PTR data) {
        return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, static_cast<WPARAM>(data), reinterpret_cast<LPARAM>(compare)));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    // Counts the rows that fit fully in the view, whether or not that many items exist.
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    // Marks the items for repainting; the drawing happens with the next paint message, or at once
    // through UpdateWindow.
    BOOL RedrawItems(int first, int last) { return static_cast<BOOL>(SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(first), last)); }
};

// ---- tree view -----------------------------------------------------------------------------
class CTreeCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(WC_TREEVIEW, nullptr, style, rect, parent, id);
    }
    HTREEITEM InsertItem(const TVINSERTSTRUCT* insert) {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(insert)));
    }
    // The defaults append a top-level item after its siblings.
    HTREEITEM InsertItem(LPCTSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST) {
        TVINSERTSTRUCT insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPTSTR>(text);
        return InsertItem(&insert);
    }
    HTREEITEM InsertItem(UINT mask, LPCTSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                         LPARAM data, HTREEITEM parent, HTREEITEM after) {
        TVINSERTSTRUCT insert{};
        insert.hParent = parent;
        insert.hInsertAfter = after;
        // The values follow the field order of TVITEM: mask, handle, state, state mask, text, text
        // size, image, selected image, child count, data. `mask` decides which of them the control
        // reads, so arguments it does not name can be zero or null.
        insert.item = {mask, nullptr, state, stateMask, const_cast<LPTSTR>(text), 0, image, selectedImage, 0, data};
        return InsertItem(&insert);
    }
    BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Deleting the root pseudo-item removes the whole tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
    }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    // The common step behind the named getters below; null means that there is no such item, which
    // ends a walk over siblings or parents.
    HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
    // Asks for an actual child rather than the item's cChildren field, so an item that shows an
    // expand button but is filled only on expansion gives FALSE until then.
    BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
    BOOL Select(HTREEITEM item, UINT code) {
        return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
    }
    // Null clears the selection. Unlike the tab control, the tree sends its selection
    // notifications for this change too.
    BOOL SelectItem(HTREEITEM item) { return Select(item, TVGN_CARET); }
    // Null removes the drop highlight, as is needed when a drag ends.
    BOOL SelectDropTarget(HTREEITEM item) { return Select(item, TVGN_DROPHILITE); }
    BOOL GetItem(TVITEM* item) const { return static_cast<BOOL>(SendMessage(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    BOOL SetItem(TVITEM* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
    // Grows the buffer like the list view's version, but this message reports only success, so the
    // length comes from the text itself.
    CString GetItemText(HTREEITEM handle) const {
        CString text;
        for (int size = 256;; size *= 2) {
            TVITEM item{};
            item.mask = TVIF_TEXT;
            item.hItem = handle;
            item.cchTextMax = size;
            item.pszText = text.GetBuffer(size);
            BOOL ok = GetItem(&item);
            // Without an argument the length is taken up to the first NUL, since there is no count
            // to pass.
            text.ReleaseBuffer();
            // A failed read ends the loop with an empty string. A length of size - 1 may be cut
            // text, so 255 characters lead to another pass with 512.
            if (!ok || text.GetLength() < size - 1) return ok ? text : CString();
        }
    }
    BOOL SetItemText(HTREEITEM handle, LPCTSTR text) {
        TVITEM item{};
        item.mask = TVIF_TEXT;
        item.hItem = handle;
        item.pszText = const_cast<LPTSTR>(text);
        return SetItem(&item);
    }
    // As in the list view, zero stands both for failure and for stored zero.
    DWORD_PTR GetItemData(HTREEITEM handle) const {
        TVITEM item{};
        item.mask = TVIF_PARAM;
        item.hItem = handle;
        return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
    }
    BOOL SetItemData(HTREEITEM handle, DWORD_PTR data) {
        TVITEM item{};
        item.mask = TVIF_PARAM;
        item.hItem = handle;
        item.lParam = static_cast<LPARAM>(data);
        return SetItem(&item);
    }
    UINT GetItemState(HTREEITEM item, UINT mask) const {
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), mask));
    }
    // Only bits in `mask` change: passing TVIS_BOLD as both state and mask makes the item bold,
    // and state 0 with the same mask undoes it.
    BOOL SetItemState(HTREEITEM handle, UINT state, UINT mask) {
        TVITEM item{};
        item.mask = TVIF_STATE;
        item.hItem = handle;
        item.state = state;
        item.stateMask = mask;
        return SetItem(&item);
    }
    // The item's handle goes in through the start of the rectangle's own memory, which the control
    // then overwrites with the result. So `rect` must not be null, and its contents matter only
    // after TRUE. FALSE means that the item is not visible, for example under a collapsed parent.
    BOOL GetItemRect(HTREEITEM item, LPRECT rect, BOOL textOnly) const {
        *reinterpret_cast<HTREEITEM*>(rect) = item;
        return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rect)));
    }
    HTREEITEM HitTest(TVHITTESTINFO* info) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
    }
    // Gives null where the point, in client coordinates, meets no item. An item can also be
    // returned for a point beside its text, so check the flags for TVHT_ONITEM when that matters.
    HTREEITEM HitTest(CPoint point, UINT* flags = nullptr) const {
        TVHITTESTINFO info{};
        info.pt = point;
        HTREEITEM item = HitTest(&info);
        if (flags) *flags = info.flags;
        return item;
    }
    CEdit* EditLabel(HTREEITEM item) {
        return AfxEditOf(reinterpret_cast<HWND>(SendMessage(TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item))));
    }
    CEdit* GetEditControl() const {
        return AfxEditOf(reinterpret_cast<HWND>(SendMessage(TVM_GETEDITCONTROL)));
    }
    // Like the list view's drag image, this is a new list which the caller must destroy.
    HIMAGELIST CreateDragImage(HTREEITEM item) {
        return reinterpret_cast<HIMAGELIST>(SendMessage(TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    }
    // Expands collapsed parents where needed, then scrolls.
    BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
    UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
    void SetIndent(UINT indent) { SendMessage(TVM_SETINDENT, indent); }
    CImageList* SetImageList(CImageList* list, int which) {
        SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr));
        return nullptr;
    }
    // Sorts the direct children by their text; deeper levels keep their order, so each needs its
    // own call.
    BOOL SortChildren(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item))); }
    // The record names the parent and the callback. The callback compares the children's lParam
    // values, so these must be set before sorting.
    BOOL SortChildrenCB(LPTVSORTCB sort) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort))); }
};

// ---- rebar and status bar ------------------------------------------------------------------
class CReBarCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(REBARCLASSNAME, nullptr, style, rect, parent, id);
    }
    UINT GetBandCount() const { return static_cast<UINT>(SendMessage(RB_GETBANDCOUNT)); }
    // The caller fills cbSize and fMask, here and in the two band calls below; these members set
    // neither. Index (UINT)-1 appends the band.
    BOOL InsertBand(UINT index, REBARBANDINFO* band) {
        return static_cast<BOOL>(SendMessage(RB_INSERTBAND, index, reinterpret_cast<LPARAM>(band)));
    }
    BOOL DeleteBand(UINT index) { return static_cast<BOOL>(SendMessage(RB_DELETEBAND, index)); }
    BOOL GetBandInfo(UINT index, REBARBANDINFO* band) const {
        return static_cast<BOOL>(SendMessage(RB_GETBANDINFO, index, reinterpret_cast<LPARAM>(band)));
    }
    BOOL SetBandInfo(UINT index, REBARBANDINFO* band) {
        return static_cast<BOOL>(SendMessage(RB_SETBANDINFO, index, reinterpret_cast<LPARAM>(band)));
    }
    BOOL GetRect(UINT index, LPRECT rect) const {
        return static_cast<BOOL>(SendMessage(RB_GETRECT, index, reinterpret_cast<LPARAM>(rect)));
    }
    void GetBandBorders(UINT index, LPRECT rect) const { SendMessage(RB_GETBANDBORDERS, index, reinterpret_cast<LPARAM>(rect)); }
    UINT GetBarHeight() const { return static_cast<UINT>(SendMessage(RB_GETBARHEIGHT)); }
};

class CStatusBarCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(STATUSCLASSNAME, nullptr, style, rect, parent, id);
    }
    // Each value is the right edge of a part in client coordinates, not its width; -1 extends the
    // part to the bar's end. {100, 200, -1} makes two parts of about 100 pixels and one that takes
    // the rest.
    BOOL SetParts(int count, int* rightEdges) {
        return static_cast<BOOL>(SendMessage(SB_SETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
    }
    // Returns the number of parts the bar has, which can exceed `count`; at most `count` edges are
    // written.
    int GetParts(int count, int* rightEdges) const {
        return static_cast<int>(SendMessage(SB_GETPARTS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(rightEdges)));
    }
    // The part's index sits in the low byte and the drawing type, such as SBT_NOBORDERS (0x0100),
    // above it, so the two combine in one parameter.
    BOOL SetText(LPCTSTR text, int part, int type) {
        return static_cast<BOOL>(SendMessage(SB_SETTEXT, static_cast<WPARAM>(part | type), reinterpret_cast<LPARAM>(text)));
    }
    // Asks for the length first and so needs no growing loop. The answer packs the length in the
    // low word and the drawing type in the high word: 0x01000005 means five characters and type
    // 0x0100.
    CString GetText(int part, int* type = nullptr) const {
        LRESULT info = SendMessage(SB_GETTEXTLENGTH, static_cast<WPARAM>(part));
        CString text;
        int length = LOWORD(info);
        // One more than the length, for the NUL that the control writes.
        SendMessage(SB_GETTEXT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(text.GetBuffer(length + 1)));
        text.ReleaseBuffer(length);
        if (type) *type = HIWORD(info);
        return text;
    }
    BOOL GetRect(int part, LPRECT rect) const {
        return static_cast<BOOL>(SendMessage(SB_GETRECT, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(rect)));
    }
    // A null icon removes the one shown.
    BOOL SetIcon(int part, HICON icon) {
        return static_cast<BOOL>(SendMessage(SB_SETICON, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(icon)));
    }
    void SetSimple(BOOL simple = TRUE) { SendMessage(SB_SIMPLE, static_cast<WPARAM>(simple)); }
    void SetMinHeight(int height) { SendMessage(SB_SETMINHEIGHT, static_cast<WPARAM>(height)); }
};

// ---- rich edit -----------------------------------------------------------------------------
class CRichEditCtrl : public CWnd {
public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CWnd::Create(RICHEDIT_CLASS, nullptr, style, rect, parent, id);
    }
    // The control calls the stream's callback until it delivers no more bytes, all before this
    // returns, so the stream and its cookie can be locals. Check stream.dwError afterwards for a
    // callback that failed.
    long StreamIn(int format, EDITSTREAM& stream) {
        return static_cast<long>(SendMessage(EM_STREAMIN, static_cast<WPARAM>(format), reinterpret_cast<LPARAM>(&stream)));
    }
    // The range holds 32-bit positions, which long texts need. SetSel(0, -1) selects everything.
    void SetSel(long start, long end) {
        CHARRANGE range{static_cast<LONG>(start), static_cast<LONG>(end)};
        SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    void GetSel(CHARRANGE& range) const { SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range)); }
    // Format 0 asks whether any format now on the clipboard can be pasted.
    BOOL CanPaste(UINT format = 0) const { return static_cast<BOOL>(SendMessage(EM_CANPASTE, format)); }
    void PasteSpecial(UINT format) { SendMessage(EM_PASTESPECIAL, format); }
    // The control recognises the structure's version by cbSize, so it is set here for the caller.
    // The returned mask names the attributes that are the same throughout the selection.
    DWORD GetSelectionCharFormat(CHARFORMAT& format) const {
        format.cbSize = sizeof format;
        return static_cast<DWORD>(SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format)));
    }
    BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly))); }
    // A rich edit sends notifications such as EN_CHANGE only after its bit (ENM_CHANGE) is set
    // here. The mask replaces the old one, which is returned so that it can be restored.
    DWORD SetEventMask(DWORD mask) { return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, mask)); }
    // A nonzero `system` selects the system's window colour and ignores `colour`.
    COLORREF SetBackgroundColor(BOOL system, COLORREF colour) {
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, static_cast<WPARAM>(system), colour));
    }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
};

// ---- property sheets -----------------------------------------------------------------------
class CPropertySheet;

// The dialog procedure of every page: hands the page's messages to its object.
INT_PTR CALLBACK AfxPropertyPageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// One page of a property sheet: a dialog from a template, made the first time the sheet
// shows it. m_psp is the record the sheet is built from; its pfnDlgProc and lParam belong
// to the library.
class CPropertyPage : public CDialog {
public:
    CPropertyPage() : CPropertyPage(0u) {}
    explicit CPropertyPage(UINT templateId, UINT captionId = 0, UINT size = sizeof(PROPSHEETPAGE))
        : CDialog(templateId) {
        m_psp.dwSize = size;
        m_psp.dwFlags = PSP_DEFAULT;
        // The module is fixed at construction, so a page whose template lies in another module
        // needs AfxSetResourceHandle called before it is constructed.
        m_psp.hInstance = AfxGetResourceHandle();
        m_psp.pszTemplate = MAKEINTRESOURCE(templateId);
        m_psp.pfnDlgProc = AfxPropertyPageProc;
        // Ties the window procedure to this object by address, so the page must stay in place
        // while a sheet uses the record.
        m_psp.lParam = reinterpret_cast<LPARAM>(this);
        // Only a caption that loads sets PSP_USETITLE; without it the tab shows the title of the
        // dialog template.
        if (captionId && m_strCaption.LoadString(captionId)) {
            // This points into m_strCaption's own buffer. Changing that string later can move the
            // text, so pszTitle has to be set again afterwards.
            m_psp.pszTitle = m_strCaption;
            m_psp.dwFlags |= PSP_USETITLE;
        }
    }

    PROPSHEETPAGE m_psp{};
    CString m_strCaption;

    // PSN_SETACTIVE: FALSE keeps the sheet on the page it was on.
    virtual BOOL OnSetActive();
    // PSN_KILLACTIVE: FALSE (the values are wrong) keeps the page. The default checks the
    // values through the data exchange.
    virtual BOOL OnKillActive();
    // PSN_APPLY: FALSE refuses OK or Apply and shows the page. The default calls OnOK.
    virtual BOOL OnApply();
    void OnOK() override;
    void OnCancel() override;
    virtual void OnReset();
    // PSN_QUERYCANCEL: FALSE refuses Cancel.
    virtual BOOL OnQueryCancel();
    // Enables Apply while a page has changes; Apply and OK clear it.
    void SetModified(BOOL changed = TRUE);
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
    void CancelToClose();
    CPropertySheet* GetParentSheet() const;
    // A page's Enter and Escape belong to the sheet.
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL m_bChanged = FALSE;
    // The sheet and the page procedure need the protected members, such as m_bChanged and
    // OnNotify.
    friend class CPropertySheet;
    friend INT_PTR CALLBACK AfxPropertyPageProc(HWND, UINT, WPARAM, LPARAM);
};

// A property sheet: modal (DoModal) or modeless (Create). Pages are added before the sheet
// is shown or while it is (AddPage); their windows are made when first shown.
class CPropertySheet : public CWnd {
public:
    CPropertySheet() { CommonConstruct(nullptr, 0); }
    explicit CPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0) {
        // A missing string is not reported here, as the result is not looked at.
        m_strCaption.LoadString(captionId);
        CommonConstruct(parent, selectPage);
    }
    explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0) : m_strCaption(caption) {
        CommonConstruct(parent, selectPage);
    }

    PROPSHEETHEADER m_psh{};
    CString m_strCaption;

    // The sheet's result: IDOK when the pages were applied (OK, or Apply before Cancel),
    // IDCANCEL else, -1 when it could not be made.
    virtual INT_PTR DoModal();
    // A modeless sheet; style -1 means the sheet's own.
    BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
    // Adds a page; a sheet on show gets its tab at once.
    void AddPage(CPropertyPage* page);
    // A page that is not in the sheet gives index -1, which is passed on to the overload below.
    void RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    // An index out of range gives null rather than a fault, so GetActivePage can pass on whatever
    // index it gets.
    CPropertyPage* GetPage(int index) const {
        return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
    }
    // Compares addresses, not contents, and gives the first match or -1.
    int GetPageIndex(CPropertyPage* page) const {
        for (int i = 0; i < GetPageCount(); ++i)
            if (m_pages[static_cast<size_t>(i)] == page) return i;
        return -1;
    }
    CPropertyPage* GetActivePage() const { return GetPage(GetActiveIndex()); }
    int GetActiveIndex() const;
    // FALSE when the page on show or the new one refuses the change.
    BOOL SetActivePage(int index);
    BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
    // The caption is kept even without a window, so the title can be set before the sheet is
    // shown. The unnamed second argument is accepted but has no effect.
    void SetTitle(LPCTSTR title, UINT = 0) {
        m_strCaption = title;
        if (m_hWnd) SetWindowText(title);
    }
    // The sheet's tab control, owned by the sheet's window.
    CTabCtrl* GetTabControl() const;
    void PressButton(int button) { SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button)); }
    // Ends a modal sheet with the result, or destroys a modeless one.
    void EndDialog(int result);
    // WM_INITDIALOG of the sheet: the platform lays out the tabs, the buttons and the first
    // page; derived sheets add theirs after calling this.
    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* msg) override;
    // Stacked tabs are not offered: one row of tabs that scrolls.
    void EnableStackedTabs(BOOL) {}

protected:
    // Shared by the constructors, which have no pages yet, so selectPage is stored unchecked. Only
    // the parent's object is kept here; its window handle is not read at this point.
    void CommonConstruct(CWnd* parent, UINT selectPage) {
        m_pParentWnd = parent;
        m_psh.dwSize = sizeof m_psh;
        // Says that the pages are given as an array of PROPSHEETPAGE records rather than as page
        // handles.
        m_psh.dwFlags = PSH_PROPSHEETPAGE;
        m_psh.nStartPage = selectPage;
        m_psh.hInstance = AfxGetResourceHandle();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL Build(bool modeless, DWORD style, DWORD exStyle);
    // The pages in tab order, so a position here is the index the members above use. These are
    // plain pointers that the vector does not delete: the pages belong to the caller and must
    // outlive their use by the sheet.
    std::vector<CPropertyPage*> m_pages;
    // Mutable so that the const GetTabControl can change it and hand out a non-const pointer to
    // it.
    mutable CTabCtrl m_tabControl;
    CWnd* m_pParentWnd = nullptr;
    BOOL m_bModeless = FALSE;
    friend class CPropertyPage;
};

// ---- colour dialog -------------------------------------------------------------------------
// The platform's colour dialog run by this object: the object takes the dialog window over
// (through the dialog's hook) before OnInitDialog, so a derived class handles its messages.
// A template of the caller's goes in m_cc (CC_ENABLETEMPLATE, hInstance, lpTemplateName).
class CColorDialog : public CDialog {
public:
    explicit CColorDialog(COLORREF initial = 0, DWORD flags = 0, CWnd* parent = nullptr);
    CHOOSECOLOR m_cc{};
    INT_PTR DoModal() override;
    // rgbResult serves both ways: it holds the colour the dialog starts from and, after OK, the
    // one chosen.
    COLORREF GetColor() const { return m_cc.rgbResult; }
    // Changes only the record, so call it before DoModal; a dialog already on show is sent
    // nothing.
    void SetCurrentColor(COLORREF colour) { m_cc.rgbResult = colour; }
    // The sixteen custom colours every colour dialog of the program starts from.
    static COLORREF* GetSavedCustomColors();
};
