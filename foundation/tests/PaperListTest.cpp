// Papers: the standard table, custom papers in the registry with numbers that stay, the
// paper of a record in device units, the texts, and the resolution table.
#include <gtest/gtest.h>
#include <win/msgbox.h>

#include <string>

#include "FoundationTest.h"
#include "PaperList.h"
#include "PrinterResolution.h"
#include "RegistryKey.h"
#include "Xdm.h"

namespace {

using orv::test::Utf8;

class PaperTest : public orv::test::IdentityTest {
protected:
    void TearDown() override {
        CustomPapers().Clear();
        orv::test::IdentityTest::TearDown();
    }
    static PaperEntry Paper(LPCTSTR name, int width, int height, short units = 2) {
        PaperEntry entry{};
        lstrcpyn(entry.name, name, kPaperNameSize);
        entry.width = width;
        entry.height = height;
        entry.units = units;
        return entry;
    }
};

TEST_F(PaperTest, StandardTableAndLookups) {
    const CPaperList& standard = StandardPapers();
    ASSERT_EQ(standard.GetCount(), 55);
    for (WORD i = 0; i < standard.GetCount(); ++i) EXPECT_EQ(standard.GetAt(i)->number, i + 1);
    EXPECT_EQ(standard.GetAt(55), nullptr);
    EXPECT_EQ(+standard.FindById(9)->width, 210000);
    EXPECT_EQ(standard.FindById(0), nullptr);
    EXPECT_EQ(standard.FindByName(TEXT("envelope dl"))->number, 27);
    EXPECT_EQ(FindStandardPaper(0), nullptr);
    EXPECT_EQ(FindStandardPaper(56), nullptr);
    EXPECT_EQ(FindStandardPaper(-1), nullptr);
    EXPECT_EQ(standard.GetDefaultPaper()->number, 9);  // the resources' default
}

TEST_F(PaperTest, RecordPaperInDeviceUnitsAndMillimetres) {
    XDM xdm;
    InitXdmDefaults(TEXT("P"), &xdm);
    xdm.dm.dmPaperSize = 9;
    int size[2], mm[2];
    GetPaperSize(&xdm, 300, size, mm);
    EXPECT_EQ(size[0], 2480);
    EXPECT_EQ(size[1], 3508);
    EXPECT_EQ(mm[0], 210);
    EXPECT_EQ(mm[1], 297);
    xdm.dm.dmOrientation = DMORIENT_LANDSCAPE;
    GetPaperSize(&xdm, 300, size, mm);
    EXPECT_EQ(size[0], 3508);
    EXPECT_EQ(mm[0], 297);
    // A custom paper wider than high stands as it was made in portrait, as the sheet names
    // it, and landscape turns it.
    xdm.dm.dmOrientation = DMORIENT_PORTRAIT;
    xdm.dm.dmPaperSize = 300;
    xdm.dm.dmPaperWidth = 2794;  // tenths of a millimetre: 11 x 8.5 in
    xdm.dm.dmPaperLength = 2159;
    GetPaperSize(&xdm, 300, size, mm);
    EXPECT_EQ(size[0], 3300);
    EXPECT_EQ(size[1], 2550);
    EXPECT_EQ(mm[0], 279);
    EXPECT_EQ(mm[1], 215);
    GetPaperSize(&xdm, 600, size, nullptr);
    EXPECT_EQ(size[0], 6600) << "device units follow the resolution";
    xdm.dm.dmOrientation = DMORIENT_LANDSCAPE;
    GetPaperSize(&xdm, 300, size, mm);
    EXPECT_EQ(size[0], 2550);
    EXPECT_EQ(size[1], 3300);
    EXPECT_EQ(mm[0], 215);
    // A resolution of 0 reads as the default resolution, never as a division by zero.
    GetPaperSize(&xdm, 0, size, mm);
    EXPECT_EQ(mm[0], 215);
    xdm.dm.dmOrientation = DMORIENT_PORTRAIT;

    xdm.dm.dmPaperSize = 9;
    RECT paper, printable;
    GetPaperRect(&xdm, &paper);
    GetPrintableRect(&xdm, &printable);
    EXPECT_EQ(paper.right, 2480);
    EXPECT_EQ(printable.left, 75);  // 250 thousandths at 300 dpi
    EXPECT_EQ(printable.right, 2480 - 75);
    EXPECT_EQ(printable.bottom, 3508 - 75);
}

TEST_F(PaperTest, LengthsAndDescriptions) {
    struct Case {
        int micrometres, units;
        const char* text;
    } cases[] = {{215900, 1, "8.5"},  {215900, 2, "215.9"}, {210000, 2, "210"}, {210000, 1, "8.2677"},
                 {1270, 1, "0.05"},   {24, 2, "0"},         {25376, 1, "1"},    {1000, 3, ""}};
    for (const Case& c : cases) {
        TCHAR text[32];
        FormatPaperLength(c.micrometres, c.units, text, 32);
        EXPECT_EQ(Utf8(text), c.text) << c.micrometres << " " << c.units;
    }
    const PaperEntry* a4 = FindStandardPaper(9);
    EXPECT_EQ(Utf8(a4->GetDescription(1, TRUE)), "A4, Portrait - 210 x 297 mm");
    EXPECT_EQ(Utf8(a4->GetDescription(2, TRUE)), "A4, Landscape - 297 x 210 mm");
    EXPECT_EQ(Utf8(FindStandardPaper(1)->GetDescription(0, TRUE)), "Letter - 11 x 8.5 in");
    EXPECT_EQ(Utf8(FindStandardPaper(53)->GetDescription(0, TRUE)), "A4+ 223.5 x 355.6 mm");
}

TEST_F(PaperTest, CustomPapersKeepTheirNumbers) {
    CCustomPaperList& list = CustomPapers();
    EXPECT_EQ(list.Load(FALSE), 0);
    PaperEntry card = Paper(TEXT("Card"), 100000, 150000);
    PaperEntry banner = Paper(TEXT("Banner"), 200000, 900000);
    PaperEntry photo = Paper(TEXT("Photo"), 102000, 152000, 1);
    card.number = banner.number = 256;  // what the paper dialog passes for a new paper
    ASSERT_TRUE(list.SaveEntry(&card));
    ASSERT_TRUE(list.SaveEntry(&banner));
    ASSERT_TRUE(list.SaveEntry(&photo));
    EXPECT_EQ(card.number, 257);
    EXPECT_EQ(banner.number, 258);
    EXPECT_EQ(photo.number, 259);
    EXPECT_EQ(list.FindById(258), list.FindByName(TEXT("banner")));

    // Replacing by name keeps the number; deleting one leaves the others theirs, also
    // after the next load.
    PaperEntry wider = Paper(TEXT("CARD"), 110000, 150000);
    ASSERT_TRUE(list.SaveEntry(&wider));
    EXPECT_EQ(wider.number, 257);
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(list.DeleteEntry(TEXT("card")));
    ASSERT_EQ(list.Load(FALSE), 2);
    EXPECT_EQ(list.FindByName(TEXT("Banner"))->number, 258);
    EXPECT_EQ(list.FindByName(TEXT("Photo"))->number, 259);
    EXPECT_EQ(list.FindByName(TEXT("Photo"))->units, 1);
    EXPECT_EQ(list.FindById(257), nullptr);

    // Papers written without a number, or with one another paper has, get free numbers;
    // a name longer than a paper name can hold is passed over.
    CRegistryKey key;
    std::basic_string<TCHAR> root = std::basic_string<TCHAR>(ORV_PRODUCT_KEY_PATH) + TEXT("\\CustomPapers\\");
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, (root + TEXT("Label")).c_str()));
    key.SetDword(TEXT("Width"), 50000);
    key.SetDword(TEXT("Number"), 258);
    key.Close();
    ASSERT_TRUE(key.Create(HKEY_CURRENT_USER, (root + std::basic_string<TCHAR>(70, TEXT('x'))).c_str()));
    key.Close();
    ASSERT_EQ(list.Load(FALSE), 3);
    EXPECT_EQ(list.FindByName(TEXT("Label"))->number, 260);
    EXPECT_EQ(+list.FindByName(TEXT("Label"))->height, 0);

    EXPECT_TRUE(list.DeleteEntry(TEXT("Label")));
    EXPECT_TRUE(list.DeleteEntry(TEXT("Banner")));
    EXPECT_TRUE(list.DeleteEntry(TEXT("Photo")));
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetAt(0), nullptr);
    EXPECT_FALSE(list.DeleteEntry(TEXT("Photo")));
}

TEST(PrinterResolutionTest, TableLookups) {
    EXPECT_EQ(GetResolutionByIndex(-5), 150);
    EXPECT_EQ(GetResolutionByIndex(100), 1440);
    EXPECT_EQ(GetResolutionByIndex(3), 600);
    EXPECT_EQ(GetDefaultResolution(), 300);
    int next = 0;
    EXPECT_EQ(FindResolutionIndex(600, &next), 3);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(FindResolutionIndex(500, &next), -1);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(FindResolutionIndex(2400, &next), -1);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(FindResolutionIndex(65536 + 300), 1);  // compared as 16-bit values
}

}  // namespace
