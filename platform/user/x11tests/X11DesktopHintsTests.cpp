// What a desktop reads from the X server about a program's windows, read back as a window
// manager reads it: the class and the process of every window, the type of a dialog and of
// a message box (a dialog, transient for its owner) against a main window's, and the
// functions of their frames (a dialog and a message box are neither minimised nor maximised,
// nor resized at their fixed size, and come back when a window manager minimises them).
#include <gtest/gtest.h>
#include <win/module.h>
#include <win/controls.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "MessagePump.h"
#include "Waiting.h"
#include "X11Input.h"
#include "X11Screen.h"

namespace {

constexpr int kHintsDialog = 100;  // tests/dialogs/test.dlg

INT_PTR CALLBACK HintsDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

// The hints of one X window as the server holds them.
struct DesktopHints {
    std::string name, className, type, frame;
    long pid = 0;
    unsigned long transientFor = 0;
};

DesktopHints ReadHints(::Display* x, unsigned long xid) {
    DesktopHints h;
    XClassHint classHint{};
    if (XGetClassHint(x, xid, &classHint)) {
        h.name = classHint.res_name ? classHint.res_name : "";
        h.className = classHint.res_class ? classHint.res_class : "";
        XFree(classHint.res_name);
        XFree(classHint.res_class);
    }
    auto property = [&](const char* name, Atom type, auto use) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(x, xid, XInternAtom(x, name, False), 0, 1, False, type, &actual, &format, &count, &after,
                               &data) == Success &&
            data && actual == type && format == 32 && count == 1)
            use(*reinterpret_cast<long*>(data));
        if (data) XFree(data);
    };
    property("_NET_WM_PID", XA_CARDINAL, [&](long pid) { h.pid = pid; });
    property("_NET_WM_WINDOW_TYPE", XA_ATOM, [&](long atom) {
        if (char* text = XGetAtomName(x, static_cast<Atom>(atom))) {
            h.type = text;
            XFree(text);
        }
    });
    Window owner = 0;
    if (XGetTransientForHint(x, xid, &owner)) h.transientFor = owner;
    return h;
}

DesktopHints ReadHints(::Display* x, HWND top) {
    DesktopHints h = ReadHints(x, orv::X11WindowOf(top));
    h.frame = orv::test::FrameFunctions(x, top);
    return h;
}

LRESULT CALLBACK PlainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

TEST(X11DesktopHintsTest, WindowsNameTheirProgramAndDialogsAreDialogs) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"OrvHintsMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"OrvHintsMain", u"Main", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(main, nullptr);
    ShowWindow(main, SW_SHOW);
    HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kHintsDialog), main, HintsDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    ASSERT_TRUE(orv::test::PumpUntil([&] { return orv::test::Viewable(x, main) && orv::test::Viewable(x, dialog); }));

    const std::string program = program_invocation_short_name;
    const DesktopHints mainHints = ReadHints(x, main);
    EXPECT_EQ(mainHints.name, program);
    EXPECT_EQ(mainHints.className, "Platform_user_x11_tests");
    EXPECT_EQ(mainHints.pid, getpid());
    EXPECT_EQ(mainHints.type, "_NET_WM_WINDOW_TYPE_NORMAL");
    EXPECT_EQ(mainHints.transientFor, 0u);
    EXPECT_EQ(mainHints.frame, "resize move minimise maximise close");

    const DesktopHints dialogHints = ReadHints(x, dialog);
    EXPECT_EQ(dialogHints.name, program);
    EXPECT_EQ(dialogHints.pid, getpid());
    EXPECT_EQ(dialogHints.type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(dialogHints.transientFor, orv::X11WindowOf(main));
    EXPECT_EQ(dialogHints.frame, "move close");
    // A window manager that minimises them all the same (it unmaps them, as some offer the
    // button whatever the hints say) gets the dialog back at once; the main window, which
    // may be minimised, stays so.
    XUnmapWindow(x, orv::X11WindowOf(main));
    XUnmapWindow(x, orv::X11WindowOf(dialog));
    XSync(x, False);
    EXPECT_TRUE(orv::test::PumpUntil([&] { return orv::test::Viewable(x, dialog); })) << "the dialog stayed minimised";
    EXPECT_FALSE(orv::test::Viewable(x, main)) << "the main window came back by itself";
    XMapWindow(x, orv::X11WindowOf(main));
    XSync(x, False);
    ASSERT_TRUE(orv::test::PumpUntil([&] { return orv::test::Viewable(x, main); }));
    DestroyWindow(dialog);

    // A message box, read while it is up; the harness's automatic answer would show none.
    orv::SetMessageBoxScript({});
    std::string harness = std::getenv("ORV2_ANSWER_BOXES") ? std::getenv("ORV2_ANSWER_BOXES") : "";
    unsetenv("ORV2_ANSWER_BOXES");
    DesktopHints boxHints;
    std::atomic<bool> seen{false};
    std::thread user([&] {
        ::Display* ux = XOpenDisplay(nullptr);
        if (!ux) return;
        HWND box = nullptr;
        if (orv::test::WaitUntil(
                [&] { return (box = FindWindowW(u"OrvMessageBox", u"Hints")) && orv::test::Viewable(ux, box); },
                "the message box on the screen")) {
            boxHints = ReadHints(ux, box);
            seen = true;
            XSetInputFocus(ux, orv::X11WindowOf(box), RevertToParent, CurrentTime);
            orv::test::PressKey(ux, XK_Return);
            // A key lost on its way must not leave the test waiting for ever.
            if (!orv::test::WaitUntil([&] { return !IsWindow(box); }, "the message box's end by Enter"))
                PostMessageW(box, WM_CLOSE, 0, 0);
        } else if (box) {
            PostMessageW(box, WM_CLOSE, 0, 0);
        }
        XCloseDisplay(ux);
    });
    MessageBoxW(main, u"A question for the window manager.", u"Hints", MB_OK);
    user.join();
    if (!harness.empty()) setenv("ORV2_ANSWER_BOXES", harness.c_str(), 1);
    orv::TakeMessageBoxes();
    ASSERT_TRUE(seen);
    EXPECT_EQ(boxHints.name, program);
    EXPECT_EQ(boxHints.pid, getpid());
    EXPECT_EQ(boxHints.type, "_NET_WM_WINDOW_TYPE_DIALOG");
    EXPECT_EQ(boxHints.transientFor, orv::X11WindowOf(main));
    EXPECT_EQ(boxHints.frame, "move close");
    DestroyWindow(main);
    XCloseDisplay(x);
}

}  // namespace
