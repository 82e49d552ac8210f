// What a window's device context may draw on: not on its children when it clips them, not on
// the siblings above it when it clips siblings, nothing while its drawing is locked.
#include <win/gdidraw.h>
#include "UserTestSupport.h"

namespace orv::test {
namespace {

COLORREF BufferPixel(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    HWND top = GetAncestor(window, GA_ROOT);
    RECT r;
    GetWindowRect(top, &r);
    orv::WindowPixels image = orv::CaptureWindow(top);
    int bx = p.x - r.left, by = p.y - r.top;
    if (bx < 0 || by < 0 || bx >= image.width || by >= image.height) return CLR_INVALID;
    uint32_t v = image.pixels[static_cast<size_t>(by) * image.width + bx];
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

void Fill(HWND window, COLORREF colour, DWORD flags = 0) {
    HDC dc = flags ? GetDCEx(window, nullptr, flags) : GetDC(window);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r;
    GetClientRect(window, &r);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
}

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 200, 0), kBlue = RGB(0, 0, 255);

class ClipTest : public UserTest {};

// A child that reaches past its parent's left and top edges draws where its client area
// lies, the part outside cut off, not shifted into the parent.
TEST_F(ClipTest, AChildPastItsParentsCornerDrawsWhereItLies) {
    HWND top = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
    HWND child = Child(top, 1, -10, -5, 60, 40);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    HBRUSH brush = CreateSolidBrush(kRed);
    RECT corner{0, 0, 20, 10};  // of which the parent shows (10, 5) to (20, 10)
    FillRect(dc, &corner, brush);
    DeleteObject(brush);
    EXPECT_EQ(GetPixel(dc, 15, 7), kRed);
    ReleaseDC(child, dc);
    EXPECT_EQ(BufferPixel(top, 5, 2), kRed);
    EXPECT_EQ(BufferPixel(top, 9, 4), kRed);
    EXPECT_NE(BufferPixel(top, 10, 2), kRed) << "right of the filled part";
    EXPECT_NE(BufferPixel(top, 2, 5), kRed) << "below the filled part";
    DestroyWindow(top);
}

TEST_F(ClipTest, AParentClipsItsChildrenOnlyWhenAsked) {
    struct Case {
        DWORD parentStyle;
        DWORD dcFlags;
        bool childKept;
    } cases[] = {
        {0, 0, false},
        {WS_CLIPCHILDREN, 0, true},
        {0, DCX_CLIPCHILDREN, true},
    };
    for (const Case& c : cases) {
        HWND top = Top(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE | c.parentStyle);
        HWND child = Child(top, 1, 20, 20, 60, 40);
        Fill(child, kGreen);
        Fill(top, kRed, c.dcFlags);
        EXPECT_EQ(BufferPixel(child, 30, 20), c.childKept ? kGreen : kRed) << c.parentStyle << " " << c.dcFlags;
        EXPECT_EQ(BufferPixel(top, 5, 5), kRed);
        EXPECT_EQ(BufferPixel(top, 100, 30), kRed) << "beside the child";
        // A hidden child covers nothing.
        ShowWindow(child, SW_HIDE);
        Fill(top, kBlue, c.dcFlags);
        EXPECT_EQ(BufferPixel(child, 30, 20), kBlue);
        DestroyWindow(top);
    }
}

TEST_F(ClipTest, AParentThatClipsItsChildrenIsNotAskedToPaintWhereTheyLie) {
    struct Case {
        DWORD parentStyle;
        RECT child;
        bool parentPaints;  // the parent has something to paint
        bool underChild;    // the parent's update region holds the point under the child
    } cases[] = {
        {0, {100, 0, 300, 200}, true, true},
        {WS_CLIPCHILDREN, {100, 0, 300, 200}, true, false},
        {WS_CLIPCHILDREN, {0, 0, 300, 200}, false, false},  // covered whole: nothing to paint
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parentStyle);
        HWND top = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE | c.parentStyle);
        HWND child = Child(top, 1, c.child.left, c.child.top, c.child.right - c.child.left,
                           c.child.bottom - c.child.top);
        UpdateWindow(top);
        UpdateWindow(child);
        InvalidateRect(top, nullptr, TRUE);
        EXPECT_EQ(GetUpdateRect(top, nullptr, FALSE) != FALSE, c.parentPaints);
        EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE)) << "the child paints itself";
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        GetUpdateRgn(top, region, FALSE);
        EXPECT_EQ(PtInRegion(region, 150, 100) != FALSE, c.underChild);
        if (c.child.left > 0) {
            EXPECT_TRUE(PtInRegion(region, 50, 100));
        }
        DeleteObject(region);
        // Where a hidden child was, the parent paints again.
        ShowWindow(child, SW_HIDE);
        RECT update{};
        EXPECT_TRUE(GetUpdateRect(top, &update, FALSE));
        EXPECT_EQ(update.right, 300);
        DestroyWindow(top);
    }
}

// A property sheet hides one page and shows the next, painting the new one at once: the
// sheet, which does not clip its children, paints over it later and must not leave it blank.
TEST_F(ClipTest, AChildPaintedBeforeItsParentPaintsAgainAfterIt) {
    HWND top = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
    HWND old = Child(top, 1, 20, 20, 200, 100);
    HWND shown = Child(top, 2, 20, 20, 200, 100, WS_CHILD);
    UpdateWindow(top);
    ShowWindow(old, SW_HIDE);
    ShowWindow(shown, SW_SHOW);
    UpdateWindow(shown);
    EXPECT_FALSE(GetUpdateRect(shown, nullptr, FALSE)) << "the new page has painted";
    PAINTSTRUCT paint{};
    BeginPaint(top, &paint);
    EndPaint(top, &paint);
    EXPECT_TRUE(GetUpdateRect(shown, nullptr, FALSE)) << "what the parent painted over is painted again";
    DestroyWindow(top);
    // A parent that clips its children leaves them as they are.
    top = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN);
    shown = Child(top, 2, 20, 20, 200, 100);
    UpdateWindow(top);
    UpdateWindow(shown);
    InvalidateRect(top, nullptr, TRUE);
    ValidateRect(shown, nullptr);
    BeginPaint(top, &paint);
    EndPaint(top, &paint);
    EXPECT_FALSE(GetUpdateRect(shown, nullptr, FALSE));
    DestroyWindow(top);
}

TEST_F(ClipTest, ASiblingClipsTheSiblingsAboveItWhenItHasClipSiblings) {
    for (bool clip : {false, true}) {
        HWND top = Top(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        HWND below = Child(top, 1, 10, 10, 100, 60, WS_CHILD | WS_VISIBLE | (clip ? WS_CLIPSIBLINGS : 0));
        HWND above = Child(top, 2, 60, 40, 100, 60);
        SetWindowPos(above, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Fill(above, kGreen);
        Fill(below, kRed);
        // (60, 40) of the parent is inside both: (50, 30) of `below`, (0, 0) of `above`.
        EXPECT_EQ(BufferPixel(above, 5, 5), clip ? kGreen : kRed) << clip;
        EXPECT_EQ(BufferPixel(below, 5, 5), kRed);
        // The sibling below never clips the one above.
        Fill(above, kBlue);
        EXPECT_EQ(BufferPixel(above, 5, 5), kBlue);
        DestroyWindow(top);
    }
}

TEST_F(ClipTest, ASiblingAboveAnAncestorThatClipsSiblingsCoversItsChildrenToo) {
    HWND top = Top(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND page = Child(top, 1, 10, 10, 200, 150, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    HWND field = Child(page, 10, 0, 0, 100, 50);
    HWND cover = Child(top, 2, 10, 10, 40, 20);
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Fill(cover, kGreen);
    Fill(field, kRed);
    EXPECT_EQ(BufferPixel(cover, 5, 5), kGreen);
    EXPECT_EQ(BufferPixel(field, 60, 30), kRed);
}

TEST_F(ClipTest, LockWindowUpdateHoldsBackDrawingUntilUnlockedThenRedrawsTheWindow) {
    HWND top = Top(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND child = Child(top, 1, 20, 20, 60, 40);
    HWND other = Top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Pump();
    Fill(child, kGreen);
    ASSERT_TRUE(LockWindowUpdate(top));
    EXPECT_FALSE(LockWindowUpdate(other)) << "one window at a time";
    Fill(top, kRed);
    Fill(child, kBlue);
    EXPECT_EQ(BufferPixel(child, 5, 5), kGreen) << "nothing drawn while locked, the children neither";
    Fill(other, kRed);
    EXPECT_EQ(BufferPixel(other, 5, 5), kRed) << "other windows draw";
    ASSERT_TRUE(LockWindowUpdate(nullptr));
    RECT update;
    EXPECT_TRUE(GetUpdateRect(top, &update, FALSE)) << "the window is drawn again";
    EXPECT_TRUE(GetUpdateRect(child, &update, FALSE));
    Fill(top, kRed);
    EXPECT_EQ(BufferPixel(top, 5, 5), kRed);
    EXPECT_TRUE(LockWindowUpdate(other));
    DestroyWindow(other);
    EXPECT_TRUE(LockWindowUpdate(top)) << "a locked window that goes away leaves nothing locked";
    EXPECT_TRUE(LockWindowUpdate(nullptr));
}

}  // namespace
}  // namespace orv::test
