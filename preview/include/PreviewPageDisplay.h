// CPreviewPageDisplay: the page display of the document window's preview. A page or job
// command first stops the running conversion; afterwards the document window refreshes,
// the fonts are rescanned and the conversion starts again. Inserting blank pages keeps
// the user's bookmarks on their pages, and the bookmark command adds bookmarks.
#pragma once

#include "BookmarkItem.h"
#include "PageDisplayEx.h"

// What the display needs of the preview tab it sits in (CPreviewTab): the document
// window it reports to and the tab's bookmark list.
class CPreviewOwner {
public:
    virtual ~CPreviewOwner() = default;
    virtual HWND GetOwnerWindow() const = 0;
    // Pages were inserted at document page `from` in the job of spool file `jobFile`.
    virtual void ShiftBookmarkPages(int from, const char* jobFile) = 0;
    virtual int InsertBookmark(const BookmarkItem* item, UINT flags) = 0;
    virtual void ShowBookmarks(BOOL show) = 0;
    virtual void OnActiveChanged() = 0;
};

// The document window's registered messages.
UINT PreviewMessage(const char* name);
#define Vo2Duv_WM_CANCELCONVERSION PreviewMessage("Vo2Duv_WM_CANCELCONVERSION")
#define Vo2Duv_WM_STARTCONVERSION PreviewMessage("Vo2Duv_WM_STARTCONVERSION")
#define Vo2Duv_WM_SCANFONTS PreviewMessage("Vo2Duv_WM_SCANFONTS")

class CPreviewPageDisplay : public CPageDisplayEx {
public:
    void SetOwner(CPreviewOwner* owner) { owner_ = owner; }
    CPreviewOwner* GetOwner() const { return owner_; }

    void OnPageCommand(UINT code, const JobPageList& pages) override;
    LRESULT OnJobsChanged(UINT code, const JobPageList& pages) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HWND OwnerWindow() const;
    CPreviewOwner* owner_ = nullptr;
};
