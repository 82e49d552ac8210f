// Dialogs from the templates compiled into this program: layout in dialog units, the
// dialog keys of IsDialogMessage, the item functions, and modal loops that end from
// inside deeper ones.
#include <win/error.h>
#include <win/module.h>
#include <win/controls.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kSettings = 100;  // tests/dialogs/test.dlg
constexpr int kName = 1001, kRemember = 1002, kLow = 1003, kHigh = 1004, kPaper = 1005;

struct Log {
    std::vector<std::pair<int, int>> commands;  // id, code
    LPARAM initParam = 0;
    HWND initFocus = nullptr;
    std::function<void(HWND, int)> onCommand;
};
Log* g_log = nullptr;

INT_PTR CALLBACK Recorder(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!g_log) return FALSE;
    if (message == WM_INITDIALOG) {
        g_log->initParam = lParam;
        g_log->initFocus = reinterpret_cast<HWND>(wParam);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        // The buttons' clicks; the edit field's own notifications are not what these tests watch.
        if (HIWORD(wParam) == BN_CLICKED) g_log->commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        if (g_log->onCommand) g_log->onCommand(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { g_log = &log_; }
    void TearDown() override {
        if (dialog_) DestroyWindow(dialog_);
        g_log = nullptr;
    }
    HWND Open() {
        dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), nullptr, Recorder, 42);
        EXPECT_NE(dialog_, nullptr);
        return dialog_;
    }
    // A key as the dialog's message loop would hand it to IsDialogMessage.
    BOOL Key(UINT vk, UINT message = WM_KEYDOWN) {
        MSG msg{GetFocus(), message, vk, 0, 0, {}};
        return IsDialogMessageW(dialog_, &msg);
    }
    int FocusId() const { return GetDlgCtrlID(GetFocus()); }

    Log log_;
    HWND dialog_ = nullptr;
};

// A child that holds controls of its own (WS_EX_CONTROLPARENT) gives Tab its controls in
// its place, at any depth, while it is shown; a hidden one is passed over whole.
TEST_F(DialogTest, TabGoesThroughTheControlsOfWindowsThatHoldTheirOwn) {
    Open();
    auto holder = [](HWND parent) {
        return CreateWindowExW(WS_EX_CONTROLPARENT, u"Static", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 50,
                               parent, nullptr, nullptr, nullptr);
    };
    auto button = [](HWND parent, int id) {
        return CreateWindowExW(0, u"Button", u"b", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND outer = holder(dialog_);
    HWND a = button(outer, 2001);
    HWND b = button(holder(outer), 2002);
    HWND c = button(outer, 2003);
    HWND hidden = holder(dialog_);
    button(hidden, 2004);
    ShowWindow(hidden, SW_HIDE);
    SetFocus(GetDlgItem(dialog_, IDCANCEL));
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(Key(VK_TAB));
        order.push_back(FocusId());
    }
    EXPECT_EQ(order, (std::vector<int>{2001, 2002, 2003, kName, kRemember}));
    EXPECT_EQ(GetNextDlgTabItem(dialog_, b, TRUE), a);
    EXPECT_EQ(GetNextDlgTabItem(dialog_, c, FALSE), GetDlgItem(dialog_, kName));
}

TEST_F(DialogTest, TemplateGivesTitleSizeControlsAndTheFirstFocus) {
    Open();
    char16_t title[64] = {};
    GetWindowTextW(dialog_, title, 64);
    EXPECT_EQ(std::u16string(title), u"Print settings");
    RECT client, units{0, 0, 186, 120};
    GetClientRect(dialog_, &client);
    MapDialogRect(dialog_, &units);
    EXPECT_EQ(client.right, units.right);
    EXPECT_EQ(client.bottom, units.bottom);
    EXPECT_GT(units.right, 186);  // dialog units are larger than pixels at 9 points
    EXPECT_EQ(log_.initParam, 42);
    EXPECT_EQ(log_.initFocus, GetDlgItem(dialog_, kName));
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog_, kName));
    char16_t cls[32] = {};
    GetClassNameW(GetDlgItem(dialog_, kPaper), cls, 32);
    EXPECT_EQ(std::u16string(cls), u"ComboBox");
    EXPECT_EQ(SendMessageW(dialog_, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(dialog_, IDOK), WM_GETFONT, 0, 0)),
              reinterpret_cast<HFONT>(SendMessageW(dialog_, WM_GETFONT, 0, 0)));
}

TEST_F(DialogTest, TabMovesFocusInTemplateOrderAndArrowsWithinTheGroup) {
    Open();
    std::vector<int> order;
    for (int i = 0; i < 7; ++i) {
        order.push_back(FocusId());
        EXPECT_TRUE(Key(VK_TAB));
    }
    EXPECT_EQ(order, (std::vector<int>{kName, kRemember, kLow, kPaper, IDOK, IDCANCEL, kName}));
    EXPECT_EQ(GetNextDlgTabItem(dialog_, GetDlgItem(dialog_, kName), TRUE), GetDlgItem(dialog_, IDCANCEL));

    SetFocus(GetDlgItem(dialog_, kLow));
    log_.commands.clear();
    Key(VK_DOWN);  // onto the next automatic radio button, which checks it
    EXPECT_EQ(FocusId(), kHigh);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kHigh), BST_CHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kLow), BST_UNCHECKED);
    EXPECT_EQ(log_.commands, (std::vector<std::pair<int, int>>{{kHigh, BN_CLICKED}}));
    Key(VK_DOWN);  // the group wraps
    EXPECT_EQ(FocusId(), kLow);
}

TEST_F(DialogTest, EnterEscapeAndMnemonics) {
    Open();
    struct Case {
        int focus;
        UINT message;
        UINT key;
        std::vector<std::pair<int, int>> commands;
        int focusAfter;
    };
    const std::vector<Case> cases = {
        {kName, WM_KEYDOWN, VK_RETURN, {{IDOK, BN_CLICKED}}, kName},
        {IDCANCEL, WM_KEYDOWN, VK_RETURN, {{IDCANCEL, BN_CLICKED}}, IDCANCEL},  // the focused push button
        {kName, WM_KEYDOWN, VK_ESCAPE, {{IDCANCEL, BN_CLICKED}}, kName},
        {IDOK, WM_SYSCHAR, u'n', {}, kName},                               // a label leads to the next control
        {kName, WM_SYSCHAR, u'r', {{kRemember, BN_CLICKED}}, kRemember},   // a check box is clicked
        {IDOK, WM_CHAR, u'h', {{kHigh, BN_CLICKED}}, kHigh},               // no Alt needed off an edit field
        {kName, WM_CHAR, u'h', {}, kName},                                 // an edit field takes the letter
    };
    for (const Case& c : cases) {
        SetFocus(GetDlgItem(dialog_, c.focus));
        log_.commands.clear();
        EXPECT_TRUE(Key(c.key, c.message));
        EXPECT_EQ(log_.commands, c.commands) << c.key;
        EXPECT_EQ(FocusId(), c.focusAfter) << c.key;
    }
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRemember), BST_CHECKED);
    // An edit field reached by its label's letter has its text selected, so typing replaces it.
    SetDlgItemTextW(dialog_, kName, u"proposed");
    SetFocus(GetDlgItem(dialog_, IDOK));
    Key(u'n', WM_SYSCHAR);
    DWORD from = 1, to = 0;
    SendDlgItemMessageW(dialog_, kName, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 8u);
    EnableWindow(GetDlgItem(dialog_, IDOK), FALSE);
    SetFocus(GetDlgItem(dialog_, kName));
    log_.commands.clear();
    Key(VK_RETURN);  // a disabled default button is not pressed
    EXPECT_TRUE(log_.commands.empty());
}

TEST_F(DialogTest, ItemFunctions) {
    Open();
    EXPECT_TRUE(SetDlgItemTextW(dialog_, kName, u"  -42 "));
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dialog_, kName, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    EXPECT_EQ(GetDlgItemInt(dialog_, kName, &ok, FALSE), 0u);  // unsigned: no sign
    EXPECT_FALSE(ok);
    SetDlgItemInt(dialog_, kName, 4000000000u, FALSE);
    EXPECT_EQ(GetDlgItemInt(dialog_, kName, &ok, FALSE), 4000000000u);
    EXPECT_EQ(GetDlgItemInt(dialog_, kName, &ok, TRUE), 0u);  // too large for a signed value
    EXPECT_FALSE(ok);
    char text[4] = {};
    EXPECT_EQ(GetDlgItemTextA(dialog_, kName, text, 4), 3u);
    EXPECT_STREQ(text, "400");
    EXPECT_TRUE(CheckRadioButton(dialog_, kLow, kHigh, kHigh));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kLow), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kHigh), BST_CHECKED);
    EXPECT_TRUE(CheckDlgButton(dialog_, kRemember, BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog_, kRemember), BST_CHECKED);
    EXPECT_EQ(SendDlgItemMessageW(dialog_, kPaper, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"A4")), 0);
    EXPECT_FALSE(SetDlgItemTextW(dialog_, 4242, u"none"));
}

TEST_F(DialogTest, TemplatesAreFoundAsDialogResourcesOnly) {
    HMODULE self = GetModuleHandleW(nullptr);
    EXPECT_NE(FindResourceW(self, MAKEINTRESOURCEW(kSettings), RT_DIALOGW), nullptr);
    EXPECT_NE(FindResourceA(self, MAKEINTRESOURCEA(kSettings), RT_DIALOGA), nullptr);
    SetLastError(0);
    EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(4242), RT_DIALOGW), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(self, MAKEINTRESOURCEW(kSettings), MAKEINTRESOURCEW(6)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    EXPECT_EQ(FindResourceW(self, u"named", RT_DIALOGW), nullptr);
}

TEST_F(DialogTest, ModalDialogsEndFromInitFromAMessageAndFromInsideADeeperLoop) {
    // Ended while it initialises: never shown, the result comes back at once.
    static INT_PTR (*endAtInit)(HWND, UINT, WPARAM, LPARAM) = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) EndDialog(d, 5);
        return FALSE;
    };
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), nullptr, endAtInit, 0), 5);

    // The outer dialog opens an inner one on a command; the inner one ends the outer one
    // and then itself; both loops return, the inner first.
    static HWND outer = nullptr;
    static std::vector<std::string> steps;
    static INT_PTR (*inner)(HWND, UINT, WPARAM, LPARAM) = [](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            PostMessageW(d, WM_COMMAND, IDOK, 0);
            return TRUE;
        }
        if (m == WM_COMMAND) {
            EndDialog(outer, 7);
            EndDialog(d, 3);
            return TRUE;
        }
        return FALSE;
    };
    static INT_PTR (*outerProc)(HWND, UINT, WPARAM, LPARAM) = [](HWND d, UINT m, WPARAM w, LPARAM) -> INT_PTR {
        if (m == WM_INITDIALOG) {
            outer = d;
            PostMessageW(d, WM_COMMAND, kRemember, 0);
            return TRUE;
        }
        if (m == WM_COMMAND && LOWORD(w) == kRemember) {
            INT_PTR r = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), d, inner, 0);
            steps.push_back("inner " + std::to_string(r));
            return TRUE;
        }
        return FALSE;
    };
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kSettings), nullptr, outerProc, 0);
    steps.push_back("outer " + std::to_string(result));
    EXPECT_EQ(steps, (std::vector<std::string>{"inner 3", "outer 7"}));
    EXPECT_FALSE(IsWindow(outer));
    EXPECT_EQ(DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(999), nullptr, Recorder, 0), -1);
}

TEST_F(DialogTest, ClosingTheDialogAsksForCancel) {
    Open();
    SendMessageW(dialog_, WM_CLOSE, 0, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(log_.commands, (std::vector<std::pair<int, int>>{{IDCANCEL, BN_CLICKED}}));
}

}  // namespace
