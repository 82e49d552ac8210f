// The sheet framework: pages that grow with the sheet (also before they have a window),
// page changes, OK and Cancel through the document window's sheet, its scheduled action,
// the remembered rectangle, the pages handed over in UTF-16, and the settings notifier's
// delayed restart on the fake clock.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <cstring>
#include <string>
#include <vector>

#include "VtsAboutTab.h"
#include "PathFunctions.h"
#include "ProductPaths.h"
#include "ProductIdentity.h"
#include "PropertySheetExt.h"
#include "SettingsNotifier.h"
#include "ErrorReport.h"
#include "TestMachine.h"
#include <win/time.h>
#include "StringIds.h"

namespace {

constexpr UINT kGeneral = 7100, kDetails = 7101;

// The log is shared by all Page objects, so one vector shows the order of calls across pages. It
// is emptied before each test and again inside a test wherever only the following step's calls are
// to be compared.
std::vector<std::string> g_log;

// A page that writes its callbacks to g_log, prefixed with its name, and otherwise leans on the
// base class. The tests keep pages as locals declared before the sheet, so a page outlives the
// sheet that points to it.
class Page : public CVtsPropertyPage {
public:
    Page(UINT id, const char* name) : CVtsPropertyPage(id, 0), name_(name) {}
    // The base sets the page up first, then the size change collected while there was no window is
    // applied. Without that second call a page made late would keep its controls where the
    // template put them although the sheet has grown.
    BOOL OnInitDialog() override {
        BOOL result = CVtsPropertyPage::OnInitDialog();
        ApplyPendingSize();
        return result;
    }
    // Only the moves made with a window are recorded. A change that arrives earlier still goes to
    // the base, where it adds to the pending size, but must not show up in moves, or the count of
    // one late move could not be checked.
    SIZE AddSizeDelta(int dx, int dy) override {
        SIZE move = CVtsPropertyPage::AddSizeDelta(dx, dy);
        if (m_hWnd) moves.push_back(move);
        return move;
    }
    // A zero result keeps the page on show. The base is not asked, so refuseLeave alone decides,
    // and the attempt is logged even when it is refused.
    BOOL OnKillActive() override {
        g_log.push_back(name_ + " kill");
        return !refuseLeave;
    }
    BOOL OnApply() override {
        g_log.push_back(name_ + " apply");
        return CVtsPropertyPage::OnApply();
    }
    void OnReset() override { g_log.push_back(name_ + " reset"); }
    void ShowHelp() override { g_log.push_back(name_ + " help"); }
    SIZE Size() const {
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    std::vector<SIZE> moves;  // what the page moved its controls by, once it had a window
    bool refuseLeave = false;

private:
    std::string name_;
};

// A sheet that keeps what reaches its window procedure: command ids, conversion messages and
// activation changes. Mode 0 is the document window; the tests pass 1 for the printer-properties
// variant, which neither stores its rectangle nor sends conversions.
class Sheet : public CVtsPropertySheet {
public:
    explicit Sheet(int mode = 0) : CVtsPropertySheet("Office", "Documents", nullptr, mode, 0) {}
    CVtsPreviewTab* GetPreviewTab() override { return nullptr; }
    void OnActiveChanged() override { activity.push_back(IsSheetActive() ? "active" : "inactive"); }
    // Everything is recorded before the base sees it, because handling a command such as IDCANCEL
    // can end the window. A WM_COMMAND from a control carries the control's handle in lParam, so
    // the zero test leaves only commands sent or posted without one. Registering the same message
    // name again yields the same number, which is how the comparisons match the sender's messages.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && lParam == 0) commands.push_back(LOWORD(wParam));
        if (message == RegisterWindowMessageA("Vo2Duv_WM_CANCELCONVERSION")) conversions.push_back("cancel");
        if (message == RegisterWindowMessageA("Vo2Duv_WM_STARTCONVERSION")) conversions.push_back("start");
        return CVtsPropertySheet::WindowProc(message, wParam, lParam);
    }
    SIZE Size() const {
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    // The change is relative to the present outer size, so successive calls add up. SWP_NOMOVE
    // makes the two zero coordinates irrelevant.
    void Grow(int dx, int dy) {
        SIZE s = Size();
        SetWindowPos(nullptr, 0, 0, s.cx + dx, s.cy + dy, SWP_NOMOVE | SWP_NOZORDER);
    }
    std::vector<UINT> commands;
    std::vector<std::string> conversions, activity;
};

// Drains this thread's queue and returns when it is empty instead of waiting. Posted commands take
// effect only here, and so do timers that have become due, so a test advances the fake clock first
// and pumps afterwards.
void PumpSheet() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class SheetTest : public orv::test::MachineTest {
protected:
    // The fake clock is installed before a test makes any window, so every timer in the test is
    // measured on it. The third SYSTEMTIME field is the day of the week; the day of the month
    // comes after it.
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        SYSTEMTIME start{2026, 3, 1, 2, 9, 0, 0, 0};
        orv::UseFakeClock(start);
        g_log.clear();
    }
    // Messages still queued are dispatched while the fake clock is running, and only then does
    // real time return.
    void TearDown() override {
        PumpSheet();
        orv::UseRealClock();
    }
};

// SIZE has no comparison of its own. Google Test's templates would not find this one, since it
// sits in the unnamed namespace and SIZE does not, so the tests write the comparison inside
// EXPECT_TRUE rather than use EXPECT_EQ.
bool operator==(SIZE a, SIZE b) { return a.cx == b.cx && a.cy == b.cy; }

TEST_F(SheetTest, PagesGrowWithTheSheetAndAPageMadeLaterMovesItsControlsOnce) {
    Page general(kGeneral, "general"), details(kDetails, "details");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    ASSERT_TRUE(sheet.Create());
    EXPECT_EQ(general.GetSheet(), &sheet);
    SIZE first = sheet.Size(), page = general.Size();
    EXPECT_TRUE(sheet.GetMinTrackSize() == first);

    // Two steps show the difference between the pages: general has a window and moves twice, by
    // 40x30 and then 10x6, while details has none and only sums them to 50x36.
    sheet.Grow(40, 30);
    sheet.Grow(10, 6);
    EXPECT_TRUE(general.Size() == (SIZE{page.cx + 50, page.cy + 36}));
    ASSERT_EQ(general.moves.size(), 2u);
    EXPECT_TRUE(general.moves[1] == (SIZE{10, 6}));
    EXPECT_EQ(details.m_hWnd, nullptr);
    EXPECT_TRUE(details.GetPendingSize() == (SIZE{50, 36}));

    // Activating the second page gives it its window, and the pending 50x36 is used up in one
    // move. If it were not reset to zero, a later resize could apply it again.
    ASSERT_TRUE(sheet.SetActivePage(1));
    ASSERT_EQ(details.moves.size(), 1u) << "the accumulated change arrives once";
    EXPECT_TRUE(details.moves[0] == (SIZE{50, 36}));
    EXPECT_TRUE(details.GetPendingSize() == (SIZE{0, 0}));

    // Minimising and restoring leave the pages alone.
    details.moves.clear();
    sheet.ShowWindow(SW_MINIMIZE);
    sheet.ShowWindow(SW_RESTORE);
    EXPECT_TRUE(details.moves.empty());
    EXPECT_TRUE(sheet.Size() == (SIZE{first.cx + 50, first.cy + 36}));

    // The frame cannot be dragged smaller than the sheet first was.
    MINMAXINFO info{};
    // The message is sent directly with an empty structure, so the limits read back are the
    // sheet's own answer. The sheet is 50x36 larger by now, which shows that the limit stays at
    // the first size and does not follow the present one.
    sheet.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, first.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, first.cy);
    sheet.DestroyWindow();
}

TEST_F(SheetTest, TheDocumentSheetRefusesPageChangesOnRequestAndClosesLikeCancel) {
    Page general(kGeneral, "general"), details(kDetails, "details");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    EXPECT_TRUE(general.m_psp.dwFlags & PSP_HASHELP);
    EXPECT_TRUE(sheet.m_psh.dwFlags & PSH_NOAPPLYNOW);
    ASSERT_TRUE(sheet.Create());
    ASSERT_FALSE(sheet.activity.empty()) << "the initial dialog tells the window its state";
    EXPECT_EQ(sheet.activity.front(), "active");
    DWORD style = static_cast<DWORD>(::GetWindowLongW(sheet.m_hWnd, GWL_STYLE));
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);

    // The rows depend on their order, as each starts from the page the row before left on show.
    // General refuses and page 0 stays; it then lets go and page 1 is made; the last row returns
    // to page 0, which the help messages further down are sent to.
    struct Case {
        const char* what;
        bool refuse;
        int to;
        BOOL changed;
        int active;
    };
    const Case cases[] = {
        {"the page on show refuses", true, 1, FALSE, 0},
        {"it lets go", false, 1, TRUE, 1},
        {"back to a made page", false, 0, TRUE, 0},
    };
    for (const Case& c : cases) {
        general.refuseLeave = c.refuse;
        EXPECT_EQ(sheet.SetActivePage(c.to), c.changed) << c.what;
        EXPECT_EQ(sheet.GetActiveIndex(), c.active) << c.what;
    }

    // Activation reaches the window's own handler after the state is kept.
    sheet.activity.clear();
    // The list was cleared because creating the sheet already reported a state. The handler reads
    // IsSheetActive while it runs, so the entries come out as inactive, active only if the flag is
    // set before the handler is called.
    sheet.SendMessage(WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(sheet.IsSheetActive());
    sheet.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_TRUE(sheet.IsSheetActive());
    EXPECT_EQ(sheet.activity, (std::vector<std::string>{"inactive", "active"}));
    // A dialog of the sheet's own (the save dialog) taking the activation leaves it the
    // user's window; another top-level window does not.
    HWND own = ::CreateWindowExW(0, u"Static", u"own", WS_POPUP, 0, 0, 10, 10, sheet.m_hWnd, nullptr, nullptr, nullptr);
    HWND other = ::CreateWindowExW(0, u"Static", u"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    sheet.SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(own));
    EXPECT_TRUE(sheet.IsSheetActive()) << "its own dialog made the sheet inactive";
    sheet.SendMessage(WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(other));
    EXPECT_FALSE(sheet.IsSheetActive());
    ::DestroyWindow(own);
    ::DestroyWindow(other);
    sheet.SendMessage(WM_ACTIVATE, WA_ACTIVE, 0);

    // Help from a page, and the menu loops that suspend the window.
    g_log.clear();
    // The Help button's command and the WM_HELP message are two routes that must both end in
    // ShowHelp, hence two equal entries.
    general.SendMessage(WM_COMMAND, IDHELP, 0);
    general.SendMessage(WM_HELP, 0, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"general help", "general help"}));
    sheet.SendMessage(WM_ENTERMENULOOP);
    EXPECT_NE(sheet.GetSuspendFlag(), 0);
    sheet.SendMessage(WM_EXITMENULOOP);
    EXPECT_EQ(sheet.GetSuspendFlag(), 0);

    // The close box is the Cancel button: the made pages are reset and the sheet goes.
    g_log.clear();
    // The window must still exist when SendMessage returns, since the cancel is only posted.
    // Pumping then delivers IDCANCEL, which resets both pages, as each was made by the page
    // changes above, and clears m_hWnd.
    sheet.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(::IsWindow(sheet.m_hWnd)) << "the close box posts its Cancel";
    PumpSheet();
    EXPECT_EQ(sheet.commands, std::vector<UINT>{IDCANCEL});
    EXPECT_EQ(g_log, (std::vector<std::string>{"general reset", "details reset"}));
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(SheetTest, OkAppliesTheMadePages) {
    Page general(kGeneral, "general"), details(kDetails, "details");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    ASSERT_TRUE(sheet.Create());
    // The page on show is first asked whether it may be left and only then applied. Details never
    // got a window, so it is neither asked nor applied, and the sheet closes by itself without a
    // DestroyWindow here.
    sheet.PressButton(PSBTN_OK);
    EXPECT_EQ(g_log, (std::vector<std::string>{"general kill", "general apply"})) << "details was never made";
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

// Each row arms the action before or after the window exists, as the delay must count in both
// cases. The action posts two command ids; equal ids collapse into one, and a zero delay or a zero
// first id posts nothing, even when the second id is set.
TEST_F(SheetTest, TheScheduledActionFiresOnceWithItsCommands) {
    struct Case {
        const char* what;
        int minutes;
        UINT first, second;
        bool beforeWindow;
        std::vector<UINT> posted;
    };
    const Case cases[] = {
        {"armed by the window's creation", 2, 1001, 1002, true, {1001, 1002}},
        {"armed on a live window", 1, 1001, 1002, false, {1001, 1002}},
        {"the same id twice posts once", 1, 1002, 1002, false, {1002}},
        {"no delay, nothing scheduled", 0, 1001, 1002, false, {}},
        {"no command, nothing posted", 1, 0, 1002, false, {}},
    };
    for (const Case& c : cases) {
        Page general(kGeneral, "general");
        Sheet sheet;
        sheet.AddPage(&general);
        if (c.beforeWindow) sheet.SetAutoAction(c.minutes, c.first, c.second, "Saving");
        ASSERT_TRUE(sheet.Create());
        if (!c.beforeWindow) sheet.SetAutoAction(c.minutes, c.first, c.second, "Saving");
        EXPECT_STREQ(sheet.GetAutoActionText(), "Saving");
        // Stops one millisecond short of the deadline: for 2 minutes that is 2 * 60000 - 1 =
        // 119999 ms. A row without a delay waits 59999 ms, so it too is checked over a real
        // stretch of time.
        orv::AdvanceFakeClock(static_cast<ULONGLONG>(c.minutes > 0 ? c.minutes : 1) * 60000 - 1);
        PumpSheet();
        EXPECT_TRUE(sheet.commands.empty()) << c.what;
        // The first of these minutes crosses the deadline and the other two would reveal a repeat.
        // The comparison is with the whole command list, so a second firing fails the row.
        for (int i = 0; i < 3; ++i) {
            orv::AdvanceFakeClock(60000);
            PumpSheet();
        }
        EXPECT_EQ(sheet.commands, c.posted) << c.what << ": the action fires once";
        sheet.DestroyWindow();
    }
}

TEST_F(SheetTest, TheStoredRectangleIsPlacedInTheWorkArea) {
    const RECT work{0, 0, 1600, 1000};
    // Produces the raw 16 bytes of a RECT, the form in which the value is stored. The 8-byte and
    // 20-byte rows have the wrong length and must be rejected as a whole.
    auto bytes = [](RECT r) {
        std::vector<BYTE> b(sizeof r);
        std::memcpy(b.data(), &r, sizeof r);
        return b;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        RECT placed;
    };
    // The default is the work area drawn in by the margin of 20 passed below: 1600 - 20 = 1580 and
    // 1000 - 20 = 980.
    const RECT fallback{20, 20, 1580, 980};
    // A rectangle wholly past an edge goes back to 0 on that axis: left 2000 lies beyond 1600, so
    // an 800-wide window lands at 0 to 800. One that only overlaps the edge is shifted just
    // enough: right 1800 is 200 too far, so left 1000 becomes 800, and bottom 1300 moves top 600
    // to 300. A size that exceeds the work area on either axis gives the default, while all zeros
    // pass through unchanged as the sign for maximised.
    const Case cases[] = {
        {"none stored", {}, fallback},
        {"too short a value is not read", std::vector<BYTE>(8, 1), fallback},
        {"too long a value", std::vector<BYTE>(20, 1), fallback},
        {"all zero means maximised", bytes(RECT{0, 0, 0, 0}), RECT{0, 0, 0, 0}},
        {"inside stays", bytes(RECT{100, 50, 900, 700}), RECT{100, 50, 900, 700}},
        {"right of the screen comes back to x = 0", bytes(RECT{2000, 50, 2800, 700}), RECT{0, 50, 800, 700}},
        {"below it to y = 0", bytes(RECT{100, 1200, 900, 1900}), RECT{100, 0, 900, 700}},
        {"larger than this screen takes the default", bytes(RECT{100, 100, 2000, 1500}), fallback},
        {"wider only, too", bytes(RECT{0, 100, 1601, 700}), fallback},
        {"fitting but over the edge keeps its size", bytes(RECT{1000, 600, 1800, 1300}), RECT{800, 300, 1600, 1000}},
        {"the work area itself fits", bytes(RECT{0, 0, 1600, 1000}), RECT{0, 0, 1600, 1000}},
        {"corners out of order", bytes(RECT{900, 700, 100, 50}), fallback},
    };
    for (const Case& c : cases) {
        // An empty vector need not return a null data pointer, so the case with nothing stored
        // passes null explicitly.
        RECT r = CVtsPropertySheet::PlaceStoredRect(c.stored.empty() ? nullptr : c.stored.data(),
                                                    static_cast<DWORD>(c.stored.size()), work, 20);
        EXPECT_TRUE(EqualRect(&r, &c.placed)) << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(SheetTest, APlacedWindowKeepsItsSmallestSizeAndLiesWithinTheWorkArea) {
    // A 1024x600 screen with a 30-pixel panel at the top.
    const RECT work{0, 30, 1024, 600};
    struct Case {
        const char* what;
        RECT placed;
        SIZE smallest;
        RECT fitted;
    };
    // Growing to the smallest size comes before moving. In the second row 473x350 becomes 970x560,
    // whose bottom of 50 + 560 = 610 passes 600, so the top moves up to 40. In the third, 400 +
    // 700 = 1100 passes 1024 and the left edge becomes 324. The work area has the last word: in
    // the last row the window is cut to 1024x570 although its smallest size is 1100x700.
    const Case cases[] = {
        {"inside stays", {27, 50, 827, 450}, {700, 400}, {27, 50, 827, 450}},
        {"grown to its smallest size runs off the bottom: moved up", {27, 50, 500, 400}, {970, 560}, {27, 40, 997, 600}},
        {"grown past the right edge: moved left", {400, 60, 500, 160}, {700, 300}, {324, 60, 1024, 360}},
        {"above and left of the work area: moved in", {-50, 0, 450, 300}, {0, 0}, {0, 30, 500, 330}},
        {"larger than the work area: cut to it", {10, 40, 1500, 900}, {1100, 700}, {0, 30, 1024, 600}},
    };
    for (const Case& c : cases) {
        RECT r = CVtsPropertySheet::FitWithin(c.placed, c.smallest, work);
        EXPECT_TRUE(EqualRect(&r, &c.fitted)) << c.what << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
}

TEST_F(SheetTest, BandWidthsAreRestoredOnlyFromWholeNonZeroValues) {
    // Lays the widths out as 4-byte values, as they are stored. The copy is skipped for an empty
    // list, whose data pointer may be null.
    auto words = [](std::vector<UINT> w) {
        std::vector<BYTE> b(w.size() * 4);
        if (!w.empty()) std::memcpy(b.data(), w.data(), b.size());
        return b;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> stored;
        BOOL restored;
    };
    // A single zero width is accepted as long as the widths do not add up to zero, so 200, 0, 400
    // is restored. Six bytes are not a whole number of 4-byte widths, and one band over kMaxBands
    // is refused rather than cut off.
    const Case cases[] = {
        {"three bands", words({200, 0, 400}), TRUE},
        {"all zero would divide by zero", words({0, 0, 0}), FALSE},
        {"a torn value", std::vector<BYTE>(6, 1), FALSE},
        {"empty", {}, FALSE},
        {"more bands than a rebar has", words(std::vector<UINT>(CVtsPropertySheet::kMaxBands + 1, 5)), FALSE},
    };
    for (const Case& c : cases) {
        std::vector<UINT> widths;
        EXPECT_EQ(CVtsPropertySheet::ParseBandWidths(c.stored.data(), static_cast<DWORD>(c.stored.size()), &widths), c.restored)
            << c.what;
    }
}

TEST_F(SheetTest, TheWindowRectangleSurvivesTheSheet) {
    {
        Page general(kGeneral, "general");
        Sheet sheet;
        sheet.AddPage(&general);
        ASSERT_TRUE(sheet.Create());
        sheet.MoveWindow(30, 40, 700, 500);
        // The rectangle is taken from the live window, so saving has to come before DestroyWindow.
        // The enclosing block also ends the first sheet, so the second can know the rectangle only
        // from what was stored.
        sheet.SaveWindowRect();
        sheet.DestroyWindow();
    }
    // The key bears the name given to the Sheet constructor, which is where the sheet keeps its
    // value. The 16 bytes are the four 32-bit fields of a RECT.
    CPrinterKey key("Office", 0);
    DWORD size = 0;
    ASSERT_NE(key.GetBinary("WindowRect", &size), nullptr);
    EXPECT_EQ(size, 16u);

    Page general(kGeneral, "general");
    Sheet sheet;
    sheet.AddPage(&general);
    ASSERT_TRUE(sheet.Create());
    sheet.LoadWindowRect();
    RECT r{};
    sheet.GetWindowRect(&r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.right - r.left, 700);
    // A printer-properties sheet never stores its rectangle.
    sheet.DestroyWindow();
    // This sheet uses the same key name but mode 1, and is given a width of 650. Reading 700
    // afterwards proves that its save left the document window's value alone.
    Sheet properties(1);
    Page other(kGeneral, "other");
    properties.AddPage(&other);
    ASSERT_TRUE(properties.Create());
    properties.MoveWindow(0, 0, 650, 480);
    properties.SaveWindowRect();
    CPrinterKey again("Office", 0);
    RECT stored{};
    ASSERT_TRUE(again.ReadBinary("WindowRect", &stored, sizeof stored));
    EXPECT_EQ(stored.right - stored.left, 700);
    // No printer of the product's driver is installed on the test machine.
    EXPECT_EQ(properties.GetProductPrinterCount(FALSE), 0);
    EXPECT_EQ(properties.GetProductPrinterCount(TRUE), 0);
    properties.DestroyWindow();
}

TEST_F(SheetTest, GetPagesWHandsOverUtf16RecordsWithinTheCallersRoom) {
    Page general(kGeneral, "general"), details(kDetails, "details");
    // The page keeps only a pointer to its title, so this string has to live until the last
    // GetPagesW call. Its 300 characters exceed the 256 that are handed over.
    std::string longTitle(300, 'x');
    general.m_psp.pszTitle = "Allgemein \xE4";  // 8-bit text of the program's code page
    general.m_psp.dwFlags |= PSP_USETITLE;
    details.m_psp.pszTitle = longTitle.c_str();
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    // A null buffer asks only for the number of pages, which lets a caller size its array first.
    EXPECT_EQ(sheet.GetPagesW(nullptr, 0), 2);

    PROPSHEETPAGEW out[3];
    // The fill pattern makes a stray write visible: with room for one record, the first byte of
    // the second must still be 0xAB.
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(sheet.GetPagesW(out, 1), 1) << "never more than the caller has room for";
    EXPECT_EQ(reinterpret_cast<BYTE*>(&out[1])[0], 0xAB);
    EXPECT_EQ(sheet.GetPagesW(out, 3), 2);
    EXPECT_EQ(out[0].dwSize, sizeof(PROPSHEETPAGEW));
    // The template field holds an id in place of an address, so the pointers are compared by value
    // and must not be followed or converted as text.
    EXPECT_EQ(out[0].pszTemplate, reinterpret_cast<LPCWSTR>(MAKEINTRESOURCEA(kGeneral))) << "resource ids stay ids";
    EXPECT_EQ(out[0].dwFlags, general.m_psp.dwFlags);
    EXPECT_EQ(out[0].lParam, general.m_psp.lParam);
    EXPECT_EQ(std::u16string(out[0].pszTitle), u"Allgemein \u00E4");
    EXPECT_EQ(std::u16string(out[1].pszTitle), std::u16string(256, u'x')) << "strings are cut at 256 characters";
}

// ---- the settings notifier ----------------------------------------------------------------

class Tab : public Page {
public:
    Tab() : Page(kGeneral, "tab") {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == CSettingsNotifier::kTimerId) notifier.FirePending();
        return Page::WindowProc(message, wParam, lParam);
    }
    BOOL OnKillActive() override {
        notifier.FirePending();
        return Page::OnKillActive();
    }
    CSettingsNotifier notifier;
};

TEST_F(SheetTest, TypingRestartsTheConversionOnce2000MsAfterTheLastKey) {
    Tab tab;
    Page other(kDetails, "other");
    Sheet sheet;
    sheet.AddPage(&tab);
    sheet.AddPage(&other);
    // The notifier knows neither window before Attach, so this call must leave no trace. The exact
    // list of five cancels checked further down would show it.
    tab.notifier.Changed(0);  // before Attach: nothing
    ASSERT_TRUE(sheet.Create());
    tab.notifier.Attach(&sheet, &tab);

    // Each key cancels the running conversion at once and starts the 2000 ms wait anew. The keys
    // fall at 0, 500, 1000, 1500 and 2000 ms and the loop ends at 2500, so 1499 more makes 1999 ms
    // since the last key, and one more brings the start.
    for (int i = 0; i < 5; ++i) {
        tab.notifier.Changed(2000);
        orv::AdvanceFakeClock(500);
        PumpSheet();
    }
    EXPECT_EQ(sheet.conversions, std::vector<std::string>(5, "cancel"));
    orv::AdvanceFakeClock(1499);
    PumpSheet();
    EXPECT_EQ(sheet.conversions.size(), 5u) << "1999 ms after the last key";
    orv::AdvanceFakeClock(1);
    PumpSheet();
    EXPECT_EQ(sheet.conversions.back(), "start");
    orv::AdvanceFakeClock(10000);
    PumpSheet();
    EXPECT_EQ(sheet.conversions.size(), 6u) << "one start in all";

    // A click restarts at once; leaving the tab 300 ms after typing starts at once too.
    sheet.conversions.clear();
    tab.notifier.Changed(0);
    EXPECT_EQ(sheet.conversions, (std::vector<std::string>{"cancel", "start"}));
    sheet.conversions.clear();
    tab.notifier.Changed(2000);
    orv::AdvanceFakeClock(300);
    PumpSheet();
    // Changing the page calls OnKillActive, which fires the pending restart after 300 ms instead
    // of 2000. The 5 seconds that follow show that the timer does not bring a second start.
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.conversions, (std::vector<std::string>{"cancel", "start"}));
    orv::AdvanceFakeClock(5000);
    PumpSheet();
    EXPECT_EQ(sheet.conversions.size(), 2u);

    // A cancel without restart stays so when the tab is left.
    ASSERT_TRUE(sheet.SetActivePage(0));
    sheet.conversions.clear();
    // A delay of -1 cancels and schedules nothing, so neither FirePending on leaving the page nor
    // the passing time has anything to start.
    tab.notifier.Changed(-1);
    ASSERT_TRUE(sheet.SetActivePage(1));
    orv::AdvanceFakeClock(5000);
    PumpSheet();
    EXPECT_EQ(sheet.conversions, std::vector<std::string>{"cancel"});
    sheet.DestroyWindow();
    tab.notifier.Changed(0);  // the windows are gone: nothing
    EXPECT_EQ(sheet.conversions.size(), 1u);
}

TEST_F(SheetTest, PrinterPropertiesConvertNothing) {
    Tab tab;
    Sheet sheet(1);
    sheet.AddPage(&tab);
    ASSERT_TRUE(sheet.Create());
    tab.notifier.Attach(&sheet, &tab);
    // The three delays cover the immediate, the delayed and the cancel-only path. In mode 1 even
    // the cancel message is withheld, and calling FirePending directly finds nothing waiting.
    for (int delay : {0, 2000, -1}) tab.notifier.Changed(delay);
    orv::AdvanceFakeClock(5000);
    PumpSheet();
    tab.notifier.FirePending();
    EXPECT_TRUE(sheet.conversions.empty());
    sheet.DestroyWindow();
}

}  // namespace

namespace {

// ---- tool tips ------------------------------------------------------------------------------

constexpr UINT kName = 7201, kPick = 7202, kNote = 7203;

class ToolTipTest : public SheetTest {
protected:
    // The tip texts and captions come from a resource library, so it is loaded and made the
    // resource instance before a test builds its pages.
    void SetUp() override {
        SheetTest::SetUp();
        library_ = LoadLibraryA("orvr232.dll");
        ASSERT_NE(library_, nullptr);
        SetResourceInstance(library_);
    }
    // The resource instance is cleared before the library is freed, so that no later string lookup
    // goes to a module that has been unloaded.
    void TearDown() override {
        SetResourceInstance(nullptr);
        FreeLibrary(library_);
        SheetTest::TearDown();
    }
    // Gives the control's centre in the page's client coordinates, which OnToolHitTest expects.
    // The vertical offset reaches a spot of the control that another control does not cover.
    static POINT CentreOf(CWnd& page, UINT id, int dy = 0) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(page.m_hWnd, static_cast<int>(id)), &r);
        POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2 + dy};
        ::ScreenToClient(page.m_hWnd, &p);
        return p;
    }
    // Expected texts are read from the same string table the program uses, so the tests do not
    // depend on the wording. Text beyond 255 characters would be cut.
    static std::string Load(UINT id) {
        char text[256] = {};
        LoadStringA(GetResourceInstance(), id, text, sizeof text);
        return text;
    }

private:
    HMODULE library_ = nullptr;
};

TEST_F(ToolTipTest, ControlsUnderThePointerGetTheirTipsAndButtonsWinOverStatics) {
    Page general(kGeneral, "general");
    Sheet sheet;
    sheet.AddPage(&general);
    ASSERT_TRUE(sheet.Create());
    // A table ends with an entry of two zeros. kPick is listed with string id 0 and kNote is left
    // out; both are still hit below, but neither has a text.
    const ToolTipEntry table[] = {{kName, IDS_TIP_HOME_LINK}, {kPick, 0}, {0, 0}};
    ASSERT_TRUE(general.GetToolTips().AddTools(general.m_hWnd, table));

    struct Case {
        const char* what;
        UINT control;
        int dy;
        INT_PTR hit;
        bool button;
    };
    const Case cases[] = {
        {"an edit field", kName, 0, kName, false},
        {"a button over a static text", kPick, 0, kPick, true},
        {"the static text beside it", kNote, -10, kNote, false},
    };
    for (const Case& c : cases) {
        TOOLINFO info{};
        POINT p = CentreOf(general, c.control, c.dy);
        EXPECT_EQ(general.OnToolHitTest(CPoint(p.x, p.y), &info), c.hit) << c.what;
        // The tool is identified by the control's window handle rather than its id, which is what
        // TTF_IDISHWND announces. The text field holds only the callback marker, so the actual
        // text is asked for later through WM_NOTIFY.
        EXPECT_EQ(info.uId, reinterpret_cast<UINT_PTR>(::GetDlgItem(general.m_hWnd, static_cast<int>(c.hit)))) << c.what;
        EXPECT_EQ(info.hwnd, general.m_hWnd) << c.what;
        EXPECT_TRUE(info.uFlags & TTF_IDISHWND) << c.what;
        EXPECT_EQ((info.uFlags & 0x80000000u) == 0, c.button) << c.what;
        EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKA) << c.what;
    }
    TOOLINFO info{};
    EXPECT_EQ(general.OnToolHitTest(CPoint(-50, -50), &info), -1) << "nothing there";
    EXPECT_EQ(general.OnToolHitTest(CPoint(1, 1), nullptr), -1);

    // The text comes through the page's WM_NOTIFY, in 8 bits and in UTF-16; a control
    // whose string id is 0 gets none.
    auto ask = [&](UINT control, auto request) {
        request.hdr.code = sizeof request.szText[0] == 1 ? TTN_NEEDTEXTA : TTN_NEEDTEXTW;
        request.hdr.idFrom = reinterpret_cast<UINT_PTR>(::GetDlgItem(general.m_hWnd, static_cast<int>(control)));
        request.uFlags = TTF_IDISHWND;
        general.SendMessage(WM_NOTIFY, request.hdr.idFrom, reinterpret_cast<LPARAM>(&request));
        return request.lpszText;
    };
    auto narrow = [&](UINT control) {
        LPSTR text = ask(control, NMTTDISPINFOA{});
        return std::string(text ? text : "(none)");
    };
    LPWSTR wide = ask(kName, NMTTDISPINFOW{});
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(orv::WideToUtf8(wide), Load(IDS_TIP_HOME_LINK));
    EXPECT_EQ(narrow(kName), Load(IDS_TIP_HOME_LINK));
    EXPECT_EQ(narrow(kPick), "(none)");
    EXPECT_EQ(narrow(kNote), "(none)") << "not in the table";

    // A second table for the same window joins the first; another window starts afresh.
    const ToolTipEntry more[] = {{kNote, IDS_TIP_SUPPORT_LINK}, {0, 0}};
    ASSERT_TRUE(general.GetToolTips().AddTools(general.m_hWnd, more));
    EXPECT_EQ(narrow(kNote), Load(IDS_TIP_SUPPORT_LINK));
    EXPECT_EQ(narrow(kName), Load(IDS_TIP_HOME_LINK));
    // The tips belong to one window at a time. Naming the sheet drops the table built for the
    // page, so kName, which had a text a moment ago, gets none now.
    ASSERT_TRUE(general.GetToolTips().AddTools(sheet.m_hWnd, more));
    EXPECT_EQ(general.GetToolTips().GetWindow(), sheet.m_hWnd);
    EXPECT_EQ(narrow(kName), "(none)");
    general.GetToolTips().RemoveTools();
    EXPECT_EQ(general.OnToolHitTest(CentreOf(general, kName), &info), -1) << "no table, no tools";
    sheet.DestroyWindow();
}

}  // namespace

namespace {

// ---- the about page -------------------------------------------------------------------------

constexpr UINT kAbout = 7102;

// With a null source window MapWindowPoints converts from screen coordinates. The rectangle is
// passed as two points, its corners, so both are converted in one call.
RECT InPage(CWnd& page, UINT id) {
    RECT r{};
    HWND control = ::GetDlgItem(page.m_hWnd, static_cast<int>(id));
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, page.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string TextOf(CWnd& page, UINT id) {
    char text[256] = {};
    ::GetDlgItemTextA(page.m_hWnd, static_cast<int>(id), text, sizeof text);
    return text;
}

// Makes the two links, which are otherwise reachable only from the class itself, readable for the
// test.
class AboutPage : public CVtsAboutTab {
public:
    AboutPage() : CVtsAboutTab(kAbout, 0) {}
    const CStaticLink& Home() const { return m_homeLink; }
    const CStaticLink& Support() const { return m_supportLink; }
};

TEST_F(ToolTipTest, TheAboutPageShowsTheProductAndItsLinks) {
    Page general(kGeneral, "general");
    AboutPage about;
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&about);
    ASSERT_TRUE(sheet.Create());
    // The page gets its window only in the next step, so the layout checks below run on a page
    // whose size changed before its controls existed.
    sheet.Grow(30, 20);  // before the page has a window
    ASSERT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(TextOf(sheet, IDHELP), Load(IDS_HELP_BUTTON)) << "the sheet's Help button has the program's caption";

    EXPECT_EQ(TextOf(about, CVtsAboutTab::kTitle), std::string(Identity().appTitleFull) + " 2.0");
    EXPECT_EQ(TextOf(about, CVtsAboutTab::kLegalNotice), Identity().copyright);
    EXPECT_EQ(TextOf(about, CVtsAboutTab::kLicenceText), "Licence");
    EXPECT_STREQ(about.Home().GetTarget(), Identity().urlHome);
    EXPECT_STREQ(about.Support().GetTarget(), Identity().urlSupport);

    // The picture is centred on the title, halfway down the band above it.
    RECT picture = InPage(about, CVtsAboutTab::kPicture), title = InPage(about, CVtsAboutTab::kTitle);
    EXPECT_NEAR((picture.left + picture.right) / 2, (title.left + title.right) / 2, 1);
    // Equal space above and below the picture: with a title at 100 and a picture 40 high, the top
    // would be (100 - 40) / 2 = 30. The tolerance of one pixel absorbs integer halving.
    EXPECT_NEAR(picture.top, (title.top - (picture.bottom - picture.top)) / 2, 1);

    // The links fit their text: the centred one keeps its centre, the left one its left edge.
    RECT home = InPage(about, CVtsAboutTab::kHomeLink), support = InPage(about, CVtsAboutTab::kSupportLink);
    EXPECT_LT(home.right - home.left, title.right - title.left);
    EXPECT_NEAR((home.left + home.right) / 2, (title.left + title.right) / 2, 1);
    // Each link shrinks to its text in its own way: the home link about its centre, so a click
    // area as wide as the title is not left behind, the support link from the right with its left
    // edge fixed.
    EXPECT_EQ(support.left, title.left);
    EXPECT_GT(support.right, support.left);

    // The focus sink stays outside the page, also after a resize.
    RECT sink = InPage(about, CVtsAboutTab::kFocusSink);
    EXPECT_LE(sink.right, 0);
    EXPECT_LE(sink.bottom, 0);
    // A resize moves controls, and the sink must not be carried into view by it.
    sheet.Grow(15, 10);
    sink = InPage(about, CVtsAboutTab::kFocusSink);
    EXPECT_LE(sink.right, 0);

    // The links and the licence button have tips.
    TOOLINFO info{};
    POINT centre{(home.left + home.right) / 2, (home.top + home.bottom) / 2};
    EXPECT_EQ(about.OnToolHitTest(CPoint(centre.x, centre.y), &info), static_cast<INT_PTR>(CVtsAboutTab::kHomeLink));
    EXPECT_EQ(std::string(about.GetToolTips().GetToolText(TTF_IDISHWND, info.uId, nullptr)), Load(IDS_TIP_HOME_LINK));

    // The Licence button opens the licence beside the driver's files, or says it is missing.
    SetSilentMode(FALSE);
    orv::TakeMessageBoxes();
    orv::RecordShellExecutes(true);
    HWND licence = ::GetDlgItem(about.m_hWnd, CVtsAboutTab::kLicenceButton);
    ::SendMessage(licence, BM_CLICK, 0, 0);
    std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("license.rtf does not exist"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(orv::TakeShellExecutes().empty());
    char path[MAX_PATH] = {}, folder[MAX_PATH] = {};
    ASSERT_GT(GetDriverDir(CVtsAboutTab::kLicenceFile, path), 0);
    ASSERT_GT(GetDirectoryOf(path, folder), 0);
    // CreateFileA does not make missing folders, so the folder is created first. An empty file is
    // enough, because the button only needs the licence to exist before it hands the path to the
    // shell.
    ASSERT_TRUE(CreateDirectories(folder));
    HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ::CloseHandle(file);
    ::SendMessage(licence, BM_CLICK, 0, 0);
    // The click is sent, not posted, so its effects are complete by now. The records are collected
    // before recording is switched off, and the absence of a message box shows that the two
    // outcomes exclude each other.
    std::vector<orv::ShellExecuteRecord> opened = orv::TakeShellExecutes();
    orv::RecordShellExecutes(false);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, path);
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());
    sheet.DestroyWindow();
}

}  // namespace
