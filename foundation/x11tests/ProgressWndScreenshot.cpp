// The progress window on a real X server: text, bar and Cancel on the screen, and a
// screenshot for a person to look at.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/module.h>
#include <win/user.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ProgressWnd.h"
#include "ErrorReport.h"
#include "StringIds.h"

namespace {

void PumpFor(int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(ProgressWndX11, TextBarAndCancelShowOnTheScreen) {
    ASSERT_TRUE(orv::UsingX11()) << "run on an X server (scripts/with-xvfb.sh)";
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    SetResourceInstance(resources);
    {
        CUiProgressWnd progress(GetModuleHandle(nullptr), resources, TEXT("OrvProgressScreenshot"), TEXT("Orbisk 2"), 11,
                                11, TRUE);
        ASSERT_NE(progress.GetSafeHwnd(), nullptr);
        progress.SetText(TEXT("Copying %s"), TEXT("Quarterly report.pdf"));
        progress.SetRange(0, 10, 1);
        EXPECT_TRUE(progress.SetPos(4));
        unsigned long xid = orv::X11WindowOf(progress.GetSafeHwnd());
        ASSERT_NE(xid, 0u);
        ::Display* x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        bool mapped = false;
        for (int i = 0; i < 200 && !mapped; ++i) {
            PumpFor(10);
            XWindowAttributes a{};
            mapped = XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
        }
        XCloseDisplay(x);
        EXPECT_TRUE(mapped);
        PumpFor(300);
        EXPECT_TRUE(orv::SaveWindowImage(progress.GetSafeHwnd(), std::string(ORV_SCREENSHOT_DIR) + "/x11-progress.png"));
        // A range of nothing neither divides by zero nor loses the window.
        progress.SetRange(0, 0, 0);
        EXPECT_TRUE(progress.SetPos(0));
    }
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
}

// A box on the screen is photographed and answered by this timer.
std::string g_boxPicture;
bool g_boxSeen = false;

void CALLBACK PhotographBox(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND box = GetActiveWindow();
    if (!box || !IsWindowVisible(box) || !orv::X11WindowOf(box)) return;
    KillTimer(nullptr, timer);
    PumpFor(200);
    g_boxSeen = orv::SaveWindowImage(box, std::string(ORV_SCREENSHOT_DIR) + "/" + g_boxPicture);
    PostMessage(box, WM_COMMAND, IDOK, 0);
}

// The messages of View without a PDF program and of the About page's missing licence, as
// the user reads them: the files by their native paths, the home folder as "~".
TEST(ProgressWndX11, MessagesNameFilesByTheirNativePaths) {
    ASSERT_TRUE(orv::UsingX11()) << "run on an X server (scripts/with-xvfb.sh)";
    // A machine root of the test's own: paths are mapped through one.
    char rootTemplate[] = "/tmp/orv-x11-messages-XXXXXX";
    ASSERT_NE(mkdtemp(rootTemplate), nullptr);
    const std::string root = rootTemplate;
    orv::SetMachineRoot(root);
    HMODULE resources = LoadLibraryA("orvr232.dll");
    ASSERT_NE(resources, nullptr);
    SetResourceInstance(resources);
    const char* answer = std::getenv("ORV2_ANSWER_BOXES");
    const std::string savedAnswer = answer ? answer : "";
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    unsetenv("ORV2_ANSWER_BOXES");  // real boxes, answered by the timer
    setenv("HOME", "/home/ann", 1);
    struct Box {
        const char* picture;
        UINT id;
        LPCTSTR path;
        std::string said;
    } boxes[] = {
        {"x11-view-no-opener.png", IDS_NO_OPENER, TEXT("Z:\\home\\ann\\Documents\\Orbisk Jobs\\Kbd doc.pdf"),
         "No program on this computer is set up to open ~/Documents/Orbisk Jobs/Kbd doc.pdf."},
        {"x11-licence-missing.png", IDS_FILE_MISSING, TEXT("Z:\\opt\\orbisk\\license.rtf"),
         "The file /opt/orbisk/license.rtf does not exist."},
    };
    for (const Box& b : boxes) {
        g_boxPicture = b.picture;
        g_boxSeen = false;
        orv::TakeMessageBoxes();
        SetTimer(nullptr, 0, 50, PhotographBox);
        ErrorBoxId(b.id, b.path);
        EXPECT_TRUE(g_boxSeen) << b.picture;
        const auto shown = orv::TakeMessageBoxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text.rfind(b.said, 0), 0u) << shown[0].text;
    }
    if (answer) setenv("ORV2_ANSWER_BOXES", savedAnswer.c_str(), 1);
    if (home) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    SetResourceInstance(nullptr);
    FreeLibrary(resources);
    std::error_code error;
    std::filesystem::remove_all(root, error);
}

}  // namespace
