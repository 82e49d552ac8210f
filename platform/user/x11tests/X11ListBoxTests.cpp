// List boxes of several items worked from the keyboard on a real X server: an extended
// selection follows the arrow keys (Shift extends, Ctrl moves only the focus, Space selects
// at the focus), a multiple selection turns items over with Space.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "MessagePump.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

using orv::test::PumpUntil;

constexpr int kListsDialog = 102, kExtended = 1010, kSeveral = 1011;  // tests/dialogs/test.dlg

int g_selectionChanges = 0;

INT_PTR CALLBACK ListsProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && HIWORD(wParam) == LBN_SELCHANGE) ++g_selectionChanges;
    return message == WM_INITDIALOG;
}

// The selected items and the focus of a list, as "0,2 @3".
std::string StateOf(HWND list) {
    std::string out;
    const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        if (SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0) out += (out.empty() ? "" : ",") + std::to_string(i);
    // In a list of several the current item is the one with the focus.
    return out + " @" + std::to_string(SendMessageW(list, LB_GETCURSEL, 0, 0));
}

class ListKeys {
public:
    ListKeys(::Display* x, HWND dialog) : x_(x), dialog_(dialog) {}
    void ClickRow(HWND list, int row) {
        const int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        POINT at{10, row * height + height / 2};
        ClientToScreen(list, &at);
        orv::test::ClickAt(x_, dialog_, at);
    }
    void Key(KeySym key, KeySym modifier = 0) { orv::test::PressKey(x_, key, modifier); }

private:
    ::Display* x_;
    HWND dialog_;
};

TEST(X11ListBoxTest, ListsOfSeveralItemsAreWorkedFromTheKeyboard) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    orv::test::QuietXErrors();
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kListsDialog), nullptr, ListsProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND extended = GetDlgItem(dialog, kExtended), several = GetDlgItem(dialog, kSeveral);
    for (HWND list : {extended, several})
        for (const char16_t* font : {u"Arial", u"Courier New", u"Georgia", u"Symbol", u"Tahoma", u"Verdana"})
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(font));
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x, extended); }));
    XSetInputFocus(x, orv::X11WindowOf(dialog), RevertToParent, CurrentTime);
    ListKeys person(x, dialog);
    // Each step, then the state it leaves: the selected items and the focus.
    struct Step {
        KeySym key, modifier;
        const char* state;
    };
    auto work = [&](HWND list, const std::vector<Step>& steps) {
        person.ClickRow(list, 0);
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == list && StateOf(list) == "0 @0"; })) << StateOf(list);
        for (const Step& s : steps) {
            person.Key(s.key, s.modifier);
            EXPECT_TRUE(PumpUntil([&] { return StateOf(list) == s.state; }))
                << "after key " << s.key << " the list holds " << StateOf(list) << ", not " << s.state;
        }
    };
    g_selectionChanges = 0;
    work(extended, {{XK_Down, 0, "1 @1"},
                    {XK_Down, XK_Shift_L, "1,2 @2"},
                    {XK_Down, XK_Shift_L, "1,2,3 @3"},
                    {XK_Down, XK_Control_L, "1,2,3 @4"},
                    {XK_space, 0, "4 @4"},
                    {XK_Up, XK_Shift_L, "3,4 @3"},
                    {XK_End, 0, "5 @5"}});
    EXPECT_GE(g_selectionChanges, 6) << "the parent was not told of the selections";
    work(several, {{XK_Down, 0, "0 @1"}, {XK_Down, 0, "0 @2"}, {XK_space, 0, "0,2 @2"}, {XK_space, 0, "0 @2"}});
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(orv::SaveWindowImage(dialog, std::string(ORV_SCREENSHOT_DIR) + "/x11-list-keys.png"));
    DestroyWindow(dialog);
    XCloseDisplay(x);
}

}  // namespace
