// A window's own scroll bars on a real X server: the X window shows them beside the client
// area, a thumb dragged with XTest comes back as WM_VSCROLL with SB_THUMBTRACK and
// SB_THUMBPOSITION, a click on an arrow as SB_LINEDOWN, and a screenshot shows the result.
#include <gtest/gtest.h>
#include <win/user.h>
#include <win/gdidraw.h>
// After gtest: Xlib's macros (None, Bool, Status) would break its templates.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "MessagePump.h"

namespace {

using orv::test::PumpUntil;

std::vector<std::pair<WORD, WORD>> g_vertical;  // (code, position) of every WM_VSCROLL

LRESULT CALLBACK ScrolledProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_VSCROLL: {
            g_vertical.emplace_back(LOWORD(wParam), HIWORD(wParam));
            SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
            GetScrollInfo(window, SB_VERT, &info);
            int pos = info.nPos;
            switch (LOWORD(wParam)) {
                case SB_LINEDOWN: pos += 1; break;
                case SB_LINEUP: pos -= 1; break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION: pos = info.nTrackPos; break;
                default: return 0;
            }
            SCROLLINFO set{sizeof set, SIF_POS, 0, 0, 0, pos, 0};
            SetScrollInfo(window, SB_VERT, &set, TRUE);
            InvalidateRect(window, nullptr, TRUE);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            RECT r;
            GetClientRect(window, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
            std::string number = "Line " + std::to_string(GetScrollPos(window, SB_VERT));
            std::u16string line(number.begin(), number.end());
            TextOutW(dc, 10, 10, line.c_str(), static_cast<int>(line.size()));
            EndPaint(window, &ps);
            return 0;
        }
        case WM_CLOSE: return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool Saw(WORD code) {
    for (const auto& s : g_vertical)
        if (s.first == code) return true;
    return false;
}

TEST(X11ScrollBarTest, TheThumbIsDraggedAndTheArrowClickedWithXTest) {
    ASSERT_TRUE(orv::UsingX11()) << "these tests run on an X server (scripts/with-xvfb.sh)";
    WNDCLASSW wc{};
    wc.lpfnWndProc = ScrolledProc;
    wc.lpszClassName = u"OrvX11Scrolled";
    ASSERT_TRUE(RegisterClassW(&wc));
    ::Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    HWND window = CreateWindowExW(0, u"OrvX11Scrolled", u"Scroll bars", WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL,
                                  80, 60, 320, 260, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
    SetScrollInfo(window, SB_VERT, &info, FALSE);
    SetScrollInfo(window, SB_HORZ, &info, FALSE);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    unsigned long xid = orv::X11WindowOf(window);
    ASSERT_NE(xid, 0u);
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable;
    }));
    // The X window holds the client area and both bars.
    RECT client;
    GetClientRect(window, &client);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    XWindowAttributes a{};
    XGetWindowAttributes(x, xid, &a);
    EXPECT_EQ(a.width, client.right + bar);
    EXPECT_EQ(a.height, client.bottom + bar);

    auto toRoot = [&](::Display* display, int cx, int cy) {
        ::Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(display, xid, DefaultRootWindow(display), cx, cy, &rx, &ry, &child);
        return std::make_pair(rx, ry);
    };
    // The user works from a thread of its own: the press starts a loop on this thread that
    // lasts until the button comes up.
    auto user = [&](std::vector<std::pair<int, int>> path) {
        return std::thread([&toRoot, path] {
            ::Display* d = XOpenDisplay(nullptr);
            if (!d) return;
            auto [px, py] = toRoot(d, path.front().first, path.front().second);
            XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XSync(d, False);
            for (size_t i = 1; i < path.size(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                auto [mx, my] = toRoot(d, path[i].first, path[i].second);
                XTestFakeMotionEvent(d, -1, mx, my, CurrentTime);
                XSync(d, False);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            XCloseDisplay(d);
        });
    };
    // The thumb starts just below the up arrow; drag it down half the room it has.
    int barX = client.right + bar / 2;
    int track = client.bottom - 2 * bar;
    int room = track - track * 10 / 100;  // the thumb takes a page of 10 in 100
    std::vector<std::pair<int, int>> drag;
    for (int step = 0; step <= 4; ++step) drag.emplace_back(barX, bar + 3 + step * room / 8);
    std::thread dragger = user(drag);
    bool ended = PumpUntil([] { return Saw(SB_ENDSCROLL); });
    dragger.join();
    ASSERT_TRUE(ended) << "the drag never ended";
    EXPECT_TRUE(Saw(SB_THUMBTRACK));
    ASSERT_TRUE(Saw(SB_THUMBPOSITION));
    WORD dropped = 0;
    for (const auto& s : g_vertical)
        if (s.first == SB_THUMBPOSITION) dropped = s.second;
    // Half the room the thumb has is half the 90 positions.
    EXPECT_NEAR(dropped, 45, 6);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), dropped);

    // A click on the down arrow moves one line.
    g_vertical.clear();
    std::thread clicker = user({{barX, client.bottom - bar / 2}});
    bool clicked = PumpUntil([] { return Saw(SB_ENDSCROLL); });
    clicker.join();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(g_vertical.front().first, SB_LINEDOWN);
    auto lines = std::count_if(g_vertical.begin(), g_vertical.end(), [](const auto& s) { return s.first == SB_LINEDOWN; });
    EXPECT_EQ(GetScrollPos(window, SB_VERT), dropped + static_cast<int>(lines));

    PumpUntil([] { return false; }, std::chrono::seconds(2));  // every paint reaches the screen before the picture
    EXPECT_TRUE(orv::SaveWindowImage(window, std::string(ORV_SCREENSHOT_DIR) + "/x11-scroll-bars.png"));
    DestroyWindow(window);
    XCloseDisplay(x);
}

}  // namespace
