/*
 * Checks what the code reports about the current user and machine: SIDs, administrator rights,
 * privileges, terminal sessions and the name of the user's registry hive. Tests steer the answers
 * through ORV2_ environment variables, an emulated Windows version, an installed service and
 * registry values. The fixture follows each change of version with StoreOsLevels, so that the
 * stored levels match it. SIDs come back as heap blocks that the caller releases with free, and
 * null means that no SID was found.
 */
#include <gtest/gtest.h>
#include <win/version.h>
#include <win/msgbox.h>
#include <win/error.h>
#include <win/services.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <tchar.h>

#include "FoundationTest.h"
#include "OsLevels.h"
#include "Identity.h"
#include "PathFunctions.h"
#include "RegistryKey.h"
#include "SystemUtil.h"

namespace {

using orv::test::Utf8;

// Undoes what a test changed in the process. Environment variables and the emulated version
// outlive a test, so one left set would alter the next.
class IdentityTest : public orv::test::ResourceTest {
protected:
    void TearDown() override {
        unsetenv("ORV2_ADMIN");
        unsetenv("ORV2_PRIVILEGES");
        unsetenv("ORV2_SESSION");
        // The version goes back first so that the stored levels describe it; the base TearDown
        // comes last because it unloads the resource library.
        orv::ResetWindowsVersion();
        StoreOsLevels();
        ResourceTest::TearDown();
    }
    static void UseWindows(DWORD platform, DWORD major, DWORD minor, WORD suite = 0) {
        orv::WindowsVersion v;
        v.platformId = platform;
        v.major = v.user32Major = static_cast<WORD>(major);
        v.minor = v.user32Minor = static_cast<WORD>(minor);
        v.suiteMask = suite;
        orv::SetWindowsVersion(v);
        StoreOsLevels();
    }
};

TEST_F(IdentityTest, TheUsersSidIsMadeFromTheUid) {
    PSID sid = GetCurrentUserSid();
    ASSERT_NE(sid, nullptr);
    const BYTE expected[] = {1, 5, 0, 0, 0, 0, 0, 5, 21, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Eight bytes of header and five four-byte sub-authorities make 28. The first 24 are fixed;
    // the last sub-authority, at offset 24, is the uid and is compared on its own.
    ASSERT_EQ(GetLengthSid(sid), 28u);
    EXPECT_EQ(std::memcmp(sid, expected, sizeof expected), 0);
    DWORD uid = 0;
    std::memcpy(&uid, static_cast<BYTE*>(sid) + 24, 4);
    EXPECT_EQ(uid, static_cast<DWORD>(getuid()));
    free(sid);
    EXPECT_EQ(GetCurrentSid(TEXT("no-such-account-here")), nullptr);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(IdentityTest, AnAccountNamedLikeTheMachineIsLookedUpQualified) {
    TCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    ASSERT_GT(GetComputerNameStr(computer), 0);
    // The machine's name resolves as a domain; the qualified name "MACHINE\MACHINE" names
    // no user here, so the answer is null rather than the domain's SID.
    EXPECT_EQ(GetCurrentSid(computer), nullptr);
    TCHAR user[UNLEN + 1];
    ASSERT_GT(GetUserNameStr(user), 0);
    TCHAR qualified[64];
    _sntprintf(qualified, 64, TEXT("%s\\%s"), computer, user);
    PSID a = GetCurrentSid(qualified), b = GetCurrentUserSid();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(EqualSid(a, b));
    free(a);
    free(b);
}

TEST_F(IdentityTest, AdministratorsGroupCountsOnlyWhenEnabled) {
    setenv("ORV2_ADMIN", "1", 1);
    EXPECT_EQ(IsUserAdmin(), 1);
    setenv("ORV2_ADMIN", "0", 1);
    EXPECT_EQ(IsUserAdmin(), 0);
    setenv("ORV2_ADMIN", "deny", 1);  // a restricted token holds the group for deny only
    EXPECT_EQ(IsUserAdmin(), 0);
}

TEST_F(IdentityTest, PrivilegesTheAccountLacksAreNotEnabled) {
    setenv("ORV2_PRIVILEGES", "SeBackupPrivilege", 1);
    EXPECT_EQ(EnablePrivilege(TEXT("SeShutdownPrivilege"), TRUE), 0);
    // A reboot needs SeShutdownPrivilege; without it RebootWindows must give up before asking
    // Windows to exit, so no request is recorded.
    EXPECT_EQ(RebootWindows(), 0);
    EXPECT_TRUE(orv::TakeExitWindowsRequests().empty());
    EXPECT_EQ(EnablePrivilege(TEXT("SeBackupPrivilege"), TRUE), 1);
    EXPECT_EQ(EnablePrivilege(TEXT("SeNoSuchPrivilege"), TRUE), 0);
    setenv("ORV2_PRIVILEGES", "SeShutdownPrivilege", 1);
    EXPECT_EQ(RebootWindows(), 1);
    EXPECT_EQ(orv::TakeExitWindowsRequests(), std::vector<UINT>{EWX_REBOOT});
}

TEST_F(IdentityTest, TerminalServicesKnowTheSessionOnlyOnATerminalServer) {
    setenv("ORV2_SESSION", "3", 1);
    {
        CTerminalServices services;  // the library is there, the machine serves no terminals
        EXPECT_EQ(services.IsAvailable(), 1);
        EXPECT_EQ(services.GetSessionId(), 0xFFFFFFFFu);
        EXPECT_EQ(IsTerminalServer(), 0);
        EXPECT_EQ(services.SetInstallMode(FALSE), 1);
        EXPECT_FALSE(TermsrvAppInstallMode());
    }
    // Registering the service is what turns this machine into a terminal server: the calls that
    // gave 0xFFFFFFFF and 0 above now give session 3 and 1.
    ASSERT_TRUE(orv::InstallService("TermService", "Terminal Services", SERVICE_AUTO_START));
    EXPECT_EQ(IsTerminalServer(), 1);
    CTerminalServices services;
    EXPECT_EQ(services.GetSessionId(), 3u);
    // Filled beforehand to prove that a call without a result empties the buffer.
    TCHAR program[MAX_PATH] = TEXT("old");
    EXPECT_EQ(services.GetInitialProgram(program, MAX_PATH), 0);  // the session runs a desktop
    EXPECT_EQ(program[0], 0);

    // This very program runs for this user, whatever the case of its name.
    TCHAR self[MAX_PATH];
    GetModuleFileName(nullptr, self, MAX_PATH);
    // The folder is made up, so a match proves that processes are compared by file name rather
    // than full path.
    std::basic_string<TCHAR> name = std::basic_string<TCHAR>(TEXT("C:\\elsewhere\\")) + FindFileName(self) + TEXT(".EXE");
    EXPECT_EQ(services.IsUserProcessRunning(name.c_str()), 1);
    EXPECT_EQ(services.IsUserProcessRunning(TEXT("C:\\no-such-program.exe")), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(IdentityTest, EachFamilyTellsATerminalServerItsOwnWay) {
    UseWindows(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    EXPECT_EQ(IsTerminalServer(), 0);
    EXPECT_EQ(IsUserAdmin(), 1);
    // Version 5.0 is judged by its suite mask, where the single-user suite does not count; version
    // 4.0 is judged by the ProductSuite registry value set further down.
    UseWindows(VER_PLATFORM_WIN32_NT, 5, 0, VER_SUITE_TERMINAL);
    EXPECT_EQ(IsTerminalServer(), 1);
    UseWindows(VER_PLATFORM_WIN32_NT, 5, 0, VER_SUITE_SINGLEUSERTS);
    EXPECT_EQ(IsTerminalServer(), 0);
    UseWindows(VER_PLATFORM_WIN32_NT, 4, 0);
    EXPECT_EQ(IsTerminalServer(), 0);  // no product options
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\ProductOptions"), 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The wanted suite is the second string, so the search has to go past the first. The literal's
    // own NUL after the written \0 ends the multi-string, and sizeof counts it.
    const TCHAR suite[] = TEXT("Small Business\0terminal server\0");
    RegSetValueEx(key, TEXT("ProductSuite"), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(suite), sizeof suite);
    RegCloseKey(key);
    EXPECT_EQ(IsTerminalServer(), 1);
}

TEST_F(IdentityTest, TheHiveNameIsFoundOnceAndLeavesNoMarker) {
    PSID sid = GetCurrentUserSid();
    ASSERT_NE(sid, nullptr);
    DWORD uid = 0;
    std::memcpy(&uid, static_cast<BYTE*>(sid) + 24, 4);
    free(sid);
    LPCTSTR hive = GetCurrentUserHiveName();
    EXPECT_EQ(Utf8(hive), "S-1-5-21-0-0-0-" + std::to_string(uid));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, ORV_PRODUCT_KEY_PATH, 0, KEY_READ, &key), ERROR_SUCCESS);
    // Starts at 9 so that the 0 checked below can only come from the query.
    DWORD values = 9;
    RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                    nullptr);
    RegCloseKey(key);
    EXPECT_EQ(values, 0u);  // the marker is gone
    EXPECT_EQ(GetCurrentUserHiveName(), hive);  // answered again as it is
}

}  // namespace
