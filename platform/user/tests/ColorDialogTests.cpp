// The colour dialog as its callers drive it: through a hook that sees WM_INITDIALOG with
// the caller's record and then the dialog's messages, with the dialog's own template or
// the caller's, opened or closed on the part that mixes colours.
#include <win/error.h>
#include <win/prsht.h>
#include <win/colordlg.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// What the hook saw and does; the test's actions run from a message the hook posts to
// itself once the dialog stands.
struct Script {
    // The lParam of WM_INITDIALOG. The tests compare it with the address of their CHOOSECOLORW; it
    // stays 0 if the hook did not get that message.
    LPARAM initParam = 0;
    // Runs inside ChooseColorW's modal loop, so it has to end by clicking IDOK; without that the
    // call would not return to the test.
    std::function<void(HWND)> act;
    bool swallowBoxes = false;  // answer nonzero for box clicks: the dialog never sees them
};
// The hook is a plain function with no context of its own, so it finds the running test's script
// here. It has to be set while a dialog is open, since Hook dereferences it unchecked.
Script* g_script = nullptr;

constexpr UINT kAct = WM_APP + 7;

// Handles three things in turn: the init message, the action it posted to itself, and box clicks
// it may keep from the dialog. Everything else answers 0, which passes the message on to the
// dialog.
UINT_PTR CALLBACK Hook(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        g_script->initParam = lParam;
        // Posted rather than called, so the action runs from the dialog's message loop after
        // initialisation has finished and the controls are in place.
        PostMessageW(dialog, kAct, 0, 0);
        return TRUE;
    }
    if (message == kAct) {
        g_script->act(dialog);
        return TRUE;
    }
    // The range 800 to 915 takes in the basic boxes from 800 and the custom ones up to 900 + 15.
    // IDOK lies outside it, so a swallowing script can still close the dialog.
    if (message == WM_COMMAND && g_script->swallowBoxes && LOWORD(wParam) >= 800 && LOWORD(wParam) < 916) return TRUE;
    return 0;
}

// Sends what a button sends its parent when clicked, and returns once the dialog has handled it.
// It looks at neither the enabled nor the visible state, so a disabled button can be "clicked"
// too.
void Click(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// False for a control that does not exist as well as for a hidden one.
bool Visible(HWND dialog, int id) {
    HWND w = GetDlgItem(dialog, id);
    return w && IsWindowVisible(w);
}

// Two points are mapped because a RECT is a pair of POINTs; this turns screen coordinates into the
// dialog's client coordinates, in which rectangles of different controls can be compared.
RECT ClientRectOf(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Shared edges count as inside.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

std::u16string Caption(HWND dialog) {
    char16_t text[64] = {};
    GetWindowTextW(dialog, text, 64);
    return text;
}

class ColourDialogTest : public ::testing::Test {
protected:
    // Starts each test from a valid record with a starting colour of (1, 2, 3), a value that
    // differs from the box colours, so an unchanged result is recognisable.
    void SetUp() override {
        std::fill(custom, custom + 16, RGB(255, 255, 255));
        choose.lStructSize = sizeof choose;
        choose.rgbResult = RGB(1, 2, 3);
        choose.Flags = CC_RGBINIT | CC_ENABLEHOOK;
        choose.lpfnHook = Hook;
        choose.lpCustColors = custom;
        g_script = &script;
    }
    // The script is a member of the fixture and goes away with it, so the global must not keep
    // pointing at it.
    void TearDown() override { g_script = nullptr; }

    // The dialog reads and writes sixteen colours through lpCustColors, so the array must have
    // that size and outlive the call.
    COLORREF custom[16];
    CHOOSECOLORW choose{};
    Script script;
};

TEST_F(ColourDialogTest, HookSeesTheRecordAndTheChosenBoxColourReturns) {
    // Box 800 + 28 is pure blue; 800 + 8 pure red.
    const struct {
        DWORD flags;
        bool swallow;
        COLORREF expected;
    } cases[] = {
        {0, false, RGB(0, 0, 255)},
        {CC_FULLOPEN, false, RGB(0, 0, 255)},
        {0, true, RGB(1, 2, 3)},  // the hook took the clicks: the starting colour stays
    };
    for (const auto& c : cases) {
        choose.Flags = CC_RGBINIT | CC_ENABLEHOOK | c.flags;
        choose.rgbResult = RGB(1, 2, 3);
        // A fresh script clears initParam, so a value left by the case before cannot satisfy the
        // check below.
        script = Script{};
        script.swallowBoxes = c.swallow;
        // Shows that the posted action ran; otherwise the expectations inside it could be skipped
        // unnoticed.
        bool acted = false;
        script.act = [&](HWND dialog) {
            acted = true;
            EXPECT_EQ(u"Colour", Caption(dialog));
            // The boxes lie over their areas, which only mark the place.
            EXPECT_FALSE(Visible(dialog, COLOR_BOX1));
            EXPECT_TRUE(Inside(ClientRectOf(dialog, 800 + 47), ClientRectOf(dialog, COLOR_BOX1)));
            EXPECT_TRUE(Inside(ClientRectOf(dialog, 900 + 15), ClientRectOf(dialog, COLOR_CUSTOM1)));
            EXPECT_FALSE(Visible(dialog, pshHelp)) << "help only with CC_SHOWHELP";
            // Two boxes are clicked one after the other and the later one has to win: red first,
            // then blue, which is the expected result.
            Click(dialog, 800 + 8);
            Click(dialog, 800 + 28);
            Click(dialog, IDOK);
        };
        ASSERT_TRUE(ChooseColorW(&choose)) << c.flags;
        EXPECT_TRUE(acted);
        EXPECT_EQ(reinterpret_cast<LPARAM>(&choose), script.initParam);
        EXPECT_EQ(c.expected, choose.rgbResult) << c.flags << " " << c.swallow;
    }
}

// Runs the same steps closed, open from the start and prevented from opening. The numbers typed
// have to count in all three, even where the fields are out of sight.
TEST_F(ColourDialogTest, MixingPartOpensOnDemandUnlessPrevented) {
    const struct {
        DWORD flags;
        bool openAtStart;
        bool canOpen;
    } cases[] = {
        {0, false, true},
        {CC_FULLOPEN, true, false},
        {CC_PREVENTFULLOPEN, false, false},
    };
    for (const auto& c : cases) {
        choose.Flags = CC_RGBINIT | CC_ENABLEHOOK | c.flags;
        script.act = [&](HWND dialog) {
            RECT before{};
            GetWindowRect(dialog, &before);
            EXPECT_EQ(c.openAtStart, Visible(dialog, COLOR_RED_EDIT)) << c.flags;
            EXPECT_EQ(c.openAtStart, Visible(dialog, COLOR_CURRENT)) << c.flags;
            EXPECT_EQ(c.canOpen, IsWindowEnabled(GetDlgItem(dialog, COLOR_MIX)) != FALSE) << c.flags;
            RECT client{};
            GetClientRect(dialog, &client);
            EXPECT_EQ(c.openAtStart, client.right > ClientRectOf(dialog, COLOR_CURRENT).left) << "closed, the window ends before it";
            // The message reaches the dialog even where the button is disabled, so this also
            // checks that the dialog does not widen then.
            Click(dialog, COLOR_MIX);
            RECT after{};
            GetWindowRect(dialog, &after);
            // By the table the fields are now visible in the first two cases and still hidden
            // under CC_PREVENTFULLOPEN.
            EXPECT_EQ(c.openAtStart || c.canOpen, Visible(dialog, COLOR_RED_EDIT)) << c.flags;
            EXPECT_EQ(c.canOpen, after.right > before.right) << c.flags;
            // Typed values past 255 are taken as 255; Add fills the first custom box.
            SetDlgItemInt(dialog, COLOR_RED_EDIT, 200, FALSE);
            SetDlgItemInt(dialog, COLOR_BLUE_EDIT, 300, FALSE);
            Click(dialog, COLOR_ADD);
            Click(dialog, IDOK);
        };
        // The case before has put its colour into the first box, so the boxes are made white
        // again.
        std::fill(custom, custom + 16, RGB(255, 255, 255));
        choose.rgbResult = RGB(1, 2, 3);
        ASSERT_TRUE(ChooseColorW(&choose));
        // Green was not typed and keeps the 2 of the starting colour; the 300 typed for blue is
        // cut to 255.
        EXPECT_EQ(RGB(200, 2, 255), choose.rgbResult);
        EXPECT_EQ(RGB(200, 2, 255), custom[0]);
        EXPECT_EQ(RGB(255, 255, 255), custom[1]);
    }
}

TEST_F(ColourDialogTest, CallersTemplateByIdOrHandleIsUsed) {
    // With a null module the lookup goes to the test program's own dialog table. The pointer found
    // serves as the template handle in the second case.
    const OrvDialogResource* own = reinterpret_cast<const OrvDialogResource*>(
        FindResourceW(nullptr, MAKEINTRESOURCEW(300), RT_DIALOGW));
    ASSERT_NE(nullptr, own);
    const struct {
        DWORD flags;
        HWND instance;
    } cases[] = {
        {CC_ENABLETEMPLATE, nullptr},
        {CC_ENABLETEMPLATEHANDLE, reinterpret_cast<HWND>(const_cast<OrvDialogResource*>(own))},
    };
    for (const auto& c : cases) {
        choose.Flags = CC_RGBINIT | CC_ENABLEHOOK | c.flags;
        // The field has two meanings: the module to search with CC_ENABLETEMPLATE, the template
        // itself with CC_ENABLETEMPLATEHANDLE.
        choose.hInstance = c.instance;
        choose.lpTemplateName = MAKEINTRESOURCEW(300);
        choose.rgbResult = RGB(1, 2, 3);
        script.act = [&](HWND dialog) {
            EXPECT_EQ(u"Pick a colour", Caption(dialog));
            EXPECT_TRUE(Visible(dialog, 1201)) << "the template's own control";
            EXPECT_TRUE(Inside(ClientRectOf(dialog, 800), ClientRectOf(dialog, COLOR_BOX1)));
            EXPECT_EQ(nullptr, GetDlgItem(dialog, 900)) << "no custom area, no custom boxes";
            EXPECT_EQ(nullptr, GetDlgItem(dialog, COLOR_RED_EDIT));
            Click(dialog, 800 + 40);  // black
            Click(dialog, IDOK);
        };
        ASSERT_TRUE(ChooseColorW(&choose)) << c.flags;
        EXPECT_EQ(RGB(0, 0, 0), choose.rgbResult);
        EXPECT_EQ(reinterpret_cast<LPARAM>(&choose), script.initParam);
    }
}

// The cases are a record too short, a hook flag without a hook, a handle flag without a handle, an
// id with no template and a name with no template. Each must fail with its own error and leave the
// colour alone.
TEST_F(ColourDialogTest, WrongRecordsAndMissingTemplatesAreRefused) {
    const struct {
        DWORD size;
        DWORD flags;
        LPCCHOOKPROC hook;
        LPCWSTR name;
        DWORD error;
    } cases[] = {
        {4, 0, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {sizeof(CHOOSECOLORW), CC_ENABLEHOOK, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {sizeof(CHOOSECOLORW), CC_ENABLETEMPLATEHANDLE, Hook, nullptr, ERROR_INVALID_PARAMETER},
        {sizeof(CHOOSECOLORW), CC_ENABLETEMPLATE, Hook, MAKEINTRESOURCEW(399), ERROR_RESOURCE_NAME_NOT_FOUND},
        {sizeof(CHOOSECOLORW), CC_ENABLETEMPLATE, Hook, u"named", ERROR_RESOURCE_NAME_NOT_FOUND},
    };
    for (const auto& c : cases) {
        choose.lStructSize = c.size;
        choose.Flags = c.flags;
        choose.lpfnHook = c.hook;
        choose.lpTemplateName = c.name;
        choose.hInstance = nullptr;
        choose.rgbResult = RGB(1, 2, 3);
        // Cleared so that an error left by the case before cannot pass for this one's.
        SetLastError(0);
        EXPECT_FALSE(ChooseColorW(&choose));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(RGB(1, 2, 3), choose.rgbResult);
    }
}

}  // namespace
