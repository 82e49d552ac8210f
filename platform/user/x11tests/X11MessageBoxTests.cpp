// A message box on a real X server is a modal window that takes the user's keys.
#include <gtest/gtest.h>
#include <windows.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

void Press(::Display* x, KeySym key) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    XSync(x, False);
}

TEST(X11MessageBoxTest, TheBoxIsAWindowAnsweredByKeys) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run under xvfb-run";
    orv::SetMessageBoxScript({});
    // The harness answers unexpected boxes; this one is expected, and shown.
    std::string harness = std::getenv("ORV2_ANSWER_BOXES") ? std::getenv("ORV2_ANSWER_BOXES") : "";
    unsetenv("ORV2_ANSWER_BOXES");
    std::atomic<bool> pressed{false};
    std::thread user([&] {
        ::Display* x = XOpenDisplay(nullptr);
        if (!x) return;
        for (int i = 0; i < 500 && !pressed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            HWND box = FindWindowW(u"OrvMessageBox", u"Question");
            unsigned long xid = box ? orv::X11WindowOf(box) : 0;
            XWindowAttributes a{};
            if (!xid || !XGetWindowAttributes(x, xid, &a) || a.map_state != IsViewable) continue;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            XSetInputFocus(x, xid, RevertToParent, CurrentTime);
            Press(x, XK_Right);  // from Yes, the default, to No
            Press(x, XK_Return);
            pressed = true;
        }
        XCloseDisplay(x);
    });
    int answer = MessageBoxW(nullptr, u"The file exists.\nReplace it?", u"Question", MB_YESNO | MB_ICONQUESTION);
    user.join();
    if (!harness.empty()) setenv("ORV2_ANSWER_BOXES", harness.c_str(), 1);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(answer, IDNO);
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Question");
}

TEST(X11MessageBoxTest, TheHarnessAnswersAnUnexpectedBoxWithItsDefaultAtOnce) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run under xvfb-run";
    ASSERT_NE(std::getenv("ORV2_ANSWER_BOXES"), nullptr) << "the x11 tests run with ORV2_ANSWER_BOXES=1";
    orv::SetMessageBoxScript({});
    EXPECT_EQ(MessageBoxW(nullptr, u"Nobody expects this.", u"Surprise", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    EXPECT_EQ(FindWindowW(u"OrvMessageBox", nullptr), nullptr);
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Nobody expects this.");
}

}  // namespace
