// The setup's dialogs on a real X server, run through the same calls the setup makes: each
// is shown, saved as a screenshot for a person to look at, and closed with a command.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "../SetupDialogs.h"
#include "ProductIdentity.h"
#include "TestMachine.h"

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

class SetupDialogTest : public MachineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run under xvfb-run";
        orv::UseRealClock();  // the timer that photographs the dialog runs on the real clock
        ASSERT_TRUE(InitProductIdentity(nullptr));
        g_seen = nullptr;
    }
    // Runs the dialog; on the screen it is photographed and then answered with `command`.
    void Answer(const std::string& picture, WORD command) {
        g_onDialog = [picture, command](HWND dialog) {
            for (int i = 0; i < 20; ++i) {  // a few rounds of painting before the picture
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
                Sleep(10);
            }
            EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/" + picture));
            PostMessageW(dialog, WM_COMMAND, command, 0);
        };
        SetTimer(nullptr, 0, 50, WhenShown);
    }
};

TEST_F(SetupDialogTest, VersionChoiceShowsTheInstalledVersionsAndReturnsTheChoice) {
    InstalledVersions versions;
    versions.text[0] = "version 1.05";
    versions.text[1] = "version 2.0";
    versions.found = 2;
    Answer("setup-version-choice.png", IDOK);
    EXPECT_TRUE(ShowVersionChoice(nullptr, versions));
    ASSERT_NE(g_seen, nullptr);
    EXPECT_FALSE(versions.chosen[0]) << "the template leaves the boxes unchecked";
    EXPECT_FALSE(versions.chosen[1]);
}

TEST_F(SetupDialogTest, LicenceAgreementShowsTheTextAndDeclineEndsTheInstallation) {
    std::string rtf = machine.DriveC("Package/license.rtf");
    orv::test::TestMachine::WriteFile(
        rtf, "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 LICENCE AGREEMENT\\par\\par You may use {\\b Vantrel "
             "Orbisk} to make PDF files.\\par The maker gives no warranty.\\par}");
    Answer("setup-licence.png", IDCANCEL);
    EXPECT_FALSE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf"));
    ASSERT_NE(g_seen, nullptr);
    Answer("setup-licence-accepted.png", IDOK);
    EXPECT_TRUE(ShowLicenseText(nullptr, "C:\\Package\\license.rtf"));
    EXPECT_TRUE(ShowLicenseText(nullptr, "C:\\Package\\missing.rtf")) << "no agreement, no question";
}

}  // namespace
