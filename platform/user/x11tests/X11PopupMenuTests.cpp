// A popup menu on a real X server: TrackPopupMenu shows the menu as a window of its own that
// takes keys (Down, Enter, Escape, mnemonics) and clicks sent with XTest; a screenshot shows it.
#include <gtest/gtest.h>
#include <win/user.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "Waiting.h"
#include "X11Screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kOpen = 101, kSave = 102, kGrey = 103, kZoom = 201, kClose = 104;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

class X11PopupMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = OwnerProc;
            wc.lpszClassName = u"OrvX11MenuOwner";
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        owner_ = CreateWindowExW(0, u"OrvX11MenuOwner", u"Menu owner", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        ShowWindow(owner_, SW_SHOW);
        UpdateWindow(owner_);
        menu_ = CreatePopupMenu();
        AppendMenuW(menu_, MF_STRING, kOpen, u"&Open\tCtrl+O");
        AppendMenuW(menu_, MF_STRING | MF_CHECKED, kSave, u"&Save");
        AppendMenuW(menu_, MF_STRING | MF_GRAYED, kGrey, u"&Greyed");
        HMENU zoom = CreatePopupMenu();
        AppendMenuW(zoom, MF_STRING, kZoom, u"&200 %");
        AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(zoom), u"&Zoom");
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu_, MF_STRING, kClose, u"&Close");
        orv::SetMenuScript(nullptr);
    }
    void TearDown() override {
        if (menu_) DestroyMenu(menu_);
        if (owner_) DestroyWindow(owner_);
    }
    // Runs `user` on a thread of its own once the popup is on the screen; the menu loop
    // runs on this thread meanwhile. Answers what TrackPopupMenu answered.
    UINT Track(const std::function<void(::Display*, HWND popup)>& user, UINT flags = TPM_RETURNCMD) {
        std::atomic<bool> acted{false};
        std::thread thread([&] {
            ::Display* x = XOpenDisplay(nullptr);
            if (!x) return;
            orv::test::QuietXErrors();
            const auto end = std::chrono::steady_clock::now() + orv::test::kPatience;
            while (!acted && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                HWND popup = FindWindowW(u"#32768", nullptr);
                unsigned long xid = popup ? orv::X11WindowOf(popup) : 0;
                XWindowAttributes a{};
                if (!xid || !XGetWindowAttributes(x, xid, &a) || a.map_state != IsViewable) continue;
                if (!orv::test::ShowsSomething(x, popup)) continue;  // not drawn yet
                XSetInputFocus(x, orv::X11WindowOf(owner_), RevertToParent, CurrentTime);
                XSync(x, False);
                user(x, popup);
                acted = true;
            }
            XCloseDisplay(x);
        });
        POINT at{40, 40};
        ClientToScreen(owner_, &at);
        UINT chosen = TrackPopupMenu(menu_, flags, at.x, at.y, 0, owner_, nullptr);
        thread.join();
        EXPECT_TRUE(acted) << "the popup never showed";
        return chosen;
    }
    static void Press(::Display* x, KeySym key) {
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
        XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    HWND owner_ = nullptr;
    HMENU menu_ = nullptr;
};

// The popups of the menu loop on the screen, outermost first.
std::vector<HWND> OpenPopups() {
    std::vector<HWND> popups;
    for (HWND w = FindWindowExW(nullptr, nullptr, u"#32768", nullptr); w; w = FindWindowExW(nullptr, w, u"#32768", nullptr))
        if (IsWindowVisible(w)) popups.push_back(w);
    std::sort(popups.begin(), popups.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.left < rb.left;  // a submenu opens to the right of its menu
    });
    return popups;
}

// Waits until `count` popups are open.
bool PopupsBecome(size_t count) {
    return orv::test::WaitUntil([&] { return OpenPopups().size() == count; },
                                std::to_string(count) + " popups open");
}

TEST_F(X11PopupMenuTest, KeysMoveOverTheItemsAndEnterChooses) {
    UINT chosen = Track([&](::Display* x, HWND popup) {
        Press(x, XK_Down);
        Press(x, XK_Down);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(orv::SaveWindowImage(popup, std::string(ORV_SCREENSHOT_DIR) + "/x11-popup-menu.png"));
        Press(x, XK_Return);
    });
    EXPECT_EQ(chosen, kSave);
    EXPECT_EQ(FindWindowW(u"#32768", nullptr), nullptr) << "the popup is gone";
}

TEST_F(X11PopupMenuTest, EscapeChoosesNothingAndAMnemonicOpensASubmenu) {
    EXPECT_EQ(Track([&](::Display* x, HWND) { Press(x, XK_Escape); }), 0u);
    EXPECT_EQ(Track([&](::Display* x, HWND) {
                  Press(x, XK_z);  // opens the submenu
                  const bool opened = PopupsBecome(2);
                  EXPECT_TRUE(opened) << "z opened no submenu";
                  Press(x, opened ? XK_2 : XK_Escape);
              }),
              kZoom);
    // Opened by its letter, the submenu comes with its first item selected: Enter chooses it.
    EXPECT_EQ(Track([&](::Display* x, HWND first) {
                  Press(x, XK_z);
                  EXPECT_TRUE(orv::test::WaitUntil(
                      [&] {
                          HWND sub = nullptr;
                          while ((sub = FindWindowExW(nullptr, sub, u"#32768", nullptr)) != nullptr)
                              if (sub != first && IsWindowVisible(sub)) return true;
                          return false;
                      },
                      "the submenu opened by its letter"));
                  Press(x, XK_Return);
                  // Had Enter chosen nothing, the menus would stay: Escape closes them then.
                  if (!orv::test::WaitUntil([] { return FindWindowW(u"#32768", nullptr) == nullptr; }, "the menus gone")) {
                      Press(x, XK_Escape);
                      Press(x, XK_Escape);
                  }
              }),
              kZoom);
    // A greyed item's mnemonic does nothing; Escape then closes.
    EXPECT_EQ(Track([&](::Display* x, HWND) {
                  Press(x, XK_g);
                  Press(x, XK_Escape);
              }),
              0u);
}

TEST_F(X11PopupMenuTest, AClickOnAnItemChoosesItAndAClickOutsideCloses) {
    auto clickAt = [](::Display* x, HWND popup, int item, bool inside) {
        RECT r;
        GetWindowRect(popup, &r);
        int height = (r.bottom - r.top - 6) / 6;  // about the height of an item; the separator is thinner
        int px = inside ? (r.left + r.right) / 2 : r.right + 60;
        int py = inside ? r.top + 3 + height * item + height / 2 : r.top;
        XTestFakeMotionEvent(x, -1, px, py, CurrentTime);
        XSync(x, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    };
    EXPECT_EQ(Track([&](::Display* x, HWND popup) { clickAt(x, popup, 0, true); }), kOpen);
    EXPECT_EQ(Track([&](::Display* x, HWND popup) { clickAt(x, popup, 0, false); }), 0u);
    // Without TPM_RETURNCMD the choice comes to the owner as WM_COMMAND.
    EXPECT_TRUE(Track([&](::Display* x, HWND popup) { clickAt(x, popup, 0, true); }, 0));
    MSG msg;
    bool command = false;
    while (PeekMessageW(&msg, owner_, 0, 0, PM_REMOVE))
        command = command || (msg.message == WM_COMMAND && LOWORD(msg.wParam) == kOpen);
    EXPECT_TRUE(command);
}

TEST_F(X11PopupMenuTest, RestingOnAnItemOpensItsSubmenuAndMovingToAnotherClosesIt) {
    // The centre of item `index` of the menu (five items of one height and a separator).
    auto centre = [](HWND popup, int index) {
        RECT r;
        GetWindowRect(popup, &r);
        const int height = (r.bottom - r.top - 6 - 8) / 5;
        return POINT{(r.left + r.right) / 2, r.top + 3 + height * index + height / 2};
    };
    auto moveTo = [](::Display* x, POINT at) {
        XTestFakeMotionEvent(x, -1, at.x, at.y, CurrentTime);
        XSync(x, False);
    };
    UINT chosen = Track([&](::Display* x, HWND popup) {
        // A step that fails closes every menu, so the loop ends and the test goes on.
        auto expect = [&](size_t count, const char* what) {
            if (PopupsBecome(count)) return true;
            ADD_FAILURE() << what;
            Press(x, XK_Escape);
            Press(x, XK_Escape);
            return false;
        };
        moveTo(x, centre(popup, 3));  // Zoom
        if (!expect(2, "resting on Zoom opens its submenu")) return;
        moveTo(x, centre(popup, 0));  // Open
        if (!expect(1, "resting on another item of the menu closes the submenu")) return;
        moveTo(x, centre(popup, 3));
        if (!expect(2, "Zoom opens its submenu again")) return;
        // Across to the submenu's item, and a click on it.
        RECT sub;
        GetWindowRect(OpenPopups().back(), &sub);
        moveTo(x, POINT{(sub.left + sub.right) / 2, centre(popup, 3).y});
        moveTo(x, POINT{(sub.left + sub.right) / 2, (sub.top + sub.bottom) / 2});
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(orv::SaveWindowImage(OpenPopups().back(), std::string(ORV_SCREENSHOT_DIR) + "/x11-submenu.png"));
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XSync(x, False);
    });
    EXPECT_EQ(chosen, kZoom);
    EXPECT_TRUE(OpenPopups().empty());
}

}  // namespace
