/*
 * Fills a list box with one line per document job, name and page count, and stretches it as the
 * page is resized.
 */
#include "InterimDocumentPage.h"

#include "PdfPropSheet.h"

BOOL CInterimDocumentPage::OnInitDialog() {
    const BOOL result = CVtsPropertyPage::OnInitDialog();
    Refresh();
    ApplyPendingSize();
    return result;
}

SIZE CInterimDocumentPage::AddSizeDelta(int dx, int dy) {
    const SIZE move = CVtsPropertyPage::AddSizeDelta(dx, dy);
    if (CWnd* list = GetDlgItem(IDC_INTERIM_JOBS)) {
        RECT r{};
        list->GetWindowRect(&r);
        // Only the differences of the screen coordinates are used, so no conversion is needed:
        // 200x100 with a move of (10, 5) becomes 210x105.
        list->SetWindowPos(nullptr, 0, 0, r.right - r.left + move.cx, r.bottom - r.top + move.cy,
                           SWP_NOMOVE | SWP_NOZORDER);
    }
    return move;
}

void CInterimDocumentPage::Refresh() {
    // Without a window nothing is lost, as OnInitDialog fills the list later.
    if (!m_hWnd) return;
    CWnd* list = GetDlgItem(IDC_INTERIM_JOBS);
    if (!list) return;
    list->SendMessage(LB_RESETCONTENT);
    CSpoolFileArray& jobs = sheet_->GetJobs();
    for (int i = 0; i < jobs.GetNumJobs(FALSE); ++i) {
        CSpoolFile* job = jobs.GetJob(i, FALSE);
        CString line;
        line.Format("%s (%d)", job->GetJobName(), job->GetNumPages(FALSE));
        list->SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.GetString()));
    }
}
