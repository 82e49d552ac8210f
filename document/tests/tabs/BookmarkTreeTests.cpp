// The bookmark tree: indent, outdent, delete and drag moves in the tree, and the same moves
// through the preview's bookmark list changing the outline of the converted PDF.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include <RegistryKey.h>
#include <SampleJob.h>

#include "BookmarkTreeCtrl.h"
#include "BookmarksSettings.h"
#include "ConverterTestSupport.h"

using namespace orv::test;

namespace {

// A window that reflects its controls' notifications, as the mini sheet's pages do, and
// passes the converter's bookmarks to the preview's list, as the document window does.
class Frame : public CWnd {
public:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        return ReflectNotify(lParam, result) || CWnd::OnNotify(wParam, lParam, result);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == ::RegisterWindowMessageA("Vo2Duv_WM_ADDBOOKMARK") && bookmarks)
            return bookmarks->InsertBookmark(reinterpret_cast<const BookmarkItem*>(lParam), static_cast<UINT>(wParam));
        return CWnd::WindowProc(message, wParam, lParam);
    }
    CPreviewBookmarkList* bookmarks = nullptr;
};

// A tree that moves what is dropped, as the bookmark tree does.
class MovingTree : public CDragTreeCtrl {
public:
    void Drop(HTREEITEM item, HTREEITEM, HTREEITEM parent, HTREEITEM after) override {
        if (HTREEITEM moved = MoveItem(item, parent, after)) SelectItem(moved);
    }
};

// The tree as "A(A1,A2),B".
std::string Shape(const CTreeCtrl& tree, HTREEITEM first) {
    std::string out;
    for (HTREEITEM h = first; h; h = tree.GetNextSiblingItem(h)) {
        if (!out.empty()) out += ",";
        out += static_cast<LPCSTR>(tree.GetItemText(h));
        if (HTREEITEM child = tree.GetChildItem(h)) out += "(" + Shape(tree, child) + ")";
    }
    return out;
}
std::string Shape(const CTreeCtrl& tree) { return Shape(tree, tree.GetRootItem()); }

HTREEITEM Find(const CTreeCtrl& tree, const char* text, HTREEITEM first = nullptr) {
    for (HTREEITEM h = first ? first : tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h)) {
        if (tree.GetItemText(h) == text) return h;
        if (HTREEITEM child = tree.GetChildItem(h))
            if (HTREEITEM found = Find(tree, text, child)) return found;
    }
    return nullptr;
}

// Builds a tree from "A(A1,A2),B" text.
void Build(CTreeCtrl& tree, const std::string& shape) {
    std::vector<HTREEITEM> parents{TVI_ROOT};
    std::string name;
    HTREEITEM last = nullptr;
    auto flush = [&] {
        if (!name.empty()) last = tree.InsertItem(name.c_str(), parents.back(), TVI_LAST);
        name.clear();
    };
    for (char c : shape) {
        if (c == '(') {
            flush();
            parents.push_back(last);
        } else if (c == ')') {
            flush();
            tree.Expand(parents.back(), TVE_EXPAND);
            parents.pop_back();
        } else if (c == ',') {
            flush();
        } else {
            name += c;
        }
    }
    flush();
}

// Destroys a control's window while its object still runs it, so that the control
// cleans up after itself.
struct DestroyOnExit {
    CWnd& window;
    ~DestroyOnExit() {
        if (window.m_hWnd) window.DestroyWindow();
    }
};

class TreeWindowTest : public ConverterTest {
protected:
    template <typename Tree>
    void Make(Tree& tree) {
        ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 400,
                                   nullptr, nullptr));
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                    TVS_EDITLABELS | TVS_SHOWSELALWAYS,
                                RECT{0, 0, 400, 400}, &frame, 3058));
    }
    void TearDown() override {
        if (frame.m_hWnd) frame.DestroyWindow();
        ConverterTest::TearDown();
    }
    // Presses the left button on from's label and releases it at the point `to` gives
    // (client coordinates of the tree, computed once the drag runs).
    void Drag(CTreeCtrl& tree, HTREEITEM from, const std::function<POINT()>& to) {
        RECT r{};
        ASSERT_TRUE(tree.GetItemRect(from, &r, TRUE));
        const LPARAM start = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        tree.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, start);
        tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, start + 20);
        const POINT p = to();
        tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    }
    static POINT LabelOf(CTreeCtrl& tree, const char* text) {
        RECT r{};
        tree.GetItemRect(Find(tree, text), &r, TRUE);
        return POINT{r.left + 3, (r.top + r.bottom) / 2};
    }
    static POINT IndentOf(CTreeCtrl& tree, const char* text) {
        RECT r{};
        tree.GetItemRect(Find(tree, text), &r, TRUE);
        return POINT{r.left - 6, (r.top + r.bottom) / 2};
    }

    Frame frame;
};

}  // namespace

TEST_F(TreeWindowTest, IndentAndOutdentMoveItemsWithTheirChildren) {
    const struct {
        const char* before;
        const char* item;
        bool indent;
        const char* after;
        bool moved;
    } cases[] = {
        {"A(A1,A2),B,C", "B", true, "A(A1,A2,B),C", true},
        {"A(A1,A2),B(B1,B2),C", "B", true, "A(A1,A2,B,B1,B2),C", true},
        {"A(A1,A2),B", "A1", true, "A(A1,A2),B", false},  // a first child has no previous sibling
        {"A(A1,A2,A3),B", "A1", false, "A,A1(A2,A3),B", true},
        {"A(A1(X),A2),B", "A1", false, "A,A1(A2,X),B", true},
        {"A(A1),B", "A", false, "A(A1),B", false},  // a top-level item has no parent
    };
    CDragTreeCtrl tree;
    Make(tree);
    DestroyOnExit guard{tree};
    for (const auto& c : cases) {
        tree.DeleteAllItems();
        Build(tree, c.before);
        ASSERT_EQ(c.before, Shape(tree));
        HTREEITEM item = Find(tree, c.item);
        HTREEITEM moved = c.indent ? tree.MoveRight(item) : tree.MoveLeft(item);
        EXPECT_EQ(c.moved, moved != nullptr) << c.before << " " << c.item;
        EXPECT_EQ(c.after, Shape(tree)) << c.before << " " << c.item;
        if (moved) {
            EXPECT_EQ(moved, tree.GetSelectedItem());
        }
    }
}

TEST_F(TreeWindowTest, DraggingDropsOnLabelsAndBetweenItemsButNeverIntoItself) {
    MovingTree tree;
    Make(tree);
    DestroyOnExit guard{tree};
    Build(tree, "A(A1,A2),B,C");
    // Over a label: the first child of that item.
    Drag(tree, Find(tree, "C"), [&] { return LabelOf(tree, "A"); });
    EXPECT_EQ("A(C,A1,A2),B", Shape(tree));
    EXPECT_FALSE(tree.IsDragging());
    EXPECT_EQ(nullptr, tree.GetDropMarker());
    // Over the indentation: after that item, under its parent.
    Drag(tree, Find(tree, "B"), [&] { return IndentOf(tree, "A1"); });
    EXPECT_EQ("A(C,A1,B,A2)", Shape(tree));
    // Over its own sub-tree: nothing is proposed and nothing moves.
    Drag(tree, Find(tree, "A"), [&] { return LabelOf(tree, "A1"); });
    EXPECT_EQ("A(C,A1,B,A2)", Shape(tree));

    // While the drag runs the marker stands where the item would go, its text bounded.
    tree.DeleteAllItems();
    Build(tree, "A,B");
    const std::string longName(256, 'n');
    tree.SetItemText(Find(tree, "B"), longName.c_str());
    ASSERT_TRUE(tree.BeginDrag(Find(tree, longName.c_str())));
    const POINT over = LabelOf(tree, "A");
    tree.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(over.x, over.y));
    ASSERT_NE(nullptr, tree.GetDropMarker());
    EXPECT_EQ(tree.GetChildItem(tree.GetRootItem()), tree.GetDropMarker());
    const CString marker = tree.GetItemText(tree.GetDropMarker());
    EXPECT_EQ("---> move \"" + longName + "\" here <---", std::string(static_cast<LPCSTR>(marker)));
    EXPECT_NE(0u, tree.GetItemState(tree.GetDropMarker(), TVIS_BOLD) & TVIS_BOLD);
    tree.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(over.x, over.y));
    EXPECT_EQ("A(" + longName + ")", Shape(tree));

    // One item alone cannot be dragged.
    tree.DeleteAllItems();
    Build(tree, "A");
    EXPECT_FALSE(tree.BeginDrag(tree.GetRootItem()));
}

namespace {

// The preview around the list: records the edit mode, shows no window.
class Host : public CBookmarkHost {
public:
    HWND GetSheetWindow() const override { return nullptr; }
    void SetBookmarkEditMode(BOOL on, BOOL) override { editMode = on; }
    void ShowBookmarksPage(BOOL) override {}
    void GoToSheet(int sheet) override { shownSheet = sheet; }
    BOOL editMode = FALSE;
    int shownSheet = -1;
};

// Answers the question before deleting a bookmark with children as a user would.
class AnsweringTree : public CBookmarkTreeCtrl {
public:
    INT_PTR answer = IDOK;
    BOOL keepChildren = FALSE;
    int asked = 0;

protected:
    INT_PTR AskDeleteChildren(BOOL* withChildren) override {
        ++asked;
        *withChildren = !keepChildren;
        return answer;
    }
};

// Headings at 72 dpi: font 1 Arial 16 pt bold, font 2 Arial 14 pt bold italic (the first
// two built-in heading formats).
Bytes HeadingsJob() {
    VtBuilder b = PageBuilder();
    b.docName = "Guide";
    AddArialFont(b, 1, -16, 700, 0);
    AddArialFont(b, 2, -14, 700, 1);
    b.StartPage(1, 1, 612, 792);
    const struct {
        DWORD font;
        int y;
        const char* text;
    } lines[] = {{1, 100, "Installation"}, {2, 150, "Requirements"}, {1, 300, "Usage"}, {2, 350, "Limits"}};
    for (const auto& l : lines) {
        b.TextState(l.font);
        const std::string text = l.text;
        b.TextRunWide(0, l.y, std::u16string(text.begin(), text.end()), vt::sample::Advances(text, l.font == 1 ? 16 : 14));
    }
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

}  // namespace

TEST_F(TreeWindowTest, TreeEditsChangeTheOutlineOfTheSavedPdf) {
    AnsweringTree tree;
    Make(tree);
    DestroyOnExit guard{tree};
    Host host;
    CPreviewBookmarkList list(&host, tree.GetListView());
    tree.SetBookmarkList(&list, &host);
    const std::string job = SaveJob("guide.vane", HeadingsJob());
    auto settings = MakeSettings();
    HeadingFormat builtIn[kHeadingLevels];
    GetBuiltInHeadingFormats(builtIn);
    for (int i = 0; i < 2; ++i) {
        settings->HeadingFormats[i] = builtIn[i];
        NormaliseHeadingFormat(&settings->HeadingFormats[i]);
    }
    settings->MaxBookmarkLevel = 2;
    settings->BookmarkList = list.UserListForConverter();
    // The converter tells the window of every bookmark it writes.
    settings->OwnerWindow = &frame;
    frame.bookmarks = &list;
    // The outline of the PDF as "level:title", and checked by qpdf; the tree, rebuilt from
    // what the converter reported, shows the same.
    auto outline = [&](const char* name) {
        list.ResetShownBookmarks();
        EXPECT_TRUE(Convert({job}, name, settings.get())) << converter->GetErrorText();
        EXPECT_EQ("", QpdfCheck(Native(name)));
        std::string out, shape;
        int depth = 0;
        for (const BookmarkItem& e : converter->GetOutlineEntries()) {
            out += (out.empty() ? "" : " ") + std::to_string(e.level) + ":" + e.title;
            for (; depth > e.level; --depth) shape += ")";
            shape += shape.empty() ? "" : depth < e.level ? "(" : ",";
            shape += e.title;
            depth = e.level;
        }
        EXPECT_EQ(shape + std::string(static_cast<size_t>(depth), ')'), Shape(tree)) << name;
        return out;
    };
    ASSERT_EQ("0:Installation 1:Requirements 0:Usage 1:Limits", outline("first.pdf"));
    ASSERT_EQ("Installation(Requirements),Usage(Limits)", Shape(tree));

    // Dragged onto a label: the first child of that bookmark.
    Drag(tree, Find(tree, "Limits"), [&] { return LabelOf(tree, "Installation"); });
    EXPECT_EQ("Installation(Limits,Requirements),Usage", Shape(tree));
    EXPECT_TRUE(host.editMode);
    EXPECT_EQ("0:Installation 1:Limits 1:Requirements 0:Usage", outline("dragged.pdf"));

    // Renamed through the label editor (F2, type, Enter; Escape drops the text).
    tree.SelectItem(Find(tree, "Usage"));
    tree.SendMessage(WM_KEYDOWN, VK_F2);
    HWND discarded = reinterpret_cast<HWND>(::SendMessage(tree.m_hWnd, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(nullptr, discarded);
    ::SetWindowText(discarded, "Dropped");
    ::SendMessage(discarded, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ("Installation(Limits,Requirements),Usage", Shape(tree));
    tree.SendMessage(WM_KEYDOWN, VK_F2);
    HWND edit = reinterpret_cast<HWND>(::SendMessage(tree.m_hWnd, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ(CBookmarkTreeCtrl::kMaxLabel, ::SendMessage(edit, EM_GETLIMITTEXT, 0, 0));
    ::SetWindowText(edit, "Use");
    ::SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_FALSE(::IsWindow(edit));
    EXPECT_EQ("Installation(Limits,Requirements),Use", Shape(tree));
    EXPECT_EQ("0:Installation 1:Limits 1:Requirements 0:Use", outline("renamed.pdf"));

    // Deleted with the Delete key; outdented.
    tree.SelectItem(Find(tree, "Requirements"));
    tree.SendMessage(WM_KEYDOWN, VK_DELETE);
    EXPECT_EQ(0, tree.asked);
    tree.MoveLeft(Find(tree, "Limits"));
    EXPECT_EQ("Installation,Limits,Use", Shape(tree));
    EXPECT_EQ("0:Installation 0:Limits 0:Use", outline("deleted.pdf"));

    // Restored: the automatic bookmarks as the headings make them.
    list.DropAutomaticEdits();
    EXPECT_EQ("0:Installation 1:Requirements 0:Usage 1:Limits", outline("restored.pdf"));
}

TEST_F(TreeWindowTest, DeletingABookmarkWithChildrenAsksAndMayKeepThem) {
    AnsweringTree tree;
    Make(tree);
    DestroyOnExit guard{tree};
    Host host;
    CPreviewBookmarkList list(&host, tree.GetListView());
    tree.SetBookmarkList(&list, &host);
    const std::string job = SaveJob("guide.vane", HeadingsJob());
    BookmarkItem items[4];
    const char* titles[] = {"Installation", "Requirements", "Usage", "Limits"};
    for (int i = 0; i < 4; ++i) {
        items[i].title = titles[i];
        items[i].keyText = orv::ToWindowsPath(job);
        items[i].position = static_cast<SHORT>(100 * (i + 1));
        items[i].level = i % 2;
        items[i].documentPage = i;
        items[i].parentIndex = i % 2 ? i - 1 : -1;
        list.InsertBookmark(&items[i], 0);
    }
    ASSERT_EQ("Installation(Requirements),Usage(Limits)", Shape(tree));
    // Cancelled: nothing changes.
    tree.answer = IDCANCEL;
    EXPECT_FALSE(tree.DeleteItem(Find(tree, "Usage")));
    EXPECT_EQ("Installation(Requirements),Usage(Limits)", Shape(tree));
    EXPECT_TRUE(list.User().empty());
    // Children kept: they go to the end of the previous sibling's children.
    tree.answer = IDOK;
    tree.keepChildren = TRUE;
    EXPECT_TRUE(tree.DeleteItem(Find(tree, "Usage")));
    EXPECT_EQ("Installation(Requirements,Limits)", Shape(tree));
    EXPECT_EQ(2, tree.asked);
    // The choice is remembered for the next question.
    EXPECT_EQ(0u, CUserProductKey(0).GetDword("DeleteChildBookmarks", 7));
    // Without a previous sibling they take the item's place.
    EXPECT_TRUE(tree.DeleteItem(Find(tree, "Installation")));
    EXPECT_EQ("Requirements,Limits", Shape(tree));
    // Selecting a bookmark shows its page.
    tree.SelectItem(nullptr);
    tree.SelectItem(Find(tree, "Limits"));
    EXPECT_EQ(3, host.shownSheet);
}
