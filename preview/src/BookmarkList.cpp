/*
 * Keeps two lists of bookmarks in step with a tree control. shown_ holds what the tree displays,
 * each tree item's data being its index there, and user_ holds the bookmarks the user made or
 * changed, with deletions kept as flags. Deleting, renaming, moving and restoring leave the tree's
 * structure alone: they record the change in user_ between a message that cancels the conversion
 * and one that starts it. Inserting works on the tree directly and adds to both lists. Clearing
 * the tree must go with clearing shown_, or the stored indices lose their meaning.
 */
#include "BookmarkList.h"
#include <win/prsht.h>
#include <win/user.h>

#include <algorithm>

// The title is left out, so renaming a bookmark does not break the references other entries hold
// to it.
BookmarkRef CPreviewBookmarkList::RefOf(const BookmarkItem& e) {
    BookmarkRef r;
    r.keyText = e.keyText;
    r.jobPage = e.jobPage;
    r.documentPage = e.documentPage;
    r.position = e.position;
    return r;
}

// The registered name yields the same message number in every window that registers it. Sent, the
// message has been handled when this returns; posted, it waits in the sheet's queue.
void CPreviewBookmarkList::Send(const char* message, BOOL post) {
    HWND sheet = host_ ? host_->GetSheetWindow() : nullptr;
    if (!sheet) return;
    UINT id = RegisterWindowMessageA(message);
    if (post)
        ::PostMessage(sheet, id, 0, 0);
    else
        ::SendMessage(sheet, id, 0, 0);
}

// The range check turns an index left over from an earlier, longer shown_ into -1 rather than a
// read past its end.
int CPreviewBookmarkList::IndexOf(BookmarkTreeItem item) const {
    if (!item || !tree_) return -1;
    LPARAM data = tree_->GetData(item);
    return data >= 0 && data < static_cast<LPARAM>(shown_.size()) ? static_cast<int>(data) : -1;
}

const BookmarkItem* CPreviewBookmarkList::ShownOf(BookmarkTreeItem item) const {
    int i = IndexOf(item);
    return i >= 0 ? &shown_[i].item : nullptr;
}

// A shown entry and its user entry are tied only by these four equal fields, so a change to one of
// them must be made in both lists. The pointer holds until user_ next grows.
BookmarkItem* CPreviewBookmarkList::FindUserEntry(const BookmarkItem& s) {
    for (BookmarkItem& u : user_)
        if (u.title == s.title && u.keyText == s.keyText && u.jobPage == s.jobPage && u.position == s.position)
            return &u;
    return nullptr;
}

// The user entry of shown entry `index`: found for an entry the user made or changed, else
// (also when it went missing, for example after DropAutomaticEdits) a copy marked changed.
BookmarkItem* CPreviewBookmarkList::UserEntryFor(int index) {
    BookmarkItem& s = shown_[index].item;
    if (s.flags & (BookmarkItem::kUserMade | BookmarkItem::kChanged))
        if (BookmarkItem* u = FindUserEntry(s)) return u;
    s.flags |= BookmarkItem::kChanged;
    user_.push_back(s);
    return &user_.back();
}

// Returns the new index in shown_, or -1 when nothing was inserted. Without kInsertSorted the item
// goes last under its parentIndex, or last at the top level if that is out of range.
int CPreviewBookmarkList::InsertBookmark(const BookmarkItem* item, UINT flags) {
    if (!item) return -1;
    // Showing the page brings the tree, which is absent until the first bookmark.
    if ((flags & kInsertByUser) && host_) host_->SetBookmarkEditMode(TRUE, (flags & kInsertWait) != 0);
    ShowBookmarks(TRUE);
    if (!tree_) return -1;
    BookmarkItem n = *item;
    BookmarkTreeItem parent = nullptr, after = CBookmarkTree::kLast;
    if (!(flags & kInsertSorted)) {
        if (n.parentIndex >= 0 && n.parentIndex < static_cast<int>(shown_.size())) parent = shown_[n.parentIndex].treeItem;
    } else {
        // A bookmark of a whole page (position 0) made by the user gets a place on its page
        // that no other bookmark has: the converter finds the bookmark each one follows by
        // file, page and position, and two alike would leave it to guess.
        if ((n.flags & BookmarkItem::kUserMade) && n.position == 0) {
            // With bookmarks at -1 and 250 on the page, lowest ends at -1 and the new one gets -2;
            // the first on a page gets -1.
            SHORT lowest = 0;
            auto lower = [&](const BookmarkItem& e) {
                if (e.keyText == n.keyText && e.jobPage == n.jobPage) lowest = std::min(lowest, e.position);
            };
            for (const BookmarkItem& e : user_) lower(e);
            for (const ShownEntry& e : shown_) lower(e.item);
            n.position = static_cast<SHORT>(lowest - 1);
        }
        // It goes after the last bookmark, in the order the tree shows (which is the
        // outline's), that lies before it in the document or on its page.
        auto before = [&](const BookmarkItem& e) {
            // A negative position counts as after everything on its own page, so a whole-page
            // bookmark follows the others there.
            return e.documentPage < n.documentPage ||
                   (e.documentPage == n.documentPage && (n.position < 0 || e.position <= n.position));
        };
        int q = -1;
        std::vector<BookmarkTreeItem> walk;
        BookmarkTreeItem first = nullptr;
        // Any top-level item will do as a start, since the loop below steps back to the first of
        // its siblings.
        for (const ShownEntry& e : shown_)
            if (!tree_->GetParent(e.treeItem)) {
                first = e.treeItem;
                break;
            }
        while (BookmarkTreeItem prev = first ? tree_->GetPrevSibling(first) : nullptr) first = prev;
        for (BookmarkTreeItem t = first; t; t = tree_->GetNextSibling(t)) walk.push_back(t);
        // The vector serves as a stack, so siblings go in reversed and come out in order. For A
        // with child A1, then B, the walk visits A, A1, B, and q ends as the last match in that
        // order.
        std::reverse(walk.begin(), walk.end());
        while (!walk.empty()) {
            BookmarkTreeItem t = walk.back();
            walk.pop_back();
            int i = IndexOf(t);
            if (i >= 0 && before(shown_[i].item)) q = i;
            std::vector<BookmarkTreeItem> children;
            for (BookmarkTreeItem c = tree_->GetChild(t); c; c = tree_->GetNextSibling(c)) children.push_back(c);
            walk.insert(walk.end(), children.rbegin(), children.rend());
        }
        // With no bookmark before it, or one that has no keyText, the new one becomes the first at
        // the top level.
        if (q < 0 || shown_[q].item.keyText.empty()) {
            after = CBookmarkTree::kFirst;
        } else {
            const BookmarkItem& Q = shown_[q].item;
            // Within a job's bookmark, or a heading whose section goes on past the page: its child.
            const bool job = !(Q.flags & BookmarkItem::kUserMade) && Q.position == 0;
            if (job || tree_->GetChild(shown_[q].treeItem)) {
                parent = shown_[q].treeItem;
                after = CBookmarkTree::kFirst;
                n.parentIndex = q;
            } else {
                parent = tree_->GetParent(shown_[q].treeItem);
                // A top-level neighbour has no parent, and IndexOf gives -1 for that, which means
                // the top level here too.
                n.parentIndex = IndexOf(parent);
                after = shown_[q].treeItem;
            }
        }
    }
    BookmarkTreeItem created = tree_->InsertItem(n.title.c_str(), parent, after);
    if (!created) return -1;
    if (parent) tree_->Expand(parent);
    // The references are read back from the tree after the insertion, so they name the neighbours
    // the item really got. An empty reference stands for no parent or no predecessor.
    if (flags & kInsertSorted) {
        const BookmarkItem* p = ShownOf(tree_->GetParent(created));
        n.parentRef = p ? RefOf(*p) : BookmarkRef{};
        const BookmarkItem* prev = ShownOf(tree_->GetPrevSibling(created));
        n.predecessorRef = prev ? RefOf(*prev) : BookmarkRef{};
        n.flags |= BookmarkItem::kPlaced;
    }
    shown_.push_back(ShownEntry{n, created});
    int index = static_cast<int>(shown_.size()) - 1;
    // An entry already in user_ is not added twice; inserting it again only lifts its deletion.
    if (n.flags & (BookmarkItem::kUserMade | BookmarkItem::kChanged)) {
        if (BookmarkItem* u = FindUserEntry(*item))
            u->flags &= ~BookmarkItem::kDeleted;
        else
            user_.push_back(n);
    }
    tree_->SetData(created, index);
    // The bookmark now following the new one must name it as predecessor, or two entries would
    // claim the same place. Only placed user entries are corrected.
    if (BookmarkTreeItem next = tree_->GetNextSibling(created)) {
        int ni = IndexOf(next);
        if (ni >= 0)
            if (BookmarkItem* u = FindUserEntry(shown_[ni].item); u && (u->flags & BookmarkItem::kPlaced))
                u->predecessorRef = RefOf(n);
    }
    // Editing starts last because RenameBookmark finds the entry through the item's data, set
    // above.
    if (flags & kInsertByUser) tree_->EditLabel(created);
    return index;
}

// Marks the whole subtree, since children go with their parent. UserEntryFor may make user_ grow,
// so its pointer is used at once and not kept across the recursion.
void CPreviewBookmarkList::Mark(int index) {
    UserEntryFor(index)->flags |= BookmarkItem::kDeleted;
    for (BookmarkTreeItem c = tree_->GetChild(shown_[index].treeItem); c; c = tree_->GetNextSibling(c)) {
        int ci = IndexOf(c);
        if (ci >= 0) Mark(ci);
    }
}

void CPreviewBookmarkList::DeleteBookmark(int index) {
    if (index < 0 || index >= static_cast<int>(shown_.size()) || !tree_) return;
    Send("Vo2Duv_WM_CANCELCONVERSION");
    Mark(index);
    Send("Vo2Duv_WM_STARTCONVERSION");
}

int CPreviewBookmarkList::RenameBookmark(BookmarkTreeItem item, const char* text) {
    if (!text) return 0;
    int index = IndexOf(item);
    if (index < 0) return 0;
    Send("Vo2Duv_WM_CANCELCONVERSION");
    BookmarkItem& s = shown_[index].item;
    // The lookup must come before the title changes, because the title is part of what it
    // compares.
    BookmarkItem* u = FindUserEntry(s);
    s.title = text;
    if (u) {
        u->title = text;
    } else {
        s.flags |= BookmarkItem::kChanged;
        user_.push_back(s);
    }
    Send("Vo2Duv_WM_STARTCONVERSION", TRUE);
    return 1;
}

int CPreviewBookmarkList::BeginRename() {
    if (host_) host_->SetBookmarkEditMode(TRUE, TRUE);
    return 0;
}

// Relinks the predecessor chain in user_. In the order A, B, C, D, with C and D placed there,
// moving B behind C makes C follow A, B follow C and D follow B.
void CPreviewBookmarkList::MoveBookmark(int index, int parentIndex, int predecessorIndex) {
    int count = static_cast<int>(shown_.size());
    if (index < 0 || index >= count || !tree_) return;
    Send("Vo2Duv_WM_CANCELCONVERSION");
    BookmarkItem* u = UserEntryFor(index);
    // The index lets the loops below pass over the moved entry itself.
    size_t uIndex = static_cast<size_t>(u - user_.data());
    u->flags |= BookmarkItem::kPlaced;
    u->parentRef = parentIndex >= 0 && parentIndex < count ? RefOf(shown_[parentIndex].item) : BookmarkRef{};
    BookmarkRef self = RefOf(*u);
    // The bookmark that followed the moved one takes its old place.
    for (size_t i = 0; i < user_.size(); ++i) {
        BookmarkItem& e = user_[i];
        if (i == uIndex || (e.flags & BookmarkItem::kDeleted) || e.predecessorRef.keyText.empty()) continue;
        if (!(e.predecessorRef == self)) continue;
        // The tree still shows the old order, so the item before the moved one there is what its
        // follower must now follow.
        BookmarkTreeItem prev = tree_->GetPrevSibling(shown_[index].treeItem);
        if (!prev) {
            e.predecessorRef = BookmarkRef{};
        } else if (const BookmarkItem* p = ShownOf(prev)) {
            e.predecessorRef = RefOf(*p);
        }
        break;
    }
    // No valid predecessor means first under the new parent.
    if (predecessorIndex < 0 || predecessorIndex >= count) {
        user_[uIndex].predecessorRef = BookmarkRef{};
    } else {
        BookmarkRef pred = RefOf(shown_[predecessorIndex].item);
        user_[uIndex].predecessorRef = pred;
        // Whichever entry followed the new predecessor now follows the moved bookmark.
        for (size_t i = 0; i < user_.size(); ++i) {
            BookmarkItem& e = user_[i];
            if (i == uIndex || (e.flags & BookmarkItem::kDeleted)) continue;
            if (e.predecessorRef == pred) {
                e.predecessorRef = self;
                break;
            }
        }
    }
    Send("Vo2Duv_WM_STARTCONVERSION");
}

void CPreviewBookmarkList::ShowBookmarkPage(BookmarkTreeItem item) {
    const BookmarkItem* e = ShownOf(item);
    if (e && !e->keyText.empty() && host_) host_->GoToSheet(e->documentPage);
}

// With from 5, a bookmark on document page 4 stays and one on 5 goes to 6. Both lists must shift
// alike, since FindUserEntry compares jobPage.
void CPreviewBookmarkList::ShiftBookmarkPages(int from, const char* jobFile) {
    auto shift = [&](BookmarkItem& e) {
        if (e.documentPage < from) return;
        ++e.documentPage;
        // A page inserted in one job leaves the page numbers inside later jobs alone.
        if (!jobFile || e.keyText == jobFile) ++e.jobPage;
    };
    for (BookmarkItem& e : user_) shift(e);
    for (ShownEntry& e : shown_) shift(e.item);
}

// Renames, moves and deletions of automatic bookmarks live in entries flagged kChanged, so
// removing those undoes them; entries that are only kUserMade stay.
void CPreviewBookmarkList::DropAutomaticEdits() {
    user_.erase(std::remove_if(user_.begin(), user_.end(),
                               [](const BookmarkItem& e) { return (e.flags & BookmarkItem::kChanged) != 0; }),
                user_.end());
}

bool CPreviewBookmarkList::HasDeletedBookmarks() const {
    return std::any_of(user_.begin(), user_.end(), [](const BookmarkItem& e) { return (e.flags & BookmarkItem::kDeleted) != 0; });
}

void CPreviewBookmarkList::RestoreDeletedBookmarks() {
    if (!HasDeletedBookmarks()) return;
    Send("Vo2Duv_WM_CANCELCONVERSION");
    for (BookmarkItem& e : user_) e.flags &= ~BookmarkItem::kDeleted;
    // The conversion that brings them back into the tree is not held.
    if (host_) host_->SetBookmarkEditMode(FALSE, FALSE);
    Send("Vo2Duv_WM_STARTCONVERSION");
}

// With user entries left, the tree is emptied but its page stays as it is; with none,
// ShowBookmarks also has the host hide it.
void CPreviewBookmarkList::ResetShownBookmarks() {
    if (user_.empty()) {
        ShowBookmarks(FALSE);
        return;
    }
    if (tree_ && tree_->HasWindow()) {
        tree_->ClearSelection();
        tree_->DeleteAll();
    }
    shown_.clear();
}

void CPreviewBookmarkList::ShowBookmarks(BOOL show) {
    if (!show) {
        if (tree_ && tree_->HasWindow()) {
            tree_->ClearSelection();
            tree_->DeleteAll();
        }
        shown_.clear();
    }
    if (host_) host_->ShowBookmarksPage(show);
}
