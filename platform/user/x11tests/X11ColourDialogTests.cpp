// The colour dialog's boxes on a real X server, worked from the keyboard: the arrows move
// within the grid of colours (Down to the row below) and choose as they move, and the
// chosen box is marked on the screen.
#include <gtest/gtest.h>
#include <win/colordlg.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <string>
#include <thread>

#include "Waiting.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

constexpr int kBasic = 800;  // the basic boxes' ids, eight in a row

// Whether the screen shows box `id` of the dialog marked as the chosen one: a black frame
// with a white one inside it along its left edge.
bool ShownChosen(::Display* x, HWND dialog, int id) {
    HWND box = GetDlgItem(dialog, id);
    RECT r{};
    if (!box || !GetWindowRect(box, &r)) return false;
    POINT at{r.left, (r.top + r.bottom) / 2};
    ScreenToClient(dialog, &at);
    XImage* image = XGetImage(x, orv::X11WindowOf(dialog), at.x, at.y, 2, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long outer = XGetPixel(image, 0, 0) & 0xFFFFFF, inner = XGetPixel(image, 1, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return outer == 0 && inner == 0xFFFFFF;
}

TEST(X11ColourDialogTest, TheArrowsMoveInTheGridAndChooseAndTheChosenBoxIsMarked) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    COLORREF custom[16];
    for (COLORREF& c : custom) c = RGB(255, 255, 255);
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.rgbResult = RGB(255, 128, 128);  // the first basic box
    choose.Flags = CC_RGBINIT;
    choose.lpCustColors = custom;
    std::thread user([&] {
        ::Display* x = XOpenDisplay(nullptr);
        if (!x) return;
        orv::test::QuietXErrors();
        HWND dialog = nullptr;
        const bool shown = orv::test::WaitUntil(
            [&] {
                dialog = FindWindowW(nullptr, u"Colour");
                return dialog && orv::test::Viewable(x, dialog) && ShownChosen(x, dialog, kBasic);
            },
            "the dialog on the screen with the starting colour's box marked");
        EXPECT_TRUE(shown);
        if (shown) {
            XSetInputFocus(x, orv::X11WindowOf(dialog), RevertToParent, CurrentTime);
            orv::test::PressKey(x, XK_Down);  // to the row below: the second row's first box
            EXPECT_TRUE(orv::test::WaitUntil([&] { return ShownChosen(x, dialog, kBasic + 8); },
                                             "the box below marked after Down"));
            EXPECT_FALSE(ShownChosen(x, dialog, kBasic + 1)) << "Down went along the row";
            EXPECT_FALSE(ShownChosen(x, dialog, kBasic)) << "the box left behind is still marked";
            orv::test::PressKey(x, XK_Right);
            EXPECT_TRUE(orv::test::WaitUntil([&] { return ShownChosen(x, dialog, kBasic + 9); },
                                             "the box to the right marked after Right"));
            orv::test::PressKey(x, XK_Left);
            orv::test::PressKey(x, XK_Left);  // at the grid's left edge: stays
            orv::test::PressKey(x, XK_Up);
            orv::test::PressKey(x, XK_Right);
            EXPECT_TRUE(orv::test::WaitUntil([&] { return ShownChosen(x, dialog, kBasic + 1); },
                                             "the first row's second box after Left, Left, Up, Right"));
            EXPECT_TRUE(orv::test::WaitDrawn(x, dialog, "the whole dialog drawn"));
            EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/x11-colour-dialog.png"));
        }
        // Enter ends the dialog with the colour chosen last (or leaves it on a failure).
        if (dialog) {
            XSetInputFocus(x, orv::X11WindowOf(dialog), RevertToParent, CurrentTime);
            orv::test::PressKey(x, shown ? XK_Return : XK_Escape);
        }
        XCloseDisplay(x);
    });
    const BOOL chosen = ChooseColorW(&choose);
    user.join();
    EXPECT_TRUE(chosen);
    EXPECT_EQ(choose.rgbResult, RGB(255, 255, 128)) << "the second basic colour, chosen by the arrows";
}

}  // namespace
