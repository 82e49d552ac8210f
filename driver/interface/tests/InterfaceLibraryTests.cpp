// The printer interface library as the spooler uses it: a printer installed with it gets
// its printer data, device capabilities come from its table, and its settings and event
// entry points answer as the spooler and GDI expect.
#include <gtest/gtest.h>
#include <win/error.h>
#include <win/user.h>
#include <win/printdc.h>
#include <win/spool.h>
#include <win/spool.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "InterfaceFixture.h"
#include "TestMachine.h"
#include "Xdm.h"
#include "XdmRegistry.h"

using namespace orv;
using orv::test::InterfaceTest;
using orv::test::kPrinter;
using orv::test::TestMachine;

namespace {

// The fixture's SetUp has already added the printer, and nothing here writes printer data before
// it is read, so the values checked were put there by the installation itself.
TEST_F(InterfaceTest, InstallingThePrinterSetsItsSpoolerData) {
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer, nullptr));
    char16_t hook[64] = {};
    DWORD type = 0, needed = 0;
    // The size passed counts bytes, 128 for the 64 characters. The buffer starts zeroed, so a
    // shorter value stays terminated when it is turned into a string below.
    ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"SPLUserModePrinterDriver"), &type,
                              reinterpret_cast<LPBYTE>(hook), sizeof hook, &needed),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(std::u16string(hook), u"orvuser2.dll");
    DWORD paper = 0;
    ASSERT_EQ(GetPrinterDataW(printer, const_cast<LPWSTR>(u"DefaultPaperSize"), &type,
                              reinterpret_cast<LPBYTE>(&paper), sizeof paper, &needed),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(type, DWORD(REG_DWORD));
    // Letter is 1 and A4 is 9; either passes, so the test does not depend on which of them the
    // installation picks.
    EXPECT_TRUE(paper == 1 || paper == 9) << paper;
    ClosePrinter(printer);

    // Calls the entry point directly in the library the fixture loaded. The printer itself is not
    // deleted, only the library's answer to the event is checked.
    auto event = Export<PFN_DrvPrinterEvent>("DrvPrinterEvent");
    ASSERT_TRUE(event);
    EXPECT_TRUE(event(const_cast<LPWSTR>(kPrinter), PRINTER_EVENT_DELETE, 0, 0));
}

TEST_F(InterfaceTest, DeviceCapabilitiesAnswerFromTheTable) {
    // At 600 dpi DC_ENUMRESOLUTIONS answers 7, because 600 is already one of the listed
    // resolutions; the 400 and 100 dpi settings further down each add an eighth. DC_SIZE and
    // DC_EXTRA, 220 and 620, add up to the 840-byte record the other tests use.
    XDM at600 = Settings(600);
    struct Case {
        WORD capability;
        int answer;
    } cases[] = {
        {DC_BINS, 2},       {DC_BINNAMES, 2},    {DC_DUPLEX, 0},         {DC_SIZE, 220},     {DC_EXTRA, 620},
        {DC_TRUETYPE, 6},   {DC_ORIENTATION, 270}, {DC_COPIES, 1},       {DC_FILEDEPENDENCIES, 0},
        {DC_ENUMRESOLUTIONS, 7}, {DC_PAPERS, 55}, {DC_PAPERSIZE, 55},   {DC_PAPERNAMES, 55}, {DC_MINEXTENT, -1},
    };
    // A null output buffer asks for the answer alone, such as the number of entries a caller must
    // make room for.
    for (const Case& c : cases)
        EXPECT_EQ(DeviceCapabilitiesW(kPrinter, u"TEST1:", c.capability, nullptr, &at600.dm), c.answer) << c.capability;
    // This answer comes from the record passed in, so it is compared with that record's own
    // dmFields instead of a constant.
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, u"TEST1:", DC_FIELDS, nullptr, &at600.dm), int(at600.dm.dmFields));

    // Outputs: resolutions in ascending order with the current one in its place.
    for (auto [dpi, expected] : std::vector<std::pair<WORD, std::vector<LONG>>>{
             {400, {150, 300, 360, 400, 600, 720, 1200, 1440}}, {100, {100, 150, 300, 360, 600, 720, 1200, 1440}}}) {
        XDM settings = Settings(dpi);
        // Eight pairs fill 16 of the 32 slots. The -1 fill makes an entry the library failed to
        // write differ from every expected resolution.
        std::vector<LONG> pairs(32, -1);
        ASSERT_EQ(DeviceCapabilitiesW(kPrinter, u"TEST1:", DC_ENUMRESOLUTIONS, reinterpret_cast<LPWSTR>(pairs.data()),
                                      &settings.dm),
                  8);
        // Each resolution is an x and y pair of LONGs: in the first case 400 is entry 3, found at
        // slots 6 and 7.
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(pairs[2 * i], expected[i]);
            EXPECT_EQ(pairs[2 * i + 1], expected[i]);
        }
    }
    // There are 64 slots for 55 papers, so slot 55, the first after the last paper, shows whether
    // the library wrote too far.
    std::vector<WORD> papers(64, 0);
    ASSERT_EQ(DeviceCapabilitiesW(kPrinter, u"TEST1:", DC_PAPERS, reinterpret_cast<LPWSTR>(papers.data()), &at600.dm), 55);
    EXPECT_EQ(papers[0], 1);
    EXPECT_EQ(papers[55], 0) << "nothing past the count";
    // Holds exactly the 55 entries the count above promised; if the paper table grows, this size
    // and the expected counts must change with it.
    std::vector<POINT> sizes(55);
    DeviceCapabilitiesW(kPrinter, u"TEST1:", DC_PAPERSIZE, reinterpret_cast<LPWSTR>(sizes.data()), &at600.dm);
    EXPECT_EQ(sizes[8].x, 2100) << "A4 in tenths of a millimetre";
    // No dependent files: a buffer sized by the answer is left alone.
    char16_t untouched[2] = {u'x', u'y'};
    EXPECT_EQ(DeviceCapabilitiesW(kPrinter, u"TEST1:", DC_FILEDEPENDENCIES, untouched, &at600.dm), 0);
    EXPECT_EQ(untouched[0], u'x');
}

TEST_F(InterfaceTest, ConvertDevModeAndDocumentEventsAnswerAsTheSpoolerExpects) {
    auto convert = Export<PFN_DrvConvertDevMode>("DrvConvertDevMode");
    ASSERT_TRUE(convert);
    XDM in = Settings(1200);
    std::vector<BYTE> out(840);
    LONG size = 840;
    // (The library's last error is its own on this platform: only the answers are seen here.)
    EXPECT_FALSE(convert(const_cast<LPWSTR>(kPrinter), &in.dm, reinterpret_cast<PDEVMODEW>(out.data()), &size, CDM_CONVERT));
    // The size goes in as the room available and comes back as the room needed: 500 fails and
    // returns 840, which a caller can use to allocate and call again.
    size = 500;
    EXPECT_FALSE(convert(const_cast<LPWSTR>(kPrinter), &in.dm, reinterpret_cast<PDEVMODEW>(out.data()), &size,
                         CDM_DRIVER_DEFAULT));
    EXPECT_EQ(size, 840);
    size = 840;
    ASSERT_TRUE(convert(const_cast<LPWSTR>(kPrinter), &in.dm, reinterpret_cast<PDEVMODEW>(out.data()), &size,
                        CDM_DRIVER_DEFAULT));
    XDM result;
    // Copies a whole XDM, so the output vector must be at least that long.
    std::memcpy(&result, out.data(), sizeof result);
    EXPECT_EQ(result.dm.dmSize, 220);
    EXPECT_EQ(result.dm.dmDriverExtra, 620);
    EXPECT_EQ(result.xp.Signature, 0x5456);
    // The resolution comes from the input record, which Settings filled with 1200.
    EXPECT_EQ(result.xp.Resolution, 1200);

    using DocumentEvent = int (*)(HANDLE, HDC, int, ULONG, void*, ULONG, void*);
    // The signature is declared by hand and Export only casts to it, so the compiler cannot notice
    // a mismatch with the library.
    auto event = Export<DocumentEvent>("DrvDocumentEvent");
    ASSERT_TRUE(event);
    struct Filter {
        UINT cbSize, allocated, needed, returned;
        DWORD calls[3];
    } filter{sizeof(Filter), 1, 0, 0, {}};
    // With room for one entry the call still answers 1, but it reports three needed and returns
    // none instead of a partial list.
    EXPECT_EQ(event(nullptr, nullptr, 14, 0, nullptr, sizeof filter, &filter), 1);
    EXPECT_EQ(filter.needed, 3u);
    EXPECT_EQ(filter.returned, 0u);
    filter.allocated = 3;
    EXPECT_EQ(event(nullptr, nullptr, 14, 0, nullptr, sizeof filter, &filter), 1);
    // Two entries are written although three were asked for, so a reader of the list must go by
    // the returned count, not the needed one.
    EXPECT_EQ(filter.returned, 2u);
    EXPECT_EQ(filter.calls[0], 5u);
    EXPECT_EQ(filter.calls[1], 14u);
    // Starts as a non-null pointer so that the library's clearing of it can be seen.
    PDEVMODEW replacement = reinterpret_cast<PDEVMODEW>(&in);
    EXPECT_EQ(event(nullptr, nullptr, 1, 0, nullptr, sizeof replacement, &replacement), 1);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_EQ(event(nullptr, nullptr, 9, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(event(nullptr, nullptr, 99, 0, nullptr, 0, nullptr), 0);

    auto query = Export<BOOL (*)(void*)>("DevQueryPrintEx");
    ASSERT_TRUE(query);
    EXPECT_FALSE(query(nullptr));
}

TEST_F(InterfaceTest, DocumentPropertiesWithoutASheetAnswerThePrintersEffectiveSettings) {
    // The user's stored values for the printer lie under what the program asks for.
    XDM stored;
    InitXdmDefaults(kPrinter, &stored);
    // Only fields marked in the masks count as stored. Clearing dmFields and naming two private
    // fields leaves resolution and PDF action as the user's only choices.
    stored.dm.dmFields = 0;
    stored.xp.FieldMask = XDMF_RESOLUTION | XDMF_PDFACTION;
    stored.xp.Resolution = 720;
    stored.xp.PdfAction = XDM_ACTION_MAIL;
    SaveUserXdm(kPrinter, &stored);

    std::u16string name = kPrinter;
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &printer, nullptr));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0), 840);
    XDM in;
    InitXdmDefaults(kPrinter, &in);
    in.dm.dmFields = DM_ORIENTATION;
    // InitXdmDefaults also filled in a resolution; with the private mask cleared it must not
    // override the stored 720. Only the orientation is asked for.
    in.xp.FieldMask = 0;
    in.dm.dmOrientation = DMORIENT_LANDSCAPE;
    std::vector<BYTE> out(840);
    auto* result = reinterpret_cast<XDM*>(out.data());
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &result->dm, &in.dm, DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(result->xp.Signature, 0x5456);
    EXPECT_EQ(result->dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(result->xp.Resolution, 720);
    EXPECT_EQ(result->xp.PdfAction, XDM_ACTION_MAIL);
    // A program's record without our private part gets the public part back alone.
    DEVMODEW plain{};
    plain.dmSize = sizeof plain;
    plain.dmFields = DM_ORIENTATION;
    plain.dmOrientation = DMORIENT_LANDSCAPE;
    // Wipes the previous answer, which was landscape too, so the checks below can pass only on
    // what this call writes.
    std::fill(out.begin(), out.end(), 0xCC);
    ASSERT_EQ(DocumentPropertiesW(nullptr, printer, name.data(), &result->dm, &plain, DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(result->dm.dmDriverExtra, 0);
    EXPECT_EQ(result->dm.dmOrientation, DMORIENT_LANDSCAPE);
    // The sheets themselves are not offered yet.
    auto sheets = Export<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    ASSERT_TRUE(sheets);
    DOCUMENTPROPERTYHEADER header{};
    header.cbSize = sizeof header;
    header.hPrinter = printer;
    header.pszPrinterName = name.data();
    header.fMode = DM_PROMPT | DM_OUT_BUFFER;
    header.pdmOut = &result->dm;
    header.cbOut = 840;
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&header)), -1);
    // Without DM_PROMPT no sheet is asked for, which leaves the size as the reason for refusal:
    // 100 bytes cannot hold even the 220-byte public part.
    header.fMode = DM_OUT_BUFFER;
    header.cbOut = 100;
    EXPECT_EQ(sheets(nullptr, reinterpret_cast<LPARAM>(&header)), -1) << "a buffer too small is refused";
    ClosePrinter(printer);
}

}  // namespace
