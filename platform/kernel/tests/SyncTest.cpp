/*
 * Drives threads, events, mutexes, semaphores, critical sections and message waits through their
 * Win32 calls and checks return values and last errors. A wait with a timeout of 0 reads an
 * object's state without blocking, but it also takes an auto-reset event, a semaphore count or a
 * mutex, so the order of such waits within a test matters. Timeouts run on a fake clock that moves
 * only when a test drives it, except where a test switches to the real one. Helper threads report
 * through atomics and events and are waited for before the objects they use go away.
 */
#include <win/error.h>
#include <win/file.h>
#include <win/time.h>
#include <win/registry.h>
#include <win/sync.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IdleWait.h"
#include "TestMachine.h"

namespace {

class SyncTest : public orv::test::MachineTest {};

// The pointer carries a number, not an address: 42 goes in as LPVOID and comes out as exit code
// 42.
DWORD WINAPI ReturnParameter(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(p)); }

DWORD WINAPI ExitEarly(LPVOID) {
    ExitThread(7);
}

TEST_F(SyncTest, ThreadsEndWithTheirExitCodeAndSignalTheirHandle) {
    DWORD id = 0;
    // Starting suspended makes the checks for STILL_ACTIVE and the time-out certain; a running
    // thread could end before them.
    HANDLE t = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);  // still suspended
    // ResumeThread returns the suspend count before the call, so 1 means that this call let the
    // thread run.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_TRUE(CloseHandle(t));

    t = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
}

// Lives on the stack of one test round, so the thread must have ended before the round does.
struct SelfSuspend {
    HANDLE ready;
    std::atomic<int> rounds{0};
};

DWORD WINAPI SuspendSelfOnce(LPVOID p) {
    auto* s = static_cast<SelfSuspend*>(p);
    // Signalled before the suspension, so the resume in the test can come on either side of it.
    SetEvent(s->ready);
    SuspendThread(GetCurrentThread());
    ++s->rounds;
    return 0;
}

// A resume that comes first must cancel the suspension that follows, or the wait for the thread's
// end would never return. Which side wins is up to the scheduler, hence the many rounds.
TEST_F(SyncTest, AResumeThatOvertakesASelfSuspensionIsNotLost) {
    for (int i = 0; i < 200; ++i) {
        SelfSuspend s;
        s.ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        HANDLE t = CreateThread(nullptr, 0, SuspendSelfOnce, &s, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(s.ready, INFINITE), WAIT_OBJECT_0);
        ResumeThread(t);  // before or after the thread suspends itself
        ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0) << "round " << i;
        EXPECT_EQ(s.rounds, 1);
        CloseHandle(t);
        CloseHandle(s.ready);
    }
}

TEST_F(SyncTest, EventsWakeOneOrAll) {
    HANDLE autoReset = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE both[] = {manual, autoReset};
    // The result is the index of the signalled handle: the manual event at 0 is unset, the
    // auto-reset one at 1 is set.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);  // taken by the wait
    SetEvent(autoReset);
    // A wait for all takes nothing while one object is unsignalled.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
    // Succeeds only if the failed wait for all left the event set; it takes the event itself, so
    // the event is set again below.
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
    SetEvent(autoReset);
    SetEvent(manual);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // manual reset stays set
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

    // A handle of another kind is refused.
    EXPECT_FALSE(ReleaseMutex(manual));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777), 0), WAIT_FAILED);
    CloseHandle(autoReset);
    CloseHandle(manual);
}

// Starts `count` threads that each wait once for `event` (up to 10 s) and returns when
// all of them sleep in their wait.
struct PulseWaiters {
    // Returning only once all threads sleep matters because a pulse reaches just the waits present
    // at that moment; a thread that came later would miss it.
    PulseWaiters(HANDLE event, int count) : tids(count) {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([this, event, i] {
                tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
                // Counts satisfied waits only, so a wait that times out shows as a missing
                // release.
                if (WaitForSingleObject(event, 10000) == WAIT_OBJECT_0) ++released;
            });
        for (;;) {
            int sleeping = 0;
            for (auto& tid : tids) {
                // Zero means the thread has not yet stored its id.
                if (!tid) continue;
                std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
                std::string line((std::istreambuf_iterator<char>(stat)), {});
                // The state letter follows the thread's name, which stands in parentheses and may
                // itself contain one, so the search runs from the end. In "123 (SyncTest) S" the
                // last parenthesis is at 13 and the state at 15.
                size_t close = line.rfind(')');
                if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S') ++sleeping;
            }
            if (sleeping == count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // The threads use this object's members, so they must end before those are destroyed. After an
    // explicit Join none is joinable and this does nothing.
    ~PulseWaiters() { Join(); }
    void Join() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
    }
    std::vector<std::thread> threads;
    // Sized once in the constructor: atomics cannot be moved, and the threads write to their
    // elements by index.
    std::vector<std::atomic<pid_t>> tids;
    std::atomic<int> released{0};
};

TEST_F(SyncTest, APulseReleasesTheWaitsPresentAtTheCall) {
    // A manual-reset event releases every wait that is there, an auto-reset event one.
    HANDLE manual = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
        PulseWaiters waiters(manual, 3);
        EXPECT_TRUE(PulseEvent(manual));
        waiters.Join();
        EXPECT_EQ(waiters.released, 3);
    }
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);  // left reset

    HANDLE autoReset = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    {
        PulseWaiters waiters(autoReset, 2);
        EXPECT_TRUE(PulseEvent(autoReset));
        while (waiters.released < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The loop above has seen the pulsed thread count itself, so this set can only go to the
        // remaining one: 1 + 1 = 2 released.
        EXPECT_TRUE(SetEvent(autoReset));  // the other one is still waiting
        waiters.Join();
        EXPECT_EQ(waiters.released, 2);
    }
    // With nobody waiting a pulse releases nothing later and resets a set event.
    EXPECT_TRUE(PulseEvent(autoReset));
    EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);
    SetEvent(manual);
    EXPECT_TRUE(PulseEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    CloseHandle(autoReset);
    CloseHandle(manual);
}

// Ends while still owning the mutex, which leaves it abandoned.
DWORD WINAPI TakeAndEnd(LPVOID mutex) {
    WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE);
    return 0;
}

TEST_F(SyncTest, MutexesAreRecursiveOwnedAndAbandoned) {
    // Created owned, so the wait below makes two holds; two releases free it and the third finds
    // no owner.
    HANDLE m = CreateMutex(nullptr, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, m, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    // An abandoned mutex is still handed to the waiter, and the state is reported once; with the
    // next wait that makes two holds to release.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // now owned normally, twice
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

// A process that runs thread after thread, as the dispatcher does job after job, keeps no
// record of each thread that ended: the records of threads the kernel has let go are
// dropped, and an abandoned mutex is still told as one.
DWORD WINAPI EndAtOnce(LPVOID) { return 0; }

TEST_F(SyncTest, ThreadsThatEndedLongAgoLeaveNoRecordBehind) {
    for (int n = 0; n < 300; ++n) {
        HANDLE t = CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, nullptr);
        ASSERT_NE(t, nullptr) << "thread " << n;
        ASSERT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0) << "thread " << n;
        CloseHandle(t);
    }
    // Well below the 300 threads run, so one record per thread would fail, while a few not yet
    // dropped may remain.
    EXPECT_LT(orv::EndedThreadsRemembered(), 100u);

    HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE t = CreateThread(nullptr, 0, TakeAndEnd, m, 0, nullptr);
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST_F(SyncTest, SemaphoresCountUpToTheirMaximum) {
    HANDLE s = CreateSemaphore(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    LONG previous = -1;
    // Adds 2 to a count of 0 and so reaches the maximum of 2; one more is refused below.
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    // A starting count above the maximum creates nothing.
    EXPECT_EQ(CreateSemaphore(nullptr, 3, 2, nullptr), nullptr);
    CloseHandle(s);
}

TEST_F(SyncTest, FakeClockHoldsSleepsAndTimeOutsUntilItIsAdvanced) {
    std::atomic<int> stage{0};
    HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> waitResult{0};
    std::thread sleeper([&] {
        Sleep(1000);
        stage = 1;
        waitResult = WaitForSingleObject(never, 500);
        stage = 2;
    });
    // Real time for the sleeper to enter its Sleep; if the clock moved first, the 1000 ms would
    // count from a later start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage, 0);
    // Leaves the sleeper 1 ms short: 999 of 1000 have passed, and the Sleep(1) below supplies the
    // last one.
    orv::AdvanceFakeClock(999);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage, 0);
    Sleep(1);  // the test's own thread drives the clock
    while (stage < 1) std::this_thread::yield();
    // Lets the sleeper begin its 500 ms wait before the clock is advanced by just that much.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stage, 1);
    orv::AdvanceFakeClock(500);
    sleeper.join();
    EXPECT_EQ(waitResult, WAIT_TIMEOUT);
    CloseHandle(never);
}

std::atomic<bool> g_input{false};  // set by the posting thread while the wait looks
// Answers only for masks that include posted messages, so a wait for QS_KEY finds nothing even
// while the flag is set.
bool HasInput(DWORD mask) { return g_input && (mask & QS_POSTMESSAGE); }

TEST_F(SyncTest, MessageWaitsEndWhenTheWindowManagerHasInput) {
    orv::SetMessageWaitHook(HasInput);
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Must come before the wake: a wait woken earlier would look, find no input and sleep on
        // without limit.
        g_input = true;
        orv::WakeMessageWaits();
    });
    // Input is reported as the index after the last handle, here 1 for one handle.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_KEY), WAIT_TIMEOUT);
    SetEvent(e);
    // Both the event and the input are ready now; the handle is reported first.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &e, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
    // The hook and the flag are global and would otherwise reach into later tests.
    orv::SetMessageWaitHook(nullptr);
    g_input = false;
    CloseHandle(e);
}

// On the real clock an idle wait sleeps for its whole time, also on an object that other
// processes share (their changes reach it through the shared block).
TEST_F(SyncTest, AnIdleWaitOnASharedObjectSleepsForItsWholeTime) {
    orv::UseRealClock();
    HANDLE handles[] = {CreateEventA(nullptr, TRUE, FALSE, "Global\\Idle"),
                        CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    auto idle = orv::test::MeasureIdleWait([&handles] {
        EXPECT_EQ(MsgWaitForMultipleObjects(2, handles, FALSE, 1000, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    });
    EXPECT_GE(idle.lasted, std::chrono::milliseconds(1000));
    // Polling would show here: a look every 10 ms makes about 100 wake-ups in the second.
    EXPECT_LE(idle.wakeUps, 5) << "an idle second woke the thread this often";
    for (HANDLE h : handles) CloseHandle(h);
}

TEST_F(SyncTest, NamedObjectsAreFoundByNameAndVanishWithTheLastHandle) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "Local\\Door");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for a set auto-reset event but gets the existing unset manual-reset one; the last error
    // alone tells the difference.
    HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "Door");  // the same session namespace
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // the first creation's state holds
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Global\\Door"), nullptr);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "door"), nullptr);  // names are case-sensitive
    // Events and mutexes share one set of names, so a name held by another kind of object is
    // refused.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "Door"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(a);
    // The name outlives the handle that created it, because b still holds the object.
    HANDLE c = OpenEventA(SYNCHRONIZE, FALSE, "Door");
    EXPECT_NE(c, nullptr);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(OpenEventA(SYNCHRONIZE, FALSE, "Door"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(SyncTest, CriticalSectionsAreRecursive) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Starts true, so false can only come from the other thread; the join makes it readable at
    // once.
    std::atomic<bool> other{true};
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // Only the thread that entered may leave, and it must do so before the section is deleted.
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&cs);
}

}  // namespace
