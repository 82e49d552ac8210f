// The printer's property sheets as a program opens them: DocumentProperties and
// PrinterProperties of the spooler stand-in load the interface library, which shows its
// pages through the common sheet host. Each test drives the modal sheet from inside its
// own loop and checks what reaches the caller's record, the user's stored settings and,
// through printdemo in a process of its own, the job file the driver records.
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/module.h>
#include <win/prsht.h>
#include <win/printdc.h>
#include <win/gditext.h>
#include <win/spool.h>
#include <win/spool.h>
#include <commdlg.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "InterfaceFixture.h"
#include "PaperList.h"
#include "RegistryKey.h"
#include "TestDispatcher.h"

#ifdef ORV_X11_INPUT
#include <algorithm>
#include <chrono>
#include <deque>

#include "SecretStore.h"
#include "X11Input.h"
#include "X11Screen.h"
#include <shellapi.h>
#include <X11/keysym.h>
#include "StringIds.h"
#endif

using namespace orv;
using orv::test::InterfaceTest;
using orv::test::kPrinter;
using orv::test::TestMachine;

namespace {

// Controls of the pages (resources/dialogs/propsheets.dlg).
enum : int {
    kPaper = 80, kPortrait = 82, kLandscape = 83, kCustomPaper = 87, kSaveDirect = 3129, kDelayed = 3124,
    kDelay = 3125, kActionNone = 3192, kActionExec = 3195, kExec = 3196, kBrowse = 71, kResolution = 108,
    kCustomRes = 110,
    kMarginLeft = 96, kMarginTop = 98, kMarginRight = 100, kMarginBottom = 102, kUnitsInch = 76, kUnitsMm = 77,
    kDownsample = 316, kDownsampleRes = 3086, kJpeg = 3189, kJpegQuality = 230, kCpName = 73, kCpWidth = 74,
    kCpHeight = 75, kDefaults = 104,
    // The handler's pages (resources/dialogs/tabs-*.dlg).
    kAlwaysEmbed = 3025, kSubject = 296, kSecure = 3016, kUseUserPassword = 3018, kUserPassword = 3007,
    kUserPassword2 = 3009, kAutoLinks = 3032, kAutoBookmarks = 3300, kSaveOnClose = 3095, kLicenceButton = 172,
};
enum { kGeneral = 0, kEmulation = 1, kQuality = 2 };

// The steps of a script run one per timer tick, each in the innermost modal loop open at
// that time (the sheet, or a dialog it opened).
std::vector<std::function<void()>> g_steps;
size_t g_next = 0;

void CALLBACK NextStep(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_next >= g_steps.size()) return;
    auto step = g_steps[g_next++];
    step();
    if (g_next < g_steps.size()) SetTimer(nullptr, 0, 1, NextStep);
}

HWND Sheet() { return GetActiveWindow(); }

HWND Page(int index) {
    HWND sheet = Sheet();
    SendMessageW(sheet, PSM_SETCURSEL, WPARAM(index), 0);
    return reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void Check(HWND dialog, int id, bool on) {
    if ((IsDlgButtonChecked(dialog, id) == BST_CHECKED) != on) SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

void Type(HWND dialog, int id, const char16_t* text) { SetDlgItemTextW(dialog, id, text); }

void Choose(HWND dialog, int id, LPARAM data) {
    HWND combo = GetDlgItem(dialog, id);
    const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        if (SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0) == data) {
            SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(combo));
            return;
        }
    ADD_FAILURE() << "no item with data " << data << " in control " << id;
}

void ChooseIndex(HWND dialog, int id, int index) {
    HWND combo = GetDlgItem(dialog, id);
    SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(combo));
}

void Press(int button) { PostMessageW(Sheet(), PSM_PRESSBUTTON, WPARAM(button), 0); }

class SheetTest : public InterfaceTest {
protected:
    void SetUp() override {
        if (!getenv("ORV_X11_SHEETS")) setenv("ORV2_HEADLESS", "1", 1);
        InterfaceTest::SetUp();
        name = kPrinter;
        // A handle that may change the printer's data: the settings are stored as the user's.
        PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ALL_ACCESS};
        ASSERT_TRUE(OpenPrinterW(name.data(), &printer, &admin));
    }
    void TearDown() override {
        if (printer) ClosePrinter(printer);
        InterfaceTest::TearDown();
    }

    // DocumentProperties with a prompt, the steps run inside the sheet; the answer.
    LONG Prompt(std::vector<std::function<void()>> steps, DWORD extra = 0, const XDM* in = nullptr) {
        g_steps = std::move(steps);
        g_next = 0;
        SetTimer(nullptr, 0, 1, NextStep);
        out.assign(sizeof(XDM), 0);
        DWORD mode = DM_PROMPT | DM_OUT_BUFFER | extra | (in ? DM_IN_BUFFER : 0);
        LONG answer = DocumentPropertiesW(nullptr, printer, name.data(), Out(), in ? const_cast<DEVMODEW*>(&in->dm) : nullptr,
                                          mode);
        EXPECT_EQ(g_next, g_steps.size()) << "every step ran";
        return answer;
    }
    DEVMODEW* Out() { return reinterpret_cast<DEVMODEW*>(out.data()); }
    const XDM& Result() const { return *reinterpret_cast<const XDM*>(out.data()); }
    static XDM Stored() {
        XDM xdm;
        ReadXdmFromRegistry(HKEY_CURRENT_USER, kPrinter, XDM_READ_FOUND_ONLY, &xdm);
        return xdm;
    }

    std::u16string name;
    HANDLE printer = nullptr;
    std::vector<BYTE> out;
};

TEST_F(SheetTest, EachPageGoesIntoTheCallersRecordAndTheUsersSettings) {
    LONG answer = Prompt({[] {
                              HWND page = Page(kGeneral);
                              Choose(page, kPaper, 5);  // Legal
                              Click(page, kLandscape);
                              Check(page, kSaveDirect, true);
                              Click(page, kActionExec);
                              Type(page, kExec, u"\"/bin/viewer\" %1");
                          },
                          [] {
                              HWND page = Page(kEmulation);
                              ChooseIndex(page, kResolution, 3);  // 600 dpi
                              Click(page, kUnitsMm);
                              Type(page, kMarginLeft, u"10");
                              Type(page, kMarginTop, u"5");
                              Type(page, kMarginRight, u"12.7");
                              Type(page, kMarginBottom, u"0");
                          },
                          [] {
                              HWND page = Page(kQuality);
                              Check(page, kDownsample, true);
                              Choose(page, kDownsampleRes, 150);
                              Check(page, kJpeg, true);
                              SendDlgItemMessageW(page, kJpegQuality, TBM_SETPOS, TRUE, 55);
                              Press(PSBTN_OK);
                          }});
    ASSERT_EQ(answer, IDOK);
    for (const XDM& xdm : {Result(), Stored()}) {
        SCOPED_TRACE(&xdm == &Result() ? "the caller's record" : "the user's settings");
        EXPECT_EQ(xdm.dm.dmPaperSize, 5);
        EXPECT_EQ(xdm.dm.dmOrientation, DMORIENT_LANDSCAPE);
        EXPECT_EQ(xdm.xp.ShowDlg, XDM_SHOW_SAVE);
        EXPECT_EQ(xdm.xp.PdfAction, XDM_ACTION_EXEC);
        EXPECT_STREQ(xdm.xp.Exec, "\"/bin/viewer\" %1");
        EXPECT_EQ(xdm.xp.Resolution, 600);
        EXPECT_EQ(xdm.xp.Units, 2);
        EXPECT_EQ(xdm.xp.MarginLeft, 393);  // 10 mm in thousandths of an inch, truncated
        EXPECT_EQ(xdm.xp.MarginTop, 196);
        EXPECT_EQ(xdm.xp.MarginRight, 500);
        EXPECT_EQ(xdm.xp.MarginBottom, 0);
        EXPECT_EQ(xdm.xp.Compression & (XDM_COMPRESS_DOWNSAMPLE | XDM_COMPRESS_JPEG),
                  XDM_COMPRESS_DOWNSAMPLE | XDM_COMPRESS_JPEG);
        EXPECT_EQ(xdm.xp.ResDownSamp, 150);
        EXPECT_EQ(xdm.xp.JpegQuality, 55);
    }
    EXPECT_EQ(Result().xp.Signature, 0x5456);

    // The next sheet starts from the stored values; a delayed action of 5 minutes.
    answer = Prompt({[] {
        HWND page = Page(kGeneral);
        EXPECT_EQ(IsDlgButtonChecked(page, kLandscape), BST_CHECKED);
        Check(page, kSaveDirect, false);
        Check(page, kDelayed, true);
        Type(page, kDelay, u"5");
        Press(PSBTN_OK);
    }});
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(Result().xp.ShowDlg, 0x49);
    EXPECT_EQ(Stored().xp.ShowDlg, 0x49);
}

// Browse... names the chosen program in the command by its native path, as the user knows
// it and types it, and that command is stored.
TEST_F(SheetTest, BrowseNamesTheProgramByItsNativePath) {
    const std::string program = machine.Root() + "/tools/archive";
    TestMachine::WriteFile(program, "#!/bin/sh\n");
    static std::u16string typed, command;
    typed = orv::Utf8ToWide(program);
    command.clear();
    orv::SetShellDialogScript([](HWND dialog) {
        SetDlgItemTextW(dialog, ORV_FILE_NAME_FIELD, typed.c_str());
        Click(dialog, IDOK);
    });
    const LONG answer = Prompt({[] {
        HWND page = Page(kGeneral);
        Check(page, kSaveDirect, true);
        Click(page, kActionExec);
        Click(page, kBrowse);
        WCHAR text[MAX_PATH] = {};
        GetDlgItemTextW(page, kExec, text, MAX_PATH);
        command = text;
        Press(PSBTN_OK);
    }});
    orv::SetShellDialogScript(nullptr);
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(orv::WideToUtf8(command), "\"" + program + "\" %1");
    EXPECT_EQ(std::string(Stored().xp.Exec), "\"" + program + "\" %1");
}

TEST_F(SheetTest, EditsAfterApplyAreKeptByOk) {
    LONG answer = Prompt({[] {
                              HWND page = Page(kGeneral);
                              Click(page, kLandscape);
                              Page(kQuality);  // a second own page made
                              SendMessageW(Sheet(), PSM_APPLY, 0, 0);
                          },
                          [] {
                              HWND page = Page(kGeneral);
                              Click(page, kPortrait);
                              ChooseIndex(Page(kEmulation), kResolution, 5);  // 1200 dpi
                              Press(PSBTN_OK);
                          }});
    ASSERT_EQ(answer, IDOK);
    EXPECT_EQ(Result().dm.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(Result().xp.Resolution, 1200);
    EXPECT_EQ(Stored().dm.dmOrientation, DMORIENT_PORTRAIT);
    EXPECT_EQ(Stored().xp.Resolution, 1200);
}

TEST_F(SheetTest, WrongValuesKeepTheSheetOpenAndCancelChangesNothing) {
    struct Case {
        const char* what;
        int page;
        int control;
        const char16_t* text;
    } cases[] = {
        {"a delay beyond 4096 minutes", kGeneral, kDelay, u"5000"},
        {"left and right margins wider than the paper", kEmulation, kMarginLeft, u"6"},
        {"a margin that is no number", kEmulation, kMarginTop, u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        static const Case* current;
        current = &c;
        LONG answer = Prompt({[] {
                                  HWND general = Page(kGeneral);
                                  Check(general, kDelayed, true);
                                  HWND page = Page(current->page);
                                  Click(page, kUnitsInch);
                                  Type(page, kMarginRight, u"4");  // with 6 in on the left: more than A4 or Letter
                                  Type(page, kMarginLeft, u"0");
                                  Type(page, current->control, current->text);
                                  Press(PSBTN_OK);
                              },
                              [] {
                                  // Still open, on the page with the wrong value.
                                  EXPECT_NE(Sheet(), nullptr);
                                  EXPECT_EQ(SendMessageW(Sheet(), PSM_HWNDTOINDEX,
                                                         SendMessageW(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0), 0),
                                            current->page);
                                  Press(PSBTN_CANCEL);
                              }});
        EXPECT_EQ(answer, IDCANCEL);
        EXPECT_EQ(Result().dm.dmSize, 0) << "the caller's record is left alone";
        EXPECT_EQ(Stored().xp.FieldMask & XDMF_MARGINLEFT, 0u);
    }
}

TEST_F(SheetTest, ACallerWithoutPermissionGetsTheRecordAndNothingIsStored) {
    // Told by the caller, or found out: a handle that may only print cannot change the
    // printer's data.
    HANDLE admin = printer;
    HANDLE user = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &user, nullptr));
    for (auto [handle, flag] : {std::pair{admin, DWORD(DM_NOPERMISSION)}, std::pair{user, DWORD(0)}}) {
        printer = handle;
        LONG answer = Prompt({[] {
                                 Click(Page(kGeneral), kLandscape);
                                 Press(PSBTN_OK);
                             }},
                             flag);
        ASSERT_EQ(answer, IDOK);
        EXPECT_EQ(Result().dm.dmOrientation, DMORIENT_LANDSCAPE);
        EXPECT_EQ(Stored().dm.dmFields & DM_ORIENTATION, 0u) << "nothing stored as the user's";
    }
    printer = admin;
    ClosePrinter(user);
}

// A custom paper made in the sheet's own dialog, with the resolution changed in the same
// sheet: the record keeps the paper in tenths of a millimetre, and a document printed
// with the stored settings by another program is recorded on that paper at that
// resolution.
TEST_F(SheetTest, ACustomPaperIsKeptInTenthsOfAMillimetreAndPrintedAtTheChosenResolution) {
    LONG answer = Prompt({[] { PostMessageW(Page(kGeneral), WM_COMMAND, MAKEWPARAM(kCustomPaper, BN_CLICKED), 0); },
                          [] {
                              HWND dialog = GetActiveWindow();
                              ASSERT_NE(dialog, nullptr);
                              Type(dialog, kCpName, u"Card");
                              Click(dialog, kUnitsMm);
                              Type(dialog, kCpWidth, u"100");
                              Type(dialog, kCpHeight, u"200");
                              PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
                          },
                          [] {
                              HWND general = Page(kGeneral);
                              WCHAR chosen[64] = {};
                              GetDlgItemTextW(general, kPaper, chosen, 64);
                              EXPECT_EQ(std::u16string(chosen), u"Card");
                              ChooseIndex(Page(kEmulation), kResolution, 3);  // 600 dpi
                              Press(PSBTN_OK);
                          }});
    ASSERT_EQ(answer, IDOK);
    const XDM& xdm = Result();
    EXPECT_GE(xdm.dm.dmPaperSize, 256);
    EXPECT_EQ(xdm.dm.dmFields & 0x1000Cu, 0x1000Cu);
    EXPECT_EQ(xdm.dm.dmPaperWidth, 1000);
    EXPECT_EQ(xdm.dm.dmPaperLength, 2000);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(xdm.dm.dmFormName)), u"Card");
    int dots[2] = {}, mm[2] = {};
    GetPaperSize(&xdm, xdm.xp.Resolution, dots, mm);
    EXPECT_EQ(dots[0], 2362) << "100 mm at 600 dpi";
    EXPECT_EQ(dots[1], 4724);
    EXPECT_EQ(mm[1], 200);

    // printdemo's own record names the orientation only: paper and resolution come from
    // the user's settings the sheet stored.
    std::u16string file;
    int status = -1;
    std::string printed;
    {
        test::TestDispatcher dispatcher;
        std::string command = "ORV2_ROOT='" + machine.Root() + "' " ORV_PRINTDEMO " --printer '" +
                              std::string(kPrinter, kPrinter + std::char_traits<char16_t>::length(kPrinter)) +
                              "' --pages 1 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_TRUE(pipe);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) printed.append(buffer, n);
        const int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        Sleep(50);
        file = dispatcher.HandedOver();
    }
    ASSERT_EQ(status, 0) << printed;
    std::string spool;
    ASSERT_TRUE(ToNativePath(file, spool));
    std::string dump;
    FILE* pipe = popen((std::string(ORV_VTDUMP) + " '" + spool + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) dump.append(buffer, n);
    pclose(pipe);
    EXPECT_NE(dump.find("resolution=600"), std::string::npos) << dump;
    EXPECT_NE(dump.find("paper=" + std::to_string(xdm.dm.dmPaperSize)), std::string::npos) << dump;
    EXPECT_NE(dump.find("size=2362x4724"), std::string::npos) << dump;
}

TEST_F(SheetTest, TheHandlerLibraryGetsTheRoomOfTheFreeSlotsAndTheAboutPageStandsInWithoutPages) {
    // Installed where the setup puts it: the driver folder of this driver version.
    TestMachine::WriteFile(machine.DriveC("Windows/System32/spool/drivers/w32x86/3/orvui2a.so"),
                           TestMachine::ReadFile(ORV_TEST_HANDLER));
    struct Case {
        const char* claim;
        int pages;  // tabs of the document sheet
    } cases[] = {{"0", 4}, {"2", 5}, {"99", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        setenv("ORV_TEST_HANDLER_CLAIM", c.claim, 1);
        unsetenv("ORV_TEST_HANDLER_DELETED");
        static int tabs;
        tabs = 0;
        LONG answer = Prompt({[] {
            tabs = int(SendMessageW(reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETTABCONTROL, 0, 0)),
                                    TCM_GETITEMCOUNT, 0, 0));
            Press(PSBTN_CANCEL);
        }});
        EXPECT_EQ(answer, IDCANCEL);
        EXPECT_STREQ(getenv("ORV_TEST_HANDLER_ROOM"), "13") << "16 slots less the three own pages";
        EXPECT_STREQ(getenv("ORV_TEST_HANDLER_MODE"), "3");
        EXPECT_EQ(tabs, c.pages);
        EXPECT_STREQ(getenv("ORV_TEST_HANDLER_DELETED"), "7") << "the handler is deleted with the sheet";
    }
    // The device sheet: the handler's pages alone, with all 16 slots. Though no own page
    // sets its result, the caller learns whether OK or Cancel closed it.
    setenv("ORV_TEST_HANDLER_CLAIM", "0", 1);
    g_steps = {[] { Press(PSBTN_OK); }};
    g_next = 0;
    SetTimer(nullptr, 0, 1, NextStep);
    EXPECT_TRUE(PrinterProperties(nullptr, printer));
    EXPECT_STREQ(getenv("ORV_TEST_HANDLER_ROOM"), "16");
    EXPECT_STREQ(getenv("ORV_TEST_HANDLER_MODE"), "2");
    g_steps = {[] { Press(PSBTN_CANCEL); }};
    g_next = 0;
    SetTimer(nullptr, 0, 1, NextStep);
    EXPECT_FALSE(PrinterProperties(nullptr, printer));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
}

// The handler library the setup installs gives its own pages: in the document sheet
// after the three own ones, all but the preview; in the device sheet its About page alone.
// What the user sets on them is kept and shown again by the next sheet.
TEST_F(SheetTest, TheHandlersPagesJoinTheSheetsAndKeepWhatTheUserSetsOnThem) {
    TestMachine::WriteFile(machine.DriveC("Windows/System32/spool/drivers/w32x86/3/orvui2a.so"),
                           TestMachine::ReadFile(ORV_HANDLER_LIBRARY));
    static std::vector<std::u16string> tabs;
    static std::u16string subject;
    auto readTabs = [] {
        tabs.clear();
        HWND control = reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETTABCONTROL, 0, 0));
        const int count = int(SendMessageW(control, TCM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            WCHAR text[128] = {};
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = 128;
            SendMessageW(control, TCM_GETITEMW, WPARAM(i), LPARAM(&item));
            tabs.emplace_back(text);
        }
    };
    // The page with the subject field, or null.
    auto infoPage = []() -> HWND {
        for (int i = 3; i < int(tabs.size()); ++i)
            if (HWND page = Page(i); GetDlgItem(page, kSubject)) return page;
        return nullptr;
    };
    constexpr int kAddPrinter = 211;  // the Settings page's "Add printer <name>..." button
    static std::u16string addPrinter;
    // The handler's pages make the sheet wider than the own pages' templates: the own
    // pages' group boxes still reach as near the right edge as they lie to the left one.
    static std::vector<std::string> shortBoxes;
    static int boxes = 0;
    shortBoxes.clear();
    boxes = 0;
    LONG answer = Prompt({[=] {
        for (int i = 0; i < 3; ++i) {
            HWND page = Page(i);
            RECT client{};
            GetClientRect(page, &client);
            for (HWND child = GetWindow(page, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) != BS_GROUPBOX) continue;
                RECT box{};
                GetWindowRect(child, &box);
                MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&box), 2);
                ++boxes;
                if (client.right - box.right != box.left)
                    shortBoxes.push_back("page " + std::to_string(i) + ": box " + std::to_string(box.left) + ".." +
                                         std::to_string(box.right) + " of " + std::to_string(client.right));
            }
            if (const char* dir = getenv("ORV_SCREENSHOT_DIR"); dir && UsingX11()) {
                UpdateWindow(Sheet());
                EXPECT_TRUE(SaveWindowImage(Sheet(), std::string(dir) + "/printer-page" + std::to_string(i) +
                                                         "-beside-the-handlers-pages.png"));
            }
        }
        readTabs();
        for (int i = 3; i < int(tabs.size()); ++i) {
            HWND page = Page(i);
            WCHAR text[128] = {};
            if (!GetDlgItemTextW(page, kAddPrinter, text, 128)) continue;
            addPrinter = text;
            if (const char* dir = getenv("ORV_SCREENSHOT_DIR"); dir && UsingX11()) {
                UpdateWindow(Sheet());
                EXPECT_TRUE(SaveWindowImage(Sheet(), std::string(dir) + "/printer-settings.png"));
            }
        }
        HWND page = infoPage();
        ASSERT_TRUE(page) << "no Document info page among the tabs";
        Type(page, kSubject, u"Quarterly figures");
        Press(PSBTN_OK);
    }});
    EXPECT_EQ(boxes, 6) << "General, Emulation and Quality hold six group boxes";
    EXPECT_TRUE(shortBoxes.empty()) << ::testing::PrintToString(shortBoxes);
    // The button names the printer whose settings it copies.
    EXPECT_NE(addPrinter.find(kPrinter), std::u16string::npos) << orv::WideToUtf8(addPrinter);
    EXPECT_EQ(answer, IDOK);
    WCHAR about[64] = {};
    LoadStringW(GetModuleHandleW(u"orvr232.dll"), IDS_ABOUT_CAPTION, about, 64);
    ASSERT_TRUE(about[0]);
    ASSERT_EQ(tabs.size(), 10u) << "three own pages and Fonts, Document info, Security, Links, Bookmarks, Settings, About";
    EXPECT_EQ(tabs.back(), std::u16string(about));

    answer = Prompt({[=] {
        readTabs();
        HWND page = infoPage();
        ASSERT_TRUE(page);
        WCHAR text[64] = {};
        GetDlgItemTextW(page, kSubject, text, 64);
        subject = text;
        Press(PSBTN_CANCEL);
    }});
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_EQ(subject, u"Quarterly figures");

    g_steps = {[=] {
        readTabs();
        Press(PSBTN_OK);
    }};
    g_next = 0;
    SetTimer(nullptr, 0, 1, NextStep);
    EXPECT_TRUE(PrinterProperties(nullptr, printer));
    EXPECT_EQ(tabs, std::vector<std::u16string>{about});
}

// OK stores what the user changed: a Bookmarks page only looked at leaves its stored
// values alone, one the user changed stores them.
TEST_F(SheetTest, OkStoresTheBookmarksPageOnlyWhenItChanged) {
    TestMachine::WriteFile(machine.DriveC("Windows/System32/spool/drivers/w32x86/3/orvui2a.so"),
                           TestMachine::ReadFile(ORV_HANDLER_LIBRARY));
    static int bookmarks;
    bookmarks = -1;
    auto find = [] {
        const HWND tabs = reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETTABCONTROL, 0, 0));
        for (int i = 0, n = int(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n && bookmarks < 0; ++i)
            if (GetDlgItem(Page(i), kAutoBookmarks)) bookmarks = i;
        ASSERT_GE(bookmarks, 0) << "no Bookmarks page";
    };
    auto stored = [] { return CPrinterKey(kPrinter, 0).ValueExists(u"HeadingFormats") != 0; };
    ASSERT_EQ(Prompt({[=] {
        find();
        Click(Page(kGeneral), kLandscape);
        Press(PSBTN_OK);
    }}),
              IDOK);
    EXPECT_EQ(Stored().dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_FALSE(stored()) << "the heading formats were stored though nobody changed them";
    ASSERT_EQ(Prompt({[] {
        Click(Page(bookmarks), kAutoBookmarks);
        Press(PSBTN_OK);
    }}),
              IDOK);
    EXPECT_TRUE(stored()) << "a change on the Bookmarks page was not stored";
}

// ---- how the pages look ------------------------------------------------------------------

// Controls whose text does not fit them: statics by their wrapped height, buttons,
// check boxes and radio buttons on one line beside their box.
std::vector<std::string> CutTexts(HWND dialog) {
    std::vector<std::string> cut;
    HDC dc = GetDC(dialog);
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        WCHAR cls[32] = {}, text[256] = {};
        GetClassNameW(child, cls, 32);
        GetWindowTextW(child, text, 256);
        const std::u16string kind = cls;
        if (!text[0] || (kind != u"Static" && kind != u"Button")) continue;
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        if (kind == u"Static" && (style & 0x1F) == SS_ICON) continue;
        RECT box{};
        GetClientRect(child, &box);
        HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(child, WM_GETFONT, 0, 0)));
        RECT need = box;
        const int type = style & 0x0F;
        bool fits = true;
        if (kind == u"Button" && type == BS_GROUPBOX) {
            SIZE size{};
            GetTextExtentPoint32W(dc, text, int(std::char_traits<char16_t>::length(text)), &size);
            fits = size.cx + 16 <= box.right;
        } else if (kind == u"Button" && type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON) {
            DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
            fits = need.right - need.left + 16 <= box.right;
        } else if (kind == u"Button") {
            DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE);
            fits = need.right - need.left + 4 <= box.right;
        } else {
            DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK);
            fits = need.bottom - need.top <= box.bottom && need.right - need.left <= box.right;
        }
        SelectObject(dc, old);
        if (!fits) cut.emplace_back(text, text + std::char_traits<char16_t>::length(text));
    }
    ReleaseDC(dialog, dc);
    return cut;
}

// Under an X server (label x11) the sheets are also saved as pictures for a person to look at,
// and both the document and the device sheet are dialogs to a window manager: they move and
// close, and are neither minimised nor maximised nor resized.
TEST_F(SheetTest, NoControlTextIsCutAndTheSheetsArePictured) {
    static std::string shots;
    if (const char* dir = getenv("ORV_SCREENSHOT_DIR")) shots = dir;
    static std::vector<std::string> cut;
    cut.clear();
    static std::vector<std::string> frames;
    frames.clear();
    auto frame = [] {
#ifdef ORV_X11_INPUT
        if (::Display* x = UsingX11() ? XOpenDisplay(nullptr) : nullptr) {
            frames.push_back(orv::test::FrameFunctions(x, Sheet()));
            XCloseDisplay(x);
        }
#endif
    };
    auto look = [](const char* name, HWND dialog, HWND window) {
        for (const std::string& text : CutTexts(dialog)) cut.push_back(std::string(name) + ": " + text);
        if (!shots.empty() && UsingX11()) {
            UpdateWindow(window);
            EXPECT_TRUE(SaveWindowImage(window, shots + "/printer-" + name + ".png")) << name;
        }
    };
    LONG answer = Prompt({frame,
                          [look] { look("general", Page(kGeneral), Sheet()); },
                          [look] { look("emulation", Page(kEmulation), Sheet()); },
                          [look] { look("quality", Page(kQuality), Sheet()); },
                          [look] { look("about", Page(3), Sheet()); },
                          [] { PostMessageW(Page(kGeneral), WM_COMMAND, MAKEWPARAM(kCustomPaper, BN_CLICKED), 0); },
                          [look] {
                              HWND dialog = GetActiveWindow();
                              look("custom-paper", dialog, dialog);
                              PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                          },
                          [] { Press(PSBTN_CANCEL); }});
    EXPECT_EQ(answer, IDCANCEL);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
    // The device sheet, as PrinterProperties shows it.
    g_steps = {frame, [] { Press(PSBTN_CANCEL); }};
    g_next = 0;
    SetTimer(nullptr, 0, 1, NextStep);
    PrinterProperties(nullptr, printer);
    EXPECT_EQ(g_next, g_steps.size()) << "every step ran";
#ifdef ORV_X11_INPUT
    if (UsingX11()) {
        EXPECT_EQ(frames, (std::vector<std::string>{"move close", "move close"}));
    }
#endif
}

#ifdef ORV_X11_INPUT
// ---- the keyboard alone ------------------------------------------------------------------

// Steps that may wait: each runs every tick until it answers true; one that never does
// fails the walk, naming what did not come, and closes the sheet.
std::deque<std::pair<std::string, std::function<bool()>>> g_waits;
std::chrono::steady_clock::time_point g_since;
UINT_PTR g_closing = 0;  // the timer that closes what a failed walk left open

void CALLBACK NextWait(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (g_waits.empty()) return;
    auto step = g_waits.front();
    g_waits.pop_front();
    if (step.second()) {
        g_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - g_since > std::chrono::seconds(30)) {
        ADD_FAILURE() << "did not come: " << step.first;
        g_waits.clear();
        // The sheet's own dialogs first, then the sheet, until its loop ends.
        g_closing = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) {
            const HWND active = GetActiveWindow();
            if (active && SendMessageW(active, PSM_GETTABCONTROL, 0, 0)) PostMessageW(active, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
            else if (active) PostMessageW(active, WM_COMMAND, IDCANCEL, 0);
        });
        return;
    } else {
        g_waits.push_front(step);
    }
    if (!g_waits.empty()) SetTimer(nullptr, 0, 10, NextWait);
}

std::string Describe(HWND control) {
    if (!control) return "nothing";
    WCHAR cls[64] = {}, text[128] = {};
    GetClassNameW(control, cls, 64);
    GetWindowTextW(control, text, 128);
    return WideToUtf8(cls) + " " + std::to_string(GetDlgCtrlID(control)) + " \"" + WideToUtf8(text) + "\"";
}

// A person at the keyboard walks a sheet: on every page Tab round all stops (each one
// visible, within the page and the sheet, and pictured), Shift+Tab back one, Ctrl+Tab to
// the next page, which has its focus on a control of its own; back on the first page the
// focus is where it was left. Up steps a number field with spin arrows. Escape closes.
struct Walker {
    ::Display* x = nullptr;
    std::string sheetName, shots;
    int pages = 0, page = 0;
    std::vector<HWND> stops;
    HWND leftOnFirst = nullptr, before = nullptr;
    int spinStepped = 0;

    static HWND Current() { return reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETCURRENTPAGEHWND, 0, 0)); }
    static HWND Tabs() { return reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETTABCONTROL, 0, 0)); }
    static int Index() { return int(SendMessageW(Tabs(), TCM_GETCURSEL, 0, 0)); }

    void Key(KeySym key, KeySym modifier = 0) {
        before = GetFocus();
        orv::test::PressKey(x, key, modifier);
    }
    void Then(std::string what, std::function<bool()> step) { g_waits.emplace_front(std::move(what), std::move(step)); }
    void Later(std::string what, std::function<bool()> step) { g_waits.emplace_back(std::move(what), std::move(step)); }

    bool InSight(HWND control) {
        RECT seen{};
        GetWindowRect(control, &seen);
        bool inSight = IsWindowVisible(control);
        for (HWND around = GetParent(control); inSight && around; around = GetParent(around)) {
            RECT r{};
            GetWindowRect(around, &r);
            inSight = IntersectRect(&seen, &seen, &r);
            if (around == Sheet()) break;
        }
        return inSight;
    }

    void Start() {
        Later("the sheet with the focus on a control", [this] {
            pages = int(SendMessageW(Tabs(), TCM_GETITEMCOUNT, 0, 0));
            return pages > 0 && GetFocus() && IsChild(Sheet(), GetFocus());
        });
        Later("the first Tab", [this] {
            TabOn();
            return true;
        });
    }
    // One Tab, then the stop it reaches is judged; the round ends at a stop seen before.
    void TabOn() {
        Key(XK_Tab);
        Then("Tab moving the focus on from " + Describe(before) + " on page " + std::to_string(page), [this] {
            const HWND now = GetFocus();
            if (now == before || !now) return false;
            if (std::find(stops.begin(), stops.end(), now) != stops.end()) {
                RoundDone(now);
                return true;
            }
            stops.push_back(now);
            EXPECT_TRUE(InSight(now)) << sheetName << " page " << page << ": " << Describe(now)
                                      << " is a Tab stop out of sight";
            UpdateWindow(Sheet());
            if (!shots.empty()) {
                EXPECT_TRUE(SaveWindowImage(Sheet(), shots + "/printer-walk-" + sheetName + "-" + std::to_string(page) +
                                                         "-" + std::to_string(stops.size()) + ".png"));
            }
            if (GetDlgCtrlID(now) == kDelay && IsWindowEnabled(now) && GetParent(now) == Current()) {
                StepSpin(now);
            } else {
                TabOn();
            }
            return true;
        });
    }
    // Up and Down on the buddy edit of spin arrows change its number by one.
    void StepSpin(HWND edit) {
        WCHAR text[32] = {};
        GetWindowTextW(edit, text, 32);
        const int was = std::stoi(WideToUtf8(text));
        Key(XK_Up);
        Then("Up stepping " + Describe(edit), [this, edit, was] {
            WCHAR now[32] = {};
            GetWindowTextW(edit, now, 32);
            if (WideToUtf8(now) != std::to_string(was + 1)) return false;
            ++spinStepped;
            Key(XK_Down);
            Then("Down stepping " + Describe(edit) + " back", [this, edit, was] {
                WCHAR back[32] = {};
                GetWindowTextW(edit, back, 32);
                if (WideToUtf8(back) != std::to_string(was)) return false;
                ++spinStepped;
                TabOn();
                return true;
            });
            return true;
        });
    }
    void RoundDone(HWND repeated) {
        // Shift+Tab from the first stop goes back to the last.
        const HWND last = stops.back();
        EXPECT_EQ(repeated, stops.front()) << sheetName << " page " << page;
        Key(XK_Tab, XK_Shift_L);
        Then("Shift+Tab back to " + Describe(last) + " on page " + std::to_string(page), [this, last] {
            if (GetFocus() != last) return false;
            if (page == 0) leftOnFirst = last;
            NextPage();
            return true;
        });
    }
    void NextPage() {
        const int next = (page + 1) % pages;
        Key(XK_Tab, XK_Control_L);
        Then("page " + std::to_string(next) + " after Ctrl+Tab", [this, next] {
            if (Index() != next || !IsWindowVisible(Current())) return false;
            const HWND f = GetFocus();
            EXPECT_TRUE(f && IsWindowVisible(f) && (IsChild(Current(), f) || f == Tabs()))
                << sheetName << " page " << next << " shown by Ctrl+Tab has the focus on " << Describe(f);
            page = next;
            stops.clear();
            if (next == 0) {
                EXPECT_EQ(f, leftOnFirst) << sheetName << ": the first page again has the focus on " << Describe(f);
                Key(XK_Escape);
                return true;
            }
            TabOn();
            return true;
        });
    }
};

TEST_F(SheetTest, AKeyboardWalkReachesEveryControlOfBothSheetsInSight) {
    if (!UsingX11()) GTEST_SKIP() << "the walk presses keys on an X server";
    TestMachine::WriteFile(machine.DriveC("Windows/System32/spool/drivers/w32x86/3/orvui2a.so"),
                           TestMachine::ReadFile(ORV_HANDLER_LIBRARY));
    // The minutes of a delayed save are a number field with spin arrows on the first page.
    static Walker walker;
    walker = Walker{};
    walker.x = XOpenDisplay(nullptr);
    ASSERT_NE(walker.x, nullptr);
    if (const char* dir = getenv("ORV_SCREENSHOT_DIR")) walker.shots = dir;

    walker.sheetName = "preferences";
    g_waits.clear();
    g_since = std::chrono::steady_clock::now();
    walker.Later("the delayed save switched on", [] {
        Check(Walker::Current(), kDelayed, true);
        return true;
    });
    walker.Start();
    SetTimer(nullptr, 0, 10, NextWait);
    EXPECT_EQ(Prompt({}), IDCANCEL) << "Escape closes Printing Preferences";
    EXPECT_TRUE(g_waits.empty());
    EXPECT_GE(walker.pages, 10);
    EXPECT_EQ(walker.spinStepped, 2) << "Up and Down stepped the minutes";

    walker.sheetName = "properties";
    walker.page = 0;
    walker.stops.clear();
    walker.leftOnFirst = nullptr;
    g_since = std::chrono::steady_clock::now();
    walker.Start();
    SetTimer(nullptr, 0, 10, NextWait);
    EXPECT_FALSE(PrinterProperties(nullptr, printer)) << "Escape cancels Printer Properties";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANCELLED));
    EXPECT_TRUE(g_waits.empty()) << "Escape closed Printer Properties before the walk's end";
    EXPECT_GE(walker.pages, 1);
    XCloseDisplay(walker.x);
}

// ---- keys on the pages: Enter, Apply, the password ---------------------------------------

// A person's keys on a sheet, each step waiting in the sheet's loop for what it needs.
class KeysTest : public SheetTest {
protected:
    void SetUp() override {
        SheetTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!UsingX11()) GTEST_SKIP() << "the keys are pressed on an X server";
        TestMachine::WriteFile(machine.DriveC("Windows/System32/spool/drivers/w32x86/3/orvui2a.so"),
                               TestMachine::ReadFile(ORV_HANDLER_LIBRARY));
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        g_waits.clear();
        g_closing = 0;
    }
    void TearDown() override {
        if (g_closing) KillTimer(nullptr, g_closing);
        if (x) XCloseDisplay(x);
        SheetTest::TearDown();
    }
    static void Wait(std::string what, std::function<bool()> step) {
        g_waits.emplace_back(std::move(what), std::move(step));
    }
    // Runs the steps waited for in the loop of the sheet that `open` shows; its answer.
    template <typename Open>
    auto Run(Open open) {
        g_since = std::chrono::steady_clock::now();
        SetTimer(nullptr, 0, 10, NextWait);
        auto answer = open();
        EXPECT_TRUE(g_waits.empty()) << "the sheet closed before: " << g_waits.front().first;
        g_waits.clear();
        return answer;
    }
    // The page of the sheet on show that holds control `id`, brought on show; null when none.
    static HWND PageWith(int id) {
        const HWND tabs = reinterpret_cast<HWND>(SendMessageW(Sheet(), PSM_GETTABCONTROL, 0, 0));
        for (int i = 0, n = int(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0)); i < n; ++i)
            if (HWND page = Page(i); GetDlgItem(page, id)) return page;
        return nullptr;
    }
    // The focus on a control as Tab puts it there, then a key pressed on the X server.
    void KeyOn(HWND page, int id, KeySym key) {
        SendMessageW(page, WM_NEXTDLGCTL, WPARAM(GetDlgItem(page, id)), TRUE);
        orv::test::PressKey(x, key);
    }
    void Picture(const std::string& name) {
        const char* dir = getenv("ORV_SCREENSHOT_DIR");
        if (!dir) return;
        const HWND shown = GetActiveWindow();
        UpdateWindow(shown);
        EXPECT_TRUE(SaveWindowImage(shown, std::string(dir) + "/" + name + ".png")) << name;
    }
    // The message boxes shown since the last call, but the one that says the page renderer
    // is not installed beside the test's driver (it draws no page of these sheets).
    static std::vector<std::string> Told() {
        std::vector<std::string> texts;
        for (const orv::MessageBoxRecord& box : orv::TakeMessageBoxes())
            if (box.text.find("orvdes2a") == std::string::npos) texts.push_back(box.text);
        return texts;
    }
    static std::u16string TextOf(HWND page, int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(page, id, text, 64);
        return text;
    }
    ::Display* x = nullptr;
};

// Enter on a push button of a page presses that button and the sheet stays; Enter in a
// field is OK. Custom... opens its dialog, Defaults puts the margins back, Licence opens
// the licence or says why it cannot.
TEST_F(KeysTest, EnterPressesTheFocusedButtonAndElsewhereIsOk) {
    static HWND sheet;
    Wait("Printing Preferences", [this] {
        if (!(sheet = Sheet()) || !IsWindowVisible(sheet)) return false;
        KeyOn(Page(kGeneral), kCustomPaper, XK_Return);
        return true;
    });
    Wait("the custom paper dialog after Enter on Custom...", [this] {
        const HWND dialog = GetActiveWindow();
        if (dialog == sheet || !GetDlgItem(dialog, kCpName) || !IsWindowVisible(dialog)) return false;
        Picture("printer-enter-custom-paper");
        orv::test::PressKey(x, XK_Escape);
        return true;
    });
    Wait("the sheet back after Escape in the custom paper dialog", [this] {
        if (GetActiveWindow() != sheet || !IsWindowVisible(sheet)) return false;
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW))) << "Custom... cancelled woke Apply";
        HWND page = Page(kEmulation);
        Click(page, kUnitsMm);
        Type(page, kMarginLeft, u"7");
        KeyOn(page, kDefaults, XK_Return);
        return true;
    });
    Wait("the margins back to their defaults after Enter on Defaults", [this] {
        HWND page = Page(kEmulation);
        if (TextOf(page, kMarginLeft) == u"7") return false;
        EXPECT_TRUE(IsWindowVisible(sheet)) << "Enter on Defaults closed the sheet";
        Picture("printer-enter-defaults");
        KeyOn(page, kMarginTop, XK_Return);
        return true;
    });
    EXPECT_EQ(Run([this] { return Prompt({}); }), IDOK) << "Enter in a margin is OK";
    EXPECT_NE(Stored().xp.MarginLeft, 7 * 1000 * 10 / 254) << "the margin typed before Defaults was stored";

    orv::RecordShellExecutes(true);
    Told();
    static std::vector<orv::ShellExecuteRecord> opened;
    static std::vector<std::string> said;
    Wait("Printer Properties", [this] {
        if (!(sheet = Sheet()) || !IsWindowVisible(sheet)) return false;
        HWND page = PageWith(kLicenceButton);
        EXPECT_NE(page, nullptr) << "no Licence button";
        if (page) KeyOn(page, kLicenceButton, XK_Return);
        return true;
    });
    Wait("the licence opened or its absence told after Enter on Licence", [this] {
        opened = orv::TakeShellExecutes();
        said = Told();
        if (opened.empty() && said.empty()) return false;
        EXPECT_TRUE(IsWindowVisible(sheet)) << "Enter on Licence closed the sheet";
        orv::test::PressKey(x, XK_Escape);
        return true;
    });
    EXPECT_FALSE(Run([this] { return PrinterProperties(nullptr, printer); })) << "Escape cancels, the sheet stayed till then";
    orv::RecordShellExecutes(false);
    const std::string told = !opened.empty() ? opened[0].file : !said.empty() ? said[0] : "";
    EXPECT_NE(told.find("icen"), std::string::npos) << told;
}

// Every page with values wakes Apply when one of them changes by the keys, and no page
// does when it is only shown: a check box, a field, each kind of control the pages hold.
TEST_F(KeysTest, AChangeOnEveryPageEnablesApply) {
    struct Change {
        const char* page;
        int control;
        KeySym key;
    };
    static const Change changes[] = {
        {"General", kSaveDirect, XK_space},   {"Emulation", kMarginLeft, XK_1},     {"Quality", kDownsample, XK_space},
        {"Fonts", kAlwaysEmbed, XK_space},    {"Document info", kSubject, XK_x},     {"Security", kSecure, XK_space},
        {"Links", kAutoLinks, XK_space},      {"Bookmarks", kAutoBookmarks, XK_space}, {"Settings", kSaveOnClose, XK_space},
    };
    static std::vector<std::string> woken;
    woken.clear();
    auto apply = [] { return GetDlgItem(Sheet(), ID_APPLY_NOW); };
    for (const Change& c : changes) {
        Wait(std::string("the ") + c.page + " page", [this, &c, apply] {
            HWND page = Sheet() ? PageWith(c.control) : nullptr;
            if (!page || !IsWindowVisible(page)) return false;
            EXPECT_FALSE(IsWindowEnabled(apply())) << c.page << ": Apply awake on showing the page";
            KeyOn(page, c.control, c.key);
            return true;
        });
        Wait(std::string("Apply woken by a change on ") + c.page, [this, &c, apply] {
            if (!IsWindowEnabled(apply())) return false;
            woken.push_back(c.page);
            if (&c == &changes[4]) Picture("printer-apply-woken");
            EXPECT_TRUE(SendMessageW(Sheet(), PSM_APPLY, 0, 0)) << c.page << ": Apply refused";
            return true;
        });
    }
    Wait("the last Apply", [this] {
        orv::test::PressKey(x, XK_Escape);
        return true;
    });
    EXPECT_EQ(Run([this] { return Prompt({}); }), IDOK) << "Escape after Apply keeps what was applied";
    EXPECT_EQ(woken.size(), std::size(changes)) << ::testing::PrintToString(woken);
}

// The program to run and its Browse... are greyed whenever its radio button is: with no
// automatic action (neither box ticked), and with the action fixed by the administrator; and
// greyed as a person sees it, not only to the window's state.
TEST_F(KeysTest, TheProgramToRunIsGreyedWithItsRadioButton) {
    struct State {
        const char* name;
        bool fixedAction;     // the administrator's PdfAction: the program, not to be changed
        int toggled;          // a box then switched by Space on it (0: none)
        KeySym letter;        // or by its letter with Alt
        bool runnable;
    };
    static const State states[] = {
        {"run after a delay", false, 0, 0, true},
        {"no automatic action", false, kDelayed, 0, false},
        {"no automatic action, by its letter", false, kDelayed, XK_r, false},
        {"saved at once", false, kSaveDirect, 0, true},
        {"the action fixed", true, 0, 0, false},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        CPrinterKey fixed(kPrinter, 1);
        ASSERT_TRUE(fixed.GetKey());
        if (state.fixedAction) fixed.SetDword(u"PdfAction", XDM_ACTION_EXEC);
        else fixed.DeleteValue(u"PdfAction");
        static HWND page;
        static const State* now;
        now = &state;
        Wait("the General page", [this] {
            if (!Sheet() || !(page = PageWith(kExec)) || !IsWindowVisible(page)) return false;
            Check(page, kDelayed, true);
            if (!now->fixedAction) KeyOn(page, kActionExec, XK_space);
            return true;
        });
        Wait("the program chosen", [this] {
            if (IsDlgButtonChecked(page, kActionExec) != BST_CHECKED) return false;
            if (now->letter) orv::test::PressKey(x, now->letter, XK_Alt_L);
            else if (now->toggled) KeyOn(page, now->toggled, XK_space);
            return true;
        });
        Wait("the box switched", [this] {
            if (now->toggled == kDelayed && IsDlgButtonChecked(page, kDelayed) == BST_CHECKED) return false;
            if (now->toggled == kSaveDirect && IsDlgButtonChecked(page, kSaveDirect) != BST_CHECKED) return false;
            const bool radio = IsWindowEnabled(GetDlgItem(page, kActionExec));
            EXPECT_EQ(radio, now->runnable) << "the radio button";
            for (int id : {kExec, kBrowse})
                EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, id)), radio) << "control " << id;
            Picture(std::string("printer-run-program-") + (now->runnable ? "enabled" : "greyed") +
                    (now->fixedAction ? "-fixed" : ""));
            orv::test::PressKey(x, XK_Escape);
            return true;
        });
        EXPECT_EQ(Run([this] { return Prompt({}); }), IDCANCEL);
    }
}

// "Ask for a password to open the document" with no password typed: OK says so, keeps the
// sheet on the empty field and stores nothing; the password typed twice then is stored.
TEST_F(KeysTest, ThePasswordAskedForIsTypedBeforeAnythingIsStored) {
    static std::vector<std::string> said;
    said.clear();
    Told();
    static HWND page;
    Wait("the Security page", [this] {
        if (!Sheet() || !(page = PageWith(kSecure)) || !IsWindowVisible(page)) return false;
        KeyOn(page, kSecure, XK_space);
        return true;
    });
    Wait("the password switch after Secure", [this] {
        const HWND ask = GetDlgItem(page, kUseUserPassword);
        if (!IsWindowVisible(ask) || !IsWindowEnabled(ask)) return false;
        KeyOn(page, kUseUserPassword, XK_space);
        return true;
    });
    Wait("the focus in the password after its switch", [this] {
        if (GetFocus() != GetDlgItem(page, kUserPassword)) return false;
        orv::test::PressKey(x, XK_Return);
        return true;
    });
    Wait("the message that the password is missing after Enter", [this] {
        for (const std::string& text : Told()) said.push_back(text);
        if (said.empty() || GetFocus() != GetDlgItem(page, kUserPassword)) return false;
        EXPECT_TRUE(IsWindowVisible(Sheet())) << "OK closed the sheet without the password";
        EXPECT_EQ(CPrinterKey(kPrinter, 0).GetDword(u"UseUserPassword", 7), 7u) << "stored without the password";
        Picture("printer-password-missing");
        for (KeySym key : {XK_o, XK_p, XK_e, XK_n, XK_Tab, XK_o, XK_p, XK_e, XK_n}) orv::test::PressKey(x, key);
        return true;
    });
    Wait("the password typed twice", [this] {
        if (TextOf(page, kUserPassword2) != u"open") return false;
        orv::test::PressKey(x, XK_Return);
        return true;
    });
    EXPECT_EQ(Run([this] { return Prompt({}); }), IDOK);
    ASSERT_EQ(said.size(), 1u);
    WCHAR missing[256] = {};
    LoadStringW(GetModuleHandleW(u"orvr232.dll"), IDS_USER_PASSWORD_MISSING, missing, 256);
    EXPECT_EQ(said[0], WideToUtf8(missing));
    CPrinterKey key(kPrinter, 0);
    EXPECT_EQ(key.GetDword(u"UseUserPassword", 7), 1u);
    std::u16string stored;
    EXPECT_TRUE(ReadSecret(key, u"UserPassword", &stored));
    EXPECT_EQ(stored, u"open");
}
#endif

}  // namespace
