// Top-level windows on a real X server: the X window's title and size,
// pixels painted through GDI on the screen, a click and a key press sent with XTest coming
// back as messages, WM_DELETE_WINDOW as SC_CLOSE, and a screenshot for a person to look at.
#include <gtest/gtest.h>
#include <win/user.h>
#include <win/gdidraw.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MessagePump.h"
#include "Waiting.h"

namespace {

using orv::test::PumpUntil;

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;
HBRUSH g_red;

LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({window, message, wParam, lParam});
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        RECT r;
        GetClientRect(window, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        RECT mark{20, 20, 120, 60};
        FillRect(dc, &mark, g_red);
        SetBkMode(dc, TRANSPARENT);
        RECT text{20, 70, 300, 100};
        DrawTextW(dc, u"Orbisk window on X11", -1, &text, DT_LEFT | DT_SINGLELINE);
        EndPaint(window, &ps);
        return 0;
    }
    if (message == WM_CLOSE) return 0;  // the test closes it itself
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

bool Saw(HWND window, UINT message) {
    for (const Seen& s : g_seen)
        if (s.window == window && s.message == message) return true;
    return false;
}

class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = u"OrvX11Test";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        g_red = CreateSolidBrush(RGB(255, 0, 0));
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        window_ = CreateWindowExW(0, u"OrvX11Test", u"Orbisk \u2013 test window", WS_OVERLAPPEDWINDOW, 60, 40, 360,
                                  240, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
        xid_ = orv::X11WindowOf(window_);
        ASSERT_NE(xid_, 0u);
        ASSERT_TRUE(PumpUntil([&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(x_, xid_, &a) && a.map_state == IsViewable;
        })) << "the X window was never mapped";
    }
    void TearDown() override {
        if (window_) DestroyWindow(window_);
        if (x_) XCloseDisplay(x_);
        DeleteObject(g_red);
        g_seen.clear();
    }
    // WM_DELETE_WINDOW, as a window manager sends it when the user closes the window.
    void SendCloseRequest() {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = xid_;
        e.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(x_, xid_, False, NoEventMask, &e);
        XSync(x_, False);
    }
    ::Display* x_ = nullptr;
    HWND window_ = nullptr;
    unsigned long xid_ = 0;
};

}  // namespace

TEST_F(X11Test, ATopLevelWindowIsARealXWindowWithItsTitleAndClientSize) {
    std::string id = std::to_string(xid_);
    // In a UTF-8 locale whatever the caller's: in the C locale xprop writes the dash as octal escapes.
    std::string name = Shell("LC_ALL=C.UTF-8 xprop -id " + id + " _NET_WM_NAME");
    EXPECT_NE(name.find("Orbisk \xe2\x80\x93 test window"), std::string::npos) << name;
    RECT client;
    GetClientRect(window_, &client);
    std::string info = Shell("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: " + std::to_string(client.right)), std::string::npos) << info;
    EXPECT_NE(info.find("Height: " + std::to_string(client.bottom)), std::string::npos) << info;

    SetWindowTextW(window_, u"Renamed");
    EXPECT_NE(Shell("xprop -id " + id + " _NET_WM_NAME").find("Renamed"), std::string::npos);
    // WM_NAME, for tools and window managers that know no UTF-8: Latin-1 where that holds the
    // title, compound text where it does not; either reads back as the title.
    struct Title {
        const char16_t* text;
        const char* utf8;
        const char* type;
    };
    // WM_NAME as this client reads it: its type and its text in UTF-8.
    auto wmName = [&] {
        XTextProperty name{};
        std::string read;
        if (!XGetWMName(x_, xid_, &name)) return read;
        char* type = XGetAtomName(x_, name.encoding);
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(x_, &name, &list, &count) == Success && count == 1)
            read = std::string(type) + ": " + list[0];
        if (list) XFreeStringList(list);
        XFree(type);
        XFree(name.value);
        return read;
    };
    for (const Title& t : {Title{u"Gr\u00fc\u00dfe", "Gr\xc3\xbc\xc3\x9f" "e", "STRING"},
                           Title{u"Gr\u00fc\u00dfe \u6771\u4eac", "Gr\xc3\xbc\xc3\x9f" "e \xe6\x9d\xb1\xe4\xba\xac", "COMPOUND_TEXT"}}) {
        SetWindowTextW(window_, t.text);
        const std::string expected = std::string(t.type) + ": " + t.utf8;
        EXPECT_TRUE(orv::test::WaitUntil([&] { return wmName() == expected; }, "WM_NAME " + expected))
            << "WM_NAME reads " << wmName();
    }
    SetWindowPos(window_, nullptr, 0, 0, 420, 300, SWP_NOMOVE | SWP_NOZORDER);
    GetClientRect(window_, &client);
    XSync(x_, False);
    info = Shell("xwininfo -id " + id);
    EXPECT_NE(info.find("Width: " + std::to_string(client.right)), std::string::npos) << info;
    std::string hints = Shell("xprop -id " + id + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size"), std::string::npos) << hints;
}

TEST_F(X11Test, WhatThePaintHandlerDrawsIsOnTheScreenAndInTheScreenshot) {
    ASSERT_TRUE(PumpUntil([&] {
        XImage* image = XGetImage(x_, xid_, 60, 30, 1, 1, AllPlanes, ZPixmap);
        if (!image) return false;
        unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return (pixel & 0xFFFFFF) == 0xFF0000;
    })) << "the red mark never reached the X window";
    std::string path = std::string(ORV_SCREENSHOT_DIR) + "/x11-window.png";
    EXPECT_TRUE(orv::SaveWindowImage(window_, path));
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char magic[8] = {};
    EXPECT_EQ(std::fread(magic, 1, 8, file), 8u);
    std::fclose(file);
    EXPECT_EQ(magic[1], 'P');
    EXPECT_EQ(magic[2], 'N');
}

TEST_F(X11Test, AClickAndAKeyPressSentWithXTestArriveAsMessages) {
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(x_, &event, &error, &major, &minor));
    ::Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x_, xid_, DefaultRootWindow(x_), 30, 25, &rx, &ry, &child);
    XTestFakeMotionEvent(x_, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(x_, 1, True, CurrentTime);
    XTestFakeButtonEvent(x_, 1, False, CurrentTime);
    XSync(x_, False);
    ASSERT_TRUE(PumpUntil([&] { return Saw(window_, WM_LBUTTONUP); }));
    for (const Seen& s : g_seen) {
        if (s.window != window_ || s.message != WM_LBUTTONDOWN) continue;
        EXPECT_EQ(GET_X_LPARAM(s.lParam), 30);
        EXPECT_EQ(GET_Y_LPARAM(s.lParam), 25);
    }

    XSetInputFocus(x_, xid_, RevertToParent, CurrentTime);
    SetFocus(window_);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_k), True, CurrentTime);
    XTestFakeKeyEvent(x_, XKeysymToKeycode(x_, XK_k), False, CurrentTime);
    XSync(x_, False);
    ASSERT_TRUE(PumpUntil([&] { return Saw(window_, WM_KEYUP); }));
    bool typed = false;
    for (const Seen& s : g_seen) typed = typed || (s.window == window_ && s.message == WM_CHAR && s.wParam == u'k');
    EXPECT_TRUE(typed);
}

// The colour the X server shows at a client point of `window`; ~0 when it gave none.
unsigned long ShownAt(::Display* x, HWND window, POINT p) {
    ClientToScreen(window, &p);
    XImage* image = XGetImage(x, DefaultRootWindow(x), p.x, p.y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// What a window draws outside a paint reaches the screen when its context is released; a
// context only taken to measure text shows nothing when it is released.
TEST_F(X11Test, AReleasedContextShowsWhatWasDrawnThroughItAndAMeasuringOneNothing) {
    const POINT face{200, 40}, inChild{30, 30};
    HWND child = CreateWindowExW(0, u"OrvX11Test", u"", WS_CHILD | WS_VISIBLE, 240, 120, 60, 60, window_, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    UpdateWindow(child);
    const unsigned long faceColour = GetSysColor(COLOR_BTNFACE);
    const unsigned long shownFace = (GetRValue(faceColour) << 16) | (GetGValue(faceColour) << 8) | GetBValue(faceColour);
    ASSERT_TRUE(PumpUntil([&] { return ShownAt(x_, window_, face) == shownFace; })) << "the painted window never shown";

    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), green = CreateSolidBrush(RGB(0, 255, 0));
    HDC drawing = GetDC(window_);
    const RECT mark{180, 20, 220, 60};
    FillRect(drawing, &mark, blue);
    HDC measuring = GetDC(window_);
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(measuring, u"Orbisk", 6, &size));
    ReleaseDC(window_, measuring);
    // The child's own context, released after it: once its pixels are on the screen, so is
    // whatever the release before it sent.
    HDC childDc = GetDC(child);
    const RECT all{0, 0, 60, 60};
    FillRect(childDc, &all, green);
    ReleaseDC(child, childDc);
    ASSERT_TRUE(PumpUntil([&] { return ShownAt(x_, child, inChild) == 0x00FF00; })) << "the child's drawing never shown";
    EXPECT_EQ(ShownAt(x_, window_, face), shownFace) << "the measuring context showed the window's unreleased drawing";

    ReleaseDC(window_, drawing);
    EXPECT_TRUE(PumpUntil([&] { return ShownAt(x_, window_, face) == 0x0000FF; })) << "the drawing never shown";
    DestroyWindow(child);
    DeleteObject(blue);
    DeleteObject(green);
}

// A test taps a key by sending its press and release together; a server held up between the
// two for longer than the repeat delay (a loaded machine) would press the key again. The
// tests' servers do not repeat keys.
TEST_F(X11Test, TheTestServerDoesNotRepeatAKeyHeldDown) {
    XKeyboardState keyboard{};
    XGetKeyboardControl(x_, &keyboard);
    EXPECT_EQ(keyboard.global_auto_repeat, AutoRepeatModeOff) << "the server was started without -r";
}

TEST_F(X11Test, TheWindowManagersCloseRequestBecomesScClose) {
    SendCloseRequest();
    ASSERT_TRUE(PumpUntil([&] { return Saw(window_, WM_CLOSE); }));
    bool close = false;
    for (const Seen& s : g_seen) close = close || (s.message == WM_SYSCOMMAND && (s.wParam & 0xFFF0) == SC_CLOSE);
    EXPECT_TRUE(close);
}

TEST_F(X11Test, AWindowSizedTwiceInARowKeepsItsLastSize) {
    // The X server tells of both sizes after both requests have gone: the first notice is
    // stale by the time the window's thread takes it.
    SetWindowPos(window_, nullptr, 0, 0, 500, 380, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(window_, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(window_, &client);
    const size_t before = g_seen.size();
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x_, xid_, &a) && a.width == client.right && a.height == client.bottom;
    })) << "the X window never took the last size";
    // A close request sent now comes after both notices: once it is in, both were taken.
    SendCloseRequest();
    ASSERT_TRUE(PumpUntil([&] { return Saw(window_, WM_CLOSE); })) << "the close request never came";
    for (size_t i = before; i < g_seen.size(); ++i) {
        if (g_seen[i].window != window_ || g_seen[i].message != WM_SIZE) continue;
        EXPECT_EQ(g_seen[i].lParam, MAKELPARAM(client.right, client.bottom)) << "sized back to a stale size";
    }
    RECT now;
    GetClientRect(window_, &now);
    EXPECT_EQ(now.right, client.right);
    EXPECT_EQ(now.bottom, client.bottom);
}

// Before its first paint reaches the screen a window shows the face colour its drawing
// starts from: nothing on the screen that a person, or a test, could take for drawing.
TEST(X11UnpaintedTest, AWindowShownButNotYetPaintedShowsTheFaceColour) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    // The window may not be known to the server yet when this client first asks about it.
    XErrorHandler previous = XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP, 80, 60, 200, 120, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Shown, but its paint waits in this thread's queue: nothing takes messages here.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    const unsigned long xid = orv::X11WindowOf(window);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(orv::test::WaitUntil(
        [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
        },
        "the X window mapped"));
    XImage* image = XGetImage(x, xid, 100, 60, 1, 1, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_EQ(pixel, (static_cast<unsigned long>(GetRValue(face)) << 16) |
                         (static_cast<unsigned long>(GetGValue(face)) << 8) | GetBValue(face));
    DestroyWindow(window);
    XCloseDisplay(x);
    XSetErrorHandler(previous);
}
