// Printers through the spooler stand-in: a test driver, interface, hook and monitor are
// installed as a setup would, and the printer object, its device context, the printer and
// driver lists, the effective settings and the printer utilities read them back.
#include <gtest/gtest.h>
#include <win/msgbox.h>
#include <win/user.h>

#include <sys/wait.h>
#include <tchar.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "FoundationTest.h"
#include "Printer.h"
#include "PrinterList.h"
#include "PrinterUtil.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "StringUtil.h"
#include "TestPrinters.h"
#include "XdmRegistry.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;
using String = std::basic_string<TCHAR>;

constexpr LPCTSTR kPrinter = TEXT("Test Printer");

// Every test starts with one installed printer, "Test Printer", whose driver "Test Driver" lives
// in testgraf.dll on port TEST1:. The expected names below are these values read back.
class PrinterTest : public orv::test::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        // A fatal assertion inside a helper leaves just that helper. The wrapper makes SetUp stop
        // as well, so no printer is added when the libraries could not be installed.
        ASSERT_NO_FATAL_FAILURE(orv::test::InstallTestLibraries(
            machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR,
                      ORV_SPOOLER_TEST_HOOK}));
        ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Test Printer"));
    }
    // Returns a handle that the caller closes with ClosePrinter. A failed open is recorded with
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    static HANDLE Open(ACCESS_MASK access = PRINTER_ACCESS_USE) {
        HANDLE handle = nullptr;
        PRINTER_DEFAULTS defaults{nullptr, nullptr, access};
        EXPECT_TRUE(OpenPrinter(const_cast<LPTSTR>(kPrinter), &handle, &defaults));
        return handle;
    }
};

// The device values are the test driver's: A4 at 300 dpi with 1/6-inch margins.
TEST_F(PrinterTest, PrinterDcAnswersFromTheDriver) {
    CPrinterDC dc(kPrinter, 2, nullptr, nullptr);
    ASSERT_TRUE(dc.IsValid());
    ASSERT_NE(dc.GetDC(), nullptr);
    EXPECT_EQ(Utf8(dc.GetPort()), "TEST1:");
    SIZE size;
    POINT offset;
    dc.GetResolution(&size);
    EXPECT_EQ(size.cx, 300);
    EXPECT_EQ(size.cy, 300);
    // The numbers follow from A4 at 300 dpi: 210 mm gives 2480 dots and 297 mm gives 3507. A
    // margin of 1/6 inch is 50 dots, so the printable width is 2480 - 2 * 50 = 2380 and the height
    // 3507 - 100 = 3407.
    dc.GetPhysicalSize(&size);
    EXPECT_EQ(size.cx, 2480);
    EXPECT_EQ(size.cy, 3507);
    dc.GetPhysicalOffset(&offset);
    EXPECT_EQ(offset.x, 50);
    EXPECT_EQ(offset.y, 50);
    dc.GetPrintableSize(&size);
    EXPECT_EQ(size.cx, 2380);
    EXPECT_EQ(size.cy, 3407);
    // Both rectangles have their origin at the corner of the printable area, not of the sheet. The
    // paper therefore starts at -50 and ends at 2480 - 50 = 2430.
    RECT paper, printable;
    dc.GetPaperRect(&paper);
    dc.GetPrintableRect(&printable);
    EXPECT_EQ(paper.left, -50);
    EXPECT_EQ(paper.right, 2430);
    EXPECT_EQ(printable.bottom, 3407);
    short number = 0;
    SIZE device, micrometres;
    // The length is computed back from whole dots, so it is not exactly 210000: 2480 * 25400 / 300
    // = 209973.3, with the fraction dropped.
    dc.GetPaperInfo(&number, &device, &micrometres);
    EXPECT_EQ(number, 9);
    EXPECT_EQ(micrometres.cx, 209973);

    ASSERT_TRUE(dc.SetOrientation(DMORIENT_LANDSCAPE));
    dc.GetPhysicalSize(&size);
    EXPECT_EQ(size.cx, 3507);
    EXPECT_EQ(size.cy, 2480);

    // The outputs still hold 9 and 209973 from the valid printer, so the zeros below show that an
    // invalid object overwrites them rather than leaving them alone.
    CPrinterDC missing(TEXT("Nobody"), 2, nullptr, nullptr);
    EXPECT_FALSE(missing.IsValid());
    missing.GetPaperInfo(&number, &device, &micrometres);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(micrometres.cx, 0);  // no resolution, no length
    missing.GetPaperRect(&paper);
    EXPECT_EQ(paper.right, 0);
    EXPECT_TRUE(IsPrinterUsable(kPrinter));
    EXPECT_FALSE(IsPrinterUsable(TEXT("Nobody")));
}

TEST_F(PrinterTest, DetailsShareAndDevModes) {
    TCHAR driver[MAX_PATH], port[MAX_PATH], share[MAX_PATH], module[MAX_PATH];
    ASSERT_TRUE(GetPrinterDetails(kPrinter, driver, port, share, module));
    EXPECT_EQ(Utf8(driver), "Test Driver");
    EXPECT_EQ(Utf8(port), "TEST1:");
    EXPECT_EQ(Utf8(share), "");
    EXPECT_EQ(Utf8(module), "testgraf");
    // The buffer holds "testgraf" from the call above. An unknown printer must empty it, or a
    // caller that ignores the result would go on with the previous module.
    EXPECT_FALSE(GetPrinterDriverModule(TEXT("Nobody"), module));
    EXPECT_EQ(module[0], 0);

    ASSERT_TRUE(SetPrinterShare(kPrinter, TEXT("pdf")));
    ASSERT_TRUE(GetPrinterShareName(kPrinter, share));
    EXPECT_EQ(Utf8(share), "pdf");
    // A null share name ends the sharing, and the name then reads back as an empty string, not as
    // a failure.
    ASSERT_TRUE(SetPrinterShare(kPrinter, nullptr));
    ASSERT_TRUE(GetPrinterShareName(kPrinter, share));
    EXPECT_EQ(Utf8(share), "");

    // Writing the printer's settings takes administrative access, which the default of Open does
    // not ask for.
    HANDLE handle = Open(PRINTER_ALL_ACCESS);
    EXPECT_EQ(GetPrinterInfo(nullptr, 2, FALSE), nullptr);
    DEVMODE* copy = nullptr;
    // The function allocates the DEVMODE and the caller releases it with free. The same holds for
    // the global one read below.
    ASSERT_TRUE(CPrinter::GetDfltDevMode(handle, &copy, FALSE));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->dmSize, sizeof(DEVMODE));
    copy->dmOrientation = DMORIENT_LANDSCAPE;
    ASSERT_TRUE(CPrinter::SetGlobalDevMode(handle, copy, FALSE));
    ASSERT_TRUE(CPrinter::SetGlobalDevMode(handle, copy, FALSE));  // equal: nothing written
    DEVMODE* global = nullptr;
    ASSERT_TRUE(CPrinter::GetGlobalDevMode(handle, &global, FALSE));
    ASSERT_NE(global, nullptr);
    EXPECT_TRUE(EqualDevModes(global, copy));
    std::free(global);
    std::free(copy);
    ClosePrinter(handle);
    EXPECT_TRUE(BoxTexts().empty());
}

// Each value checked at the end has its own origin. The left margin is in the stored record alone,
// the top margin in the application's alone, and PdfAction in three places: 3 stored, 1 from the
// application, 2 fixed. The fixed one wins.
TEST_F(PrinterTest, EffectiveSettingsLayerSpoolerStoredApplicationAndFixed) {
    XDM stored;
    InitXdmDefaults(kPrinter, &stored);
    // Clearing dmFields keeps the stored record from contributing any DEVMODE member. Likewise,
    // FieldMask names the private members that count; the other defaults filled in by
    // InitXdmDefaults must not cover lower layers.
    stored.dm.dmFields = 0;
    stored.xp.FieldMask = XDMF_MARGINLEFT | XDMF_PDFACTION;
    stored.xp.MarginLeft = 100;
    stored.xp.PdfAction = 3;
    SaveUserXdm(kPrinter, &stored);
    {
        CRegistryKey fixed;
        TCHAR path[MAX_PATH];
        GetPrinterKeyPath(kPrinter, path);
        ASSERT_TRUE(fixed.Create(HKEY_CURRENT_USER, path));
        // A fixed value is a plain DWORD named after the setting, directly under the printer's
        // key.
        fixed.SetDword(TEXT("PdfAction"), 2);
    }
    XDM application;
    InitXdmDefaults(kPrinter, &application);
    application.dm.dmFields = DM_ORIENTATION;
    application.dm.dmOrientation = DMORIENT_LANDSCAPE;
    application.xp.FieldMask = XDMF_PDFACTION | XDMF_MARGINTOP;
    application.xp.PdfAction = 1;
    application.xp.MarginTop = 400;

    HANDLE handle = Open();
    XDM xdm;
    // The pointer is to the DEVMODE, yet the application's margin and action are found through it.
    // It must therefore point into a whole XDM; a copy of dm alone would not carry xp.
    GetPrinterXdm(handle, nullptr, kPrinter, &application.dm, &xdm);
    ClosePrinter(handle);
    EXPECT_EQ(xdm.dm.dmPaperSize, 9);  // the spooler's DEVMODE, another driver's
    EXPECT_EQ(xdm.dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(xdm.xp.MarginLeft, 100);
    EXPECT_EQ(xdm.xp.MarginTop, 400);
    EXPECT_EQ(xdm.xp.PdfAction, 2);
}

// The settings are kept between calls, never past a change: each change below, made by
// this process or by another one, shows in the very next reading; the program's own
// record is laid over what is kept, not kept with it.
TEST_F(PrinterTest, EffectiveSettingsFollowEveryChangeOfTheRegistry) {
    // One handle serves all the readings, so a change has to show without the printer being opened
    // again.
    HANDLE handle = Open();
    auto read = [&](const DEVMODE* application = nullptr) {
        XDM xdm;
        GetPrinterXdm(handle, nullptr, kPrinter, application, &xdm);
        return xdm;
    };
    auto saveMargin = [](SHORT margin) {
        XDM stored;
        InitXdmDefaults(kPrinter, &stored);
        stored.dm.dmFields = 0;
        stored.xp.FieldMask = XDMF_MARGINLEFT;
        stored.xp.MarginLeft = margin;
        SaveUserXdm(kPrinter, &stored);
    };
    // The child changes the registry while this process's memory stays untouched, so the parent
    // can learn of the change from the registry alone. _exit keeps the child from running the
    // remaining tests and the exit handlers it inherited. The status stays -1, and the caller's
    // check fails, if there is no child to wait for.
    auto inOtherProcess = [](const std::function<void()>& change) {
        pid_t child = fork();
        if (child == 0) {
            change();
            _exit(0);
        }
        int status = -1;
        waitpid(child, &status, 0);
        return status;
    };
    // Nothing is stored yet, so this is the default margin.
    EXPECT_EQ(read().xp.MarginLeft, 250);
    saveMargin(120);
    EXPECT_EQ(read().xp.MarginLeft, 120) << "this process's change";
    EXPECT_EQ(read().xp.MarginLeft, 120);
    ASSERT_EQ(inOtherProcess([&] { saveMargin(140); }), 0);
    EXPECT_EQ(read().xp.MarginLeft, 140) << "another process's change";
    ASSERT_EQ(inOtherProcess([] {
                  CRegistryKey fixed;
                  TCHAR path[MAX_PATH];
                  GetPrinterKeyPath(kPrinter, path);
                  if (fixed.Create(HKEY_CURRENT_USER, path)) fixed.SetDword(TEXT("PdfAction"), 2);
              }),
              0);
    EXPECT_EQ(read().xp.PdfAction, 2) << "a fixed value set by another process";

    XDM application;
    InitXdmDefaults(kPrinter, &application);
    application.dm.dmFields = DM_ORIENTATION;
    application.xp.FieldMask = XDMF_MARGINLEFT;
    // Two passes with different values, 302 for landscape and then 301 for portrait, catch a
    // result kept from the first record and returned for the second.
    for (SHORT orientation : {DMORIENT_LANDSCAPE, DMORIENT_PORTRAIT}) {
        application.dm.dmOrientation = orientation;
        application.xp.MarginLeft = SHORT(300 + orientation);
        XDM xdm = read(&application.dm);
        EXPECT_EQ(xdm.dm.dmOrientation, orientation);
        EXPECT_EQ(xdm.xp.MarginLeft, 300 + orientation);
    }
    EXPECT_EQ(read().xp.MarginLeft, 140) << "the program's record was kept";
    ClosePrinter(handle);
}

TEST_F(PrinterTest, PrinterAndDriverLists) {
    // Load leaves the rows selected, so the single printer is counted without a Select call.
    CPrinterList list;
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.GetSelectedCount(), 1);
    const PrinterRow* row = list.GetSelectedRow(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Utf8(row->name), "Test Printer");
    EXPECT_EQ(Utf8(row->driver), "Test Driver");
    EXPECT_EQ(Utf8(row->driverModule), "testgraf");
    EXPECT_EQ(Utf8(row->port), "TEST1:");
    EXPECT_EQ(row->server, nullptr);
    list.DeselectAll();
    EXPECT_EQ(list.SelectByDriver(TEXT("Other Driver")), 0);
    // The pointer starts out non-null to show that a failed GetSelected resets it.
    LPCTSTR name = TEXT("x");
    EXPECT_FALSE(list.GetSelected(0, &name, nullptr, nullptr));
    EXPECT_EQ(name, nullptr);
    // The search covers the selected rows, and its result is an index among them. The printer
    // exists but is deselected here, hence -1; once its driver module is selected again it is
    // found at 0, with case ignored.
    EXPECT_EQ(list.FindSelected(kPrinter), -1);
    EXPECT_EQ(list.SelectByDriverModule(TEXT("TESTGRAF")), 1);
    EXPECT_EQ(list.FindSelected(TEXT("test printer")), 0);

    CNtDriverList drivers;
    // Version 0 matches a driver of any version; another number must equal the installed one,
    // which is 3 here.
    EXPECT_TRUE(drivers.Contains(0, TEXT("test driver")));
    EXPECT_TRUE(drivers.Contains(3, TEXT("Test Driver")));
    EXPECT_FALSE(drivers.Contains(2, TEXT("Test Driver")));
    ASSERT_NE(drivers.GetFirst(), nullptr);
    EXPECT_EQ(drivers.GetNext(), nullptr);
    EXPECT_EQ(Utf8(GetInstalledDriverVersion()), "3");  // the product's driver is not installed
}

TEST_F(PrinterTest, DefaultPrinterPortsAndJobs) {
    // The returned string belongs to the caller, who frees it.
    LPTSTR port = GetWinIniPrinterPort(kPrinter);
    ASSERT_NE(port, nullptr);
    EXPECT_NE(Utf8(port).find("TEST1:"), std::string::npos);
    std::free(port);
    // Top-level windows hear of the change.
    static int changes = 0;
    WNDCLASS wc{};
    // A lambda can serve as a window procedure only if it captures nothing, which is why the
    // counter is static.
    wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_WININICHANGE) ++changes;
        return DefWindowProc(w, m, wp, lp);
    };
    wc.lpszClassName = TEXT("IniListener");
    RegisterClass(&wc);
    // Without a parent the popup is a top-level window and so receives broadcasts. No message loop
    // runs here, so the count is right only if the message is delivered before
    // SetWinIniDefaultPrinter returns.
    HWND listener = CreateWindowEx(0, TEXT("IniListener"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_TRUE(SetWinIniDefaultPrinter(kPrinter));
    EXPECT_EQ(changes, 1);
    DestroyWindow(listener);
    TCHAR text[MAX_PATH];
    // A bare printer name was completed with its driver and port, 28 characters in all. With TRUE
    // the text ends before the first comma, leaving the 12 characters of the name.
    EXPECT_GT(GetDefaultPrinterName(text, FALSE), 12);
    EXPECT_EQ(Utf8(text), "Test Printer,WINSPOOL,TEST1:");
    EXPECT_EQ(GetDefaultPrinterName(text, TRUE), 12);
    EXPECT_EQ(Utf8(text), "Test Printer");
    // Text that already has its driver and port is stored as given, even though no such printer is
    // installed.
    ASSERT_TRUE(SetWinIniDefaultPrinter(TEXT("Other,drv,LPT1:")));
    GetDefaultPrinterName(text, FALSE);
    EXPECT_EQ(Utf8(text), "Other,drv,LPT1:");
    EXPECT_TRUE(IsPortInstalled(TEXT("test1:")));
    EXPECT_FALSE(IsPortInstalled(TEXT("LPT9:")));

    // A job still queued is waited for no longer than asked; a job that is gone has ended.
    HANDLE handle = Open();
    std::u16string document = u"Report";
    DOC_INFO_1W doc{document.data(), nullptr, nullptr};
    DWORD job = StartDocPrinterW(handle, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(job, 0u);
    // The document is still open, so the job stays queued and both waits fail, whether for job
    // number 0 or for this job. EndDocPrinter has to come before the wait that is expected to
    // succeed.
    EXPECT_FALSE(WaitForPrinterJobs(kPrinter, 0, 0));
    EXPECT_FALSE(WaitForPrinterJobs(kPrinter, job, 300));
    EXPECT_TRUE(EndDocPrinter(handle));
    EXPECT_TRUE(WaitForPrinterJobs(kPrinter, job, 10000));
    ClosePrinter(handle);
}

TEST(PrinterUtilTest, PrefixesAndRectangles) {
    // The UNC form keeps two leading backslashes so that it remains a network path. The other
    // forms lose the whole prefix, including the "!" that marks a replacing rename in the list of
    // pending renames.
    EXPECT_EQ(StripLongPathPrefix(TEXT("\\\\?\\UNC\\server\\share\\f")), String(TEXT("\\\\server\\share\\f")));
    EXPECT_EQ(StripLongPathPrefix(TEXT("\\??\\C:\\x")), String(TEXT("C:\\x")));
    EXPECT_EQ(StripLongPathPrefix(TEXT("!\\??\\C:\\x")), String(TEXT("C:\\x")));
    EXPECT_EQ(StripLongPathPrefix(TEXT("\\\\?\\c:\\x")), String(TEXT("c:\\x")));
    EXPECT_EQ(StripLongPathPrefix(TEXT("C:\\x")), String(TEXT("C:\\x")));

    RECT source{0, 0, 100, 50}, target{0, 0, 200, 200}, out;
    // The smaller of the two scales applies: 200 / 100 = 2 against 200 / 50 = 4. The result is 200
    // by 100, centred in the height, so it runs from (200 - 100) / 2 = 50 to 150.
    FitRectKeepAspect(&source, &target, &out);
    EXPECT_EQ(out.left, 0);
    EXPECT_EQ(out.top, 50);
    EXPECT_EQ(out.right, 200);
    EXPECT_EQ(out.bottom, 150);
    RECT empty{10, 10, 10, 60};
    // The result keeps zero width and sits at the middle of the target, 200 / 2 = 100.
    FitRectKeepAspect(&empty, &target, &out);  // no width: no division by zero
    EXPECT_EQ(out.left, 100);
    EXPECT_EQ(out.right, 100);

    RECT box{0, 0, 40, 20};
    // The rectangle is moved in place and keeps its size: left is (200 - 40) / 2 = 80, top (200 -
    // 20) / 2 = 90, and right 80 + 40 = 120.
    CenterRect(&box, &target);
    EXPECT_EQ(box.left, 80);
    EXPECT_EQ(box.top, 90);
    EXPECT_EQ(box.right, 120);
}

}  // namespace
