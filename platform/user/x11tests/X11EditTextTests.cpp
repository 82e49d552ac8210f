// Text in a field as a person edits it with real keys on an X server under a window manager:
// a password stays off the clipboard whatever key asks for it, Backspace takes back an emoji
// whole, and right-to-left letters keep their order while some of them are selected.
#include <gtest/gtest.h>
#include <win/controls.h>
#include <win/memory.h>
#include <win/module.h>
#include <win/user.h>

#include <cstring>
#include <string>
#include <vector>

#include "MessagePump.h"
#include "WindowManager.h"
#include "X11Input.h"
#include "X11Screen.h"
#include "XImagePng.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/keysym.h>

// Named within: the x11 tests compile as one unit, where other files have names of their own.
namespace {
namespace edittext {

using orv::test::PumpUntil;

constexpr int kDialog = 100, kName = 1001, kOwn = 2001;  // tests/dialogs/test.dlg

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// A field of its own style on a dialog shown under openbox, clicked into, with the keys.
class EditTextTest : public ::testing::Test {
protected:
    void Open(DWORD style, const std::u16string& text) {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        ASSERT_TRUE(wm_.Ready());
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        orv::test::QuietXErrors();
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDialog), nullptr, Quiet, 0);
        ASSERT_NE(dialog_, nullptr);
        // The field takes the name field's place, wider, in the dialog's font.
        HWND name = GetDlgItem(dialog_, kName);
        RECT r{};
        GetWindowRect(name, &r);
        MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&r), 2);
        ShowWindow(name, SW_HIDE);
        field_ = CreateWindowExW(WS_EX_CLIENTEDGE, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                                 r.left, r.top, r.right - r.left + 40, r.bottom - r.top + 4, dialog_,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(kOwn)), nullptr, nullptr);
        ASSERT_NE(field_, nullptr);
        SendMessageW(field_, WM_SETFONT, SendMessageW(dialog_, WM_GETFONT, 0, 0), TRUE);
        ShowWindow(dialog_, SW_SHOW);
        ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x_, field_); })) << "the field drawn";
        ASSERT_TRUE(PumpUntil([&] { return orv::test::PlacedTruly(x_, dialog_); })) << "the dialog placed";
        orv::test::ClickCentre(x_, field_);
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == field_; })) << "the field never took the focus";
        ASSERT_TRUE(PumpUntil([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(x_, &focus, &revert);
            return focus == orv::X11WindowOf(dialog_);
        })) << "the window manager never gave the dialog the keys";
    }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        if (x_) XCloseDisplay(x_);
    }

    void Press(KeySym key, KeySym held = 0, int times = 1) {
        for (int i = 0; i < times; ++i) orv::test::PressKey(x_, key, held);
    }
    // Presses key with both modifiers held.
    void PressWithTwo(KeySym key, KeySym first, KeySym second) {
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, first), True, CurrentTime);
        orv::test::PressKey(x_, key, second);
        XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, first), False, CurrentTime);
        XSync(x_, False);
    }

    std::u16string FieldText() const {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(field_)), u'\0');
        GetWindowTextW(field_, text.data(), static_cast<int>(text.size()) + 1);
        return text;
    }
    DWORD SelEnd() const {
        DWORD start = 0, end = 0;
        SendMessageW(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return end;
    }
    DWORD SelStart() const {
        DWORD start = 0, end = 0;
        SendMessageW(field_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return start;
    }
    ::testing::AssertionResult Holds(const std::u16string& expected) {
        if (PumpUntil([&] { return FieldText() == expected; })) return ::testing::AssertionSuccess();
        std::string codes;
        for (char16_t c : FieldText()) codes += " U+" + std::to_string(static_cast<unsigned>(c));
        return ::testing::AssertionFailure() << "the field holds" << codes;
    }
    // Serves the keys pressed until the caret, or the selection's ends, come where asked.
    ::testing::AssertionResult SelectionIs(DWORD start, DWORD end) {
        if (PumpUntil([&] { return SelStart() == start && SelEnd() == end; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the selection is " << SelStart() << ".." << SelEnd() << ", not "
                                             << start << ".." << end;
    }
    bool SaveShot(const char* name) {
        PumpUntil([] { return false; }, std::chrono::milliseconds(300));  // queued paints reach the screen
        RECT client{};
        GetClientRect(dialog_, &client);
        return orv::test::WriteAreaPng(x_, orv::X11WindowOf(dialog_), 0, 0, static_cast<unsigned>(client.right),
                                       static_cast<unsigned>(client.bottom),
                                       (std::string(ORV_SCREENSHOT_DIR) + "/" + name).c_str());
    }

    orv::test::WindowManager wm_;
    ::Display* x_ = nullptr;
    HWND dialog_ = nullptr, field_ = nullptr;
};

std::u16string ClipboardText(HWND owner) {
    std::u16string held;
    if (!OpenClipboard(owner)) return u"(no clipboard)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const char16_t*>(GlobalLock(data))) held = p;
        GlobalUnlock(data);
    }
    CloseClipboard();
    return held;
}

void PutOnClipboard(HWND owner, const std::u16string& text) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(data);
    SetClipboardData(CF_UNICODETEXT, data);
    CloseClipboard();
}

TEST_F(EditTextTest, APasswordStaysOffTheClipboardWhateverKeyAsks) {
    Open(ES_PASSWORD | ES_AUTOHSCROLL, u"");
    for (KeySym k : {XK_s, XK_e, XK_c, XK_r, XK_e, XK_t}) Press(k);
    ASSERT_TRUE(Holds(u"secret"));
    PutOnClipboard(dialog_, u"before");
    struct Keys {
        const char* name;
        KeySym key, held;
    } keys[] = {{"Ctrl+C", XK_c, XK_Control_L},
                {"Ctrl+Insert", XK_Insert, XK_Control_L},
                {"Ctrl+X", XK_x, XK_Control_L},
                {"Shift+Delete", XK_Delete, XK_Shift_L}};
    for (const Keys& k : keys) {
        Press(XK_a, XK_Control_L);  // everything selected
        ASSERT_TRUE(SelectionIs(0, 6)) << k.name;
        Press(k.key, k.held);
        // A key typed after it tells that it was served: the caret goes to the end.
        Press(XK_End);
        ASSERT_TRUE(SelectionIs(6, 6)) << "after " << k.name;
        EXPECT_EQ(FieldText(), u"secret") << k.name << " changed the field";
        EXPECT_EQ(ClipboardText(dialog_), u"before") << k.name << " put the password on the clipboard";
    }
}

// The text kept and shown after one Backspace behind an emoji with a skin tone and behind a
// family joined by ZWJ: the emoji goes whole, nothing of it left as a box.
TEST_F(EditTextTest, BackspaceTakesBackAWholeEmoji) {
    const std::u16string thumb = u"\U0001F44D\U0001F3FD", family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467";
    Open(ES_AUTOHSCROLL, u"ok " + thumb + family);
    Press(XK_End);
    Press(XK_BackSpace);
    ASSERT_TRUE(Holds(u"ok " + thumb));
    Press(XK_BackSpace);
    ASSERT_TRUE(Holds(u"ok "));
    // Left and Right step over a whole emoji too; the accent stays on its letter.
    SetWindowTextW(field_, (u"e\u0301" + thumb + u"!").c_str());
    Press(XK_Home);
    std::vector<DWORD> stops;
    for (int i = 0; i < 3; ++i) {
        Press(XK_Right);
        const DWORD before = stops.empty() ? 0 : stops.back();
        PumpUntil([&] { return SelEnd() != before; });
        stops.push_back(SelEnd());
    }
    EXPECT_EQ(stops, (std::vector<DWORD>{2, 6, 7}));
    Press(XK_Left, XK_Shift_L);
    Press(XK_Left, XK_Shift_L);
    EXPECT_TRUE(SelectionIs(2, 7));
    Press(XK_BackSpace);
    EXPECT_TRUE(Holds(u"e\u0301"));
    Press(XK_BackSpace);  // a letter with a mark: the mark goes first
    EXPECT_TRUE(Holds(u"e"));
    SetWindowTextW(field_, (u"ok " + thumb + family).c_str());
    Press(XK_End);
    Press(XK_BackSpace);
    ASSERT_TRUE(Holds(u"ok " + thumb));
    EXPECT_TRUE(SaveShot("x11-edit-emoji-backspace.png"));
}

// "abc " + three Hebrew letters + " def": the Hebrew word runs right to left. With its first
// two letters selected (Shift+Right, in the order typed), every letter stays where it was
// drawn unselected, the highlight lies over the right two thirds of the word, and the caret
// moves leftwards through it.
TEST_F(EditTextTest, ARightToLeftWordKeepsItsOrderWhileSelected) {
    const std::u16string text = u"abc \u05D0\u05D1\u05D2 def";
    Open(ES_AUTOHSCROLL | ES_NOHIDESEL, text);
    Press(XK_Home);
    std::vector<int> caretX;
    for (int i = 0; i <= 7; ++i) {
        ASSERT_TRUE(SelectionIs(static_cast<DWORD>(i), static_cast<DWORD>(i)));
        POINT p{};
        GetCaretPos(&p);
        caretX.push_back(p.x);
        if (i < 7) Press(XK_Right);
    }
    // Logical order, places by the runs: after "abc " the caret jumps to the word's right
    // end, then goes leftwards letter by letter, then back to the right end before " def".
    EXPECT_GT(caretX[4], caretX[3]);
    EXPECT_LT(caretX[5], caretX[4]);
    EXPECT_LT(caretX[6], caretX[5]);
    EXPECT_GT(caretX[7], caretX[5]);
    EXPECT_LT(caretX[3], caretX[6]);

    Press(XK_Home);
    Press(XK_Right, 0, 4);
    ASSERT_TRUE(SelectionIs(4, 4));
    UpdateWindow(dialog_);
    const orv::WindowPixels plain = orv::CaptureWindow(dialog_);
    Press(XK_Right, XK_Shift_L, 2);
    ASSERT_TRUE(SelectionIs(4, 6));
    UpdateWindow(dialog_);
    const orv::WindowPixels selected = orv::CaptureWindow(dialog_);
    ASSERT_EQ(plain.pixels.size(), selected.pixels.size());

    // The highlight is a box; the letters are ink, whatever differs from the ground they
    // stand on: the field's outside the box, the highlight's within. They lie at the same
    // pixels in both pictures.
    RECT r{};
    GetClientRect(field_, &r);
    MapWindowPoints(field_, dialog_, reinterpret_cast<POINT*>(&r), 2);
    POINT corner{0, 0};
    ClientToScreen(dialog_, &corner);
    RECT outer{};
    GetWindowRect(dialog_, &outer);
    const int bx = corner.x - outer.left, by = corner.y - outer.top;
    auto rgb = [](COLORREF c) {
        return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
    };
    const uint32_t ground = rgb(GetSysColor(COLOR_WINDOW)), highlight = rgb(GetSysColor(COLOR_HIGHLIGHT));
    auto pixel = [&](const orv::WindowPixels& picture, int x, int y) {
        const size_t at =
            static_cast<size_t>(by + y) * static_cast<size_t>(picture.width) + static_cast<size_t>(bx + x);
        return at < picture.pixels.size() ? picture.pixels[at] & 0xFFFFFF : ground;
    };
    int lit = 0, litLeft = r.right, litRight = r.left, litTop = r.bottom, litBottom = r.top;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (pixel(selected, x, y) == highlight) {
                ++lit;
                litLeft = std::min(litLeft, x), litRight = std::max(litRight, x);
                litTop = std::min(litTop, y), litBottom = std::max(litBottom, y);
            }
    int differ = 0, inked = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            const bool inBox = x >= litLeft && x <= litRight && y >= litTop && y <= litBottom;
            const bool before = pixel(plain, x, y) != ground;
            const bool after = pixel(selected, x, y) != (inBox ? highlight : ground);
            inked += before;
            differ += before != after;
        }
    EXPECT_GT(inked, 0) << "no letters drawn";
    EXPECT_EQ(differ, 0) << "letters moved when selected";
    ASSERT_GT(lit, 0) << "no highlight drawn";
    // The highlight spans the word's two rightmost letters: from the caret's place between
    // the second and third letter to the word's right end.
    const POINT fieldOrigin{r.left, r.top};
    EXPECT_NEAR(litLeft - fieldOrigin.x, caretX[6], 1);
    EXPECT_NEAR(litRight + 1 - fieldOrigin.x, caretX[4], 1);
    EXPECT_TRUE(SaveShot("x11-edit-rtl-selection.png"));
}

}  // namespace edittext
}  // namespace
