// The context menu of the list and tree views asked for as a person asks for it, on a real X
// server: a right click on an item tells the parent (NM_RCLICK) and, unless the parent takes
// it, asks for the menu at the click (WM_CONTEXTMENU, which the control passes to its
// parent); Shift+F10 and the menu key ask the focused control at (-1, -1).
#include <gtest/gtest.h>
#include <win/commctrl.h>

// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

using orv::test::PumpUntil;

// What the parent heard: "rclick <id>" and "menu <id> x,y" (the window's id, the point).
std::vector<std::string> g_heard;
bool g_takeRightClicks = false;

LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == static_cast<UINT>(NM_RCLICK)) {
            g_heard.push_back("rclick " + std::to_string(header->idFrom));
            return g_takeRightClicks ? 1 : 0;
        }
        return 0;
    }
    if (message == WM_CONTEXTMENU) {
        g_heard.push_back("menu " + std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(wParam))) + " " +
                          std::to_string(GET_X_LPARAM(lParam)) + "," + std::to_string(GET_Y_LPARAM(lParam)));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(X11ItemContextMenuTest, ARightClickShiftF10AndTheMenuKeyAskForTheMenuOfTheListAndTheTree) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    orv::test::QuietXErrors();
    ASSERT_NE(XKeysymToKeycode(x, XK_Menu), 0) << "the server's keyboard has no menu key";
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"OrvItemMenus";
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    RegisterClassW(&wc);
    HWND top = CreateWindowExW(0, u"OrvItemMenus", u"Menus", WS_OVERLAPPEDWINDOW, 20, 20, 420, 220, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    constexpr int kTree = 7, kList = 8;
    HWND tree = CreateWindowExW(WS_EX_CLIENTEDGE, WC_TREEVIEWW, u"", WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_LINESATROOT,
                                10, 10, 180, 150, top, reinterpret_cast<HMENU>(kTree), nullptr, nullptr);
    HWND list = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL,
                                210, 10, 180, 150, top, reinterpret_cast<HMENU>(kList), nullptr, nullptr);
    ASSERT_TRUE(tree && list);
    for (const char16_t* text : {u"Minutes", u"Agenda"}) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
    }
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(u"Job");
    column.cx = 150;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (const char16_t* text : {u"Letter", u"Invoice"}) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 99;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x, tree) && orv::test::ShowsSomething(x, list); }));
    XSetInputFocus(x, orv::X11WindowOf(top), RevertToParent, CurrentTime);

    // The middle of an item's label, on the screen.
    auto treeItem = [&](int index) {
        auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        if (index == 1)
            item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
        RECT r{};
        std::memcpy(&r, &item, sizeof(HTREEITEM));  // the item goes in, its rectangle comes out
        SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(tree, &at);
        return at;
    };
    auto listItem = [&](int index) {
        RECT r{};
        r.left = LVIR_LABEL;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ClientToScreen(list, &at);
        return at;
    };
    struct Control {
        const char* name;
        HWND window;
        int id;
        std::function<POINT(int)> item;
    } controls[] = {{"tree", tree, kTree, treeItem}, {"list", list, kList, listItem}};
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        const std::string id = std::to_string(c.id);
        // A right click: the parent hears of it, then is asked for the menu at the click.
        g_heard.clear();
        g_takeRightClicks = false;
        const POINT at = c.item(1);
        orv::test::ClickAt(x, top, at, 3);
        const std::string menuAtClick = "menu " + id + " " + std::to_string(at.x) + "," + std::to_string(at.y);
        EXPECT_TRUE(PumpUntil([&] { return g_heard.size() >= 2; }));
        EXPECT_EQ(g_heard, (std::vector<std::string>{"rclick " + id, menuAtClick}));
        EXPECT_EQ(GetFocus(), c.window) << "the right click did not focus the control";
        // A parent that takes the right click itself gets no menu request (on the other
        // item: a second click on the same place would be a double click).
        g_heard.clear();
        g_takeRightClicks = true;
        orv::test::ClickAt(x, top, c.item(0), 3);
        EXPECT_TRUE(PumpUntil([&] { return !g_heard.empty(); }));
        EXPECT_EQ(g_heard, std::vector<std::string>{"rclick " + id});
        // The keys ask the focused control for its menu where it shows what is chosen.
        for (KeySym key : {XK_F10, XK_Menu}) {
            g_heard.clear();
            orv::test::PressKey(x, key, key == XK_F10 ? XK_Shift_L : 0);
            EXPECT_TRUE(PumpUntil([&] { return !g_heard.empty(); })) << "no menu for key " << key;
            EXPECT_EQ(g_heard, std::vector<std::string>{"menu " + id + " -1,-1"}) << "key " << key;
        }
        // F10 alone asks for nothing: the next key's request is the first one heard.
        g_heard.clear();
        orv::test::PressKey(x, XK_F10);
        orv::test::PressKey(x, XK_Menu);
        EXPECT_TRUE(PumpUntil([&] { return !g_heard.empty(); }));
        EXPECT_EQ(g_heard, std::vector<std::string>{"menu " + id + " -1,-1"});
    }
    DestroyWindow(top);
    XCloseDisplay(x);
}

}  // namespace
