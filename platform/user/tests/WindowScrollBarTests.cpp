// The scroll bars of a window's non-client area: where they are (hit tests), what a click on
// an arrow, on the track and a drag of the thumb tell the window, and how they are drawn.
#include <win/gdidraw.h>
#include "UserTestSupport.h"

namespace orv::test {
namespace {

class WindowScrollBarTest : public UserTest {
protected:
    // A 200 x 150 client area with both bars, range 0..99 and a page of 10 on each.
    HWND MakeScrolled() {
        HWND top = Top(0, 0, 400, 400, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND w = Child(top, 1, 10, 10, 200 + kBar, 150 + kBar, WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL);
        SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 0, 0};
        SetScrollInfo(w, SB_VERT, &info, TRUE);
        SetScrollInfo(w, SB_HORZ, &info, TRUE);
        return w;
    }
    static POINT Screen(HWND w, int x, int y) {
        POINT p{x, y};
        ClientToScreen(w, &p);
        return p;
    }
    // The scroll codes (and positions) the window got, in order.
    std::vector<std::pair<WORD, WORD>> ScrollsOf(HWND w, UINT message) {
        std::vector<std::pair<WORD, WORD>> out;
        for (const Seen& s : rec.Take())
            if (s.window == w && s.message == message) out.emplace_back(LOWORD(s.wParam), HIWORD(s.wParam));
        return out;
    }
    static constexpr int kBar = 17;  // SM_CXVSCROLL
};

TEST_F(WindowScrollBarTest, HitTestsFindTheBarsBesideAndBelowTheClientArea) {
    HWND w = MakeScrolled();
    RECT client;
    GetClientRect(w, &client);
    ASSERT_EQ(client.right, 200);
    ASSERT_EQ(client.bottom, 150);
    struct Case {
        int x, y;
        LRESULT hit;
    } cases[] = {
        {100, 75, HTCLIENT},          {200, 0, HTVSCROLL},   {216, 149, HTVSCROLL}, {0, 150, HTHSCROLL},
        {199, 166, HTHSCROLL},        {-1, 0, HTNOWHERE},    {217, 0, HTNOWHERE},
    };
    for (const Case& c : cases) {
        POINT p = Screen(w, c.x, c.y);
        EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), c.hit) << c.x << "," << c.y;
    }
    // The corner between the two bars is neither bar.
    POINT corner = Screen(w, 205, 155);
    LRESULT hit = SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(corner.x, corner.y));
    EXPECT_NE(hit, HTVSCROLL);
    EXPECT_NE(hit, HTHSCROLL);
    // Without the styles there are no bars: the client area takes the room.
    ShowScrollBar(w, SB_BOTH, FALSE);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 200 + kBar);
    POINT p = Screen(w, 205, 10);
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)), HTCLIENT);
}

TEST_F(WindowScrollBarTest, ClicksOnArrowsAndTrackSendLineAndPageCodesThenEndScroll) {
    HWND w = MakeScrolled();
    SCROLLINFO mid{sizeof mid, SIF_POS, 0, 0, 0, 45, 0};
    SetScrollInfo(w, SB_VERT, &mid, TRUE);
    SetScrollInfo(w, SB_HORZ, &mid, TRUE);
    // The vertical track is 150 - 2 * 17 = 116 long; the thumb (10 of 100) is 11 long and
    // starts at 17 + 105 * 45 / 90 = 69.
    struct Case {
        int x, y;
        UINT message;
        WORD code;
    } cases[] = {
        {208, 5, WM_VSCROLL, SB_LINEUP},     {208, 145, WM_VSCROLL, SB_LINEDOWN},
        {208, 30, WM_VSCROLL, SB_PAGEUP},    {208, 100, WM_VSCROLL, SB_PAGEDOWN},
        {5, 158, WM_HSCROLL, SB_LINEUP},     {195, 158, WM_HSCROLL, SB_LINEDOWN},
        {30, 158, WM_HSCROLL, SB_PAGEUP},    {150, 158, WM_HSCROLL, SB_PAGEDOWN},
    };
    for (const Case& c : cases) {
        rec.Take();
        POINT p = Screen(w, c.x, c.y);
        orv::InjectMouse(WM_LBUTTONDOWN, p);
        orv::InjectMouse(WM_LBUTTONUP, p);
        Pump();
        auto codes = ScrollsOf(w, c.message);
        ASSERT_EQ(codes.size(), 2u) << c.x << "," << c.y;
        EXPECT_EQ(codes[0].first, c.code) << c.x << "," << c.y;
        EXPECT_EQ(codes[1].first, SB_ENDSCROLL);
        EXPECT_EQ(GetCapture(), nullptr) << "the capture ends with the press";
    }
}

TEST_F(WindowScrollBarTest, DraggingTheThumbTracksThenDropsWithThePositionUnderTheMouse) {
    HWND w = MakeScrolled();
    int trackSeen = -1;
    rec.Handle(w, [&](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT*) {
        if (message == WM_VSCROLL && LOWORD(wParam) == SB_THUMBTRACK) {
            SCROLLINFO info{sizeof info, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
            GetScrollInfo(window, SB_VERT, &info);
            trackSeen = info.nTrackPos;
            EXPECT_EQ(info.nPos, 0) << "the position stays until the window sets it";
        }
        return false;
    });
    // Thumb at 17..28 for position 0; each of the 105 pixels of room is 90 / 105 of a unit.
    POINT grab = Screen(w, 208, 20);
    orv::InjectMouse(WM_LBUTTONDOWN, grab);
    POINT middle = Screen(w, 208, 20 + 52);
    orv::InjectMouse(WM_MOUSEMOVE, middle);
    POINT end = Screen(w, 208, 145);  // past the end of the track
    orv::InjectMouse(WM_MOUSEMOVE, end);
    orv::InjectMouse(WM_LBUTTONUP, end);
    Pump();
    auto codes = ScrollsOf(w, WM_VSCROLL);
    ASSERT_EQ(codes.size(), 4u);
    EXPECT_EQ(codes[0], std::make_pair(WORD(SB_THUMBTRACK), WORD(45)));
    EXPECT_EQ(codes[1], std::make_pair(WORD(SB_THUMBTRACK), WORD(90)));
    EXPECT_EQ(codes[2], std::make_pair(WORD(SB_THUMBPOSITION), WORD(90)));
    EXPECT_EQ(codes[3].first, SB_ENDSCROLL);
    EXPECT_EQ(trackSeen, 90);
    SCROLLINFO after{sizeof after, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
    GetScrollInfo(w, SB_VERT, &after);
    EXPECT_EQ(after.nPos, 0);
    EXPECT_EQ(after.nTrackPos, 0) << "outside a drag the track position is the position";

    // A button that comes up over another window still ends the drag and the capture.
    orv::InjectMouse(WM_LBUTTONDOWN, grab);
    orv::InjectMouse(WM_MOUSEMOVE, middle);
    POINT away = Screen(w, 100, 300);
    orv::InjectMouse(WM_LBUTTONUP, away);
    Pump();
    codes = ScrollsOf(w, WM_VSCROLL);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back().first, SB_ENDSCROLL);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WindowScrollBarTest, ADisabledBarOrOneWithNothingToScrollIgnoresTheThumbArea) {
    HWND w = MakeScrolled();
    EnableScrollBar(w, SB_VERT, ESB_DISABLE_BOTH);
    rec.Take();
    POINT p = Screen(w, 208, 5);
    orv::InjectMouse(WM_LBUTTONDOWN, p);
    orv::InjectMouse(WM_LBUTTONUP, p);
    Pump();
    EXPECT_TRUE(ScrollsOf(w, WM_VSCROLL).empty());
    // A page as large as the range leaves no thumb: a click on the track does nothing.
    SCROLLINFO all{sizeof all, SIF_PAGE, 0, 0, 100, 0, 0};
    SetScrollInfo(w, SB_HORZ, &all, TRUE);
    rec.Take();
    POINT track = Screen(w, 100, 158);
    orv::InjectMouse(WM_LBUTTONDOWN, track);
    orv::InjectMouse(WM_LBUTTONUP, track);
    Pump();
    EXPECT_TRUE(ScrollsOf(w, WM_HSCROLL).empty());
}

TEST_F(WindowScrollBarTest, TheBarsArePaintedWithTheirThumbWhereThePositionIs) {
    HWND w = MakeScrolled();
    SCROLLINFO end{sizeof end, SIF_POS, 0, 0, 0, 90, 0};
    SetScrollInfo(w, SB_VERT, &end, TRUE);
    UpdateWindow(GetParent(w));
    Pump();
    orv::WindowPixels shot = orv::CaptureWindow(w);
    RECT topRect;
    GetWindowRect(GetParent(w), &topRect);
    auto pixel = [&](int x, int y) {
        POINT p = Screen(w, x, y);
        uint32_t v = shot.pixels.at(static_cast<size_t>(p.y - topRect.top) * shot.width + (p.x - topRect.left));
        return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    };
    COLORREF face = GetSysColor(COLOR_BTNFACE), track = GetSysColor(COLOR_SCROLLBAR), thumb = GetSysColor(COLOR_BTNSHADOW);
    // The thumb stands out from the track: far darker than it.
    ASSERT_GT(GetRValue(track) - GetRValue(thumb), 60);
    // The vertical thumb at position 90 (of 0..90) fills the track's last 11 pixels, 122..132.
    EXPECT_EQ(pixel(208, 127), thumb) << "the thumb";
    EXPECT_EQ(pixel(208, 60), track) << "the track above it";
    EXPECT_EQ(pixel(202, 3), face) << "the up arrow's face";
    // The horizontal thumb at 0 follows the left arrow.
    EXPECT_EQ(pixel(22, 158), thumb);
    EXPECT_EQ(pixel(100, 158), track);
}

TEST_F(WindowScrollBarTest, AWindowThatPaintsWithoutBeginPaintStillHasItsFrameDrawn) {
    HWND w = MakeScrolled();
    // The procedure takes its update region and validates it itself.
    rec.Handle(w, [](HWND window, UINT message, WPARAM, LPARAM, LRESULT* result) {
        if (message != WM_PAINT) return false;
        HRGN update = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(window, update, FALSE);
        ValidateRgn(window, update);
        DeleteObject(update);
        *result = 0;
        return true;
    });
    Pump();
    rec.Take();
    RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
    auto seen = rec.Take();
    EXPECT_EQ(CountOf(seen, w, WM_NCPAINT), 1u);
    EXPECT_EQ(CountOf(seen, w, WM_PAINT), 1u);
}

}  // namespace
}  // namespace orv::test
