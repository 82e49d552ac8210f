// What a person sees of this process's windows on the X server, read through a second X
// client. A window shows the face colour until its first paint reaches the screen, so
// anything else on the screen within a control is that control's drawing.
#pragma once

#include <gtest/gtest.h>
#include <win/wstring.h>
#include <win/user.h>

#include <string>
#include <vector>

#include "Waiting.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orv::test {

// A window this process made a moment ago may not be known yet to the X server when a second
// client asks about it (the server serves its clients in no set order): such a request's error
// is no failure, the question is asked again. Xlib's own handler would end the process.
inline void QuietXErrors() {
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
}

// Whether the X server shows `top`'s X window (mapped, and its parents too); false while the
// window has none yet.
// Where a point of the screen lies in `top`'s X window: that shows the client area, but for a
// pop-up with no caption (a dropped list, a tip of its own), which shows its border too.
inline POINT InXWindow(HWND top, POINT screen) {
    POINT at = screen;
    ScreenToClient(top, &at);
    const LONG style = GetWindowLongW(top, GWL_STYLE);
    WCHAR name[16] = {};
    GetClassNameW(top, name, 16);
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && std::u16string(name) != u"#32770") {
        RECT outer{};
        POINT client{0, 0};
        GetWindowRect(top, &outer);
        ClientToScreen(top, &client);
        at.x += client.x - outer.left;
        at.y += client.y - outer.top;
    }
    return at;
}

inline bool Viewable(::Display* x, HWND top) {
    const unsigned long xid = orv::X11WindowOf(top);
    XWindowAttributes a{};
    return xid && XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
}

// Whether the screen shows anything but the face colour within `r` (screen coordinates) of
// `window`; only what lies inside its top-level window's client area can be seen.
inline bool ShowsSomethingIn(::Display* x, HWND window, RECT r) {
    HWND top = GetAncestor(window, GA_ROOT);
    RECT client{};
    GetClientRect(top, &client);
    MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!IntersectRect(&r, &r, &client)) return false;
    const POINT at = InXWindow(top, POINT{r.left, r.top});
    const int width = r.right - r.left, height = r.bottom - r.top;
    XImage* image = XGetImage(x, orv::X11WindowOf(top), at.x, at.y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    const unsigned long facePixel = (static_cast<unsigned long>(GetRValue(face)) << 16) |
                                    (static_cast<unsigned long>(GetGValue(face)) << 8) | GetBValue(face);
    bool seen = false;
    for (int y = 0; y < height && !seen; ++y)
        for (int x0 = 0; x0 < width && !seen; ++x0) seen = (XGetPixel(image, x0, y) & 0xFFFFFF) != facePixel;
    XDestroyImage(image);
    return seen;
}

// How many pixels within `r` (screen coordinates) of `window` the screen shows in another
// colour than `colour`; -1 when nothing of `r` can be read.
inline int PixelsOtherThan(::Display* x, HWND window, RECT r, COLORREF colour) {
    HWND top = GetAncestor(window, GA_ROOT);
    RECT client{};
    GetClientRect(top, &client);
    MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (!IntersectRect(&r, &r, &client)) return -1;
    const POINT at = InXWindow(top, POINT{r.left, r.top});
    const int width = r.right - r.left, height = r.bottom - r.top;
    XImage* image = XGetImage(x, orv::X11WindowOf(top), at.x, at.y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return -1;
    const unsigned long pixel = (static_cast<unsigned long>(GetRValue(colour)) << 16) |
                                (static_cast<unsigned long>(GetGValue(colour)) << 8) | GetBValue(colour);
    int other = 0;
    for (int y = 0; y < height; ++y)
        for (int x0 = 0; x0 < width; ++x0) other += (XGetPixel(image, x0, y) & 0xFFFFFF) != pixel;
    XDestroyImage(image);
    return other;
}

// The screen's pixels (0xRRGGBB, row by row) within `window`'s client rectangle `r`; empty
// when nothing of it can be read.
inline std::vector<unsigned long> ScreenPixels(::Display* x, HWND window, RECT r) {
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
    HWND top = GetAncestor(window, GA_ROOT);
    const POINT at = InXWindow(top, POINT{r.left, r.top});
    const int width = r.right - r.left, height = r.bottom - r.top;
    std::vector<unsigned long> pixels;
    if (width <= 0 || height <= 0) return pixels;
    XImage* image = XGetImage(x, orv::X11WindowOf(top), at.x, at.y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < height; ++y)
        for (int x0 = 0; x0 < width; ++x0) pixels.push_back(XGetPixel(image, x0, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// Whether the screen shows a focus mark (a dotted frame) along the top edge of `mark`, a
// rectangle of `window` in its client coordinates drawn on `ground` (the window colour
// unless told): at least a quarter of that edge's pixels are not that colour.
inline bool ShowsFocusMark(::Display* x, HWND window, RECT mark, COLORREF ground = GetSysColor(COLOR_WINDOW)) {
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&mark), 2);
    const RECT edge{mark.left + 1, mark.top, mark.right - 1, mark.top + 1};
    return PixelsOtherThan(x, window, edge, ground) >= (edge.right - edge.left) / 4;
}

// Whether the screen shows the focus frame a push button draws inside its edges (one pixel
// further in on the default button, which has a black frame around it).
inline bool ShowsButtonFocus(::Display* x, HWND button) {
    RECT r{};
    GetClientRect(button, &r);
    for (int inset : {4, 5}) {
        RECT mark = r;
        InflateRect(&mark, -inset, -inset);
        if (ShowsFocusMark(x, button, mark, GetSysColor(COLOR_BTNFACE))) return true;
    }
    return false;
}

inline bool ShowsSomething(::Display* x, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return ShowsSomethingIn(x, window, r);
}

// The visible children of `parent` that draw something of their own: not the empty statics
// that only hold a place, nor those kept out of its sight.
inline std::vector<HWND> DrawnControls(HWND parent) {
    std::vector<HWND> controls;
    RECT area{}, r{}, common{};
    GetWindowRect(parent, &area);
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        GetWindowRect(c, &r);
        if (!IsWindowVisible(c) || !IntersectRect(&common, &r, &area)) continue;
        char cls[16] = {};
        GetClassNameA(c, cls, sizeof cls);
        if (lstrcmpiA(cls, "Static") == 0 && GetWindowTextLengthA(c) == 0) continue;
        controls.push_back(c);
    }
    return controls;
}

// Waits until every drawn control of `top` shows on the screen; fails naming `step` and the
// controls that showed nothing.
inline ::testing::AssertionResult WaitDrawn(::Display* x, HWND top, const std::string& step) {
    QuietXErrors();
    std::vector<HWND> blank;
    ::testing::AssertionResult drawn = WaitUntil(
        [&] {
            const std::vector<HWND> controls = DrawnControls(top);
            blank.clear();
            for (HWND c : controls)
                if (!ShowsSomething(x, c)) blank.push_back(c);
            return !controls.empty() && blank.empty();
        },
        step);
    if (drawn) return drawn;
    if (!IsWindow(top)) return drawn << "; the window is gone";
    if (blank.empty()) return drawn << "; the window has no control";
    drawn << "; nothing shown of";
    for (HWND c : blank) {
        char cls[32] = {}, text[64] = {};
        GetClassNameA(c, cls, sizeof cls);
        GetWindowTextA(c, text, sizeof text);
        RECT r{};
        GetWindowRect(c, &r);
        drawn << " " << cls << " \"" << text << "\" (id " << GetDlgCtrlID(c) << ", " << r.right - r.left << "x"
              << r.bottom - r.top << " at " << r.left << "," << r.top << ")";
    }
    return drawn;
}

// What a window manager offers for `top`'s frame by its _MOTIF_WM_HINTS, as the functions'
// names in the order "resize move minimise maximise close"; "no hints" without the property.
inline std::string FrameFunctions(::Display* x, HWND top) {
    const Atom hints = XInternAtom(x, "_MOTIF_WM_HINTS", False);
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out = "no hints";
    if (XGetWindowProperty(x, orv::X11WindowOf(top), hints, 0, 5, False, hints, &actual, &format, &count, &after,
                           &data) == Success &&
        data && actual == hints && format == 32 && count >= 2) {
        const long* fields = reinterpret_cast<const long*>(data);
        out.clear();
        if (fields[0] & 1) {  // the functions are given
            const char* names[] = {"resize", "move", "minimise", "maximise", "close"};
            for (int bit = 1; bit <= 5; ++bit)
                if (fields[1] & (1L << bit)) out += (out.empty() ? "" : " ") + std::string(names[bit - 1]);
        } else {
            out = "all";
        }
    }
    if (data) XFree(data);
    return out;
}

}  // namespace orv::test
