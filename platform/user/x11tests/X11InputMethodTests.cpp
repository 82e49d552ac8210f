// Japanese typed through a real input method server (uim's XIM bridge with the anthy engine,
// started by with-input-method.sh, which runs only the InputMethod tests under its locale):
// the text being composed shows at the field's caret and follows the window, and the word
// converted to kanji lands in the field.
#include <gtest/gtest.h>
#include <win/controls.h>
#include <win/module.h>
#include <win/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MessagePump.h"
#include "WindowManager.h"
#include "X11Input.h"
#include "X11Screen.h"
#include "XImagePng.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {
namespace inputmethod {

using orv::test::PumpUntil;

constexpr int kDialog = 100, kField = 1001;  // tests/dialogs/test.dlg

int g_okPressed = 0;  // the dialog's OK, pressed by Enter or a click
INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) ++g_okPressed;
    return message == WM_INITDIALOG;
}

std::u16string TextOf(HWND window) {
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)), u'\0');
    GetWindowTextW(window, text.data(), static_cast<int>(text.size()) + 1);
    return text;
}

std::string Codes(const std::u16string& text) {
    std::string codes;
    char code[16];
    for (char16_t c : text) {
        std::snprintf(code, sizeof code, " U+%04X", static_cast<unsigned>(c));
        codes += code;
    }
    return codes.empty() ? " nothing" : codes;
}

// The window that shows the composing text, when one is shown.
HWND Composition() {
    HWND found = FindWindowW(u"OrvComposition", nullptr);
    return found && IsWindowVisible(found) ? found : nullptr;
}

class InputMethodTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* modifiers = std::getenv("XMODIFIERS");
        ASSERT_TRUE(modifiers && std::strstr(modifiers, "@im=uim"))
            << "these tests run under with-input-method.sh, which starts the input method's server";
        ASSERT_TRUE(orv::UsingX11());
        ASSERT_TRUE(wm_.Ready());
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        orv::test::QuietXErrors();
        ASSERT_TRUE(orv::test::ShowDialogAndClickIntoField(x_, kDialog, Quiet, kField, &dialog_, &field_));
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        if (x_) XCloseDisplay(x_);
    }

    void Keys(std::initializer_list<KeySym> syms) {
        for (KeySym s : syms) orv::test::PressKey(x_, s);
    }

    // Serves the windows until the composition shows `expected`, which a person reads as its
    // window's text.
    ::testing::AssertionResult Composing(const std::u16string& expected) {
        if (PumpUntil([&] { return Composition() && TextOf(Composition()) == expected; }))
            return ::testing::AssertionSuccess();
        HWND shown = Composition();
        return ::testing::AssertionFailure() << (shown ? "the composition shows" + Codes(TextOf(shown)) : "no composition shows")
                                             << "; the field holds" << Codes(TextOf(field_));
    }

    // Where the field's caret lies on the X server's screen.
    POINT CaretOnScreen() {
        POINT caret{};
        GetCaretPos(&caret);
        ClientToScreen(field_, &caret);
        RECT field{}, truly = orv::test::TrueRect(x_, field_);
        GetWindowRect(field_, &field);
        return POINT{caret.x + truly.left - field.left, caret.y + truly.top - field.top};
    }

    // Whether the composition's window lies over the caret, as the X server has it.
    bool OverTheCaret() {
        HWND shown = Composition();
        if (!shown) return false;
        const RECT at = orv::test::TrueRect(x_, shown);
        const POINT caret = CaretOnScreen();
        return caret.x >= at.left && caret.x < at.left + 4 && caret.y >= at.top && caret.y < at.top + 4;
    }

    bool SaveScreen(const std::string& name) {
        RECT r = orv::test::TrueRect(x_, dialog_);
        return orv::test::WriteAreaPng(x_, DefaultRootWindow(x_), r.left, r.top, static_cast<unsigned>(r.right - r.left),
                                       static_cast<unsigned>(r.bottom - r.top),
                                       (std::string(ORV_SCREENSHOT_DIR) + "/" + name).c_str());
    }

    orv::test::WindowManager wm_;
    ::Display* x_ = nullptr;
    HWND dialog_ = nullptr, field_ = nullptr;
};

TEST_F(InputMethodTest, AWordIsComposedAtTheCaretAndItsKanjiLandInTheField) {
    SetWindowTextW(field_, u"x");
    SendMessageW(field_, EM_SETSEL, 1, 1);
    // Shift+Space turns the method's Japanese on; the romaji become kana as they come.
    orv::test::PressKey(x_, XK_space, XK_Shift_L);
    Keys({XK_n, XK_i, XK_h, XK_o});
    ASSERT_TRUE(Composing(u"\u306b\u307b")) << "n i h o";
    EXPECT_EQ(TextOf(field_), u"x") << "composing text is not the field's until it is committed";
    EXPECT_TRUE(PumpUntil([&] { return OverTheCaret(); })) << "the composition lies over the field's caret";
    EXPECT_TRUE(SaveScreen("x11-input-method-composing.png"));

    // The composition follows the window when it moves.
    RECT before{};
    GetWindowRect(dialog_, &before);
    SetWindowPos(dialog_, nullptr, before.left + 60, before.top + 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(PumpUntil([&] { return orv::test::PlacedTruly(x_, dialog_) && OverTheCaret(); }))
        << "the composition stayed behind when the window moved";

    // Space converts, Enter commits the kanji, which the field takes as typed text.
    Keys({XK_n, XK_space});
    ASSERT_TRUE(Composing(u"\u65e5\u672c")) << "n Space: the kanji offered";
    EXPECT_TRUE(SaveScreen("x11-input-method-converted.png"));
    Keys({XK_Return});
    EXPECT_TRUE(PumpUntil([&] { return TextOf(field_) == u"x\u65e5\u672c"; })) << "the field holds" << Codes(TextOf(field_));
    EXPECT_TRUE(PumpUntil([&] { return !Composition(); })) << "the composition went with the commit";
    // Enter committed the word and did nothing else: the dialog's default button was not pressed.
    EXPECT_EQ(g_okPressed, 0);
}

}  // namespace inputmethod
}  // namespace
