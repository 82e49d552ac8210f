// The document window, headless: jobs gathered and shown, Save through the save dialog,
// View and E-mail, closing with its auto-save policy and questions, a failing save, the
// scheduled action through the handler library, and a cancel while the converter waits
// inside a message it sent to the window.
#include <unistd.h>

#include <gtest/gtest.h>

#include <commdlg.h>
#include <mapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Codec.h"
#include "DocInfoTab.h"
#include "ErrorReport.h"
#include "File.h"
#include "PaperList.h"
#include "PathFunctions.h"
#include "PdfPropSheet.h"
#include "PdfFile.h"
#include "PdfTestSupport.h"
#include "PreviewTab.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "RendererInstall.h"
#include "SecurityTab.h"
#include "SampleJob.h"
#include "SecurityValues.h"
#include "VtBuilder.h"
#include "WindowUtil.h"
#include "Waiting.h"
#include "WorkerThread.h"

namespace fs = std::filesystem;

namespace {

std::string Output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

class DocumentWindow : public orv::test::PdfTest {
protected:
    void SetUp() override {
        setenv("ORV2_HEADLESS", "1", 1);
        documents = machine.Root() + "/Documents";
        setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        SYSTEMTIME start{2026, 3, 1, 2, 9, 0, 0, 0};
        orv::UseFakeClock(start);
        InitProductIdentity(nullptr);
        SetSilentMode(FALSE);
        RegisterStandardCodecs();
        orv::test::InstallAsRenderer("orvdes2a.so");
        orv::RecordShellExecutes(true);
        orv::SetMessageBoxScript([this](const orv::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return answer;
        });
    }
    void TearDown() override {
        Pump();
        orv::SetMessageBoxScript({});
        orv::SetShellDialogScript({});
        orv::RecordShellExecutes(false);
        SetSaveCopyFunction(nullptr);
        orv::UseRealClock();
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    std::string Job(const std::string& name, const std::string& title, int pages) {
        vt::sample::SampleOptions options;
        options.pages = pages;
        options.mixed = false;
        options.docName = title;
        vt::test::VtBuilder::Save(machine.DriveC(name), vt::sample::MakeSampleJob(options));
        return "C:\\" + name;
    }
    static std::string NativeOf(const std::string& windows) {
        std::string native;
        orv::ToNativePath(windows, native);
        return native;
    }
    static std::string Text(const std::string& pdf) { return Output("pdftotext -layout '" + pdf + "' - 2>/dev/null"); }
    // The save dialog answers with this name (a Windows path), or cancels when empty.
    void AnswerSaveDialog(const std::string& path) {
        orv::SetShellDialogScript([path](HWND dialog) {
            if (path.empty()) {
                SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            SetDlgItemTextA(dialog, ORV_FILE_NAME_FIELD, path.c_str());
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        });
    }
    std::string AutoSaveDir() {
        char folder[MAX_PATH] = {};
        GetUserAutoSaveDir(folder);
        return NativeOf(folder);
    }
    std::vector<std::string> PdfsIn(const std::string& folder) {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            if (e.path().extension() == ".pdf") found.push_back(e.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }
    static void Command(CPdfPropSheet& sheet, UINT id) { sheet.SendMessage(WM_COMMAND, id, 0); }

    std::string documents;
    std::vector<std::string> boxes;
    int answer = IDYES;
};

TEST_F(DocumentWindow, TwoJobsGatheredAPageDeletedAndRestoredAndSavedThroughTheDialog) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("one.vane", "Minutes", 3).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    EXPECT_TRUE(sheet.HasWindow());
    ASSERT_TRUE(sheet.AddJob(Job("two.vane", "Other", 1).c_str(), TRUE));
    EXPECT_NE(sheet.GetStatusBar(), nullptr);
    for (UINT id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_EMAIL, IDHELP, IDCANCEL})
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, static_cast<int>(id)))) << id;
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(sheet.m_hWnd, IDOK)));

    // Page 1 of the first job is deleted and restored, page 2 deleted for good.
    CSpoolFile* first = sheet.GetJobs().GetJob(0, FALSE);
    ASSERT_TRUE(first->DeletePage(0));
    ASSERT_TRUE(first->UndeletePage(0));
    ASSERT_TRUE(first->DeletePage(1));
    sheet.SendMessage(GetPdfSheetMessages().cancelConversion);

    const std::string target = "C:\\Out\\Both jobs.pdf";
    fs::create_directories(machine.DriveC("Out"));
    AnswerSaveDialog(target);
    Command(sheet, ID_DOC_SAVE);
    EXPECT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    EXPECT_EQ(sheet.GetOutputPath(), target);
    const std::string pdf = NativeOf(target);
    EXPECT_EQ(QpdfCheck(pdf), "");
    EXPECT_EQ(InfoValue(pdf, "Pages"), "3");
    const std::string text = Text(pdf);
    EXPECT_NE(text.find("Chapter 1"), std::string::npos);
    EXPECT_EQ(text.find("Chapter 2"), std::string::npos) << "the deleted page stays out";
    EXPECT_NE(text.find("Chapter 3"), std::string::npos);
    EXPECT_EQ(sheet.GetThread(), nullptr) << "the saved file is the window's; the thread is let go";
    EXPECT_EQ(CUserProductKey(0).GetStringDefault("CurDir", ""), std::string("C:\\Out"));
    // The status bar's first pane says where the document went, for a few seconds.
    auto firstPane = [&] {
        char pane[256] = {};
        sheet.GetStatusBar()->SendMessage(SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(pane));
        return std::string(pane);
    };
    EXPECT_EQ(firstPane(), " Saved as Both jobs.pdf");
    RECT pane{};
    sheet.GetStatusBar()->SendMessage(SB_GETRECT, 0, reinterpret_cast<LPARAM>(&pane));
    CClientDC dc(sheet.GetStatusBar());
    CFont* old = dc.SelectObject(sheet.GetStatusBar()->GetFont());
    EXPECT_GE(pane.right - pane.left, dc.GetTextExtent(CString(" Saved as Both jobs.pdf")).cx) << "the note is cut";
    dc.SelectObject(old);
    orv::AdvanceFakeClock(4000);
    Pump();
    EXPECT_EQ(firstPane(), " Saved as Both jobs.pdf");
    orv::AdvanceFakeClock(1500);
    Pump();
    EXPECT_EQ(firstPane().find(" Page 1 of "), 0u) << firstPane();

    // Saving again proposes the saved file; choosing it only refreshes the window.
    std::string proposed;
    orv::SetShellDialogScript([&](HWND dialog) {
        char name[MAX_PATH] = {};
        GetDlgItemTextA(dialog, ORV_FILE_NAME_FIELD, name, MAX_PATH);
        proposed = name;
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
    const auto written = fs::last_write_time(pdf);
    Command(sheet, ID_DOC_SAVE);
    EXPECT_NE(proposed.find("Both jobs.pdf"), std::string::npos) << proposed;
    EXPECT_EQ(sheet.GetOutputPath(), target);
    EXPECT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    EXPECT_EQ(fs::last_write_time(pdf), written);

    // View and E-mail act on the saved file without converting again.
    Command(sheet, ID_DOC_VIEW);
    const auto opened = orv::TakeShellExecutes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].file, target);
    EXPECT_EQ(opened[0].operation, "open");
    sheet.GetSettingsTab().Values().EmailTo = "ann@example.org, bob@example.org";
    sheet.GetSettingsTab().Values().EmailSubject = "The minutes";
    Command(sheet, ID_DOC_EMAIL);
    EXPECT_EQ(sheet.GetThread(), nullptr);
    std::string outbox;
    orv::ToNativePath(orv::UserProfilePath() + "\\Local Settings\\Application Data\\Mail\\Outbox", outbox);
    std::vector<std::string> mails;
    for (const auto& e : fs::directory_iterator(outbox)) mails.push_back(e.path().string());
    ASSERT_EQ(mails.size(), 1u);
    // As a mail program reads it: the addressees and subject set, the PDF whole.
    const std::string read = Output("python3 '" ORV_OUTBOX_READER "' '" + mails[0] + "' '" + pdf + "'");
    EXPECT_NE(read.find("To: ann@example.org, bob@example.org\n"), std::string::npos) << read;
    EXPECT_NE(read.find("Subject: The minutes\n"), std::string::npos) << read;
    EXPECT_NE(read.find("Attachment: Both jobs.pdf application/pdf whole\n"), std::string::npos) << read;
    EXPECT_NE(read.find("Defects: 0"), std::string::npos) << read;

    // Closing keeps the saved file.
    Command(sheet, IDCANCEL);
    EXPECT_TRUE(fs::exists(pdf));
}

// Under UTF-8 as the ANSI code page a title and a file name in any script reach the PDF and
// the disk as typed; under a legacy page the characters it cannot keep are told before the
// save, and No leaves the document unsaved with the field to change.
TEST_F(DocumentWindow, ATitleAndANameInAnyScriptAreKeptOrToldBeforeTheSave) {
    const std::u16string title = u"Zo\u00EB \u00DCn\u00EFc\u00F6d\u00E9 \u65E5\u672C\u8A9E \u20AC \U00020BB7";
    struct Case {
        UINT codePage;
        const char* told;  // what the box says, or nothing when the save goes on
    } cases[] = {
        {CP_UTF8, nullptr},
        {1252, "code page 1252 of this system cannot keep: U+65E5 U+672C U+8A9E U+20BB7"},
        {932, "code page 932 of this system cannot keep: U+00EB U+00DC U+00EF U+00F6 U+00E9 U+20AC U+20BB7"},
    };
    fs::create_directories(machine.DriveC("Out"));
    for (const Case& c : cases) {
        orv::SetAnsiCodePage(c.codePage);
        struct Restore {
            ~Restore() { orv::SetAnsiCodePage(0); }
        } restore;
        CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(sheet.AddJob(Job("any.vane", "Any", 1).c_str(), TRUE));
        ASSERT_TRUE(sheet.Create());
        CDocInfoTab& tab = sheet.GetDocInfoTab();
        ASSERT_TRUE(sheet.SetActivePage(&tab));
        ASSERT_TRUE(SetDlgItemTextW(tab.m_hWnd, CDocInfoTab::kTitle, title.c_str()));
        const std::u16string name = u"C:\\Out\\" + title + u".pdf";
        bool dialogOpened = false;
        orv::SetShellDialogScript([&](HWND dialog) {
            dialogOpened = true;
            SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, name.c_str());
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        });
        boxes.clear();
        answer = IDNO;
        Command(sheet, ID_DOC_SAVE);
        if (c.told) {
            ASSERT_EQ(boxes.size(), 1u) << c.codePage;
            EXPECT_NE(boxes[0].find(c.told), std::string::npos) << boxes[0];
            EXPECT_FALSE(dialogOpened) << "the save dialog opened before the title was told";
            EXPECT_NE(sheet.GetOutputState(), OUTPUT_SAVED);
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(tab.m_hWnd, CDocInfoTab::kTitle));
        } else {
            EXPECT_TRUE(boxes.empty()) << boxes[0];
            ASSERT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
            // Read back by others: the folder's listing and the PDF's information.
            const std::string typed = orv::WideToUtf8(title);
            EXPECT_EQ(PdfsIn(machine.DriveC("Out")), std::vector<std::string>{typed + ".pdf"});
            EXPECT_EQ(InfoValue(machine.DriveC("Out/" + typed + ".pdf"), "Title"), typed);
        }
        Command(sheet, IDCANCEL);
    }
}

// Closing auto-saves under a legacy page as Save does: the characters of the title a file
// name cannot hold are told first, No keeps the window open at the field, and Yes keeps
// every character in the PDF's information, where UTF-16 holds them.
TEST_F(DocumentWindow, ClosingUnderALegacyPageTellsWhatTheNameCannotHoldAndKeepsTheTitleWhole) {
    CUserProductKey(1).SetDword("AutoSaveSessions", 2);
    const std::string folder = AutoSaveDir();
    fs::create_directories(folder);
    orv::SetAnsiCodePage(1252);
    struct Restore {
        ~Restore() { orv::SetAnsiCodePage(0); }
    } restore;
    const std::u16string title = u"Gr\u00FC\u00DFe \u6771\u4EAC";
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("close.vane", "Close", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    CDocInfoTab& tab = sheet.GetDocInfoTab();
    ASSERT_TRUE(sheet.SetActivePage(&tab));
    ASSERT_TRUE(SetDlgItemTextW(tab.m_hWnd, CDocInfoTab::kTitle, title.c_str()));
    for (int answered : {IDNO, IDYES}) {
        boxes.clear();
        answer = answered;
        Command(sheet, IDCANCEL);
        ASSERT_EQ(boxes.size(), 1u) << "answered " << answered;
        EXPECT_NE(boxes[0].find("code page 1252 of this system cannot keep: U+6771 U+4EAC"), std::string::npos)
            << boxes[0];
        if (answered == IDNO) {
            EXPECT_TRUE(PdfsIn(folder).empty()) << "No saved nothing";
            EXPECT_TRUE(::IsWindow(sheet.m_hWnd)) << "No closed the window";
            EXPECT_EQ(::GetFocus(), ::GetDlgItem(tab.m_hWnd, CDocInfoTab::kTitle));
        }
    }
    const std::vector<std::string> saved = PdfsIn(folder);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(InfoValue(folder + "/" + saved[0], "Title"), orv::WideToUtf8(title));
}

// The status bar names the top page's paper: a custom paper of the user before the
// standard table, in the page's orientation, and nothing for a number neither knows.
TEST_F(DocumentWindow, TheStatusBarNamesThePaperOfTheTopPage) {
    PaperEntry card{256, TEXT("Card"), 100000, 150000, 2};
    ASSERT_TRUE(CustomPapers().SaveEntry(&card));
    ASSERT_EQ(card.number, 257);
    vt::test::VtBuilder b;
    b.StartDoc();
    const std::pair<SHORT, BYTE> pages[] = {{9, 1}, {card.number, 2}, {200, 1}, {11, 2}};
    for (auto [paper, orientation] : pages) {
        b.StartPage(paper, orientation);
        b.EndPage();
    }
    b.EndDoc();
    vt::test::VtBuilder::Save(machine.DriveC("papers.vane"), b.Finish());

    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob("C:\\papers.vane", TRUE));
    ASSERT_TRUE(sheet.Create());
    CPageDisplayEx* display = sheet.GetPreview()->GetPageDisplay();
    const char* expected[] = {" A4, Portrait", " Card, Landscape", "", " A5, Landscape"};
    for (int page = 0; page < 4; ++page) {
        display->GoToSheet(page, nullptr, FALSE);
        Pump();
        ASSERT_EQ(display->GetTopPage(), page);
        EXPECT_EQ(std::string(sheet.GetStatusBar()->GetText(1)), expected[page]) << "page " << page + 1;
    }
    Command(sheet, IDCANCEL);
    CustomPapers().DeleteEntry(TEXT("Card"));
}

// While the preview holds the conversion (a bookmark being edited cancels it until the
// edit ends), the caption and the status bar keep the finished PDF's size, level and
// padlock as last known, through a pass of the preview and a resize; a conversion started
// again shows its own progress.
TEST_F(DocumentWindow, TheCaptionAndStatusBarKeepTheLastKnownValuesWhileTheConversionIsHeld) {
    CSecurityValues secure;
    secure.Secure = 1;
    secure.Save("P", TRUE);
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("one.vane", "Minutes", 2).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    Pump();
    ASSERT_NE(sheet.GetThread(), nullptr);
    sheet.GetThread()->WaitForEnd();
    sheet.SendMessage(WM_TIMER, TIMER_DOC_STATUS);
    CStatusBarCtrl* bar = sheet.GetStatusBar();
    auto shown = [&] {
        char caption[256] = {};
        GetWindowTextA(sheet.m_hWnd, caption, sizeof caption);
        std::string panes = caption;
        for (int i = 3; i < 5; ++i) panes += "|" + std::string(bar->GetText(i));
        panes += bar->SendMessage(SB_GETICON, 5, 0) ? "|padlock" : "|no padlock";
        return panes;
    };
    const std::string finished = shown();
    ASSERT_NE(finished.find("KB"), std::string::npos) << finished;
    ASSERT_NE(finished.find("PDF 1."), std::string::npos) << finished;
    ASSERT_NE(finished.find("|padlock"), std::string::npos) << finished;

    sheet.SendMessage(GetPdfSheetMessages().cancelConversion);
    ASSERT_EQ(sheet.GetThread(), nullptr);
    EXPECT_EQ(shown(), finished) << "the hold itself";
    sheet.SendMessage(GetPdfSheetMessages().pageDispChanged, PDC_SELECTION);
    EXPECT_EQ(shown(), finished) << "a pass of the preview";
    sheet.ResizePages(0, 0);
    EXPECT_EQ(shown(), finished) << "a resize";

    sheet.SendMessage(GetPdfSheetMessages().startConversion);
    ASSERT_NE(sheet.GetThread(), nullptr);
    sheet.GetThread()->WaitForEnd();
    sheet.SendMessage(WM_TIMER, TIMER_DOC_STATUS);
    EXPECT_EQ(shown(), finished);
    Command(sheet, IDCANCEL);
}

// The conversion lists the document's bookmarks anew whenever it starts again (a job
// deleted or restored): the pane the user chose stays on show, Jobs or Bookmarks; the
// bookmarks come forward by themselves only the first time.
TEST_F(DocumentWindow, TheMiniSheetKeepsThePaneTheUserChoseWhenTheBookmarksAreListedAnew) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("one.vane", "Minutes", 2).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    Pump();
    CPreviewTab* preview = sheet.GetPreview();
    auto* mini = static_cast<CPdfPreviewMiniPropertySheet*>(preview->GetPreviewMiniSheet());
    BookmarkItem heading;
    heading.title = "Chapter 1";
    heading.documentPage = 0;
    auto listedAnew = [&] {  // what a conversion started again does
        preview->ResetShownBookmarks();
        sheet.SendMessage(GetPdfSheetMessages().addBookmark, 0, reinterpret_cast<LPARAM>(&heading));
    };
    listedAnew();
    ASSERT_GE(mini->GetBookmarksPageIndex(), 0);
    EXPECT_EQ(mini->GetCurSel(), mini->GetBookmarksPageIndex()) << "the first bookmarks come forward";
    for (bool onBookmarks : {false, true}) {
        SCOPED_TRACE(onBookmarks ? "on Bookmarks" : "on Jobs");
        mini->SetActivePage(onBookmarks ? mini->GetBookmarksPageIndex() : 0);
        listedAnew();
        ASSERT_GE(mini->GetBookmarksPageIndex(), 0);
        EXPECT_EQ(mini->GetCurSel(), onBookmarks ? mini->GetBookmarksPageIndex() : 0);
    }
    Command(sheet, IDCANCEL);
}

// The window opens on the work area less a caption's height on every side, and at that
// size and any other the button row lies between the tabs and the status bar.
TEST_F(DocumentWindow, TheButtonRowLiesBetweenTheTabsAndTheStatusBar) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("rows.vane", "Rows", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    RECT work{}, window{};
    GetWorkArea(&work);
    InflateRect(&work, -GetSystemMetrics(SM_CYCAPTION), -GetSystemMetrics(SM_CYCAPTION));
    sheet.GetWindowRect(&window);
    EXPECT_TRUE(EqualRect(&window, &work)) << window.left << "," << window.top << "," << window.right << ","
                                           << window.bottom;
    auto inClient = [&](HWND control) {
        RECT r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, sheet.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    const SIZE sizes[] = {{window.right - window.left, window.bottom - window.top}, {1000, 700}, {1400, 900}};
    for (const SIZE& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cx << "x" << size.cy);
        sheet.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        sheet.GetClientRect(&client);
        const RECT tabs = inClient(sheet.GetTabControl()->m_hWnd);
        const RECT bar = inClient(sheet.GetStatusBar()->m_hWnd);
        EXPECT_EQ(bar.bottom, client.bottom);
        for (UINT id : {ID_DOC_VIEW, ID_DOC_SAVE, ID_DOC_HELP, ID_DOC_CLOSE}) {
            const RECT button = inClient(::GetDlgItem(sheet.m_hWnd, int(id)));
            EXPECT_GE(button.top, tabs.bottom) << id;
            EXPECT_LE(button.bottom, bar.top) << id;
            EXPECT_GE(button.left, 0) << id;
            EXPECT_LE(button.right, client.right) << id;
        }
    }
    Command(sheet, IDCANCEL);
}

// Alt+S with the focus on the preview's page display presses Save: the sheet's buttons
// take their mnemonics before the page display sees the key.
TEST_F(DocumentWindow, TheSaveMnemonicReachesTheButtonFromThePageDisplay) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("keys.vane", "Keys", 2).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    CPageDisplayEx* display = sheet.GetPreview()->GetPageDisplay();
    ASSERT_EQ(sheet.GetActivePage(), static_cast<CPropertyPage*>(sheet.GetPreviewTab()));
    ::SetFocus(display->m_hWnd);
    ASSERT_EQ(::GetFocus(), display->m_hWnd);
    const std::string target = "C:\\Out\\By key.pdf";
    fs::create_directories(machine.DriveC("Out"));
    AnswerSaveDialog(target);
    // The modal loop's way with a message: the windows' filters first, then translated.
    ::PostMessageW(display->m_hWnd, WM_SYSKEYDOWN, 'S', 0x20000001);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!AfxPreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    EXPECT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    EXPECT_TRUE(fs::exists(NativeOf(target)));
    Command(sheet, IDCANCEL);
}

// Passwords typed twice differently are complained about before the save dialog opens, not
// after a name was chosen in it; the focus goes to the repetition to mend.
TEST_F(DocumentWindow, SaveWithDifferingPasswordsComplainsBeforeTheSaveDialog) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("secret.vane", "Secret", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    CSecurityTab& tab = sheet.GetSecurityTab();
    ASSERT_TRUE(sheet.SetActivePage(&tab));
    for (UINT id : {CSecurityTab::kSecure, CSecurityTab::kUseUserPassword})
        ::SendMessageW(::GetDlgItem(tab.m_hWnd, static_cast<int>(id)), BM_CLICK, 0, 0);
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword, "one");
    SetDlgItemTextA(tab.m_hWnd, CSecurityTab::kUserPassword2, "two");
    bool dialogOpened = false;
    orv::SetShellDialogScript([&](HWND dialog) {
        dialogOpened = true;
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Command(sheet, ID_DOC_SAVE);
    EXPECT_FALSE(dialogOpened) << "the save dialog opened before the passwords were checked";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("differ"), std::string::npos) << boxes[0];
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(tab.m_hWnd, CSecurityTab::kUserPassword2));
    EXPECT_NE(sheet.GetOutputState(), OUTPUT_SAVED);
    Command(sheet, IDCANCEL);
}

// A document that needs a higher PDF version than the one the user set: a save asks
// whether to raise it; the auto-save at closing asks nothing and keeps the version set.
TEST_F(DocumentWindow, TheAutoSaveAtClosingPutsNoQuestionOfTheWriter) {
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveSessions", 2);
    }
    fs::create_directories(AutoSaveDir());
    auto asked = [this] {
        return std::count_if(boxes.begin(), boxes.end(),
                             [](const std::string& text) { return text.find("raise the PDF version") != std::string::npos; });
    };
    auto needingVersion15 = [](CPdfPropSheet& sheet) {
        sheet.GetSettingsTab().Values().PdfLevelIndex = 1;  // PDF 1.2
        sheet.GetDocInfoTab().Values().ShowPanel = 3;       // optional content: PDF 1.5
    };
    for (bool autoSave : {false, true}) {
        SCOPED_TRACE(autoSave ? "auto-save" : "save");
        boxes.clear();
        CPdfFile::VersionPromptAsked = FALSE;
        CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(sheet.AddJob(Job("v.vane", autoSave ? "Closed" : "Saved", 1).c_str(), FALSE));
        needingVersion15(sheet);
        ASSERT_TRUE(sheet.Create());
        if (!autoSave) {
            fs::create_directories(machine.DriveC("Out"));
            AnswerSaveDialog("C:\\Out\\Saved.pdf");
            Command(sheet, ID_DOC_SAVE);
            EXPECT_EQ(asked(), 1);
        }
        Command(sheet, IDCANCEL);
        if (autoSave) {
            EXPECT_EQ(asked(), 0);
        }
        EXPECT_FALSE(CPdfFile::VersionPromptsSuppressed) << "only while the auto-save waits";
        EXPECT_EQ(g_unattended, 0) << "a later window asks for the passwords to be confirmed again";
    }
}

TEST_F(DocumentWindow, ASaveThatFailsKeepsEveryJobAndSaysWhy) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    const std::string spool = Job("one.vane", "Minutes", 2);
    ASSERT_TRUE(sheet.AddJob(spool.c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());

    // A full disk, and a folder the user may not write to (through the copy's hook: the
    // superuser is refused nothing by the file system).
    static DWORD error;
    SetSaveCopyFunction([](LPCSTR, LPCSTR, LPCSTR, UINT) -> BOOL {
        SetLastError(error);
        return FALSE;
    });
    const struct {
        DWORD error;
        const char* target;
        const char* why;
    } cases[] = {{ERROR_DISK_FULL, "C:\\full.pdf", "the disk is full"},
                 {ERROR_ACCESS_DENIED, "C:\\locked.pdf", "no permission"},
                 {ERROR_WRITE_PROTECT, "C:\\dvd.pdf", "can only be read"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        boxes.clear();
        error = c.error;
        AnswerSaveDialog(c.target);
        Command(sheet, ID_DOC_SAVE);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(FindFileName(c.target)), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(c.why), std::string::npos) << boxes[0];
        EXPECT_NE(sheet.GetOutputState(), OUTPUT_SAVED);
        EXPECT_EQ(sheet.GetJobs().GetNumJobs(FALSE), 1);
        EXPECT_TRUE(fs::exists(NativeOf(spool)));
        EXPECT_TRUE(fs::exists(NativeOf(sheet.GetOutputPath()))) << "the converted PDF stays";
    }
}

// After a save elsewhere, a folder the user cannot write into (made read-only, or immutable
// for the superuser, whom permissions do not stop): one message, with the cause, of the file
// the user chose (not of the earlier save's file), and the next save does not propose that
// folder.
TEST_F(DocumentWindow, SavingIntoAFolderThatCannotBeWrittenSaysWhyOnce) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("kbd.vane", "Kbd doc", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    fs::create_directories(machine.DriveC("Out"));
    AnswerSaveDialog("C:\\Out\\Kbd doc.pdf");
    Command(sheet, ID_DOC_SAVE);
    ASSERT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    const std::string locked = machine.DriveC("Locked");
    fs::create_directories(locked);
    auto lock = [&](bool on) {
        if (geteuid() != 0) {
            fs::permissions(locked, on ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
            return true;
        }
        return orv::test::TestMachine::SetImmutable(locked, on);
    };
    if (!lock(true)) GTEST_SKIP() << "no folder can be made unwritable here";
    {
        boxes.clear();
        AnswerSaveDialog("C:\\Locked\\x.pdf");
        Command(sheet, ID_DOC_SAVE);
        lock(false);
        EXPECT_FALSE(fs::exists(machine.DriveC("Locked/x.pdf")));
        EXPECT_TRUE(fs::exists(machine.DriveC("Out/Kbd doc.pdf")));
        ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? std::string() : boxes.front() + " | " + boxes.back());
        EXPECT_NE(boxes[0].find("x.pdf"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("no permission"), std::string::npos) << boxes[0];
        EXPECT_EQ(boxes[0].find("Kbd doc"), std::string::npos) << boxes[0];
        EXPECT_STREQ(CUserProductKey(0).GetStringDefault("CurDir", ""), "C:\\Out");
    }
}

// The folder of the last save is proposed only whole: under UTF-8 a CJK folder of half the
// characters MAX_PATH allows takes more bytes than an 8-bit path holds, and its cut would be
// another folder (here one that exists). The next proposal, the jobs folder, follows.
TEST_F(DocumentWindow, ALastFolderTooLongForAPathIsNotProposedCut) {
    orv::SetAnsiCodePage(CP_UTF8);
    std::string kanji;
    for (int i = 0; i < 50; ++i) kanji += "\xE6\x9D\xB1";  // three bytes, one character
    // C:\ and the folder: 304 bytes; cut at 259, its first 35 characters of the second name.
    const std::string cut = kanji + "/" + kanji.substr(0, 105);
    fs::create_directories(machine.DriveC(kanji + "/" + kanji));
    fs::create_directories(machine.DriveC(cut));
    CUserProductKey(1).SetString("CurDir", ("C:\\" + kanji + "\\" + kanji).c_str());
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("long.vane", "Long", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    std::string proposed;
    orv::SetShellDialogScript([&](HWND dialog) {
        WCHAR shown[1024] = {};
        GetDlgItemTextW(dialog, ORV_FILE_FOLDER, shown, 1024);
        proposed = orv::WideToUtf8(shown);
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    Command(sheet, ID_DOC_SAVE);
    char jobs[MAX_PATH] = {};
    const int found = GetUserJobsDir(jobs);
    orv::SetAnsiCodePage(0);
    ASSERT_GT(found, 0);
    EXPECT_EQ(proposed, NativeOf(jobs));
}

// A save's copy serves the window's messages, and a status poll among them sets the
// document's output path anew: the copy reads its source whole all the same.
TEST_F(DocumentWindow, AStatusPollDuringTheSavesCopyLeavesItsSourceWhole) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("poll.vane", "Polled", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    static CPdfPropSheet* polled;
    static std::string copiedFrom;
    polled = &sheet;
    copiedFrom.clear();
    SetSaveCopyFunction([](LPCSTR source, LPCSTR target, LPCSTR, UINT) -> BOOL {
        PdfConvStatus status;
        polled->GetStatus(&status);
        copiedFrom = source;
        return CopyFileA(source, target, FALSE);
    });
    AnswerSaveDialog("C:\\polled.pdf");
    Command(sheet, ID_DOC_SAVE);
    EXPECT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    EXPECT_TRUE(fs::exists(machine.DriveC("polled.pdf")));
    EXPECT_EQ(copiedFrom.substr(copiedFrom.size() - 4), ".pdf") << copiedFrom;
}

// The user saves under the proposed name in the auto-save folder, which is where the
// background conversion wrote: the file is the user's from then on, and closing keeps it
// even with auto-save off.
TEST_F(DocumentWindow, SavingOverTheBackgroundOutputMakesItTheUsers) {
    CUserProductKey(1).SetDword("AutoSaveSessions", 0);
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("own.vane", "Own", 1).c_str(), TRUE));
    ASSERT_TRUE(sheet.Create());
    Pump();  // the start posted at initialisation
    std::string chosen;
    orv::SetShellDialogScript([&](HWND dialog) {
        chosen = sheet.GetOutputPath();
        SetDlgItemTextA(dialog, ORV_FILE_NAME_FIELD, chosen.c_str());
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    });
    Command(sheet, ID_DOC_SAVE);
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(sheet.GetOutputPath(), chosen);
    EXPECT_EQ(sheet.GetOutputState(), OUTPUT_SAVED);
    Command(sheet, IDCANCEL);
    EXPECT_FALSE(sheet.HasWindow());
    EXPECT_TRUE(fs::exists(NativeOf(chosen)));
}

// An auto-saved file that the user then wrote over (Save... onto its name) is the user's:
// a later trim of the folder leaves it.
TEST_F(DocumentWindow, TheTrimLeavesAnAutoSavedNameTheUserWroteOver) {
    const std::string folder = AutoSaveDir();
    fs::create_directories(folder);
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveSessions", 1);
    }
    auto closeUnsaved = [&](const char* spool, const std::string& title) {
        CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(sheet.AddJob(Job(spool, title, 1).c_str(), FALSE));
        ASSERT_TRUE(sheet.Create());
        Pump();  // the start posted at initialisation
        Command(sheet, IDCANCEL);
        EXPECT_FALSE(sheet.HasWindow());
    };
    closeUnsaved("r.vane", "Report");
    ASSERT_EQ(PdfsIn(folder), (std::vector<std::string>{"Report.pdf"}));
    const std::string mine = "%PDF-1.4 the user's three-page version";
    orv::test::TestMachine::WriteFile(folder + "/Report.pdf", mine);
    closeUnsaved("o.vane", "Other");
    EXPECT_EQ(PdfsIn(folder), (std::vector<std::string>{"Other.pdf", "Report.pdf"}));
    EXPECT_EQ(orv::test::TestMachine::ReadFile(folder + "/Report.pdf"), mine);
}

TEST_F(DocumentWindow, ClosingKeepsOnlyTheNewestAutoSavedFilesAndAsksAboutALargeOne) {
    const std::string folder = AutoSaveDir();
    fs::create_directories(folder);
    // A document the user saved in the folder, and three the system auto-saved earlier.
    orv::test::TestMachine::WriteFile(folder + "/Mine.pdf", "%PDF-1.4 user");
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveSessions", 2);
    }
    std::vector<std::string> kept;
    for (int round = 0; round < 4; ++round) {
        CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(sheet.AddJob(Job("j.vane", "Round " + std::to_string(round), 1).c_str(), FALSE));
        ASSERT_TRUE(sheet.Create());
        Pump();  // the start posted at initialisation
        Command(sheet, IDCANCEL);
        EXPECT_FALSE(sheet.HasWindow());
        orv::AdvanceFakeClock(2000);
        // The next round's file must be written later than this one's, however coarse the
        // file system's clock: a probe is written until its time has passed this file's.
        const std::string probe = folder + "/clock.probe";
        const auto written = fs::last_write_time(folder + "/Round " + std::to_string(round) + ".pdf");
        ASSERT_TRUE(orv::test::WaitUntil(
            [&] {
                std::ofstream(probe) << round;
                return fs::last_write_time(probe) > written;
            },
            "the file system's clock to pass round " + std::to_string(round) + "'s file"));
        fs::remove(probe);
    }
    EXPECT_EQ(PdfsIn(folder), (std::vector<std::string>{"Mine.pdf", "Round 2.pdf", "Round 3.pdf"}));

    // A file at or above the limit is asked about; No deletes it.
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveMaxSize", 1000);  // rounds down to 0 MB: every file is large
    }
    answer = IDNO;
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("k.vane", "Large", 1).c_str(), FALSE));
    ASSERT_TRUE(sheet.Create());
    Command(sheet, IDCANCEL);
    ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
    EXPECT_EQ(PdfsIn(folder), (std::vector<std::string>{"Mine.pdf", "Round 2.pdf", "Round 3.pdf"}));

    // Yes keeps it, and the oldest auto-saved file makes room for it.
    answer = IDYES;
    boxes.clear();
    {
        CPdfPropSheet kept("P", nullptr, SHEET_MODE_DOCUMENT);
        ASSERT_TRUE(kept.AddJob(Job("y.vane", "Kept", 1).c_str(), FALSE));
        ASSERT_TRUE(kept.Create());
        Command(kept, IDCANCEL);
        EXPECT_FALSE(kept.HasWindow());
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(PdfsIn(folder), (std::vector<std::string>{"Kept.pdf", "Mine.pdf", "Round 3.pdf"}));

    // Auto-save off: nothing is waited for, the temporary PDF goes and nothing is trimmed.
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveSessions", 0);
        user.SetDword("AutoSaveMaxSize", 10000000);
    }
    CPdfPropSheet off("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(off.AddJob(Job("l.vane", "Off", 1).c_str(), FALSE));
    ASSERT_TRUE(off.Create());
    Pump();
    Command(off, IDCANCEL);
    EXPECT_EQ(PdfsIn(folder), (std::vector<std::string>{"Kept.pdf", "Mine.pdf", "Round 3.pdf"}));
}

TEST_F(DocumentWindow, TheSystemMenuClosesOnceAndCommandsRunOneAfterTheOther) {
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("one.vane", "Minutes", 2).c_str(), FALSE));
    ASSERT_TRUE(sheet.Create());
    // View then Close scheduled together: the Close waits until View has its PDF.
    sheet.SetAutoAction(1, ID_DOC_VIEW, ID_DOC_CLOSE, "");
    orv::AdvanceFakeClock(61000);
    EXPECT_TRUE(orv::test::WaitUntil(
        [&] {
            Pump();
            Sleep(10);
            return !sheet.HasWindow();
        },
        "the window to close once View has its PDF"));
    const auto opened = orv::TakeShellExecutes();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(fs::exists(NativeOf(opened[0].file))) << "View opened a PDF that closing kept";

    // SC_CLOSE: the close steps run once (one question about the large file).
    {
        CUserProductKey user(1);
        user.SetDword("AutoSaveMaxSize", 1000);
    }
    answer = IDNO;
    CPdfPropSheet second("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(second.AddJob(Job("two.vane", "Second", 1).c_str(), FALSE));
    ASSERT_TRUE(second.Create());
    second.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_FALSE(second.HasWindow());
    EXPECT_EQ(boxes.size(), 1u);
}

// A job that arrives while the close waits for the auto-save joins the window, which
// stays open with it: no job is deleted unseen. The job comes as the dispatcher's does, a
// message posted to a window of the thread. It is posted when the conversion, which the
// close starts, reports its first bookmark to the window and waits for the answer: only the
// close's wait answers, as it serves the thread's messages, and the same pass takes the
// posted job, so the wait serves it however fast the conversion is.
CPdfPropSheet* g_joining = nullptr;
std::string g_joiningJob;
HWND g_dispatcher = nullptr;
bool g_posted = false;

LRESULT CALLBACK JoinProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && g_joining) g_joining->AddJob(g_joiningJob.c_str(), TRUE);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK PostJoinAtTheBookmark(int code, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && !g_posted && g_joining && call->hwnd == g_joining->m_hWnd &&
        call->message == GetPdfSheetMessages().addBookmark) {
        g_posted = true;
        PostMessageA(g_dispatcher, WM_APP, 0, 0);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(DocumentWindow, AJobArrivingWhileTheCloseWaitsKeepsTheWindowOpen) {
    CPrinterKey("P", 1).SetDword("AutoBookmarks", 1);  // a bookmark for each of two jobs
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.AddJob(Job("first.vane", "First", 1).c_str(), FALSE));
    ASSERT_TRUE(sheet.AddJob(Job("second.vane", "Second", 1).c_str(), FALSE));
    ASSERT_TRUE(sheet.Create());  // its start stays posted: the close starts the conversion
    WNDCLASSA wc{};
    wc.lpfnWndProc = JoinProc;
    wc.lpszClassName = "JoinDuringClose";
    RegisterClassA(&wc);
    g_dispatcher = CreateWindowExA(0, "JoinDuringClose", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, PostJoinAtTheBookmark, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    g_joining = &sheet;
    g_joiningJob = Job("late.vane", "Late", 1);
    g_posted = false;
    Command(sheet, IDCANCEL);
    UnhookWindowsHookEx(hook);
    g_joining = nullptr;
    DestroyWindow(g_dispatcher);
    ASSERT_TRUE(g_posted) << "the conversion reported no bookmark inside the close's wait";
    EXPECT_TRUE(sheet.HasWindow());
    EXPECT_EQ(sheet.GetJobs().GetNumJobs(FALSE), 3);
    EXPECT_TRUE(fs::exists(NativeOf(g_joiningJob)));
}

// The converter sends its bookmarks to the window and waits for the answer. A cancel on
// the window thread that waited for the conversion thread without serving that message
// would hang both; the stop's wait serves it, so both go on.
class SendingConverter : public CWorkerThread {
public:
    explicit SendingConverter(HWND window) : window_(window) {}
    int Run() override {
        sending = true;
        answer = SendMessageA(window_, GetPdfSheetMessages().addBookmark, 0, 0);
        answered = true;
        while (!IsStopRequested()) Sleep(1);
        return 0;
    }
    std::atomic<bool> sending{false}, answered{false};
    LRESULT answer = -1;

private:
    HWND window_;
};

TEST_F(DocumentWindow, StoppingAConverterThatWaitsInASentMessageEnds) {
    orv::UseRealClock();
    CPdfPropSheet sheet("P", nullptr, SHEET_MODE_DOCUMENT);
    ASSERT_TRUE(sheet.Create());
    std::atomic<bool> finished{false};
    std::thread guard([&] {
        // Fails the run instead of hanging the suite.
        for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fprintf(stderr, "the stop did not end: both threads wait for each other\n");
            std::_Exit(1);
        }
    });
    SendingConverter converter(sheet.m_hWnd);
    ASSERT_TRUE(converter.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    while (!converter.sending) std::this_thread::yield();
    converter.Stop(FALSE);
    finished = true;
    guard.join();
    EXPECT_TRUE(converter.answered);
    EXPECT_EQ(converter.answer, 0) << "a window without bookmarks to show answers 0";
}

}  // namespace
