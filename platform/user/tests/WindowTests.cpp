// Windows: creation and destruction, the tree, data and text, geometry, focus and
// activation, painting into the back buffer, injected input and popup menus.
#include <win/error.h>
#include <win/gdidraw.h>
#include "UserTestSupport.h"

using namespace orv::test;

namespace {

// Exercises the window API on windows it creates and judges the outcome from return values, the
// messages held by rec and the pixels of a captured window. Several tests call rec.Take() to drop
// the messages of their setup, run one step, then take again to see what that step sent. Handlers
// given to rec can answer a message themselves or adjust it and let it go on. Queued input and
// painting are checked after Pump() has delivered them. InBuffer and PixelAt work as a pair: the
// first turns a client point into back buffer coordinates, the second reads the colour there.
COLORREF PixelAt(HWND top, int x, int y) {
    orv::WindowPixels image = orv::CaptureWindow(top);
    // CLR_INVALID equals no colour that RGB can build, so a point outside the image fails an
    // equality check instead of reading past the pixels.
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return CLR_INVALID;
    uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
    // The buffer keeps red in the high byte of its 24 bits, a COLORREF in the low one: 0xFF0000
    // becomes RGB(255, 0, 0), which is 0x0000FF.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// Where a client point of `window` lies in its top-level window's back buffer.
POINT InBuffer(HWND window, int x, int y) {
    POINT p{x, y};
    // The buffer starts at the outer corner of the top-level window, frame included, so the way
    // there leads through screen coordinates. If the window is at (100, 50) and its client area
    // begins at (104, 73), client point (5, 5) is (109, 78) on the screen and (9, 28) in the
    // buffer.
    ClientToScreen(window, &p);
    RECT top;
    GetWindowRect(GetAncestor(window, GA_ROOT), &top);
    return {p.x - top.left, p.y - top.top};
}

}  // namespace

using WindowTest = UserTest;

TEST_F(WindowTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND top = Top(10, 20, 300, 200);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(MessagesOf(rec.Take(), top), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                                               WM_SIZE, WM_MOVE}));
    HWND child = Child(top, 5, 1, 2, 30, 40);
    HWND grandchild = Child(child, 6, 0, 0, 5, 5);
    auto seen = rec.Take();
    // Two windows were created below top, but it is told of one creation only.
    EXPECT_EQ(CountOf(seen, top, WM_PARENTNOTIFY), 1u);
    EXPECT_EQ(CountOf(seen, child, WM_SHOWWINDOW), 1u);

    EXPECT_TRUE(DestroyWindow(top));
    seen = rec.Take();
    // Only the two destruction messages are kept, across all windows, so the comparison fixes
    // their order between windows too. WM_DESTROY runs from parent to child, while the children
    // still exist; WM_NCDESTROY runs back up, so top gets its last message after its descendants
    // got theirs.
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : seen)
        if (s.message == WM_DESTROY || s.message == WM_NCDESTROY) order.emplace_back(s.window, s.message);
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{top, WM_DESTROY},
                                                          {child, WM_DESTROY},
                                                          {grandchild, WM_DESTROY},
                                                          {grandchild, WM_NCDESTROY},
                                                          {child, WM_NCDESTROY},
                                                          {top, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(top));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowTest, ACreateThatFailsLeavesNoWindow) {
    // Returning true makes *r the answer to the message, false lets it go on as usual. An answer
    // of -1 to WM_CREATE makes CreateWindowExW destroy the new window and return null.
    rec.HandleAll([](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_CREATE) return false;
        *r = -1;
        return true;
    });
    EXPECT_EQ(CreateWindowExW(0, u"OrvTestWindow", u"x", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"x", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    // The handler above is still in place and would also give null, so the error code is what
    // shows that the class lookup failed.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    EXPECT_EQ(CreateWindowExW(0, u"OrvTestWindow", u"x", WS_CHILD, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr),
              nullptr)
        << "a child needs a parent";
}

TEST_F(WindowTest, ChildrenKeepCreationOrderAndTheTreeAnswers) {
    HWND top = Top(0, 0, 200, 200);
    HWND a = Child(top, 1, 0, 0, 10, 10), b = Child(top, 2, 0, 0, 10, 10), c = Child(top, 3, 0, 0, 10, 10);
    // A new child goes behind its siblings, so the first one created is the one GW_CHILD finds.
    EXPECT_EQ(GetWindow(top, GW_CHILD), a);
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDPREV), b);
    EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetDlgItem(top, 2), b);
    EXPECT_EQ(GetDlgCtrlID(c), 3);
    EXPECT_EQ(GetDlgItem(top, 99), nullptr);
    EXPECT_EQ(GetParent(b), top);
    EXPECT_TRUE(IsChild(top, b));
    EXPECT_EQ(GetAncestor(b, GA_ROOT), top);
    // The zeros for place and size are ignored because of the two flags; only the order changes,
    // from a, b, c to c, a, b.
    SetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c);
    // b is a child window and cannot own a popup, so the owner becomes the root above it. That is
    // also why destroying top takes this window along.
    HWND owned = CreateWindowExW(0, u"OrvTestWindow", u"owned", WS_POPUP, 0, 0, 5, 5, b, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(owned, GW_OWNER), top) << "the owner of a popup is its parent's top-level window";
    EXPECT_EQ(FindWindowW(u"OrvTestWindow", u"owned"), owned);
    EXPECT_EQ(FindWindowA("orvtestwindow", "owned"), owned) << "class names are case-insensitive";
    EXPECT_EQ(FindWindowW(nullptr, u"nobody"), nullptr);
    DestroyWindow(top);
    EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
}

TEST_F(WindowTest, WindowDataStylesAndExtraBytes) {
    HWND w = Top(0, 0, 100, 100);
    // The setter returns the value it replaces, and 0 here means the slot was still empty.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 1234);
    // With 16 extra bytes, offset 8 is the last at which an 8-byte value fits: it fills bytes 8 to
    // 15.
    EXPECT_EQ(SetWindowLongPtrW(w, 8, 0x1122334455667788LL), 0);
    EXPECT_EQ(GetWindowLongPtrW(w, 8), 0x1122334455667788LL);
    // The 32-bit getter reads four bytes from the same offset, which hold the low half of the
    // value on a little-endian machine.
    EXPECT_EQ(GetWindowLongW(w, 8), 0x55667788);
    // A return of 0 could also be a stored value, so the last error is cleared first and then
    // tells failure from a real zero.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtrW(w, 12), 0) << "8 bytes from offset 12 run past 16 extra bytes";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    rec.Take();
    LONG style = GetWindowLongW(w, GWL_STYLE);
    // Writing the style bit directly has to be visible to IsWindowEnabled, so the enabled state
    // and WS_DISABLED must agree.
    SetWindowLongW(w, GWL_STYLE, style | WS_DISABLED);
    EXPECT_EQ(CountOf(rec.Take(), w, WM_STYLECHANGED), 1u);
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_TRUE(SetPropW(w, u"Orv.Prop", reinterpret_cast<HANDLE>(7)));
    // A property set by its wide name is found through the ANSI call and in another case: both
    // calls share one set of names. The 7 is only a value to recognise and is never used as a
    // handle.
    EXPECT_EQ(GetPropA(w, "orv.prop"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(RemovePropW(w, u"Orv.Prop"), reinterpret_cast<HANDLE>(7));
    EXPECT_EQ(GetPropW(w, u"Orv.Prop"), nullptr);
    char16_t name[32];
    EXPECT_EQ(GetClassNameW(w, name, 32), 13);
    EXPECT_EQ(std::u16string(name), u"OrvTestWindow");
}

TEST_F(WindowTest, TextCrossesBetweenAnsiAndWideAndIsCutToTheBuffer) {
    // Six characters, each of which has a single byte in code page 1252, so the ANSI and wide
    // lengths are both 6.
    HWND w = Top(0, 0, 100, 100, WS_POPUP, u"Caf\u00e9 \u20ac");
    char ansi[16];
    EXPECT_EQ(GetWindowTextA(w, ansi, sizeof ansi), 6);
    EXPECT_EQ(std::string(ansi), "Caf\xe9 \x80") << "code page 1252";
    EXPECT_EQ(GetWindowTextLengthW(w), 6);
    // Four bytes hold three characters and the terminator; the return value counts only the
    // characters.
    char small[4];
    EXPECT_EQ(GetWindowTextA(w, small, sizeof small), 3);
    EXPECT_EQ(std::string(small), "Caf");
    // The literal is split because a hex escape takes every hex digit after it: written together,
    // the e would become part of \xdf.
    EXPECT_TRUE(SetWindowTextA(w, "Gr\xfc\xdf"
                                  "e"));
    char16_t wide[16];
    EXPECT_EQ(GetWindowTextW(w, wide, 16), 5);
    EXPECT_EQ(std::u16string(wide), u"Gr\u00fc\u00dfe");
}

TEST_F(WindowTest, GeometryFollowsTheFrameAndMinMaxInfoLimitsTheSize) {
    HWND w = Top(100, 50, 400, 300);
    RECT client, frame;
    GetClientRect(w, &client);
    GetWindowRect(w, &frame);
    // Growing the client area by the frame must give back the outer size. The result starts at
    // negative coordinates, so widths and heights are compared, not edges.
    RECT adjusted = client;
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(adjusted.right - adjusted.left, 400);
    EXPECT_EQ(adjusted.bottom - adjusted.top, 300);
    EXPECT_EQ(frame.left, 100);
    EXPECT_EQ(frame.bottom, 350);
    POINT p{0, 0};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 100 + GetSystemMetrics(SM_CXFRAME));
    EXPECT_EQ(p.y, 50 + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION));

    // The handler raises the minimum and returns false, so the message still gets its usual
    // handling. The request for 100 by 100 below must therefore end at 250 by 180.
    rec.Handle(w, [](HWND, UINT m, WPARAM, LPARAM l, LRESULT*) {
        if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {250, 180};
        return false;
    });
    rec.Take();
    SetWindowPos(w, nullptr, 10, 10, 100, 100, SWP_NOZORDER);
    GetWindowRect(w, &frame);
    EXPECT_EQ(frame.right - frame.left, 250);
    EXPECT_EQ(frame.bottom - frame.top, 180);
    // WM_SIZE carries the client size, not the outer size that was asked for, so it is compared
    // with the client rectangle read after the change.
    GetClientRect(w, &client);
    auto seen = rec.Take();
    bool sized = false, moved = false;
    for (const Seen& s : seen) {
        if (s.window == w && s.message == WM_SIZE) {
            sized = true;
            EXPECT_EQ(LOWORD(s.lParam), client.right);
            EXPECT_EQ(HIWORD(s.lParam), client.bottom);
        }
        if (s.window == w && s.message == WM_MOVE) moved = true;
    }
    EXPECT_TRUE(sized);
    EXPECT_TRUE(moved);
    rec.Take();
    // This asks for exactly the place and the limited size the window already has, so neither
    // message may be sent.
    SetWindowPos(w, nullptr, 10, 10, 250, 180, SWP_NOZORDER);
    seen = rec.Take();
    EXPECT_EQ(CountOf(seen, w, WM_SIZE), 0u) << "nothing changed";
    EXPECT_EQ(CountOf(seen, w, WM_MOVE), 0u);

    // A pop-up without a sizing border (a dropped list of two items, a tip) takes the size it
    // is given, below the smallest a person may size a window to; with one it is held there.
    for (DWORD border : {DWORD(WS_BORDER), DWORD(WS_THICKFRAME)}) {
        HWND popup = Top(0, 0, 10, 10, WS_POPUP | border);
        SetWindowPos(popup, nullptr, 0, 0, 60, 26, SWP_NOZORDER | SWP_NOMOVE);
        GetWindowRect(popup, &frame);
        const bool held = border == WS_THICKFRAME;
        EXPECT_EQ(frame.right - frame.left, held ? GetSystemMetrics(SM_CXMINTRACK) : 60) << "sizing border " << held;
        EXPECT_EQ(frame.bottom - frame.top, held ? GetSystemMetrics(SM_CYMINTRACK) : 26) << "sizing border " << held;
    }
}

TEST_F(WindowTest, DeferWindowPosMovesEveryWindowOfTheBatch) {
    HWND top = Top(0, 0, 300, 300);
    HWND a = Child(top, 1, 0, 0, 10, 10), b = Child(top, 2, 0, 0, 10, 10);
    HDWP batch = BeginDeferWindowPos(2);
    // Each call returns the handle to use from then on, which need not be the one passed in, so
    // batch is assigned again every time.
    batch = DeferWindowPos(batch, a, nullptr, 5, 6, 20, 30, SWP_NOZORDER);
    batch = DeferWindowPos(batch, b, nullptr, 50, 60, 70, 80, SWP_NOZORDER);
    // This third entry goes beyond the 2 given to BeginDeferWindowPos: that number is a starting
    // size, not a limit.
    batch = DeferWindowPos(batch, a, nullptr, 7, 8, 20, 30, SWP_NOZORDER);  // the later wins
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(EndDeferWindowPos(batch));
    RECT r;
    GetWindowRect(a, &r);
    POINT origin{0, 0};
    // GetWindowRect answers in screen coordinates, so the parent's client origin is subtracted to
    // get back the (7, 8) that was asked for.
    ClientToScreen(top, &origin);
    EXPECT_EQ(r.left - origin.x, 7);
    EXPECT_EQ(r.top - origin.y, 8);
    GetClientRect(b, &r);
    EXPECT_EQ(r.right, 70);
    EXPECT_EQ(r.bottom, 80);
    HDWP bad = BeginDeferWindowPos(1);
    EXPECT_EQ(DeferWindowPos(bad, reinterpret_cast<HWND>(0x1234), nullptr, 0, 0, 1, 1, 0), nullptr);
}

TEST_F(WindowTest, FocusAndActivationSendTheirMessages) {
    HWND first = Top(0, 0, 200, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE, u"first");
    HWND a = Child(first, 1, 0, 0, 10, 10), b = Child(first, 2, 20, 0, 10, 10);
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetFocus(), first);
    rec.Take();
    SetFocus(a);
    SetFocus(b);
    auto seen = rec.Take();
    std::vector<std::pair<HWND, UINT>> order;
    for (const Seen& s : seen) {
        if (s.message != WM_SETFOCUS && s.message != WM_KILLFOCUS) continue;
        order.emplace_back(s.window, s.message);
        // wParam of WM_KILLFOCUS names the window that gets the focus, here b.
        if (s.window == a && s.message == WM_KILLFOCUS) {
            EXPECT_EQ(reinterpret_cast<HWND>(s.wParam), b);
        }
    }
    // The window that loses the focus hears of it before the one that gains it, at each of the two
    // changes.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{
                         {first, WM_KILLFOCUS}, {a, WM_SETFOCUS}, {a, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    HWND second = Top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE, u"second");
    EXPECT_EQ(GetActiveWindow(), second);
    seen = rec.Take();
    bool deactivated = false;
    // The low word holds the activation state and the high word whether the window is minimized,
    // so only the low word is compared.
    for (const Seen& s : seen)
        if (s.window == first && s.message == WM_ACTIVATE) deactivated = LOWORD(s.wParam) == WA_INACTIVE;
    EXPECT_TRUE(deactivated);
    DestroyWindow(second);
    EXPECT_EQ(GetActiveWindow(), first) << "activation returns to the window below";
    EnableWindow(first, FALSE);
    EXPECT_EQ(SetFocus(a), nullptr) << "a disabled window's children take no focus";
}

TEST_F(WindowTest, PaintingDrawsIntoTheTopLevelBackBufferAtTheWindowsPlace) {
    HWND top = Top(0, 0, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = Child(top, 1, 10, 20, 30, 30);
    HWND wide = Child(top, 2, 150, 100, 100, 100);  // reaches past the parent's client area
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    std::vector<RECT> painted;
    auto fill = [&](HBRUSH brush) {
        // brush is copied because the parameter is gone once fill returns, while the handler runs
        // later. painted stays a reference so that both handlers add to the one list the test
        // reads.
        return [&, brush](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
            if (m != WM_PAINT) return false;
            PAINTSTRUCT ps;
            // BeginPaint also validates the update region; without it the window would stay
            // invalid and WM_PAINT would keep coming.
            HDC dc = BeginPaint(h, &ps);
            EXPECT_EQ(WindowFromDC(dc), h);
            painted.push_back(ps.rcPaint);
            // The rectangle is larger than either child on all sides, so only clipping can keep
            // the colour inside the window.
            RECT all{-50, -50, 500, 500};
            FillRect(dc, &all, brush);
            EndPaint(h, &ps);
            *r = 0;
            return true;
        };
    };
    rec.Handle(child, fill(red));
    rec.Handle(wide, fill(blue));
    Pump();
    // The child is 30 pixels wide, with columns 0 to 29, so x = -3 and x = 31 lie just to its left
    // and right, over the parent.
    POINT in = InBuffer(child, 5, 5), before = InBuffer(child, -3, 5), beyond = InBuffer(child, 31, 5);
    EXPECT_EQ(PixelAt(top, in.x, in.y), RGB(255, 0, 0));
    EXPECT_EQ(PixelAt(top, before.x, before.y), GetSysColor(COLOR_WINDOW)) << "the parent's background";
    EXPECT_EQ(PixelAt(top, beyond.x, beyond.y), GetSysColor(COLOR_WINDOW));
    RECT client;
    GetClientRect(top, &client);
    // The child reaches to (250, 200) in a parent whose outer size is 200 by 150, so it covers the
    // last client pixel. The point at client.right + 1 is already past the client area, where blue
    // would mean missing clipping.
    POINT corner = InBuffer(top, client.right - 1, client.bottom - 1);
    POINT outside = InBuffer(top, client.right + 1, client.bottom - 1);
    EXPECT_EQ(PixelAt(top, corner.x, corner.y), RGB(0, 0, 255));
    EXPECT_NE(PixelAt(top, outside.x, outside.y), RGB(0, 0, 255)) << "a child is clipped to its parent";

    painted.clear();
    RECT part{2, 3, 8, 9};
    InvalidateRect(child, &part, FALSE);
    Pump();
    ASSERT_EQ(painted.size(), 1u);
    // rcPaint must be just the invalidated part, not the whole client area.
    EXPECT_TRUE(EqualRect(&painted[0], &part));
    Pump();
    EXPECT_EQ(painted.size(), 1u) << "validated: no second WM_PAINT";
    // The paint handlers use the brushes, so they are deleted only after the last Pump().
    DeleteObject(red);
    DeleteObject(blue);
}

TEST_F(WindowTest, ScrollWindowExMovesPixelsAndInvalidatesWhatIsUncovered) {
    // A popup without a border has its client area at the buffer's origin, so this test passes
    // client points to PixelAt directly.
    HWND top = Top(0, 0, 120, 120, WS_POPUP | WS_VISIBLE);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    bool paintRed = true;
    rec.Handle(top, [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT band{0, 40, 120, 50};
        if (paintRed) FillRect(dc, &band, red);
        EndPaint(h, &ps);
        return true;
    });
    Pump();
    ASSERT_EQ(PixelAt(top, 5, 45), RGB(255, 0, 0));
    // From here a repaint would draw no band, so red found at a new place can only be pixels that
    // were moved.
    paintRed = false;
    RECT update{};
    // The band at rows 40 to 50 moves to 10 to 20, so row 45 lands on 15. Of 120 rows the last 30
    // are uncovered, which makes the update rectangle 90 to 120.
    EXPECT_NE(ScrollWindowEx(top, 0, -30, nullptr, nullptr, nullptr, &update, SW_INVALIDATE), ERROR);
    EXPECT_EQ(PixelAt(top, 5, 15), RGB(255, 0, 0)) << "the band moved up by 30";
    EXPECT_EQ(update.top, 90);
    EXPECT_EQ(update.bottom, 120);
    RECT pending;
    // This is asked before any Pump(), since painting would validate the area and leave nothing
    // pending.
    EXPECT_TRUE(GetUpdateRect(top, &pending, FALSE));
    EXPECT_TRUE(EqualRect(&pending, &update));
    DeleteObject(red);
}

TEST_F(WindowTest, InjectedInputReachesTheWindowUnderThePointAndTheFocus) {
    HWND top = Top(0, 0, 200, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = Child(top, 1, 10, 10, 50, 50);
    POINT at{15, 25};
    ClientToScreen(child, &at);
    rec.Take();
    orv::InjectMouse(WM_LBUTTONDOWN, at);
    // A negative result means the top bit is set, that is, the key is down. The asynchronous state
    // changes at injection, the thread's own state only when it takes the message.
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);
    EXPECT_GE(GetKeyState(VK_LBUTTON), 0) << "the thread sees the button when it takes the message";
    orv::InjectMouse(WM_LBUTTONUP, at);
    EXPECT_GE(GetAsyncKeyState(VK_LBUTTON), 0);
    Pump();
    auto seen = rec.Take();
    bool down = false;
    for (const Seen& s : seen)
        if (s.window == child && s.message == WM_LBUTTONDOWN) {
            down = true;
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 15);
            EXPECT_EQ(GET_Y_LPARAM(s.lParam), 25);
            // The button was already released when Pump() ran, yet the message must report it as
            // held: the flags belong to the moment of the press.
            EXPECT_EQ(s.wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
        }
    EXPECT_TRUE(down);
    EXPECT_EQ(CountOf(seen, child, WM_LBUTTONUP), 1u);

    SetFocus(child);
    rec.Take();
    // All five events are queued before the first is taken. Shift is up again by the end, so using
    // the latest state for every key would give "qw" in place of "Qw".
    orv::InjectKey(VK_SHIFT, true);
    orv::InjectKey('Q', true);
    orv::InjectKey('Q', false);
    orv::InjectKey(VK_SHIFT, false);
    orv::InjectKey('W', true);
    Pump();
    seen = rec.Take();
    std::u16string typed;
    for (const Seen& s : seen)
        if (s.window == child && s.message == WM_CHAR) typed += static_cast<char16_t>(s.wParam);
    EXPECT_EQ(typed, u"Qw") << "each key press is translated with the Shift state of its own time";
    EXPECT_LT(GetKeyState('W'), 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    orv::InjectKey('W', false);
    Pump();
    EXPECT_GE(GetKeyState('W'), 0);
}

TEST_F(WindowTest, APopupMenuRunsItsLoopAndGivesOnlyAnEnabledChoice) {
    HWND owner = Top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 101, u"&Open");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 102, u"&Delete");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 201, u"Inner");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"More");
    // The submenu counts as one item, whatever it contains.
    EXPECT_EQ(GetMenuItemCount(menu), 3);
    EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    char16_t text[16];
    EXPECT_EQ(GetMenuStringW(menu, 201, text, 16, MF_BYCOMMAND), 5) << "found in the submenu";

    UINT choice = 101;
    // The script stands in for the person at the menu. It holds choice by reference, so each later
    // assignment changes what the next menu run picks.
    orv::SetMenuScript([&](HMENU, HWND) { return choice; });
    rec.Take();
    // With TPM_RETURNCMD the chosen id is the return value; 0 means that nothing was chosen, as
    // for the greyed item below.
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 101);
    auto seen = rec.Take();
    auto order = MessagesOf(seen, owner);
    auto enter = std::find(order.begin(), order.end(), static_cast<UINT>(WM_ENTERMENULOOP));
    auto exit = std::find(order.begin(), order.end(), static_cast<UINT>(WM_EXITMENULOOP));
    EXPECT_TRUE(enter != order.end() && exit != order.end() && enter < exit);
    choice = 102;
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0) << "greyed";
    choice = 201;
    // Without TPM_RETURNCMD the result only tells success, and the choice reaches the owner as
    // WM_COMMAND with the id in the low word, hence the Pump() before the check.
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 0, 0, 0, owner, nullptr));
    Pump();
    seen = rec.Take();
    bool command = false;
    for (const Seen& s : seen) command = command || (s.window == owner && s.message == WM_COMMAND && LOWORD(s.wParam) == 201);
    EXPECT_TRUE(command);
    // The script refers to the local choice, so it is removed before the test returns.
    orv::SetMenuScript({});
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(sub)) << "submenus go with their menu";
}
