// The tabs in a document-window sheet: controls filled from the stored values, the user's
// changes stored back, and the rules between the tabs.
#include "TabSheet.h"

#include <filesystem>

#include <JobDialogs.h>
#include <PdfDocSettings.h>
#include <ProductPaths.h>
#include <RegistryKey.h>

using namespace orv::test;

namespace {

// SetActivePage takes a position, so this order has to match the order in which the sheet adds its
// pages.
enum { kFontsPage, kDocInfoPage, kSecurityPage, kSettingsPage, kAboutPage };

// Follows the document info tab through a full round: values put in the printer's key appear in
// the controls, typed ones go back on OnApply, and the rules linking zoom, page layout and check
// boxes are tried in between. Later steps build on earlier ones, for example the zoom of 200 that
// is stored at the end.
TEST_F(TabWindowTest, DocInfoShowsStoredValuesAndStoresTheUsersOnApply) {
    {
        // Written before the sheet is built, so that its tabs find the values when they load.
        // These tests open a key with 1 where they write and with 0 where they only read.
        CPrinterKey key(kTabPrinter, 1);
        key.SetString("Title", "Stored title");
        key.SetDword("ViewerZoomType", 4);
        key.SetDword("ViewerZoomPct", 133);
        key.SetDword("ViewerPageLayout", 0);
    }
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kDocInfoPage));
    CDocInfoTab& tab = sheet.docInfo;
    EXPECT_EQ(Text(tab, CDocInfoTab::kTitle), "Stored title");
    // The stored zoom type is not the list position: type 4 is the custom zoom, which is entry 12
    // here. The percentage of 133 goes into the edit box of its own that is visible for this
    // entry.
    EXPECT_EQ(::SendDlgItemMessageA(tab.m_hWnd, CDocInfoTab::kZoom, CB_GETCURSEL, 0, 0), 12);
    char custom[32] = {};
    ::SendDlgItemMessageA(tab.m_hWnd, CDocInfoTab::kZoom, CB_GETLBTEXT, 12, reinterpret_cast<LPARAM>(custom));
    EXPECT_STREQ(custom, "Custom") << "the resource library's word, shared with the printer's pages";
    EXPECT_EQ(Text(tab, CDocInfoTab::kCustomZoom), "133");
    EXPECT_TRUE(Visible(tab, CDocInfoTab::kCustomZoom));
    EXPECT_FALSE(Visible(tab, CDocInfoTab::kFitContent));
    // Page layout 0: continuous and odd-left are off limits; two pages allow both.
    EXPECT_FALSE(Enabled(tab, CDocInfoTab::kContinuous));
    Select(tab, CDocInfoTab::kPageLayout, 2);
    EXPECT_TRUE(Enabled(tab, CDocInfoTab::kContinuous));
    EXPECT_TRUE(Enabled(tab, CDocInfoTab::kOddLeft));
    // This layout stays selected to the end, and the check after the Defaults click relies on it.
    Select(tab, CDocInfoTab::kPageLayout, 1);
    EXPECT_FALSE(Enabled(tab, CDocInfoTab::kOddLeft));

    // The custom entry right after 200 % starts at 200.
    SetDlgItemTextA(tab.m_hWnd, CDocInfoTab::kCustomZoom, "");
    // Entry 9 is the 200 % zoom. The edit box was emptied first, so the 200 expected below can
    // come only from the move from this entry to the custom one, not from the stored 133.
    Select(tab, CDocInfoTab::kZoom, 9);
    EXPECT_FALSE(Visible(tab, CDocInfoTab::kCustomZoom));
    Select(tab, CDocInfoTab::kZoom, 12);
    EXPECT_EQ(Text(tab, CDocInfoTab::kCustomZoom), "200");

    // The window's own close does not store a document's title; Apply does.
    SetDlgItemTextA(tab.m_hWnd, CDocInfoTab::kTitle, "Typed title");
    // Zero is not taken as a page number: GetInitialPage answers -1 for it, and OnApply then
    // leaves no ViewerInitialPage value in the key.
    SetDlgItemTextA(tab.m_hWnd, CDocInfoTab::kInitialPage, "0");
    // The call reports success even though it leaves the title alone, so the result does not tell
    // the caller whether the title was stored.
    EXPECT_TRUE(tab.SaveSettings(FALSE));
    EXPECT_STREQ(CPrinterKey(kTabPrinter, 0).GetStringDefault("Title", ""), "Stored title");
    EXPECT_EQ(tab.GetInitialPage(), -1);
    EXPECT_TRUE(tab.OnApply());
    CPrinterKey key(kTabPrinter, 0);
    EXPECT_STREQ(key.GetStringDefault("Title", ""), "Typed title");
    // The 200 was filled in by the tab itself when the custom entry was chosen, and it is stored
    // just like a typed percentage.
    EXPECT_EQ(key.GetDword("ViewerZoomPct", 0), 200u);
    EXPECT_FALSE(key.ValueExists("ViewerInitialPage"));

    // Defaults keep the layout and the text.
    Click(tab, CDocInfoTab::kFullScreen);
    // Full screen is ticked just before, so that Defaults has something to reset; without that
    // click the check below would prove nothing.
    Click(tab, CDocInfoTab::kDefaults);
    EXPECT_FALSE(Checked(tab, CDocInfoTab::kFullScreen));
    EXPECT_EQ(Text(tab, CDocInfoTab::kTitle), "Typed title");
    EXPECT_EQ(::SendDlgItemMessageA(tab.m_hWnd, CDocInfoTab::kPageLayout, CB_GETCURSEL, 0, 0), 1);
    // The window goes while the sheet and its tabs still exist, so the messages sent during its
    // destruction reach live objects.
    sheet.DestroyWindow();
}

// The stored level overrules other stored values. The key asks for a panel and a key length that
// PDF 1.3 does not offer here, and the tabs must fall back to something valid instead of showing
// an empty selection or 128 bits.
TEST_F(TabWindowTest, TheLevelLimitsThePanelsAndTheKeyLength) {
    {
        CPrinterKey key(kTabPrinter, 1);
        key.SetDword("PdfLevel", 2);  // PDF 1.3
        // Position 3 would be the fourth entry. At this level the list has three, 0 to 2, so the
        // tab selects entry 0.
        key.SetDword("ViewerShowPanel", 3);
        key.SetDword("Secure", 1);
        key.SetDword("Encryption", 128);
    }
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kDocInfoPage));
    EXPECT_EQ(::SendDlgItemMessageA(sheet.docInfo.m_hWnd, CDocInfoTab::kShowPanel, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(::SendDlgItemMessageA(sheet.docInfo.m_hWnd, CDocInfoTab::kShowPanel, CB_GETCURSEL, 0, 0), 0);
    ASSERT_TRUE(sheet.SetActivePage(kSecurityPage));
    EXPECT_TRUE(Checked(sheet.security, CSecurityTab::k40Bits));
    EXPECT_FALSE(Enabled(sheet.security, CSecurityTab::k128Bits));
    // The key still asked for 128 when the tab loaded; the getter gives the length that the level
    // permits.
    EXPECT_EQ(sheet.security.GetKeyBits(), 40);
    sheet.DestroyWindow();
}

// Lowering the level on the Settings tab reaches into the Security tab: a question comes first, No
// puts both back as they were, and Yes changes both. The Security page is never opened here, so
// its key length has to be right without a visit to it.
TEST_F(TabWindowTest, ChoosingALowLevelAsksBeforeGivingUp128Bits) {
    {
        CPrinterKey key(kTabPrinter, 1);
        key.SetDword("Secure", 1);
        key.SetDword("Encryption", 128);
    }
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    CSettingsTab& tab = sheet.settings;

    int answer = IDNO;
    // The script holds the answer by reference, so setting the variable to IDYES further down
    // changes the reply without installing a new script.
    orv::SetMessageBoxScript([&](const orv::MessageBoxRecord&) { return answer; });
    Select(tab, CSettingsTab::kPdfLevel, 2);  // PDF 1.3, answered No
    // Taking the boxes also empties the record, which is why the second choice is again expected
    // to leave exactly one.
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("1.3"), std::string::npos) << boxes[0].text;
    // After No the list has to return to its earlier entry; otherwise it would show PDF 1.3 while
    // the tab still worked with the old level.
    EXPECT_EQ(::SendDlgItemMessageA(tab.m_hWnd, CSettingsTab::kPdfLevel, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(tab.GetPdfLevel(), 0);
    EXPECT_EQ(sheet.security.GetKeyBits(), 128);

    answer = IDYES;
    Select(tab, CSettingsTab::kPdfLevel, 2);
    EXPECT_EQ(orv::TakeMessageBoxes().size(), 1u);
    // The level is coded with the major version in the high byte and the minor in the low one, so
    // 1.3 is 0x0103. It is neither the list position nor the stored PdfLevel, which are both 2.
    EXPECT_EQ(tab.GetPdfLevel(), 0x0103);
    EXPECT_EQ(sheet.security.GetKeyBits(), 40);
    sheet.DestroyWindow();
}

// Walks one Security tab through both password pairs. The order matters: the user password is
// finished and stored first, then the Settings tab brings up the owner password and takes it away
// again.
TEST_F(TabWindowTest, SecurityPasswordsAndValidation) {
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kSecurityPage));
    CSecurityTab& tab = sheet.security;
    // Off: the whole group is hidden.
    EXPECT_FALSE(Visible(tab, CSecurityTab::kGroup));
    Click(tab, CSecurityTab::kSecure);
    EXPECT_TRUE(Visible(tab, CSecurityTab::kGroup));
    EXPECT_FALSE(Visible(tab, CSecurityTab::kOwnerPassword));  // not shown by the Settings tab
    EXPECT_FALSE(Enabled(tab, CSecurityTab::kUserPassword));
    Click(tab, CSecurityTab::kUseUserPassword);
    EXPECT_TRUE(Enabled(tab, CSecurityTab::kUserPassword));
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword, "one");
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword2, "two");

    // Differing repetitions keep the user on the tab and store nothing.
    EXPECT_FALSE(tab.OnApply());
    auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("differ"), std::string::npos);
    // Looks in the key itself, since the controls still hold the differing texts after the
    // refusal.
    EXPECT_FALSE(CPrinterKey(kTabPrinter, 0).ValueExists("UserPassword"));

    // Unticking the box empties both fields.
    Click(tab, CSecurityTab::kUseUserPassword);
    EXPECT_EQ(Text(tab, CSecurityTab::kUserPassword), "");
    EXPECT_EQ(Text(tab, CSecurityTab::kUserPassword2), "");
    // The box has to be ticked again before typing, because unticking it cleared the fields and
    // dropped the user password.
    Click(tab, CSecurityTab::kUseUserPassword);
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword, "same");
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword2, "same");
    Click(tab, CSecurityTab::kNoPrinting);
    EXPECT_TRUE(tab.OnApply());
    EXPECT_TRUE(orv::TakeMessageBoxes().empty());

    // Loaded afresh from the key into a separate object, so the checks see what was stored and not
    // what the tab remembers.
    CSecurityValues stored;
    stored.Load(kTabPrinter, 0);
    EXPECT_TRUE(stored.Secure);
    EXPECT_EQ(stored.UserPassword, "same");
    // Permissions are the signed 32-bit flags of a PDF file. With everything allowed the two
    // lowest bits are zero, which gives -4; printing is the bit of value 4, and clearing it gives
    // -8.
    EXPECT_EQ(stored.Permissions, -8);

    // The Settings tab shows the owner password: its controls appear; switching it off
    // again empties it.
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    Click(sheet.settings, CSettingsTab::kShowOwnerPassword);
    ASSERT_TRUE(sheet.SetActivePage(kSecurityPage));
    EXPECT_TRUE(Visible(tab, CSecurityTab::kOwnerPassword));
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kOwnerPassword, "boss");
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kOwnerPassword2, "bos");
    // The user passwords still agree, so the one message box comes from the owner pair, "boss"
    // against "bos".
    EXPECT_FALSE(tab.Validate());
    EXPECT_EQ(orv::TakeMessageBoxes().size(), 1u);
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kOwnerPassword2, "boss");
    EXPECT_TRUE(tab.Validate());
    EXPECT_EQ(tab.GetOwnerPassword(), "boss");
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    Click(sheet.settings, CSettingsTab::kShowOwnerPassword);
    // The Security tab was not the active page during this click, so the Settings tab must clear
    // the value there directly.
    EXPECT_EQ(sheet.security.Values().OwnerPassword, "");
    // An empty owner password is not handed on as such: for a secured document the getter supplies
    // one of 32 characters instead, while the stored value stays empty.
    EXPECT_EQ(sheet.security.GetOwnerPassword().GetLength(), 32);
    sheet.DestroyWindow();
}

TEST_F(TabWindowTest, FontsOfASettingsSheetAreTheInstalledFaces) {
    TabSheet sheet(1);
    // A fixed list keeps the test independent of the fonts on the machine. It must be set before
    // the page is created, as that is when the lists are filled.
    sheet.fonts.InstalledFaces().Set({"DejaVu Sans", "DejaVu Serif", "Liberation Mono"});
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kFontsPage));
    CFontsTab& tab = sheet.fonts;
    EXPECT_TRUE(Checked(tab, CFontsTab::kAllFonts));
    EXPECT_FALSE(Enabled(tab, CFontsTab::kDocumentFonts));
    EXPECT_EQ(tab.ListFaces(CFontsTab::kNotEmbedded).size(), 3u);
    // Add depends on a selection in the left-over list, and nothing is selected yet.
    EXPECT_FALSE(Enabled(tab, CFontsTab::kAdd));

    // Select one face and add it: stored for the converter.
    ::SendDlgItemMessageA(tab.m_hWnd, CFontsTab::kNotEmbedded, LB_SETSEL, TRUE, 1);
    ::SendMessageA(tab.m_hWnd, WM_COMMAND, MAKEWPARAM(CFontsTab::kNotEmbedded, LBN_SELCHANGE), 0);
    // LB_SETSEL sent from code raises no notification, so the test sends LBN_SELCHANGE itself;
    // that message is what makes the tab enable Add. The selected index 1 is "DejaVu Serif".
    EXPECT_TRUE(Enabled(tab, CFontsTab::kAdd));
    Click(tab, CFontsTab::kAdd);
    EXPECT_EQ(tab.ListFaces(CFontsTab::kEmbedded), std::vector<std::string>{"DejaVu Serif"});
    // The mark is in the key right after the click, with no OnApply in between.
    EXPECT_TRUE(CFontsValues::IsMarked(kTabPrinter, "DejaVu Serif"));
    EXPECT_TRUE(Enabled(tab, CFontsTab::kRemoveAll));

    // Always embed: everything moves over and the lists are locked.
    Click(tab, CFontsTab::kAlwaysEmbed);
    // Three faces are listed although just one was added by hand. The switch changes what is shown
    // and does not mark the other two, as the way back shows.
    EXPECT_EQ(tab.ListFaces(CFontsTab::kEmbedded).size(), 3u);
    EXPECT_FALSE(Enabled(tab, CFontsTab::kEmbedded));
    EXPECT_FALSE(Enabled(tab, CFontsTab::kRemoveAll));
    CFontsValues stored;
    stored.Load(kTabPrinter);
    EXPECT_TRUE(stored.AlwaysEmbed);
    // And back: the lists refill from the key.
    Click(tab, CFontsTab::kAlwaysEmbed);
    EXPECT_TRUE(Enabled(tab, CFontsTab::kEmbedded));
    EXPECT_EQ(tab.ListFaces(CFontsTab::kEmbedded), std::vector<std::string>{"DejaVu Serif"});
    sheet.DestroyWindow();
}

// Makes the sheet taller by an amount that seldom fits whole list items, then checks that the
// lists end on an item boundary while the controls below them move by the full amount.
TEST_F(TabWindowTest, FontListsGrowInWholeItemsAndTheControlsBelowFollow) {
    TabSheet sheet(1);
    sheet.fonts.InstalledFaces().Set({"DejaVu Sans"});
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kFontsPage));
    CFontsTab& tab = sheet.fonts;
    // Screen coordinates serve here because the sheet keeps its position when resized, so a
    // difference of two tops is how far a control moved inside it.
    auto rect = [&](UINT id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(tab.m_hWnd, static_cast<int>(id)), &r);
        return r;
    };
    // The client area leaves out the border, so its height is the space that the items really
    // have. Its top is always 0, which makes bottom the height.
    auto inner = [&](UINT id) {
        RECT r{};
        ::GetClientRect(::GetDlgItem(tab.m_hWnd, static_cast<int>(id)), &r);
        return r.bottom;
    };
    const int item = static_cast<int>(::SendDlgItemMessageA(tab.m_hWnd, CFontsTab::kEmbedded, LB_GETITEMHEIGHT, 0, 0));
    // The height is a divisor further down, so a zero has to stop the test here.
    ASSERT_GT(item, 0);
    const RECT addAll = rect(CFontsTab::kAddAll), always = rect(CFontsTab::kAlwaysEmbed);
    RECT s{};
    ::GetWindowRect(sheet.m_hWnd, &s);
    // 53 is prime, so it is a multiple of the item height only if that is 1 or 53. With items of
    // 13 pixels it would be four items and one pixel over, and that pixel must not show up as a
    // cut item.
    sheet.SetWindowPos(nullptr, 0, 0, s.right - s.left + 20, s.bottom - s.top + 53, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(rect(CFontsTab::kAddAll).top - addAll.top, 53);
    EXPECT_EQ(rect(CFontsTab::kAlwaysEmbed).top - always.top, 53);
    EXPECT_EQ(inner(CFontsTab::kEmbedded) % item, 0);
    EXPECT_EQ(inner(CFontsTab::kNotEmbedded) % item, 0);
    // Rounding to whole items must not push the list into the group below it.
    EXPECT_LE(rect(CFontsTab::kEmbedded).bottom, rect(CFontsTab::kShowGroup).top);
    sheet.DestroyWindow();
}

TEST_F(TabWindowTest, SettingsShowStoredValuesAndStoreThemOnLeaving) {
    // A size the tab does not accept: the field shows 0 for it, and the last check makes sure that
    // merely leaving the page does not write that 0 over the stored number.
    CUserProductKey(1).SetDword("AutoSaveMaxSize", 999999);
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    CSettingsTab& tab = sheet.settings;
    EXPECT_EQ(Text(tab, CSettingsTab::kMaxSize), "0");
    // Nothing is stored for the sessions, so this is the tab's default.
    EXPECT_EQ(Text(tab, CSettingsTab::kSessions), "10");
    EXPECT_TRUE(Checked(tab, CSettingsTab::kSaveOnClose));
    EXPECT_TRUE(Visible(tab, CSettingsTab::kShowOwnerPassword));
    EXPECT_FALSE(Enabled(tab, CSettingsTab::kEmptyAutoSave));
    SetDlgItemTextA(tab.m_hWnd, CSettingsTab::kSessions, "4");
    // Changing the page is the only trigger for storing here; OnApply is not called.
    ASSERT_TRUE(sheet.SetActivePage(kAboutPage));
    EXPECT_NE(::SendDlgItemMessageA(sheet.about.m_hWnd, CVtsAboutTab::kPicture, STM_GETICON, 0, 0), 0)
        << "the About page shows the product's icon";
    CUserProductKey user(0);
    EXPECT_EQ(user.GetDword("AutoSaveSessions", 0), 4u);
    EXPECT_EQ(user.GetDword("AutoSaveMaxSize", 0), 999999u);
    sheet.DestroyWindow();
}

// Runs the same dialog twice, first cancelled and then confirmed. Cancel must touch neither the
// running conversion nor the stored folder, so it has to come first, while no folder is stored.
TEST_F(TabWindowTest, AutoSaveFolderButtonOpensTheFolderDialogAndRestartsOnOk) {
    TestMachine::WriteFile(machine.DriveC("Saved/a.pdf"), "%PDF-1.4\n");
    TestMachine::WriteFile(machine.DriveC("Saved/b.pdf"), "%PDF-1.4\n");
    const std::string folderText = orv::ToWindowsPath(machine.DriveC("Saved"));
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    CSettingsTab& tab = sheet.settings;
    orv::SetMessageBoxScript([](const orv::MessageBoxRecord&) { return IDYES; });
    // For each button, the conversion calls expected in order and whether the folder is stored
    // afterwards. OK is expected to cancel twice before the one start.
    const struct {
        int button;
        std::vector<std::string> conversions;
        bool stored;
    } cases[] = {
        {IDCANCEL, {}, false},
        {IDOK, {"cancel", "cancel", "start"}, true},
    };
    for (const auto& c : cases) {
        sheet.conversions.clear();
        // The dialog is answered from inside its loop: the folder typed, then the button.
        ModalAnswer answer(CVtsFolderDlg::kAutoSaveDir, [&](HWND dialog) {
            ::SetDlgItemTextA(dialog, CVtsFolderDlg::kAutoSaveDir, folderText.c_str());
            ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(c.button, BN_CLICKED), 0);
        });
        // The dialog runs its own message loop inside this click, which returns only when the
        // dialog is closed. The answer therefore has to be in place beforehand.
        Click(tab, CSettingsTab::kAutoSaveFolder);
        EXPECT_TRUE(answer.answered);
        EXPECT_EQ(c.conversions, sheet.conversions) << c.button;
        char folder[MAX_PATH] = {};
        GetUserAutoSaveDir(folder);
        EXPECT_EQ(c.stored, folderText == folder) << folder;
        // The empty-folder button counts the chosen folder's documents.
        EXPECT_EQ(c.stored, Enabled(tab, CSettingsTab::kEmptyAutoSave));
        if (c.stored) {
            // Two documents were written to the folder, and the button's text carries that count.
            EXPECT_NE(Text(tab, CSettingsTab::kEmptyAutoSave).find('2'), std::string::npos);
        }
    }
    sheet.DestroyWindow();
}

TEST_F(TabWindowTest, EmptyingTheAutoSaveFolderUnseenKeepsItsFilesAndAYesEmptiesIt) {
    // The native paths are for looking at the files directly; the product is given the same folder
    // as a Windows path.
    const std::string a = machine.DriveC("Saved/a.pdf"), b = machine.DriveC("Saved/b.pdf");
    TestMachine::WriteFile(a, "%PDF-1.4\n");
    TestMachine::WriteFile(b, "%PDF-1.4\n");
    ASSERT_TRUE(SetAutoSaveDir(orv::ToWindowsPath(machine.DriveC("Saved")).c_str()));
    TabSheet sheet;
    sheet.AddTabs();
    ASSERT_TRUE(sheet.Create());
    ASSERT_TRUE(sheet.SetActivePage(kSettingsPage));
    CSettingsTab& tab = sheet.settings;
    ASSERT_TRUE(Enabled(tab, CSettingsTab::kEmptyAutoSave));
    // A silent run answers nobody's question with its default, and No is this one's.
    SetSilentMode(TRUE);
    Click(tab, CSettingsTab::kEmptyAutoSave);
    // Switched off again before the next click, which needs the question to be really asked.
    SetSilentMode(FALSE);
    EXPECT_TRUE(std::filesystem::exists(a) && std::filesystem::exists(b)) << "a silent run emptied the folder";
    std::vector<std::string> asked;
    orv::SetMessageBoxScript([&](const orv::MessageBoxRecord& box) {
        asked.push_back(box.text);
        return IDYES;
    });
    Click(tab, CSettingsTab::kEmptyAutoSave);
    EXPECT_FALSE(std::filesystem::exists(a) || std::filesystem::exists(b)) << "Yes kept the files";
    // The button follows the folder's contents: with no documents left there is nothing to empty.
    EXPECT_FALSE(Enabled(tab, CSettingsTab::kEmptyAutoSave));
    // The question counts in words, and names the folder by its native path.
    TestMachine::WriteFile(a, "%PDF-1.4\n");
    // The file was written behind the tab's back, so the button is still disabled until the tab
    // counts again.
    tab.RefreshEmptyButton();
    Click(tab, CSettingsTab::kEmptyAutoSave);
    EXPECT_FALSE(std::filesystem::exists(a));
    const std::string folder = machine.DriveC("Saved");
    // Only the two clicks made after the script was installed are collected; the silent one is not
    // among them.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], "Delete the 2 PDF files in the auto-save folder " + folder + "?\n\nThey cannot be restored.");
    EXPECT_EQ(asked[1], "Delete the PDF file in the auto-save folder " + folder + "?\n\nIt cannot be restored.");
    sheet.DestroyWindow();
}

// A change cancels the conversion at once but starts it again later. The two rounds cover the two
// ways to that start: the notifier's own timer, and leaving the page before the timer has fired.
TEST_F(TabWindowTest, ATypedChangeRestartsTheConversionOnTheNotifiersTimerOrOnLeaving) {
    using Conversions = std::vector<std::string>;
    for (const bool leave : {false, true}) {
        TabSheet sheet;
        sheet.AddTabs();
        ASSERT_TRUE(sheet.Create());
        ASSERT_TRUE(sheet.SetActivePage(kDocInfoPage));
        // Building the sheet and entering the page may already have recorded calls, so counting
        // begins here.
        sheet.conversions.clear();
        SetDlgItemTextA(sheet.docInfo.m_hWnd, CDocInfoTab::kTitle, "Typed");
        EXPECT_EQ(Conversions{"cancel"}, sheet.conversions) << "the restart waits for the typing to pause";
        sheet.docInfo.SendMessage(WM_TIMER, CSettingsNotifier::kTimerId + 1);
        EXPECT_EQ(Conversions{"cancel"}, sheet.conversions) << "another timer is not the notifier's";
        if (leave)
            ASSERT_TRUE(sheet.SetActivePage(kSecurityPage));
        else
            sheet.docInfo.SendMessage(WM_TIMER, CSettingsNotifier::kTimerId);
        // (The page entered may cancel again as it shows its values.)
        ASSERT_GE(sheet.conversions.size(), 2u);
        // Compares just the first two calls, since more may follow; the size check above keeps
        // begin() + 2 inside the vector.
        EXPECT_EQ((Conversions{"cancel", "start"}), Conversions(sheet.conversions.begin(), sheet.conversions.begin() + 2))
            << leave;
        sheet.DestroyWindow();
    }
}

// Create is never called, so there are no controls to read. Saving has to work from the values
// held in the tabs, and a second sheet then proves that they reached the key.
TEST_F(TabWindowTest, TabsWithoutAWindowStoreAndGatherTheirValues) {
    TabSheet sheet(1);
    sheet.docInfo.Values().Title = "No window";
    sheet.security.Values().Secure = TRUE;
    // In the first test the same call left the title alone while its window was open; on this
    // sheet, made with 1 and without a window, it stores it.
    EXPECT_TRUE(sheet.docInfo.SaveSettings(FALSE));
    EXPECT_TRUE(sheet.security.SaveSettings(FALSE));
    EXPECT_TRUE(sheet.settings.SaveSettings());
    EXPECT_TRUE(sheet.fonts.SaveEmbedList());
    TabSheet again(1);
    EXPECT_EQ(again.docInfo.Values().Title, "No window");
    EXPECT_TRUE(again.security.IsSecure());
    PdfDocSettings settings;
    GatherDocTabSettings(again.links, &settings);
    EXPECT_EQ(settings.Title, "No window");
    // No key length was set in this test; 128 is what a secured document gets by default. The 32
    // characters below are again the supplied owner password.
    EXPECT_EQ(settings.Encryption, 128);
    EXPECT_EQ(settings.OwnerPassword.GetLength(), 32);
}

}  // namespace
