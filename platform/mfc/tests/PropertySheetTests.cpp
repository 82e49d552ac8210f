// Property sheets of the class library: pages made when first shown, page changes a page
// may refuse, and OK, Apply and Cancel reaching every page that was made; the control
// classes' members over their controls; tooltips asked through OnToolHitTest.
#include <afxcmn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives property sheets, control classes and tooltips, mostly by comparing the order of callbacks
// with an expected list. The test pages and the test sheet append to this shared log, and tests
// clear it just before the step they examine. Flags on a page make it refuse a callback, so a test
// can see where the sheet stops. The later tests create a frame with child controls and feed mouse
// messages to the tooltip code, whose state is kept per thread.
std::vector<std::string> g_log;

class Page : public CPropertyPage {
public:
    Page(UINT id, const char* name) : CPropertyPage(id), name_(name) {}
    BOOL OnInitDialog() override {
        g_log.push_back(name_ + " init");
        return CPropertyPage::OnInitDialog();
    }
    // The attempt is logged before the answer is chosen, so a refused page still leaves a "set"
    // entry.
    BOOL OnSetActive() override {
        g_log.push_back(name_ + " set");
        return refuseShow ? FALSE : CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override {
        g_log.push_back(name_ + " kill");
        return !refuseLeave;
    }
    BOOL OnApply() override {
        g_log.push_back(name_ + " apply");
        // A refusing page never reaches the base class, as the && stops first.
        return !refuseApply && CPropertyPage::OnApply();
    }
    void OnReset() override { g_log.push_back(name_ + " reset"); }
    BOOL OnQueryCancel() override {
        g_log.push_back(name_ + " querycancel");
        return !refuseCancel;
    }
    bool refuseShow = false, refuseLeave = false, refuseApply = false, refuseCancel = false;

private:
    std::string name_;
};

class Sheet : public CPropertySheet {
public:
    explicit Sheet(UINT start = 0) : CPropertySheet(TEXT("Settings"), nullptr, start) {}
    BOOL OnInitDialog() override {
        // The base class goes first: it makes the start page and the tab control, so "sheet init"
        // lands after that page's entries and the tab control can be found below.
        BOOL result = CPropertySheet::OnInitDialog();
        g_log.push_back("sheet init");
        initTab = GetTabControl() != nullptr;
        return result;
    }
    bool initTab = false;
};

class PropertySheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        g_log.clear();
    }
    // Drains messages still queued for this thread so they are not delivered during the next test.
    void TearDown() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    static void Press(CPropertySheet& sheet, int button) {
        sheet.PressButton(button);
    }
};

TEST_F(PropertySheetTest, PagesAreMadeWhenFirstShownAndAPageMayRefuseToBeLeft) {
    // The pages are declared before the sheet because it is given their addresses: locals end in
    // reverse order, so the sheet is gone before the pages.
    Page general(300, "general"), details(301, "details"), more(302, "more");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    sheet.AddPage(&more);
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.initTab) << "the sheet's own initialisation runs inside its OnInitDialog";
    EXPECT_EQ(g_log, (std::vector<std::string>{"general init", "general set", "sheet init"}));
    // A page has no window until it is first shown.
    EXPECT_EQ(details.m_hWnd, nullptr);
    EXPECT_EQ(sheet.GetTabControl()->GetItemCount(), 3);
    struct Case {
        const char* what;
        int to;
        bool refuseLeave;
        bool refuseShow;
        BOOL changed;
        std::vector<std::string> log;
        int active;
    };
    // The rows run in order on one sheet, each starting from the page the last one left: 0 to 1,
    // twice staying on 1, then back to 0. In the third row page 2 is made and refuses, so
    // "details" is set active again. In the last row "general" has no "init", since its window
    // already exists.
    const Case cases[] = {
        {"to a new page", 1, false, false, TRUE, {"general kill", "details init", "details set"}, 1},
        {"the page on show refuses", 2, true, false, FALSE, {"details kill"}, 1},
        {"the new page refuses", 2, false, true, FALSE, {"details kill", "more init", "more set", "details set"}, 1},
        {"back to a made page", 0, false, false, TRUE, {"details kill", "general set"}, 0},
    };
    for (const Case& c : cases) {
        g_log.clear();
        // Both flags are written for each row, so a refusal does not carry over to the next.
        details.refuseLeave = c.refuseLeave;
        more.refuseShow = c.refuseShow;
        EXPECT_EQ(sheet.SetActivePage(c.to), c.changed) << c.what;
        EXPECT_EQ(g_log, c.log) << c.what;
        EXPECT_EQ(sheet.GetActiveIndex(), c.active) << c.what;
        EXPECT_EQ(sheet.GetActivePage(), sheet.GetPage(c.active)) << c.what;
    }
    // A click on a tab goes the same way, and a refusal keeps the tab.
    g_log.clear();
    // "general" is on show after the last row, so it is the page asked to let go.
    general.refuseLeave = true;
    CTabCtrl* tab = sheet.GetTabControl();
    RECT r{};
    tab->GetItemRect(1, &r);
    // The click is aimed at the middle of the second tab, in the tab control's own coordinates.
    // SendMessage returns after the click is handled, so the log can be read at once.
    tab->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(g_log, std::vector<std::string>{"general kill"});
    EXPECT_EQ(tab->GetCurSel(), 0);
    general.refuseLeave = false;
    sheet.DestroyWindow();
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(PropertySheetTest, OkAppliesEveryMadePageAndARefusalKeepsTheSheetOpen) {
    Page general(300, "general"), details(301, "details"), more(302, "more");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    sheet.AddPage(&more);
    ASSERT_TRUE(sheet.Create());
    // Going straight from page 0 to page 2 leaves "details" without a window, so OK has no
    // callback to send it.
    sheet.SetActivePage(2);
    more.refuseApply = true;
    g_log.clear();
    Press(sheet, PSBTN_OK);
    // OK first asks the page on show to let go, then applies the made pages in the order they were
    // added, not in the order they were shown.
    EXPECT_EQ(g_log, (std::vector<std::string>{"more kill", "general apply", "more apply"})) << "details was never made";
    EXPECT_TRUE(::IsWindow(sheet.m_hWnd)) << "a page that refuses to apply keeps the sheet open";
    // Showing "details" makes it, so from here on it takes its place between the other two. "more"
    // still refuses, although it is no longer the page on show.
    sheet.SetActivePage(1);
    g_log.clear();
    Press(sheet, PSBTN_OK);
    EXPECT_EQ(g_log, (std::vector<std::string>{"details kill", "general apply", "details apply", "more apply"}));
    EXPECT_TRUE(::IsWindow(sheet.m_hWnd));
    // The callbacks are the same as in the round before; only the last answer changes, and with it
    // the sheet's fate.
    more.refuseApply = false;
    g_log.clear();
    Press(sheet, PSBTN_OK);
    EXPECT_EQ(g_log, (std::vector<std::string>{"details kill", "general apply", "details apply", "more apply"}));
    EXPECT_EQ(sheet.m_hWnd, nullptr) << "a modeless sheet goes away after OK";
}

TEST_F(PropertySheetTest, ApplyAndCancelReachTheMadePages) {
    Page general(300, "general"), details(301, "details");
    Sheet sheet;
    sheet.AddPage(&general);
    sheet.AddPage(&details);
    ASSERT_TRUE(sheet.Create());
    CWnd* apply = sheet.GetDlgItem(ID_APPLY_NOW);
    ASSERT_NE(apply, nullptr);
    // Apply starts disabled and is enabled once a page reports a change through SetModified.
    EXPECT_FALSE(apply->IsWindowEnabled());
    general.SetModified();
    EXPECT_TRUE(apply->IsWindowEnabled());
    g_log.clear();
    Press(sheet, PSBTN_APPLYNOW);
    // "details" has not been shown yet, so only "general" is applied.
    EXPECT_EQ(g_log, (std::vector<std::string>{"general kill", "general apply"}));
    EXPECT_FALSE(apply->IsWindowEnabled()) << "Apply is spent until the next change";
    sheet.SetActivePage(1);
    details.refuseCancel = true;
    g_log.clear();
    Press(sheet, PSBTN_CANCEL);
    // Only the page on show is asked whether Cancel may go ahead. Its refusal ends the matter
    // before any page is reset.
    EXPECT_EQ(g_log, std::vector<std::string>{"details querycancel"});
    ASSERT_TRUE(::IsWindow(sheet.m_hWnd));
    details.refuseCancel = false;
    g_log.clear();
    Press(sheet, PSBTN_CANCEL);
    // Once Cancel is accepted, the reset reaches both made pages, including the one not on show.
    EXPECT_EQ(g_log, (std::vector<std::string>{"details querycancel", "general reset", "details reset"}));
    EXPECT_EQ(sheet.m_hWnd, nullptr);
}

TEST_F(PropertySheetTest, ModalSheetsAnswerOkOrCancelAndStartOnTheChosenPage) {
    for (int button : {PSBTN_OK, PSBTN_CANCEL}) {
        Page general(300, "general"), details(301, "details");
        // The start page is given by index, so 1 is "details".
        Sheet sheet(1);
        sheet.AddPage(&general);
        sheet.AddPage(&details);
        // Static because the timer callback is a plain function pointer: its lambda can capture
        // nothing, but it can use a static variable.
        static int s_button;
        s_button = button;
        // The button is pressed from inside the sheet's own loop.
        SetTimer(nullptr, 0, 1, [](HWND, UINT, UINT_PTR id, DWORD) {
            // The timer would repeat, so it ends itself at its first tick and posts the button
            // press only once.
            KillTimer(nullptr, id);
            ::PostMessageW(GetActiveWindow(), PSM_PRESSBUTTON, static_cast<WPARAM>(s_button), 0);
        });
        g_log.clear();
        // The timer has to be set before this call, which returns only after the sheet is closed.
        // The sheet's own message loop delivers the tick.
        INT_PTR result = sheet.DoModal();
        EXPECT_EQ(result, button == PSBTN_OK ? IDOK : IDCANCEL);
        EXPECT_EQ(g_log.front(), "details init") << "the start page is the only one made";
        EXPECT_EQ(general.m_hWnd, nullptr);
        EXPECT_EQ(sheet.m_hWnd, nullptr);
    }
}

// ---- the control classes and tooltips --------------------------------------------------------

class TipWindow : public CWnd {
public:
    // Counts how often the window is asked and leaves the answer to the base class, which finds
    // the child control under the point.
    INT_PTR OnToolHitTest(CPoint point, TOOLINFO* info) const override {
        ++asked;
        return CWnd::OnToolHitTest(point, info);
    }
    // Mutable because OnToolHitTest is const.
    mutable int asked = 0;
};

TEST_F(PropertySheetTest, ControlClassesDriveTheirControlsAndToolTipsAskTheWindow) {
    TipWindow frame;
    ASSERT_TRUE(frame.CreateEx(0, AfxRegisterWndClass(0), TEXT("frame"), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                               nullptr, nullptr));
    CListCtrl list;
    ASSERT_TRUE(list.Create(LVS_REPORT | WS_VISIBLE, RECT{0, 0, 200, 100}, &frame, 11));
    list.InsertColumn(0, TEXT("Name"), LVCFMT_LEFT, 100);
    EXPECT_EQ(list.InsertItem(0, TEXT("first")), 0);
    EXPECT_EQ(list.InsertItem(1, TEXT("second")), 1);
    list.SetItemText(1, 1, TEXT("sub"));
    list.SetItemData(1, 42);
    EXPECT_EQ(list.GetItemText(0, 0), CString(TEXT("first")));
    EXPECT_EQ(list.GetItemData(1), 42u);
    CEdit* label = list.EditLabel(0);
    ASSERT_NE(label, nullptr);
    // The window handles are compared, since the two calls need not return the same wrapper
    // object.
    EXPECT_EQ(list.GetEditControl()->m_hWnd, label->m_hWnd);
    // Escape cancels the label edit and ends the edit control, so the list has none to report
    // afterwards.
    label->SendMessage(WM_KEYDOWN, VK_ESCAPE);
    EXPECT_EQ(list.GetEditControl(), nullptr);
    // The second LVIS_SELECTED is the mask: only the bits in it are changed.
    list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    // Starting from -1 includes item 0 in the search.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);

    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(TVS_HASBUTTONS | WS_VISIBLE, RECT{200, 0, 400, 100}, &frame, 12));
    HTREEITEM root = tree.InsertItem(TEXT("root"));
    HTREEITEM child = tree.InsertItem(TEXT("child"), root);
    tree.SetItemData(child, 7);
    EXPECT_EQ(tree.GetChildItem(root), child);
    EXPECT_EQ(tree.GetItemData(child), 7u);
    EXPECT_EQ(tree.GetItemText(child), CString(TEXT("child")));
    EXPECT_TRUE(tree.Expand(root, TVE_EXPAND));

    CSpinButtonCtrl spin;
    ASSERT_TRUE(spin.Create(WS_VISIBLE, RECT{0, 120, 20, 140}, &frame, 13));
    spin.SetRange32(4, 128);
    // 200 lies above the range 4 to 128, so the position stops at 128.
    spin.SetPos(200);
    EXPECT_EQ(spin.GetPos32(), 128);

    CStatusBarCtrl status;
    ASSERT_TRUE(status.Create(WS_VISIBLE, RECT{0, 0, 0, 0}, &frame, 3027));
    // These are the right edges of the parts: the first ends at 50, and -1 stretches the last to
    // the window's border.
    int edges[] = {50, -1};
    status.SetParts(2, edges);
    status.SetText(TEXT("zoom"), 1, 0);
    EXPECT_EQ(status.GetText(1), CString(TEXT("zoom")));

    // Tooltips: a mouse message for the list asks the frame which tool is there.
    ASSERT_TRUE(frame.EnableToolTips(TRUE));
    ASSERT_NE(AfxGetThreadState()->m_pToolTip, nullptr);
    // The message is addressed to the list, with the point in the list's coordinates, and is
    // handed straight to the pre-translation step a message loop would run.
    MSG msg{list.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10), 0, {}};
    AfxPreTranslateMessage(&msg);
    EXPECT_EQ(frame.asked, 1);
    EXPECT_EQ(AfxGetThreadState()->m_pToolTip->GetToolCount(), 1) << "the list is the tool under the mouse";
    // When a child control is hit, its window handle serves as the hit code.
    EXPECT_EQ(AfxGetThreadState()->m_nLastHit, reinterpret_cast<INT_PTR>(list.m_hWnd));
    // Turning tips off takes the window's tool out of the thread's tooltip control, which itself
    // stays.
    frame.EnableToolTips(FALSE);
    EXPECT_EQ(AfxGetThreadState()->m_pToolTip->GetToolCount(), 0);
    frame.DestroyWindow();
}

// The display of the next document window is made where the last one's was, as often as
// not: a window made at the address of a destroyed one gets its tips all the same.
class FixedTipWindow : public CWnd {
public:
    INT_PTR OnToolHitTest(CPoint, TOOLINFO* info) const override {
        // The caller may want only the hit code and pass no structure to fill.
        if (info) {
            auto* tool = reinterpret_cast<TTTOOLINFOW*>(info);
            tool->hwnd = m_hWnd;
            // No text is stored with the tool; the tooltip control asks for it when a tip is about
            // to show.
            tool->lpszText = LPSTR_TEXTCALLBACKW;
        }
        // The code is the same for each point and each window, so neither it nor the object's
        // address tells the second round from the first. State remembered from the first window
        // would look like "nothing changed".
        return 7;
    }
};

TEST_F(PropertySheetTest, AWindowMadeWhereADestroyedOneWasGetsItsTips) {
    // Raw storage, suitably aligned, puts both windows' objects at exactly the same address, which
    // separate allocations could not promise.
    alignas(FixedTipWindow) unsigned char storage[sizeof(FixedTipWindow)];
    for (int round = 0; round < 2; ++round) {
        auto* window = new (storage) FixedTipWindow;
        ASSERT_TRUE(window->CreateEx(0, AfxRegisterWndClass(0), TEXT("frame"), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     400, 300, nullptr, nullptr));
        ASSERT_TRUE(window->EnableToolTips(TRUE));
        MSG msg{window->m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10), 0, {}};
        AfxPreTranslateMessage(&msg);
        EXPECT_EQ(AfxGetThreadState()->m_pToolTip->GetToolCount(), 1) << "window " << round + 1;
        window->DestroyWindow();  // the tooltip goes first, with the window that owns it
        // An object made by placement new is not destroyed on its own, so the destructor is called
        // by hand before the storage is used again.
        window->~FixedTipWindow();
    }
}

}  // namespace
