// A dialog from a template on a real X server: its title and size on the X window, its
// controls painted, a click and a key press sent with XTest reaching the controls, and a
// screenshot for a person to look at.
#include <gtest/gtest.h>
#include <win/time.h>
#include <win/module.h>
#include <win/controls.h>
#include <win/sync.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "MessagePump.h"
#include "X11Input.h"

namespace {

using orv::test::PumpUntil;

constexpr int kSettings = 100, kName = 1001, kRemember = 1002;  // tests/dialogs/test.dlg

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

TEST(X11DialogTest, ADialogFromATemplateShowsAndTakesClicksAndKeys) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), nullptr, Quiet, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    unsigned long xid = orv::X11WindowOf(dialog);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
    }));
    std::string id = std::to_string(xid);
    EXPECT_NE(Output("xprop -id " + id + " _NET_WM_NAME").find("Print settings"), std::string::npos);
    RECT client;
    GetClientRect(dialog, &client);
    std::string info = Output("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: " + std::to_string(client.right)), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(client.bottom)), std::string::npos) << info;

    // A click in the middle of the check box checks it.
    orv::test::ClickCentre(x, GetDlgItem(dialog, kRemember));
    EXPECT_TRUE(PumpUntil([&] { return IsDlgButtonChecked(dialog, kRemember) == BST_CHECKED; }));

    // A key typed with the name field focused lands in it.
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    SetFocus(GetDlgItem(dialog, kName));
    orv::test::PressKey(x, XK_q);
    EXPECT_TRUE(PumpUntil([&] {
        char16_t text[8] = {};
        GetDlgItemTextW(dialog, kName, text, 8);
        return std::u16string(text) == u"q";
    }));
    PumpUntil([] { return false; }, std::chrono::seconds(2));  // let every paint reach the screen before the picture
    EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/x11-dialog.png"));
    DestroyWindow(dialog);
    XCloseDisplay(x);
}

// A modal dialog whose timer, set as it starts, ends it; a guard closes it otherwise.
INT_PTR CALLBACK EndsOnItsTimer(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    constexpr UINT_PTR kTimer = 7;
    switch (message) {
        case WM_INITDIALOG: SetTimer(dialog, kTimer, 50, nullptr); return TRUE;
        case WM_TIMER:
            if (wParam == kTimer) EndDialog(dialog, 42);
            return TRUE;
        case WM_CLOSE: EndDialog(dialog, -7); return TRUE;
        default: return FALSE;
    }
}

TEST(X11DialogTest, ATimerSetAsAModalDialogStartsFiresAlsoWhileATestFakesTheClock) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    // On a display the user's time passes: a test's clock that stands still holds no timer.
    orv::UseFakeClock(SYSTEMTIME{2026, 1, 5, 2, 3, 4, 5, 0});
    const DWORD self = GetCurrentThreadId();
    // The guard against a timer that never comes, on real time.
    std::promise<void> done;
    std::thread guard([&, ended = done.get_future()] {
        if (ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        if (HWND dialog = FindWindowW(nullptr, u"Print settings"))
            if (GetWindowThreadProcessId(dialog, nullptr) == self) PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), nullptr, EndsOnItsTimer, 0), 42);
    done.set_value();
    guard.join();
    orv::UseRealClock();
}

}  // namespace
