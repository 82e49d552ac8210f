// A window manager (openbox, or icewm where a test names it) on the test's own X server for as
// long as the object lives, so
// that windows are framed, placed, activated and moved as on a desktop; and what a test
// reads of the X server to judge where a window truly lies. The window manager keeps its
// files in a scratch folder of its own, never in a home.
#pragma once

#include <gtest/gtest.h>
#include <win/user.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Waiting.h"
// After gtest and the platform's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace orv::test {

class WindowManager {
public:
    explicit WindowManager(std::string program = "openbox") : x_(XOpenDisplay(nullptr)), program_(std::move(program)) {
        if (!x_) {
            ready_ = ::testing::AssertionFailure() << "no X server to run the window manager on";
            return;
        }
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv2-wm-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            ready_ = ::testing::AssertionFailure()
                     << "no scratch folder for the window manager: " << std::strerror(errno);
            return;
        }
        folder_ = pattern;
        std::vector<std::string> variables;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "XDG_", 4) != 0) variables.emplace_back(*e);
        variables.push_back("HOME=" + folder_);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            variables.push_back(std::string(name) + "=" + folder_ + "/" + name);
        std::vector<char*> envp;
        for (std::string& v : variables) envp.push_back(v.data());
        envp.push_back(nullptr);
        // openbox would ask a session manager to keep it.
        std::string noSession = "--sm-disable";
        std::vector<char*> argv{program_.data()};
        if (program_ == "openbox") argv.push_back(noSession.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, program_.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = 0;
            ready_ = ::testing::AssertionFailure() << program_ << " did not start (scripts/install-deps.sh installs it)";
            return;
        }
        // A window manager owns the screen's WM_S selection once it manages the screen, and
        // frames windows once it has started: a window mapped before that may be passed
        // over (openbox drops the requests of its first moments), so a window of the test's
        // own is asked for until the window manager frames it.
        ready_ = WaitUntil([&] { return Managing() || Ended(); }, program_ + " managing the screen");
        if (ready_ && !Managing()) ready_ = ::testing::AssertionFailure() << program_ << " ended at its start";
        if (!ready_) return;
        const ::Window probe = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 40, 40, 0, 0, 0);
        const Atom state = XInternAtom(x_, "WM_STATE", False);
        ready_ = WaitUntil(
            [&] {
                Atom actual = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool framed = XGetWindowProperty(x_, probe, state, 0, 1, False, AnyPropertyType, &actual,
                                                       &format, &count, &after, &data) == Success &&
                                    actual != 0;
                if (data) XFree(data);
                if (!framed) XMapWindow(x_, probe);
                XSync(x_, False);
                return framed;
            },
            program_ + " framing a window");
        XDestroyWindow(x_, probe);
        XSync(x_, False);
    }
    ~WindowManager() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The next test's windows meet a screen no window manager holds.
        if (x_) {
            WaitUntil([&] { return !Managing(); }, program_ + " gone");
            XCloseDisplay(x_);
        }
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether it started and manages the screen; else what went wrong.
    const ::testing::AssertionResult& Ready() const { return ready_; }

private:
    bool Managing() {
        const std::string name = "WM_S" + std::to_string(DefaultScreen(x_));
        const bool owned = XGetSelectionOwner(x_, XInternAtom(x_, name.c_str(), False)) != 0;
        XSync(x_, False);
        return owned;
    }
    bool Ended() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_ && (pid_ = 0, true); }

    ::Display* x_;
    std::string program_;
    pid_t pid_ = 0;
    std::string folder_;
    ::testing::AssertionResult ready_ = ::testing::AssertionSuccess();
};

// Where `window` truly lies on the X server's screen: its rectangle as the platform counts it,
// moved by what its top-level window's X window shows the platform to be off.
inline RECT TrueRect(::Display* x, HWND window) {
    HWND top = GetAncestor(window, GA_ROOT);
    POINT believed{0, 0};
    ClientToScreen(top, &believed);
    // The X window shows the client area, but for a pop-up with no caption and no window
    // manager's frame (a dropped list), which shows its own border too.
    const LONG style = GetWindowLongW(top, GWL_STYLE);
    WCHAR name[16] = {};
    GetClassNameW(top, name, 16);
    if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION && std::u16string(name) != u"#32770") {
        RECT outer{};
        GetWindowRect(top, &outer);
        believed = POINT{outer.left, outer.top};
    }
    int rx = 0, ry = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, orv::X11WindowOf(top), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    RECT r{};
    GetWindowRect(window, &r);
    OffsetRect(&r, rx - believed.x, ry - believed.y);
    return r;
}

// Whether the platform knows where `top`'s X window lies on the screen.
inline bool PlacedTruly(::Display* x, HWND top) {
    RECT believed{}, truly = TrueRect(x, top);
    GetWindowRect(top, &believed);
    return EqualRect(&believed, &truly);
}

// The window the window manager says is active (_NET_ACTIVE_WINDOW); 0 when none.
inline unsigned long ActiveXWindow(::Display* x) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    if (XGetWindowProperty(x, DefaultRootWindow(x), XInternAtom(x, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &actual, &format, &count, &after, &data) == Success &&
        data && count == 1 && format == 32)
        active = *reinterpret_cast<unsigned long*>(data);
    if (data) XFree(data);
    return active;
}

// The frame the window manager put around `top` (_NET_FRAME_EXTENTS: left, right, top,
// bottom); zeros while it has none.
inline RECT FrameExtents(::Display* x, HWND top) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    RECT extents{};
    if (XGetWindowProperty(x, orv::X11WindowOf(top), XInternAtom(x, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                           XA_CARDINAL, &actual, &format, &count, &after, &data) == Success &&
        data && count == 4 && format == 32) {
        const long* e = reinterpret_cast<const long*>(data);
        extents = RECT{static_cast<LONG>(e[0]), static_cast<LONG>(e[2]), static_cast<LONG>(e[1]),
                       static_cast<LONG>(e[3])};
    }
    if (data) XFree(data);
    return extents;
}

// Where the window manager's frame around `top` lies on the screen, as the X server shows it:
// the top-level window's X window with the frame's sides (_NET_FRAME_EXTENTS) around it.
inline RECT FrameOnScreen(::Display* x, HWND top) {
    int rx = 0, ry = 0;
    ::Window child = 0;
    XWindowAttributes a{};
    XTranslateCoordinates(x, orv::X11WindowOf(top), DefaultRootWindow(x), 0, 0, &rx, &ry, &child);
    XGetWindowAttributes(x, orv::X11WindowOf(top), &a);
    const RECT e = FrameExtents(x, top);
    return RECT{rx - e.left, ry - e.top, rx + a.width + e.right, ry + a.height + e.bottom};
}

}  // namespace orv::test
