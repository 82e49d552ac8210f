// The settings record: defaults, recognition and merging of every private layout from
// bytes laid out by hand, the public merge with its paper rules, and copying.
#include <gtest/gtest.h>
#include <win/codepage.h>
#include <win/msgbox.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CodePageText.h"
#include "FoundationTest.h"
#include "PaperList.h"
#include "Xdm.h"

namespace {


#ifdef UNICODE
constexpr bool kWide = true;
#else
constexpr bool kWide = false;
#endif

std::string DeviceText(const TCHAR* field, size_t count) {
    std::basic_string<TCHAR> text;
    for (size_t i = 0; i < count && field[i]; ++i) text.push_back(field[i]);
    return orv::test::Utf8(text.c_str());
}

// A DEVMODE of this build followed by a private part written at the given offsets.
class RecordBytes {
public:
    explicit RecordBytes(WORD extra) : bytes_(sizeof(DEVMODE) + extra, 0) {
        Dm()->dmSize = sizeof(DEVMODE);
        Dm()->dmDriverExtra = extra;
    }
    DEVMODE* Dm() { return reinterpret_cast<DEVMODE*>(bytes_.data()); }
    void U16(size_t offset, WORD v) {
        At(offset)[0] = static_cast<BYTE>(v);
        At(offset)[1] = static_cast<BYTE>(v >> 8);
    }
    void U32(size_t offset, DWORD v) {
        U16(offset, static_cast<WORD>(v));
        U16(offset + 2, static_cast<WORD>(v >> 16));
    }
    void Text(size_t offset, const char* text, bool wide) {
        for (size_t i = 0; text[i]; ++i)
            if (wide)
                U16(offset + 2 * i, static_cast<BYTE>(text[i]));
            else
                At(offset)[i] = static_cast<BYTE>(text[i]);
    }

private:
    BYTE* At(size_t offset) { return bytes_.data() + sizeof(DEVMODE) + offset; }
    std::vector<BYTE> bytes_;
};

// Offsets of one private layout as documented for it; -1 where it has no such field.
struct Layout {
    const char* name;
    int version;
    WORD extra;
    bool wide;
    int appName, mask, resolution, margin0, showDlg, compression, defaultFont, pathEscapes, autoEm, units, printerEm,
        resDownSamp, jpegQuality, pdfAction, exec;
};

constexpr Layout kCurrent{"V5", 5, 620, false, 4, 36, 40, 42, 50, 54, 56, 88, 90, 92, 94, 354, 356, 358, 360};
constexpr Layout kV4{"V4", 4, 356, false, 4, 36, 40, 42, 50, 54, 56, 88, 90, 92, 94, 354, -1, -1, -1};
constexpr Layout kV3{"V3", 3, 356, false, 4, 36, 40, 42, 50, 54, 56, 88, 90, 92, 94, 354, -1, -1, -1};
constexpr Layout kV3W{"V3 form W", 3, 680, true, 4, 68, 72, 74, 82, 86, 88, 152, 154, 156, 158, 678, -1, -1, -1};
constexpr Layout kV2{"V2", 2, 354, false, 4, 36, 40, 42, 50, 54, 56, 88, 90, 92, 94, -1, -1, -1, -1};
constexpr Layout kV2W{"V2 form W", 2, 678, true, 4, 68, 72, 74, 82, 86, 88, 152, 154, 156, 158, -1, -1, -1, -1};
constexpr Layout kV1{"V1", 1, 90, false, 4, 36, 40, 42, 50, 54, 56, 88, -1, -1, -1, -1, -1, -1, -1};
constexpr Layout kV1W{"V1 form W", 1, 154, true, 4, 68, 72, 74, 82, 86, 88, 152, -1, -1, -1, -1, -1, -1, -1};
constexpr Layout kV0{"V0", 0, 94, false, 2, 34, 38, 40, 48, -1, 60, -1, -1, -1, -1, -1, -1, -1, -1};
constexpr Layout kV0W{"V0W", 0, 158, true, 2, 66, 70, 72, 80, -1, 92, -1, -1, -1, -1, -1, -1, -1, -1};

// Lays out a full set of values; version 0 has no version word (its name must be empty).
RecordBytes Lay(const Layout& l, DWORD mask = 0xFFFF) {
    RecordBytes r(l.extra);
    r.U16(0, 0x5456);
    if (l.version) {
        r.U16(2, static_cast<WORD>(l.version));
        r.Text(l.appName, "Writer", l.wide);
    }
    r.U32(l.mask, mask);
    r.U16(l.resolution, 600);
    for (int i = 0; i < 4; ++i) r.U16(l.margin0 + 2 * i, static_cast<WORD>(100 * (i + 1)));
    r.U16(l.showDlg, 0x32);
    if (l.compression >= 0) r.U16(l.compression, 0x19);
    r.Text(l.defaultFont, "Courier", l.wide);
    if (l.pathEscapes >= 0) r.U16(l.pathEscapes, 0);
    if (l.autoEm >= 0) r.U16(l.autoEm, 1);
    if (l.units >= 0) r.U16(l.units, 2);
    if (l.printerEm >= 0) r.Text(l.printerEm, "LaserJet", l.wide);
    if (l.resDownSamp >= 0) r.U16(l.resDownSamp, 150);
    if (l.jpegQuality >= 0) r.U16(l.jpegQuality, 50);
    if (l.pdfAction >= 0) r.U16(l.pdfAction, 3);
    if (l.exec >= 0) r.Text(l.exec, "mailer", false);
    return r;
}

class XdmTest : public orv::test::IdentityTest {
protected:
    void SetUp() override {
        orv::test::IdentityTest::SetUp();
        CustomPapers().Load(FALSE);
    }
    void TearDown() override {
        CustomPapers().Clear();
        orv::test::IdentityTest::TearDown();
    }
    XDM Defaults() {
        XDM xdm;
        InitXdmDefaults(TEXT("Printer"), &xdm);
        return xdm;
    }
};

TEST_F(XdmTest, DefaultsFollowTheTables) {
    XDM xdm;
    InitXdmDefaults(TEXT("\\\\server\\Office"), &xdm);
    EXPECT_EQ(DeviceText(reinterpret_cast<TCHAR*>(xdm.dm.dmDeviceName), CCHDEVICENAME), "Office");
    EXPECT_EQ(xdm.dm.dmSize, kWide ? 220 : 156);
    EXPECT_EQ(xdm.dm.dmDriverExtra, 620);
    EXPECT_EQ(xdm.dm.dmPaperSize, 9);  // the resources' default paper
    EXPECT_EQ(xdm.dm.dmFields, 0x66E03u | DM_FORMNAME);
    EXPECT_EQ(DeviceText(reinterpret_cast<TCHAR*>(xdm.dm.dmFormName), CCHFORMNAME), "A4");
    EXPECT_EQ(xdm.dm.dmScale, 100);
    EXPECT_EQ(xdm.dm.dmCopies, 1);
    EXPECT_EQ(xdm.dm.dmBitsPerPel, 24u);
    // The private part's first bytes read "VT", and version 5.
    const BYTE* part = reinterpret_cast<const BYTE*>(&xdm) + xdm.dm.dmSize;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(part), 2), "VT");
    EXPECT_EQ(part[2], 5);
    EXPECT_EQ(xdm.xp.FieldMask, 0x7EFFu);
    EXPECT_EQ(xdm.xp.Compression, 0x71);
    EXPECT_EQ(xdm.xp.Resolution, 300);
    EXPECT_EQ(xdm.xp.MarginBottom, 250);
    EXPECT_EQ(xdm.xp.Exec[0], 0);
    EXPECT_STRNE(xdm.xp.AppName, "");  // the test program's own name

    InitXdmDefaults(TEXT("\\\\server"), &xdm);
    EXPECT_EQ(xdm.dm.dmDeviceName[0], 0);

    WORD size = 0;
    int version = 0;
    EXPECT_EQ(GetXdmPrivateVersion(&xdm.dm, &size, &version), 1);
    EXPECT_EQ(size, 620);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(GetXdmPrivateVersion(nullptr, &size, &version), 0);
}

TEST_F(XdmTest, SystemProcessesAreNeverTheApplication) {
    for (const char* name : {"csrss", "EXPLORER", "RunDll32", "spoolss"}) EXPECT_TRUE(IsSystemProcessName(name)) << name;
    for (const char* name : {"spools", "rundll", "winword"}) EXPECT_FALSE(IsSystemProcessName(name)) << name;
}

// Each private layout of this build, laid out by hand, merges the fields of its version.
TEST_F(XdmTest, EveryPrivateVersionMergesItsFields) {
    std::vector<Layout> layouts = {kCurrent, kV4, kV3, kV3W};
    if (kWide)
        layouts.insert(layouts.end(), {kV2W, kV1W, kV0W});
    else
        layouts.insert(layouts.end(), {kV2, kV1, kV0});
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        RecordBytes bytes = Lay(l);
        WORD size = 0;
        int version = -1;
        ASSERT_EQ(GetXdmPrivateVersion(bytes.Dm(), &size, &version), 1);
        EXPECT_EQ(version, l.version);
        EXPECT_EQ(size, l.extra);

        XDM xdm = Defaults();
        const XDM before = xdm;
        MergeDevModeIntoXdm(bytes.Dm(), &xdm);
        const XdmPrivate& p = xdm.xp;
        EXPECT_STREQ(p.AppName, l.version ? "Writer" : before.xp.AppName);
        EXPECT_EQ(p.Resolution, 600);
        EXPECT_EQ(p.MarginLeft, 100);
        EXPECT_EQ(p.MarginTop, 200);
        EXPECT_EQ(p.MarginRight, 300);
        EXPECT_EQ(p.MarginBottom, 400);
        EXPECT_EQ(p.ShowDlg, 0x32);
        EXPECT_STREQ(p.DefaultFont, "Courier");
        EXPECT_EQ(p.Compression, l.compression >= 0 ? 0x19 : before.xp.Compression);
        EXPECT_EQ(p.PathEscapes, l.pathEscapes >= 0 ? 0 : 1);
        EXPECT_EQ(p.AutoEm, l.autoEm >= 0 ? 1 : 0);
        EXPECT_EQ(p.Units, l.units >= 0 ? 2 : 1);
        EXPECT_STREQ(p.PrinterEm, l.printerEm >= 0 ? "LaserJet" : "");
        EXPECT_EQ(p.ResDownSamp, l.resDownSamp >= 0 ? 150 : 96);
        EXPECT_EQ(p.JpegQuality, l.jpegQuality >= 0 ? 50 : 75);
        EXPECT_EQ(p.PdfAction, l.pdfAction >= 0 ? 3 : 1);
        EXPECT_STREQ(p.Exec, l.exec >= 0 ? "mailer" : "");
        EXPECT_EQ(p.FieldMask & XDMF_EXEC, l.exec >= 0 ? XDMF_EXEC : 0u);
    }
}

// A record stored while the code page was the legacy one of the user's language reads right
// once the code page is UTF-8: its 8-bit texts become the same characters in UTF-8.
TEST_F(XdmTest, TextsOfARecordStoredUnderTheLegacyPageReadRightUnderUtf8) {
    const char* locale = std::getenv("LC_ALL");
    const std::string saved = locale ? locale : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    orv::SetAnsiCodePage(CP_UTF8);
    RecordBytes bytes = Lay(kCurrent);
    bytes.Text(kCurrent.exec, "C:\\J\xF6rg\\mail.exe", false);            // stored under 1252
    bytes.Text(kCurrent.printerEm, "Dr\xC3\xBC" "cker \xE6\x97\xA5", false);  // stored under UTF-8
    XDM xdm = Defaults();
    MergeDevModeIntoXdm(bytes.Dm(), &xdm);
    EXPECT_STREQ(xdm.xp.Exec, "C:\\J\xC3\xB6rg\\mail.exe");
    EXPECT_STREQ(xdm.xp.PrinterEm, "Dr\xC3\xBC" "cker \xE6\x97\xA5");
    orv::SetAnsiCodePage(0);
    if (locale) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
}

TEST_F(XdmTest, UnrecognisedPrivatePartsMergeThePublicFieldsOnly) {
    RecordBytes v3(400);  // version 3 of a size it never had
    v3.U16(0, 0x5456);
    v3.U16(2, 3);
    RecordBytes named = Lay(kWide ? kV0W : kV0);  // version 0 whose name is not empty
    named.Text(2, "AB", kWide);
    RecordBytes otherBuild = Lay(kWide ? kV0 : kV0W);
    RecordBytes foreign(64);
    foreign.U16(0, 0x1234);
    for (RecordBytes* r : {&v3, &named, &otherBuild, &foreign}) {
        WORD size = 1;
        int version = 0;
        EXPECT_EQ(GetXdmPrivateVersion(r->Dm(), &size, &version), 1);
        EXPECT_EQ(version, -1);
        EXPECT_EQ(size, 0);
        r->Dm()->dmFields = DM_ORIENTATION;
        r->Dm()->dmOrientation = DMORIENT_LANDSCAPE;
        XDM xdm = Defaults();
        MergeDevModeIntoXdm(r->Dm(), &xdm);
        EXPECT_EQ(xdm.dm.dmOrientation, DMORIENT_LANDSCAPE);
        EXPECT_EQ(xdm.xp.Resolution, 300);
        EXPECT_EQ(xdm.xp.MarginLeft, 250);
    }
    // An older, shorter public part is not a DEVMODE of this build: nothing merges.
    RecordBytes old(0);
    old.Dm()->dmSize = 148;
    old.Dm()->dmFields = DM_ORIENTATION;
    old.Dm()->dmOrientation = DMORIENT_LANDSCAPE;
    XDM xdm = Defaults();
    MergeDevModeIntoXdm(old.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmOrientation, DMORIENT_PORTRAIT);
}

TEST_F(XdmTest, PrivateMergeFollowsTheMaskAndPassesOverValuesNoRecordMeans) {
    // Only ShowDlg marked, and 0: it becomes 1; nothing else changes.
    RecordBytes showOnly = Lay(kCurrent, XDMF_SHOWDLG);
    showOnly.U16(50, 0);
    showOnly.Text(4, "\0", false);
    XDM xdm = Defaults();
    XDM before = xdm;
    xdm.xp.ShowDlg = 2;
    MergeDevModeIntoXdm(showOnly.Dm(), &xdm);
    EXPECT_EQ(xdm.xp.ShowDlg, 1);
    EXPECT_EQ(xdm.xp.Resolution, before.xp.Resolution);
    EXPECT_STREQ(xdm.xp.DefaultFont, before.xp.DefaultFont);

    // Zero resolution, margins below 0, unknown units, no down-sampling target and a
    // JPEG quality outside 1-100 are refused; the destination keeps its own values.
    struct Case {
        size_t offset;
        WORD value;
        int (*read)(const XdmPrivate&);
        int kept;
    } cases[] = {
        {40, 0, [](const XdmPrivate& p) { return int(p.Resolution); }, 300},
        {40, 60000, [](const XdmPrivate& p) { return int(p.Resolution); }, 300},
        {42, 0xFFF6, [](const XdmPrivate& p) { return int(p.MarginLeft); }, 250},
        {92, 3, [](const XdmPrivate& p) { return int(p.Units); }, 1},
        {354, 0, [](const XdmPrivate& p) { return int(p.ResDownSamp); }, 96},
        {356, 0, [](const XdmPrivate& p) { return int(p.JpegQuality); }, 75},
        {356, 101, [](const XdmPrivate& p) { return int(p.JpegQuality); }, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        RecordBytes bad = Lay(kCurrent);
        bad.U16(c.offset, c.value);
        bad.Dm()->dmFields = DM_PAPERSIZE;
        bad.Dm()->dmPaperSize = 300;  // unknown custom paper without sizes: not taken
        xdm = Defaults();
        MergeDevModeIntoXdm(bad.Dm(), &xdm);
        EXPECT_EQ(c.read(xdm.xp), c.kept);
        EXPECT_EQ(xdm.dm.dmPaperSize, 9);
        EXPECT_EQ(xdm.xp.MarginTop, 200);  // the sound fields still merge
    }

    // The highest custom resolution the settings page offers is a sound value.
    RecordBytes high = Lay(kCurrent);
    high.U16(40, 2400);
    xdm = Defaults();
    MergeDevModeIntoXdm(high.Dm(), &xdm);
    EXPECT_EQ(xdm.xp.Resolution, 2400);
}

TEST_F(XdmTest, PaperNumbersOutsideTheTablesAreNotTaken) {
    for (short paper : {short(-5), short(0), short(56), short(255), short(300)}) {
        RecordBytes r(0);
        r.Dm()->dmFields = DM_PAPERSIZE;
        r.Dm()->dmPaperSize = paper;
        XDM xdm = Defaults();
        MergeDevModeIntoXdm(r.Dm(), &xdm);
        EXPECT_EQ(xdm.dm.dmPaperSize, 9) << paper;
        int size[2], mm[2];
        xdm.dm.dmPaperSize = paper;  // a record that holds one anyway reads as the default paper
        GetPaperSize(&xdm, 300, size, mm);
        EXPECT_EQ(size[0], 2480) << paper;
        EXPECT_EQ(mm[1], 297) << paper;
    }
    RecordBytes legal(0);
    legal.Dm()->dmFields = DM_PAPERSIZE | DM_ORIENTATION;
    legal.Dm()->dmPaperSize = 5;
    legal.Dm()->dmOrientation = 3;
    XDM xdm = Defaults();
    MergeDevModeIntoXdm(legal.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, 5);
    EXPECT_EQ(DeviceText(reinterpret_cast<TCHAR*>(xdm.dm.dmFormName), CCHFORMNAME), "Legal");
    EXPECT_EQ(xdm.dm.dmOrientation, DMORIENT_PORTRAIT);
}

// A program's public fields win over the private part it carries: the one of the two
// resolution fields it changed, as asked where a user could set it, else the next finer
// listed; the public fields then say what is used. Records of our layout (private
// resolution 300, or a custom one) and bare public parts, laid out by hand.
TEST_F(XdmTest, TheResolutionAProgramAsksInThePublicFieldsIsTakenAsAskedOrTheNextFiner) {
    struct Case {
        const char* what;
        bool ours;
        WORD privateResolution;
        DWORD fields;
        short quality, vertical;
        WORD expected;
    } cases[] = {
        {"quality changed, vertical left", true, 300, DM_PRINTQUALITY | DM_YRESOLUTION, 600, 300, 600},
        {"vertical changed, quality left", true, 300, DM_PRINTQUALITY | DM_YRESOLUTION, 300, 1200, 1200},
        {"quality alone", true, 300, DM_PRINTQUALITY, 150, 0, 150},
        {"both, bare", false, 0, DM_PRINTQUALITY | DM_YRESOLUTION, 600, 600, 600},
        {"a label printer's, not listed", false, 0, DM_PRINTQUALITY | DM_YRESOLUTION, 203, 203, 203},
        {"between two listed", false, 0, DM_PRINTQUALITY, 1000, 0, 1000},
        {"the least a user may set", false, 0, DM_PRINTQUALITY, 72, 0, 72},
        {"below it: the coarsest listed", false, 0, DM_PRINTQUALITY, 50, 0, 150},
        {"beyond the finest a user may set", false, 0, DM_YRESOLUTION, 5000, 5000, 2400},
        {"a quality level, not a resolution", true, 600, DM_PRINTQUALITY, -4, 0, 600},
        {"not marked", true, 600, 0, 1200, 1200, 600},
        {"beside the user's own resolution", true, 200, DM_PRINTQUALITY, 210, 0, 210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes record = c.ours ? Lay(kCurrent) : RecordBytes(0);
        if (c.ours) record.U16(40, c.privateResolution);
        DEVMODE* dm = record.Dm();
        dm->dmFields = c.fields;
        dm->dmPrintQuality = c.quality;
        dm->dmYResolution = c.vertical;
        XDM xdm = Defaults();
        MergeDevModeIntoXdm(dm, &xdm);
        EXPECT_EQ(xdm.xp.Resolution, c.expected);
        EXPECT_EQ(xdm.dm.dmPrintQuality, short(c.expected));
        EXPECT_EQ(xdm.dm.dmYResolution, short(c.expected));
    }
}

// What the printer cannot do is changed to what it can (one copy) or refused (a colour
// setting that is neither colour nor monochrome).
TEST_F(XdmTest, CopiesAndColourAreWhatThePrinterCanDo) {
    struct Case {
        DWORD fields;
        short copies, colour;
        short expectedCopies, expectedColour;
    } cases[] = {
        {DM_COPIES | DM_COLOR, 3, DMCOLOR_MONOCHROME, 1, DMCOLOR_MONOCHROME},
        {DM_COPIES | DM_COLOR, 0, 7, 1, DMCOLOR_COLOR},
        {DM_COLOR, 1, DMCOLOR_COLOR, 1, DMCOLOR_COLOR},
    };
    for (const Case& c : cases) {
        RecordBytes record(0);
        record.Dm()->dmFields = c.fields;
        record.Dm()->dmCopies = c.copies;
        record.Dm()->dmColor = c.colour;
        XDM xdm = Defaults();
        MergeDevModeIntoXdm(record.Dm(), &xdm);
        EXPECT_EQ(xdm.dm.dmCopies, c.expectedCopies) << c.copies;
        EXPECT_EQ(xdm.dm.dmColor, c.expectedColour) << c.colour;
    }
}

TEST_F(XdmTest, CustomPapersAreFoundByNameThenNumberAndForeignSizesAreConverted) {
    PaperEntry card{0, TEXT("Card"), 100000, 150000, 2};
    PaperEntry poster{0, TEXT("Poster"), 500000, 700000, 2};
    ASSERT_TRUE(CustomPapers().SaveEntry(&card));
    ASSERT_TRUE(CustomPapers().SaveEntry(&poster));
    ASSERT_NE(card.number, poster.number);

    // Our record naming "Poster" under the number of "Card" gets the poster.
    RecordBytes ours = Lay(kCurrent, XDMF_RESOLUTION);
    ours.U16(40, 300);
    ours.Dm()->dmFields = DM_PAPERSIZE | DM_FORMNAME;
    ours.Dm()->dmPaperSize = card.number;
    StrCopyBounded(reinterpret_cast<TCHAR*>(ours.Dm()->dmFormName), CCHFORMNAME, TEXT("Poster"));
    XDM xdm = Defaults();
    MergeDevModeIntoXdm(ours.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, poster.number);
    EXPECT_EQ(xdm.dm.dmPaperWidth, 5000);  // 500 mm in tenths of a millimetre
    EXPECT_EQ(xdm.dm.dmPaperLength, 7000);
    EXPECT_EQ(DeviceText(reinterpret_cast<TCHAR*>(xdm.dm.dmFormName), CCHFORMNAME), "Poster");

    // By number alone.
    ours.Dm()->dmFields = DM_PAPERSIZE;
    xdm = Defaults();
    MergeDevModeIntoXdm(ours.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, card.number);
    EXPECT_EQ(xdm.dm.dmPaperWidth, 1000);

    // An unknown custom paper with both sizes: tenths of a millimetre in ours as in
    // another driver's; with one size only it is not taken.
    ours.Dm()->dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    ours.Dm()->dmPaperSize = 900;
    ours.Dm()->dmPaperWidth = 2159;
    ours.Dm()->dmPaperLength = 2794;
    xdm = Defaults();
    MergeDevModeIntoXdm(ours.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, 900);
    EXPECT_EQ(xdm.dm.dmPaperWidth, 2159);
    int size[2], mm[2];
    GetPaperSize(&xdm, 300, size, mm);
    EXPECT_EQ(size[1], 3300);
    EXPECT_EQ(mm[0], 215);
    EXPECT_EQ(mm[1], 279);

    RecordBytes foreign(0);
    foreign.Dm()->dmFields = DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH;
    foreign.Dm()->dmPaperSize = 900;
    foreign.Dm()->dmPaperWidth = 2159;  // 8.5 in
    foreign.Dm()->dmPaperLength = 2794;
    xdm = Defaults();
    MergeDevModeIntoXdm(foreign.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperWidth, 2159);
    EXPECT_EQ(xdm.dm.dmPaperLength, 2794);

    foreign.Dm()->dmFields = DM_PAPERSIZE | DM_PAPERWIDTH;
    xdm = Defaults();
    MergeDevModeIntoXdm(foreign.Dm(), &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, 9);

    // A custom paper reset falls back to the default paper and its name.
    xdm.dm.dmPaperSize = 260;
    xdm.dm.dmFields |= DM_PAPERWIDTH;
    ResetCustomPaper(&xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, 9);
    EXPECT_EQ(xdm.dm.dmFields & (DM_PAPERWIDTH | DM_FORMNAME), static_cast<DWORD>(DM_FORMNAME));
}

// A program that names its paper by width and length (tenths of a millimetre), with no paper
// number or over a standard one, gets that paper: what it names, what the record then says
// and what the DC is made of (GetPaperSize), and the same again when it gives the record back.
TEST_F(XdmTest, APaperNamedByWidthAndLengthIsThatPaper) {
    struct Case {
        const char* what;
        bool ours;
        DWORD fields;
        short paper, width, length;
        short expectedPaper, expectedWidth, expectedLength;  // width and length 0: a standard paper
    } cases[] = {
        {"a receipt roll, no paper number", false, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 800, 6000, 256, 800, 6000},
        {"the same in our record", true, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 800, 6000, 256, 800, 6000},
        {"the same, the number marked 0", false, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 800, 6000, 256, 800,
         6000},
        {"A4 lengthened", false, DM_PAPERSIZE | DM_PAPERLENGTH, 9, 0, 4000, 256, 2100, 4000},
        {"Letter narrowed", false, DM_PAPERSIZE | DM_PAPERWIDTH, 1, 2000, 0, 256, 2000, 2794},
        {"A4 with its own size", true, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 9, 2100, 2970, 9, 0, 0},
        {"Letter over A4's sizes", false, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, 1, 2100, 2970, 256, 2100, 2970},
        {"the record's paper lengthened", false, DM_PAPERLENGTH, 0, 0, 3000, 256, 2100, 3000},
        {"sizes not marked", false, DM_PAPERSIZE, 9, 800, 6000, 9, 0, 0},
        {"a size of 0", false, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 0, 6000, 256, 2100, 6000},
        {"negative sizes", false, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, -800, -6000, 9, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordBytes record = c.ours ? Lay(kCurrent) : RecordBytes(0);
        DEVMODE* dm = record.Dm();
        dm->dmFields = c.fields;
        dm->dmPaperSize = c.paper;
        dm->dmPaperWidth = c.width;
        dm->dmPaperLength = c.length;
        XDM xdm = Defaults();
        ASSERT_EQ(xdm.dm.dmPaperSize, 9);
        MergeDevModeIntoXdm(dm, &xdm);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round ? "the record given back" : "as asked");
            EXPECT_EQ(xdm.dm.dmPaperSize, c.expectedPaper);
            int size[2], mm[2];
            GetPaperSize(&xdm, 300, size, mm);
            if (c.expectedWidth) {
                EXPECT_EQ(xdm.dm.dmFields & (DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_FORMNAME),
                          static_cast<DWORD>(DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH));
                EXPECT_EQ(xdm.dm.dmPaperWidth, c.expectedWidth);
                EXPECT_EQ(xdm.dm.dmPaperLength, c.expectedLength);
                EXPECT_EQ(size[0], MulDiv(c.expectedWidth, 300, 254));
                EXPECT_EQ(size[1], MulDiv(c.expectedLength, 300, 254));
            } else {
                EXPECT_EQ(xdm.dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH), 0u);
                EXPECT_EQ(DeviceText(reinterpret_cast<TCHAR*>(xdm.dm.dmFormName), CCHFORMNAME), "A4");
            }
            const XDM given = xdm;
            xdm = Defaults();
            MergeDevModeIntoXdm(&given.dm, &xdm);
        }
    }

    // A standard paper chosen after the program's own leaves no sizes behind to bring it back.
    RecordBytes roll(0);
    roll.Dm()->dmFields = DM_PAPERWIDTH | DM_PAPERLENGTH;
    roll.Dm()->dmPaperWidth = 800;
    roll.Dm()->dmPaperLength = 6000;
    XDM xdm = Defaults();
    MergeDevModeIntoXdm(roll.Dm(), &xdm);
    RecordBytes a4(0);
    a4.Dm()->dmFields = DM_PAPERSIZE;
    a4.Dm()->dmPaperSize = 9;
    MergeDevModeIntoXdm(a4.Dm(), &xdm);
    const XDM given = xdm;
    xdm = Defaults();
    MergeDevModeIntoXdm(&given.dm, &xdm);
    EXPECT_EQ(xdm.dm.dmPaperSize, 9);
    EXPECT_EQ(xdm.dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH), 0u);
}

TEST_F(XdmTest, CopyNeverWritesMoreThanARecord) {
    XDM source = Defaults();
    source.xp.MarginLeft = 77;
    XDM target;
    std::memset(&target, 0xAB, sizeof target);
    ASSERT_TRUE(CopyXdm(&target.dm, &source.dm, nullptr));
    EXPECT_EQ(std::memcmp(&target, &source, sizeof target), 0);

    // With another driver's record as the reference only the public part is copied.
    RecordBytes foreign(16);
    std::memset(&target, 0, sizeof target);
    ASSERT_TRUE(CopyXdm(&target.dm, &source.dm, foreign.Dm()));
    EXPECT_EQ(target.dm.dmDriverExtra, 0);
    EXPECT_EQ(target.xp.MarginLeft, 0);

    // A private part longer than a record of ours is never copied into one.
    RecordBytes huge(4000);
    huge.U16(0, 0x5456);
    huge.U16(2, 5);
    struct {
        XDM record;
        BYTE guard[64];
    } bounded;
    std::memset(&bounded, 0, sizeof bounded);
    ASSERT_TRUE(CopyXdm(&bounded.record.dm, huge.Dm(), nullptr));
    EXPECT_EQ(bounded.record.dm.dmDriverExtra, 0);
    EXPECT_EQ(bounded.guard[0], 0);
    EXPECT_FALSE(IsDevModeWithin(huge.Dm(), sizeof(DEVMODE) + 100));
    EXPECT_TRUE(IsDevModeWithin(huge.Dm(), sizeof(DEVMODE) + 4000));

    RecordBytes invalid(0);
    invalid.Dm()->dmSize = 100;
    EXPECT_FALSE(CopyXdm(&target.dm, invalid.Dm(), nullptr));
}

}  // namespace
