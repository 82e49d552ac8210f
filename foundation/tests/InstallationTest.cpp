/*
 * Exercises the registry side of installing and removing the product: Run and App Paths entries,
 * the uninstall entry, user folders, and the counts of shared libraries. A test seeds the registry
 * or the emulated drive, calls CVtInstallation, and reads the outcome back. Entries to remove or
 * rename are found by a piece of text, and an empty text must match nothing. A key object held
 * open while the product changed the key is brought up to date with RefreshInfo before it is read
 * again.
 */
#include <gtest/gtest.h>
#include <win/msgbox.h>

#include <filesystem>
#include <string>

#include "DispatcherClient.h"
#include "FoundationTest.h"
#include "Installation.h"
#include "PathFunctions.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "RegistryKey.h"

namespace {

using orv::test::TestMachine;
using orv::test::Utf8;

#define RUN TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Run")
#define APP_PATHS TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\App Paths")
#define UNINSTALL TEXT("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")

using InstallationTest = orv::test::IdentityTest;

TEST_F(InstallationTest, DispatcherEntriesAreWrittenOnceAndRemovedByName) {
    CRegistryKey run;
    ASSERT_TRUE(run.Create(HKEY_CURRENT_USER, RUN));
    // The value's name is foreign and its path upper case: the entry must be recognised by the
    // program in its data, ignoring case.
    run.SetString(TEXT("Old Name"), TEXT("C:\\X\\ORVDIS2A.EXE /runonce"));
    run.SetString(TEXT("Other"), TEXT("C:\\other.exe"));
    // The second argument picks the command: FALSE writes the bare one, TRUE the one with
    // /runonce. Both calls rewrite "Old Name" in place rather than add a value.
    EXPECT_TRUE(CVtInstallation::SetRunEntry(HKEY_CURRENT_USER, FALSE, TRUE));
    run.RefreshInfo();
    EXPECT_EQ(run.GetValueCount(), 2u);  // the existing value was rewritten
    TCHAR bare[MAX_PATH], runOnce[MAX_PATH];
    ASSERT_GT(BuildDispatcherCommand(nullptr, bare), 0);
    ASSERT_GT(BuildDispatcherCommand(TEXT("/runonce"), runOnce), 0);
    EXPECT_EQ(Utf8(run.GetString(TEXT("Old Name"))), Utf8(bare));
    EXPECT_TRUE(CVtInstallation::SetRunEntry(HKEY_CURRENT_USER, TRUE, TRUE));
    run.RefreshInfo();
    // A blank in the driver folder stays inside the quotes.
    EXPECT_EQ(Utf8(run.GetString(TEXT("Old Name"))), Utf8(runOnce));
    EXPECT_EQ(Utf8(runOnce).front(), '"');
    EXPECT_EQ(CVtInstallation::RemoveRun(HKEY_CURRENT_USER, TEXT("orvdis2a.exe")), 1);
    // An empty text is contained in every string, so a plain substring search would delete "Other"
    // as well.
    EXPECT_EQ(CVtInstallation::RemoveRun(HKEY_CURRENT_USER, TEXT("")), 0);

    EXPECT_TRUE(CVtInstallation::SetAppPathsEntry());
    EXPECT_TRUE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE, APP_PATHS TEXT("\\orvdis2a.exe")));
    EXPECT_TRUE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE, APP_PATHS TEXT("\\orvdis2.exe")));
    CRegistryKey appPath;
    ASSERT_TRUE(appPath.OpenRead(HKEY_LOCAL_MACHINE, APP_PATHS TEXT("\\orvdis2a.exe")));
    EXPECT_EQ(Utf8(appPath.GetDefaultString()), Utf8(bare));
    appPath.Close();
    CRegistryKey other;
    ASSERT_TRUE(other.Create(HKEY_LOCAL_MACHINE, APP_PATHS TEXT("\\editor.exe")));
    other.SetString(nullptr, TEXT("C:\\editor.exe"));
    EXPECT_EQ(CVtInstallation::RemoveAppPaths(TEXT("")), 0);  // an empty text matches nothing
    // Two keys go although only one is named orvdis2a.exe: the orvdis2.exe key is found through
    // what it holds, not its name.
    EXPECT_EQ(CVtInstallation::RemoveAppPaths(TEXT("orvdis2a.exe")), 2);
    EXPECT_TRUE(CRegistryKey::Exists(HKEY_LOCAL_MACHINE, APP_PATHS TEXT("\\editor.exe")));
}

TEST_F(InstallationTest, UninstallEntryIsQuotedAndRenamedOnce) {
    EXPECT_TRUE(CVtInstallation::WriteUninstallEntry());
    CRegistryKey entry;
    ASSERT_TRUE(entry.OpenRead(HKEY_LOCAL_MACHINE, UNINSTALL TEXT("\\Vantrel Orbisk")));
    std::string command = Utf8(entry.GetString(TEXT("UninstallString")));
    EXPECT_EQ(command.front(), '"');
    EXPECT_NE(command.find("orvinst2.exe\" /uninstall"), std::string::npos);
    entry.Close();
    // RemoveUninstall below finds one entry, so 2 is not a number of entries; the key name and its
    // DisplayName both take the suffix.
    EXPECT_EQ(CVtInstallation::RenameUninstall(TEXT("ORVINST2.EXE"), TEXT("(old)")), 2);
    EXPECT_EQ(CVtInstallation::RenameUninstall(TEXT("orvinst2.exe"), TEXT("(old)")), 0);
    ASSERT_TRUE(entry.OpenRead(HKEY_LOCAL_MACHINE, UNINSTALL TEXT("\\Vantrel Orbisk (old)")));
    EXPECT_EQ(Utf8(entry.GetString(TEXT("DisplayName"))), "Vantrel Orbisk (old)");
    EXPECT_EQ(CVtInstallation::RemoveUninstall(TEXT("")), 0);
    EXPECT_EQ(CVtInstallation::RemoveUninstall(TEXT("orvinst2.exe")), 1);
}

TEST_F(InstallationTest, UserFoldersAreNotSwitchedOffByAnUnknownDocumentsFolder) {
    // The desktop's documents folder is too long a path to publish.
    setenv("XDG_DOCUMENTS_DIR", (machine.Root() + "/" + std::string(300, 'd')).c_str(), 1);
    // The folder name alone has 300 characters, beyond the MAX_PATH of 260. InitUserFolders still
    // succeeds but writes no JobsDir, which leaves the setting open for the next run.
    EXPECT_TRUE(CVtInstallation::InitUserFolders());
    unsetenv("XDG_DOCUMENTS_DIR");
    CUserProductKey user(0);
    EXPECT_FALSE(user.ValueExists(TEXT("JobsDir")));
    CRegistryKey shell;
    ASSERT_TRUE(shell.Create(HKEY_CURRENT_USER, TEXT("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders")));
    shell.SetString(TEXT("Personal"), TEXT("C:\\Docs"));
    // Now the folder is known: JobsDir is C:\Docs plus Orbisk Jobs, and AutoSaveDir lies beneath
    // JobsDir.
    EXPECT_TRUE(CVtInstallation::InitUserFolders());
    user.RefreshInfo();
    EXPECT_EQ(Utf8(user.GetString(TEXT("JobsDir"))), "C:\\Docs\\Orbisk Jobs");
    EXPECT_EQ(Utf8(user.GetString(TEXT("AutoSaveDir"))), "C:\\Docs\\Orbisk Jobs\\AutoSave");
    EXPECT_TRUE(CVtInstallation::InstallMachineSettings());
    CProductKey product(0);
    EXPECT_EQ(product.GetDword(TEXT("Version"), 0), 512u);
    // Asked for the dispatcher with a buffer, only its command line is handed back.
    TCHAR command[MAX_PATH] = {}, expected[MAX_PATH];
    EXPECT_TRUE(CVtInstallation::InstallMachineSettings(TRUE, TEXT("/silent"), command));
    ASSERT_GT(BuildDispatcherCommand(TEXT("/silent"), expected), 0);
    EXPECT_EQ(Utf8(command), Utf8(expected));
}

TEST_F(InstallationTest, SharedFilesCountedElsewhereStay) {
    TestMachine::WriteFile(machine.DriveC("lib/mine.dll"), "m");
    TestMachine::WriteFile(machine.DriveC("lib/shared.dll"), "s");
    CRegistryKey list;
    ASSERT_TRUE(list.Create(HKEY_LOCAL_MACHINE, ORV_PRODUCT_KEY_PATH TEXT("\\SharedDlls")));
    CSharedDllsKey counts;
    // Adding puts the path on the product's list and raises its count; a path already listed is
    // turned down, so one product cannot count a file twice.
    EXPECT_TRUE(CVtInstallation::AddSharedDllEntry(list, counts, TEXT("C:\\lib\\mine.dll")));
    EXPECT_FALSE(CVtInstallation::AddSharedDllEntry(list, counts, TEXT("C:\\lib\\mine.dll")));  // listed once
    // A count of 1 from elsewhere comes first, so the product's own makes 2.
    counts.SetDword(TEXT("C:\\lib\\shared.dll"), 1);
    EXPECT_TRUE(CVtInstallation::AddSharedDllEntry(list, counts, TEXT("C:\\lib\\shared.dll")));
    EXPECT_EQ(counts.GetDword(TEXT("C:\\lib\\shared.dll"), 0), 2u);
    list.Close();
    // Each listed path loses one count. mine.dll falls from 1 to 0 and its file is deleted;
    // shared.dll falls from 2 to 1 and stays. The answer 1 counts the deleted file.
    EXPECT_EQ(CVtInstallation::RemoveSharedDlls(ORV_PRODUCT_KEY_PATH, 0), 1);
    EXPECT_FALSE(std::filesystem::exists(machine.DriveC("lib/mine.dll")));
    EXPECT_TRUE(std::filesystem::exists(machine.DriveC("lib/shared.dll")));
    counts.RefreshInfo();
    EXPECT_EQ(counts.GetDword(TEXT("C:\\lib\\shared.dll"), 0), 1u);
}

}  // namespace

namespace {

// The spooler's record of an installed driver with its dependent files, as the spooler
// keeps it; the product reads it back through EnumPrinterDrivers.
void InstallDriver(LPCTSTR environment, LPCTSTR keyPath, const std::basic_string<TCHAR>& files) {
    // ASSERT_TRUE returns from the function it stands in, which is why this helper is void.
    CRegistryKey driver;
    ASSERT_TRUE(driver.Create(HKEY_LOCAL_MACHINE,
                              TEXT("SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\%s\\Drivers\\%s"),
                              environment, keyPath));
    ASSERT_TRUE(driver.SetValue(TEXT("Dependent Files"), REG_MULTI_SZ, files.c_str(),
                                static_cast<DWORD>(files.size() * sizeof(TCHAR))));
}

using SharedDllsTest = orv::test::IdentityTest;

TEST_F(SharedDllsTest, LanguageLibrariesOfTheProductsDriversAreCountedOnce) {
    TCHAR dir[MAX_PATH], dir9x[MAX_PATH], path[MAX_PATH];
    ASSERT_GT(GetDriverDir(nullptr, dir), 0);
    ASSERT_GT(Get9xDriverDir(nullptr, dir9x), 0);
    for (LPCTSTR folder : {static_cast<LPCTSTR>(dir), static_cast<LPCTSTR>(dir9x)})
        for (LPCTSTR name : {TEXT("lorde12n.dll"), TEXT("LORFR12N.DLL"), TEXT("lorde11n.dll"), TEXT("orvui2.dll")}) {
            ASSERT_TRUE(JoinPath(folder, name, path));
            std::string native;
            ASSERT_TRUE(orv::ToNativePath(Utf8(path), native));
            TestMachine::WriteFile(native, "x");
        }
    ASSERT_GT(GetSystemFilePath(ORV_RESOURCE_LIBRARY, path), 0);
    std::string native;
    ASSERT_TRUE(orv::ToNativePath(Utf8(path), native));
    TestMachine::WriteFile(native, "r");
    // The multi-strings end without their second NUL, as registry data may.
    const std::basic_string<TCHAR> files(TEXT("orvui2.dll\0lorde12n.dll\0lorde11n.dll\0LORFR12N.DLL"), 49);
    InstallDriver(TEXT("Windows NT x86"), TEXT("Version-3\\Orbisk 2"), files);
    InstallDriver(TEXT("Windows NT x86"), TEXT("Version-3\\Other printer"), TEXT("lothe12n.dll"));
    // The driver name is in lower case here: the product's driver must be recognised whatever its
    // case.
    InstallDriver(TEXT("Windows 4.0"), TEXT("Version-0\\orbisk 2"), TEXT("lorde12n.dll"));

    // Two libraries of each environment and the resource library, each counted once.
    EXPECT_EQ(CVtInstallation::RegisterSharedDlls(), 4);
    EXPECT_EQ(CVtInstallation::RegisterSharedDlls(), 0);
    CSharedDllsKey counts;
    ASSERT_TRUE(JoinPath(dir, TEXT("lorde12n.dll"), path));
    EXPECT_EQ(counts.GetDword(path, 0), 1u);
    ASSERT_TRUE(JoinPath(dir, TEXT("lorde11n.dll"), path));
    // This file exists and the product's driver lists it, yet it must stay uncounted.
    EXPECT_EQ(counts.GetDword(path, 0), 0u);
    EXPECT_EQ(CVtInstallation::RemoveSharedDlls(ORV_PRODUCT_KEY_PATH, 0), 4);
}

}  // namespace
