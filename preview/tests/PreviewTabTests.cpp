// The preview tab in a document sheet over real jobs, with the production templates: the
// layout in the rebar and the remembered band widths, the bookmark edit mode around the
// conversion, the mini sheet's pages and refusals, the jobs list against the job list
// (moves, swaps, deletion, renaming, dragging) and the job-properties and folder dialogs.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CaptionText.h"
#include "ErrorReport.h"
#include "JobDialogs.h"
#include "PreviewTab.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "TestJobs.h"
#include "TestMachine.h"
#include "WindowGeometry.h"
#include "StringIds.h"

namespace {

// Runs until the queue is empty and does not wait for more. Messages that a handler posts
// meanwhile are taken in the same call, so work the controls put off by posting is done when this
// returns.
void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// A sheet that writes down the conversion calls in their order instead of running a converter.
// Both calls report success, so the tab goes on as if the converter had obeyed, and a test can
// compare the whole sequence, such as wait then start.
class DocSheet : public CVtsPropertySheet {
public:
    explicit DocSheet(CPreviewTab* tab, int mode = 0) : CVtsPropertySheet("Office", "Documents", nullptr, mode, 0), tab_(tab) {}
    CVtsPreviewTab* GetPreviewTab() override { return tab_; }
    BOOL WaitForConversion(LPCTSTR) override {
        conversion.push_back("wait");
        return TRUE;
    }
    BOOL StartConversion(LPCTSTR) override {
        conversion.push_back("start");
        return TRUE;
    }
    void Grow(int dx, int dy) {
        RECT r{};
        GetWindowRect(&r);
        // SWP_NOMOVE makes the two zeros count for nothing: the top left corner stays and only the
        // outer size changes, which sends the sheet through its normal resize layout.
        SetWindowPos(nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy, SWP_NOMOVE | SWP_NOZORDER);
    }
    std::vector<std::string> conversion;

private:
    // Borrowed, not owned: the tab has to be declared before the sheet so that it outlives it.
    CPreviewTab* tab_;
};

class PreviewTabTest : public orv::test::MachineTest {
protected:
    // The resource library has to be loaded and set as the resource source before a test makes a
    // sheet, because the dialog templates and strings come from it. The assertion on the load ends
    // the setup and keeps the test body from running without them.
    void SetUp() override {
#ifndef ORV_PREVIEW_TAB_X11
        setenv("ORV2_HEADLESS", "1", 1);
#endif
        SetSilentMode(TRUE);
        orv::test::InstallAsRenderer("orvdes2a.so");
        library_ = LoadLibraryA("orvr232.dll");
        ASSERT_NE(library_, nullptr);
        SetResourceInstance(library_);
        // Kept so that TearDown can put it back; the handle is state of the process and would
        // otherwise name a library already freed.
        previousResources_ = AfxGetResourceHandle();
        AfxSetResourceHandle(library_);
        jobs = std::make_unique<CSpoolFileArray>();
        // This flag belongs to the process too. Setting it here gives each test the same start
        // even when an earlier one ended while conversions were held.
        g_allowBackgroundConversion = TRUE;
    }
    // The order matters: messages still queued are handled while the jobs and the resources exist,
    // the jobs go next, and both resource handles are turned away from the library before it is
    // freed.
    void TearDown() override {
        Pump();
        jobs.reset();
        AfxSetResourceHandle(previousResources_);
        SetResourceInstance(nullptr);
        FreeLibrary(library_);
    }

    // The counter gives each job a file of its own, job0.vane, job1.vane and so on. The file is
    // written through its native path and added by its C: path. An assertion that fails here
    // leaves only this helper; the test itself runs on.
    void AddJob(const char* name, int pages) {
        std::string file = "job" + std::to_string(jobCount++) + ".vane";
        orv::test::TestMachine::WriteFile(machine.DriveC(file), orv::test::MakeJob(pages, 9, 4960, 7016));
        ASSERT_TRUE(jobs->AddJob(("C:\\" + file).c_str(), TRUE, FALSE));
        // The job just added is the last in the list. Counting with TRUE includes deleted jobs, so
        // the index stays right after deletions.
        ASSERT_TRUE(jobs->GetJob(jobs->GetNumJobs(TRUE) - 1, TRUE)->SetJobName(name));
    }
    // The job names in the order of the job list (deleted jobs included).
    std::vector<std::string> JobOrder() const {
        std::vector<std::string> names;
        for (int i = 0; i < jobs->GetNumJobs(TRUE); ++i) names.push_back(jobs->GetJob(i, TRUE)->GetJobName());
        return names;
    }
    // One string for each row, name and pages column joined by a bar, such as "Report|3", so that
    // a whole list can be compared in one expectation that also shows the order.
    static std::vector<std::string> Rows(const CListCtrl& list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list.GetItemCount(); ++i)
            rows.push_back(std::string(list.GetItemText(i, 0)) + "|" + std::string(list.GetItemText(i, 1)));
        return rows;
    }

    // The preview is handed a plain pointer to this list. A PreviewFixture is a local of the test
    // body and so is gone before TearDown resets the list.
    std::unique_ptr<CSpoolFileArray> jobs;
    int jobCount = 0;

private:
    HMODULE library_ = nullptr;
    HINSTANCE previousResources_ = nullptr;
};

// A sheet with the preview tab over three jobs, made and shown.
struct PreviewFixture {
    PreviewFixture(CSpoolFileArray* jobs, int mode = 0)
        : sheet(&tab, mode), other(CVtsJobsMiniTab::kTemplate, IDS_JOBS_CAPTION) {
        // The job list is set before the sheet is created, so the first fill of the jobs list
        // already finds the jobs. The preview tab is page 0 and the plain page, there only to be
        // switched to, is page 1.
        tab.GetPreviewDisplay().SetJobList(jobs);
        sheet.AddPage(&tab);
        sheet.AddPage(&other);
    }
    bool Create() {
        if (!sheet.Create()) return false;
        // A fixed size gives the layout checks the same room on each run; the pump then lets the
        // layout settle before a test measures anything.
        sheet.MoveWindow(0, 0, 800, 560);
        Pump();
        return true;
    }
    // The destructor's body runs before the members go, so the window is destroyed while its pages
    // still exist. The handle is tested because Create may have failed or not been called.
    ~PreviewFixture() {
        if (sheet.m_hWnd) sheet.DestroyWindow();
        Pump();
    }
    CVtsJobsList& List() { return tab.GetPreviewMiniSheet()->GetJobsPage().GetList(); }

    // The order of these members is part of the fixture: the sheet is given the tab's address when
    // it is made, and members are destroyed in reverse, so the tab outlives the sheet.
    CPreviewTab tab;
    DocSheet sheet;
    CVtsPropertyPage other;
};

TEST_F(PreviewTabTest, TheMiniSheetAndTheDisplayShareTheRebarAndTheDisplayBandTakesTheGrowth) {
    AddJob("Letter", 1);
    AddJob("Report", 3);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CReBarCtrl* rebar = f.tab.GetLiveReBar();
    ASSERT_NE(rebar, nullptr);
    ASSERT_EQ(rebar->GetBandCount(), 2u);
    CMiniPropertySheet* mini = f.tab.GetMiniSheet();
    ASSERT_NE(mini->m_hWnd, nullptr);
    EXPECT_EQ(mini->GetParent(), rebar);
    EXPECT_EQ(f.tab.GetPageDisplay()->GetParent(), rebar);
    ASSERT_EQ(mini->GetPageCount(), 1);
    EXPECT_EQ(mini->GetCurPage(), &f.tab.GetPreviewMiniSheet()->GetJobsPage());
    EXPECT_TRUE(mini->GetCurPage()->IsWindowVisible());
    // The rows stand in job order, with the page count as text in the second column.
    EXPECT_EQ(Rows(f.List()), (std::vector<std::string>{"Letter|1", "Report|3"}));

    CDWordArray before;
    ASSERT_EQ(f.tab.GetBandWidths(&before), 2);
    // The sheet grows by 120 across, and the whole of it is expected in band 1, the display's,
    // with band 0 unchanged to the pixel.
    f.sheet.Grow(120, 40);
    Pump();
    CDWordArray after;
    ASSERT_EQ(f.tab.GetBandWidths(&after), 2);
    EXPECT_EQ(after[0], before[0]) << "the mini sheet keeps its width";
    EXPECT_EQ(after[1], before[1] + 120);
    RECT band{}, display{};
    rebar->GetRect(1, &band);
    GetWindowRectInParent(f.tab.GetPageDisplay(), &display);
    EXPECT_EQ(display.right, band.right);
    EXPECT_EQ(display.bottom - display.top, band.bottom - band.top);
    // Every page of the mini sheet fills its client area within the margins.
    RECT page{}, client{};
    GetWindowRectInParent(mini->GetPage(0), &page);
    mini->GetClientRect(&client);
    RECT m = mini->GetMargins();
    EXPECT_EQ(page.right, client.right - m.right);
    EXPECT_EQ(page.bottom, client.bottom - m.bottom);
}

TEST_F(PreviewTabTest, BandWidthsAreSharedInTheirStoredProportionsAndSurviveTheSheet) {
    AddJob("Letter", 1);
    {
        PreviewFixture f(jobs.get());
        ASSERT_TRUE(f.Create());
        CReBarCtrl* rebar = f.tab.GetLiveReBar();
        ASSERT_NE(rebar, nullptr);
        RECT client{};
        rebar->GetClientRect(&client);
        // The numbers are shares of their sum, not pixels: 300 and 700 make 1000, so a rebar 790
        // wide would give bands of 237 and 553.
        const UINT stored[] = {300, 700};
        f.tab.SetBandWidths(stored, 2);
        CDWordArray widths;
        ASSERT_EQ(f.tab.GetBandWidths(&widths), 2);
        EXPECT_EQ(widths[0], static_cast<DWORD>(MulDiv(300, client.right, 1000)));
        EXPECT_EQ(widths[1], static_cast<DWORD>(MulDiv(700, client.right, 1000)));
        // A shorter list changes only the bands it names; nothing shares by zero.
        const UINT one[] = {1};
        f.tab.SetBandWidths(one, 1);
        const UINT zero[] = {0, 0};
        f.tab.SetBandWidths(zero, 2);
        CDWordArray later;
        f.tab.GetBandWidths(&later);
        EXPECT_EQ(later[0], static_cast<DWORD>(client.right));
        EXPECT_EQ(later[1], widths[1]);
        // The 3:7 split is set again because the calls above disturbed it, and SaveWindowRect is
        // meant to store this one.
        f.tab.SetBandWidths(stored, 2);
        f.sheet.ShowWindow(SW_SHOW);
        f.sheet.SaveWindowRect();
    }
    CPrinterKey key("Office", 0);
    DWORD size = 0;
    const BYTE* bands = key.GetBinary("RebarBands", &size);
    ASSERT_NE(bands, nullptr);
    // Eight bytes hold one 32-bit value for each of the two bands.
    EXPECT_EQ(size, 8u);

    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    // The new sheet is first set to equal bands, so a load that did nothing would be noticed:
    // equal widths fail the comparison below, whereas 3:7 passes with 6 against 7 and leaves room
    // for rounding.
    const UINT even[] = {1, 1};
    f.tab.SetBandWidths(even, 2);
    f.sheet.LoadWindowRect();
    CDWordArray widths;
    ASSERT_EQ(f.tab.GetBandWidths(&widths), 2);
    EXPECT_LT(widths[0] * 2, widths[1]) << "the stored 3:7 came back";
}

TEST_F(PreviewTabTest, TheBookmarkEditModeHoldsTheConversionOnceAndLeavingTheTabRestartsIt) {
    AddJob("Letter", 1);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    f.tab.SetBookmarkEditMode(FALSE, TRUE);
    EXPECT_TRUE(f.sheet.conversion.empty()) << "leaving a mode that is off starts nothing";
    // The mode is a state and not a counter. The second call finds it on and asks for no second
    // wait, so a single leave is enough to let conversions run again.
    f.tab.SetBookmarkEditMode(TRUE, TRUE);
    f.tab.SetBookmarkEditMode(TRUE, TRUE);
    EXPECT_TRUE(f.tab.IsBookmarkEditMode());
    EXPECT_FALSE(g_allowBackgroundConversion.load());
    EXPECT_EQ(f.sheet.conversion, (std::vector<std::string>{"wait"}));
    // Activating the other page makes the preview tab end its edit mode by itself: the flag goes
    // back to TRUE and the sheet is asked to start, with no call to SetBookmarkEditMode from here.
    ASSERT_TRUE(f.sheet.SetActivePage(1));
    EXPECT_FALSE(f.tab.IsBookmarkEditMode());
    EXPECT_TRUE(g_allowBackgroundConversion.load());
    EXPECT_EQ(f.sheet.conversion, (std::vector<std::string>{"wait", "start"}));
}

// The hold on background conversions belongs to the process: a window that goes while
// its bookmarks are edited lets the next window convert.
TEST_F(PreviewTabTest, AWindowGoneInTheBookmarkEditModeLeavesTheNextOneConverting) {
    AddJob("Letter", 1);
    {
        // The inner block destroys the sheet with the mode still on. The flag is read after it,
        // when only the teardown of the window can have put it back.
        PreviewFixture f(jobs.get());
        ASSERT_TRUE(f.Create());
        f.tab.SetBookmarkEditMode(TRUE, TRUE);
        ASSERT_FALSE(g_allowBackgroundConversion.load());
    }
    EXPECT_TRUE(g_allowBackgroundConversion.load());
}

// A mini page whose leave can be refused, over the jobs page's template.
class RefusingPage : public CMiniPropertyPage {
public:
    BOOL OnKillActive(BOOL withinSheet) override {
        asked.push_back(withinSheet);
        return !refuse;
    }
    BOOL OnSetActive(BOOL withinSheet) override {
        shown.push_back(withinSheet);
        return TRUE;
    }
    bool refuse = false;
    std::vector<BOOL> asked, shown;
};

class TwoPageSheet : public CVtsPreviewMiniPropertySheet {
public:
    void OnCreatePages() override {
        // The jobs page comes first and so has index 0, the refusing page index 1. Template 9999
        // cannot be made into a page, and AddPage has to answer -1 without leaving a tab that has
        // no page behind it.
        AddJobsPage();
        AddPage(&second, CVtsJobsMiniTab::kTemplate, IDS_PREVIEW_CAPTION);
        EXPECT_EQ(AddPage(&broken, 9999, IDS_PREVIEW_CAPTION), -1) << "a page without a template";
    }
    RefusingPage second, broken;
};

TEST_F(PreviewTabTest, MiniSheetPagesAreSwitchedRefusedRemovedAndAddedAgain) {
    AddJob("Letter", 1);
    // The tab takes ownership of the custom mini sheet, and the pointer fetched below is only a
    // view of it. The cast holds because this is the very object passed in.
    CPreviewTab tab(std::make_unique<TwoPageSheet>());
    auto* mini = static_cast<TwoPageSheet*>(tab.GetPreviewMiniSheet());
    DocSheet sheet(&tab);
    CVtsPropertyPage other(CVtsJobsMiniTab::kTemplate, IDS_JOBS_CAPTION);
    tab.GetPreviewDisplay().SetJobList(jobs.get());
    sheet.AddPage(&tab);
    sheet.AddPage(&other);
    ASSERT_TRUE(sheet.Create());
    ASSERT_EQ(mini->GetPageCount(), 2) << "the page that could not be made left no tab behind";
    EXPECT_EQ(mini->GetItemCount(), 2);

    // SetActivePage answers 0 for this switch and -1 for the refused one below, after which the
    // tab control still has to show page 1, in step with the page on view.
    EXPECT_EQ(mini->SetActivePage(1), 0);
    EXPECT_EQ(mini->second.shown, (std::vector<BOOL>{TRUE}));
    EXPECT_FALSE(mini->GetPage(0)->IsWindowVisible());
    mini->second.refuse = true;
    EXPECT_EQ(mini->SetActivePage(0), -1);
    EXPECT_EQ(mini->GetCurSel(), 1);
    // The refusal keeps the whole preview tab active, in the bookmark edit mode it was in:
    // no conversion restarts under an edit still in progress.
    tab.SetBookmarkEditMode(TRUE, FALSE);
    // The outer sheet asks the preview tab, which passes the question on to the current mini page
    // with FALSE. Its refusal travels back out, so index 0 stays active.
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(mini->second.asked.back(), FALSE);
    EXPECT_TRUE(tab.IsBookmarkEditMode());
    EXPECT_TRUE(sheet.conversion.empty());
    tab.SetBookmarkEditMode(FALSE, FALSE);
    mini->second.refuse = false;

    // Removing the last tab selects the one before; the page keeps its window, hidden.
    ASSERT_TRUE(mini->RemovePage(1));
    EXPECT_EQ(mini->GetCurSel(), 0);
    EXPECT_EQ(mini->GetPage(1), nullptr);
    EXPECT_FALSE(mini->second.IsWindowVisible());
    // The same page object can be added again after its removal, and it takes the next free index,
    // 1.
    EXPECT_EQ(mini->AddPage(&mini->second, CVtsJobsMiniTab::kTemplate, IDS_PREVIEW_CAPTION), 1);
    EXPECT_EQ(mini->GetPageCount(), 2);
    ASSERT_TRUE(mini->RemovePage(1));
    ASSERT_TRUE(mini->RemovePage(0));
    EXPECT_EQ(mini->GetItemCount(), 0);
    EXPECT_EQ(mini->GetCurPage(), nullptr);
    // A mini sheet without pages has nobody to object, so it must not keep the user from leaving
    // the preview tab.
    EXPECT_TRUE(mini->NotifyKillActive());
    // Destroyed by hand because there is no PreviewFixture here: the page named other is declared
    // after the sheet and would be gone first, while the sheet's window still held it.
    sheet.DestroyWindow();
    Pump();
}

TEST_F(PreviewTabTest, WithoutJobsPageOrInPrinterPropertiesTheDisplayFillsThePreview) {
    AddJob("Letter", 1);
    struct Case {
        const char* what;
        bool noJobsPage;
        int mode;
    };
    // Two separate reasons for leaving out the mini sheet, each tried without the other: the
    // registry value in mode 0, and mode 1 without the value.
    for (const Case& c : {Case{"NoJobsMinitab", true, 0}, Case{"printer properties", false, 1}}) {
        CRegistryKey settings;
        ASSERT_TRUE(settings.Create(HKEY_CURRENT_USER, "%s\\CustomSettings", ORV_PRODUCT_KEY_PATH));
        // The value is removed for the second case, as the one left by the first would hide the
        // mini sheet there too and the mode would not be tested at all. It is set before the sheet
        // is created, which is when the layout is decided.
        if (c.noJobsPage)
            settings.SetDword("NoJobsMinitab", 1);
        else
            settings.DeleteValue("NoJobsMinitab");
        PreviewFixture f(jobs.get(), c.mode);
        ASSERT_TRUE(f.Create()) << c.what;
        // The mini sheet object still exists and only its window is missing, so callers have to
        // look at the handle and not at the pointer.
        EXPECT_EQ(f.tab.GetMiniSheet()->m_hWnd, nullptr) << c.what;
        EXPECT_EQ(f.tab.GetLiveReBar(), nullptr) << c.what;
        RECT preview{}, display{};
        f.tab.GetPreviewRect(&preview);
        GetWindowRectInParent(f.tab.GetPageDisplay(), &display);
        EXPECT_TRUE(EqualRect(&preview, &display)) << c.what;
    }
}

// ---- the jobs list against the job list --------------------------------------------------------

TEST_F(PreviewTabTest, TheJobsListMovesSwapsDeletesAndRestoresJobsThroughTheDisplay) {
    // Names and page counts are chosen so that a row which moved its name but not its count would
    // show up.
    AddJob("A", 1);
    AddJob("B", 2);
    AddJob("C", 3);
    AddJob("D", 1);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CVtsJobsList& list = f.List();
    ASSERT_EQ(list.GetItemCount(), 4);

    // The target is the row's index after the move: A is taken out, B and C close up, and A goes
    // in at 2, which gives B, C, A, D. Moving a row onto itself, or from an index out of range, is
    // answered with FALSE and changes nothing.
    EXPECT_TRUE(list.MoveItem(0, 2));
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"B", "C", "A", "D"}));
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"B|2", "C|3", "A|1", "D|1"})) << "the list refilled itself";
    EXPECT_EQ(list.GetSelectedRow(), 2) << "the list follows the display to the moved job";
    EXPECT_FALSE(list.MoveItem(1, 1));
    EXPECT_FALSE(list.MoveItem(-1, 1));

    // Ctrl+Down swaps the selected job with the next one.
    list.SelectOnly(0);
    EXPECT_TRUE(list.SwapItems(0, 1));
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"C", "B", "A", "D"}));

    // Deleting a job removes its row while deleted jobs are not listed; the menu restores all.
    list.DeleteItem(1);
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"C|3", "A|1", "D|1"}));
    EXPECT_TRUE(jobs->HasDeletions());
    list.SetIncludeDeleted(TRUE);
    EXPECT_EQ(list.GetItemCount(), 4);
    EXPECT_EQ(list.GetItemText(1, 1), "0 of 2");
    // Command 2301 restores all jobs whatever row it is given: row 0 is C, yet B comes back, and
    // in its old place between C and A.
    list.OnMenuCommand(0, 2301);
    EXPECT_FALSE(jobs->HasDeletions());
    EXPECT_EQ(Rows(list), (std::vector<std::string>{"C|3", "B|2", "A|1", "D|1"}));

    // The hover text names the job, its pages, its size and the program that printed it.
    CString tip = list.GetItemToolText(1);
    EXPECT_EQ(tip.Left(9), " Job: B \r");
    EXPECT_NE(tip.Find("\r\n Pages: 2 \r\n Size: "), -1) << tip.GetString();
}

TEST_F(PreviewTabTest, KeysAndTheContextMenuMoveJobsAndTheMenuOffersWhatTheJobAllows) {
    AddJob("A", 1);
    AddJob("B", 3);
    AddJob("C", 1);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CVtsJobsList& list = f.List();
    list.SelectOnly(0);
    list.SetFocus();
    // Control is pressed before Down and released after it, so the list sees it held when Down
    // arrives. The injected keys wait in the queue until the pump delivers them.
    orv::InjectKey(VK_CONTROL, true);
    orv::InjectKey(VK_DOWN, true);
    orv::InjectKey(VK_DOWN, false);
    orv::InjectKey(VK_CONTROL, false);
    Pump();
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(list.GetSelectedRow(), 1) << "the moved job stays selected";

    // The page is deleted on the job itself, without the display being told. The recount and the
    // refill bring the display and the rows up to date, so the menu is built for a job with a
    // deleted page.
    ASSERT_TRUE(jobs->GetJob(0, TRUE)->DeletePage(1));
    f.tab.GetPageDisplay()->RecountPages();
    list.Refill();
    std::vector<UINT> offered;
    // The script takes the user's place: it is called with the finished menu, notes the command of
    // each item, and its return value is the item chosen. A separator is noted as 0. It is taken
    // away again after use, as it refers to local variables.
    orv::SetMenuScript([&](HMENU menu, HWND) -> UINT {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) offered.push_back(GetMenuItemID(menu, i));
        return 2203;  // move down
    });
    // The context menu message carries screen coordinates, so the middle of row 0 is converted
    // first. The row under the point is the one the commands act on.
    RECT r{};
    list.GetItemRect(0, &r, LVIR_BOUNDS);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    list.ClientToScreen(&at);
    list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.m_hWnd), MAKELPARAM(at.x, at.y));
    orv::SetMenuScript(nullptr);
    // Rename, delete, move down (no move up from the first row), restore its pages, restore
    // everything, then the properties after a separator.
    EXPECT_EQ(offered, (std::vector<UINT>{2200, 2201, 2203, 2300, 2301, 0, 2302}));
    // Move down was chosen on row 0, which held B, so B and A change places and B's shortened
    // count is now on row 1.
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(list.GetItemText(1, 1), "2 of 3");
    // From the keys with no job chosen: what the list offers without one.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    offered.clear();
    orv::SetMenuScript([&](HMENU menu, HWND) -> UINT {
        for (int i = 0; i < GetMenuItemCount(menu); ++i) offered.push_back(GetMenuItemID(menu, i));
        return 2301;  // restore everything
    });
    // A position of -1, -1 is how Windows reports a context menu asked for from the keyboard; no
    // row can be read from it, so the selection decides.
    list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(list.m_hWnd), MAKELPARAM(-1, -1));
    orv::SetMenuScript(nullptr);
    EXPECT_EQ(offered, std::vector<UINT>{2301});
    EXPECT_EQ(list.GetItemText(1, 1), "3");
}

TEST_F(PreviewTabTest, WithNoShowDeletedTheCheckBoxGoesAndDeletedJobsStayHidden) {
    CRegistryKey settings;
    ASSERT_TRUE(settings.Create(HKEY_CURRENT_USER, "%s\\CustomSettings", ORV_PRODUCT_KEY_PATH));
    // The setting has to be in the registry before the sheet is created, and it has to win over
    // the display's own wish to show deleted jobs, which is switched on below.
    settings.SetDword("NoShowDeleted", 1);
    AddJob("A", 1);
    AddJob("B", 1);
    PreviewFixture f(jobs.get());
    f.tab.GetPreviewDisplay().SetShowDeleted(TRUE);
    ASSERT_TRUE(f.Create());
    CVtsJobsMiniTab& page = f.tab.GetPreviewMiniSheet()->GetJobsPage();
    CWnd* check = page.GetDlgItem(CVtsJobsMiniTab::kShowDeletedId);
    ASSERT_NE(check, nullptr);
    EXPECT_FALSE(check->IsWindowVisible());
    RECT box{}, list{};
    GetWindowRectInParent(check, &box);
    GetWindowRectInParent(&f.List(), &list);
    // The hidden box keeps its rectangle, which serves as the measure: the list's bottom edge is
    // expected at the middle of the box's height.
    EXPECT_EQ(list.bottom, (box.top + box.bottom) / 2) << "the list reaches into the box's place";
    f.tab.GetPageDisplay()->DeleteJob(0, TRUE);
    EXPECT_EQ(f.List().GetItemCount(), 1);
}

TEST_F(PreviewTabTest, ARenameRefillsAfterTheEditEndsAndTheSameNameChangesNothing) {
    AddJob("A", 1);
    AddJob("B", 1);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CVtsJobsList& list = f.List();
    // Plays the two notifications a list control sends around a label edit, straight into the
    // list's own handler. For the begin, a result of 0 allows the edit. For the end, 0 tells the
    // control to drop the typed text: the list renames the job itself and the row is filled from
    // the job later.
    auto endEdit = [&](int row, const char* text) {
        NMLVDISPINFOA info{};
        info.hdr.hwndFrom = list.m_hWnd;
        info.hdr.idFrom = CVtsJobsMiniTab::kListId;
        info.hdr.code = LVN_BEGINLABELEDITA;
        info.item.iItem = row;
        // Starts at a value the handler should not leave, so that a handler which answers without
        // setting a result is caught.
        LRESULT result = -1;
        EXPECT_TRUE(list.OnReflectedNotify(&info.hdr, &result));
        EXPECT_EQ(result, 0) << "the edit is allowed";
        info.hdr.code = LVN_ENDLABELEDITA;
        info.item.pszText = const_cast<char*>(text);
        EXPECT_TRUE(list.OnReflectedNotify(&info.hdr, &result));
        EXPECT_EQ(result, 0) << "the control's own change is refused";
    };
    endEdit(1, "Budget");
    // The job has its new name at once, but the refill is only posted, since replacing rows while
    // the control is still ending its edit would pull the item from under it. The pump then runs
    // it.
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"A", "Budget"}));
    EXPECT_EQ(list.GetItemText(1, 0), "B") << "no refill inside the control's end of the edit";
    Pump();
    EXPECT_EQ(list.GetItemText(1, 0), "Budget");
    EXPECT_FALSE(list.IsEditingLabel());

    // The same name, and an edit cancelled with Escape (no text), rename nothing.
    jobs->GetJob(1, TRUE)->SetJobName("Kept");
    endEdit(1, "Budget");
    endEdit(1, nullptr);
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"A", "Kept"}));
}

// The gaps and targets of a drag, as a hover over list indexes would meet them with the
// marker row where it is at each step.
TEST(DropTrackerTest, DraggedRowsLandWhereTheMarkerShowsOnTheWayUpAndDown) {
    struct Case {
        const char* what;
        int dragged;
        std::vector<int> realRowsHovered;  // rows without the marker, in the order passed
        int target;                        // -1: nothing moves
    };
    const Case cases[] = {
        {"row 0 released over row 1", 0, {1}, 1},
        {"row 0 released over row 2, passing row 1", 0, {1, 2}, 1},
        {"row 0 jumping straight to row 2", 0, {2}, 1},
        {"row 0 passing rows 1 and 2 to row 3", 0, {1, 2, 3}, 2},
        {"row 0 down to the last row", 0, {1, 2, 3, 4}, 3},
        {"row 0 out and back over itself", 0, {1, 2, 0}, -1},
        {"row 0 over itself only", 0, {0}, -1},
        {"row 3 up to row 1, passing row 2", 3, {2, 1}, 1},
        {"row 3 up to row 0", 3, {2, 1, 0}, 0},
        {"row 3 up to row 1 and back over row 2", 3, {2, 1, 2}, 2},
        {"row 3 over row 4, right after it", 3, {4}, 4},
        {"row 2 up past row 1 then down to row 4", 2, {1, 3, 4}, 3},
    };
    // A hovered row puts the gap before it, except the row right after the dragged one, where that
    // gap would mean no move, so the gap goes behind it. A gap below the dragged row lies one
    // higher than the target, because taking the row out moves the others up: row 0 over row 1
    // gives gap 2 and target 1. Upwards nothing shifts: row 3 over row 1 gives gap 1 and target 1.
    for (const Case& c : cases) {
        CDropTracker drag;
        drag.Begin(c.dragged, 5);
        for (int real : c.realRowsHovered) {
            // The pointer is over a list index; the marker row shifts the rows below it.
            int marker = drag.MarkerIndex();
            int listIndex = marker >= 0 && real >= marker ? real + 1 : real;
            ASSERT_EQ(drag.RealRow(listIndex), real) << c.what;
            drag.SetGap(drag.GapForListIndex(listIndex));
        }
        EXPECT_EQ(drag.TargetForGap(drag.Gap()), c.target) << c.what;
    }
    // Hovering the marker row itself keeps the marker.
    CDropTracker drag;
    // A fresh tracker with no marker yet, so list index 3 is also real row 3 and the gap becomes
    // 3. The marker then stands at its own index, belongs to no real row, hence -1, and hovering
    // it must not move it, or it would flicker under a pointer at rest.
    drag.Begin(0, 5);
    drag.SetGap(drag.GapForListIndex(3));
    EXPECT_EQ(drag.GapForListIndex(drag.MarkerIndex()), 3);
    EXPECT_EQ(drag.RealRow(drag.MarkerIndex()), -1);
}

TEST_F(PreviewTabTest, ADragThroughTheListMovesTheJobWhereTheMarkerWas) {
    AddJob("A", 1);
    AddJob("B", 1);
    AddJob("C", 1);
    AddJob("D", 1);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CVtsJobsList& list = f.List();
    // Gives the middle of a list row as the packed client position the mouse messages carry. It is
    // asked anew for each step, since the marker moves the rows.
    auto rowCentre = [&](int row) {
        RECT r{};
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    // The drag is started by the notification the control would send, without a button press
    // first; from then on the list follows plain mouse messages.
    NMLISTVIEW begin{};
    begin.hdr.hwndFrom = list.m_hWnd;
    begin.hdr.code = LVN_BEGINDRAG;
    begin.iItem = 0;
    LRESULT result = 0;
    ASSERT_TRUE(list.OnReflectedNotify(&begin.hdr, &result));
    ASSERT_TRUE(list.IsDragging());
    // Down over B, C and D; the marker row below B shifts C and D down one list row.
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, rowCentre(1));
    EXPECT_EQ(list.GetItemCount(), 5) << "a marker row is in the list";
    EXPECT_EQ(list.GetItemData(2), 0u) << "below the row right after the dragged one";
    // Index 3 is C now, pushed down by the marker. The gap before C is the one already marked, so
    // nothing moves; over D at index 4 the marker goes to index 3.
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, rowCentre(3));
    EXPECT_EQ(list.GetItemData(2), 0u) << "above C: still the same place";
    list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, rowCentre(4));
    EXPECT_EQ(list.GetItemData(3), 0u) << "above D";
    // The button is released over the marker itself, which keeps gap 3. Without A in its old place
    // that is row 2, so the order becomes B, C, A, D.
    list.SendMessage(WM_LBUTTONUP, 0, rowCentre(3));
    EXPECT_FALSE(list.IsDragging());
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"B", "C", "A", "D"}));
    EXPECT_EQ(list.GetItemCount(), 4);
    EXPECT_EQ(list.GetSelectedRow(), 2);

    // A single job cannot be dragged.
    list.SetIncludeDeleted(FALSE);
    // Index 0 three times removes three different jobs, as jobs already deleted no longer count
    // here. With one row left there is no other place to drop it, so the same notification must
    // start no drag.
    for (int i = 0; i < 3; ++i) f.tab.GetPageDisplay()->DeleteJob(0, FALSE);
    ASSERT_EQ(list.GetItemCount(), 1);
    begin.iItem = 0;
    list.OnReflectedNotify(&begin.hdr, &result);
    EXPECT_FALSE(list.IsDragging());
}

// ---- the dialogs ------------------------------------------------------------------------------

TEST_F(PreviewTabTest, TheJobFactsShowPagesDeletedVersionsAndFontsOnce) {
    AddJob("Letter", 10);
    CSpoolFile* job = jobs->GetJob(0, TRUE);
    // Two of the ten pages are marked as deleted, so the text has to give three numbers: 10 in
    // all, 8 shown and 2 deleted. Once both are restored it shrinks to the plain total.
    ASSERT_TRUE(job->DeletePage(2));
    ASSERT_TRUE(job->DeletePage(5));
    CVtsJobInfoDlg::Facts facts;
    CVtsJobInfoDlg::ReadFacts(job, &facts);
    EXPECT_EQ(facts.pages, "10 (8 shown, 2 deleted)");
    EXPECT_EQ(facts.jobName, "Letter");
    EXPECT_EQ(facts.driverVersion, "2.00") << "the builder's driver version 0x0200";
    EXPECT_EQ(facts.charset, "Unicode");
    EXPECT_FALSE(facts.fileSize.IsEmpty());
    ASSERT_TRUE(job->UndeletePage(2));
    ASSERT_TRUE(job->UndeletePage(5));
    CVtsJobInfoDlg::ReadFacts(job, &facts);
    EXPECT_EQ(facts.pages, "10");
    // The same structure is passed again with the last job's facts still in it; without a job it
    // has to be emptied, not left as it was.
    CVtsJobInfoDlg::ReadFacts(nullptr, &facts);
    EXPECT_TRUE(facts.pages.IsEmpty());

    // The fonts the Fonts tab lists, each once, and the file where the user finds it.
    vt::test::VtBuilder b;
    b.StartDoc();
    // Fonts 1 and 3 differ in number but share a name and size, so the list is expected to hold
    // two names, in the order they first appear.
    b.Font(1, "Arial", -13);
    b.Font(2, "Courier New", -13);
    b.Font(3, "Arial", -13);
    b.StartPage();
    b.EndPage();
    b.EndDoc();
    const std::vector<BYTE> bytes = b.Finish();
    // The bytes are copied by range, so zero bytes inside the job do not cut the text short.
    orv::test::TestMachine::WriteFile(machine.DriveC("fonts.vane"), std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(jobs->AddJob("C:\\fonts.vane", TRUE, FALSE));
    CVtsJobInfoDlg::ReadFacts(jobs->GetJob(1, TRUE), &facts);
    EXPECT_EQ(facts.fonts, (std::vector<CString>{"Arial", "Courier New"}));
    // The job was added by its C: path but is shown by the native path of the file.
    EXPECT_EQ(std::string(facts.fileName), machine.DriveC("fonts.vane"));
}

// Every item of a menu and of its submenus has a letter, and no two items of one menu share
// it: a letter hidden or shared leaves a key that does nothing or the wrong thing.
void ExpectLettersOfOwn(CMenu* menu, const std::string& where) {
    std::map<char, std::string> letters;
    for (int i = 0; i < menu->GetMenuItemCount(); ++i) {
        if (menu->GetMenuState(static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) continue;
        CString text;
        menu->GetMenuString(static_cast<UINT>(i), text, MF_BYPOSITION);
        std::string item(text);
        // What follows the tab is the shortcut's name and not part of the label. Without a tab,
        // find returns npos and substr keeps the whole text.
        item = item.substr(0, item.find('\t'));
        char letter = 0;
        // Looks for the first single ampersand. A double one stands for a visible ampersand and is
        // stepped over as a pair: in "Cut && &Paste" the letter found is P. The bound k + 1 keeps
        // an ampersand at the very end from reading past the text.
        for (size_t k = 0; k + 1 < item.size() && !letter; ++k) {
            if (item[k] != '&') continue;
            if (item[k + 1] == '&') {
                ++k;
                continue;
            }
            // Upper case makes "&d" and "&D" count as the same key. The cast is needed because
            // toupper is undefined for negative values, which a plain char can hold.
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item[k + 1])));
        }
        if (!letter)
            ADD_FAILURE() << where << ": \"" << item << "\" has no letter";
        else if (!letters.emplace(letter, item).second)
            ADD_FAILURE() << where << ": \"" << item << "\" and \"" << letters[letter] << "\" share the letter " << letter;
        // A small j's hook lies over the underline: the letter would not be seen.
        if (item.find("&j") != std::string::npos)
            ADD_FAILURE() << where << ": the underline of \"" << item << "\" hides in the j";
        if (CMenu* sub = menu->GetSubMenu(i)) ExpectLettersOfOwn(sub, where + " > " + item);
    }
}

TEST_F(PreviewTabTest, EveryContextMenuItemHasALetterOfItsOwn) {
    AddJob("Letter", 3);
    AddJob("Report", 2);
    ASSERT_TRUE(jobs->GetJob(0, TRUE)->DeletePage(2));
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    CPageDisplayEx* display = f.tab.GetPageDisplay();
    // Deleted pages have to be on display for the cursor to be put on one below.
    display->SetShowDeleted(TRUE);
    Pump();
    // A new menu is built for each call, so items from an earlier state cannot hide a clash or
    // cause one.
    auto check = [&](const std::string& where) {
        CMenu menu;
        menu.CreatePopupMenu();
        display->BuildMenu(&menu);
        EXPECT_GT(menu.GetMenuItemCount(), 0) << where;
        ExpectLettersOfOwn(&menu, where);
    };
    // Pages are counted from 0, so the second entry is the page deleted above, and page.page being
    // nonzero is enough to tell the two apart in the message.
    const JobPage first{jobs->GetJob(0, TRUE), 0}, deleted{jobs->GetJob(0, TRUE), 2};
    for (const JobPage& page : {first, deleted}) {
        display->Selection().SetCursor(page);
        display->Selection().Select(page, FALSE, FALSE);
        check(page.page ? "the page display's menu over a deleted page" : "the page display's menu over a page");
        display->SetZoom(display->GetCursorSlot(), 100, nullptr);
        Pump();
        check("the same at 100 %");
        // Zoom 0 goes back to the fitted view, so the next page starts from the same state as the
        // first.
        display->SetZoom(display->GetCursorSlot(), 0, nullptr);
        Pump();
    }
    display->Selection().OnKey('A', TRUE, FALSE);  // pages of both jobs
    check("the page display's menu over the pages of two jobs");
    display->Selection().Select(JobPage{jobs->GetJob(0, TRUE), 1}, FALSE, TRUE);
    check("the page display's menu over pages of one job");
    CVtsJobsList& list = f.List();
    // The two rows call for different menus: the first job has a deleted page to restore and can
    // only move down, while the last can only move up.
    for (int row : {0, 1}) {
        CMenu menu;
        menu.CreatePopupMenu();
        list.BuildContextMenu(row, &menu);
        ExpectLettersOfOwn(&menu, "the jobs list's menu on row " + std::to_string(row));
    }
}

// The folder dialog driven from its own initial dialog: the edits are typed, then OK.
class ScriptedFolderDlg : public CVtsFolderDlg {
public:
    ScriptedFolderDlg(const char* jobs, const char* autoSave, int answer)
        : CVtsFolderDlg(nullptr), jobs_(jobs), autoSave_(autoSave), answer_(answer) {}
    // The base class fills the fields first. They are read before anything is typed, so a test can
    // see what the user would have been shown. A null text leaves a field alone, while an empty
    // one clears it.
    BOOL OnInitDialog() override {
        BOOL result = CVtsFolderDlg::OnInitDialog();
        initialJobs = GetJobsDir();
        initialAutoSave = GetAutoSaveDir();
        if (jobs_) SetDlgItemText(kJobsDir, jobs_);
        if (autoSave_) SetDlgItemText(kAutoSaveDir, autoSave_);
        // The commands are posted and not sent, because the dialog's modal loop has to be running
        // to be ended by them. If OK closes the dialog, the result is IDOK; if a question was
        // answered with No, the cancel behind it ends the dialog, which keeps the test from
        // hanging.
        PostMessage(WM_COMMAND, IDOK);
        PostMessage(WM_COMMAND, IDCANCEL);  // reached only when OK kept the dialog open
        return result;
    }
    // Replaces the question to the user: the text's identifier is recorded and the scripted answer
    // returned, so the tests can tell which question was put, or that none was.
    int Ask(UINT id) override {
        asked.push_back(id);
        return answer_;
    }
    std::vector<UINT> asked;
    CString initialJobs, initialAutoSave;

private:
    const char* jobs_;
    const char* autoSave_;
    int answer_;
};

TEST_F(PreviewTabTest, TheFolderDialogAsksOnlyWhenTheAutoSaveFolderChanges) {
    TCHAR path[MAX_PATH];
    // Both folders are stored first, so the cases below start from known values and build on each
    // other in order.
    ASSERT_TRUE(SetJobsDir("C:\\Jobs"));
    ASSERT_TRUE(SetAutoSaveDir("C:\\Auto"));
    {
        ScriptedFolderDlg dialog("C:\\Other Jobs", nullptr, IDNO);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        std::string native;
        ASSERT_TRUE(orv::ToNativePath(std::string("C:\\Jobs"), native));
        EXPECT_EQ(std::string(dialog.initialJobs), native) << "shown as the user's system names it";
        EXPECT_TRUE(dialog.asked.empty()) << "only the jobs folder changed";
    }
    GetUserJobsDir(path);
    EXPECT_STREQ(path, "C:\\Other Jobs");
    {
        // Clearing the field would switch automatic saving off, so the dialog asks first. With No
        // nothing may be stored, and the stored folder is looked for right after.
        ScriptedFolderDlg dialog(nullptr, "", IDNO);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << "No keeps the dialog open";
        EXPECT_EQ(dialog.asked, (std::vector<UINT>{IDS_AUTOSAVE_OFF_QUESTION}));
    }
    ASSERT_GT(GetUserAutoSaveDir(path), 0);
    {
        ScriptedFolderDlg dialog(nullptr, "", IDYES);
        EXPECT_EQ(dialog.DoModal(), IDOK);
    }
    // An empty auto-save folder is no auto-save folder, not the current directory.
    EXPECT_EQ(GetUserAutoSaveDir(path), 0);
    EXPECT_STREQ(path, "");
    {
        // No folder is stored at this point, so naming one counts as a change and brings the other
        // question.
        ScriptedFolderDlg dialog(nullptr, "C:\\Saved", IDYES);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.asked, (std::vector<UINT>{IDS_AUTOSAVE_FOLDER_CHANGED}));
    }
    GetUserAutoSaveDir(path);
    EXPECT_STREQ(path, "C:\\Saved");
    // Under UTF-8 a CJK folder of half the characters MAX_PATH allows does not fit an 8-bit
    // path. Stored, it cannot be shown; OK with nothing typed leaves it stored, not switched
    // off. Typed, it is refused with its length, and the stored folder stays.
    orv::SetAnsiCodePage(CP_UTF8);
    std::string kanji;
    for (int i = 0; i < 50; ++i) kanji += "\xE6\x9D\xB1";  // three bytes, one character
    // 3 bytes for the drive, 150 for the first name, 1 for the separator and 150 for the second
    // make 304, although it is only 104 characters. An 8-bit path buffer of MAX_PATH holds 259
    // bytes and the terminator.
    const std::string tooLong = "C:\\" + kanji + "\\" + kanji;  // 304 bytes
    // Written straight to the registry, past the dialog and the setter, to have a stored folder
    // that is too long to be shown.
    CUserProductKey(1).SetString("AutoSaveDir", tooLong.c_str());
    // With silent mode off, message boxes reach the record that is read below. The first
    // TakeMessageBoxes empties it, so only boxes from this dialog are looked at.
    SetSilentMode(FALSE);
    orv::TakeMessageBoxes();
    {
        // The long path is typed as the jobs folder, and the auto-save field is left as it was
        // found, which is empty. The dialog still ends with IDOK: the refusal is told in a
        // message, and the jobs folder read afterwards is the earlier one.
        ScriptedFolderDlg dialog(tooLong.c_str(), nullptr, IDYES);
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(std::string(dialog.initialAutoSave), "");
        EXPECT_TRUE(dialog.asked.empty());
    }
    std::string told;
    for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes()) told += box.text + "\n";
    SetSilentMode(TRUE);
    EXPECT_NE(told.find("is 304 bytes long; at most 259 fit"), std::string::npos) << told;
    EXPECT_STREQ(CUserProductKey(0).GetStringDefault("AutoSaveDir", "(none)"), tooLong.c_str());
    GetUserJobsDir(path);
    orv::SetAnsiCodePage(0);
    EXPECT_STREQ(path, "C:\\Other Jobs");
    // Defaults remove the stored folders at once.
    EXPECT_TRUE(SetAutoSaveDir(nullptr));
    CUserProductKey key(0);
    BYTE* data = nullptr;
    DWORD type = 0;
    EXPECT_FALSE(key.QueryValue("AutoSaveDir", &data, &type, nullptr));
}

}  // namespace

#ifdef ORV_PREVIEW_TAB_X11
// After gtest and the platform: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "X11Screen.h"

namespace {

// Controls whose text does not fit their rectangle, or that overlap another control.
std::vector<std::string> LayoutFaults(HWND dialog) {
    // Visits the visible direct children and compares each with those placed before it, so a pair
    // that overlaps is reported once, under the later control.
    std::vector<std::string> faults;
    std::vector<std::pair<HWND, RECT>> placed;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        char className[64] = {}, text[512] = {};
        GetClassNameA(child, className, sizeof className);
        GetWindowTextA(child, text, sizeof text);
        RECT client{}, window{};
        GetClientRect(child, &client);
        GetWindowRect(child, &window);
        // Turns the rectangle from screen to dialog coordinates; a RECT is passed as its two
        // corner points.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&window), 2);
        LONG style = GetWindowLongA(child, GWL_STYLE);
        std::string kind = className;
        std::string name = kind + " " + std::to_string(GetDlgCtrlID(child)) + " \"" + text + "\"";
        // Etched frames and group boxes are meant to surround other controls, so they are kept out
        // of the overlap check. The masks cut the control's type out of its style bits.
        bool frame = kind == "Static" && (style & 0x1F) == SS_ETCHEDFRAME;
        bool group = kind == "Button" && (style & 0xF) == BS_GROUPBOX;
        if (!frame && !group) {
            for (auto& [other, r] : placed) {
                // IntersectRect is true only for an area that is not empty, so controls that
                // merely touch along an edge are no fault.
                RECT overlap{};
                if (IntersectRect(&overlap, &r, &window))
                    faults.push_back(name + " overlaps control " + std::to_string(GetDlgCtrlID(other)));
            }
            placed.emplace_back(child, window);
        }
        // Text is measured only for labels and buttons; an edit or a list may scroll, so text
        // wider than its window is no fault there.
        bool measured = (kind == "Static" && !frame) || (kind == "Button" && !group);
        if (!measured || !text[0]) continue;
        // The ampersand that marks a letter is drawn as an underline and takes no width, so it is
        // removed before measuring.
        CString shown = RemoveAmpersandsFromString(text);
        HDC dc = GetDC(child);
        // The control's own font has to be selected, as the device context starts with another one
        // and would give the wrong width. The former font goes back before the context is
        // released.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)));
        SIZE extent{};
        GetTextExtentPoint32A(dc, shown, shown.GetLength(), &extent);
        SelectObject(dc, old);
        ReleaseDC(child, dc);
        // The room is the client width less what the control draws beside its text. With a check
        // mark 13 wide, for example, a check box of 120 leaves 120 - 17 = 103 for the text.
        int room = client.right - client.left;
        int type = style & 0xF;
        if (kind == "Button" && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_AUTORADIOBUTTON ||
                                 type == BS_RADIOBUTTON))
            room -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
        else if (kind == "Button")
            room -= 8;  // the button's frame and focus rectangle
        if (extent.cx > room || extent.cy > client.bottom - client.top)
            faults.push_back(name + " needs " + std::to_string(extent.cx) + "x" + std::to_string(extent.cy) + ", has " +
                             std::to_string(room) + "x" + std::to_string(client.bottom - client.top));
    }
    return faults;
}

// Adds real input to the fixture: a connection of its own to the X server, through which pointer
// and key events are sent, so they reach the windows the way a user's would.
class PreviewTabX11 : public PreviewTabTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(orv::UsingX11()) << "run on an X server (scripts/with-xvfb.sh)";
        PreviewTabTest::SetUp();
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        dir = ORV_SCREENSHOT_DIR;
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        // gtest runs TearDown even when SetUp stopped at an assertion, so the connection may not
        // have been opened.
        if (x) XCloseDisplay(x);
        PreviewTabTest::TearDown();
    }
    // Moves the pointer to a client point of a window inside a top-level one.
    void PointAt(HWND top, HWND window, POINT client) {
        MapWindowPoints(window, top, &client, 1);
        ::Window child = 0;
        int rx = 0, ry = 0;
        XTranslateCoordinates(x, orv::X11WindowOf(top), DefaultRootWindow(x), client.x, client.y, &rx, &ry, &child);
        XTestFakeMotionEvent(x, -1, rx, ry, CurrentTime);
        XSync(x, False);
    }
    void ButtonDown(bool down) {
        XTestFakeButtonEvent(x, 1, down ? True : False, CurrentTime);
        XSync(x, False);
    }
    void PressEscape(HWND top) {
        // The server gives a key to the window that has the focus, so the focus is set first.
        XSetInputFocus(x, orv::X11WindowOf(top), RevertToParent, CurrentTime);
        KeyCode code = XKeysymToKeycode(x, XK_Escape);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
    }
    // Events come back from the server at a time of its own, so one pump is not enough. The queue
    // is pumped and the condition tried again every few milliseconds until it holds or the time is
    // up, which returns false. It has to be called on the thread that owns the windows.
    bool Until(const std::function<bool()>& done, int ms = 5000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            Pump();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    ::Display* x = nullptr;
    std::string dir;
};

TEST_F(PreviewTabX11, AJobIsDraggedToANewPlaceInTheMiniSheet) {
    AddJob("Letter to the bank", 1);
    AddJob("Quarterly report", 3);
    AddJob("Invoice 2026-117", 2);
    AddJob("Photographs", 4);
    PreviewFixture f(jobs.get());
    ASSERT_TRUE(f.Create());
    f.sheet.ShowWindow(SW_SHOW);
    CVtsJobsList& list = f.List();
    ASSERT_EQ(list.GetItemCount(), 4);
    // The pages are drawn in the background; the picture is taken once that has ended.
    ASSERT_TRUE(Until([&] { return !f.tab.GetPageDisplay()->IsRedrawRunning(); }));
    Pump();
    EXPECT_TRUE(orv::SaveWindowImage(f.sheet.m_hWnd, dir + "/preview-tab-jobs.png"));
    for (HWND page : {f.tab.m_hWnd, f.tab.GetPreviewMiniSheet()->GetJobsPage().m_hWnd})
        for (const std::string& fault : LayoutFaults(page)) ADD_FAILURE() << fault;

    auto rowCentre = [&](int row) {
        RECT r{};
        list.GetItemRect(row, &r, LVIR_BOUNDS);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    // The first job, dragged down over the second, third and fourth rows (the marker row
    // shifts the rows below it) and released above the last job.
    PointAt(f.sheet.m_hWnd, list.m_hWnd, rowCentre(0));
    ButtonDown(true);
    ASSERT_TRUE(Until([&] { return list.GetSelectedRow() == 0; }));
    POINT start = rowCentre(0);
    PointAt(f.sheet.m_hWnd, list.m_hWnd, POINT{start.x, start.y + 8});
    ASSERT_TRUE(Until([&] { return list.IsDragging(); }));
    // These are list rows as they stand with the marker in place. Over row 1 the marker goes to 2,
    // over row 3 it stays at 2, and over row 4 it goes to 3, which is what the index in the
    // condition works out.
    for (int row : {1, 3, 4}) {
        PointAt(f.sheet.m_hWnd, list.m_hWnd, rowCentre(row));
        ASSERT_TRUE(Until([&] { return list.GetItemCount() == 5 && list.GetItemData(row == 1 ? 2 : row - 1) == 0; }))
            << "the marker row follows the pointer over list row " << row;
    }
    EXPECT_TRUE(orv::SaveWindowImage(f.sheet.m_hWnd, dir + "/preview-tab-dragging.png"));
    // The pointer is still over the last job with the marker above it, so the first job lands at
    // index 2.
    ButtonDown(false);
    ASSERT_TRUE(Until([&] { return !list.IsDragging() && list.GetItemCount() == 4; }));
    EXPECT_EQ(JobOrder(), (std::vector<std::string>{"Quarterly report", "Invoice 2026-117", "Letter to the bank",
                                                    "Photographs"}));
    EXPECT_EQ(list.GetSelectedRow(), 2);
    Until([&] { return !f.tab.GetPageDisplay()->IsRedrawRunning(); });
    Pump();
    EXPECT_TRUE(orv::SaveWindowImage(f.sheet.m_hWnd, dir + "/preview-tab-dropped.png"));
}

// A dialog checked once it is shown and then closed with Escape.
template <class Dialog>
class Inspected : public Dialog {
public:
    // The arguments are taken by value and handed to the dialog's own constructor, so the wrapper
    // fits dialogs with different parameters.
    template <class... Args>
    explicit Inspected(std::function<void(HWND)> check, Args... args) : Dialog(args...), check_(std::move(check)) {}
    BOOL OnInitDialog() override {
        BOOL result = Dialog::OnInitDialog();
        // OnInitDialog runs before the dialog is on the screen. The posted message is handled
        // later, by the modal loop, when there is something to look at.
        this->PostMessage(kShown);
        return result;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kShown) {
            // Paints at once, so that the check does not take a picture of an empty window.
            this->UpdateWindow();
            check_(this->m_hWnd);
            // The limit starts after the check, which has already sent Escape. If the dialog is
            // still open after three seconds it is ended with IDABORT, so the test fails on its
            // result and does not hang.
            this->SetTimer(78, 3000, nullptr);
            return 0;
        }
        if (message == WM_TIMER && wParam == 78) {
            // Escape did not close the dialog.
            this->KillTimer(78);
            this->EndDialog(IDABORT);
            return 0;
        }
        return Dialog::WindowProc(message, wParam, lParam);
    }

private:
    static constexpr UINT kShown = WM_APP + 77;
    std::function<void(HWND)> check_;
};

TEST_F(PreviewTabX11, EveryDialogShowsItsTextsWholeAndClosesWithEscape) {
    AddJob("A job with a rather long name printed from the office", 10);
    ASSERT_TRUE(jobs->GetJob(0, TRUE)->DeletePage(3));
    ASSERT_TRUE(SetJobsDir("C:\\Jobs"));
    // Makes the check for one dialog. The file name is captured as a pointer, which is enough
    // because the names are literals.
    auto check = [&](const char* file) {
        return [this, file](HWND dialog) {
            for (const std::string& fault : LayoutFaults(dialog)) ADD_FAILURE() << file << ": " << fault;
            Pump();
            EXPECT_TRUE(orv::SaveWindowImage(dialog, dir + "/" + file));
            // Escape travels through the X server and comes back as an event, so it closes the
            // dialog after the check has returned and not in the middle of it.
            PressEscape(dialog);
        };
    };
    {
        Inspected<CVtsJobInfoDlg> dialog(check("job-properties.png"), nullptr);
        dialog.SetJob(jobs->GetJob(0, TRUE));
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    {
        Inspected<CVtsFolderDlg> dialog(check("folders.png"), nullptr);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
}

// A folder dialog that answers its question with Yes and says when it stands.
class FolderDlgSayingYes : public CVtsFolderDlg {
public:
    FolderDlgSayingYes() : CVtsFolderDlg(nullptr) {}
    BOOL OnInitDialog() override {
        // The handle is published only after the base class has filled the fields. It is atomic
        // because the typing thread reads it while this thread runs the dialog.
        BOOL result = CVtsFolderDlg::OnInitDialog();
        shown = m_hWnd;
        return result;
    }
    int Ask(UINT) override { return IDYES; }
    std::atomic<HWND> shown{nullptr};
};

// The folders dialog names its folders by their native paths, the one outside the machine's
// drive too (no "Z:\"), and a native path typed into it is stored as the folder.
TEST_F(PreviewTabX11, TheFolderDialogShowsAndTakesNativePaths) {
    // Only the first folder is created. The second exists just as the text to be typed, and both
    // lie under the machine's root but outside its C: drive.
    const std::string outside = machine.Root() + "/elsewhere/saved", typed = machine.Root() + "/typed/pdfs";
    std::filesystem::create_directories(outside);
    ASSERT_TRUE(SetJobsDir("C:\\Jobs"));
    ASSERT_TRUE(SetAutoSaveDir(orv::ToWindowsPath(outside).c_str()));
    std::string jobsNative;
    ASSERT_TRUE(orv::ToNativePath(std::string("C:\\Jobs"), jobsNative));
    auto text = [](HWND dialog, int id) {
        char buffer[MAX_PATH * 2] = {};
        GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
        return std::string(buffer);
    };
    FolderDlgSayingYes dialog;
    std::string shownJobs, shownAutoSave;
    // DoModal blocks this thread until the dialog closes, so the typing is done on another. That
    // thread opens its own connection, since one Xlib connection cannot simply be shared between
    // threads.
    std::thread person([&] {
        ::Display* keys = XOpenDisplay(nullptr);
        if (!keys) return;
        HWND window = nullptr;
        // A handle alone is not enough: the window has to be visible to receive keys, and the jobs
        // field filled to be worth reading.
        if (!orv::test::WaitUntil(
                [&] {
                    window = dialog.shown.load();
                    return window && orv::test::Viewable(keys, window) && !text(window, CVtsFolderDlg::kJobsDir).empty();
                },
                "the folders dialog on the screen")) {
            ADD_FAILURE() << "no folders dialog";
            XCloseDisplay(keys);
            return;
        }
        shownJobs = text(window, CVtsFolderDlg::kJobsDir);
        shownAutoSave = text(window, CVtsFolderDlg::kAutoSaveDir);
        XSetInputFocus(keys, orv::X11WindowOf(window), RevertToParent, CurrentTime);
        XSync(keys, False);
        // Sends one key down and up, with Shift held around it when asked, and waits for the
        // server after each so that the letters stay in order.
        auto press = [&](KeySym key, bool shift = false) {
            const KeyCode shiftCode = XKeysymToKeycode(keys, XK_Shift_L);
            if (shift) XTestFakeKeyEvent(keys, shiftCode, True, CurrentTime);
            XTestFakeKeyEvent(keys, XKeysymToKeycode(keys, key), True, CurrentTime);
            XTestFakeKeyEvent(keys, XKeysymToKeycode(keys, key), False, CurrentTime);
            if (shift) XTestFakeKeyEvent(keys, shiftCode, False, CurrentTime);
            XSync(keys, False);
        };
        // Alt+A: the auto-save folder's field, its text selected, replaced by the typing.
        const KeyCode alt = XKeysymToKeycode(keys, XK_Alt_L);
        // Alt is held while A is pressed and released only afterwards; otherwise the field would
        // get a letter instead of the focus.
        XTestFakeKeyEvent(keys, alt, True, CurrentTime);
        press(XK_a);
        XTestFakeKeyEvent(keys, alt, False, CurrentTime);
        XSync(keys, False);
        // Small letters and digits have key symbols equal to their character codes and go through
        // the last branch. A capital is its small letter with Shift. Another character that needs
        // Shift would need a branch of its own, as the underscore has.
        for (char c : typed) {
            if (c == '/') press(XK_slash);
            else if (c == '.') press(XK_period);
            else if (c == '-') press(XK_minus);
            else if (c == '_') press(XK_underscore, true);
            else if (std::isupper(static_cast<unsigned char>(c))) press(static_cast<KeySym>(std::tolower(c)), true);
            else press(static_cast<KeySym>(c));
        }
        // Return must not overtake the letters still on their way, so the field is read until it
        // holds the whole path.
        orv::test::WaitUntil([&] { return text(window, CVtsFolderDlg::kAutoSaveDir) == typed; }, "the typed folder");
        EXPECT_TRUE(orv::SaveWindowImage(window, dir + "/folders-native.png"));
        press(XK_Return);
        XCloseDisplay(keys);
    });
    const INT_PTR result = dialog.DoModal();
    // The thread writes the two shown texts, so they may be read only after the join.
    person.join();
    EXPECT_EQ(shownJobs, jobsNative);
    EXPECT_EQ(shownAutoSave, outside);
    EXPECT_EQ(shownAutoSave.find(":\\"), std::string::npos) << "a Windows path shown: " << shownAutoSave;
    EXPECT_EQ(result, IDOK);
    char stored[MAX_PATH] = {};
    GetUserAutoSaveDir(stored);
    // The path was typed in native form but is stored in Windows form, so the setting reads the
    // same as one made through SetAutoSaveDir.
    EXPECT_STREQ(stored, orv::ToWindowsPath(typed).c_str()) << "the typed native folder as the setting";
    GetUserJobsDir(stored);
    EXPECT_STREQ(stored, "C:\\Jobs") << "the jobs folder, unchanged, as it was stored";
}

}  // namespace
#endif
