// The setup's dialogs on a real X server, run through the same calls the setup makes: each
// is shown, saved as a screenshot for a person to look at, and closed with a command.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/time.h>
#include <win/controls.h>

#include <algorithm>
#include <functional>
#include <vector>
#include <memory>
#include <string>

#include "../Setup.h"
#include "../SetupDialogs.h"
#include "ProgressWnd.h"
#include "ProductIdentity.h"
#include "TestMachine.h"
#include "Waiting.h"
#include "X11Input.h"
// After gtest and the platform: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "StringIds.h"

namespace {

using orv::test::MachineTest;

// What the timer does with the dialog once it is on the screen.
std::function<void(HWND)> g_onDialog;
HWND g_seen = nullptr;

void CALLBACK WhenShown(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = GetActiveWindow();
    if (!dialog || !IsWindowVisible(dialog) || !orv::X11WindowOf(dialog)) return;
    KillTimer(nullptr, timer);
    g_seen = dialog;
    g_onDialog(dialog);
}

// Serves what is queued as the dialog's own loop would.
void PumpDialog(HWND dialog) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessageW(dialog, &msg)) DispatchMessageW(&msg);
}

// Saves the dialog as shown after a few rounds of painting, as `name` in the screenshots.
void PictureDialog(HWND dialog, const std::string& name) {
    for (int k = 0; k < 5; ++k) {
        PumpDialog(dialog);
        Sleep(10);
    }
    EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/" + name));
}

// Tab round the dialog's controls until the focus comes back to one met before: each stop
// lies within the dialog and is pictured as `shots`N.png. Adds the stops to `stops`.
void WalkWithTab(::Display* x, HWND dialog, const std::string& shots, std::vector<HWND>& stops) {
    for (int i = 0; i < 20; ++i) {
        const HWND before = GetFocus();
        orv::test::PressKey(x, XK_Tab);
        ASSERT_TRUE(orv::test::WaitUntil([&] { PumpDialog(dialog); return GetFocus() != before && GetFocus(); },
                                         "Tab moving the focus on"));
        const HWND now = GetFocus();
        if (std::find(stops.begin(), stops.end(), now) != stops.end()) return;
        stops.push_back(now);
        RECT seen{}, box{};
        GetWindowRect(now, &seen);
        GetWindowRect(dialog, &box);
        EXPECT_TRUE(IsWindowVisible(now) && IntersectRect(&seen, &seen, &box)) << GetDlgCtrlID(now);
        PictureDialog(dialog, shots + std::to_string(stops.size()) + ".png");
    }
}

class SetupDialogTest : public MachineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        orv::UseRealClock();  // the timer that photographs the dialog runs on the real clock
        ASSERT_TRUE(InitProductIdentity(nullptr));
        g_seen = nullptr;
    }
    // Runs the dialog; on the screen it is photographed, looked at by `check` and then
    // answered with `command`.
    void Answer(const std::string& picture, WORD command, std::function<void(HWND)> check = nullptr) {
        g_onDialog = [picture, command, check](HWND dialog) {
            for (int i = 0; i < 20; ++i) {  // a few rounds of painting before the picture
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                Sleep(10);
            }
            EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/" + picture));
            if (check) check(dialog);
            PostMessageW(dialog, WM_COMMAND, command, 0);
        };
        SetTimer(nullptr, 0, 50, WhenShown);
    }
};

TEST_F(SetupDialogTest, VersionChoiceShowsTheInstalledVersionsAndReturnsTheChoice) {
    ::Setup setup;  // the setup run whose installed versions the dialog shows
    CInstalledVersions& versions = setup.installed;
    versions.text[0] = "version 1.05";
    versions.text[1] = "version 2.0";
    versions.found = 2;
    Answer("setup-version-choice.png", IDOK);
    EXPECT_TRUE(versions.ShowDialog(nullptr));
    ASSERT_NE(g_seen, nullptr);
    EXPECT_FALSE(versions.chosen[0]) << "the template leaves the boxes unchecked";
    EXPECT_FALSE(versions.chosen[1]);
}

TEST_F(SetupDialogTest, LicenceAgreementShowsTheTextAndDeclineEndsTheInstallation) {
    std::string rtf = machine.DriveC("Package/license.rtf");
    orv::test::TestMachine::WriteFile(
        rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 LICENCE AGREEMENT\\par\\par You may use {\\b Vantrel "
             "Orbisk} to make PDF files.\\par The maker gives no warranty.\\par}");
    // The rich edit control shows the agreement's text, its markup gone.
    Answer("setup-licence.png", IDCANCEL, [](HWND dialog) {
        char text[512] = {}, className[64] = {};
        HWND control = GetDlgItem(dialog, 320);
        GetClassNameA(control, className, sizeof className);
        EXPECT_STRCASEEQ(className, "RichEdit20A");
        GetWindowTextA(control, text, sizeof text);
        EXPECT_STREQ(text, "LICENCE AGREEMENT\r\n\r\nYou may use Vantrel Orbisk to make PDF files.\r\n"
                           "The maker gives no warranty.\r\n");
    });
    EXPECT_FALSE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf"));
    ASSERT_NE(g_seen, nullptr);
    Answer("setup-licence-accepted.png", IDOK);
    EXPECT_TRUE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf"));
    EXPECT_TRUE(ShowLicenseText(nullptr, "C:\\Package\\missing.rtf")) << "no agreement, no question";
}

// The wheel turned over the agreement scrolls it, also while the focus is on "I accept".
TEST_F(SetupDialogTest, TheWheelScrollsTheAgreementWhileAButtonHasTheFocus) {
    std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 LICENCE AGREEMENT\\par";
    for (int i = 1; i <= 60; ++i) rtf += "\\par Clause " + std::to_string(i) + " of the agreement.";
    orv::test::TestMachine::WriteFile(machine.DriveC("Package/license.rtf"), rtf + "}");
    LONG_PTR firstLine = -1;
    Answer("setup-licence-wheel.png", IDOK, [&](HWND dialog) {
        HWND text = GetDlgItem(dialog, 320), accept = GetDlgItem(dialog, IDOK);
        SetFocus(accept);
        ASSERT_EQ(GetFocus(), accept);
        ASSERT_EQ(SendMessageA(text, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
        // Through the X server: the pointer over the text, two notches down.
        RECT r{};
        GetWindowRect(text, &r);
        POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        ScreenToClient(dialog, &centre);
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(x, orv::X11WindowOf(dialog), DefaultRootWindow(x), centre.x, centre.y, &rootX, &rootY,
                              &child);
        XTestFakeMotionEvent(x, -1, rootX, rootY, CurrentTime);
        for (int notch = 0; notch < 2; ++notch) {
            XTestFakeButtonEvent(x, 5, True, CurrentTime);
            XTestFakeButtonEvent(x, 5, False, CurrentTime);
        }
        XSync(x, False);
        XCloseDisplay(x);
        EXPECT_TRUE(orv::test::WaitUntil(
            [&] {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                firstLine = SendMessageA(text, EM_GETFIRSTVISIBLELINE, 0, 0);
                return firstLine >= 6;
            },
            "the agreement scrolled by the wheel"));
        EXPECT_EQ(GetFocus(), accept) << "the wheel took the focus";
        EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/setup-licence-wheel.png"));
    });
    EXPECT_TRUE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf"));
    ASSERT_NE(g_seen, nullptr);
    EXPECT_EQ(firstLine, 6) << "three lines a notch, two notches";
}

// The progress window of an installation half-way, as a run that shows it sees it.
TEST_F(SetupDialogTest, ProgressWindowShowsTheStepAndItsText) {
    ::Setup setup;
    std::unique_ptr<CUiProgressWnd> progress = MakeProgressWindow();
    ASSERT_NE(progress->GetSafeHwnd(), nullptr);
    setup.progress = progress.get();
    ProgressRange(setup, 10);
    ProgressText(setup, IDS_SETUP_INSTALLING);
    for (int i = 0; i < 4; ++i) ProgressStep(setup);
    ProgressText(setup, IDS_SETUP_INSTALLING_DRIVER);
    HWND window = progress->GetSafeHwnd();
    EXPECT_TRUE(IsWindowVisible(window));
    for (int i = 0; i < 20; ++i) {
        progress->Update();
        Sleep(10);
    }
    char title[128] = {};
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, Identity().appTitle);
    EXPECT_TRUE(orv::SaveWindowImage(window, std::string(ORV_SCREENSHOT_DIR) + "/setup-progress.png"));
    HWND bar = FindWindowExA(window, nullptr, "msctls_progress32", nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 4);
}

// A person with the keyboard alone: Tab goes round every control of the licence dialog, each
// stop visible within the dialog and pictured, and Escape declines.
TEST_F(SetupDialogTest, AKeyboardWalkReachesEveryControlOfTheLicenceDialog) {
    orv::test::TestMachine::WriteFile(machine.DriveC("Package/license.rtf"),
                                      "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 LICENCE AGREEMENT\\par}");
    static std::vector<HWND> stops;
    stops.clear();
    g_onDialog = [](HWND dialog) {
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        WalkWithTab(x, dialog, "setup-licence-walk-", stops);
        orv::test::PressKey(x, XK_Escape);
        XCloseDisplay(x);
    };
    SetTimer(nullptr, 0, 50, WhenShown);
    EXPECT_FALSE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf")) << "Escape declines";
    ASSERT_NE(g_seen, nullptr);
    EXPECT_GE(stops.size(), 2u);
}


// A person with the keyboard alone chooses the versions to remove: Tab goes round the boxes
// (and Cancel; Remove waits for a choice), each stop in sight and pictured; a box's letter
// is its version's number and turns it over, Space turns the focused box back, and Enter
// removes what is chosen.
TEST_F(SetupDialogTest, AKeyboardWalkChoosesTheVersionsToRemove) {
    ::Setup setup;
    CInstalledVersions& versions = setup.installed;
    versions.text[0] = "version 1.05";
    versions.text[1] = "version 2.0";
    versions.found = 2;
    static std::vector<HWND> stops;
    stops.clear();
    g_onDialog = [](HWND dialog) {
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        auto pump = [dialog] { PumpDialog(dialog); };
        auto key = [x](KeySym sym, KeySym modifier = 0) { orv::test::PressKey(x, sym, modifier); };
        HWND one = GetDlgItem(dialog, 89), two = GetDlgItem(dialog, 90);
        EXPECT_TRUE(IsWindowEnabled(one) && IsWindowEnabled(two)) << "a found version's box is off";
        WalkWithTab(x, dialog, "setup-versions-walk-", stops);
        // Alt and the versions' numbers: both boxes checked, Remove working.
        key('2', XK_Alt_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { pump(); return IsDlgButtonChecked(dialog, 90) == BST_CHECKED; },
                                         "Alt+2 checking version 2"));
        key('1', XK_Alt_L);
        EXPECT_TRUE(orv::test::WaitUntil([&] { pump(); return IsDlgButtonChecked(dialog, 89) == BST_CHECKED; },
                                         "Alt+1 checking version 1"));
        EXPECT_TRUE(orv::test::WaitUntil([&] { pump(); return GetFocus() == one; }, "the focus on version 1's box"));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDOK))) << "Remove stays off with versions chosen";
        // Space on the focused box: version 1 is kept after all.
        key(' ');
        EXPECT_TRUE(orv::test::WaitUntil([&] { pump(); return IsDlgButtonChecked(dialog, 89) == BST_UNCHECKED; },
                                         "Space turning version 1's box back"));
        PictureDialog(dialog, "setup-versions-walk-chosen.png");
        key(XK_Return);
        XCloseDisplay(x);
    };
    SetTimer(nullptr, 0, 50, WhenShown);
    EXPECT_TRUE(versions.ShowDialog(nullptr)) << "Enter removes";
    ASSERT_NE(g_seen, nullptr);
    EXPECT_GE(stops.size(), 3u) << "both boxes and Cancel";
    EXPECT_FALSE(versions.chosen[0]);
    EXPECT_TRUE(versions.chosen[1]);
}

}  // namespace
