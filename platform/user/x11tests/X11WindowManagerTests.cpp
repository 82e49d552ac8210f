// Windows under a real window manager (openbox, started on the test's X server), worked by
// XTest input and judged by where the X server shows them: a menu opens at the pointer and
// a combo box's list below its box, also after the window manager moved the window; a dialog
// opens centred on its moved owner; a tip is no window the window manager frames or
// activates; the wheel scrolls what is under the pointer, whatever has the focus.
#include <gtest/gtest.h>
#include <win/user.h>
#include <win/commctrl.h>
#include <win/controls.h>
#include <win/module.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "WindowManager.h"
#include "X11Input.h"
#include "X11Screen.h"
#include "XImagePng.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Named within: the x11 tests compile as one unit, where other files have names of their own.
namespace {
namespace wm {

using orv::test::TrueRect;
using orv::test::WaitUntil;

constexpr int kCombo = 10, kList = 11, kEdit = 12, kLabelDialog = 101;  // 101: tests/dialogs/test.dlg
constexpr UINT kOpen = 201, kClose = 202;

std::atomic<int> g_doubleClicks{0};

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: return 0;
        case WM_LBUTTONDBLCLK: ++g_doubleClicks; return 0;
        case WM_CONTEXTMENU: {
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, kOpen, u"&Open");
            AppendMenuW(menu, MF_STRING, kClose, u"&Close");
            TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0, window,
                           nullptr);
            DestroyMenu(menu);
            return 0;
        }
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
std::string Text(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
std::string Text(POINT p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

// What the whole screen shows, window manager's frames and all, as a PNG file to look at.
void ScreenShot(::Display* x, const std::string& name) {
    const int screen = DefaultScreen(x);
    XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(DisplayWidth(x, screen)),
                              static_cast<unsigned>(DisplayHeight(x, screen)), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(orv::test::WriteXImagePng(image, (std::string(ORV_SCREENSHOT_DIR) + "/" + name + ".png").c_str()));
    XDestroyImage(image);
}

// The actions the window manager allows on a window (_NET_WM_ALLOWED_ACTIONS), their names
// without the prefix, each followed by a space.
std::string AllowedActions(::Display* x, HWND top) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string names;
    if (XGetWindowProperty(x, orv::X11WindowOf(top), XInternAtom(x, "_NET_WM_ALLOWED_ACTIONS", False), 0, 64, False,
                           XA_ATOM, &actual, &format, &count, &after, &data) == Success &&
        data && format == 32)
        for (unsigned long i = 0; i < count; ++i)
            if (char* name = XGetAtomName(x, reinterpret_cast<const Atom*>(data)[i])) {
                names += std::string(name).substr(std::strlen("_NET_WM_ACTION_")) + " ";
                XFree(name);
            }
    if (data) XFree(data);
    return names;
}

// The first visible window of a class; null when none.
HWND Shown(const char16_t* className) {
    for (HWND w = FindWindowExW(nullptr, nullptr, className, nullptr); w;
         w = FindWindowExW(nullptr, w, className, nullptr))
        if (IsWindowVisible(w)) return w;
    return nullptr;
}

class X11WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        wm_ = std::make_unique<orv::test::WindowManager>();
        ASSERT_TRUE(wm_->Ready());
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"OrvX11WmOwner";
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_doubleClicks = 0;
        owner_ = CreateWindowExW(0, u"OrvX11WmOwner", u"Under a window manager", WS_OVERLAPPEDWINDOW, 200, 150, 420,
                                 320, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        auto child = [&](const char16_t* cls, DWORD style, int id, int x, int y, int width, int height) {
            return CreateWindowExW(0, cls, u"", WS_CHILD | WS_VISIBLE | style, x, y, width, height, owner_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        };
        combo_ = child(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, kCombo, 20, 20, 160, 200);
        list_ = child(u"ListBox", WS_BORDER | WS_VSCROLL | LBS_NOTIFY, kList, 220, 20, 160, 120);
        edit_ = child(u"Edit", WS_BORDER, kEdit, 20, 200, 160, 24);
        for (const char16_t* item : {u"A4", u"Letter", u"Legal", u"A5", u"A3"})
            SendMessageW(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendMessageW(combo_, CB_SETCURSEL, 0, 0);
        for (int i = 0; i < 40; ++i) {
            const std::string row = "Row " + std::to_string(i);
            SendMessageA(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        }
        // A tip over the lower right of the window, as a view gives its pages one.
        tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, owner_,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(tip_, nullptr);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = owner_;
        tool.uId = 1;
        tool.rect = kTipArea;
        tool.lpszText = const_cast<char16_t*>(u"Page 1 of 5");
        ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)));
        ShowWindow(owner_, SW_SHOW);
        UpdateWindow(owner_);
    }
    void TearDown() override {
        if (owner_) DestroyWindow(owner_);
        wm_.reset();
    }

    // Serves this thread's windows while `script` runs as a person at the display in another
    // thread, once the window manager framed the window and the platform knows its place.
    void Serve(const std::function<void(::Display*)>& script) {
        std::atomic<bool> done{false};
        std::thread person([&] {
            ::Display* x = XOpenDisplay(nullptr);
            orv::test::QuietXErrors();
            const ::testing::AssertionResult framed = WaitUntil(
                [&] {
                    return orv::test::Viewable(x, owner_) && orv::test::FrameExtents(x, owner_).top > 0 &&
                           orv::test::PlacedTruly(x, owner_) && orv::test::ShowsSomething(x, combo_);
                },
                "the window framed by the window manager and placed truly");
            if (framed) script(x);
            else
                ADD_FAILURE() << framed.message() << "; it lies at " << Text(TrueRect(x, owner_)) << ", shown "
                              << orv::test::Viewable(x, owner_) << ", frame "
                              << Text(orv::test::FrameExtents(x, owner_))
                              << ", placed " << orv::test::PlacedTruly(x, owner_) << ", drawn "
                              << orv::test::ShowsSomething(x, combo_);
            XCloseDisplay(x);
            done = true;
        });
        while (!done) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.hwnd == owner_ && msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST)
                    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            active_ = GetActiveWindow();
            focus_ = GetFocus();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        person.join();
    }

    // A right click at `at`, a point of the screen where the X server shows the window: its
    // menu opens with its corner at that point, the top left one unless the screen ends
    // there (`flipped`: the bottom right one); `shot` names a screenshot of it.
    void MenuOpensAtThePointer(::Display* x, POINT at, const std::string& when, const std::string& shot = "",
                               bool flipped = false) {
        XTestFakeMotionEvent(x, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(x, 3, True, CurrentTime);
        XTestFakeButtonEvent(x, 3, False, CurrentTime);
        XSync(x, False);
        HWND menu = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (menu = Shown(u"#32768")) && orv::test::ShowsSomething(x, menu); },
                              "the menu " + when));
        const RECT r = TrueRect(x, menu);
        EXPECT_EQ(Text(flipped ? POINT{r.right, r.bottom} : POINT{r.left, r.top}), Text(at))
            << "the menu's corner " << when;
        if (!shot.empty()) ScreenShot(x, shot);
        orv::test::PressKey(x, XK_Escape);
        ASSERT_TRUE(WaitUntil([&] { return !Shown(u"#32768"); }, "the menu closed " + when));
    }

    // A click on the combo box drops its list right below the box, as the screen shows both.
    void ListOpensBelowItsBox(::Display* x, const std::string& when) {
        orv::test::ClickCentre(x, combo_);
        HWND list = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (list = Shown(u"ComboLBox")) && orv::test::ShowsSomething(x, list); },
                              "the combo box's list " + when));
        const RECT box = TrueRect(x, combo_), dropped = TrueRect(x, list);
        EXPECT_EQ(Text(POINT{dropped.left, dropped.top}), Text(POINT{box.left, box.bottom}))
            << "the list's corner " << when << ", below the box at " << Text(box);
        // As high as its items, no row empty and none cut, inside a frame the screen shows on
        // each side (the box below does not show through beside the items).
        RECT inside{};
        GetClientRect(list, &inside);
        const LRESULT rows = SendMessageW(list, LB_GETCOUNT, 0, 0), row = SendMessageW(list, LB_GETITEMHEIGHT, 0, 0);
        EXPECT_EQ(inside.bottom, rows * row) << rows << " items of " << row << " pixels " << when;
        const COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
        const unsigned long framePixel = (static_cast<unsigned long>(GetRValue(frame)) << 16) |
                                         (static_cast<unsigned long>(GetGValue(frame)) << 8) | GetBValue(frame);
        const int midX = (dropped.left + dropped.right) / 2, midY = (dropped.top + dropped.bottom) / 2;
        for (POINT edge : {POINT{dropped.left, midY}, POINT{dropped.right - 1, midY}, POINT{midX, dropped.top},
                           POINT{midX, dropped.bottom - 1}}) {
            XImage* image = XGetImage(x, DefaultRootWindow(x), edge.x, edge.y, 1, 1, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, framePixel) << "no frame at " << Text(edge) << " " << when;
            XDestroyImage(image);
        }
        if (when == "where the window was made") ScreenShot(x, "x11-wm-combo-list");
        orv::test::PressKey(x, XK_Escape);
        ASSERT_TRUE(WaitUntil([&] { return !Shown(u"ComboLBox"); }, "the list closed " + when));
    }

    // Has the window manager move the window, as a pager or a task bar asks it to
    // (_NET_MOVERESIZE_WINDOW), and waits until the X server shows it moved and the platform
    // knows its new place.
    void MoveBy(::Display* x, int dx, int dy) {
        const RECT before = TrueRect(x, owner_);
        int rx = 0, ry = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, orv::X11WindowOf(owner_), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
        constexpr long kStaticGravity = 10, kX = 1 << 8, kY = 1 << 9, kFromAPager = 2 << 12;
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = orv::X11WindowOf(owner_);
        e.xclient.message_type = XInternAtom(x, "_NET_MOVERESIZE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = kStaticGravity | kX | kY | kFromAPager;
        e.xclient.data.l[1] = rx + dx;
        e.xclient.data.l[2] = ry + dy;
        XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XSync(x, False);
        RECT expected = before;
        OffsetRect(&expected, dx, dy);
        ASSERT_TRUE(WaitUntil([&] { RECT now = TrueRect(x, owner_); return EqualRect(&now, &expected); },
                              "the window moved by the window manager"))
            << "it lies at " << Text(TrueRect(x, owner_)) << ", from " << Text(before);
        ASSERT_TRUE(WaitUntil([&] { return orv::test::PlacedTruly(x, owner_); }, "the platform knowing the new place"));
    }

    static constexpr RECT kTipArea{220, 160, 400, 280};
    std::unique_ptr<orv::test::WindowManager> wm_;
    HWND owner_ = nullptr, combo_ = nullptr, list_ = nullptr, edit_ = nullptr, tip_ = nullptr;
    std::atomic<HWND> active_{nullptr}, focus_{nullptr};
};

TEST_F(X11WindowManagerTest, MenusAndListsOpenAtThePointerBeforeAndAfterTheWindowIsMoved) {
    Serve([&](::Display* x) {
        // Where it was asked for, the window manager's frame around it: a place remembered
        // and asked again is kept, not moved a title bar lower.
        EXPECT_EQ(Text(TrueRect(x, owner_)), Text(RECT{200, 150, 620, 470})) << "the window's place";
        const RECT client = TrueRect(x, list_);
        const POINT at{client.left + 5, client.bottom + 12};  // on the window, below the list
        ASSERT_NO_FATAL_FAILURE(MenuOpensAtThePointer(x, at, "where the window was made"));
        ASSERT_NO_FATAL_FAILURE(ListOpensBelowItsBox(x, "where the window was made"));
        ASSERT_NO_FATAL_FAILURE(MoveBy(x, 200, 100));
        ASSERT_NO_FATAL_FAILURE(
            MenuOpensAtThePointer(x, POINT{at.x + 200, at.y + 100}, "after the move", "x11-wm-menu-after-move"));
        ASSERT_NO_FATAL_FAILURE(ListOpensBelowItsBox(x, "after the move"));
        // Near the screen's right and bottom edges the menu opens on the pointer's other sides.
        const RECT before = TrueRect(x, owner_);
        ASSERT_NO_FATAL_FAILURE(MoveBy(x, 1280 - 40 - before.right, 1024 - 20 - before.bottom));
        const RECT moved = TrueRect(x, owner_);
        ASSERT_NO_FATAL_FAILURE(MenuOpensAtThePointer(x, POINT{moved.right - 20, moved.bottom - 20},
                                                      "at the screen's corner", "x11-wm-menu-at-the-corner", true));
    });
}

// The owner moved by the window manager is where the platform remembers it, and a dialog
// centred on it opens in the middle of where it truly is.
TEST_F(X11WindowManagerTest, ADialogOpensCentredOnItsMovedOwner) {
    Serve([&](::Display* x) {
        ASSERT_NO_FATAL_FAILURE(MoveBy(x, 240, 130));
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        ASSERT_TRUE(GetWindowPlacement(owner_, &placement));
        EXPECT_EQ(Text(placement.rcNormalPosition), Text(TrueRect(x, owner_))) << "the remembered place";
    });
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kLabelDialog), owner_, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    Serve([&](::Display* x) {
        ASSERT_TRUE(WaitUntil([&] { return orv::test::Viewable(x, dialog) && orv::test::PlacedTruly(x, dialog); },
                              "the dialog shown where the platform put it"));
        const RECT mine = TrueRect(x, dialog), its = TrueRect(x, owner_);
        EXPECT_LE(std::abs(Centre(mine).x - Centre(its).x), 1) << Text(mine) << " on " << Text(its);
        EXPECT_LE(std::abs(Centre(mine).y - Centre(its).y), 1) << Text(mine) << " on " << Text(its);
        // What the window manager allows on the dialog: no maximising. (openbox allows
        // minimising whatever the hints say; the platform maps such a dialog again at once.)
        std::string allowed;
        ASSERT_TRUE(WaitUntil([&] { return !(allowed = AllowedActions(x, dialog)).empty(); }, "the dialog's actions"));
        EXPECT_EQ(allowed.find("MAXIMIZE"), std::string::npos) << allowed;
        EXPECT_EQ(allowed.find("RESIZE"), std::string::npos) << allowed;
        ScreenShot(x, "x11-wm-dialog");
    });
    DestroyWindow(dialog);
}

// The tip shows at the pointer's rest as a window of its own that the window manager leaves
// be: no frame, no activation; the window stays active and a double click there is its own.
TEST_F(X11WindowManagerTest, ATipIsNoManagedWindowAndTheWindowStaysActive) {
    Serve([&](::Display* x) {
        const unsigned long ours = orv::X11WindowOf(owner_);
        ASSERT_TRUE(WaitUntil([&] { return active_.load() == owner_ && orv::test::ActiveXWindow(x) == ours; },
                              "the window active"));
        POINT rest = Centre(kTipArea);
        ClientToScreen(owner_, &rest);
        orv::test::MovePointer(x, owner_, rest);
        orv::test::MovePointer(x, owner_, POINT{rest.x + 1, rest.y});
        ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(tip_) && orv::test::Viewable(x, tip_); }, "the tip"));
        XWindowAttributes attributes{};
        ASSERT_TRUE(XGetWindowAttributes(x, orv::X11WindowOf(tip_), &attributes));
        EXPECT_TRUE(attributes.override_redirect) << "the window manager manages the tip";
        EXPECT_EQ(orv::test::FrameExtents(x, tip_).top, 0) << "the tip has a frame";
        ScreenShot(x, "x11-wm-tip");
        // The window manager and the platform alike keep the window active while the tip shows.
        orv::test::ClickAt(x, owner_, POINT{rest.x + 1, rest.y});
        orv::test::ClickAt(x, owner_, POINT{rest.x + 1, rest.y});
        EXPECT_TRUE(WaitUntil([&] { return g_doubleClicks.load() == 1; }, "the double click on the window"));
        EXPECT_EQ(orv::test::ActiveXWindow(x), ours) << "the tip took the activation";
        EXPECT_EQ(active_.load(), owner_);
    });
}

// Each notch of the wheel over the list scrolls it three rows, while the focus stays in the
// field; the window the wheel turns is the one under the pointer.
TEST_F(X11WindowManagerTest, TheWheelScrollsTheListUnderThePointerThreeRowsANotch) {
    Serve([&](::Display* x) {
        orv::test::ClickCentre(x, edit_);
        ASSERT_TRUE(WaitUntil([&] { return focus_.load() == edit_; }, "the focus in the field"));
        RECT list{};
        GetWindowRect(list_, &list);
        orv::test::MovePointer(x, list_, Centre(list));
        for (int notch = 1; notch <= 2; ++notch) {
            orv::test::ClickAt(x, list_, Centre(list), 5);
            ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list_, LB_GETTOPINDEX, 0, 0) == 3 * notch; },
                                  "the list scrolled by notch " + std::to_string(notch)))
                << "the list's top row is " << SendMessageW(list_, LB_GETTOPINDEX, 0, 0);
        }
        orv::test::ClickAt(x, list_, Centre(list), 4);
        EXPECT_TRUE(WaitUntil([&] { return SendMessageW(list_, LB_GETTOPINDEX, 0, 0) == 3; }, "a notch back up"));
        EXPECT_EQ(focus_.load(), edit_) << "the wheel moved the focus";
    });
}

}  // namespace wm
}  // namespace
