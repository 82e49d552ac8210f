// The bookmarks page of the preview's mini sheet: the document's bookmarks as a tree that
// fills the page.
#pragma once

#include "BookmarkTreeCtrl.h"
#include "MiniPropertySheet.h"
#include "StringIds.h"

class CBookmarksMiniTab : public CVtsPreviewMiniPropertyPage {
public:
    static constexpr UINT kTemplate = 338;
    static constexpr UINT kCaption = IDS_BOOKMARKS_CAPTION;
    static constexpr UINT kTreeId = 3058;

    CBookmarksMiniTab() = default;

    CBookmarkTreeCtrl& GetTree() { return m_tree; }
    // What the preview tab's bookmark list works on.
    CBookmarkTree* GetBookmarkTree() { return m_tree.GetListView(); }

    BOOL OnInitDialog() override;
    void ResizeBy(int dx, int dy) override;

protected:
    void DoDataExchange(CDataExchange* dx) override;

private:
    void FitTree();

    CBookmarkTreeCtrl m_tree;
};
