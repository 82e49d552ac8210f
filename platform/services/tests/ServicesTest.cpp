#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/sync.h>
#include <win/process.h>
#include <win/services.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "Waiting.h"

namespace {

// Runs in the copy of the test program that AStopInAnotherProcessIsSeenHere starts. -1 marks a
// role that is not handled here, 0 a completed stop and 2 any failure on the way.
int PlayRole(const std::string& role, const std::vector<std::string>&) {
    if (role != "stop-spooler") return -1;
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE spooler = manager ? OpenServiceA(manager, "spooler", SERVICE_STOP) : nullptr;
    SERVICE_STATUS status{};
    return spooler && ControlService(spooler, SERVICE_CONTROL_STOP, &status) ? 0 : 2;
}
// Initialised before main, so the role is registered by the time a started copy looks for it.
const bool g_serviceRoles = orv::test::RegisterRolePlayer(PlayRole);

// Filled by the hooks below, in the order of the calls; SetUp empties it.
std::vector<std::string> g_calls;
// The comma operator records the call first and then yields the hook's result.
DWORD RecordStop() { return g_calls.push_back("stop"), ERROR_SUCCESS; }
DWORD RecordStart() { return g_calls.push_back("start"), ERROR_SUCCESS; }
// Any result but ERROR_SUCCESS makes the manager take the stop back and report this error.
DWORD Refuse() { return g_calls.push_back("refused"), static_cast<DWORD>(ERROR_BUSY); }

class ServicesTest : public orv::test::MachineTest {
protected:
    void SetUp() override {
        // Must come before the open: SC_MANAGER_ALL_ACCESS goes beyond an ordinary user's rights.
        setenv("ORV2_ADMIN", "1", 1);
        g_calls.clear();
        manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager, nullptr) << GetLastError();
    }
    void TearDown() override {
        // The hook table belongs to the process, so a hook left behind would act in the next test.
        orv::SetServiceHooks("Spooler", nullptr, nullptr);
        CloseServiceHandle(manager);
        unsetenv("ORV2_ADMIN");
    }
    DWORD State(const char* name) {
        SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
        SERVICE_STATUS status{};
        // 0 is no service state, so a failed open or query shows up as a mismatch in the comparing
        // test.
        if (!service || !QueryServiceStatus(service, &status)) return 0;
        CloseServiceHandle(service);
        return status.dwCurrentState;
    }
    // Stops or starts a service by name; the call's result and last error.
    std::pair<BOOL, DWORD> Stop(const char* name) {
        SC_HANDLE service = OpenServiceA(manager, name, SERVICE_STOP);
        SERVICE_STATUS status{};
        BOOL ok = service && ControlService(service, SERVICE_CONTROL_STOP, &status);
        // Saved before CloseServiceHandle, which sets an error of its own when the open had failed
        // and the handle is null.
        DWORD error = GetLastError();
        CloseServiceHandle(service);
        return {ok, ok ? 0 : error};
    }
    std::pair<BOOL, DWORD> Start(const char* name) {
        SC_HANDLE service = OpenServiceA(manager, name, SERVICE_START);
        BOOL ok = service && StartServiceA(service, 0, nullptr);
        DWORD error = GetLastError();
        CloseServiceHandle(service);
        return {ok, ok ? 0 : error};
    }
    SC_HANDLE manager = nullptr;
};

using Result = std::pair<BOOL, DWORD>;

TEST_F(ServicesTest, TheSpoolerRunsAndItsHooksSeeStopAndStart) {
    orv::SetServiceHooks("Spooler", RecordStop, RecordStart);
    // Nothing has recorded a state yet; the spooler counts as running because it is installed with
    // SERVICE_AUTO_START.
    EXPECT_EQ(State("spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(Stop("Spooler"), Result(TRUE, 0));
    // Three spellings are used in this test, and all must reach the same key, state file and
    // hooks.
    EXPECT_EQ(State("SPOOLER"), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(Stop("Spooler"), Result(FALSE, ERROR_SERVICE_NOT_ACTIVE));
    EXPECT_EQ(Start("Spooler"), Result(TRUE, 0));
    EXPECT_EQ(Start("Spooler"), Result(FALSE, ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_EQ(State("spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    // Two calls for four attempts: the second stop and the second start were refused before any
    // hook ran.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"stop", "start"}));

    // A stand-in that cannot let go keeps the service running.
    orv::SetServiceHooks("Spooler", Refuse, RecordStart);
    EXPECT_EQ(Stop("Spooler"), Result(FALSE, ERROR_BUSY));
    // The state passed through STOP_PENDING and was put back after the refusal.
    EXPECT_EQ(State("spooler"), static_cast<DWORD>(SERVICE_RUNNING));

    SC_HANDLE missing = OpenServiceA(manager, "NoSuchService", SERVICE_QUERY_STATUS);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    SERVICE_STATUS status{};
    EXPECT_FALSE(QueryServiceStatus(reinterpret_cast<SC_HANDLE>(manager), &status));  // a manager is no service
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServicesTest, DependantsAreListedInStoppingOrderAndGuardTheService) {
    ASSERT_TRUE(orv::InstallService("Fax", "Fax", SERVICE_AUTO_START, {"Spooler"}));
    // "fax" in lower case checks that dependencies are matched without regard to case.
    ASSERT_TRUE(orv::InstallService("FaxArchive", "Fax archive", SERVICE_AUTO_START, {"fax"}));
    ASSERT_TRUE(orv::InstallService("Scan", "Scanning", SERVICE_DEMAND_START, {"Spooler"}));
    // Fax has never been started, yet counts as running by its start type and so blocks the stop.
    EXPECT_EQ(Stop("Spooler"), Result(FALSE, ERROR_DEPENDENT_SERVICES_RUNNING));

    SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_ENUMERATE_DEPENDENTS);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // The texts take 11 + 12 bytes for FaxArchive and 4 + 4 for Fax, 31 with terminators. Scan
    // starts on demand, is stopped and so is not counted.
    EXPECT_EQ(needed, 2 * sizeof(ENUM_SERVICE_STATUSA) + sizeof("FaxArchive") + sizeof("Fax archive") + 2 * 4);
    std::vector<BYTE> buffer(needed);
    auto* records = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
    ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_ACTIVE, records, needed, &needed, &count));
    ASSERT_EQ(count, 2u);
    // FaxArchive comes first though it depends on the spooler only through Fax; stopping in the
    // listed order meets no running dependant.
    EXPECT_STREQ(records[0].lpServiceName, "FaxArchive");
    EXPECT_STREQ(records[0].lpDisplayName, "Fax archive");
    EXPECT_STREQ(records[1].lpServiceName, "Fax");
    EXPECT_EQ(records[1].ServiceStatus.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // Asks just for the size; with no buffer the expected answer is ERROR_MORE_DATA.
    ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_STATE_ALL, nullptr, 0, &needed, &count) ||
                GetLastError() == ERROR_MORE_DATA);
    buffer.resize(needed);
    records = reinterpret_cast<LPENUM_SERVICE_STATUSA>(buffer.data());
    ASSERT_TRUE(EnumDependentServicesA(spooler, SERVICE_STATE_ALL, records, needed, &needed, &count));
    // The stopped Scan now joins the two running ones.
    EXPECT_EQ(count, 3u);
    CloseServiceHandle(spooler);

    // Stopping in that order works; starting the last dependant starts what it needs.
    EXPECT_EQ(Stop("FaxArchive"), Result(TRUE, 0));
    EXPECT_EQ(Stop("Fax"), Result(TRUE, 0));
    EXPECT_EQ(Stop("Spooler"), Result(TRUE, 0));
    // Needs Fax, which needs the spooler, so one call brings up three stopped services.
    EXPECT_EQ(Start("FaxArchive"), Result(TRUE, 0));
    EXPECT_EQ(State("Fax"), static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_EQ(State("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
    // Starting works towards dependencies, not dependants: Scan needs the spooler but is not
    // started with it.
    EXPECT_EQ(State("Scan"), static_cast<DWORD>(SERVICE_STOPPED));

    ASSERT_TRUE(orv::InstallService("Broken", "Broken", SERVICE_DEMAND_START, {"Missing"}));
    ASSERT_TRUE(orv::InstallService("Off", "Off", SERVICE_DISABLED));
    // "Missing" was never installed, which is told apart from a dependency that fails to start.
    EXPECT_EQ(Start("Broken"), Result(FALSE, ERROR_SERVICE_DEPENDENCY_DELETED));
    EXPECT_EQ(Start("Off"), Result(FALSE, ERROR_SERVICE_DISABLED));
}

TEST_F(ServicesTest, OnlyAdministratorsChangeServices) {
    // The fixture's handle was opened as administrator and keeps its rights; the checks concern
    // the opens made from here on.
    setenv("ORV2_ADMIN", "0", 1);
    SetLastError(0);
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Generic read expands to rights that every user may hold, so this open succeeds where the one
    // above failed.
    SC_HANDLE reader = OpenSCManagerA(nullptr, nullptr, GENERIC_READ);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(OpenServiceA(reader, "Spooler", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SC_HANDLE spooler = OpenServiceA(reader, "Spooler", GENERIC_READ);
    ASSERT_NE(spooler, nullptr);
    SERVICE_STATUS status{};
    EXPECT_TRUE(QueryServiceStatus(spooler, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    // A handle opened for reading does not stop the service.
    EXPECT_FALSE(ControlService(spooler, SERVICE_CONTROL_STOP, &status));
    // The handle lacks SERVICE_STOP, so the call is refused before the service's state is looked
    // at.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseServiceHandle(spooler));
    // The first close removed the handle, so the second finds nothing to close.
    EXPECT_FALSE(CloseServiceHandle(spooler));
    CloseServiceHandle(reader);
    // Another machine's name is refused even for reading.
    EXPECT_EQ(OpenSCManagerA("\\\\elsewhere", nullptr, GENERIC_READ), nullptr);
}

TEST_F(ServicesTest, AStopInAnotherProcessIsSeenHere) {
    orv::UseRealClock();
    void* process = nullptr;
    ASSERT_TRUE(orv::test::StartCopy(machine, "stop-spooler", "", &process));
    // The child must have finished before its result and the recorded state are read.
    ASSERT_EQ(WaitForSingleObject(process, orv::test::kPatienceMs), WAIT_OBJECT_0);
    // Starts as a failure, so a GetExitCodeProcess that did not fill it in cannot pass for
    // success.
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, 0u);
    // This process made no stop call of its own; it learns the state from the file the other one
    // wrote.
    EXPECT_EQ(State("Spooler"), static_cast<DWORD>(SERVICE_STOPPED));
}

}  // namespace
