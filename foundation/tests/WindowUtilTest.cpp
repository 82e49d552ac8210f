// The progress window, the window and dialog-control helpers and the wait cursor, on the
// headless window manager.
#include <shellapi.h>
#include <win/msgbox.h>
#include <win/user.h>
#include <win/controls.h>
#include <win/gdibitmap.h>
#include <win/time.h>
#include <tchar.h>

#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "DialogUtil.h"
#include "FoundationTest.h"
#include "PrinterUtil.h"
#include "ProgressWnd.h"
#include "WindowUtil.h"
#include "StringIds.h"

namespace {

using orv::test::ResourceTest;
using orv::test::Utf8;

// Gives the text as UTF-8, so the expectations can be plain narrow literals whatever TCHAR is. At
// most 511 characters come back, and the zeroed buffer makes the result empty when nothing is
// written.
std::string TextOf(HWND window) {
    TCHAR text[512] = {};
    GetWindowText(window, text, 512);
    return Utf8(text);
}

// Holds one progress window at a time, owned by the fixture. A second Make in the same test
// destroys the window of the first, so pointers from earlier calls must not be used after it.
class ProgressWndTest : public ResourceTest {
protected:
    CUiProgressWnd* Make(BOOL cancel, int largeIcon = 0) {
        // The new window is built before the assignment destroys the old one, so for a moment both
        // exist.
        progress_ = std::make_unique<CUiProgressWnd>(GetModuleHandle(nullptr), GetResourceInstance(),
                                                     TEXT("TestProgressWnd"), TEXT("Orbisk 2"), 0, largeIcon, cancel);
        EXPECT_NE(progress_->GetSafeHwnd(), nullptr);
        return progress_.get();
    }
    // Walks the sibling order from the first child. In these tests 0 is the status line and 1 the
    // bar, so a change in the order in which the window creates its controls breaks them. Past the
    // last child the result is null.
    HWND Child(int index) const {
        HWND w = GetWindow(progress_->GetSafeHwnd(), GW_CHILD);
        for (int i = 0; i < index && w; ++i) w = GetWindow(w, GW_HWNDNEXT);
        return w;
    }
    std::unique_ptr<CUiProgressWnd> progress_;
};

TEST_F(ProgressWndTest, ShowsTextBarAndCancelAndCancelIsSticky) {
    CUiProgressWnd* p = Make(TRUE);
    EXPECT_FALSE(IsWindowVisible(p->GetSafeHwnd()));  // hidden until the first show
    p->SetRange(0, 10, 1);
    EXPECT_TRUE(p->SetText(TEXT("Copying %s (%d of %d)"), TEXT("a.pdf"), 1, 10));
    // No call to Show comes before the visibility check below: working with the window is enough
    // to bring it up. The step of 1 from SetRange takes the bar from 0 to the 1 read back by
    // PBM_GETPOS.
    EXPECT_TRUE(p->StepIt());
    EXPECT_TRUE(IsWindowVisible(p->GetSafeHwnd()));
    HWND button = GetDlgItem(p->GetSafeHwnd(), IDCANCEL);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(TextOf(button), "Cancel");  // string IDS_CANCEL of the resource library
    EXPECT_EQ(TextOf(Child(0)), "Copying a.pdf (1 of 10)");
    EXPECT_EQ(SendMessage(Child(1), PBM_GETPOS, 0, 0), 1);
    // Sent, not posted, so the click has been handled when the call returns. From then on each of
    // the three calls below must report the cancel, not just the first one.
    SendMessage(button, BM_CLICK, 0, 0);
    EXPECT_FALSE(p->Update());
    EXPECT_FALSE(p->SetPos(5));
    EXPECT_FALSE(p->Show(TRUE));
    EXPECT_TRUE(IsWindow(p->GetSafeHwnd()));  // the owner destroys it
    // Closing the window cancels too.
    CUiProgressWnd* q = Make(FALSE);
    // Make has replaced the first window, so p is dangling from here on. The new one starts
    // uncancelled, and although it was made without a cancel button it can still be cancelled
    // through WM_CLOSE.
    EXPECT_TRUE(q->Show(TRUE));
    SendMessage(q->GetSafeHwnd(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(q->Update());
}

TEST_F(ProgressWndTest, EmptyRangeHidesTheBarButKeepsItsRoomAndNeverDividesByZero) {
    CUiProgressWnd* p = Make(TRUE);
    HDC screen = GetDC(nullptr);
    // The expected height is worked out from the pixels per inch, so the test holds at any screen
    // resolution.
    int dy = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    p->SetRange(0, 0, 0);
    p->Show(TRUE);
    EXPECT_FALSE(IsWindowVisible(Child(1)));
    RECT window, button;
    GetWindowRect(p->GetSafeHwnd(), &window);
    GetWindowRect(GetDlgItem(p->GetSafeHwnd(), IDCANCEL), &button);
    // The fixed part is 11/8 of an inch, for example 96 * 11 / 8 = 132 pixels at 96 per inch, plus
    // the button's height. It is the same with the bar hidden, so the layout does not shrink.
    EXPECT_EQ(window.bottom - window.top, dy * 11 / 8 + (button.bottom - button.top));
    // Once minimized, the window shows its progress as a percentage in its title, which is what
    // TextOf reads here. The empty range must give 0 there.
    ShowWindow(p->GetSafeHwnd(), SW_MINIMIZE);
    p->SetPos(0);
    EXPECT_EQ(TextOf(p->GetSafeHwnd()), " 0%");
    p->SetRange(100, 300, 1);
    // (200 - 100) of (300 - 100) is 50%. Leaving out the lower bound would give 200 / 300, about
    // 67%.
    p->SetPos(200);  // halfway through a range that does not start at 0
    EXPECT_EQ(TextOf(p->GetSafeHwnd()), " 50%");
}

TEST_F(ProgressWndTest, StatusLineIsCentredWithoutAnIconAndTakesCheckedLongTexts) {
    CUiProgressWnd* p = Make(FALSE);
    HWND status = Child(0);
    EXPECT_EQ(GetWindowLong(status, GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
    RECT r, client;
    // The rectangle is in the parent's client coordinates, so left 0 and right equal to the
    // client's right edge mean that the line spans the full width.
    GetChildRect(p->GetSafeHwnd(), status, &r);
    GetClientRect(p->GetSafeHwnd(), &client);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, client.right);
    std::basic_string<TCHAR> name(600, 'n');
    p->SetText(TEXT("Saving %s"), name.c_str());
    // The full text would be 7 + 600 = 607 characters. TextOf has room for 511, so the cut at 255
    // comes from the progress window and not from the test's own buffer.
    EXPECT_EQ(TextOf(status).size(), 255u);
    // Here %s would take the number 5 for a pointer and the second %s has no argument at all, so
    // formatting it blindly would read invalid memory.
    p->SetText(TEXT("%s %s"), 5);  // a format that does not fit its arguments stays text
    EXPECT_EQ(TextOf(status), "%s %s");
    // The status line speaks in the system's message font.
    NONCLIENTMETRICS metrics{};
    // The size must be set before the call, as the system uses it to tell which layout of the
    // structure it is given.
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    LOGFONT font{};
    // A control that was never given a font answers WM_GETFONT with null, and GetObject then
    // fails, so this also proves that a font was set.
    ASSERT_TRUE(GetObject(reinterpret_cast<HFONT>(SendMessage(status, WM_GETFONT, 0, 0)), sizeof font, &font));
    EXPECT_EQ(font.lfHeight, metrics.lfMessageFont.lfHeight);
    EXPECT_EQ(lstrcmp(font.lfFaceName, metrics.lfMessageFont.lfFaceName), 0);
}

TEST_F(ProgressWndTest, UpdateWithoutAWindowPumpsAndStopsOnlyOnQuit) {
    EXPECT_TRUE(CUiProgressWnd::Update(nullptr));
    // The exit code 3 lets the test check below that the quit message is put back with its
    // original wParam.
    PostQuitMessage(3);
    EXPECT_FALSE(CUiProgressWnd::Update(nullptr));
    MSG msg;
    // PM_REMOVE also clears the message from the thread's queue, so it cannot end a message loop
    // in a later test.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));  // posted again for the caller's loop
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

// A plain window with controls in a known order, as the helpers see a dialog.
class DialogUtilTest : public ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        // This is the system's dialog class, created without a template. As a popup with no border
        // at 0, 0, its client area is the full 400 by 300 and its client and screen coordinates
        // agree, which the centring test relies on.
        dialog_ = CreateWindowEx(0, TEXT("#32770"), TEXT("test"), WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_NE(dialog_, nullptr);
    }
    void TearDown() override {
        // Destroys the controls along with their parent, before the base fixture takes down what
        // they ran on.
        DestroyWindow(dialog_);
        ResourceTest::TearDown();
    }
    // For a child window the menu parameter carries the control id. The helpers for runs of
    // controls go by sibling order, so a test must add its controls in the order it wants to walk
    // them.
    HWND Add(LPCTSTR cls, int id, DWORD style = 0, int x = 10, int y = 10, int w = 50, int h = 20) {
        return CreateWindowEx(0, cls, TEXT(""), WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    }
    HWND dialog_ = nullptr;
};

TEST_F(DialogUtilTest, RunsOfControls) {
    // The buttons stand at x = 200, 220, 240 and 260, each 10 wide and 10 high.
    for (int id = 10; id <= 13; ++id) Add(TEXT("Button"), id, 0, id * 20, 10, 10, 10);
    // The last two arguments are visibility and enabling: 0 turns the state off and -1 leaves it
    // alone.
    ShowDlgItems(dialog_, 11, 12, -1, 0);  // disable without changing visibility
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 10)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 11)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, 12)));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, 12)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, 13)));
    RECT run;
    // From the left edge of the first button to the right edge of the last: 260 + 10 - 200 = 70.
    EXPECT_EQ(GetDlgItemsRect(dialog_, 10, 13, &run), 70);
    ShowDlgItems(dialog_, 10, 99, 0, -1);  // an id that never comes: to the last sibling
    // With all four hidden there is nothing to measure, and the negative result tells this apart
    // from a run of width 0.
    EXPECT_LT(GetDlgItemsRect(dialog_, 10, 13, &run), 0);
    // Button 13 goes from 260, 10 to 265, 17.
    OffsetDlgItems(dialog_, 12, 13, 5, 7);
    RECT r;
    GetChildRect(dialog_, GetDlgItem(dialog_, 13), &r);
    EXPECT_EQ(r.left, 265);
    EXPECT_EQ(r.top, 17);
}

TEST_F(DialogUtilTest, ComboAndListLookups) {
    HWND combo = Add(TEXT("ComboBox"), 20, CBS_DROPDOWNLIST, 10, 10, 100, 100);
    // The box has no sorting style, so the items must be added in alphabetical order for
    // ComboFindSorted below.
    for (LPCTSTR item : {TEXT("Alpha"), TEXT("Delta"), TEXT("Kilo"), TEXT("Lima"), TEXT("Zulu")})
        SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    SendMessage(combo, CB_SETITEMDATA, 1, 77);
    SendMessage(combo, CB_SETITEMDATA, 4, 77);
    SendMessage(combo, CB_SETITEMDATA, 3, 55);
    EXPECT_EQ(ComboFindItemData(combo, 3, 77), 4);  // 4 is searched before 0 and 1
    EXPECT_EQ(ComboFindItemData(combo, 3, 55), 3);  // the start itself comes last
    EXPECT_EQ(ComboFindItemData(combo, 3, 99), -1);
    SendMessage(combo, CB_SETCURSEL, 2, 0);
    // The result is the index at which the text would be inserted: "Echo" belongs between "Delta"
    // at 1 and "Kilo" at 2. A text after the last item gives the item count, 5.
    EXPECT_EQ(ComboFindSorted(combo, TEXT("Echo")), 2);
    EXPECT_EQ(ComboFindSorted(combo, TEXT("Zz")), 5);
    EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);  // reading moves no selection
    // A value that no selection can have, so an output left unwritten would show.
    int sel = -5;
    EXPECT_EQ(GetComboSel(dialog_, 20, &sel), 1);
    EXPECT_EQ(sel, 2);
    // The whole item must match, but case does not count, and -1 starts the search at the first
    // item.
    EXPECT_EQ(ComboSelectString(combo, -1, TEXT("lima")), 3);
    EXPECT_LT(ComboSelectString(combo, -1, TEXT("Li")), 0);  // exact only
    HWND list = Add(TEXT("ListBox"), 21);
    SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("x")));
    SendMessage(list, LB_SETITEMDATA, 0, 9);
    EXPECT_EQ(ListFindItemData(list, -1, 9), 0);
}

TEST_F(DialogUtilTest, NumberFieldsReadTheSameInEveryLocale) {
    Add(TEXT("Edit"), 30);
    struct Case {
        LPCTSTR text;
        double value;
        BOOL valid;
    };
    // An invalid text gives 0 as well as FALSE, so only the flag tells it from a real zero.
    // Trailing characters, an empty field, a value beyond the range of double and a decimal comma
    // are all refused, while leading spaces are accepted.
    const Case cases[] = {
        {TEXT("12.5"), 12.5, TRUE}, {TEXT("  -3"), -3, TRUE}, {TEXT("12.5x"), 0, FALSE},
        {TEXT(""), 0, FALSE},       {TEXT("1e999"), 0, FALSE}, {TEXT("12,5"), 0, FALSE},
    };
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The string is copied because the next setlocale call may overwrite the one returned.
    std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // where present, a comma locale changes nothing
    for (const Case& c : cases) {
        SetDlgItemText(dialog_, 30, c.text);
        // Neither TRUE nor FALSE, so the check fails if the call does not set the flag.
        BOOL valid = 2;
        EXPECT_EQ(GetDlgItemDouble(dialog_, 30, &valid), c.value) << Utf8(c.text);
        EXPECT_EQ(valid, c.valid) << Utf8(c.text);
    }
    // The locale belongs to the whole process. The loop uses EXPECT and not ASSERT, so this line
    // is reached even when a case fails.
    std::setlocale(LC_NUMERIC, saved.c_str());
    SetDlgItemNumber(dialog_, 30, 2.5000, 3);
    EXPECT_EQ(TextOf(GetDlgItem(dialog_, 30)), "2.5");
    // The control's own text serves as the format, which the next call replaces with the finished
    // text.
    SetDlgItemText(dialog_, 30, TEXT("%d of %s"));
    FormatDlgItemText(dialog_, 30, 3, TEXT("7"));
    EXPECT_EQ(TextOf(GetDlgItem(dialog_, 30)), "3 of 7");
}

TEST_F(DialogUtilTest, ValidationFocusesTheFirstInvalidFieldByIdAndRadioIcon) {
    for (int id : {41, 42, 43}) Add(TEXT("Edit"), id);
    // The map sorts by id, so 42 is the first invalid field although 43 is listed before it.
    std::map<int, BOOL> fields{{43, FALSE}, {41, TRUE}, {42, FALSE}};
    EXPECT_EQ(ValidateDlgFields(dialog_, fields), 0);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 42);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"This value is not valid. Please correct it."});
    EXPECT_EQ(ValidateDlgFields(dialog_, {{41, TRUE}}), 1);

    Add(TEXT("Static"), 81, SS_ICON);
    for (int id : {82, 83, 84}) Add(TEXT("Button"), id, BS_AUTORADIOBUTTON);
    SendDlgItemMessage(dialog_, 81, STM_SETICON, reinterpret_cast<WPARAM>(LoadIcon(nullptr, IDI_APPLICATION)), 0);
    UpdateRadioIcon(dialog_);  // none checked: no icon
    EXPECT_EQ(SendDlgItemMessage(dialog_, 81, STM_GETICON, 0, 0), 0);

    // Portrait and landscape show the resource library's pictures of a page: the portrait
    // page leaves the left edge clear that the landscape page covers.
    std::vector<HICON> shown;
    for (int radio : {82, 83}) {
        CheckRadioButton(dialog_, 82, 84, radio);
        UpdateRadioIcon(dialog_);
        auto icon = reinterpret_cast<HICON>(SendDlgItemMessage(dialog_, 81, STM_GETICON, 0, 0));
        ASSERT_NE(icon, nullptr) << radio;
        // LoadIcon returns a shared icon, the same handle each time for the same resource, so
        // comparing handles is enough to tell which picture is shown.
        EXPECT_EQ(icon, LoadIcon(GetResourceInstance(), MAKEINTRESOURCE(radio == 82 ? 14 : 15)));
        shown.push_back(icon);
    }
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so the pixel at x, y is at index y * 32 + x.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(target, nullptr);
    auto* pixels = static_cast<uint32_t*>(bits);
    HGDIOBJ old = SelectObject(dc, target);
    std::vector<uint32_t> leftMiddle, centre;
    for (HICON icon : shown) {
        // Green marks the pixels the icon leaves untouched, and it is put back before each icon so
        // that the first drawing cannot show through the second.
        std::fill(pixels, pixels + 32 * 32, 0x00FF00u);
        ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL));
        // Drawing calls may be batched, so they must be completed before the bitmap's memory is
        // read directly.
        GdiFlush();
        leftMiddle.push_back(pixels[17 * 32 + 4] & 0xFFFFFF);
        centre.push_back(pixels[17 * 32 + 16] & 0xFFFFFF);
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    // Column 4 of row 17 stays green under the portrait page, drawn first, and is white under the
    // landscape page. The centre is white under both, which proves that each icon was really
    // drawn.
    EXPECT_EQ(leftMiddle, (std::vector<uint32_t>{0x00FF00, 0xFFFFFF}));
    EXPECT_EQ(centre, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF}));
}

TEST_F(DialogUtilTest, NestedHourglassesGiveBackTheCursorOfBefore) {
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    SetCursor(arrow);
    {
        CHourglass outer;
        {
            CHourglass inner;
            EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
        }
        // An hourglass made with FALSE changes nothing, so its Restore must not take away the wait
        // cursor that outer still holds.
        CHourglass none(FALSE);
        none.Restore();
        EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_WAIT));
    }
    EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(DialogUtilTest, WindowHelpers) {
    HWND child = Add(TEXT("Static"), 50, 0, 20, 30, 100, 40);
    // The arguments are changes, not sizes: 100 - 10 = 90 wide and 40 + 5 = 45 high, with the top
    // left corner kept. The move below likewise adds 3 and -4 to 20, 30.
    ResizeWindowBy(child, -10, 5, nullptr);
    RECT r;
    GetChildRect(dialog_, child, &r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 90);
    EXPECT_EQ(r.bottom - r.top, 45);
    MoveWindowBy(child, 3, -4, nullptr);
    GetChildRect(dialog_, child, &r);
    EXPECT_EQ(r.left, 23);
    EXPECT_EQ(r.top, 26);
    // The order of the arguments matters: the possible ancestor comes first.
    EXPECT_TRUE(IsWindowOrDescendant(dialog_, child));
    EXPECT_FALSE(IsWindowOrDescendant(child, dialog_));
    SetWindowText(child, TEXT("%s: %u%%"));
    FormatWindowText(child, TEXT("Done"), 100u);
    EXPECT_EQ(TextOf(child), "Done: 100%");
    SetWindowText(child, TEXT("%s of %s"));
    FormatWindowText(child, 5);  // conversions that do not fit the arguments stay text
    EXPECT_EQ(TextOf(child), "%s of %s");
    ShowAndEnable(child, FALSE);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_FALSE(IsWindowEnabled(child));
    ResizeWindowBy(nullptr, 1, 1, nullptr);  // nothing for a null window
}

TEST_F(DialogUtilTest, CentringAndFindingWindows) {
    // A child goes to the centre of its parent, a window without one to the work area's;
    // neither changes size.
    HWND child = Add(TEXT("Static"), 90);
    SetWindowPos(child, nullptr, 3, 4, 100, 50, SWP_NOZORDER);
    CenterWindow(child, FALSE);
    RECT rect;
    GetWindowRect(child, &rect);
    // (400 - 100) / 2 = 150 across and (300 - 50) / 2 = 125 down, in screen coordinates that match
    // the parent's because it stands at 0, 0.
    EXPECT_EQ(rect.left, 150);
    EXPECT_EQ(rect.top, 125);
    EXPECT_EQ(rect.right - rect.left, 100);
    CenterWindow(dialog_, FALSE);
    RECT work, dialogRect;
    GetWorkArea(&work);
    GetWindowRect(dialog_, &dialogRect);
    // Half of the dialog's own 400 by 300 is taken off the middle of the work area.
    EXPECT_EQ(dialogRect.left, (work.left + work.right) / 2 - 200);
    EXPECT_EQ(dialogRect.top, (work.top + work.bottom) / 2 - 150);
    EXPECT_EQ(dialogRect.bottom - dialogRect.top, 300);
    RECT box{0, 0, 10, 20};
    CenterRect(&box, nullptr);
    EXPECT_EQ(box.left, (work.left + work.right) / 2 - 5);

    HWND combo = Add(TEXT("ComboBox"), 91, CBS_DROPDOWNLIST);
    for (LPARAM data : {7, 9, 9}) {
        const LRESULT at = SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(TEXT("x")));
        SendMessage(combo, CB_SETITEMDATA, at, data);
    }
    // Two items carry 9, and the first of them is the one found.
    EXPECT_EQ(FindComboItemData(combo, 9), 1);
    EXPECT_EQ(FindComboItemData(combo, 8), -1);

    // Titles are matched from their start, case aside, while a dialog is open.
    HWND job = CreateWindowEx(0, TEXT("#32770"), TEXT("Orbisk 2 - Report"), WS_POPUP, 0, 0, 10, 10, nullptr,
                              nullptr, nullptr, nullptr);
    // The text "Report" occurs in this title too, but not at its start, so the second search finds
    // nothing.
    EXPECT_EQ(FindWindowByTitlePrefix(TEXT("orbisk 2 -")), job);
    EXPECT_EQ(FindWindowByTitlePrefix(TEXT("Report")), nullptr);
    DestroyWindow(job);

    // The shared icon stays usable after it was set.
    SetWindowIconFromResource(dialog_, nullptr, 32512);
    const LPARAM icon = SendMessage(dialog_, WM_GETICON, ICON_BIG, 0);
    EXPECT_NE(icon, 0);
    EXPECT_EQ(SendMessage(dialog_, WM_GETICON, ICON_SMALL, 0), icon);
    EXPECT_EQ(FindDialogResource(GetModuleHandle(nullptr), 4242), nullptr);
    RedrawWindowFrame(dialog_);
    RedrawWindowFrame(nullptr);
}

TEST_F(DialogUtilTest, PumpMessagesStopsAtQuitAndLeavesItQueued) {
    PostMessage(dialog_, WM_NULL, 0, 0);
    EXPECT_TRUE(PumpMessages(nullptr, 0, 0));
    PostQuitMessage(1);
    EXPECT_FALSE(PumpMessages(dialog_, 0, 0));
    MSG msg;
    // The filter looks for WM_QUIT alone, and removing it keeps it from reaching a later test.
    EXPECT_TRUE(PeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(DialogUtilTest, RunProgramTriesEveryAttemptAndReportsOnce) {
    // The third member is the day of the week, and the day of the month comes after it.
    SYSTEMTIME start{2026, 12, 1, 14, 10, 0, 0, 0};
    // With the fake clock the waits between attempts advance the tick count without real delay, so
    // the elapsed time can be compared exactly.
    orv::UseFakeClock(start);
    ULONGLONG before = GetTickCount64();
    EXPECT_FALSE(RunProgram(TEXT("Z:\\no\\such\\program.exe"), SW_SHOWNORMAL, 3, FALSE, FALSE));
    // Two pauses of 3000 ms each. There is none after the last attempt, which would make it 9000.
    EXPECT_EQ(GetTickCount64() - before, 6000u);  // slept twice between three attempts
    std::vector<std::string> boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("CreateProcess"), std::string::npos);
    EXPECT_FALSE(RunProgram(TEXT("Z:\\no\\such\\program.exe"), SW_SHOWNORMAL, 0, FALSE, FALSE));
    EXPECT_TRUE(BoxTexts().empty());  // nothing tried, nothing reported
}

TEST_F(DialogUtilTest, ShellOpenSaysWhyNothingOpened) {
    // Without a desktop there is no handler to hand a file to.
    const char* was = std::getenv("ORV2_HEADLESS");
    // The value is copied because changing the environment can invalidate the pointer from getenv.
    const std::string saved = was ? was : "";
    setenv("ORV2_HEADLESS", "1", 1);
    // The messages name the file as the user finds it: the native path, the home as "~".
    const char* home = std::getenv("HOME");
    const std::string savedHome = home ? home : "";
    // With the home set to the root that holds drive_c, paths on C: are shortened to "~", while Z:
    // stands for the root of the file system and stays a full path.
    setenv("HOME", orv::MachineRoot().c_str(), 1);
    // The first case needs a file that exists, so that the missing program and not a missing file
    // is reported.
    HANDLE file = CreateFile(TEXT("C:\\out.pdf"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    struct Case {
        LPCTSTR file;
        std::string said;
    };
    const Case cases[] = {
        {TEXT("C:\\out.pdf"), "No program on this computer is set up to open ~/drive_c/out.pdf.\n"},
        {TEXT("C:\\missing.pdf"), "The file ~/drive_c/missing.pdf does not exist."},
        {TEXT("Z:\\nowhere\\x.pdf"), "The file /nowhere/x.pdf does not exist."},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ShellOpen(c.file, dialog_)) << c.said;
        std::vector<std::string> boxes = BoxTexts();
        ASSERT_EQ(boxes.size(), 1u) << c.said;
        // Only the start of the message is compared, as more text may follow the part given in the
        // case.
        EXPECT_EQ(boxes[0].rfind(c.said, 0), 0u) << boxes[0];
        EXPECT_TRUE(IsWindowEnabled(dialog_)) << c.said;
    }
    // A variable that was not set before is removed again, because an empty value is not the same
    // as none.
    if (home) setenv("HOME", savedHome.c_str(), 1);
    else unsetenv("HOME");
    if (was) setenv("ORV2_HEADLESS", saved.c_str(), 1);
    else unsetenv("ORV2_HEADLESS");
}

TEST_F(DialogUtilTest, ShellOpenIsRecordedAndLeavesTheWindowAsItWas) {
    orv::RecordShellExecutes(true);
    EXPECT_TRUE(ShellOpen(TEXT("C:\\Users\\me\\Documents\\out.pdf"), dialog_));
    EXPECT_TRUE(IsWindowEnabled(dialog_));
    std::vector<orv::ShellExecuteRecord> records = orv::TakeShellExecutes();
    // Recording is switched off before the assertions, so a failing ASSERT cannot leave it on for
    // later tests.
    orv::RecordShellExecutes(false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].operation, "open");
    // The path is recorded as it was passed in, not in the native form that the messages use.
    EXPECT_EQ(records[0].file, "C:\\Users\\me\\Documents\\out.pdf");
    EXPECT_EQ(records[0].show, SW_SHOWNORMAL);
}

}  // namespace
