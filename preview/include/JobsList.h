// The jobs of the preview in a list: CVtsEditList is a report list with in-place renaming,
// reordering by drag and drop and by Ctrl+Up/Down, a context menu and a hover popup;
// CVtsJobsList binds it to the jobs of a page display, which carries out every change and
// tells the list to refill; CVtsJobsMiniTab is the mini-sheet page that holds it.
#pragma once

#include <afxcmn.h>

#include "MiniPropertySheet.h"
#include "VtsPopupWnd.h"
#include "StringIds.h"

class CPageDisplayEx;
class CSpoolFile;
class CSpoolFileArray;

// Where a dragged row lands. Rows are counted without the drop-marker row ("real" rows,
// 0..count-1) and places between them are gaps 0..count (gap g lies above real row g).
// Hovering a row above the dragged one marks the gap above it, hovering the row right
// after the dragged one marks the gap below it, hovering a row further down marks the gap
// above it; the dragged row itself and the marker row mark nothing new.
class CDropTracker {
public:
    void Begin(int dragged, int rowCount);
    // The real row shown at a list index while the marker is where it is; -1 for the
    // marker row itself or an index outside the list.
    int RealRow(int listIndex) const;
    // The gap hovering a real row marks; -1 for none.
    int GapForRow(int realRow) const;
    // The list index the marker row takes for a gap (the list holds no marker then).
    static int MarkerIndexForGap(int gap) { return gap; }
    // The index the dragged row moves to when dropped at a gap; -1 when it stays.
    int TargetForGap(int gap) const;
    int Dragged() const { return m_dragged; }
    int Gap() const { return m_gap; }
    // The list index of the marker row, -1 when none.
    int MarkerIndex() const { return m_gap < 0 ? -1 : MarkerIndexForGap(m_gap); }
    void SetGap(int gap) { m_gap = gap; }
    // The gap a hover over a list index asks for: the current one for the marker row,
    // -1 over the dragged row or outside the list.
    int GapForListIndex(int listIndex) const;

private:
    int m_dragged = -1;
    int m_count = 0;
    int m_gap = -1;
};

class CVtsEditList : public CListCtrl, public CNotifyReflector {
public:
    CVtsEditList() = default;
    ~CVtsEditList() override;

    virtual void DeleteItem(int index);
    virtual CEdit* EditLabel(int index);
    virtual BOOL InsertDropMarker(int dragged, int at);
    virtual void OnMenuCommand(int index, UINT id);
    virtual CString GetItemToolText(int index);
    virtual CString GetDropMarkerText(int index);
    virtual BOOL CanDrag() { return TRUE; }
    virtual BOOL MoveItem(int from, int to);
    virtual BOOL BuildContextMenu(int index, CMenu* menu);
    virtual void OnRename(int index, int subItem, const CString& text);
    virtual BOOL AcceptKey(UINT vk, BOOL ctrl, BOOL shift);
    virtual BOOL SwapItems(int a, int b);

    // Kills the hover timers, closes the popup and, with forgetItem, forgets the hovered row.
    void StopTracking(BOOL forgetItem);
    void EnableHoverPopup(BOOL on) { m_bHoverPopup = on; }
    BOOL IsDragging() const { return m_bDragging; }
    // From the start of a label edit until its end has been handled.
    BOOL IsEditingLabel() const { return m_bEditing; }
    int GetSelectedRow() const { return GetNextItem(-1, LVNI_SELECTED); }
    // The row becomes the only selected and the focused one.
    void SelectOnly(int row);
    int GetHoverItem() const { return m_nHoverItem; }
    CVtsPopupWnd& GetPopup() { return m_popup; }

    BOOL OnReflectedNotify(NMHDR* header, LRESULT* result) override;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // A finished rename; the jobs list refills after it has left the list's own handling.
    virtual void AfterRename() {}
    void MoveSelected(int direction);

private:
    void BeginDrag(int row);
    void DragTo(POINT client);
    void EndDrag();
    int RowAtDragPoint(POINT client);
    void ShowContextMenu(LPARAM lParam);
    void OnHoverMove(POINT client);
    void OnHoverTimer(UINT id);

    CEdit* m_pEdit = nullptr;
    BOOL m_bEditing = FALSE;
    CString m_strOldText;
    BOOL m_bDragging = FALSE;
    CDropTracker m_drag;
    BOOL m_bHoverPopup = FALSE;
    CVtsPopupWnd m_popup;
    int m_nHoverItem = -1;
};

class CVtsJobsList : public CVtsEditList {
public:
    // Binds the list to the display's jobs and registers for its position and view changes.
    void Attach(CPageDisplayEx* display, BOOL includeDeleted);
    void Refill();
    void SyncSelection();
    void SetIncludeDeleted(BOOL include);
    BOOL GetIncludeDeleted() const { return m_bIncludeDeleted; }
    void FitColumns(BOOL measure);
    void ShowJobProperties(int row);
    CPageDisplayEx* GetPageDisplay() const { return m_pDisplay; }

    void DeleteItem(int row) override;
    void OnMenuCommand(int row, UINT id) override;
    CString GetItemToolText(int row) override;
    CString GetDropMarkerText(int row) override;
    BOOL MoveItem(int from, int to) override;
    BOOL SwapItems(int a, int b) override;
    void OnRename(int row, int subItem, const CString& text) override;
    BOOL BuildContextMenu(int row, CMenu* menu) override;

    // The texts of a job's pages: "%d" of the visible pages, or string IDS_JOBS_VISIBLE_OF_ALL with (visible,
    // all) when some are deleted.
    static CString PagesText(const CSpoolFile* job);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void AfterRename() override;
    // Runs the modal properties dialog for the job.
    virtual void RunJobProperties(CSpoolFile* job);

private:
    CSpoolFile* JobOfRow(int row) const;
    void GoToSelectedJob(int before);

    CPageDisplayEx* m_pDisplay = nullptr;
    CSpoolFileArray* m_pJobs = nullptr;
    BOOL m_bIncludeDeleted = FALSE;
    int m_nBusy = 0;
};

class CVtsJobsMiniTab : public CVtsPreviewMiniPropertyPage {
public:
    static constexpr UINT kTemplate = 326;
    static constexpr UINT kCaption = IDS_JOBS_CAPTION;
    static constexpr int kListId = 183;
    static constexpr int kShowDeletedId = 219;

    BOOL OnInitDialog() override;
    void ResizeBy(int dx, int dy) override;
    BOOL OnSetActive(BOOL withinSheet) override;
    CVtsJobsList& GetList() { return m_list; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CVtsJobsList m_list;
    int m_bShowDeleted = FALSE;
};
