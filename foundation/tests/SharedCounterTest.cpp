/*
 * Exercises CSharedCounter, which keeps a count in named shared memory guarded by a named mutex,
 * together with the object names it relies on. One test starts a copy of this program that plays
 * the role "counter", and the two processes step the same count in turn. Two named events set the
 * order of their steps, and a small named mapping carries the child's results back. Other tests
 * look at the namespace prefixes and at the results of creating, locking and opening the shared
 * objects directly.
 */
#include <win/file.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/version.h>
#include <win/process.h>
#include <win/msgbox.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "FoundationTest.h"
#include "OsLevels.h"
#include "SharedCounter.h"
#include "Waiting.h"

namespace {

using orv::test::Utf8;

// A copy of this program started in the role "counter" steps the running count: it
// increments, writes its count into the test's result block, waits for the test's word
// and then writes its decrement.
int PlayCounter(const std::string& role, const std::vector<std::string>&) {
    // Answers -1 for any role but its own.
    if (role != "counter") return -1;
    // The object names are filled in at run time, so this new process has to build them before it
    // can reach the parent's count.
    InitObjectNames();
    CSharedCounter counter;
    int up = counter.Increment(g_szDispShrMemGlobalCount, g_szDispMtxGlobalCount);
    // These calls open objects and do not create them: the parent must have made all three before
    // it starts the copy.
    HANDLE ready = OpenEvent(EVENT_MODIFY_STATE, FALSE, TEXT("CounterReady"));
    HANDLE go = OpenEvent(SYNCHRONIZE, FALSE, TEXT("CounterGo"));
    HANDLE result = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, TEXT("CounterResult"));
    auto* slot = result ? static_cast<LONG*>(MapViewOfFile(result, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr;
    // Leaving here skips the ready signal, so the parent's bounded wait fails instead of its
    // reading an unwritten slot.
    if (!ready || !go || !slot) return 90;
    // The count must be stored before the event is set, because the parent reads the slot as soon
    // as it wakes.
    slot[0] = up;
    SetEvent(ready);
    WaitForSingleObject(go, INFINITE);
    slot[1] = counter.Decrement();
    return 0;
}

// The initialiser registers the role during static initialisation, so a started copy already knows
// it when its main runs.
const bool g_counterRoles = orv::test::RegisterRolePlayer(PlayCounter);

// These tests wait on another process, so they use the real clock. The names are rebuilt for each
// test, which also undoes the NT 4 names that one test leaves behind.
class SharedCounterTest : public orv::test::ResourceTest {
protected:
    void SetUp() override {
        ResourceTest::SetUp();
        orv::UseRealClock();
        InitObjectNames();
    }
};

TEST_F(SharedCounterTest, NamesCarryTheNamespaceOfTheSystem) {
    EXPECT_EQ(Utf8(g_szDispWndClass), "ORV2_DispWndClass");
    EXPECT_EQ(Utf8(g_szSetupProgressWndClass), "ORV2SetupProgressWndClass");
    EXPECT_EQ(Utf8(g_szDispMtxLocalDisp), "Local\\ORV2DispMtxLocalDisp");
    EXPECT_EQ(Utf8(g_szDispMtxGlobalCount), "Global\\ORV2DispMtxGlobalCount");
    // The count's memory shares its mutex's namespace; the kill event belongs to a session.
    EXPECT_EQ(Utf8(g_szDispShrMemGlobalCount), "Global\\ORV2DispShrMemGlobalCount");
    EXPECT_EQ(Utf8(g_szDispEvtLocalKill), "Local\\ORV2DispEvtLocalKill");
    // Eight characters leave room for seven and the terminator, so the name is cut to "ORV2Dis".
    TCHAR small[8];
    BuildObjectName(TEXT("DispWaitLocalKillWndClass"), small, 8);
    EXPECT_EQ(Utf8(small), "ORV2Dis");

    orv::WindowsVersion nt4;
    nt4.major = 4;
    nt4.minor = 0;
    nt4.user32Major = 4;
    nt4.user32Minor = 0;
    orv::SetWindowsVersion(nt4);
    StoreOsLevels();
    InitObjectNames();
    EXPECT_EQ(Utf8(g_szDispMtxLocalDisp), "ORV2DispMtxLocalDisp");
    EXPECT_EQ(Utf8(g_szDispEvtGlobalKill), "ORV2DispEvtGlobalKill");
    orv::ResetWindowsVersion();
    StoreOsLevels();
}

// The count runs 1 (parent), 2 (child), 1 (parent) and 0 (child); the events keep the steps in
// that order.
TEST_F(SharedCounterTest, CountsAcrossProcesses) {
    HANDLE ready = CreateEvent(nullptr, FALSE, FALSE, TEXT("CounterReady"));
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, TEXT("CounterGo"));
    // Eight bytes hold two LONGs: slot 0 for the child's increment and slot 1 for its decrement.
    HANDLE result = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, TEXT("CounterResult"));
    auto* slot = static_cast<LONG*>(MapViewOfFile(result, FILE_MAP_ALL_ACCESS, 0, 0, 0));

    CSharedCounter mine;
    // Before anyone has incremented, the count does not exist, which is reported as -1 and not as
    // 0.
    EXPECT_EQ(mine.GetCount(g_szDispShrMemGlobalCount, g_szDispMtxGlobalCount), -1);
    EXPECT_EQ(mine.Increment(g_szDispShrMemGlobalCount, g_szDispMtxGlobalCount), 1);

    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(orv::test::StartCopy(machine, "counter", "", &pi.hProcess));
    ASSERT_EQ(WaitForSingleObject(ready, orv::test::kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(slot[0], 2);
    // Has to come before the go event: the child's own decrement then takes the count from 1 to 0.
    EXPECT_EQ(mine.Decrement(), 1);
    SetEvent(go);
    // The child writes slot 1 just before it ends, so the slot may be read only after the process
    // has finished.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, orv::test::kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(slot[1], 0);
    CloseHandle(pi.hProcess);
    UnmapViewOfFile(slot);
    CloseHandle(result);
    CloseHandle(ready);
    CloseHandle(go);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(SharedCounterTest, SharedMemoryAndMutexReportWhetherTheyExisted) {
    CSharedCounter a, b;
    // The result is 1 for a newly created object and 2 for one that already existed; the mutex
    // calls below follow the same rule.
    EXPECT_EQ(a.CreateSharedMemory(TEXT("Local\\Status"), 1024), 1);
    static_cast<char*>(a.GetData())[10] = 'x';
    EXPECT_EQ(b.CreateSharedMemory(TEXT("Local\\Status"), 1024), 2);
    EXPECT_EQ(static_cast<char*>(b.GetData())[10], 'x');
    // TRUE makes the calling thread the owner at once, which counts as the first of its two
    // acquisitions.
    EXPECT_EQ(a.CreateMutex(TEXT("Local\\StatusLock"), TRUE), 1);
    EXPECT_EQ(b.CreateMutex(TEXT("Local\\StatusLock"), FALSE), 2);
    HANDLE stop = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    int locked = 1;
    // The attempt needs a thread of its own: a Windows mutex belongs to a thread, so on this one b
    // would get the lock at once.
    std::thread([&] { locked = b.Lock(nullptr, stop); }).join();  // held by a: the extra handle ends it
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(a.Lock(), 1);  // free for its owner at once
    // Two releases match the two acquisitions, the one made at creation and the one by Lock.
    a.Unlock();
    a.Unlock();
    EXPECT_EQ(b.Lock(), 1);
    b.Unlock();
    CloseHandle(stop);

    // Only the module's first failure is shown.
    SetSharedObjectFailures(0);
    CSharedCounter c;
    EXPECT_EQ(c.OpenSharedMemory(TEXT("Local\\Missing")), 0);
    EXPECT_EQ(c.OpenSharedMemory(TEXT("Local\\Missing")), 0);
    auto texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("OpenFileMapping"), std::string::npos);
    SetSharedObjectFailures(0);
}

}  // namespace
