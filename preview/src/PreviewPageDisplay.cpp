/*
 * Ties the page display to its owner: page commands cancel the owner window's conversion and edit
 * the owner's bookmarks, and changed jobs start conversion again. Both handlers ask OwnerWindow
 * first and do nothing when it returns null. Page positions handed to the owner are the zero-based
 * slots from PageToSlot.
 */
#include "PreviewPageDisplay.h"

#include "ResourceText.h"
#include "StringIds.h"

UINT PreviewMessage(const char* name) { return RegisterWindowMessageA(name); }

HWND CPreviewPageDisplay::OwnerWindow() const {
    HWND w = owner_ ? owner_->GetOwnerWindow() : nullptr;
    return w && IsWindow(w) ? w : nullptr;
}

void CPreviewPageDisplay::OnPageCommand(UINT code, const JobPageList& pages) {
    HWND owner = OwnerWindow();
    if (!owner) return;
    if (code == PCMD_INSERTBEFORE || code == PCMD_INSERTAFTER) {
        // With the first page in slot 3, insert-before passes 3 as the shift position and
        // insert-after passes 4.
        int slot = pages.empty() ? -1 : PageToSlot(pages[0]);
        // Without a page the command inserts nothing, so no bookmark moves.
        if (slot >= 0)
            owner_->ShiftBookmarkPages(code == PCMD_INSERTAFTER ? slot + 1 : slot, pages[0].job->GetFileName());
    }
    ::SendMessage(owner, Vo2Duv_WM_CANCELCONVERSION, 0, 0);
    if (code != PCMD_BOOKMARK) return;
    bool first = true;
    for (const JobPage& page : pages) {
        int slot = PageToSlot(page);
        // Skipped pages leave the first flag alone, so 0x3 goes with the first bookmark really
        // inserted.
        if (slot < 0 || !page.job) continue;
        BookmarkItem item;
        item.title = std::string(LoadText(IDS_BOOKMARK, "Page")) + " (" +
                     std::string(FormatText(IDS_PAGE_NUMBER, "page %d", slot + 1)) + ")";
        item.keyText = page.job->GetFileName();
        item.jobPage = page.page;
        item.documentPage = slot;
        item.flags = BookmarkItem::kUserMade;
        owner_->InsertBookmark(&item, first ? 0x3 : 0x2);
        first = false;
    }
}

LRESULT CPreviewPageDisplay::OnJobsChanged(UINT code, const JobPageList&) {
    HWND owner = OwnerWindow();
    if (!owner || code == PCMD_BOOKMARK) return 0;
    // The codes are compared by number, so a command given a value between these two takes this
    // branch too.
    if (code >= PCMD_DELETEPAGES && code <= PCMD_UNDELETEALL) {
        owner_->OnActiveChanged();
        if (GetPageCount() == 0) owner_->ShowBookmarks(FALSE);
        ::SendMessage(owner, Vo2Duv_WM_SCANFONTS, 0, 0);
    }
    return ::SendMessage(owner, Vo2Duv_WM_STARTCONVERSION, 0, 0);
}

BOOL CPreviewPageDisplay::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_ENTERMENULOOP || message == WM_EXITMENULOOP) {
        if (HWND owner = OwnerWindow()) ::SendMessage(owner, message, wParam, 0);
    }
    return CPageDisplayEx::OnWndMsg(message, wParam, lParam, result);
}
