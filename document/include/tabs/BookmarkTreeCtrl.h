// The tree of the document's bookmarks beside the preview: every rename, delete and move
// the user makes is passed at once to the preview's bookmark list, which the converter
// applies to the PDF outline.
#pragma once

#include <functional>

#include "BookmarkList.h"
#include "DragTreeCtrl.h"

class CBookmarkTreeCtrl : public CDragTreeCtrl {
public:
    CBookmarkTreeCtrl() : m_view(this) {}

    // The preview's list and its host; every list call is skipped while they are not set.
    void SetBookmarkList(CPreviewBookmarkList* list, CBookmarkHost* host) {
        m_pList = list;
        m_pHost = host;
    }
    // What the list inserts into and walks (construct the list with it).
    CBookmarkTree* GetListView() { return &m_view; }
    // Answers TRUE while the document is being converted: dragging is refused meanwhile.
    void SetConversionProbe(std::function<BOOL()> probe) { m_isConverting = std::move(probe); }

    BOOL DeleteItem(HTREEITEM item) override;
    CEdit* EditLabel(HTREEITEM item) override;
    CString GetDropMarkerText(HTREEITEM item) override;
    HTREEITEM MoveRight(HTREEITEM item) override;
    BOOL CanDrag() override { return !(m_isConverting && m_isConverting()); }
    void Drop(HTREEITEM item, HTREEITEM target, HTREEITEM parent, HTREEITEM after) override;
    void OnMoved(HTREEITEM item, HTREEITEM parent, HTREEITEM after) override;
    HTREEITEM MoveLeft(HTREEITEM item) override;
    // Also label editing (renames the entry) and selection (shows the bookmark's page).
    BOOL HandleNotify(NMHDR* header, LRESULT* result) override;

    static constexpr int kMaxLabel = 256;

protected:
    // The question before an item with children is deleted: IDOK to go on; *withChildren
    // comes in as the stored choice and goes out as the user's.
    virtual INT_PTR AskDeleteChildren(BOOL* withChildren);
    CString GetMenuText(int entry) override;
    // The menu offers to restore the bookmarks the user deleted, with or without an item.
    void AddMenuItems(CMenu* menu) override;
    void OnMenuCommand(UINT command) override;
    // A tree being destroyed tells the list nothing more (it empties itself first).
    // It also remembers the window the focus came from, other than its own label editor.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_DESTROY) SetBookmarkList(nullptr, nullptr);
        if (message == WM_SETFOCUS) {
            const HWND from = reinterpret_cast<HWND>(wParam);
            if (!from || !::IsChild(m_hWnd, from)) m_focusBefore = from;
        }
        return CDragTreeCtrl::WindowProc(message, wParam, lParam);
    }

private:
    // The end of a label edit: renames the entry when the text was kept and changed.
    LRESULT Rename(HTREEITEM item, const char* typed);
    // The window the focus came from last (the page display that made a bookmark), and
    // whether the label edit on hand names a bookmark made there: the focus goes back to it.
    HWND m_focusBefore = nullptr;
    BOOL m_focusBackAfterEdit = FALSE;
    // The list's view of this tree.
    class View : public CBookmarkTree {
    public:
        explicit View(CBookmarkTreeCtrl* tree) : tree_(tree) {}
        BOOL HasWindow() const override { return tree_->m_hWnd != nullptr; }
        BookmarkTreeItem InsertItem(const char* title, BookmarkTreeItem parent, BookmarkTreeItem after) override;
        BookmarkTreeItem GetParent(BookmarkTreeItem item) const override { return tree_->GetParentItem(H(item)); }
        BookmarkTreeItem GetChild(BookmarkTreeItem item) const override { return tree_->GetChildItem(H(item)); }
        BookmarkTreeItem GetPrevSibling(BookmarkTreeItem item) const override {
            return tree_->GetPrevSiblingItem(H(item));
        }
        BookmarkTreeItem GetNextSibling(BookmarkTreeItem item) const override {
            return tree_->GetNextSiblingItem(H(item));
        }
        LPARAM GetData(BookmarkTreeItem item) const override {
            return static_cast<LPARAM>(tree_->GetItemData(H(item)));
        }
        void SetData(BookmarkTreeItem item, LPARAM data) override {
            tree_->SetItemData(H(item), static_cast<DWORD_PTR>(data));
        }
        void Expand(BookmarkTreeItem item) override { tree_->Expand(H(item), TVE_EXPAND); }
        void DeleteAll() override { tree_->DeleteAllItems(); }
        void ClearSelection() override { tree_->SelectItem(nullptr); }
        void EditLabel(BookmarkTreeItem item) override;
        void SetIndent(int pixels) override { tree_->SetIndent(static_cast<UINT>(pixels)); }
        void TakeFocus() override { tree_->SetFocus(); }

    private:
        static HTREEITEM H(BookmarkTreeItem item) { return static_cast<HTREEITEM>(item); }
        CBookmarkTreeCtrl* tree_;
    };

    int EntryOf(HTREEITEM item) const;
    void EnterEditMode(BOOL wait) {
        if (m_pHost) m_pHost->SetBookmarkEditMode(TRUE, wait);
    }

    View m_view;
    CPreviewBookmarkList* m_pList = nullptr;
    CBookmarkHost* m_pHost = nullptr;
    std::function<BOOL()> m_isConverting;
};
