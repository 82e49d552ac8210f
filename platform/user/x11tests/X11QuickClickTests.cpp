// Clicks that come quicker than the double-click time, as a person's do who clicks a spin
// arrow four times or right-clicks an item again just after its menu closed, on a real X
// server. The clock stands still, so every second click on one spot comes as a double click
// however fast the machine is: each control acts on it as on the press it also is.
#include <gtest/gtest.h>
#include <win/commctrl.h>
#include <win/controls.h>
#include <win/sync.h>
#include <win/time.h>

// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

using orv::test::PumpUntil;

// What the parent heard, in order: "clicked", "line down", "rclick", "dblclk", "menu", "key".
std::vector<std::string> g_told;

LRESULT CALLBACK QuickClickParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) g_told.push_back("clicked");
            return 0;
        case WM_VSCROLL:
            if (LOWORD(wParam) == SB_LINEDOWN) g_told.push_back("line down");
            return 0;
        case WM_NOTIFY: {
            const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
            if (code == static_cast<UINT>(NM_RCLICK)) g_told.push_back("rclick");
            if (code == static_cast<UINT>(NM_DBLCLK)) g_told.push_back("dblclk");
            if (code == static_cast<UINT>(TVN_KEYDOWN) || code == static_cast<UINT>(LVN_KEYDOWN)) g_told.push_back("key");
            return 0;
        }
        case WM_CONTEXTMENU:
            g_told.push_back("menu");
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A window that takes double clicks: what it got ("down", "dblclk"), and what it does when a
// button comes up.
std::vector<std::string> g_presses;
std::function<void()> g_onRelease;

LRESULT CALLBACK PressedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_LBUTTONDOWN: g_presses.push_back("down"); return 0;
        case WM_LBUTTONDBLCLK: g_presses.push_back("dblclk"); return 0;
        case WM_LBUTTONUP:
            if (g_onRelease) g_onRelease();
            return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// A top-level window of the parent's class, shown; the clock stands still while it lives.
class QuickClicks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        orv::test::QuietXErrors();
        WNDCLASSW wc{};
        wc.lpfnWndProc = QuickClickParentProc;
        wc.lpszClassName = u"OrvQuickClicks";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassW(&wc);
        top = CreateWindowExW(0, u"OrvQuickClicks", u"Quick clicks", WS_OVERLAPPEDWINDOW, 20, 20, 460, 260, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(top, nullptr);
        orv::UseFakeClock(SYSTEMTIME{2026, 3, 0, 2, 9, 0, 0, 0});
        g_told.clear();
    }
    void TearDown() override {
        orv::UseRealClock();
        if (top) DestroyWindow(top);
        if (x) XCloseDisplay(x);
    }
    HWND Child(const char16_t* cls, DWORD style, RECT r, int id) {
        return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr,
                               nullptr);
    }
    // Shows the window and waits until `control` is on the screen and has the keys.
    void Show(HWND control) {
        ShowWindow(top, SW_SHOW);
        UpdateWindow(top);
        ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x, control); })) << "the control on the screen";
        XSetInputFocus(x, orv::X11WindowOf(top), RevertToParent, CurrentTime);
    }
    // A point of `control`'s client area, on the screen.
    static POINT On(HWND control, POINT client) {
        ClientToScreen(control, &client);
        return client;
    }
    void Clicks(HWND control, POINT client, int times, unsigned button = 1) {
        for (int i = 0; i < times; ++i) orv::test::ClickAt(x, control, On(control, client), button);
    }

    ::Display* x = nullptr;
    HWND top = nullptr;
};

std::string Told() {
    std::string all;
    for (const auto& t : g_told) all += (all.empty() ? "" : ", ") + t;
    return all;
}

// Four quick clicks step a spin arrow, scroll a scroll bar's arrow, move a trackbar's thumb
// by a page and click a button four times each.
TEST_F(QuickClicks, FourQuickClicksActFourTimes) {
    struct Case {
        const char* name;
        const char16_t* cls;
        DWORD style;
        RECT place;  // in the parent
        std::function<void(HWND)> prepare;
        POINT at;  // in the control's client area
        std::function<bool(HWND)> acted;
        std::function<std::string(HWND)> state;
    } cases[] = {
        {"spin arrow", UPDOWN_CLASSW, 0, RECT{20, 20, 36, 44}, [](HWND c) { SendMessageW(c, UDM_SETRANGE32, 0, 10); }, POINT{8, 5},
         [](HWND c) { return SendMessageW(c, UDM_GETPOS32, 0, 0) == 4; },
         [](HWND c) { return "at " + std::to_string(SendMessageW(c, UDM_GETPOS32, 0, 0)); }},
        {"scroll bar arrow", u"ScrollBar", SBS_VERT, RECT{20, 20, 36, 140},
         [](HWND c) {
             SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE, 0, 99, 10, 0, 0};
             SetScrollInfo(c, SB_CTL, &info, TRUE);
         },
         POINT{8, 110}, [](HWND) { return g_told.size() == 4; }, [](HWND) { return Told(); }},
        {"trackbar beside its thumb", TRACKBAR_CLASSW, 0, RECT{20, 20, 220, 50},
         [](HWND c) {
             SendMessageW(c, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
             SendMessageW(c, TBM_SETPAGESIZE, 0, 10);
         },
         POINT{180, 15}, [](HWND c) { return SendMessageW(c, TBM_GETPOS, 0, 0) == 40; },
         [](HWND c) { return "at " + std::to_string(SendMessageW(c, TBM_GETPOS, 0, 0)); }},
        {"push button", u"Button", BS_PUSHBUTTON, RECT{20, 20, 120, 44}, [](HWND) {}, POINT{20, 10},
         [](HWND) { return g_told.size() == 4; }, [](HWND) { return Told(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_told.clear();
        HWND control = Child(c.cls, c.style, c.place, 5);
        ASSERT_NE(control, nullptr);
        c.prepare(control);
        ASSERT_NO_FATAL_FAILURE(Show(control));
        Clicks(control, c.at, 4);
        EXPECT_TRUE(PumpUntil([&] { return c.acted(control); })) << c.state(control);
        DestroyWindow(control);
    }
}

// A tab clicked again soon after the keys chose another is chosen; a drop-down list clicked
// again soon after Escape closed it opens.
TEST_F(QuickClicks, AClickSoonAfterTheLastOnTheSameSpotIsAPressOfItsOwn) {
    HWND tabs = Child(WC_TABCONTROLW, 0, RECT{20, 20, 300, 80}, 6);
    HWND combo = Child(u"ComboBox", CBS_DROPDOWNLIST, RECT{20, 120, 200, 240}, 7);
    ASSERT_TRUE(tabs && combo);
    for (const char16_t* text : {u"General", u"Fonts", u"Links"}) {
        TCITEMW item{};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(tabs, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    ASSERT_NO_FATAL_FAILURE(Show(tabs));
    RECT second{};
    SendMessageW(tabs, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&second));
    const POINT onSecond{(second.left + second.right) / 2, (second.top + second.bottom) / 2};
    auto chosen = [&] { return SendMessageW(tabs, TCM_GETCURSEL, 0, 0); };
    Clicks(tabs, onSecond, 1);
    ASSERT_TRUE(PumpUntil([&] { return chosen() == 1; })) << "the click chose tab " << chosen();
    orv::test::PressKey(x, XK_Left);
    ASSERT_TRUE(PumpUntil([&] { return chosen() == 0; })) << "Left chose tab " << chosen();
    Clicks(tabs, onSecond, 1);
    EXPECT_TRUE(PumpUntil([&] { return chosen() == 1; })) << "the click again chose tab " << chosen();

    RECT box{};
    GetClientRect(combo, &box);
    const POINT onBox{box.right / 2, box.bottom / 2};
    auto dropped = [&] { return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; };
    Clicks(combo, onBox, 1);
    ASSERT_TRUE(PumpUntil(dropped)) << "the click opened no list";
    orv::test::PressKey(x, XK_Escape);
    ASSERT_TRUE(PumpUntil([&] { return !dropped(); })) << "Escape left the list open";
    Clicks(combo, onBox, 1);
    EXPECT_TRUE(PumpUntil(dropped)) << "the click again opened no list";
    orv::test::PressKey(x, XK_Escape);
    EXPECT_TRUE(PumpUntil([&] { return !dropped(); }));
}

// The second press of a double click chooses the item under it as a press does, then tells
// of the double click, and edits no label; a right click on an item soon after the last there
// (its menu just closed) is a right click of its own.
TEST_F(QuickClicks, TheTreeAndTheListTakeQuickClicksOnAnItem) {
    HWND tree = Child(WC_TREEVIEWW, TVS_EDITLABELS, RECT{10, 10, 210, 200}, 8);
    HWND list = Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL | LVS_EDITLABELS, RECT{230, 10, 430, 200}, 9);
    ASSERT_TRUE(tree && list);
    std::vector<HTREEITEM> nodes;
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = const_cast<LPWSTR>(u"Job");
    column.cx = 150;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (const char16_t* text : {u"Minutes", u"Agenda"}) {
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<LPWSTR>(text);
        nodes.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = 99;
        item.pszText = const_cast<LPWSTR>(text);
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    ASSERT_NO_FATAL_FAILURE(Show(tree));
    ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x, list); }));
    struct View {
        const char* name;
        HWND window;
        UINT editorMessage;
        std::function<POINT()> firstItem;  // the middle of the first item's label, client
        std::function<int()> chosen;       // the index of the chosen item, -1 for none
    } views[] = {
        {"tree", tree, TVM_GETEDITCONTROL,
         [&] {
             RECT r{};
             std::memcpy(&r, &nodes[0], sizeof(HTREEITEM));  // the item goes in, its rectangle comes out
             SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
             return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
         },
         [&] {
             auto caret = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
             return caret == nodes[0] ? 0 : caret == nodes[1] ? 1 : -1;
         }},
        {"list", list, LVM_GETEDITCONTROL,
         [&] {
             RECT r{};
             r.left = LVIR_LABEL;
             SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
             return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
         },
         [&] { return static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED)); }},
    };
    for (const View& v : views) {
        SCOPED_TRACE(v.name);
        const POINT item = v.firstItem();
        // The first item chosen by a click, the second by the keys, the first again by the
        // second press of a double click. Shift afterwards reaches the control, not an editor.
        Clicks(v.window, item, 1);
        ASSERT_TRUE(PumpUntil([&] { return v.chosen() == 0; })) << "the click chose " << v.chosen();
        orv::test::PressKey(x, XK_Down);
        ASSERT_TRUE(PumpUntil([&] { return v.chosen() == 1; })) << "Down chose " << v.chosen();
        g_told.clear();
        Clicks(v.window, item, 1);
        EXPECT_TRUE(PumpUntil([&] { return v.chosen() == 0; })) << "the double click chose " << v.chosen();
        orv::test::PressKey(x, XK_Shift_L);
        EXPECT_TRUE(PumpUntil([&] { return !g_told.empty() && g_told.back() == "key"; })) << Told();
        EXPECT_EQ(Told(), "dblclk, key");
        EXPECT_EQ(SendMessageW(v.window, v.editorMessage, 0, 0), 0) << "the double click edits the label";
        g_told.clear();
        Clicks(v.window, item, 1, 3);
        ASSERT_TRUE(PumpUntil([&] { return g_told.size() >= 2; })) << Told();
        Clicks(v.window, item, 1, 3);
        EXPECT_TRUE(PumpUntil([&] { return g_told.size() >= 4; })) << Told();
        EXPECT_EQ(Told(), "rclick, menu, rclick, menu");
    }
}

// A press reaches its window's thread when the thread gets round to it; whether it is the
// second of a double click is the user's time between the presses, as the display gave them.
TEST_F(QuickClicks, ADoubleClickIsTimedAsTheDisplayGaveItsPresses) {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = PressedProc;
    wc.lpszClassName = u"OrvPressed";
    wc.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
    RegisterClassW(&wc);
    HWND pad = Child(u"OrvPressed", 0, RECT{20, 20, 220, 120}, 10);
    ASSERT_NE(pad, nullptr);
    ASSERT_NO_FATAL_FAILURE(Show(pad));
    const POINT at{100, 50};
    g_presses.clear();
    // The display stamps the presses by its own clock, which a loaded machine runs on while
    // the second click is made: the longest double-click time keeps them one double click.
    SetDoubleClickTime(5000);
    // The first click's release: the second click comes from the display, and the thread
    // that takes it is busy a second longer than the double-click time before it does.
    bool once = false;
    g_onRelease = [&] {
        if (std::exchange(once, true)) return;
        Clicks(pad, at, 1);
        EXPECT_TRUE(orv::test::WaitUntil([] { return GetQueueStatus(QS_POSTMESSAGE) != 0; }, "the second click posted"));
        orv::AdvanceFakeClock(GetDoubleClickTime() + 1000);
    };
    Clicks(pad, at, 1);
    EXPECT_TRUE(PumpUntil([] { return g_presses.size() >= 2; }));
    g_onRelease = nullptr;
    SetDoubleClickTime(0);
    EXPECT_EQ(g_presses, (std::vector<std::string>{"down", "dblclk"}));
}

}  // namespace
