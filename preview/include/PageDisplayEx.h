// CPageDisplayEx: the child window that shows the pages of a job list one sheet at a time,
// fitted into the window or zoomed and scrolled, with a page cursor and a selection. A
// background thread draws each sheet into an off-screen bitmap and copies it to the window
// in one step, so a slow page never blocks the window and a stopped pass shows nothing
// half drawn. Windows registered with AddNotifyWindow learn what changed through the
// registered message CPageDisplayEx_WM_PAGEDISPCHANGED.
#pragma once

#include <afxcmn.h>
#include <afxwin.h>

#include <atomic>
#include <vector>

#include "SpoolFileArray.h"
#include "VtsPopupWnd.h"
#include "WorkerThread.h"

// wParam bits of CPageDisplayEx_WM_PAGEDISPCHANGED and of the notify masks.
enum PageDispChange : UINT {
    PDC_POSITION = 0x01,   // jumped to another sheet or recomputed the scroll ranges
    PDC_VIEW = 0x02,       // the visible part, the cursor or the selection changed
    PDC_LAYOUT = 0x04,     // the layout was set
    PDC_OVERLAY = 0x08,    // ResetForLayout ran
    PDC_ZOOM = 0x10,       // the shown scale changed in a layout pass
    PDC_SELECTION = 0x40,  // a paint finished and the selection marks were redrawn
};

// Style bits given to Create.
constexpr DWORD PDS_FOCUS = 0x80000000;        // takes the focus and draws a focus frame
constexpr DWORD PDS_ZOOM = 0x40000000;         // zoom allowed
constexpr DWORD PDS_MENUANDTIPS = 0x20000000;  // context menu and tooltips
constexpr UINT kPageDisplayId = 3094;

// Page and job commands (menu ids and the codes OnPageCommand / OnJobsChanged receive).
enum PageCommand : UINT {
    PCMD_DELETEPAGES = 2000,
    PCMD_UNDELETEPAGES = 2001,
    PCMD_DELETEJOBS = 2002,
    PCMD_UNDELETEJOBS = 2003,
    PCMD_UNDELETEALL = 2004,
    PCMD_INSERTBEFORE = 2010,
    PCMD_INSERTAFTER = 2011,
    PCMD_ZOOMFIT = 2030,
    PCMD_ZOOM100 = 2031,
    PCMD_ZOOM200 = 2032,
    PCMD_ZOOM400 = 2033,
    PCMD_SELECTALL = 2040,
    PCMD_SELECTNONE = 2041,
    PCMD_BOOKMARK = 3000,
};

// The registered messages; 0 until the first display is constructed.
extern UINT CPageDisplayEx_WM_BKREDRAWDONE;
extern UINT CPageDisplayEx_WM_PAGEDISPCHANGED;

class CPageDisplayEx;

// Screen pieces saved under the selection marks, put back without replaying the page.
class CBitmapCache {
public:
    ~CBitmapCache() { Discard(); }
    BOOL Save(CWnd* display, CDC* dc, const RECT& rect);
    BOOL Restore(BOOL update);
    void Offset(int dx, int dy);
    void InvalidateAll(BOOL update);
    void Discard();
    int GetCount() const { return static_cast<int>(pieces_.size()); }

private:
    struct Piece {
        HBITMAP bitmap;
        POINT at;
        SIZE size;
    };
    HWND window_ = nullptr;
    std::vector<Piece> pieces_;
};

// The cursor page, the anchor of range selection and the selected pages.
class CPageSelection {
public:
    explicit CPageSelection(CPageDisplayEx* display) : display_(display) {}

    BOOL Add(const JobPage& page);
    void Clear(BOOL restoreScreen = FALSE);
    BOOL IsSelected(const JobPage& page) const;
    void SetCursor(const JobPage& page) { cursor_ = page; }
    void Toggle(const JobPage& page);
    void SelectRange(int fromSlot, int toSlot);
    void DefaultCursor();
    void DrawMarks();
    void RestoreScreen();
    BOOL OnKey(UINT key, BOOL ctrl, BOOL shift);
    void Select(const JobPage& page, BOOL ctrl, BOOL shift);
    void OnRightButton(const JobPage& page, BOOL ctrl, BOOL shift);

    const JobPage& GetCursor() const { return cursor_; }
    const JobPage& GetAnchor() const { return anchor_; }
    const JobPageList& GetPages() const { return pages_; }
    CBitmapCache& Cache() { return cache_; }

private:
    friend class CPageDisplayEx;
    void MoveCursor(int direction);
    CPageDisplayEx* display_;
    JobPage cursor_;
    JobPage anchor_;
    JobPageList pages_;
    CBitmapCache cache_;
};

// Draws the top sheet on a worker thread: one pass per start, into an off-screen bitmap
// that is copied to the window when the pass was not stopped.
class CBkRedrawThread : public CWorkerThread {
public:
    explicit CBkRedrawThread(CPageDisplayEx* display);
    ~CBkRedrawThread() override;
    int Run() override;
    UINT Finish() override;

    CPageDisplayEx* display_;
    CRgn drawRegion_;
    CRgn pendingRegion_;
    int pendingState_ = NULLREGION;
    BOOL frameRepaint_ = FALSE;
    HANDLE idle_;
    CRITICAL_SECTION lock_;
    // Passes started and passes whose bitmap reached the window (for tests and the
    // benchmark: a window at rest starts none).
    std::atomic<int> passesRun_{0};
    std::atomic<int> passesShown_{0};
};

class CCritSecLock {
public:
    explicit CCritSecLock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
    ~CCritSecLock() { LeaveCriticalSection(section_); }
    CCritSecLock(const CCritSecLock&) = delete;
    CCritSecLock& operator=(const CCritSecLock&) = delete;

private:
    CRITICAL_SECTION* section_;
};

class CPageDisplayEx : public CWnd {
public:
    CPageDisplayEx();
    ~CPageDisplayEx() override;

    BOOL Create(CWnd* parent, const RECT& rect, UINT id, DWORD style);
    void SetLayout(int type);
    void ResetForLayout();
    void SetJobList(CSpoolFileArray* list);
    CSpoolFileArray* GetJobList() const { return jobs_; }
    void RecountPages();
    void SetShowDeleted(BOOL show);
    BOOL GetShowDeleted() const { return showDeleted_; }
    void SetPrinterName(LPCSTR name) { printerName_ = name; }
    BOOL AddNotifyWindow(HWND window, UINT mask);
    void NotifyChange(UINT bits);

    int GetSheetCount() const { return pageCount_ > 0 ? pageCount_ : 1; }
    int GetPageCount() const { return pageCount_; }
    int GetTopPage() const;
    // The paper number (0: none known) and orientation (1 portrait, 2 landscape) of a sheet.
    short GetSheetPaper(int sheet, int* orientation) const;
    int GetTopSlot(RECT* rect) const;
    int GetCursorSlot() const;
    // The page a zoom from the menu is about: the cursor's while it is on show, else the
    // one on top (the wheel and the scroll bar move the view, not the cursor).
    int ZoomSlot() const;
    BOOL IsSlotShown(int slot, int* index) const;
    void GoToJobPage(int job, BOOL includeDeleted);
    void GoToSheet(int sheet, const POINT* point, BOOL centre);
    void EnsurePageVisible(const JobPage& page);
    void SetZoom(int slot, WORD zoom, const POINT* point);
    WORD GetZoom() const { return zoom_; }
    CString GetZoomText() const;

    void StopBackgroundRedraw();
    BOOL IsRedrawRunning() const;
    BOOL DrawPages(CDC* dc, int sheet, CRgn* update);
    void RedrawRegion(CDC* dc, CRgn* region);
    BOOL HandleKey(UINT key, UINT repeat, UINT flags);

    void DeleteJob(int job, BOOL includeDeleted);
    void UndeleteJob(int job, BOOL includeDeleted);
    void UndeleteAll();
    BOOL MoveJob(int from, int to, BOOL includeDeleted);
    BOOL SwapJobs(int a, int b, BOOL includeDeleted);
    BOOL RenameJob(int job, BOOL includeDeleted, LPCSTR name);

    // Page numbering: slot <-> page reference.
    JobPage SlotToPage(int slot) const;
    int PageToSlot(const JobPage& page) const;
    int HitTest(POINT client) const;
    JobPage PageAt(POINT client) const { return SlotToPage(HitTest(client)); }

    void ShowContextMenu(CWnd* window, int x, int y);
    BOOL ShowContextMenuAtCursor();
    void FocusChanged(BOOL gained);
    void RunCommand(UINT code, const JobPageList& pages);
    CPageSelection& Selection() { return selection_; }
    BOOL HasFocusFlag() const { return hasFocus_; }
    RECT GetFirstPageRect() const;
    RECT GetSheetRect() const { return sheetRect_; }
    DWORD GetDisplayStyle() const { return style_; }
    CBkRedrawThread* GetWorker() const { return worker_; }

    // Builds the menu of the current selection: zoom, pages, insert, bookmark, selection.
    virtual void BuildContextMenu(CMenu* menu, const JobPageList& selection, const JobPage& cursor,
                                  const JobRefList& jobs, const std::vector<int>& sheets);
    virtual void OnMenuCommand(CWnd* window, int x, int y, UINT command);
    virtual LRESULT OnJobsChanged(UINT code, const JobPageList& pages);
    virtual void OnPageCommand(UINT code, const JobPageList& pages);
    BOOL BuildMenu(CMenu* menu);

    // The text the tooltip of a point shows (empty: no tip) and its hit code, -1 for none.
    int ToolHitTest(POINT client, CString* text) const;
    // The class library's tooltip hook: the tool of a point with ToolHitTest's text.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override;

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

protected:
    void PostNcDestroy() override;

    friend class CBkRedrawThread;
    friend class CPageSelection;

    // Layout.
    struct SheetPaper {
        short id;
        int width, height;  // micrometres
        int orientation;    // 1 portrait, 2 landscape
    };
    SheetPaper PaperOfSheet(int sheet) const;
    SIZE NaturalSize(CDC* dc, const SheetPaper& paper) const;
    void CalcLayout(CDC* dc, const SheetPaper& paper, RECT* sheet, RECT* content, BOOL keep);
    void PrepareLayout(CDC* dc);
    void UpdateScrollBars(int which);
    int SheetHeightAtZoom(int sheet) const;
    // `step`: the units a page move goes instead of the view's height (the wheel's).
    void OnScroll(int bar, UINT code, int position, BOOL snap, int step = 0);
    void OnWheel(short delta);
    void DrawFocusFrame(CDC* dc);
    RECT FocusFrameRect() const;  // the frame drawn around the sheet, inside the window
    void DrawSheetOutline(CDC* dc, const RECT& r, BOOL fill);
    void DrawPlaceholder(CDC* dc, const RECT& r);
    BOOL DrawPage(CDC* dc, const JobPage& page, const RECT& rect, BOOL onWorker);
    void ShowPageTip(int sheet);

    template <class Change>
    void AroundCommand(UINT code, const JobPageList& pages, Change change);

    // Message handlers.
    void OnPaintMessage();
    void OnRedrawDone();
    void OnMouseMessage(UINT message, WPARAM wParam, LPARAM lParam);


    RECT sheetRect_{};
    CWnd* parent_ = nullptr;
    DWORD style_ = 0;
    WORD zoom_ = 0;
    WORD dblClickZoom_ = 0xFFFF;
    BOOL firstPagePortrait_ = TRUE;
    WORD sheetOrientation_ = 1;
    int fitMode_ = 1;
    SheetPaper paper_{};
    std::atomic<int> fittedHeight_{0};
    std::atomic<int> naturalHeight_{0};
    RECT pageRects_[8]{};  // written by a pass under lock_
    int pageCount_ = 0;
    CString printerName_;
    BOOL showDeleted_ = FALSE;
    CBkRedrawThread* worker_ = nullptr;
    CSpoolFileArray* jobs_;
    CSpoolFileArray ownJobs_;
    CVtsPopupWnd pageTip_;
    // Scroll state: units (pixels), pages (units per window), horizontal range, units per
    // sheet, offsets of the top sheet (pixels) and the bars' positions.
    int unitX_ = 0, unitY_ = 0, pageX_ = 1, pageY_ = 1, rangeX_ = 1, unitsPerSheet_ = 1;
    int offsetX_ = 0, offsetY_ = 0;
    int posX_ = 0, posY_ = 0;
    std::vector<HWND> notifyWindows_;
    std::vector<UINT> notifyMasks_;
    std::atomic<UINT> pending_{0};
    BOOL hasFocus_ = FALSE;
    mutable CRITICAL_SECTION lock_;
    CPageSelection selection_;
    BOOL bound_ = FALSE;

    // What a pass needs of the job list, read on the window thread by RecountPages while no
    // pass runs, so that the window thread never shares a renderer handle with a pass.
    struct SlotInfo {
        JobPage page;
        SheetPaper paper;
        short paperNumber;  // the job's own paper number, custom ones included
        int orientation;    // the job's orientation of the page
        BOOL blank;
        BOOL deleted;
    };
    std::vector<SlotInfo> slots_;
    BOOL hasDeletions_ = FALSE;
    DWORD pageRotation_ = 2;
    CSpoolFile* blankFile_ = nullptr;  // the blank-page file, opened read-only when needed
    void OpenBlankFile();
};
