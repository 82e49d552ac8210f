// The bookmarks page of the mini sheet.
#include "BookmarksMiniTab.h"

#include "PreviewTab.h"

void CBookmarksMiniTab::DoDataExchange(CDataExchange* dx) {
    CVtsPreviewMiniPropertyPage::DoDataExchange(dx);
    DDX_Control(dx, kTreeId, m_tree);
}

BOOL CBookmarksMiniTab::OnInitDialog() {
    const BOOL result = CVtsPreviewMiniPropertyPage::OnInitDialog();
    if (auto* preview = dynamic_cast<CPreviewTab*>(GetPreviewTab()))
        m_tree.SetBookmarkList(&preview->GetBookmarkList(), preview);
    FitTree();
    return result;
}

void CBookmarksMiniTab::FitTree() {
    if (!m_tree.m_hWnd) return;
    RECT client{};
    GetClientRect(&client);
    m_tree.MoveWindow(0, 0, client.right, client.bottom);
}

void CBookmarksMiniTab::ResizeBy(int dx, int dy) {
    CVtsPreviewMiniPropertyPage::ResizeBy(dx, dy);
    FitTree();
    // A label being edited ends with its text kept: its editor would not follow the item.
    if (m_tree.GetEditControl()) m_tree.SendMessage(TVM_ENDEDITLABELNOW, FALSE);
}
