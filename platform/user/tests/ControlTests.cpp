// The standard controls as their parent sees them: for each control the notifications
// that callers rely on, in a table of actions and what the parent heard.
#include <win/codepage.h>
#include <win/chartext.h>
#include <win/controls.h>
#include <win/gdibitmap.h>
#include <win/memory.h>
#include <win/sync.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Heard {
    UINT message;
    int id;
    int code;
    bool operator==(const Heard&) const = default;
};

std::vector<Heard> g_heard;

LRESULT CALLBACK ControlParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_heard.push_back({message, LOWORD(wParam), HIWORD(wParam)});
    if (message == WM_HSCROLL || message == WM_VSCROLL)
        g_heard.push_back({message, GetDlgCtrlID(reinterpret_cast<HWND>(lParam)), LOWORD(wParam)});
    return DefWindowProcW(window, message, wParam, lParam);
}

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        orv::RegisterStandardClasses();
        WNDCLASSW wc{};
        wc.lpfnWndProc = ControlParentProc;
        wc.lpszClassName = u"ControlTestParent";
        RegisterClassW(&wc);
        parent_ = CreateWindowExW(0, u"ControlTestParent", u"parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                  nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent_, nullptr);
        g_heard.clear();
    }
    void TearDown() override { DestroyWindow(parent_); }

    HWND Make(const char16_t* cls, DWORD style, int id, const char16_t* text = u"", int w = 120, int h = 24) {
        HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 10, 10, w, h, parent_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        EXPECT_NE(control, nullptr) << static_cast<const void*>(cls);
        g_heard.clear();
        return control;
    }
    static std::vector<Heard> Take() {
        std::vector<Heard> out;
        out.swap(g_heard);
        return out;
    }
    static Heard Command(int id, int code) { return {WM_COMMAND, id, code}; }

    HWND parent_ = nullptr;
};

TEST_F(ControlTest, ButtonsChangeStateThenSayClicked) {
    struct Case {
        DWORD style;
        int clicks;
        LRESULT check;
    };
    const Case cases[] = {
        {BS_PUSHBUTTON, 1, BST_UNCHECKED}, {BS_CHECKBOX, 1, BST_UNCHECKED},   {BS_AUTOCHECKBOX, 1, BST_CHECKED},
        {BS_AUTOCHECKBOX, 2, BST_UNCHECKED}, {BS_AUTO3STATE, 2, BST_INDETERMINATE}, {BS_AUTO3STATE, 3, BST_UNCHECKED},
        {BS_AUTORADIOBUTTON, 2, BST_CHECKED},
    };
    for (const Case& c : cases) {
        HWND button = Make(u"Button", c.style, 7, u"&Go");
        for (int i = 0; i < c.clicks; ++i) SendMessageW(button, BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(button, BM_GETCHECK, 0, 0), c.check) << c.style;
        EXPECT_EQ(Take(), std::vector<Heard>(static_cast<size_t>(c.clicks), Command(7, BN_CLICKED))) << c.style;
        DestroyWindow(button);
    }
}

TEST_F(ControlTest, ButtonClickNeedsPressAndReleaseInsideAndAnEnabledButton) {
    HWND button = Make(u"Button", BS_PUSHBUTTON, 9, u"OK", 80, 24);
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(Take(), std::vector<Heard>{Command(9, BN_CLICKED)});
    SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(button, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 5));
    SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(200, 5));  // released outside: no click
    EXPECT_TRUE(Take().empty());
    SendMessageW(button, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageW(button, WM_KEYUP, VK_SPACE, 0);
    EXPECT_EQ(Take(), std::vector<Heard>{Command(9, BN_CLICKED)});
    EnableWindow(button, FALSE);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_TRUE(Take().empty());
}

// A 16 x 16 icon of one colour, every pixel opaque.
HICON SolidIcon(uint32_t colour) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* imageBits = nullptr;
    void* maskBits = nullptr;
    HBITMAP image = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &imageBits, nullptr, 0);
    HBITMAP mask = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &maskBits, nullptr, 0);
    if (!image || !mask) return nullptr;
    std::fill_n(static_cast<uint32_t*>(imageBits), 256, colour);
    std::fill_n(static_cast<uint32_t*>(maskBits), 256, 0u);
    ICONINFO parts{TRUE, 0, 0, mask, image};
    HICON icon = CreateIconIndirect(&parts);
    DeleteObject(image);
    DeleteObject(mask);
    return icon;
}

TEST_F(ControlTest, AButtonDrawsItsIconAloneCentredOrBesideItsTextAndGreyWhenDisabled) {
    HICON red = SolidIcon(0xFF0000);
    ASSERT_NE(red, nullptr);
    struct Case {
        DWORD style;
        bool enabled;
        bool centred;  // else left of the text, the two centred together
    } cases[] = {{BS_ICON, true, true}, {0, true, false}, {BS_ICON, false, true}};
    for (const Case& c : cases) {
        HWND button = Make(u"Button", BS_PUSHBUTTON | c.style, 7, u"&Licence", 120, 32);
        EXPECT_EQ(SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(red)), 0);
        EXPECT_EQ(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(red));
        EnableWindow(button, c.enabled);
        UpdateWindow(parent_);
        orv::WindowPixels shot = orv::CaptureWindow(parent_);
        RECT face, top;
        GetWindowRect(button, &face);
        GetWindowRect(parent_, &top);
        OffsetRect(&face, -top.left, -top.top);
        // Where the icon's colour lies, and whether text lies right of it.
        RECT icon{face.right, face.bottom, face.left, face.top};
        int textRight = 0;
        auto at = [&](LONG x, LONG y) { return shot.pixels.at(static_cast<size_t>(y) * shot.width + x) & 0xFFFFFF; };
        for (LONG y = face.top; y < face.bottom; ++y)
            for (LONG x = face.left; x < face.right; ++x) {
                if (at(x, y) == 0xFF0000)
                    icon = {std::min(icon.left, x), std::min(icon.top, y), std::max(icon.right, x + 1),
                            std::max(icon.bottom, y + 1)};
                const uint32_t v = at(x, y);  // the text's dark strokes, right of the middle
                if ((v >> 16) < 128 && ((v >> 8) & 0xFF) < 128 && (v & 0xFF) < 128 && x > face.left + 60 &&
                    x < face.right - 4 && y > face.top + 4 && y < face.bottom - 4)
                    ++textRight;
            }
        const std::string name = std::to_string(c.style) + (c.enabled ? " enabled" : " disabled");
        if (!c.enabled) {
            EXPECT_GE(icon.left, icon.right) << name << ": a disabled button shows its icon in colour";
            const uint32_t middle = at((face.left + face.right) / 2, (face.top + face.bottom) / 2);
            const uint32_t r = middle >> 16, g = (middle >> 8) & 0xFF, b = middle & 0xFF;
            EXPECT_TRUE(r == g && g == b && RGB(r, g, b) != GetSysColor(COLOR_BTNFACE))
                << name << ": no grey icon at the middle but " << std::hex << middle;
        } else {
            ASSERT_EQ(icon.right - icon.left, 16) << name;
            EXPECT_EQ(icon.bottom - icon.top, 16) << name;
            const LONG centre = (face.left + face.right) / 2, iconCentre = (icon.left + icon.right) / 2;
            EXPECT_EQ(std::abs((face.top + face.bottom) / 2 - (icon.top + icon.bottom) / 2) <= 1, true) << name;
            if (c.centred) {
                EXPECT_LE(std::abs(centre - iconCentre), 1) << name;
                EXPECT_EQ(textRight, 0) << name << ": an icon-only button shows its text";
            } else {
                EXPECT_LT(iconCentre, centre - 16) << name << ": the icon is not left of the text";
                EXPECT_GT(textRight, 0) << name << ": the text is missing";
            }
        }
        DestroyWindow(button);
    }
    EXPECT_TRUE(DestroyIcon(red));
}

// A dialog's group box and labels come before the controls they frame, so they lie above
// them: a click passes through them to the control beneath, and reaches the frame only
// where nothing else lies.
TEST_F(ControlTest, ClicksPassThroughGroupBoxesAndLabelsToTheControlsBeneath) {
    struct Case {
        const char16_t* cls;
        DWORD style;
        bool passes;
    } cases[] = {
        {u"Button", BS_GROUPBOX, true},
        {u"Static", SS_LEFT, true},
        {u"Static", SS_LEFT | SS_NOTIFY, false},
        {u"Button", BS_PUSHBUTTON, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        HWND frame = CreateWindowExW(0, c.cls, u"Frame", WS_CHILD | WS_VISIBLE | c.style, 10, 10, 300, 200, parent_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), nullptr, nullptr);
        HWND check = CreateWindowExW(0, u"Button", u"Inside", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 30, 40, 120, 20,
                                     parent_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(2)), nullptr, nullptr);
        POINT inside{60, 50}, beside{250, 150};
        ClientToScreen(parent_, &inside);
        ClientToScreen(parent_, &beside);
        EXPECT_EQ(WindowFromPoint(inside), c.passes ? check : frame);
        EXPECT_EQ(WindowFromPoint(beside), c.passes ? parent_ : frame);
        DestroyWindow(check);
        DestroyWindow(frame);
    }
}

TEST_F(ControlTest, AutomaticRadioButtonsClearTheOthersOfTheirGroup) {
    HWND a = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 1, u"A");
    HWND b = Make(u"Button", BS_AUTORADIOBUTTON, 2, u"B");
    HWND c = Make(u"Button", BS_AUTORADIOBUTTON | WS_GROUP, 3, u"C");  // the next group
    SendMessageW(a, BM_CLICK, 0, 0);
    SendMessageW(c, BM_CLICK, 0, 0);
    SendMessageW(b, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(c, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(Take(), (std::vector<Heard>{Command(1, BN_CLICKED), Command(3, BN_CLICKED), Command(2, BN_CLICKED)}));
}

TEST_F(ControlTest, EditSaysUpdateAndChangeForEveryChangeAndMaxTextAtItsLimit) {
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL | WS_BORDER, 5, u"start");
    EXPECT_TRUE(Take().empty());  // the text it was made with is no change
    SetFocus(edit);
    EXPECT_EQ(Take(), std::vector<Heard>{Command(5, EN_SETFOCUS)});
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, u'x', 0);
    EXPECT_EQ(Take(), (std::vector<Heard>{Command(5, EN_UPDATE), Command(5, EN_CHANGE)}));
    char16_t text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"x");
    SetWindowTextW(edit, u"abc");
    EXPECT_EQ(Take(), (std::vector<Heard>{Command(5, EN_UPDATE), Command(5, EN_CHANGE)}));
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    SendMessageW(edit, EM_SETSEL, 3, 3);
    SendMessageW(edit, WM_CHAR, u'd', 0);
    Take();
    SendMessageW(edit, WM_CHAR, u'e', 0);
    EXPECT_EQ(Take(), std::vector<Heard>{Command(5, EN_MAXTEXT)});
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), TRUE);
    EXPECT_EQ(SendMessageW(edit, EM_UNDO, 0, 0), TRUE);
    GetWindowTextW(edit, text, 16);
    EXPECT_EQ(std::u16string(text), u"abc");
    SetFocus(parent_);
    EXPECT_EQ(Take().back(), Command(5, EN_KILLFOCUS));
}

// An 8-bit caller sizes its buffer by the length an edit gives it: that length counts the
// bytes of the caller's code page, so the text reaches it whole, and a short buffer takes
// whole characters only.
TEST_F(ControlTest, AnEditsTextReachesAnEightBitCallerWhole) {
    const std::u16string title = u"\u6771\u4EAC\u90FD\u5E81 \u672C\u793E \U00020BB7";
    struct Case {
        UINT codePage;
        std::string bytes;
    } cases[] = {
        {932, "\x93\x8C\x8B\x9E\x93\x73\x92\xA1 \x96\x7B\x8E\xD0 ?"},
        {CP_UTF8, orv::WideToUtf8(title)},
    };
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL, 7, title.c_str());
    for (const Case& c : cases) {
        orv::SetAnsiCodePage(c.codePage);
        const int length = GetWindowTextLengthA(edit);
        EXPECT_GE(length, static_cast<int>(c.bytes.size())) << c.codePage;
        std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
        text.resize(static_cast<size_t>(GetWindowTextA(edit, text.data(), length + 1)));
        EXPECT_EQ(text, c.bytes) << c.codePage;
        for (int room = 1; room <= static_cast<int>(c.bytes.size()); ++room) {
            std::string cut(static_cast<size_t>(room), '\x7F');
            const int n = GetWindowTextA(edit, cut.data(), room);
            ASSERT_GE(n, 0);
            EXPECT_EQ(cut.substr(0, static_cast<size_t>(n)),
                      c.bytes.substr(0, orv::WholeCharacters(c.bytes.data(), c.bytes.size(), static_cast<size_t>(room - 1))))
                << c.codePage << " room " << room;
        }
    }
    orv::SetAnsiCodePage(0);
}

// A double-click selects the word under the pointer, by the rules of its script: a Thai
// word among others without spaces, a Latin word without the space after it.
TEST_F(ControlTest, ADoubleClickSelectsTheWordUnderThePointer) {
    const std::u16string thai = u"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A";
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL, 10, (u"one two " + thai).c_str(), 300);
    struct Case {
        WPARAM inside;  // a character within the word
        DWORD start, end;
    } cases[] = {{5, 4, 7}, {10, 8, 14}, {15, 14, 18}};
    for (const Case& c : cases) {
        // The middle of the character: between its place and the next one's.
        const LRESULT a = SendMessageW(edit, EM_POSFROMCHAR, c.inside, 0);
        const LRESULT b = SendMessageW(edit, EM_POSFROMCHAR, c.inside + 1, 0);
        const int x = (static_cast<short>(LOWORD(a)) + static_cast<short>(LOWORD(b))) / 2, y = HIWORD(a) + 3;
        SendMessageW(edit, WM_LBUTTONDBLCLK, 0, MAKELPARAM(x, y));
        SendMessageW(edit, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, c.start) << "at " << c.inside;
        EXPECT_EQ(end, c.end) << "at " << c.inside;
    }
}

TEST_F(ControlTest, PasswordAndReadOnlyEdits) {
    HWND password = Make(u"Edit", ES_PASSWORD, 6, u"secret");
    EXPECT_EQ(SendMessageW(password, EM_GETPASSWORDCHAR, 0, 0), u'*');
    char16_t text[16] = {};
    GetWindowTextW(password, text, 16);
    EXPECT_EQ(std::u16string(text), u"secret");  // the program reads the real text
    // Its text never reaches the clipboard, and a cut leaves it whole: by message and by
    // the clipboard keys' characters alike.
    auto clipboard = [&] {
        std::u16string held;
        if (!OpenClipboard(parent_)) return held;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (auto* p = static_cast<const char16_t*>(GlobalLock(data))) held = p;
            GlobalUnlock(data);
        }
        CloseClipboard();
        return held;
    };
    auto putOnClipboard = [&](const std::u16string& t) {
        ASSERT_TRUE(OpenClipboard(parent_));
        EmptyClipboard();
        HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (t.size() + 1) * sizeof(char16_t));
        std::memcpy(GlobalLock(data), t.c_str(), (t.size() + 1) * sizeof(char16_t));
        GlobalUnlock(data);
        SetClipboardData(CF_UNICODETEXT, data);
        CloseClipboard();
    };
    putOnClipboard(u"before");
    for (auto [message, wParam] : {std::pair<UINT, WPARAM>{WM_COPY, 0}, {WM_CUT, 0}, {WM_CHAR, 0x03}, {WM_CHAR, 0x18}}) {
        SendMessageW(password, EM_SETSEL, 0, -1);
        SendMessageW(password, message, wParam, 0);
        EXPECT_EQ(clipboard(), u"before") << "message " << message << " " << wParam;
        GetWindowTextW(password, text, 16);
        EXPECT_EQ(std::u16string(text), u"secret") << "message " << message << " " << wParam;
    }
    SendMessageW(password, EM_SETPASSWORDCHAR, 0, 0);  // shown as it is, it copies as any text
    SendMessageW(password, WM_COPY, 0, 0);
    EXPECT_EQ(clipboard(), u"secret");
    HWND fixed = Make(u"Edit", ES_READONLY, 8, u"fixed");
    SendMessageW(fixed, WM_CHAR, u'z', 0);
    SendMessageW(fixed, WM_CHAR, u'\b', 0);
    GetWindowTextW(fixed, text, 16);
    EXPECT_EQ(std::u16string(text), u"fixed");
    EXPECT_TRUE(Take().empty());
}

// Without a display the caret is state only: it follows the typing, goes with the focus, and
// neither touches the window's pixels nor sets a timer that would wake the thread.
TEST_F(ControlTest, HeadlessTheCaretIsStateOnly) {
    HWND edit = Make(u"Edit", ES_AUTOHSCROLL | WS_BORDER, 9, u"ab");
    UpdateWindow(parent_);
    const orv::WindowPixels before = orv::CaptureWindow(parent_);
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 2, 2);
    SendMessageW(edit, WM_CHAR, u'c', 0);
    UpdateWindow(parent_);
    POINT caret{};
    ASSERT_TRUE(GetCaretPos(&caret));
    const LRESULT end = SendMessageW(edit, EM_POSFROMCHAR, 3, 0);
    EXPECT_EQ(caret.x, static_cast<short>(LOWORD(end)));
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_TIMER)), 0u) << "a caret without a display set a timer";
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"ab"));
    SendMessageW(edit, EM_SETSEL, 2, 2);
    UpdateWindow(parent_);
    EXPECT_EQ(orv::CaptureWindow(parent_).pixels, before.pixels) << "the caret was drawn into the window";
    SetFocus(parent_);
    EXPECT_FALSE(DestroyCaret()) << "the caret stayed after the focus left";
}

TEST_F(ControlTest, MultiLineEditBarHasAThumbOnlyWithLinesToScroll) {
    // 100 pixels of client height hold a handful of lines of the default font.
    struct Case {
        const char16_t* text;
        bool scrolls;
    } cases[] = {
        {u"", false},
        {u"one\r\ntwo", false},
        {u"1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n13\r\n14\r\n15", true},
    };
    for (const Case& c : cases) {
        HWND edit = Make(u"Edit", ES_MULTILINE | WS_VSCROLL, 20, c.text, 120, 104);
        SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
        LRESULT lines = SendMessageW(edit, EM_GETLINECOUNT, 0, 0);
        EXPECT_EQ(info.nMin, 0);
        EXPECT_EQ(info.nMax, lines - 1);
        EXPECT_EQ(static_cast<int>(info.nPage) < info.nMax - info.nMin + 1, c.scrolls) << lines << " lines";
        // The thumb, when there is one, sits at the top of the track, just below the up arrow.
        UpdateWindow(parent_);
        orv::WindowPixels shot = orv::CaptureWindow(parent_);
        RECT bar, top;
        GetWindowRect(edit, &bar);
        GetWindowRect(parent_, &top);
        int x = bar.right - GetSystemMetrics(SM_CXVSCROLL) / 2 - top.left;
        int y = bar.top + GetSystemMetrics(SM_CYVSCROLL) + 4 - top.top;
        uint32_t v = shot.pixels.at(static_cast<size_t>(y) * shot.width + x);
        COLORREF seen = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        EXPECT_EQ(seen, GetSysColor(c.scrolls ? COLOR_BTNSHADOW : COLOR_SCROLLBAR)) << lines << " lines";
        // A scroll by the bar moves the lines shown, never past the last page.
        SendMessageW(edit, WM_VSCROLL, SB_BOTTOM, 0);
        int first = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
        EXPECT_EQ(first > 0, c.scrolls);
        EXPECT_EQ(GetScrollPos(edit, SB_VERT), first);
        SendMessageW(edit, WM_VSCROLL, SB_LINEDOWN, 0);
        EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), first);
        DestroyWindow(edit);
    }
}

TEST_F(ControlTest, ListBoxTellsOnlyTheUsersSelectionAndOnlyWithNotify) {
    HWND list = Make(u"ListBox", LBS_NOTIFY | LBS_SORT | WS_VSCROLL, 11, u"", 120, 100);
    for (const char16_t* item : {u"pear", u"apple", u"fig"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(list, LB_SETCURSEL, 0, 0);
    EXPECT_TRUE(Take().empty());
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 1);
    char16_t text[16] = {};
    SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(std::u16string(text), u"fig");
    int row = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, row * 2 + 1));
    SendMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(5, row * 2 + 1));
    SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, row * 2 + 1));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    std::vector<Heard> heard = Take();
    heard.erase(std::remove_if(heard.begin(), heard.end(),
                               [](const Heard& h) { return h.code == LBN_SETFOCUS || h.code == LBN_KILLFOCUS; }),
                heard.end());
    EXPECT_EQ(heard, (std::vector<Heard>{Command(11, LBN_SELCHANGE), Command(11, LBN_SELCHANGE),
                                         Command(11, LBN_DBLCLK)}));
    HWND quiet = Make(u"ListBox", 0, 12);
    SendMessageW(quiet, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendMessageW(quiet, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    SendMessageW(quiet, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(quiet, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(quiet, LB_GETCURSEL, 0, 0), 1);
    for (const Heard& h : Take()) EXPECT_NE(h.id, 12);
}

TEST_F(ControlTest, DropDownListSaysSelChangeForTheUserAndDropDownCloseUp) {
    HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 13, u"", 120, 120);
    for (const char16_t* item : {u"A4", u"Letter", u"Legal"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    char16_t text[16] = {};
    GetWindowTextW(combo, text, 16);
    EXPECT_EQ(std::u16string(text), u"Letter");
    EXPECT_TRUE(Take().empty());
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Take(), std::vector<Heard>{Command(13, CBN_SELCHANGE)});
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    EXPECT_TRUE(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0));
    SendMessageW(combo, WM_KEYDOWN, VK_UP, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_ESCAPE, 0);  // cancelled: the selection goes back
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Take(), (std::vector<Heard>{Command(13, CBN_DROPDOWN), Command(13, CBN_SELCHANGE),
                                          Command(13, CBN_SELENDCANCEL), Command(13, CBN_CLOSEUP)}));
    RECT r;
    GetClientRect(combo, &r);
    EXPECT_LT(r.bottom, 60);  // the closed box is one field high
}

// A list dropped where the screen ends below its box drops above it instead, whole.
TEST_F(ControlTest, ADroppedListGoesAboveItsBoxWhereTheScreenEndsBelowIt) {
    // Items enough to fill the height the box was made with: a list that long does not fit
    // below a box 100 pixels above the screen's bottom.
    HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 13, u"", 120, 160);
    for (const char16_t* item : {u"A3", u"A4", u"A5", u"B4", u"B5", u"Letter", u"Legal", u"Tabloid", u"Executive",
                                 u"Statement", u"Folio", u"Quarto"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    auto dropped = [&](int parentTop) {
        SetWindowPos(parent_, nullptr, 0, parentTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        RECT list{};
        for (HWND w = FindWindowExW(nullptr, nullptr, u"ComboLBox", nullptr); w;
             w = FindWindowExW(nullptr, w, u"ComboLBox", nullptr))
            if (IsWindowVisible(w)) GetWindowRect(w, &list);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        return list;
    };
    RECT box{};
    const int screen = GetSystemMetrics(SM_CYSCREEN);
    RECT list = dropped(0);
    GetWindowRect(combo, &box);
    EXPECT_EQ(list.top, box.bottom) << "below the box";
    list = dropped(screen - 100);
    GetWindowRect(combo, &box);
    EXPECT_EQ(list.bottom, box.top) << "above the box near the screen's bottom";
    EXPECT_GE(list.top, 0);
}

// A dropped list is as long as its items, within the height its box was made with (whole
// items only), and shows a scroll bar only while they do not all fit.
TEST_F(ControlTest, ADroppedListFitsItsItemsAndScrollsOnlyWhenTheyDoNotFit) {
    for (int count : {3, 30}) {
        SCOPED_TRACE(count);
        HWND combo = Make(u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL, 15, u"", 120, 200);
        for (int i = 0; i < count; ++i) {
            const std::u16string item = u"Item " + orv::Utf8ToWide(std::to_string(i));
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        }
        SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
        HWND list = nullptr;
        EnumWindows(
            [](HWND w, LPARAM found) -> BOOL {
                WCHAR name[16] = {};
                GetClassNameW(w, name, 16);
                if (IsWindowVisible(w) && std::u16string(name) == u"ComboLBox") *reinterpret_cast<HWND*>(found) = w;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&list));
        ASSERT_NE(list, nullptr);
        RECT dropped{}, box{};
        GetWindowRect(list, &dropped);
        GetWindowRect(combo, &box);
        const int item = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
        const bool bar = (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0;
        // Whole items inside its border: the last one shown is never cut at its foot.
        const int room = 200 - (box.bottom - box.top);
        EXPECT_EQ(dropped.bottom - dropped.top, count == 3 ? 3 * item + 2 : (room - 2) / item * item + 2);
        EXPECT_EQ(bar, count == 30);
        SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
        DestroyWindow(combo);
    }
}

TEST_F(ControlTest, DropDownComboPassesItsEditFieldsChanges) {
    HWND combo = Make(u"ComboBox", CBS_DROPDOWN, 14, u"", 120, 120);
    HWND edit = GetDlgItem(combo, 1001);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, WM_CHAR, u'Z', 0);
    EXPECT_EQ(Take(), (std::vector<Heard>{Command(14, CBN_EDITUPDATE), Command(14, CBN_EDITCHANGE)}));
    char16_t text[8] = {};
    GetWindowTextW(combo, text, 8);
    EXPECT_EQ(std::u16string(text), u"Z");
}

TEST_F(ControlTest, ScrollBarAsksItsParentAndKeepsItsPositionInRange) {
    HWND bar = Make(u"ScrollBar", SBS_VERT, 15, u"", 16, 200);
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 99, 10, 500, 0};
    EXPECT_EQ(SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info)), 90);  // max - page + 1
    SendMessageW(bar, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 5));  // the upper arrow
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 5));
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 40));  // above the thumb
    SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(8, 40));
    EXPECT_EQ(Take(), (std::vector<Heard>{{WM_VSCROLL, 15, SB_LINEDOWN}, {WM_VSCROLL, 15, SB_ENDSCROLL},
                                          {WM_VSCROLL, 15, SB_LINEUP}, {WM_VSCROLL, 15, SB_ENDSCROLL},
                                          {WM_VSCROLL, 15, SB_PAGEUP}, {WM_VSCROLL, 15, SB_ENDSCROLL}}));
    EXPECT_EQ(SendMessageW(bar, SBM_SETPOS, static_cast<WPARAM>(-5), TRUE), 90);
    EXPECT_EQ(SendMessageW(bar, SBM_GETPOS, 0, 0), 0);
}

TEST_F(ControlTest, ProgressBarAnswersThePreviousPositionAndWrapsWhenStepping) {
    HWND bar = Make(u"msctls_progress32", PBS_SMOOTH, 16, u"", 200, 16);
    SendMessageW(bar, PBM_SETRANGE32, 10, 20);
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 15, 0), 10);
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 99, 0), 15);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 20);
    SendMessageW(bar, PBM_SETSTEP, 4, 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 14);
    PBRANGE range{};
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range)), 10);
    EXPECT_EQ(range.iHigh, 20);
    SendMessageW(bar, PBM_SETRANGE32, 0, 0);  // an empty range paints an empty bar
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 0);
}

TEST_F(ControlTest, StaticsTellClicksOnlyWithNotify) {
    HWND label = Make(u"Static", SS_LEFT, 17, u"&Name:");
    EXPECT_EQ(SendMessageW(label, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    HWND link = Make(u"Static", SS_NOTIFY, 18, u"Help");
    SendMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_EQ(Take(), std::vector<Heard>{Command(18, STN_CLICKED)});
    HWND icon = Make(u"Static", SS_ICON, 19);
    HICON app = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(app), 0);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)), app);
}

}  // namespace
