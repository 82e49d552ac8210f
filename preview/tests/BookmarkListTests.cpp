// The preview's bookmark lists over a tree kept in memory: sorted placement of user
// bookmarks, deleting sub-trees, renaming, moving, page shifts and what survives a
// conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "BookmarkList.h"

namespace {

// A tree of nodes in memory, the order of siblings kept in their parent's list.
class MemoryTree : public CBookmarkTree {
public:
    struct Node {
        std::string title;
        Node* parent = nullptr;
        std::vector<Node*> children;
        LPARAM data = -1;
    };
    BOOL HasWindow() const override { return TRUE; }
    BookmarkTreeItem InsertItem(const char* title, BookmarkTreeItem parent, BookmarkTreeItem after) override {
        nodes_.push_back(std::make_unique<Node>());
        Node* n = nodes_.back().get();
        n->title = title;
        n->parent = static_cast<Node*>(parent);
        auto& list = Siblings(n->parent);
        if (after == kFirst) list.insert(list.begin(), n);
        else if (after == kLast) list.push_back(n);
        else list.insert(std::find(list.begin(), list.end(), static_cast<Node*>(after)) + 1, n);
        return n;
    }
    BookmarkTreeItem GetParent(BookmarkTreeItem item) const override { return static_cast<Node*>(item)->parent; }
    BookmarkTreeItem GetChild(BookmarkTreeItem item) const override {
        auto& c = static_cast<Node*>(item)->children;
        return c.empty() ? nullptr : c[0];
    }
    BookmarkTreeItem GetPrevSibling(BookmarkTreeItem item) const override { return Step(item, -1); }
    BookmarkTreeItem GetNextSibling(BookmarkTreeItem item) const override { return Step(item, 1); }
    LPARAM GetData(BookmarkTreeItem item) const override { return static_cast<Node*>(item)->data; }
    void SetData(BookmarkTreeItem item, LPARAM data) override { static_cast<Node*>(item)->data = data; }
    void Expand(BookmarkTreeItem) override {}
    void DeleteAll() override {
        root_.clear();
        nodes_.clear();
    }
    void ClearSelection() override {}
    void EditLabel(BookmarkTreeItem item) override { edited = item; }

    // "title(child,child)" of the whole tree, siblings separated by spaces.
    std::string Dump(const std::vector<Node*>* list = nullptr) const {
        std::string out;
        for (Node* n : list ? *list : root_) {
            if (!out.empty()) out += " ";
            out += n->title;
            if (!n->children.empty()) out += "(" + Dump(&n->children) + ")";
        }
        return out;
    }
    BookmarkTreeItem edited = nullptr;

private:
    std::vector<Node*>& Siblings(Node* parent) { return parent ? parent->children : root_; }
    BookmarkTreeItem Step(BookmarkTreeItem item, int by) const {
        Node* n = static_cast<Node*>(item);
        const auto& list = n->parent ? n->parent->children : root_;
        auto it = std::find(list.begin(), list.end(), n);
        long i = (it - list.begin()) + by;
        return i >= 0 && i < static_cast<long>(list.size()) ? list[static_cast<size_t>(i)] : nullptr;
    }
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Node*> root_;
};

class Host : public CBookmarkHost {
public:
    HWND GetSheetWindow() const override { return nullptr; }
    void SetBookmarkEditMode(BOOL on, BOOL) override { editMode = on; }
    void ShowBookmarksPage(BOOL show) override { pageShown = show; }
    void GoToSheet(int sheet) override { wentTo = sheet; }
    BOOL editMode = FALSE, pageShown = FALSE;
    int wentTo = -1;
};

BookmarkItem Automatic(const char* title, int page, int position, int parent = -1, const char* file = "C:\\a.vane") {
    BookmarkItem b;
    b.title = title;
    b.keyText = file;
    b.jobPage = page;
    b.documentPage = page;
    b.position = static_cast<SHORT>(position);
    b.parentIndex = parent;
    return b;
}

BookmarkItem UserMade(const char* title, int page) {
    BookmarkItem b = Automatic(title, page, 0);
    b.flags = BookmarkItem::kUserMade;
    return b;
}

class BookmarkListTest : public ::testing::Test {
protected:
    Host host;
    MemoryTree tree;
    CPreviewBookmarkList list{&host, &tree};
    int Insert(const BookmarkItem& b, UINT flags, CPreviewBookmarkList* to = nullptr) {
        return (to ? to : &list)->InsertBookmark(&b, flags);
    }
};

TEST_F(BookmarkListTest, ConverterInsertionsBuildTheTreeInOrder) {
    int a = Insert(Automatic("A", 0, 0), 0);
    Insert(Automatic("A1", 0, 1, a), 0);
    Insert(Automatic("B", 2, 0), 0);
    EXPECT_EQ(tree.Dump(), "A(A1) B");
    EXPECT_TRUE(host.pageShown);
    EXPECT_TRUE(list.User().empty());  // automatic bookmarks are not the user's
}

TEST_F(BookmarkListTest, AUserBookmarkGoesAfterTheAutomaticOnesOfItsPage) {
    Insert(Automatic("P1", 1, 3), 0);
    Insert(Automatic("P1b", 1, 5), 0);
    Insert(Automatic("P2", 2, 0), 0);
    BookmarkItem u = UserMade("Mine", 1);
    u.position = 5;
    list.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted | CPreviewBookmarkList::kInsertByUser);
    EXPECT_EQ(tree.Dump(), "P1 P1b Mine P2");
    EXPECT_TRUE(host.editMode);
    EXPECT_NE(tree.edited, nullptr);
    ASSERT_EQ(list.User().size(), 1u);
    EXPECT_TRUE(list.User()[0].flags & BookmarkItem::kPlaced);
    EXPECT_EQ(list.User()[0].predecessorRef.position, 5);  // follows P1b
}

TEST_F(BookmarkListTest, AUserBookmarkAfterATopLevelAutomaticOneAtPosition0BecomesItsFirstChild) {
    int h = Insert(Automatic("Head", 1, 0), 0);
    Insert(Automatic("Sub", 1, 4, h), 0);
    BookmarkItem u = UserMade("Mine", 2);
    list.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted);
    // The nearest preceding bookmark is Sub (a child): Mine goes after it under Head.
    EXPECT_EQ(tree.Dump(), "Head(Sub Mine)");
    CPreviewBookmarkList other{&host, &tree};
    tree.DeleteAll();
    Insert(Automatic("Top", 1, 0), 0, &other);
    other.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted);
    EXPECT_EQ(tree.Dump(), "Top(Mine)");
}

// Bookmarks made on pages 1, 2, 3, 2, 3, 3 stand in the order of their pages, each after the
// bookmarks of its page, and each names the one it follows without a doubt: no two of them
// share file, page and position, which is how the converter finds them.
TEST_F(BookmarkListTest, UserBookmarksStandInPageOrderAndNameTheirPredecessorsUniquely) {
    const struct {
        const char* title;
        int page;
    } made[] = {{"M1", 0}, {"hello", 1}, {"apple", 2}, {"ob b", 1}, {"Xyz", 2}, {"ravo", 2}};
    for (const auto& m : made) {
        BookmarkItem u = UserMade(m.title, m.page);
        list.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted | CPreviewBookmarkList::kInsertByUser);
    }
    EXPECT_EQ(tree.Dump(), "M1 hello ob b apple Xyz ravo");
    const BookmarkUserList& u = list.User();
    ASSERT_EQ(u.size(), 6u);
    auto named = [&](const BookmarkRef& ref) {
        std::string titles;
        for (const BookmarkItem& e : u)
            if (!ref.keyText.empty() && ref.keyText == e.keyText && ref.jobPage == e.jobPage && ref.position == e.position)
                titles += (titles.empty() ? "" : ",") + e.title;
        return titles;
    };
    std::string chain;
    for (const BookmarkItem& e : u) chain += e.title + "<" + named(e.predecessorRef) + " ";
    EXPECT_EQ(chain, "M1< hello<M1 apple<ob b ob b<hello Xyz<apple ravo<Xyz ");
}

TEST_F(BookmarkListTest, DeletingMarksTheWholeSubTreeAndSurvivesAMissingUserEntry) {
    int a = Insert(Automatic("A", 0, 0), 0);
    int b = Insert(Automatic("B", 0, 1, a), 0);
    Insert(Automatic("C", 0, 2, b), 0);
    list.DeleteBookmark(a);
    ASSERT_EQ(list.User().size(), 3u);
    for (const BookmarkItem& e : list.User()) EXPECT_TRUE(e.flags & BookmarkItem::kDeleted) << e.title;
    // The shown entries now carry 0x4; after the user's edits are dropped their user entries
    // are gone: deleting again appends copies instead of failing.
    list.DropAutomaticEdits();
    EXPECT_TRUE(list.User().empty());
    list.DeleteBookmark(b);
    EXPECT_EQ(list.User().size(), 2u);
    list.DeleteBookmark(-1);
    list.DeleteBookmark(99);
}

TEST_F(BookmarkListTest, RenamingTwiceLeavesOneUserEntryWithTheLastTitle) {
    int a = Insert(Automatic("A", 0, 0), 0);
    BookmarkTreeItem item = list.Shown()[a].treeItem;
    EXPECT_EQ(list.RenameBookmark(item, nullptr), 0);
    EXPECT_TRUE(list.User().empty());
    EXPECT_EQ(list.RenameBookmark(item, "First"), 1);
    EXPECT_EQ(list.RenameBookmark(item, "Second"), 1);
    ASSERT_EQ(list.User().size(), 1u);
    EXPECT_EQ(list.User()[0].title, "Second");
    EXPECT_EQ(list.BeginRename(), 0);
    EXPECT_TRUE(host.editMode);
}

TEST_F(BookmarkListTest, MovingBBetweenAAndCRelinksTheNeighbours) {
    int a = Insert(Automatic("A", 0, 0), 0);
    int c = Insert(Automatic("C", 0, 1), 0);
    int b = Insert(Automatic("B", 1, 0), 0);
    int d = Insert(Automatic("D", 1, 1), 0);
    // The user placed C after A and D after B before.
    list.MoveBookmark(c, -1, a);
    list.MoveBookmark(d, -1, b);
    list.MoveBookmark(b, -1, a);
    const BookmarkUserList& u = list.User();
    auto find = [&](const char* t) {
        auto it = std::find_if(u.begin(), u.end(), [&](const BookmarkItem& e) { return e.title == t; });
        return it == u.end() ? BookmarkItem() : *it;
    };
    EXPECT_EQ(find("B").predecessorRef.documentPage, 0);  // after A
    EXPECT_EQ(find("B").predecessorRef.position, 0);
    EXPECT_EQ(find("C").predecessorRef.jobPage, 1);  // C now follows B
    // D followed B: it takes B's old place, after B's previous sibling C.
    EXPECT_EQ(find("D").predecessorRef.position, 1);
    EXPECT_EQ(find("D").predecessorRef.documentPage, 0);
}

TEST_F(BookmarkListTest, InsertedPagesShiftLaterBookmarksButNotOtherJobsPageNumbers) {
    Insert(Automatic("Four", 4, 0), 0);
    Insert(Automatic("Five", 5, 0), 0);
    BookmarkItem later = Automatic("Later", 7, 0, -1, "C:\\b.vane");
    later.jobPage = 1;
    list.InsertBookmark(&later, 0);
    BookmarkItem u = UserMade("Mine", 6);
    list.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted);
    list.ShiftBookmarkPages(5, "C:\\a.vane");
    EXPECT_EQ(list.Shown()[0].item.documentPage, 4);
    EXPECT_EQ(list.Shown()[1].item.documentPage, 6);
    EXPECT_EQ(list.Shown()[1].item.jobPage, 6);
    EXPECT_EQ(list.Shown()[2].item.documentPage, 8);
    EXPECT_EQ(list.Shown()[2].item.jobPage, 1);  // another job: its own page number stays
    EXPECT_EQ(list.User()[0].documentPage, 7);
}

// Deleted bookmarks come back: their marks are cleared between a stopped and a started
// conversion that is not held, and their page stays meanwhile, to offer it.
TEST_F(BookmarkListTest, DeletedBookmarksAreRestoredAndTheirPageStaysToOfferIt) {
    int a = Insert(Automatic("A", 0, 0), 0);
    Insert(Automatic("B", 1, 0), 0);
    EXPECT_FALSE(list.HasDeletedBookmarks());
    list.DeleteBookmark(a);
    EXPECT_TRUE(list.HasDeletedBookmarks());
    list.ResetShownBookmarks();
    EXPECT_TRUE(host.pageShown) << "the page that offers to restore the bookmark went";
    host.editMode = TRUE;
    list.RestoreDeletedBookmarks();
    EXPECT_FALSE(list.HasDeletedBookmarks());
    EXPECT_FALSE(host.editMode) << "the conversion that shows them is held";
    ASSERT_EQ(list.User().size(), 1u);
    EXPECT_EQ(list.User()[0].title, "A");
}

TEST_F(BookmarkListTest, ShowingAPageAndResettingBeforeAConversion) {
    int a = Insert(Automatic("A", 3, 0), 0);
    list.ShowBookmarkPage(list.Shown()[a].treeItem);
    EXPECT_EQ(host.wentTo, 3);
    list.ShowBookmarkPage(nullptr);
    // Without live user entries a reset removes the bookmarks page.
    list.ResetShownBookmarks();
    EXPECT_FALSE(host.pageShown);
    EXPECT_TRUE(list.Shown().empty());
    BookmarkItem u = UserMade("Mine", 1);
    list.InsertBookmark(&u, CPreviewBookmarkList::kInsertSorted);
    list.ResetShownBookmarks();
    EXPECT_TRUE(host.pageShown);
    EXPECT_TRUE(list.Shown().empty());
    EXPECT_EQ(list.User().size(), 1u);
}

}  // namespace
