/*
 * Tests stopping, starting and restarting of services through CServiceControl and the spooler
 * functions. Hooks installed for the Spooler and Fax services append to one shared list, which
 * lets a test compare the exact order of stops and starts. The fixture clears that list and grants
 * administrator rights before each test; single tests then withdraw the rights, replace a hook or
 * switch the Windows version.
 */
#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/version.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FoundationTest.h"
#include "OsLevels.h"
#include "ServiceControl.h"

namespace {

// Shared by the hooks, which are plain functions without a context argument.
std::vector<std::string> g_calls;
DWORD SpoolerStop() { return g_calls.push_back("stop spooler"), ERROR_SUCCESS; }
DWORD SpoolerStart() { return g_calls.push_back("start spooler"), ERROR_SUCCESS; }
DWORD FaxStop() { return g_calls.push_back("stop fax"), ERROR_SUCCESS; }
DWORD FaxStart() { return g_calls.push_back("start fax"), ERROR_SUCCESS; }
// Starts at -1, so that a wait that never ran differs from one that timed out with 0.
int g_waitResult = -1;
// A stand-in that waits, while it stops, for its own stop to have happened.
DWORD WaitForOwnStop() {
    // The service cannot count as stopped before this hook returns, so the wait inside it can end
    // only by its time-out.
    SC_HANDLE manager = OpenSCManager(nullptr, nullptr, GENERIC_READ);
    SC_HANDLE spooler = OpenService(manager, TEXT("Spooler"), SERVICE_QUERY_STATUS);
    g_waitResult = WaitServiceState(spooler, SERVICE_STOPPED);
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return ERROR_SUCCESS;
}

class ServiceControlTest : public orv::test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        setenv("ORV2_ADMIN", "1", 1);
        g_calls.clear();
        orv::SetServiceHooks("Spooler", SpoolerStop, SpoolerStart);
        orv::SetServiceHooks("Fax", FaxStop, FaxStart);
    }
    // Hooks and the environment variable outlive the fixture and would reach into later tests.
    void TearDown() override {
        orv::SetServiceHooks("Spooler", nullptr, nullptr);
        orv::SetServiceHooks("Fax", nullptr, nullptr);
        unsetenv("ORV2_ADMIN");
        ResourceTest::TearDown();
    }
};

TEST_F(ServiceControlTest, RestartStopsDependantsFirstAndStartsThemAfter) {
    ASSERT_TRUE(orv::InstallService("Fax", "Fax", SERVICE_AUTO_START, {"Spooler"}));
    ASSERT_TRUE(orv::InstallService("Scan", "Scanning", SERVICE_DEMAND_START, {"Spooler"}));  // stopped: left alone
    EXPECT_EQ(IsSpoolerRunning(), 1);
    EXPECT_EQ(RestartSpooler(), 1);
    // Fax depends on the spooler, so it has to go down before it and can come up only after it.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop fax", "stop spooler", "start spooler", "start fax"}));
    CServiceControl scan(TEXT("Scan"), FALSE);
    EXPECT_EQ(scan.IsRunning(), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ServiceControlTest, StartWithoutStopStartsTheServiceAlone) {
    ASSERT_TRUE(orv::InstallService("Fax", "Fax", SERVICE_AUTO_START, {"Spooler"}));
    CServiceControl fax(TEXT("Fax"), TRUE);
    ASSERT_EQ(fax.Stop(), 1);
    CServiceControl spooler(TEXT("Spooler"), TRUE);
    ASSERT_EQ(spooler.Stop(), 1);  // no active dependants left
    EXPECT_EQ(spooler.GetDependentCount(), 0u);
    // Drops the stops recorded so far, leaving only what Start does. Fax was not stopped by this
    // spooler object, so it is not started again.
    g_calls.clear();
    EXPECT_EQ(spooler.Start(), 1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"start spooler"}));
    EXPECT_EQ(fax.IsRunning(), 0);
}

TEST_F(ServiceControlTest, OnlyAnAdministratorRestartsTheSpooler) {
    setenv("ORV2_ADMIN", "0", 1);
    // Refused before any service is touched, and without a message.
    EXPECT_EQ(RestartSpooler(), 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(IsSpoolerRunning(), 1);  // reading is for everyone
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(ServiceControlTest, AStateThatNeverComesEndsTheWaitAfterItsTimeOut) {
    // The fake clock moves only with this thread's sleeps: a wait that polled without
    // pausing would never reach its time-out here.
    orv::SetServiceHooks("Spooler", WaitForOwnStop, SpoolerStart);
    DWORD before = GetTickCount();
    CServiceControl spooler(TEXT("Spooler"), TRUE);
    // Stop still succeeds, because the hook returns success once its own wait has given up.
    EXPECT_EQ(spooler.Stop(), 1);
    EXPECT_EQ(g_waitResult, 0);
    // The unsigned difference stays right even if the tick count wraps around.
    EXPECT_GE(GetTickCount() - before, static_cast<DWORD>(SERVICE_WAIT_TIMEOUT));
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("WaitService"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("timed out waiting for service"), std::string::npos) << texts[0];
}

TEST_F(ServiceControlTest, NineXHasNoServiceManager) {
    orv::WindowsVersion v98;
    v98.platformId = VER_PLATFORM_WIN32_WINDOWS;
    v98.major = 4;
    v98.minor = 10;
    v98.user32Major = 4;
    v98.user32Minor = 10;
    orv::SetWindowsVersion(v98);
    // The levels are stored from the version in force, so they are stored again after each change,
    // also after the reset below.
    StoreOsLevels();
    // Without a service manager neither the missing rights nor the hooks matter: both calls answer
    // 1 and nothing is stopped.
    setenv("ORV2_ADMIN", "0", 1);
    EXPECT_EQ(IsSpoolerRunning(), 1);
    EXPECT_EQ(RestartSpooler(), 1);
    EXPECT_TRUE(g_calls.empty());
    orv::ResetWindowsVersion();
    StoreOsLevels();
}

}  // namespace
