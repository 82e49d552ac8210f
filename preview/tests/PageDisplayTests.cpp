// The page display as a window over a real job list and the renderer library: geometry
// of zoom and scrolling, the keyboard and selection, notification held back during a
// background redraw, pixels equal to the renderer's own drawing, and scrolling while the
// background redraw runs.
#include <gtest/gtest.h>
#include <win/gdidraw.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "ErrorReport.h"
#include "PageDisplayEx.h"
#include "PreviewPageDisplay.h"
#include "ProductPaths.h"
#include "ReaderDll.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "TestJobs.h"
#include "TestMachine.h"
#include "VtBuilder.h"
#include "VtFormat.h"
#include "Waiting.h"
#include "StringIds.h"

using orv::test::MakeJob;
using orv::test::PageColor;
using vt::test::Payload;
using vt::test::VtBuilder;

namespace {

// Counts the change messages a window receives.
struct Listener : CWnd {
    std::vector<UINT> bits;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == CPageDisplayEx_WM_PAGEDISPCHANGED && message) bits.push_back(static_cast<UINT>(wParam));
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
};

class PageDisplayTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        SetSilentMode(TRUE);
        orv::test::InstallAsRenderer("orvdes2a.so");
        jobs = std::make_unique<CSpoolFileArray>();
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClassA(0), "Preview", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                    700, 600, nullptr, nullptr));
        display = std::make_unique<CPageDisplayEx>();
    }
    void TearDown() override {
        display.reset();
        jobs.reset();
        parent.DestroyWindow();
    }

    void AddJob(int pages, SHORT paper = 9, SHORT width = 4960, SHORT height = 7016) {
        std::string name = "job" + std::to_string(jobCount++) + ".vane";
        orv::test::TestMachine::WriteFile(machine.DriveC(name), MakeJob(pages, paper, width, height));
        ASSERT_TRUE(jobs->AddJob(("C:\\" + name).c_str(), TRUE, FALSE));
    }

    void Show(RECT rect = RECT{0, 0, 400, 300}) {
        ASSERT_TRUE(display->Create(&parent, rect, kPageDisplayId, 0xE0000000));
        display->SetJobList(jobs.get());
        Settle();
    }

    // Pumps until the display has no pass running and nothing left to paint.
    bool Settle(int ms = orv::test::kPatienceMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
            if (!display->IsRedrawRunning() && !GetUpdateRect(display->m_hWnd, nullptr, FALSE)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    COLORREF Pixel(int x, int y) {
        HDC dc = GetDC(display->m_hWnd);
        COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(display->m_hWnd, dc);
        return c;
    }
    COLORREF CentreOfPage() {
        RECT r = display->GetFirstPageRect();
        return Pixel((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }

    void Key(UINT key) { display->SendMessage(WM_KEYDOWN, key, 1); }

    CWnd parent;
    std::unique_ptr<CSpoolFileArray> jobs;  // made once the renderer is in place
    std::unique_ptr<CPageDisplayEx> display;
    int jobCount = 0;
};

TEST_F(PageDisplayTest, AnEmptyListShowsOneSheetWithoutAScrollBar) {
    Show();
    EXPECT_EQ(display->GetPageCount(), 0);
    EXPECT_EQ(display->GetSheetCount(), 1);
    EXPECT_EQ(display->GetTopSlot(nullptr), -1);
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(display->m_hWnd, SB_VERT, &v);
    EXPECT_EQ(v.nMax, 0);
    // The light-yellow placeholder page.
    RECT r = display->GetFirstPageRect();
    ASSERT_FALSE(IsRectEmpty(&r));
    EXPECT_EQ(Pixel(r.right - 3, r.bottom - 3), RGB(255, 255, 192));
    EXPECT_EQ(display->GetZoomText().Find('%') >= 0, true);
}

TEST_F(PageDisplayTest, FittedFivePagesScrollOneSheetAtATime) {
    AddJob(5);
    Show();
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(display->m_hWnd, SB_VERT, &v);
    EXPECT_EQ(v.nMin, 0);
    EXPECT_EQ(v.nMax, 4);
    EXPECT_EQ(v.nPage, 1u);
    for (int i = 0; i < 6; ++i) display->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(display->GetTopPage(), 4);  // line down from the last sheet does nothing
    display->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    EXPECT_EQ(display->GetTopPage(), 3);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CentreOfPage(), PageColor(3));
}

TEST_F(PageDisplayTest, LetterAt100PercentHas71UnitsPerSheetAndTheAutomaticZoom) {
    AddJob(2, 1, 5100, 6600);
    Show();
    // Fitted into 392 x 292: the letter sheet is 292 of 1056 pixels high at 96 dpi.
    EXPECT_EQ(display->GetZoomText(), CString("28%"));
    display->SetZoom(0, 0xFFFF, nullptr);  // 1.5 x 28 % is below 100 %
    EXPECT_EQ(display->GetZoom(), 100);
    SCROLLINFO v{sizeof v, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(display->m_hWnd, SB_VERT, &v);
    EXPECT_EQ(v.nMax, 2 * 71 - 1);
    EXPECT_EQ(v.nPage, 300u / 15);
    SCROLLINFO h{sizeof h, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(display->m_hWnd, SB_HORZ, &h);
    EXPECT_EQ(h.nMax, 55 - 1);  // 816 pixels: 55 units, the last one reachable
    // Esc returns to fit at once, even before a paint laid the pages out again.
    Key(VK_ESCAPE);
    EXPECT_EQ(display->GetZoom(), 0);
}

TEST_F(PageDisplayTest, DeletingTheOnlyPageOfAZoomedDisplayReturnsToFit) {
    AddJob(1);
    Show();
    display->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(200, 150));
    ASSERT_EQ(display->Selection().GetPages().size(), 1u);
    display->SetZoom(0, 200, nullptr);
    ASSERT_EQ(display->GetZoom(), 200);
    Key(VK_DELETE);
    EXPECT_EQ(display->GetPageCount(), 0);
    EXPECT_EQ(display->GetZoom(), 0);
    ASSERT_TRUE(Settle());
    RECT r = display->GetFirstPageRect();
    EXPECT_EQ(Pixel(r.right - 3, r.bottom - 3), RGB(255, 255, 192));
}

TEST_F(PageDisplayTest, DoubleClickTogglesFitAndTheAutomaticZoomAndCloseReturnsToFit) {
    AddJob(3);
    Show();
    display->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
    ASSERT_TRUE(Settle());
    RECT r = display->GetFirstPageRect();
    LPARAM centre = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    display->SendMessage(WM_LBUTTONDBLCLK, 0, centre);
    EXPECT_EQ(display->GetZoom(), 100);  // fitted far below 67 %: the automatic zoom is 100 %
    EXPECT_EQ(display->GetTopPage(), 1);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CentreOfPage(), PageColor(1));
    // While zoomed, closing returns to fit instead of closing.
    display->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(display->GetZoom(), 0);
    EXPECT_TRUE(IsWindow(display->m_hWnd));
    ASSERT_TRUE(Settle());
    r = display->GetFirstPageRect();
    display->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(display->GetZoom(), 100);
    ASSERT_TRUE(Settle());
    r = display->GetFirstPageRect();
    display->SendMessage(WM_LBUTTONDBLCLK, 0, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(display->GetZoom(), 0);  // and back
}

TEST_F(PageDisplayTest, DeletedPagesShownAreCrossedOutInRed) {
    AddJob(2);
    Show();
    display->SetShowDeleted(TRUE);
    display->RunCommand(PCMD_DELETEPAGES, JobPageList{display->SlotToPage(0)});
    EXPECT_EQ(display->GetPageCount(), 2);  // still counted while deleted pages are shown
    ASSERT_TRUE(Settle());
    RECT r = display->GetFirstPageRect();
    // The cross runs corner to corner of the page shrunk by a fifth: its middle is the centre.
    EXPECT_EQ(CentreOfPage(), RGB(255, 0, 0));
    EXPECT_EQ(Pixel(r.left + (r.right - r.left) / 10, (r.top + r.bottom) / 2), PageColor(0));
    display->SetShowDeleted(FALSE);
    EXPECT_EQ(display->GetPageCount(), 1);
}

TEST_F(PageDisplayTest, ALandscapePageAfterAPortraitOneIsTurnedAQuarterCounterClockwise) {
    // A job on a custom paper (the sheet keeps the display's portrait paper): page 0
    // portrait, page 1 landscape with its left half red and its right half blue.
    VtBuilder b;
    b.StartDoc();
    b.StartPage(256, 1, 4960, 7016);
    b.EndPage();
    b.StartPage(256, 2, 7016, 4960);
    b.StateDelta(VT_STATE_DASH | VT_STATE_BRUSH, Payload().U8(0xFF).U32(VT_COLOR_RGB | RGB(255, 0, 0)));
    b.PathEx(VTOP_FILLPATHEX, {{POINTS{0, 0}, POINTS{3508, 0}, POINTS{3508, 4960}, POINTS{0, 4960}}});
    b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | RGB(0, 0, 255)));
    b.PathEx(VTOP_FILLPATHEX, {{POINTS{3508, 0}, POINTS{7016, 0}, POINTS{7016, 4960}, POINTS{3508, 4960}}});
    b.EndPage();
    b.EndDoc();
    std::vector<BYTE> bytes = b.Finish();
    orv::test::TestMachine::WriteFile(machine.DriveC("turn.vane"), std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(jobs->AddJob("C:\\turn.vane", TRUE, FALSE));
    for (DWORD rotation : {0u, 2u}) {
        {
            CPrinterKey key("Orbisk Test", 1);
            key.SetDword("PageRotation", rotation);
        }
        display = std::make_unique<CPageDisplayEx>();
        display->SetPrinterName("Orbisk Test");
        Show();
        display->SendMessage(WM_VSCROLL, SB_LINEDOWN, 0);
        ASSERT_TRUE(Settle());
        RECT r = display->GetFirstPageRect();
        int x = (r.left + r.right) / 2, h = r.bottom - r.top;
        if (rotation == 0) {
            // Turned: the left half comes to the bottom.
            EXPECT_EQ(Pixel(x, r.top + h / 4), RGB(0, 0, 255));
            EXPECT_EQ(Pixel(x, r.bottom - h / 4), RGB(255, 0, 0));
        } else {
            // Not turned: squeezed into the portrait sheet, left half red on the left.
            EXPECT_EQ(Pixel(r.left + (r.right - r.left) / 4, (r.top + r.bottom) / 2), RGB(255, 0, 0));
        }
    }
}

TEST_F(PageDisplayTest, KeyboardMovesTheCursorAndSelects) {
    AddJob(6);
    Show();
    auto slots = [&] {
        std::vector<int> s;
        for (const JobPage& p : display->Selection().GetPages()) s.push_back(display->PageToSlot(p));
        return s;
    };
    // Keys with modifiers go straight to the selection's key handler.
    auto with = [&](UINT key, bool ctrl, bool shift) { display->Selection().OnKey(key, ctrl, shift); };
    Key(VK_DOWN);  // an empty cursor starts at slot 0, then moves down
    EXPECT_EQ(display->GetCursorSlot(), 1);
    Key(VK_DOWN);
    Key(VK_DOWN);
    EXPECT_EQ(display->GetCursorSlot(), 3);
    EXPECT_EQ(slots(), std::vector<int>{3});
    EXPECT_EQ(display->GetTopPage(), 3);
    with(VK_DOWN, false, true);  // Shift+Down from 3 with the anchor on 3
    EXPECT_EQ(display->GetCursorSlot(), 4);
    EXPECT_EQ(slots(), (std::vector<int>{3, 4}));
    with(VK_UP, false, true);
    EXPECT_EQ(slots(), std::vector<int>{3});
    Key(VK_LEFT);
    Key(VK_RIGHT);
    EXPECT_EQ(display->GetCursorSlot(), 3);
    Key(VK_END);
    EXPECT_EQ(display->GetCursorSlot(), 5);
    Key(VK_HOME);
    EXPECT_EQ(display->GetCursorSlot(), 0);
    // A letter without Ctrl is not the display's: it goes on to be typed (into the label
    // editor that Ctrl+B opens) and changes nothing here.
    EXPECT_FALSE(display->HandleKey('A', 1, 0));
    EXPECT_FALSE(display->HandleKey('B', 1, 0));
    EXPECT_EQ(slots(), std::vector<int>{0});
    with('A', true, false);
    EXPECT_EQ(slots(), (std::vector<int>{0, 1, 2, 3, 4, 5}));  // slots 0 to count - 1
    with('A', true, true);
    EXPECT_TRUE(slots().empty());
    // Delete on the last page moves the cursor to the new last page.
    Key(VK_END);
    Key(VK_DELETE);
    EXPECT_EQ(display->GetPageCount(), 5);
    EXPECT_EQ(display->GetCursorSlot(), 4);
    EXPECT_EQ(slots(), std::vector<int>{4});
}

TEST_F(PageDisplayTest, ClicksSelectToggleAndExtend) {
    AddJob(3);
    Show();
    POINT centre{200, 150};
    display->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(centre.x, centre.y));
    EXPECT_EQ(display->Selection().GetPages().size(), 1u);
    display->SendMessage(WM_LBUTTONDOWN, MK_CONTROL, MAKELPARAM(centre.x, centre.y));
    EXPECT_TRUE(display->Selection().GetPages().empty());  // Ctrl+click removes it
    EXPECT_EQ(display->GetCursorSlot(), 0);                   // the cursor still moves to it
    display->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));  // beside the pages
    EXPECT_TRUE(display->Selection().GetPages().empty());
    // A right click beside a selected page keeps the cursor on a page.
    display->SendMessage(WM_LBUTTONDOWN, 0, MAKELPARAM(centre.x, centre.y));
    display->Selection().OnRightButton(JobPage{}, FALSE, FALSE);
    EXPECT_EQ(display->GetCursorSlot(), 0);
}

TEST_F(PageDisplayTest, BitsHeldBackDuringARedrawArriveWithTheSelectionBit) {
    AddJob(3);
    Listener listener;
    ASSERT_TRUE(listener.CreateEx(0, AfxRegisterWndClassA(0), "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr));
    Listener hidden;
    ASSERT_TRUE(hidden.CreateEx(0, AfxRegisterWndClassA(0), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    Show();
    display->AddNotifyWindow(listener.m_hWnd, 0x53);
    display->AddNotifyWindow(hidden.m_hWnd, 0xFF);
    listener.bits.clear();
    display->Invalidate(TRUE);
    display->UpdateWindow();  // starts a pass
    ASSERT_TRUE(display->IsRedrawRunning());
    display->NotifyChange(PDC_VIEW);  // held back while the pass runs
    EXPECT_TRUE(listener.bits.empty());
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(listener.bits.empty());
    EXPECT_EQ(listener.bits.back() & (PDC_VIEW | PDC_SELECTION), UINT(PDC_VIEW | PDC_SELECTION));
    EXPECT_TRUE(hidden.bits.empty());  // a hidden window receives nothing
    listener.DestroyWindow();
    hidden.DestroyWindow();
}

TEST_F(PageDisplayTest, APageAt100PercentEqualsTheRenderersOwnDrawing) {
    AddJob(1, 11, 3496, 4960);  // A5: 559 x 794 pixels at 96 dpi, whole on the screen
    parent.SetWindowPos(nullptr, 0, 0, 800, 950, SWP_NOZORDER | SWP_NOMOVE);
    Show(RECT{0, 0, 700, 880});
    display->SetZoom(0, 100, nullptr);
    ASSERT_TRUE(Settle());
    // The page lies 1:1 on its sheet, the paper at its own size; the page rectangle inside
    // the sheet's frame is what is compared.
    RECT r = display->GetFirstPageRect(), sheet = display->GetSheetRect();
    ASSERT_FALSE(IsRectEmpty(&r));
    int w = sheet.right - sheet.left, h = sheet.bottom - sheet.top;
    EXPECT_EQ(w, 559);
    EXPECT_EQ(h, 794);
    // The renderer draws the same page, the whole paper, into a memory bitmap of the sheet's size.
    HDC screen = GetDC(display->m_hWnd);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    PatBlt(memory, 0, 0, w, h, WHITENESS);
    RECT dest{0, 0, w, h};
    CSpoolFile* job = jobs->GetJob(0, TRUE);
    ASSERT_TRUE(CReaderDll::Instance()->DrawPage(job->GetHandle(), 0, memory, &dest, 1, FALSE, nullptr));
    int differing = 0;
    for (int y = r.top; y < r.bottom; y += 7)
        for (int x = r.left; x < r.right; x += 7)
            if (GetPixel(memory, x - sheet.left, y - sheet.top) != GetPixel(screen, x, y)) {
                if (differing < 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << GetPixel(memory, x - sheet.left, y - sheet.top)
                                  << " vs " << GetPixel(screen, x, y) << std::dec;
                ++differing;
            }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(display->m_hWnd, screen);
    EXPECT_EQ(differing, 0) << w << "x" << h << " at " << r.left << "," << r.top;
}

TEST_F(PageDisplayTest, ScrollingDuringTheBackgroundRedrawNeverDeadlocksNorShowsAStalePage) {
    AddJob(12);
    Show(RECT{0, 0, 600, 500});
    DWORD objectsBefore = 0;
    for (int round = 0; round < 76; ++round) {
        // The first zoom cycle makes what the window keeps for good (bars, cached DCs); two
        // more cycles follow, so anything left behind by a pass or a zoom would show.
        if (round == 16) objectsBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
        display->Invalidate(TRUE);
        display->UpdateWindow();  // a pass runs ...
        // ... while the window thread scrolls, zooms and sends itself messages.
        display->SendMessage(WM_VSCROLL, (round % 3) ? SB_LINEDOWN : SB_LINEUP, 0);
        if (round % 10 == 5 || round == 0) display->SetZoom(-1, round % 20 == 5 ? 200 : 0, nullptr);
        ASSERT_TRUE(Settle()) << "round " << round << ": the redraw did not end";
        if (display->GetZoom() == 0) {
            EXPECT_EQ(CentreOfPage(), PageColor(display->GetTopPage())) << "round " << round;
        }
    }
    display->StopBackgroundRedraw();
    // Update regions are objects too: none may be left in either window when counting.
    ValidateRect(display->m_hWnd, nullptr);
    ValidateRect(parent.m_hWnd, nullptr);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objectsBefore);
    EXPECT_GT(display->GetWorker()->passesShown_.load(), 0);
}

TEST_F(PageDisplayTest, StoppingARunningPassFreesItsBitmapAndShowsNothingHalfDrawn) {
    AddJob(4);
    Show();
    display->Invalidate(TRUE);
    ASSERT_TRUE(Settle());
    DWORD objectsBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    for (int i = 0; i < 20; ++i) {
        display->Invalidate(TRUE);
        display->UpdateWindow();
        display->StopBackgroundRedraw();
        EXPECT_FALSE(display->IsRedrawRunning());
    }
    // The stopped passes left the window invalid (its update region is an object too).
    ValidateRect(display->m_hWnd, nullptr);
    EXPECT_EQ(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), objectsBefore);
    display->Invalidate(TRUE);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(CentreOfPage(), PageColor(0));
}

// The focus frame around the sheet goes with the focus, also when the focus leaves while a
// background pass runs: its ring is then as it was before the focus came.
TEST_F(PageDisplayTest, TheFocusFrameGoesWithTheFocusAlsoDuringARedraw) {
    AddJob(2);
    Show();
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, "Edit", "", WS_CHILD | WS_VISIBLE, 500, 0, 60, 20, parent.m_hWnd, nullptr));
    RECT frame = display->GetSheetRect(), client{};
    InflateRect(&frame, 10, 10);
    display->GetClientRect(&client);
    IntersectRect(&frame, &frame, &client);
    auto ring = [&] {
        std::vector<COLORREF> pixels;
        for (int x = frame.left; x < frame.right; ++x) {
            pixels.push_back(Pixel(x, frame.top));
            pixels.push_back(Pixel(x, frame.bottom - 1));
        }
        for (int y = frame.top; y < frame.bottom; ++y) {
            pixels.push_back(Pixel(frame.left, y));
            pixels.push_back(Pixel(frame.right - 1, y));
        }
        return pixels;
    };
    auto differing = [](const std::vector<COLORREF>& a, const std::vector<COLORREF>& b) {
        size_t n = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    };
    const std::vector<COLORREF> unfocused = ring();
    display->SetFocus();
    ASSERT_TRUE(Settle());
    ASSERT_GT(differing(ring(), unfocused), 0u) << "no focus frame was drawn";
    // A pass over the sheet alone, which does not reach the frame.
    const RECT sheet = display->GetSheetRect();
    display->InvalidateRect(&sheet, FALSE);
    display->UpdateWindow();
    ASSERT_TRUE(display->IsRedrawRunning());
    other.SetFocus();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(differing(ring(), unfocused), 0u) << "pixels of the focus frame stayed";
    other.DestroyWindow();
}

// At 100 % the wheel scrolls the sheet in steps of a tenth of the view, three to a notch,
// and what a scroll leaves on the screen is what a full repaint draws: no part of the
// focus frame stays behind.
TEST_F(PageDisplayTest, TheWheelAt100PercentScrollsAThirdOfTheViewAndLeavesNothingBehind) {
    AddJob(2);
    // Wider than the A4 sheet at 100 %, so that the frame's sides are in sight.
    parent.SetWindowPos(nullptr, 0, 0, 1000, 600, SWP_NOZORDER | SWP_NOMOVE);
    Show(RECT{0, 0, 900, 500});
    display->SetZoom(0, 100, nullptr);
    display->SetFocus();
    ASSERT_TRUE(Settle());
    RECT client{};
    display->GetClientRect(&client);
    // The window's pixels, copied out in one go.
    auto screen = [&] {
        const int w = client.right, h = client.bottom;
        std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
        HDC window = GetDC(display->m_hWnd), memory = CreateCompatibleDC(window);
        HBITMAP bitmap = CreateCompatibleBitmap(window, w, h);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, window, 0, 0, SRCCOPY);
        SelectObject(memory, old);
        BITMAPINFO info{};
        info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        EXPECT_EQ(GetDIBits(memory, bitmap, 0, static_cast<UINT>(h), pixels.data(), &info, DIB_RGB_COLORS), h);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(display->m_hWnd, window);
        return pixels;
    };
    for (int notch = 0; notch < 3; ++notch) {
        SCOPED_TRACE(notch);
        const RECT before = display->GetSheetRect();
        display->SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 0);
        ASSERT_TRUE(Settle());
        const RECT after = display->GetSheetRect();
        const int moved = before.top - after.top, view = client.bottom - client.top;
        EXPECT_GE(moved, view / 4) << "a notch scrolls too little";
        EXPECT_LE(moved, view / 2) << "a notch scrolls too much";
        const std::vector<uint32_t> scrolled = screen();
        display->Invalidate(TRUE);
        ASSERT_TRUE(Settle());
        const std::vector<uint32_t> repainted = screen();
        ASSERT_EQ(scrolled.size(), repainted.size());
        size_t differing = 0;
        for (size_t i = 0; i < scrolled.size(); ++i) differing += scrolled[i] != repainted[i];
        EXPECT_EQ(differing, 0u) << "pixels the scroll left behind";
    }
}

TEST_F(PageDisplayTest, TheContextMenuFollowsTheSelection) {
    AddJob(2);
    AddJob(2);
    Show();
    CMenu menu;
    menu.CreatePopupMenu();
    EXPECT_TRUE(display->BuildMenu(&menu));  // no selection: only the selection section
    EXPECT_EQ(menu.GetMenuState(PCMD_SELECTALL, MF_BYCOMMAND) != 0xFFFFFFFF, true);
    EXPECT_EQ(menu.GetMenuState(PCMD_DELETEPAGES, MF_BYCOMMAND), 0xFFFFFFFFu);
    display->Selection().OnKey('A', TRUE, FALSE);
    CMenu all;
    all.CreatePopupMenu();
    display->BuildMenu(&all);
    CString text;
    all.GetMenuString(PCMD_DELETEJOBS, text, MF_BYCOMMAND);
    EXPECT_FALSE(text.IsEmpty());  // a selection over two jobs: "Delete jobs" (IDS_MENU_DELETE_JOBS)
    EXPECT_EQ(all.GetMenuState(PCMD_INSERTBEFORE, MF_BYCOMMAND), 0xFFFFFFFFu);  // no insert for several pages
    // The tooltip of a page.
    RECT r = display->GetFirstPageRect();
    CString tip;
    CPoint centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(display->ToolHitTest(centre, &tip), 0x40010201);
    EXPECT_EQ(tip.Find("\r\n") > 0, true);
    // Through the class library's hook the thread's tooltip gets the same lines.
    TTTOOLINFOW info{};
    info.cbSize = sizeof info;
    info.uFlags = TTF_CENTERTIP;
    EXPECT_EQ(display->OnToolHitTest(centre, reinterpret_cast<TOOLINFO*>(&info)), 0x40010201);
    EXPECT_EQ(info.hwnd, display->m_hWnd);
    EXPECT_EQ(info.uFlags & TTF_CENTERTIP, 0u);
    ASSERT_NE(info.lpszText, nullptr);
    // In the width the class library adds the tool with: the program's, 8-bit here.
    ASSERT_FALSE(AfxProgramIsUnicode());
    EXPECT_STREQ(reinterpret_cast<const char*>(info.lpszText), tip.GetString());
    EXPECT_NE(AfxGetThreadState()->m_pToolTip, nullptr);  // enabled when the window was made
    EXPECT_EQ(display->OnToolHitTest(CPoint(1, 1), reinterpret_cast<TOOLINFO*>(&info)), -1);  // beside the page
}

}  // namespace

namespace {

struct FakeOwner : CPreviewOwner {
    std::vector<std::string> calls;
    std::vector<BookmarkItem> inserted;
    std::vector<UINT> flags;
    void ShiftBookmarkPages(int from, const char*) override { calls.push_back("shift " + std::to_string(from)); }
    int InsertBookmark(const BookmarkItem* item, UINT f) override {
        inserted.push_back(*item);
        flags.push_back(f);
        return static_cast<int>(inserted.size()) - 1;
    }
    void ShowBookmarks(BOOL show) override { calls.push_back(show ? "show" : "hide"); }
    void OnActiveChanged() override { calls.push_back("active"); }
};

// The owner window logs the document window's messages.
struct OwnerWindow : CWnd {
    std::vector<std::string>* log = nullptr;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message == Vo2Duv_WM_CANCELCONVERSION) log->push_back("cancel");
        if (message == Vo2Duv_WM_STARTCONVERSION) log->push_back("start");
        if (message == Vo2Duv_WM_SCANFONTS) log->push_back("fonts");
        return CWnd::OnWndMsg(message, wParam, lParam, result);
    }
};

class PreviewDisplayTest : public PageDisplayTest {
protected:
    void SetUp() override {
        PageDisplayTest::SetUp();
        display = std::make_unique<CPreviewPageDisplay>();
        preview = static_cast<CPreviewPageDisplay*>(display.get());
        ownerWindow.log = &owner.calls;
        ASSERT_TRUE(ownerWindow.CreateEx(0, AfxRegisterWndClassA(0), "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    }
    void TearDown() override {
        ownerWindow.DestroyWindow();
        PageDisplayTest::TearDown();
    }
    struct Owner : FakeOwner {
        HWND handle = nullptr;
        HWND GetOwnerWindow() const override { return handle; }
    } owner;
    OwnerWindow ownerWindow;
    CPreviewPageDisplay* preview = nullptr;
};

TEST_F(PreviewDisplayTest, BookmarkingPagesInsertsOneUserBookmarkEach) {
    AddJob(4);
    Show();
    owner.handle = ownerWindow.m_hWnd;
    preview->SetOwner(&owner);
    JobPageList pages{preview->SlotToPage(1), preview->SlotToPage(2), preview->SlotToPage(3)};
    preview->OnMenuCommand(preview, 0, 0, 0);  // a dismissed menu does nothing
    for (const JobPage& p : pages) preview->Selection().Add(p);
    preview->OnMenuCommand(preview, 0, 0, PCMD_BOOKMARK);
    ASSERT_EQ(owner.inserted.size(), 3u);
    EXPECT_EQ(owner.flags, (std::vector<UINT>{3, 2, 2}));
    EXPECT_EQ(owner.inserted[0].documentPage, 1);
    EXPECT_EQ(owner.inserted[2].jobPage, 3);
    EXPECT_NE(owner.inserted[1].title.find("3"), std::string::npos);
    EXPECT_EQ(owner.inserted[0].flags, DWORD(BookmarkItem::kUserMade));
    // The bookmark command neither rescans fonts nor restarts the conversion.
    EXPECT_EQ(owner.calls, std::vector<std::string>{"cancel"});
}

TEST_F(PreviewDisplayTest, CommandsStopAndRestartTheConversionAndInsertsShiftBookmarks) {
    AddJob(3);
    Show();
    owner.handle = ownerWindow.m_hWnd;
    preview->SetOwner(&owner);
    preview->RunCommand(PCMD_INSERTAFTER, JobPageList{preview->SlotToPage(1)});
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"shift 2", "cancel", "start"}));
    EXPECT_EQ(preview->GetPageCount(), 4);
    owner.calls.clear();
    preview->RunCommand(PCMD_DELETEJOBS, JobPageList{preview->SlotToPage(0)});
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"cancel", "active", "hide", "fonts", "start"}));
    // Without an owner the commands run without any of these.
    owner.calls.clear();
    preview->SetOwner(nullptr);
    preview->UndeleteAll();
    EXPECT_TRUE(owner.calls.empty());
    EXPECT_EQ(preview->GetPageCount(), 4);
}

}  // namespace

#ifdef ORV_PAGE_DISPLAY_X11
// After gtest and the platform: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "X11Screen.h"

namespace {

class PageDisplayX11 : public PageDisplayTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "run on an X server (scripts/with-xvfb.sh)";
        PageDisplayTest::SetUp();
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        orv::test::QuietXErrors();
    }
    void TearDown() override {
        if (x) XCloseDisplay(x);
        PageDisplayTest::TearDown();
    }
    // Moves the pointer to a client point of the display.
    void PointAt(int cx, int cy) {
        ::Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x, orv::X11WindowOf(parent.m_hWnd), DefaultRootWindow(x), cx, cy, &rx, &ry, &child);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        XSync(x, False);
    }
    void Button(unsigned button, int times = 1) {
        for (int i = 0; i < times; ++i) {
            XTestFakeButtonEvent(x, button, True, CurrentTime);
            XTestFakeButtonEvent(x, button, False, CurrentTime);
        }
        XSync(x, False);
    }
    void Press(KeySym key) {
        KeyCode code = XKeysymToKeycode(x, key);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
    }
    // Pumps until the condition holds and the display is idle; a failure names the step.
    ::testing::AssertionResult Until(const std::function<bool()>& done, const std::string& step) {
        return orv::test::WaitUntil(
            [&] {
                Settle(50);
                return done() && Settle(2000);
            },
            step);
    }
    ::Display* x = nullptr;
};

// The popup menus drawn on the screen: the context menu, then its submenus.
int PopupsShown(::Display* x) {
    int shown = 0;
    for (HWND w = FindWindowExW(nullptr, nullptr, u"#32768", nullptr); w; w = FindWindowExW(nullptr, w, u"#32768", nullptr)) {
        XWindowAttributes a{};
        const unsigned long xid = orv::X11WindowOf(w);
        if (xid && XGetWindowAttributes(x, xid, &a) && a.map_state == IsViewable && orv::test::ShowsSomething(x, w))
            ++shown;
    }
    return shown;
}

TEST_F(PageDisplayX11, ATwelvePageJobIsScrolledAndZoomedByInput) {
    AddJob(12);
    parent.ShowWindow(SW_SHOW);
    Show(RECT{10, 10, 610, 560});
    ASSERT_TRUE(Until([&] { return CentreOfPage() == PageColor(0); }, "the first page drawn"));
    std::string dir = ORV_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(orv::SaveWindowImage(parent.m_hWnd, dir + "/page-display-fitted.png"));

    // The wheel turned towards the user three times: three sheets on.
    RECT page = display->GetFirstPageRect();
    PointAt(10 + (page.left + page.right) / 2, 10 + (page.top + page.bottom) / 2);
    Button(1);  // a click selects the page and gives the focus
    ASSERT_TRUE(Until([&] { return display->Selection().GetPages().size() == 1; }, "the page selected by the click"));
    Button(5, 3);
    ASSERT_TRUE(Until([&] { return display->GetTopPage() == 3; }, "three sheets on after the wheel"));
    EXPECT_EQ(CentreOfPage(), PageColor(3));
    Press(XK_Next);  // Page Down moves on one sheet and the cursor with it
    ASSERT_TRUE(Until([&] { return display->GetTopPage() == 4; }, "one sheet on after Page Down"));
    EXPECT_EQ(display->GetCursorSlot(), 4);

    // The right button opens the context menu at the point; the arrow keys open its Zoom
    // submenu and go to 200 %, after Fit and 100 %, which zooms around the page. The menu's
    // loop runs on this thread while another user, on a connection of its own, presses the
    // keys once each menu is on the screen.
    page = display->GetFirstPageRect();
    PointAt(10 + (page.left + page.right) / 2, 10 + (page.top + page.bottom) / 2);
    std::thread user([&] {
        ::Display* keys = XOpenDisplay(nullptr);
        if (!keys) return;
        auto press = [keys](KeySym key) {
            KeyCode code = XKeysymToKeycode(keys, key);
            XTestFakeKeyEvent(keys, code, True, CurrentTime);
            XTestFakeKeyEvent(keys, code, False, CurrentTime);
            XSync(keys, False);
        };
        bool ok = orv::test::WaitUntil([&] { return PopupsShown(keys) == 1; }, "the context menu on the screen");
        EXPECT_TRUE(ok);
        if (ok) {
            HWND popup = FindWindowW(u"#32768", nullptr);
            EXPECT_TRUE(orv::SaveWindowImage(popup, dir + "/page-display-context-menu.png"));
            press(XK_Down);  // to Zoom, the first item
            press(XK_Right);
            ok = orv::test::WaitUntil([&] { return PopupsShown(keys) == 2; }, "the Zoom submenu on the screen");
            EXPECT_TRUE(ok);
        }
        if (ok) {
            // Opened by the keys, the submenu has its first item (Fit) selected: two down is 200 %.
            for (int i = 0; i < 2; ++i) press(XK_Down);
            press(XK_Return);
        } else {
            press(XK_Escape);  // so that the menu's loop ends and the test with it
            press(XK_Escape);
        }
        XCloseDisplay(keys);
    });
    Button(3);
    // The zoom alone: that the page is then drawn is the next step.
    const bool zoomed = orv::test::WaitUntil(
        [&] {
            Settle(50);
            return display->GetZoom() == 200;
        },
        "200 % chosen from the menu");
    user.join();
    ASSERT_TRUE(zoomed) << "the zoom is " << display->GetZoom() << " %";
    EXPECT_EQ(display->GetTopPage(), 4);
    ASSERT_TRUE(Until([&] { return CentreOfPage() == PageColor(4); }, "page 5 drawn at 200 %"));
    EXPECT_TRUE(orv::SaveWindowImage(parent.m_hWnd, dir + "/page-display-zoomed.png"));
    Press(XK_Escape);
    ASSERT_TRUE(Until([&] { return display->GetZoom() == 0; }, "the fit back after Escape"));
}

// What the X server shows of the display's rectangle `r` (its client coordinates), row by
// row; empty when the server gave nothing.
std::vector<COLORREF> ShownIn(::Display* x, HWND display, RECT r) {
    HWND top = GetAncestor(display, GA_ROOT);
    MapWindowPoints(display, top, reinterpret_cast<POINT*>(&r), 2);
    const int w = r.right - r.left, h = r.bottom - r.top;
    std::vector<COLORREF> pixels;
    if (w <= 0 || h <= 0) return pixels;
    XImage* image = XGetImage(x, orv::X11WindowOf(top), r.left, r.top, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            const unsigned long p = XGetPixel(image, i, y);
            pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
        }
    XDestroyImage(image);
    return pixels;
}

// The selection's rectangle is drawn over the page outside a paint and taken away again by
// putting back the pixels saved under it. The pointer goes over the page, off it, over the
// gap and onto the next page while a pass started by a scroll runs, with the focus elsewhere
// (the pale rectangle): the X server must show, along the four bands, what the window drew,
// the rectangle while its page is on show and none of it once the page was turned.
TEST_F(PageDisplayX11, TheSelectionMarksOnTheScreenGoWithThePage) {
    AddJob(3);
    parent.ShowWindow(SW_SHOW);
    Show(RECT{10, 10, 610, 560});
    ASSERT_TRUE(Until([&] { return CentreOfPage() == PageColor(0); }, "the first page drawn"));
    const COLORREF pale = GetSysColor(COLOR_INACTIVECAPTION);
    // Every pixel of the four bands, as the server shows them, against the window's own.
    auto bands = [&](const std::string& step, bool marked) {
        XSync(x, False);
        RECT r = display->GetFirstPageRect();
        const RECT band[4] = {{r.left, r.top, r.right, r.top + 4},
                              {r.right - 4, r.top, r.right, r.bottom},
                              {r.left, r.bottom - 4, r.right, r.bottom},
                              {r.left, r.top, r.left + 4, r.bottom}};
        const char* names[4] = {"top", "right", "bottom", "left"};
        for (int b = 0; b < 4; ++b) {
            std::vector<COLORREF> shown = ShownIn(x, display->m_hWnd, band[b]);
            ASSERT_FALSE(shown.empty()) << step << ": the " << names[b] << " band not read from the server";
            int wrong = 0, paleShown = 0;
            size_t i = 0;
            // One context for the band: releasing a window's context shows the window again.
            HDC dc = GetDC(display->m_hWnd);
            for (int y = band[b].top; y < band[b].bottom; ++y)
                for (int px = band[b].left; px < band[b].right; ++px, ++i) {
                    wrong += shown[i] != GetPixel(dc, px, y);
                    paleShown += shown[i] == pale;
                }
            ReleaseDC(display->m_hWnd, dc);
            EXPECT_EQ(wrong, 0) << step << ": pixels of the " << names[b] << " band on the screen differ from the window's";
            if (marked)
                EXPECT_EQ(static_cast<size_t>(paleShown), shown.size()) << step << ": the " << names[b] << " band";
            else
                EXPECT_EQ(paleShown, 0) << step << ": the mark left on the " << names[b] << " band";
        }
    };
    RECT page = display->GetFirstPageRect();
    const POINT centre{10 + (page.left + page.right) / 2, 10 + (page.top + page.bottom) / 2};
    PointAt(centre.x, centre.y);
    Button(1);  // selects the page and gives the display the focus
    ASSERT_TRUE(Until([&] { return display->Selection().GetPages().size() == 1; }, "the page selected by the click"));
    parent.SetFocus();  // the focus elsewhere: the rectangle turns pale
    ASSERT_TRUE(Until([&] { return GetFocus() != display->m_hWnd; }, "the focus away from the display"));
    bands("the page selected, the focus away", true);

    // The scroll bar (the focus stays away) turns to the second page; the pointer wanders
    // while it is drawn.
    display->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
    for (POINT p : {centre, POINT{centre.x, 12 + page.top / 2}, POINT{5, 5}, POINT{14 + page.right, centre.y}, centre}) {
        PointAt(p.x, p.y);
        Settle(5);
    }
    ASSERT_TRUE(Until([&] { return display->GetTopPage() == 1 && CentreOfPage() == PageColor(1); }, "the second page drawn"));
    bands("the second page, not selected, after the pointer left", false);
    std::string dir = ORV_SCREENSHOT_DIR;
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(orv::SaveWindowImage(parent.m_hWnd, dir + "/page-display-marks-left.png"));

    display->SendMessage(WM_VSCROLL, SB_PAGEUP, 0);  // back to the selected page: its rectangle again
    for (POINT p : {POINT{5, 5}, centre, POINT{14 + page.right, centre.y}}) {
        PointAt(p.x, p.y);
        Settle(5);
    }
    ASSERT_TRUE(Until([&] { return display->GetTopPage() == 0 && CentreOfPage() == PageColor(0); }, "the first page again"));
    bands("the selected page again", true);
}

}  // namespace
#endif
