// The preview tab of the document window: a page display with the mini sheet beside it,
// optionally in a rebar whose band border the user drags. CVtsPreviewTab is the layout for
// any preview; CPreviewTab is the document window's tab, which also keeps the document's
// bookmark lists and the bookmark edit mode, during which background conversion is held.
#pragma once

#include <afxcmn.h>

#include <atomic>
#include <memory>

#include "BookmarkList.h"
#include "PreviewMiniSheet.h"
#include "PreviewPageDisplay.h"
#include "PropertySheetExt.h"
#include "StringIds.h"

// The process-wide switch that allows background conversion (on at start). The bookmark
// edit mode clears it so that the converter never reads a half-changed bookmark list.
extern std::atomic<BOOL> g_allowBackgroundConversion;

// Control ids of the preview's parts.
constexpr UINT kPreviewReBarId = 3057;
constexpr UINT kPreviewMiniSheetId = 3093;

// The rebar of a preview. It clips its band children, so its painting leaves them alone
// and they are not drawn again whole (the jobs pane blank until it is) each time it paints.
class CPreviewReBar : public CReBarCtrl {};

class CVtsPreviewTab : public CVtsPropertyPage {
public:
    CVtsPreviewTab(UINT templateId, UINT captionId) : CVtsPropertyPage(templateId, captionId) {}

    virtual CPageDisplayEx* GetPageDisplay() = 0;
    // The rebar to create, or null for a layout without one.
    virtual CReBarCtrl* GetReBar() { return nullptr; }
    // The area the parts are laid out in: the client rectangle by default.
    virtual void GetPreviewRect(RECT* out);
    virtual CMiniPropertySheet* GetMiniSheet() = 0;

    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnKillActive() override;
    SIZE AddSizeDelta(int dx, int dy) override;

    // Stops the page display's background redraw.
    void StopRedraw();
    // The widths of the rebar's bands in order; 0 and an empty array without a rebar or
    // when a band cannot be read.
    int GetBandWidths(CDWordArray* out);
    // Shares the rebar's width among the listed bands in the proportions given; a sum of
    // zero changes nothing.
    void SetBandWidths(const UINT* widths, int count);
    // The rebar when it was created, else null.
    CReBarCtrl* GetLiveReBar();

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The tab is being left: its mini sheet's page has agreed.
    virtual void OnLeaving() {}
    BOOL CreateReBar();
    void InitReBarBands();
    CMiniPropertySheet* GetLiveMiniSheet();
};

class CVtsPreviewMiniPropertySheet;

class CPreviewTab : public CVtsPreviewTab, public CBookmarkHost, public CPreviewOwner {
public:
    static constexpr UINT kTemplate = 57;
    static constexpr UINT kCaption = IDS_PREVIEW_CAPTION;
    static constexpr int kEditId = 300;

    // A tab with the preview's own mini sheet (the jobs page only).
    CPreviewTab();
    // A tab with the document window's mini sheet, which adds its own pages.
    explicit CPreviewTab(std::unique_ptr<CVtsPreviewMiniPropertySheet> miniSheet);
    ~CPreviewTab() override;

    CPageDisplayEx* GetPageDisplay() override { return &m_display; }
    CPreviewPageDisplay& GetPreviewDisplay() { return m_display; }
    CReBarCtrl* GetReBar() override { return &m_rebar; }
    void GetPreviewRect(RECT* out) override;
    CMiniPropertySheet* GetMiniSheet() override;
    CVtsPreviewMiniPropertySheet* GetPreviewMiniSheet() { return m_miniSheet.get(); }

    BOOL OnInitDialog() override;
    SIZE AddSizeDelta(int dx, int dy) override;

    // The bookmark edit mode: on while the user edits the tree, holding background
    // conversion; waitOrRestart waits for a running conversion on entry and starts a new
    // one on leaving.
    void SetBookmarkEditMode(BOOL on, BOOL waitOrRestart) override;
    BOOL IsBookmarkEditMode() const { return m_bBookmarkEditMode; }
    CBookmarkTree* GetBookmarkTree();

    // The bookmark lists (the shown list and the user's list the converter reads).
    CPreviewBookmarkList& GetBookmarkList() { return m_bookmarks; }
    BookmarkUserList* GetUserBookmarkList() { return m_bookmarks.UserListForConverter(); }
    void ResetShownBookmarks() { m_bookmarks.ResetShownBookmarks(); }
    void DropAutomaticEdits() { m_bookmarks.DropAutomaticEdits(); }

    // What the bookmark list needs of its tab.
    HWND GetSheetWindow() const override;
    void ShowBookmarksPage(BOOL show) override;
    void GoToSheet(int sheet) override;

    // What the page display needs of its tab.
    HWND GetOwnerWindow() const override { return GetSheetWindow(); }
    void ShiftBookmarkPages(int from, const char* jobFile) override { m_bookmarks.ShiftBookmarkPages(from, jobFile); }
    int InsertBookmark(const BookmarkItem* item, UINT flags) override { return m_bookmarks.InsertBookmark(item, flags); }
    void ShowBookmarks(BOOL show) override { m_bookmarks.ShowBookmarks(show); }
    void OnActiveChanged() override;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    // Leaves the bookmark edit mode with a restart of the conversion.
    void OnLeaving() override;

private:
    CVtsPropertySheet* GetDocumentSheet() const;

    CPreviewPageDisplay m_display;
    std::unique_ptr<CVtsPreviewMiniPropertySheet> m_miniSheet;
    CPreviewReBar m_rebar;
    CPreviewBookmarkList m_bookmarks;
    BOOL m_bBookmarkEditMode = FALSE;
    CEdit m_edit;
};
