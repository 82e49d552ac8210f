// The mini sheet of a preview tab: the jobs page (unless switched off) and whatever pages
// the document window adds in its own WM_CREATE, such as the bookmark tree.
#pragma once

#include "JobsList.h"

class CBookmarkTree;

class CVtsPreviewMiniPropertySheet : public CMiniPropertySheet {
public:
    CVtsPreviewMiniPropertySheet();

    CVtsPreviewTab* GetPreviewTab() const { return m_pPreviewTab; }
    void SetPreviewTab(CVtsPreviewTab* tab) { m_pPreviewTab = tab; }
    // The jobs page's tab index, or -1 when the custom setting "NoJobsMinitab" is set or
    // the document window serves a printer's properties.
    int AddJobsPage();
    CVtsJobsMiniTab& GetJobsPage() { return m_jobsPage; }
    // Stops the jobs list's hover timers and closes its popup (the preview tab is left).
    void StopJobsListTracking();

    // The bookmark tree of the bookmarks page, when the sheet has one (the document
    // window's sheet does); the preview tab's bookmark list works on it.
    virtual CBookmarkTree* GetBookmarkTree() { return nullptr; }
    // Shows the bookmarks page, or removes it; nothing without one. `select` selects it
    // (the user asked for it); otherwise the page the user chose stays on show.
    virtual void ShowBookmarksPage(BOOL /*show*/, BOOL /*select*/) {}

protected:
    // The jobs page; the document window's sheet adds its own pages after calling this.
    void OnCreatePages() override { AddJobsPage(); }

private:
    CVtsPreviewTab* m_pPreviewTab = nullptr;
    CVtsJobsMiniTab m_jobsPage;
};
