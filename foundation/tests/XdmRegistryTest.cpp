// Stored and fixed settings in the registry, and the default DEVMODEs published for the
// spooler.
#include <gtest/gtest.h>
#include <win/msgbox.h>

#include <tchar.h>

#include <cstring>
#include <string>

#include "FoundationTest.h"
#include "PaperList.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "XdmRegistry.h"

namespace {

using String = std::basic_string<TCHAR>;

// The last test spells this name out in its key paths and also reads it as a value name, so a
// change here has to be made there too.
constexpr LPCTSTR kXdmPrinter = TEXT("Office PDF");

// Fixed settings sit in the printer's own key and the user's settings in a subkey below it. The
// helpers write either place directly, so a test can store values that SaveUserXdm would not
// produce.
class XdmRegistryTest : public orv::test::IdentityTest {
protected:
    // The path names no root, so the same text serves under HKEY_CURRENT_USER and, with a user's
    // key name put before it, under HKEY_USERS.
    static String Path(bool fixed) {
        TCHAR path[MAX_PATH];
        GetPrinterKeyPath(kXdmPrinter, path);
        return fixed ? String(path) : String(path) + TEXT("\\PrinterDriverData");
    }
    // A key of the printer's settings, created.
    static void Put(bool fixed, LPCTSTR name, DWORD type, const void* data, DWORD size, HKEY root = HKEY_CURRENT_USER) {
        CRegistryKey key;
        // A failed assertion returns from this helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(key.Create(root, Path(fixed).c_str()));
        ASSERT_TRUE(key.SetValue(name, type, data, size));
    }
    static void PutDword(bool fixed, LPCTSTR name, DWORD value) { Put(fixed, name, REG_DWORD, &value, 4); }
    static void PutText(bool fixed, LPCTSTR name, LPCTSTR text) {
        // The size is in bytes and counts the terminator: "2" takes 4 bytes with two-byte
        // characters and 2 bytes with narrow ones.
        Put(fixed, name, REG_SZ, text, static_cast<DWORD>((_tcslen(text) + 1) * sizeof(TCHAR)));
    }
    // A missing key answers false just as a missing value does. Only the user's own settings are
    // looked at, not the fixed ones.
    static bool Has(LPCTSTR name) {
        CRegistryKey key;
        return key.OpenRead(HKEY_CURRENT_USER, Path(false).c_str()) && key.ValueExists(name);
    }
};

TEST_F(XdmRegistryTest, NothingStoredGivesTheDefaults) {
    XDM xdm, defaults;
    InitXdmDefaults(kXdmPrinter, &defaults);
    LoadUserXdm(nullptr, kXdmPrinter, 0, &xdm);
    // The comparison covers every byte, padding included, and both structures start uninitialised,
    // so both functions have to fill them completely and alike.
    EXPECT_EQ(std::memcmp(&xdm, &defaults, sizeof xdm), 0);
    LoadUserXdm(nullptr, kXdmPrinter, XDM_READ_FOUND_ONLY, &xdm);
    // The structure still carries the masks of the full load before it, so zero here shows that
    // the load resets them when it finds nothing.
    EXPECT_EQ(xdm.dm.dmFields, 0u);
    EXPECT_EQ(xdm.xp.FieldMask, 0u);
}

TEST_F(XdmRegistryTest, StoredSettingsRoundTrip) {
    XDM xdm;
    InitXdmDefaults(kXdmPrinter, &xdm);
    xdm.dm.dmPaperSize = 5;
    SetFormNameFromPaperSize(&xdm);
    xdm.dm.dmOrientation = DMORIENT_LANDSCAPE;
    xdm.xp.Resolution = 600;
    xdm.xp.MarginLeft = 100;
    xdm.xp.ShowDlg = 0x1A;
    strcpy(xdm.xp.DefaultFont, "Courier New");
    strcpy(xdm.xp.PrinterEm, "LaserJet");
    strcpy(xdm.xp.Exec, "C:\\Tools\\send.exe");
    // The other fields changed above rely on the mask InitXdmDefaults left; only the command has
    // its bit set here.
    xdm.xp.FieldMask |= XDMF_EXEC;
    SaveUserXdm(kXdmPrinter, &xdm);

    XDM back;
    LoadUserXdm(nullptr, kXdmPrinter, XDM_READ_FOUND_ONLY, &back);
    EXPECT_EQ(back.dm.dmPaperSize, 5);
    EXPECT_EQ(back.dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(back.xp.Resolution, 600);
    // The test set only xp.Resolution, yet both DEVMODE resolution fields come back as 600 with
    // their flags on: one setting feeds all three.
    EXPECT_EQ(back.dm.dmYResolution, 600);
    EXPECT_EQ(back.dm.dmPrintQuality, 600);
    EXPECT_EQ(back.dm.dmFields & (DM_YRESOLUTION | DM_PRINTQUALITY), static_cast<DWORD>(DM_YRESOLUTION | DM_PRINTQUALITY));
    EXPECT_EQ(back.xp.FieldMask & XDMF_RESOLUTION, static_cast<DWORD>(XDMF_RESOLUTION));
    EXPECT_EQ(back.xp.MarginLeft, 100);
    EXPECT_EQ(back.xp.ShowDlg, 0x1A);
    EXPECT_STREQ(back.xp.DefaultFont, "Courier New");
    EXPECT_STREQ(back.xp.PrinterEm, "LaserJet");
    EXPECT_STREQ(back.xp.Exec, "C:\\Tools\\send.exe");

    // Without the form name but with the paper, a stored name goes; without the paper it stays.
    ASSERT_TRUE(Has(TEXT("PaperName")));
    XDM partial;
    InitXdmDefaults(kXdmPrinter, &partial);
    partial.xp.FieldMask = 0;
    partial.dm.dmFields = 0;
    SaveUserXdm(kXdmPrinter, &partial);
    EXPECT_TRUE(Has(TEXT("PaperName")));
    // The paper flag is now set without a form name flag. A name kept from the earlier save would
    // then stand beside a paper number it may not belong to.
    partial.dm.dmFields = DM_PAPERSIZE;
    SaveUserXdm(kXdmPrinter, &partial);
    EXPECT_FALSE(Has(TEXT("PaperName")));
    // An empty emulation name is not written, so the earlier one stays.
    LoadUserXdm(nullptr, kXdmPrinter, 0, &back);
    EXPECT_STREQ(back.xp.PrinterEm, "LaserJet");
}

TEST_F(XdmRegistryTest, ValuesNoRecordCanMeanAreNotRead) {
    PutText(false, TEXT("ShowDlg"), TEXT("2"));     // a number written as text
    PutText(false, TEXT("MarginTop"), TEXT("2x"));  // not a number
    // An overlong name is dropped whole, not cut to fit, so the font ends up empty like the
    // default.
    PutText(false, TEXT("DefaultFont"), TEXT("A font name that is much too long to fit"));
    // This and the next two values have the right type but are out of range, so each falls back to
    // its default: 300, 75 and the default paper number.
    PutDword(false, TEXT("Resolution"), 0);
    PutDword(false, TEXT("JpegQuality"), 400);
    PutDword(false, TEXT("PaperSize"), 70);
    // Eight bytes are more than a DWORD holds, so the value is refused and the margin stays 250,
    // although its first four bytes alone would read as 1.
    const BYTE big[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    Put(false, TEXT("MarginLeft"), REG_BINARY, big, sizeof big);
    // Binary data shorter than a DWORD is accepted, low byte first and the rest zero: 0x2C, 0x01
    // gives 0x012C, which is 300.
    const BYTE small[2] = {0x2C, 0x01};
    Put(false, TEXT("MarginRight"), REG_BINARY, small, sizeof small);

    XDM xdm;
    LoadUserXdm(nullptr, kXdmPrinter, 0, &xdm);
    EXPECT_EQ(xdm.xp.ShowDlg, 2);
    EXPECT_EQ(xdm.xp.MarginTop, 250);
    EXPECT_EQ(xdm.xp.MarginLeft, 250);
    EXPECT_EQ(xdm.xp.MarginRight, 300);
    EXPECT_EQ(xdm.xp.Resolution, 300);
    EXPECT_EQ(xdm.xp.JpegQuality, 75);
    EXPECT_EQ(xdm.dm.dmPaperSize, GetDefaultPaperNumber());
    EXPECT_STREQ(xdm.xp.DefaultFont, "");  // the resources give no default face
}

// Sizes stored beside a standard paper are what a custom paper left behind: the paper is the
// standard one; beside the number of a paper a program named by its sizes they are its size.
TEST_F(XdmRegistryTest, StoredSizesAreAPapersOnlyBesideACustomNumber) {
    const struct {
        DWORD paper;
        // With paper 5 the stored 800 by 6000 is ignored, so the width is 0 and the length flag is
        // clear. With 256 the width is 800 and the flag is set.
        short expectedPaper, expectedWidth;
    } cases[] = {{5, 5, 0}, {256, 256, 800}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        // Each round overwrites the same three values, so nothing has to be cleared between the
        // cases.
        PutDword(false, TEXT("PaperSize"), c.paper);
        PutDword(false, TEXT("PaperWidth"), 800);
        PutDword(false, TEXT("PaperHeight"), 6000);
        XDM xdm;
        LoadUserXdm(nullptr, kXdmPrinter, 0, &xdm);
        EXPECT_EQ(xdm.dm.dmPaperSize, c.expectedPaper);
        EXPECT_EQ(xdm.dm.dmPaperWidth, c.expectedWidth);
        EXPECT_EQ((xdm.dm.dmFields & DM_PAPERLENGTH) != 0, c.expectedWidth != 0);
    }
}

TEST_F(XdmRegistryTest, FixedSettingsWinAlsoWhenTheKeyIsReadOnly) {
    PutDword(false, TEXT("PdfAction"), 3);
    PutDword(false, TEXT("MarginTop"), 500);
    // The action is stored in both places and the fixed 2 beats the user's 3. The margin has no
    // fixed value, so the user's 500 still counts.
    PutDword(true, TEXT("PdfAction"), 2);
    std::string path;
    for (TCHAR c : Path(true)) path.push_back(static_cast<char>(c));
    // This has to come after the fixed value is written, because Put needs write access to the
    // key. From here on a load succeeds only if it opens the key for reading alone.
    ASSERT_EQ(ERROR_SUCCESS, orv::SetRegistryKeyReadOnly(HKEY_CURRENT_USER, path, true));

    XDM xdm;
    LoadUserXdm(nullptr, kXdmPrinter, 0, &xdm);
    EXPECT_EQ(xdm.xp.PdfAction, 2);
    EXPECT_EQ(xdm.xp.MarginTop, 500);
    LoadUserXdm(nullptr, kXdmPrinter, XDM_READ_FIXED, &xdm);
    // The mask equals exactly one bit: the user's margin must not show up when only fixed settings
    // are asked for.
    EXPECT_EQ(xdm.xp.FieldMask, static_cast<DWORD>(XDMF_PDFACTION));
}

TEST_F(XdmRegistryTest, UserKeyNamesReachOneKeyOfTheUsersOnly) {
    // The hive is created by its native path and loaded below by the Windows path of the same
    // file.
    ASSERT_TRUE(orv::CreateRegistryHive(machine.DriveC("other.dat")));
    ASSERT_EQ(ERROR_SUCCESS, RegLoadKey(HKEY_USERS, TEXT("Other"), TEXT("C:\\other.dat")));
    {
        // The inner scope closes this key before the hive is unloaded at the end, since a hive
        // with open keys cannot be unloaded.
        CRegistryKey key;
        ASSERT_TRUE(key.Create(HKEY_USERS, (String(TEXT("Other\\")) + Path(false)).c_str()));
        key.SetDword(TEXT("MarginLeft"), 111);
    }
    // The two users get different margins, so the number read back tells whose key was used.
    PutDword(false, TEXT("MarginLeft"), 222);
    XDM xdm;
    LoadUserXdm(TEXT("Other"), kXdmPrinter, 0, &xdm);
    EXPECT_EQ(xdm.xp.MarginLeft, 111);
    // A name that is a path, or no loaded user, reads the current user's settings, and no
    // box waits for an answer.
    for (LPCTSTR name : {TEXT("Other\\Software"), TEXT("Missing")}) {
        // The first name is refused even though its leading part is a loaded hive: only a single
        // key directly under HKEY_USERS counts.
        LoadUserXdm(name, kXdmPrinter, 0, &xdm);
        EXPECT_EQ(xdm.xp.MarginLeft, 222);
    }
    EXPECT_TRUE(BoxTexts().empty());
    RegUnLoadKey(HKEY_USERS, TEXT("Other"));
}

TEST_F(XdmRegistryTest, DefaultDevModesGoOnlyWhereTheirKeysExist) {
    CRegistryKey spooler;
    // Both target keys must exist before the call, as publishing fills existing keys and creates
    // none.
    ASSERT_TRUE(spooler.Create(HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Office PDF")));
    CRegistryKey user;
    ASSERT_TRUE(user.Create(HKEY_CURRENT_USER, TEXT("Printers\\DevModePerUser")));
    XDM xdm;
    InitXdmDefaults(kXdmPrinter, &xdm);
#ifdef UNICODE
    StoreDefaultDevMode(kXdmPrinter, &xdm.dm, TRUE, TRUE);
    const DWORD expected = 840;
#else
    SaveDefaultDevMode(kXdmPrinter, &xdm.dm, TRUE, TRUE);
    const DWORD expected = 840;  // always published wide
#endif
    DWORD size = 0;
    // Both keys were opened before the values were written, so their information is renewed before
    // reading.
    spooler.RefreshInfo();
    user.RefreshInfo();
    const BYTE* data = spooler.GetBinary(TEXT("Default DevMode"), &size);
    ASSERT_NE(data, nullptr);
    // The size is checked before the next GetBinary call, which reuses the variable.
    EXPECT_EQ(size, expected);
    // 220 is the size of the wide public structure, where the narrow one has 156, so this shows
    // the layout in both builds. The other 620 of the 840 bytes follow it.
    EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(data)->dmSize, 220);
    EXPECT_NE(user.GetBinary(kXdmPrinter, &size), nullptr);
    // These two places were not set up above, so finding either would mean that publishing had
    // created it.
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_CURRENT_USER, TEXT("Printers\\DevModes2")));
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE,
                                      TEXT("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers\\Office PDF")));
}

}  // namespace
