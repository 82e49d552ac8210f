// The preview's bookmark lists. The shown list holds one entry per bookmark of the tree,
// rebuilt at every conversion from what the converter reports; the user list holds every
// bookmark the user made or changed and survives conversions: the document window hands
// it to the converter (PdfDocSettings::BookmarkList), which applies it to the outline.
#pragma once

#include <win/types.h>

#include <string>
#include <vector>

#include "BookmarkItem.h"

using BookmarkTreeItem = void*;

// The tree that shows the bookmarks, as the list sees it. The tree control itself belongs
// to the document window's mini sheet (CBookmarkTreeCtrl, whose view this is), above the
// preview; the list reaches it through this interface only.
class CBookmarkTree {
public:
    virtual ~CBookmarkTree() = default;
    virtual BOOL HasWindow() const = 0;
    // Inserts under parent (null: the root) after `after` (kFirst, kLast or an item).
    virtual BookmarkTreeItem InsertItem(const char* title, BookmarkTreeItem parent, BookmarkTreeItem after) = 0;
    virtual BookmarkTreeItem GetParent(BookmarkTreeItem item) const = 0;
    virtual BookmarkTreeItem GetChild(BookmarkTreeItem item) const = 0;
    virtual BookmarkTreeItem GetPrevSibling(BookmarkTreeItem item) const = 0;
    virtual BookmarkTreeItem GetNextSibling(BookmarkTreeItem item) const = 0;
    virtual LPARAM GetData(BookmarkTreeItem item) const = 0;
    virtual void SetData(BookmarkTreeItem item, LPARAM data) = 0;
    virtual void Expand(BookmarkTreeItem item) = 0;
    virtual void DeleteAll() = 0;
    virtual void ClearSelection() = 0;
    // Focus, made visible, selected and its label edited.
    virtual void EditLabel(BookmarkTreeItem item) = 0;
    // The indent of the levels in pixels, and the keyboard focus (the preview tab's).
    virtual void SetIndent(int /*pixels*/) {}
    virtual void TakeFocus() {}

    static inline const BookmarkTreeItem kFirst = reinterpret_cast<BookmarkTreeItem>(static_cast<intptr_t>(-0x0FFFF));
    static inline const BookmarkTreeItem kLast = reinterpret_cast<BookmarkTreeItem>(static_cast<intptr_t>(-0x0FFFE));
};

// What the list needs of the preview tab around it (CPreviewTab).
class CBookmarkHost {
public:
    virtual ~CBookmarkHost() = default;
    virtual HWND GetSheetWindow() const = 0;              // the document window
    virtual void SetBookmarkEditMode(BOOL on, BOOL wait) = 0;
    virtual void ShowBookmarksPage(BOOL show) = 0;         // the mini sheet's bookmarks page
    virtual void GoToSheet(int sheet) = 0;                 // the page display, centred
};

class CPreviewBookmarkList {
public:
    enum : UINT { kInsertByUser = 0x1, kInsertSorted = 0x2, kInsertWait = 0x4 };

    struct ShownEntry {
        BookmarkItem item;
        BookmarkTreeItem treeItem;
    };

    CPreviewBookmarkList(CBookmarkHost* host, CBookmarkTree* tree) : host_(host), tree_(tree) {}

    // The tree arrives with the mini sheet's bookmarks page; null while there is none.
    void SetTree(CBookmarkTree* tree) { tree_ = tree; }
    CBookmarkTree* GetTree() const { return tree_; }

    int InsertBookmark(const BookmarkItem* item, UINT flags);
    void DeleteBookmark(int index);
    // TVN_ENDLABELEDIT: a null text cancels (0); otherwise the rename is kept (1).
    int RenameBookmark(BookmarkTreeItem item, const char* text);
    // TVN_BEGINLABELEDIT: enters the edit mode and allows the edit (0).
    int BeginRename();
    void MoveBookmark(int index, int parentIndex, int predecessorIndex);
    void ShowBookmarkPage(BookmarkTreeItem item);
    // Pages were inserted at document page `from`, in the job of spool file `jobFile`
    // (null: unknown). Every entry at or after `from` moves one document page on; only
    // entries of that job also move one job page on.
    void ShiftBookmarkPages(int from, const char* jobFile = nullptr);
    void DropAutomaticEdits();
    // Whether the user deleted a bookmark, which RestoreDeletedBookmarks brings back: the
    // conversion that follows shows it again.
    bool HasDeletedBookmarks() const;
    void RestoreDeletedBookmarks();
    // Before a conversion: the tree is emptied for the bookmarks it reports. The bookmarks
    // page goes when the user made or changed none (a deleted one counts: its page offers to
    // restore it).
    void ResetShownBookmarks();
    void ShowBookmarks(BOOL show);

    BookmarkItem* FindUserEntry(const BookmarkItem& shown);
    const std::vector<ShownEntry>& Shown() const { return shown_; }
    // The list the converter reads through PdfDocSettings::BookmarkList.
    const BookmarkUserList& User() const { return user_; }
    BookmarkUserList* UserListForConverter() { return &user_; }

private:
    static BookmarkRef RefOf(const BookmarkItem& e);
    const BookmarkItem* ShownOf(BookmarkTreeItem item) const;
    int IndexOf(BookmarkTreeItem item) const;
    BookmarkItem* UserEntryFor(int index);
    void Mark(int index);
    void Send(const char* message, BOOL post = FALSE);

    CBookmarkHost* host_;
    CBookmarkTree* tree_;
    std::vector<ShownEntry> shown_;
    BookmarkUserList user_;
};
