// The text caret as a person sees it on a real X server: a thin bar in the focused field that
// comes and goes, gone when the focus leaves, and a blink that costs the window no message.
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>
#include <win/sync.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <vector>
#include <string>
#include <thread>

#include "MessagePump.h"
#include "X11Input.h"
#include "X11Screen.h"
#include "XImagePng.h"

namespace {

using orv::test::PumpUntil;

constexpr int kCaretDialog = 100, kCaretField = 1001, kCaretCheck = 1002;  // tests/dialogs/test.dlg

INT_PTR CALLBACK CaretDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// What the X server shows of `window` against what the window painted: the columns and rows
// of the pixels that differ, which is the caret drawn over the painting.
struct CaretSeen {
    int columns = 0, rows = 0, left = -1;
};

CaretSeen SeenOver(::Display* x, HWND window) {
    CaretSeen seen;
    HWND top = GetAncestor(window, GA_ROOT);
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, top, reinterpret_cast<POINT*>(&r), 2);
    const orv::WindowPixels painted = orv::CaptureWindow(top);
    // The back buffer counts from the window's corner, the X window from its client area's.
    POINT client{0, 0};
    ClientToScreen(top, &client);
    RECT outer{};
    GetWindowRect(top, &outer);
    const int bx = client.x - outer.left, by = client.y - outer.top;
    const int width = r.right - r.left, height = r.bottom - r.top;
    XImage* image = XGetImage(x, orv::X11WindowOf(top), r.left, r.top, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return seen;
    std::vector<bool> column(static_cast<size_t>(width)), row(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x0 = 0; x0 < width; ++x0) {
            const size_t at = static_cast<size_t>(by + r.top + y) * painted.width + bx + r.left + x0;
            if (at >= painted.pixels.size()) continue;
            if ((XGetPixel(image, x0, y) & 0xFFFFFF) != (painted.pixels[at] & 0xFFFFFF)) {
                column[static_cast<size_t>(x0)] = true;
                row[static_cast<size_t>(y)] = true;
            }
        }
    XDestroyImage(image);
    for (int x0 = 0; x0 < width; ++x0)
        if (column[static_cast<size_t>(x0)]) {
            if (seen.left < 0) seen.left = x0;
            ++seen.columns;
        }
    for (bool b : row) seen.rows += b;
    return seen;
}

// Writes what the X server shows of a top-level window as a PNG file: the caret is there, not
// in the window's own painting.
bool SaveScreenImage(::Display* x, HWND top, const std::string& path) {
    RECT client{};
    GetClientRect(top, &client);
    XImage* image = XGetImage(x, orv::X11WindowOf(top), 0, 0, static_cast<unsigned>(client.right),
                              static_cast<unsigned>(client.bottom), AllPlanes, ZPixmap);
    if (!image) return false;
    const bool ok = orv::test::WriteXImagePng(image, path.c_str());
    XDestroyImage(image);
    return ok;
}

TEST(X11CaretTest, TheFocusedFieldShowsABlinkingBarThatGoesWithTheFocus) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    orv::test::QuietXErrors();
    HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kCaretDialog), nullptr,
                                     CaretDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    const unsigned long xid = orv::X11WindowOf(dialog);
    ASSERT_TRUE(PumpUntil([&] { return orv::test::ShowsSomething(x, GetDlgItem(dialog, kCaretField)); }));
    HWND field = GetDlgItem(dialog, kCaretField);

    // A click into the field and two letters typed, as a person does.
    XSetInputFocus(x, xid, RevertToParent, CurrentTime);
    orv::test::ClickCentre(x, field);
    orv::test::PressKey(x, XK_o);
    orv::test::PressKey(x, XK_k);
    ASSERT_TRUE(PumpUntil([&] { return GetWindowTextLengthW(field) == 2 && GetFocus() == field; }));

    // Sampled over two seconds: a bar one or two pixels wide, most of a line high, just
    // after the typed text, that shows and goes away again, more than once each.
    DWORD selection = static_cast<DWORD>(SendMessageW(field, EM_GETSEL, 0, 0));
    POINT end{};
    LRESULT place = SendMessageW(field, EM_POSFROMCHAR, HIWORD(selection), 0);
    end.x = static_cast<short>(LOWORD(place));
    int shown = 0, gone = 0, changes = 0;
    bool last = false, first = true;
    CaretSeen bar;
    PumpUntil(
        [&] {
            CaretSeen now = SeenOver(x, field);
            bool on = now.columns > 0;
            if (on) bar = now;
            (on ? shown : gone)++;
            if (!first && on != last) ++changes;
            last = on;
            first = false;
            return changes >= 4;
        },
        std::chrono::seconds(6));
    EXPECT_GE(changes, 4) << "the caret came " << shown << " and went " << gone << " times";
    EXPECT_GE(bar.columns, 1);
    EXPECT_LE(bar.columns, 2) << "a caret is a thin bar";
    EXPECT_GE(bar.rows, 10) << "a caret is as high as the line";
    EXPECT_NEAR(bar.left, end.x, 2) << "the caret stands after the typed text";

    // While it blinks the window takes no message: no paint, no timer of its own.
    int taken = 0;
    HHOOK hook = SetWindowsHookExW(
        WH_GETMESSAGE, [](int code, WPARAM w, LPARAM l) -> LRESULT { return CallNextHookEx(nullptr, code, w, l); },
        nullptr, GetCurrentThreadId());
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ++taken;
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    }
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(taken, 0) << "a blinking caret made messages for its window";

    // A picture with the caret shown, for a person to look at.
    PumpUntil([&] { return SeenOver(x, field).columns > 0; }, std::chrono::seconds(2));
    EXPECT_TRUE(SaveScreenImage(x, dialog, std::string(ORV_SCREENSHOT_DIR) + "/x11-caret-field.png"));

    // A click moves the focus to the check box: the field shows no bar for the next second.
    orv::test::ClickCentre(x, GetDlgItem(dialog, kCaretCheck));
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() != field; }));
    bool stayedAway = !PumpUntil([&] { return SeenOver(x, field).columns > 0; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(stayedAway) << "the caret stayed in the field after the focus left";
    DestroyWindow(dialog);
    XCloseDisplay(x);
}

}  // namespace
