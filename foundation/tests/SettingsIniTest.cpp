/*
 * Checks how product settings travel between the registry and orv2.ini through ExportSettingsIni
 * and CVtInstallation::ImportIni. The tests fill registry keys on a simulated machine, export or
 * hand-write an INI file, and then look at the file's text or at the keys an import leaves behind.
 * The fixture points the Personal folder at C:\Docs, and the exported file is read from the Orbisk
 * Jobs folder below it. Some settings are held in process-wide state, so a test that changes them
 * in the registry calls ReadGlobalFlags or InitProductIdentity before it exports.
 */
#include <win/file.h>
#include <win/profile.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <string>

#include "FoundationTest.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "RegistryKey.h"
#include "TestPrinters.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;


// Must stay a string literal: the tests append subkeys by placing another TEXT literal behind it,
// as in PRODUCT TEXT("\\IniHash").
#define PRODUCT ORV_PRODUCT_KEY_PATH
#define SHELL_FOLDERS TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")

// Gives each test a Personal shell folder of C:\Docs. The tests then find the export in
// Docs/Orbisk Jobs without setting a jobs folder themselves.
class SettingsIniTest : public orv::test::IdentityTest {
protected:
    void SetUp() override {
        IdentityTest::SetUp();
        CRegistryKey shell;
        ASSERT_TRUE(shell.Create(HKEY_CURRENT_USER, SHELL_FOLDERS));
        shell.SetString(TEXT("Personal"), TEXT("C:\\Docs"));
    }
    // Reads the file where ExportSettingsIni puts it, so an export has to come first.
    std::string IniText() { return TestMachine::ReadFile(machine.DriveC("Docs/Orbisk Jobs/orv2.ini")); }
    // Hand-written input goes to C:\in, apart from the export's folder, so the two files cannot be
    // mixed up.
    void WriteIni(const std::string& text) { TestMachine::WriteFile(machine.DriveC("in/orv2.ini"), text); }
};

// Runs the whole round trip: fill the keys, export, check the text, then import on a second
// machine once without and once with a printer name.
TEST_F(SettingsIniTest, ExportThenImportOnAFreshMachineGivesTheSettingsBack) {
    {
        // The inner block ends the life of these key objects before the export runs and before the
        // names user and printer are declared again below.
        CUserProductKey user(1);
        user.SetString(TEXT("PaperName"), TEXT("A4"));
        // The largest DWORD checks the sign handling: it is written as -1 and must come back as
        // 0xFFFFFFFF.
        user.SetDword(TEXT("Resolution"), 0xFFFFFFFF);
        user.SetString(TEXT("Version"), TEXT("excluded"));
        // An entry has the form path=value, so a name that itself holds "=" could not be split at
        // the right place on import.
        user.SetString(TEXT("Bad=Name"), TEXT("cannot round-trip"));
        // A line break inside the value would spread one entry over two INI lines, so the export
        // leaves such a value out.
        user.SetString(TEXT("TwoLines"), TEXT("a\r\nb"));
        CRegistryKey printer, temp;
        ASSERT_TRUE(printer.Create(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Office")));
        printer.SetDword(TEXT("Copies"), 3);
        ASSERT_TRUE(temp.Create(HKEY_CURRENT_USER, PRODUCT TEXT("\\TempFiles")));
        temp.SetDword(TEXT("C:\\spool.tmp"), 1);
        CProductKey machineKey(1);
        machineKey.SetString(TEXT("JobsDir"), TEXT("C:\\Docs\\Orbisk Jobs"));
        machineKey.SetString(TEXT("AppDir"), TEXT("C:\\excluded"));
    }
    ASSERT_TRUE(ExportSettingsIni(1));
    std::string text = IniText();
    // rfind with position 0 can match only at the start, so this tests that the text begins with
    // the header.
    EXPECT_EQ(text.rfind(";\r\n; INI file containing exported Vantrel Orbisk settings\r\n", 0), 0u) << text;
    // No printer has been installed in this test, so the printer section is present but empty.
    EXPECT_NE(text.find("[Settings]\r\n\r\n[Voridevoda]\r\n\r\n[Registry-NT]\r\n"), std::string::npos);
    // Strings stand between doubled quotes and numbers stand bare, which is how the import can
    // tell the two types apart.
    EXPECT_NE(text.find("HKCU\\Software\\Vantrel Software\\Orbisk2\\PaperName=\"\"A4\"\""), std::string::npos);
    EXPECT_NE(text.find("HKCU\\Software\\Vantrel Software\\Orbisk2\\Resolution=-1"), std::string::npos);
    EXPECT_NE(text.find("HKCU\\Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Office\\Copies=3"), std::string::npos);
    // Searching the whole text for the bare names also catches an entry written under an
    // unexpected key or section.
    for (const char* left : {"Version", "TempFiles", "AppDir", "Bad=Name", "TwoLines"})
        EXPECT_EQ(text.find(left), std::string::npos) << left;

    // A fresh machine takes the file back.
    TestMachine fresh;
    // The exported text is carried over in memory, so the settings found below can have come only
    // from this import.
    TestMachine::WriteFile(fresh.DriveC("orv2.ini"), text);
    EXPECT_EQ(CVtInstallation::ImportIni(TEXT("C:\\orv2.ini"), HKEY_CURRENT_USER, nullptr), 0);
    CUserProductKey user(0);
    EXPECT_EQ(Utf8(user.GetString(TEXT("PaperName"))), "A4");
    EXPECT_EQ(user.GetDword(TEXT("Resolution"), 0), 0xFFFFFFFFu);
    EXPECT_FALSE(user.ValueExists(TEXT("Version")));
    CRegistryKey printer;
    EXPECT_FALSE(printer.OpenRead(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Office")));  // no printer named
    // The same file again, now for a named printer: this time the Office entry is applied.
    EXPECT_EQ(CVtInstallation::ImportIni(TEXT("C:\\orv2.ini"), HKEY_CURRENT_USER, TEXT("Office")), 0);
    ASSERT_TRUE(printer.OpenRead(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Office")));
    EXPECT_EQ(printer.GetDword(TEXT("Copies"), 0), 3u);
    // One digest per file, however often it is imported.
    CRegistryKey hashes;
    ASSERT_TRUE(hashes.OpenRead(HKEY_CURRENT_USER, PRODUCT TEXT("\\IniHash")));
    // Two imports of the same path have run by now, yet a single value is stored, named after the
    // file's path.
    EXPECT_EQ(hashes.GetValueCount(), 1u);
    EXPECT_NE(hashes.GetBinary(TEXT("c:\\orv2.ini"), nullptr), nullptr);
}

// Mixes accepted and refused lines in one file, then checks the registry for each of them. Printer
// entries are checked again in a second import made for Office.
TEST_F(SettingsIniTest, ImportTakesOnlyTheProductsKeysAndKnownSyntax) {
    std::string longText(10000, 'x');
    // [Registry] and [Registry-NT] are both processed, while [Registry-9x] is passed over. The
    // Quote line has three quote characters, too few for a doubled pair on each side. Orbisk2Other
    // shares the product key's beginning but is a different key.
    WriteIni("[Registry]\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Binary=1,2,3\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Hex=0x10\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Octal=010\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Default\\Copies=2\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Voridevoda\\Off*\\Copies=5\r\n"
             "HKLM\\Software\\Vantrel Software\\Orbisk2\\OtherRoot=1\r\n"
             "[Registry-NT]\r\n"
             "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Evil=\"\"cmd\"\"\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2Other\\Near=1\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Words=some words\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Quote=\"\"\"\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\Long=\"\"" + longText + "\"\"\r\n"
             "[Registry-9x]\r\n"
             "HKCU\\Software\\Vantrel Software\\Orbisk2\\NineX=1\r\n");
    // None of the five [Registry-NT] lines reaches the registry, which agrees with the result of
    // 5. Printer lines skipped for want of a printer name do not count: the first import of the
    // round-trip test returns 0 despite its Office entry.
    EXPECT_EQ(CVtInstallation::ImportIni(TEXT("C:\\in\\orv2.ini"), HKEY_CURRENT_USER, nullptr), 5);
    CUserProductKey user(0);
    DWORD size = 0;
    const BYTE* binary = user.GetBinary(TEXT("Binary"), &size);
    ASSERT_NE(binary, nullptr);
    // A comma list becomes binary data with four bytes per number: 1,2,3 gives 12 bytes, and the
    // second number starts at byte 4.
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(binary[4], 2);
    // Numbers follow the C prefixes: 0x10 is read as 16 and 010 as octal 8.
    EXPECT_EQ(user.GetDword(TEXT("Hex"), 0), 16u);
    EXPECT_EQ(user.GetDword(TEXT("Octal"), 0), 8u);
    for (auto name : {TEXT("OtherRoot"), TEXT("Words"), TEXT("Quote"), TEXT("Long"), TEXT("NineX")})
        EXPECT_FALSE(user.ValueExists(name)) << Utf8(name);
    // The key itself must be missing, not just the value: a refused line may not leave an empty
    // key behind.
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_CURRENT_USER, TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Run")));
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_CURRENT_USER, TEXT("Software\\Vantrel Software\\Orbisk2Other")));
    CRegistryKey defaults;
    // Without a printer name, the entries for Default are written to the Default key.
    ASSERT_TRUE(defaults.OpenRead(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Default")));
    EXPECT_EQ(defaults.GetDword(TEXT("Copies"), 0), 2u);
    // The pattern selects printers and must not be created as a key of that literal name.
    EXPECT_FALSE(CRegistryKey::Exists(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Off*")));

    // For a printer, the pattern's entries apply to its key and the defaults do not.
    CVtInstallation::ImportIni(TEXT("C:\\in\\orv2.ini"), HKEY_CURRENT_USER, TEXT("Office"));
    CRegistryKey office;
    ASSERT_TRUE(office.OpenRead(HKEY_CURRENT_USER, PRODUCT TEXT("\\Voridevoda\\Office")));
    EXPECT_EQ(office.GetDword(TEXT("Copies"), 0), 5u);
}

// The product's printers are listed in their order, each with its port when it is not the
// product's own; printers of other drivers are not.
TEST_F(SettingsIniTest, ExportListsTheProductsPrinters) {
    // A fatal assertion inside a helper leaves only that helper; the wrapper makes this test stop
    // as well.
    ASSERT_NO_FATAL_FAILURE(orv::test::InstallTestLibraries(
        machine, {ORV_SPOOLER_TEST_GRAPHICS, ORV_SPOOLER_TEST_INTERFACE, ORV_SPOOLER_TEST_MONITOR, ""}));
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Orbisk 2", u"testgraf.dll", u"Orbisk A"));
    // Stands between the two product printers to show that numbering skips it: Orbisk B becomes
    // Vantreler2, not Vantreler3.
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Test Driver", u"testgraf.dll", u"Other Printer"));
    ASSERT_NO_FATAL_FAILURE(orv::test::AddTestPrinter(u"Orbisk 2", u"testgraf.dll", u"Orbisk B"));
    ASSERT_TRUE(ExportSettingsIni(1));
    TCHAR first[64], second[64], third[64];
    LPCTSTR ini = TEXT("C:\\Docs\\Orbisk Jobs\\orv2.ini");
    GetPrivateProfileString(TEXT("Voridevoda"), TEXT("Vantreler1"), TEXT(""), first, 64, ini);
    GetPrivateProfileString(TEXT("Voridevoda"), TEXT("Vantreler2"), TEXT(""), second, 64, ini);
    // The default "none" tells a missing entry from one that exists with an empty value.
    GetPrivateProfileString(TEXT("Voridevoda"), TEXT("Vantreler3"), TEXT("none"), third, 64, ini);
    EXPECT_EQ(Utf8(first), "Orbisk A,TEST1:");
    EXPECT_EQ(Utf8(second), "Orbisk B,TEST1:");
    EXPECT_EQ(Utf8(third), "none");

    // On the product's own port the name stands alone.
    CProductKey machineKey(1);
    // Written in lower case on purpose: the port is reported as TEST1:, and the two must still
    // count as the same port.
    machineKey.SetString(TEXT("PortName"), TEXT("test1:"));
    // The identity has to be set up again after PortName changes and before the next export, which
    // is expected to see the new port.
    ASSERT_NE(InitProductIdentity(nullptr), nullptr);
    ASSERT_TRUE(ExportSettingsIni(1));
    GetPrivateProfileString(TEXT("Voridevoda"), TEXT("Vantreler1"), TEXT(""), first, 64, ini);
    EXPECT_EQ(Utf8(first), "Orbisk A");
}

TEST_F(SettingsIniTest, ExportNeedsAJobsFolderAndHonoursTheSwitch) {
    // An earlier export is placed in the folder to show that the switched-off export removes it.
    TestMachine::WriteFile(machine.DriveC("Docs/Orbisk Jobs/orv2.ini"), "old");
    CProductKey machineKey(1);
    machineKey.SetDword(TEXT("Compatibility"), COMPAT_NO_INI_EXPORT);
    ReadGlobalFlags();
    // With the switch set the call still reports success, although no file is left afterwards.
    EXPECT_TRUE(ExportSettingsIni(0));
    EXPECT_FALSE(FileExists(TEXT("C:\\Docs\\Orbisk Jobs\\orv2.ini"), FALSE));
    CUserProductKey user(1);
    user.SetString(TEXT("JobsDir"), TEXT(""));
    // COMPAT_NO_INI_EXPORT is still in force here, yet with an empty JobsDir and the argument 1
    // the call fails.
    EXPECT_FALSE(ExportSettingsIni(1));
    // The flags live in the process rather than in the simulated machine, so the value is cleared
    // and read again for the tests that follow.
    machineKey.SetDword(TEXT("Compatibility"), 0);
    ReadGlobalFlags();
}

}  // namespace
