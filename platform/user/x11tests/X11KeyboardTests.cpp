// Typing as people of other languages do, with real keys of the test's X server under a
// window manager: a German layout's letters and AltGr, dead keys, and characters another
// client types by mapping them onto spare keys, each landing whole in a field.
#include <gtest/gtest.h>
#include <win/controls.h>
#include <win/module.h>
#include <win/user.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "WindowManager.h"
#include "X11Input.h"
#include "X11Screen.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Named within: the x11 tests compile as one unit, where other files have names of their own.
namespace {
namespace keyboard {

using orv::test::PumpUntil;
using orv::test::RunTool;

constexpr int kDialog = 100, kField = 1001;  // tests/dialogs/test.dlg

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The field of a dialog shown under openbox, clicked into and emptied, with the keyboard
// layout asked for; the layout goes back to the American one at the end.
class TypingTest : public ::testing::Test {
protected:
    void Open(const char* layout) {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        ASSERT_TRUE(wm_.Ready());
        ASSERT_EQ(RunTool({"setxkbmap", "-layout", layout}), 0) << "setxkbmap -layout " << layout;
        layoutSet_ = true;
        // A connection opened after the layout changed reads its keys.
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        orv::test::QuietXErrors();
        ASSERT_TRUE(orv::test::ShowDialogAndClickIntoField(x_, kDialog, Quiet, kField, &dialog_, &field_));
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        if (x_) XCloseDisplay(x_);
        if (layoutSet_) RunTool({"setxkbmap", "-layout", "us"});
    }

    // Presses the keys that give `syms` in turn, each held with `held` (a modifier's symbol).
    void Keys(std::initializer_list<KeySym> syms, KeySym held = 0) {
        for (KeySym s : syms) {
            ASSERT_NE(XKeysymToKeycode(x_, s), 0) << "no key gives " << XKeysymToString(s);
            orv::test::PressKey(x_, s, held);
        }
    }

    std::u16string FieldText() {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(field_)), u'\0');
        GetWindowTextW(field_, text.data(), static_cast<int>(text.size()) + 1);
        return text;
    }

    // Serves the dialog until the field holds `expected`; what it held instead when that never came.
    ::testing::AssertionResult Holds(const std::u16string& expected) {
        if (PumpUntil([&] { return FieldText() == expected; })) return ::testing::AssertionSuccess();
        std::u16string seen = FieldText();
        std::string codes;
        for (char16_t c : seen) codes += " U+" + std::to_string(static_cast<unsigned>(c));
        return ::testing::AssertionFailure() << "the field holds" << codes << " (" << seen.size() << " units)";
    }

    orv::test::WindowManager wm_;
    ::Display* x_ = nullptr;
    HWND dialog_ = nullptr, field_ = nullptr;
    bool layoutSet_ = false;
};

TEST_F(TypingTest, AGermanLayoutsLettersAndAltGrTypeTheirCharacters) {
    Open("de");
    Keys({XK_odiaeresis, XK_adiaeresis, XK_udiaeresis, XK_ssharp});
    // AltGr+E: the euro sign, not the key's own letter.
    const KeyCode altGr = XKeysymToKeycode(x_, XK_ISO_Level3_Shift);
    ASSERT_NE(altGr, 0);
    XTestFakeKeyEvent(x_, altGr, True, CurrentTime);
    orv::test::PressKey(x_, XK_e);
    XTestFakeKeyEvent(x_, altGr, False, CurrentTime);
    // Shift still works as it did: a capital, and a symbol of a shifted digit.
    Keys({XK_o, XK_2}, XK_Shift_L);
    EXPECT_TRUE(Holds(u"\u00f6\u00e4\u00fc\u00df\u20acO\""));
}

TEST_F(TypingTest, ADeadKeyAndALetterTypeTheAccentedLetter) {
    Open("de");
    struct Case {
        KeySym dead, letter, shift;
    };
    // The German layout's acute, its grave (shifted) and its circumflex, then a capital.
    for (Case c : {Case{XK_dead_acute, XK_e, 0}, Case{XK_dead_grave, XK_a, XK_Shift_L},
                   Case{XK_dead_circumflex, XK_o, 0}}) {
        Keys({c.dead}, c.shift);
        Keys({c.letter});
    }
    Keys({XK_dead_acute});
    Keys({XK_e}, XK_Shift_L);
    EXPECT_TRUE(Holds(u"\u00e9\u00e0\u00f4\u00c9"));
}

TEST_F(TypingTest, CharactersAnotherClientTypesOnSpareKeysLandWhole) {
    Open("us");
    // xdotool maps each character the layout lacks onto a spare key for as long as it types
    // it, and maps the key back right after its press: a client reads the key's symbol when
    // told of the change, so the press must come within that time (its delay between keys,
    // halved). A machine loaded enough to hold the client longer loses the character in any
    // program, so a text that came short is typed again; a client that never reads such
    // keys fails every time. A capital so mapped comes as its small letter to every program:
    // no capitals here.
    const std::string text = "Zo\u00eb \u65e5\u672c \U0001F600!";
    const std::u16string expected = u"Zo\u00eb \u65e5\u672c \U0001F600!";
    constexpr int kTries = 3;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        SetWindowTextW(field_, u"");
        ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "150", text}, "C.UTF-8"), 0) << "xdotool type";
        // The closing "!" lies on the layout's own keys and always comes: the text is whole
        // or short once it is there.
        const bool ended = PumpUntil([&] {
            const std::u16string seen = FieldText();
            return !seen.empty() && seen.back() == u'!';
        });
        if (ended && FieldText() == expected) return;
        if (attempt == kTries) {
            EXPECT_TRUE(Holds(expected)) << "in each of " << kTries << " tries";
        } else {
            std::u16string seen = FieldText();
            std::printf("try %d came as %zu units, not %zu; typed again\n", attempt, seen.size(), expected.size());
        }
    }
}

}  // namespace keyboard
}  // namespace
