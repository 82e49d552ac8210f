// Property sheets with pages from templates in memory, the Tab ring that runs from the
// last control of a page to the sheet's buttons and back, and Alt+letter.
#include <win/error.h>
#include <win/prsht.h>
#include <win/locale.h>
#include <commctrl.h>
#include <prsht.h>
#include <win/locale.h>
#include <win/resources.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The ids differ between the pages, so finding one of them with GetDlgItem also tells which page
// is showing.
constexpr int kFirst = 501, kSecond = 502, kOther = 601;

// The Tab test depends on this order: kFirst is the first stop, kSecond the last, and the static
// between them has no WS_TABSTOP and must be skipped.
const OrvDialogItemResource kPageItems[] = {
    {"edit", kFirst, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 7, 100, 14},
    {"static", -1, "Not a stop", WS_CHILD | WS_VISIBLE, 0, 7, 26, 100, 8},
    {"edit", kSecond, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, 0, 7, 38, 100, 14},
};
// The 3 before kPageItems is the number of entries in that array and must change with it. The id
// 710 is what PageProc records, and the caption serves as the tab's text.
const OrvDialogResource kPage = {710, "In memory", WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 80, 8, "MS Shell Dlg",
                                 3, kPageItems};
const OrvDialogItemResource kOtherItems[] = {
    {"edit", kOther, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 7, 7, 100, 14},
};
const OrvDialogResource kOtherPage = {711, "Second", WS_CHILD | DS_CONTROL, 0, 0, 0, 160, 80, 8, "MS Shell Dlg",
                                      1, kOtherItems};

// Template ids in the order their pages received WM_INITDIALOG. A page that has not been created
// is missing here, which is how the tests see when creation happens.
std::vector<UINT> g_inits;

INT_PTR CALLBACK PageProc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // A property page gets its PROPSHEETPAGEW as lParam of WM_INITDIALOG, so one procedure can
        // serve both pages and still tell them apart by template.
        g_inits.push_back(reinterpret_cast<const PROPSHEETPAGEW*>(lParam)->pResource->id);
        return TRUE;
    }
    return FALSE;
}

HPROPSHEETPAGE MakePage(const OrvDialogResource* t) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    // This flag makes the page come from the template pResource points to, not from a resource
    // looked up by name or id.
    page.dwFlags = PSP_DLGINDIRECT;
    page.pResource = t;
    page.pfnDlgProc = PageProc;
    return CreatePropertySheetPageW(&page);
}

class PropertySheetIndirectTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        // This has to come before PropertySheetW, because the first page is initialised while the
        // sheet is being created and its entry would be lost.
        g_inits.clear();
        pages_[0] = MakePage(&kPage);
        pages_[1] = MakePage(&kOtherPage);
        ASSERT_NE(pages_[0], nullptr);
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        // A modeless sheet makes PropertySheetW return the window instead of running its own loop.
        // The tests therefore own the message loop and must call Pump themselves.
        header.dwFlags = PSH_MODELESS;
        header.pszCaption = u"Sheet";
        header.nPages = 2;
        header.phpage = pages_;
        sheet_ = reinterpret_cast<HWND>(PropertySheetW(&header));
        ASSERT_NE(sheet_, nullptr);
        ShowWindow(sheet_, SW_SHOW);
    }
    void TearDown() override {
        DestroyWindow(sheet_);
        // Runs after the sheet is destroyed so that messages left in the queue do not reach the
        // next test.
        Pump();
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A message the sheet has handled as dialog input must not be dispatched a second
            // time. IsWindow is needed because TearDown pumps when the sheet is already gone.
            if (IsWindow(sheet_) && SendMessageW(sheet_, PSM_ISDIALOGMESSAGE, 0, reinterpret_cast<LPARAM>(&msg))) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    void Tab(bool back) {
        // Shift goes down before Tab and comes up after it, so the Tab press falls while Shift is
        // held. All keys are queued first and handled together by Pump.
        if (back) orv::InjectKey(VK_SHIFT, true);
        orv::InjectKey(VK_TAB, true);
        orv::InjectKey(VK_TAB, false);
        if (back) orv::InjectKey(VK_SHIFT, false);
        Pump();
    }
    // Asks the sheet on every call, because the answer changes when another page is selected.
    HWND Page() const { return reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETCURRENTPAGEHWND, 0, 0)); }
    HPROPSHEETPAGE pages_[2] = {};
    HWND sheet_ = nullptr;
};

TEST_F(PropertySheetIndirectTest, PagesFromTemplatesInMemoryAreMadeWhenShown) {
    // The sheet has two pages, but only the one it opens with has been initialised.
    EXPECT_EQ(g_inits, std::vector<UINT>{710});
    ASSERT_NE(GetDlgItem(Page(), kSecond), nullptr);
    char16_t title[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = title;
    item.cchTextMax = 32;
    HWND tab = reinterpret_cast<HWND>(SendMessageW(sheet_, PSM_GETTABCONTROL, 0, 0));
    SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    // MakePage sets no title, so the tab's text can only come from the template. It is read while
    // page 711 has not been created yet.
    EXPECT_EQ(std::u16string(title), u"Second") << "the tab shows the template's caption";
    // Selects by template id, not by position, and creates the page on the way: the list of
    // initialised pages grows from {710} to {710, 711}.
    EXPECT_TRUE(SendMessageW(sheet_, PSM_SETCURSELID, 0, 711));
    EXPECT_EQ(g_inits, (std::vector<UINT>{710, 711}));
    EXPECT_NE(GetDlgItem(Page(), kOther), nullptr);
}

// The sheet's buttons speak the user's language, English where the platform has no table
// for it.
TEST(PropertySheetIndirect, ButtonCaptionsComeFromThePlatformsStrings) {
    setenv("ORV2_HEADLESS", "1", 1);
    // 0x409 is US English and 0x407 is German. The same English captions are expected for both, so
    // the second round covers the fallback.
    for (LANGID language : {0x409, 0x407}) {
        orv::SetDefaultLangID(language);
        HPROPSHEETPAGE page = MakePage(&kPage);
        PROPSHEETHEADERW header{};
        header.dwSize = sizeof header;
        // PSH_HASHELP gives the sheet its Help button; without it the IDHELP caption below would
        // have no control to come from.
        header.dwFlags = PSH_MODELESS | PSH_HASHELP;
        header.nPages = 1;
        header.phpage = &page;
        HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&header));
        ASSERT_NE(sheet, nullptr);
        const std::pair<int, std::u16string> captions[] = {
            {IDOK, u"OK"}, {IDCANCEL, u"Cancel"}, {ID_APPLY_NOW, u"&Apply"}, {IDHELP, u"Help"}};
        for (const auto& [id, caption] : captions) {
            char16_t text[32] = {};
            GetDlgItemTextW(sheet, id, text, 32);
            EXPECT_EQ(std::u16string(text), caption) << std::hex << language << " " << id;
        }
        DestroyWindow(sheet);
    }
    // The default language outlasts the sheets, so it is set back to 0 for the tests that run
    // later in this process.
    orv::SetDefaultLangID(0);
}

TEST(PropertySheetIndirect, AMissingTemplateIsRefused) {
    PROPSHEETPAGEW page{};
    page.dwSize = sizeof page;
    page.dwFlags = PSP_DLGINDIRECT;
    page.pfnDlgProc = PageProc;
    // Clears any earlier error, so the code checked below must come from the refused call. The
    // zeroed struct leaves pResource null although the flag asks for a template.
    SetLastError(0);
    EXPECT_EQ(CreatePropertySheetPageW(&page), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(PropertySheetIndirectTest, TabRunsFromThePageToTheSheetsButtonsAndBack) {
    HWND page = Page();
    HWND first = GetDlgItem(page, kFirst), second = GetDlgItem(page, kSecond);
    HWND ok = GetDlgItem(sheet_, IDOK), cancel = GetDlgItem(sheet_, IDCANCEL);
    ASSERT_NE(ok, nullptr);
    SetFocus(second);
    // Forward from the page's last control: out of the page, through the sheet's stops,
    // and round into the page again.
    std::vector<HWND> seen;
    // Stops once the focus is back on the page's first control. The limit of 8 steps ends the loop
    // when a broken ring never gets there.
    for (int i = 0; i < 8 && (seen.empty() || seen.back() != first); ++i) {
        Tab(false);
        seen.push_back(GetFocus());
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), first) << "the ring comes back to the page";
    EXPECT_NE(std::find(seen.begin(), seen.end(), ok), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), cancel), seen.end());
    // The page's controls have the page as parent, not the sheet, so a detour through kSecond or
    // any other page control would fail this.
    for (HWND w : seen) EXPECT_TRUE(w == first || GetParent(w) == sheet_) << "only the sheet's own stops lie between";
    // Backward from the page's first control: to the sheet's last stop.
    SetFocus(first);
    Tab(true);
    EXPECT_EQ(GetParent(GetFocus()), sheet_);
    // The last entry of seen is the page's first control, so the one before it is the sheet's last
    // stop. Going backward must reach that same control.
    EXPECT_EQ(GetFocus(), seen[seen.size() - 2]);
    Tab(false);
    EXPECT_EQ(GetFocus(), first);
    Tab(false);
    EXPECT_EQ(GetFocus(), second) << "inside the page Tab goes from control to control";
}

// Alt+letter presses the page's control with that mnemonic, at any depth and wherever the
// focus is in the sheet; only a letter no enabled, visible control of the page carries
// reaches the sheet's own buttons, added ones included.
TEST_F(PropertySheetIndirectTest, AltLetterReachesThePageFirstThenTheSheetsButtons) {
    HWND page = Page();
    // An automatic check box flips its state when pressed, so comparing BM_GETCHECK before and
    // after shows which box a key reached.
    auto box = [](HWND parent, const char16_t* text, int id, int y) {
        return CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 120, y, 80, 12,
                               parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    };
    HWND keep = box(page, u"&Keep", 801, 0);
    HWND applyHere = box(page, u"&Apply here", 802, 14);  // the sheet's "&Apply" carries A too
    // WS_EX_CONTROLPARENT makes the dialog code look inside this static for controls, so the box
    // in it tests a mnemonic one level deeper than the page.
    HWND group = CreateWindowExW(WS_EX_CONTROLPARENT, u"Static", u"", WS_CHILD | WS_VISIBLE, 120, 28, 90, 30, page,
                                 nullptr, nullptr, nullptr);
    HWND deep = box(group, u"&Deep", 803, 0);
    HWND offExtra = box(page, u"&Extra off", 804, 60);
    EnableWindow(offExtra, FALSE);
    HWND hiddenZ = box(page, u"&Zed", 805, 74);
    ShowWindow(hiddenZ, SW_HIDE);
    HWND extra = box(sheet_, u"&Extra", 806, 0);
    // The loop below matches these boxes with their earlier states by index, and a failure names
    // the box by its position here.
    const std::vector<HWND> boxes = {keep, applyHere, deep, offExtra, hiddenZ, extra};
    HWND applyNow = GetDlgItem(sheet_, ID_APPLY_NOW);
    // Apply starts to count only once a page reports a change. Enabled, it is a real rival for
    // Alt+A; disabled, it could not be pressed and the case would prove little.
    SendMessageW(sheet_, PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
    ASSERT_TRUE(IsWindowEnabled(applyNow));

    struct Case {
        char16_t letter;
        HWND focus;
        HWND pressed;  // nullptr: none
    };
    const Case cases[] = {
        {u'k', GetDlgItem(page, kSecond), keep},
        {u'K', GetDlgItem(sheet_, IDOK), keep},  // from the sheet's own button
        {u'd', GetDlgItem(page, kFirst), deep},
        {u'a', GetDlgItem(page, kFirst), applyHere},
        {u'e', GetDlgItem(page, kFirst), extra},  // the page's E is disabled
        {u'z', GetDlgItem(page, kFirst), nullptr},  // the page's Z is hidden, the sheet has none
    };
    for (const Case& c : cases) {
        std::vector<LRESULT> before;
        // States carry over from case to case: "k" checks the first box and "K" clears it again.
        // Each case is therefore compared with the state just before it, not with a fixed value.
        for (HWND b : boxes) before.push_back(SendMessageW(b, BM_GETCHECK, 0, 0));
        SetFocus(c.focus);
        // Posted, not sent, so that the key passes through Pump and PSM_ISDIALOGMESSAGE, where
        // mnemonics are looked up. A sent message would go straight to the focused control's
        // procedure.
        PostMessageW(c.focus, WM_SYSCHAR, c.letter, 0x20000001);
        Pump();
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_EQ(SendMessageW(boxes[i], BM_GETCHECK, 0, 0) != before[i], boxes[i] == c.pressed)
                << "Alt+" << static_cast<char>(c.letter) << ", box " << i;
    }
    // Pressing Apply would have disabled it again, so its still being enabled shows that Alt+A
    // stopped at the page.
    EXPECT_TRUE(IsWindowEnabled(applyNow)) << "Apply was never pressed";
}

}  // namespace
