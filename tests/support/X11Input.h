// Input from a second X client through XTest, as a person at the display gives it: keys,
// pointer moves and clicks at points of this process's windows.
#pragma once

#include <win/controls.h>
#include <win/module.h>
#include <win/user.h>

#include "MessagePump.h"
#include "WindowManager.h"
#include "X11Screen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

// After the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orv::test {

// Presses and lets go of `key`, with `modifier` (a Shift, Ctrl or Alt key) held around it.
inline void PressKey(::Display* x, KeySym key, KeySym modifier = 0) {
    if (modifier) XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    if (modifier) XTestFakeKeyEvent(x, XKeysymToKeycode(x, modifier), False, CurrentTime);
    XSync(x, False);
}

// Sends the pointer to a point of the screen as the platform counts it, over `over`. The
// point goes through the X window of `over`'s top-level window: where that window lies on
// the X server's root is the server's to say.
inline void FakeMotionTo(::Display* x, HWND over, POINT screen) {
    HWND top = GetAncestor(over, GA_ROOT);
    screen = InXWindow(top, screen);
    ::Window child = 0;
    int rx = 0, ry = 0;
    XTranslateCoordinates(x, orv::X11WindowOf(top), DefaultRootWindow(x), screen.x, screen.y, &rx, &ry, &child);
    XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
}

// Moves the pointer to a point of the screen as the platform counts it, over `over`.
inline void MovePointer(::Display* x, HWND over, POINT screen) {
    FakeMotionTo(x, over, screen);
    XSync(x, False);
}

// Clicks `button` at a point of the screen as the platform counts it, over `over`.
inline void ClickAt(::Display* x, HWND over, POINT screen, unsigned button = 1) {
    FakeMotionTo(x, over, screen);
    XTestFakeButtonEvent(x, button, True, CurrentTime);
    XTestFakeButtonEvent(x, button, False, CurrentTime);
    XSync(x, False);
}

// Clicks the centre of a window (a control, or a top-level window).
inline void ClickCentre(::Display* x, HWND window, unsigned button = 1) {
    RECT r{};
    GetWindowRect(window, &r);
    ClickAt(x, window, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, button);
}

// Clicks into `field` of the shown top-level window `top` once both are drawn and placed, and
// waits until the field has the focus and the window manager gave `top` the keys; says which
// step did not come.
inline ::testing::AssertionResult ClickIntoField(::Display* x, HWND top, HWND field) {
    if (!PumpUntil([&] { return ShowsSomething(x, field); })) return ::testing::AssertionFailure() << "the field drawn";
    if (!PumpUntil([&] { return PlacedTruly(x, top); })) return ::testing::AssertionFailure() << "the window placed";
    ClickCentre(x, field);
    if (!PumpUntil([&] { return GetFocus() == field; }))
        return ::testing::AssertionFailure() << "the field never took the focus";
    // The keys go where the server's focus is, which the window manager moves when it gets
    // round to the click.
    if (!PumpUntil([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(x, &focus, &revert);
            return focus == orv::X11WindowOf(top);
        }))
        return ::testing::AssertionFailure() << "the window manager never gave the window the keys";
    return ::testing::AssertionSuccess();
}

// Makes the dialog `id` of this program (procedure `proc`), shows it and clicks into its
// control `fieldId` as ClickIntoField does; the dialog and the field are the caller's to keep
// (and to destroy) even when a step did not come.
inline ::testing::AssertionResult ShowDialogAndClickIntoField(::Display* x, int id, DLGPROC proc, int fieldId,
                                                              HWND* dialog, HWND* field) {
    *dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), nullptr, proc, 0);
    if (!*dialog) return ::testing::AssertionFailure() << "the dialog " << id << " made";
    ShowWindow(*dialog, SW_SHOW);
    *field = GetDlgItem(*dialog, fieldId);
    return ClickIntoField(x, *dialog, *field);
}

// Runs a program of the X server's tools (xdotool, setxkbmap) on the test's display, under
// `locale` where one is given (xdotool reads its text in the locale's encoding); its exit
// code, -1 when it could not start or did not end by itself.
inline int RunTool(std::vector<std::string> args, const char* locale = nullptr) {
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e)
        if (!locale || (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG", 4) != 0)) variables.emplace_back(*e);
    if (locale) variables.push_back(std::string("LC_ALL=") + locale);
    std::vector<char*> envp, argv;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace orv::test
