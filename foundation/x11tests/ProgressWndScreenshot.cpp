// The progress window on a real X server: text, bar and Cancel on the screen, and a
// screenshot for a person to look at.
#include <gtest/gtest.h>
#include <windows.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

#include "ProgressWnd.h"
#include "ErrorReport.h"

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
    ASSERT_TRUE(orv::UsingX11()) << "run under xvfb-run";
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

}  // namespace
