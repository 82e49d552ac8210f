// Owner-drawn list boxes, word wrap in multi-line edits and the combo box's frame: the
// parent measures and draws the items, long lines break at spaces within the width, and a
// combo box keeps its scroll bar for its list.
#include "EditModel.h"

#include <win/controls.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using orv::EditModel;

// OwnerProc is a plain callback with no way to the fixture, so what it sees passes through these
// globals. Both vectors gain one entry per WM_DRAWITEM, so equal positions describe the same item,
// and SetUp empties them for each test.
std::vector<UINT> g_drawn;  // item ids drawn, in order
std::vector<ULONG_PTR> g_drawnData;
UINT g_measuredFor = 0;
// SetUp does not reset this flag. A test that sets it must do so before it adds items and put it
// back to false, because the fixed-height test expects 30.
bool g_heightIsData = false;  // variable rows: an item is as tall as its data says

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MEASUREITEM) {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        g_measuredFor = item->CtlType;
        // Data of 0 falls back to 30 even with variable rows, so no row is measured as zero high.
        // With the flag set, data 40 gives 40; with it clear, data 0x1234 still gives 30.
        item->itemHeight = g_heightIsData && item->itemData ? static_cast<UINT>(item->itemData) : 30;
        return TRUE;
    }
    if (message == WM_DRAWITEM) {
        auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
        EXPECT_EQ(item->CtlType, static_cast<UINT>(ODT_LISTBOX));
        // The rectangle to draw in must have the height answered to WM_MEASUREITEM, so this ties
        // the two messages together for each item.
        EXPECT_EQ(item->rcItem.bottom - item->rcItem.top, g_heightIsData ? static_cast<LONG>(item->itemData) : 30);
        g_drawn.push_back(item->itemID);
        g_drawnData.push_back(item->itemData);
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class OwnerDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        orv::RegisterStandardClasses();
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = u"OwnerDrawParent";
        // The result is ignored on purpose of reuse: in a process where an earlier test registered
        // the class, this call fails and the earlier registration serves.
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"OwnerDrawParent", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 300, nullptr,
                                  nullptr, nullptr, nullptr);
        g_drawn.clear();
        g_drawnData.clear();
    }
    // Destroying the parent destroys its children too, which is why the tests never destroy their
    // list boxes.
    void TearDown() override { DestroyWindow(parent_); }
    HWND parent_ = nullptr;
};

TEST_F(OwnerDrawTest, AnOwnerDrawnListBoxLetsItsParentMeasureAndDrawTheItems) {
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED, 0, 0, 200, 100, parent_,
                                reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // The list is still empty here, so the parent must have been asked for the common row height
    // while the list was being created.
    EXPECT_EQ(g_measuredFor, static_cast<UINT>(ODT_LISTBOX));
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), 30);
    // Without LBS_HASSTRINGS the value added is the item's data.
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, 0x1234), 0);
    EXPECT_EQ(SendMessageW(list, LB_ADDSTRING, 0, 0x5678), 1);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMDATA, 1, 0), 0x5678);
    ULONG_PTR data = 0;
    // For an item without a string, LB_GETTEXT writes the item's data into the buffer and returns
    // its size, so the buffer must be as wide as a ULONG_PTR.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(&data)), static_cast<LRESULT>(sizeof data));
    EXPECT_EQ(data, 0x1234u);
    // No message loop runs in this test; UpdateWindow has WM_PAINT handled before it returns, so
    // the recorded items can be compared right away.
    UpdateWindow(list);
    EXPECT_EQ(g_drawn, (std::vector<UINT>{0, 1}));
    EXPECT_EQ(g_drawnData, (std::vector<ULONG_PTR>{0x1234, 0x5678}));
    // A click lands on the row of the item's height.
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 45));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(10, 45));
    // Rows are 30 high, so row 1 covers 30 to 59 and y = 45 falls into it.
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
}

TEST_F(OwnerDrawTest, AListOfVariableRowsGivesEachItemTheHeightItsParentAskedFor) {
    g_heightIsData = true;
    HWND list = CreateWindowExW(0, u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWVARIABLE, 0, 0, 200,
                                100, parent_, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    ASSERT_NE(list, nullptr);
    // The height travels as the item's data, and OwnerProc hands it back when the list asks for
    // that item's measure.
    for (LPARAM height : {20, 40, 10, 50, 25}) SendMessageW(list, LB_ADDSTRING, 0, height);
    const LRESULT heights[] = {20, 40, 10, 50, 25};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, static_cast<WPARAM>(i), 0), heights[i]);
    // Only indexes 0 to 4 exist, so 9 must give an error and not some default height.
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 9, 0), LB_ERR);
    UpdateWindow(list);
    // The rows start at 0, 20, 60, 70 and 120. The list is 100 high, so row 3 is drawn though it
    // is cut off, and row 4 is not drawn.
    EXPECT_EQ(g_drawn, (std::vector<UINT>{0, 1, 2, 3})) << "rows 0-2 fill 70 pixels, row 3 starts inside the list";
    // Clicks land on the rows by their own heights: 0-19, 20-59, 60-69, 70-119.
    struct Click {
        int y;
        LRESULT item;
    };
    // 59 is the last pixel of row 1 and 65 lies in the row only 10 high, so a hit test that
    // divided by one common height would fail here.
    for (const Click& c : {Click{5, 0}, Click{25, 1}, Click{59, 1}, Click{65, 2}, Click{75, 3}}) {
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, c.y));
        SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(10, c.y));
        EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), c.item) << c.y;
    }
    // Showing the last item scrolls just far enough: rows 2-4 (10 + 50 + 25) fit 100 pixels.
    SendMessageW(list, LB_SETCURSEL, 4, 0);
    // Counted from the bottom, 25 + 50 + 10 = 85 fits; row 1 would add 40 and make 125, so row 2
    // is the first that can be on top.
    EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), 2);
    // With variable rows the index picks one item, and the new height replaces the 10 the parent
    // gave for it.
    SendMessageW(list, LB_SETITEMHEIGHT, 2, 30);
    EXPECT_EQ(SendMessageW(list, LB_GETITEMHEIGHT, 2, 0), 30);
    g_heightIsData = false;
}

TEST_F(OwnerDrawTest, AComboBoxLeavesItsScrollBarToItsList) {
    HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN, 0, 0, 150, 120,
                                 parent_, reinterpret_cast<HMENU>(6), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    // The box was created with WS_VSCROLL, so the bit must have been taken off the window's own
    // style.
    EXPECT_EQ(GetWindowLongW(combo, GWL_STYLE) & WS_VSCROLL, 0);
    RECT window{}, client{};
    GetWindowRect(combo, &window);
    GetClientRect(combo, &client);
    // A client rectangle starts at 0, so its right edge is its width and can be compared with the
    // full window's width.
    EXPECT_EQ(client.right, window.right - window.left) << "no bar takes room from the box";
}

TEST(EditWrapTest, LongLinesBreakAtTheLastSpaceThatFits) {
    orv::EditOptions options;
    options.multiline = true;
    EditModel edit(options);
    // Ten characters fit on a line.
    edit.SetWrap([](const std::u16string&, size_t start, size_t end) { return std::min<size_t>(10, end - start); });
    // Offsets count the line ends as two characters: the first line has 19, so the second starts
    // at 21, and its 10 characters put the third at 33.
    edit.SetText(u"the quick brown fox\r\njumps over\r\nabcdefghijklmnopqrstuvwxyz");
    struct Row {
        size_t start;
        std::u16string text;
    };
    const std::vector<Row> rows = {{0, u"the quick "}, {10, u"brown fox"}, {21, u"jumps over"},
                                   {33, u"abcdefghij"}, {43, u"klmnopqrst"}, {53, u"uvwxyz"}};
    ASSERT_EQ(edit.LineCount(), rows.size());
    // A space at a break stays at the end of the upper row, so "the quick " has ten characters and
    // the next row starts at 10. The alphabet has no space to break at and is cut every ten
    // characters, at 43 and 53.
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(edit.LineIndex(i), rows[i].start) << i;
        EXPECT_EQ(edit.Line(i), rows[i].text) << i;
        EXPECT_EQ(edit.LineFromChar(rows[i].start), i) << i;
    }
    // Offset 12 lies inside "brown", in the row that covers 10 to 18, so the lookup must work for
    // offsets that start no row.
    EXPECT_EQ(edit.LineFromChar(12), 1u);
    // Six rows have the indexes 0 to 5, so 6 is the first one past the end.
    EXPECT_EQ(edit.LineIndex(6), std::u16string::npos);
    // Without wrapping the lines are the text's own.
    edit.SetWrap(nullptr);
    // The text is not set again, so changing the wrap function alone must lay out the existing
    // text anew.
    EXPECT_EQ(edit.LineCount(), 3u);
    EXPECT_EQ(edit.Line(0), u"the quick brown fox");
}

TEST(EditWrapTest, AWindowWithoutHorizontalScrollingWrapsAtItsWidth) {
    setenv("ORV2_HEADLESS", "1", 1);
    orv::RegisterStandardClasses();
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_POPUP | ES_MULTILINE, 0, 0, 80, 200, nullptr, nullptr, nullptr, nullptr);
    // Size and text are the same as for the first window; only ES_AUTOHSCROLL differs, so it alone
    // accounts for the different line counts.
    HWND scrolling = CreateWindowExW(0, u"Edit", u"", WS_POPUP | ES_MULTILINE | ES_AUTOHSCROLL, 0, 0, 80, 200, nullptr,
                                     nullptr, nullptr, nullptr);
    std::u16string text = u"one two three four five six seven eight nine ten";
    SetWindowTextW(edit, text.c_str());
    SetWindowTextW(scrolling, text.c_str());
    EXPECT_GT(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(scrolling, EM_GETLINECOUNT, 0, 0), 1);
    // A wider window needs fewer lines.
    LRESULT narrow = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
    // SWP_NOMOVE makes the two zeros count for nothing: only the size changes, and that must be
    // enough to wrap the text again.
    SetWindowPos(edit, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_LT(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), narrow);
    DestroyWindow(edit);
    DestroyWindow(scrolling);
}

}  // namespace
