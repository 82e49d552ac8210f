// Queues across threads, timers, modal loops, hooks and registered messages.
#include <win/error.h>
#include <win/memory.h>
#include <win/file.h>
#include <win/time.h>
#include <win/sync.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "IdleWait.h"
#include "UserTestSupport.h"

using namespace orv::test;

namespace {

// Drives the message queue of the test's own thread, often against a second thread, and checks
// what arrives, in which order and with which result. Tests make windows with Top, attach handlers
// to them through the recorder, move messages with Pump, PeekMessageW, GetMessageW or a modal
// loop, and then read the record with rec.Take and CountOf. A handler returns true once it has
// dealt with a message and false to pass. Where a worker owns the target window, its handle is
// published through an atomic, and the test spins on that before sending.
constexpr UINT kAsk = WM_USER + 1;

// Runs `body` on a new thread and joins it within `limit` milliseconds of real time, so a
// deadlock fails the test instead of hanging it.
bool JoinsWithin(std::thread& t, std::atomic<bool>& done, int limit) {
    // Polls every 5 ms, so a limit of 5000 allows 1000 rounds. Each sleep may overrun, which makes
    // the limit a lower bound for giving up.
    for (int i = 0; i < limit / 5 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The thread sets `done` as its last act, so the join below hardly waits. On a timeout the
    // thread must be detached, because destroying a std::thread that is still joinable ends the
    // whole program.
    if (!done) {
        t.detach();
        return false;
    }
    t.join();
    return true;
}

}  // namespace

using QueueTest = UserTest;

TEST_F(QueueTest, MessagesSentFromAnotherThreadAreServedInsideTheReceiversWait) {
    HWND window = Top(10, 10, 200, 100);
    DWORD mainThread = GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    // Doubles wParam, so the worker's 21 comes back as 42, and notes which thread the handler ran
    // on.
    rec.Handle(window, [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != kAsk) return false;
        ranOn = GetCurrentThreadId();
        *r = static_cast<LRESULT>(w * 2);
        return true;
    });
    std::atomic<LRESULT> answer{0};
    std::pair<HWND, std::atomic<LRESULT>*> args(window, &answer);
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            // The lambda captures nothing so that it can convert to a plain thread procedure; the
            // window and the slot for the answer travel through `args` instead.
            auto* a = static_cast<std::pair<HWND, std::atomic<LRESULT>*>*>(p);
            *a->second = SendMessageW(a->first, kAsk, 21, 0);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    // The main thread waits for the worker's end; the send comes in during the wait.
    int served = 0;
    // With one handle in the list, WAIT_OBJECT_0 means the worker has ended and WAIT_OBJECT_0 + 1
    // means a sent message is waiting. The worker can't end before its send is answered, so the
    // second result has to come first.
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(1, &worker, FALSE, 5000, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0) break;
        ASSERT_EQ(r, WAIT_OBJECT_0 + 1) << "the wait timed out: the send was never seen";
        MSG msg;
        // The sent message is handed to the window procedure inside this call and never comes back
        // in `msg`, so the return value says nothing of use. Without the call the worker would
        // stay blocked in SendMessageW.
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ++served;
    }
    CloseHandle(worker);
    EXPECT_GE(served, 1);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_EQ(ranOn.load(), mainThread) << "a sent message runs on the window's thread";
}

// While the main thread waits in SendMessageW, the worker's handler sends back to the main
// thread's window. The exchange completes only if a thread waiting for its own send still serves
// sends coming in.
TEST_F(QueueTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
    HWND mine = Top(10, 10, 200, 100);
    rec.Handle(mine, [](HWND, UINT m, WPARAM w, LPARAM, LRESULT* r) {
        if (m != kAsk) return false;
        *r = static_cast<LRESULT>(w + 1);
        return true;
    });
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        HWND w = CreateWindowExW(0, u"OrvTestWindow", u"worker", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        // The worker's window answers by asking the main thread's window first.
        Recorder::Get().Handle(w, [mine](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
            if (m != kAsk) return false;
            *r = SendMessageW(mine, kAsk, wp * 10, 0) * 100;
            return true;
        });
        // Published only after the handler is attached, so the main thread can't send to a window
        // that doesn't yet know how to answer.
        theirs = w;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(w);
        done = true;
    });
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(SendMessageW(theirs, kAsk, 4, 0), 4100) << "4 -> 40 + 1 -> 4100";
    // WM_QUIT makes the worker's GetMessageW return 0 and so ends its loop. The worker then
    // destroys the window itself, as only the thread that created a window may do that.
    PostThreadMessageW(GetWindowThreadProcessId(theirs, nullptr), WM_QUIT, 0, 0);
    ASSERT_TRUE(JoinsWithin(worker, done, 5000));
}

TEST_F(QueueTest, SendMessageTimeoutGivesUpOnAThreadThatDoesNotPump) {
    std::atomic<HWND> theirs{nullptr};
    // A manual-reset event, not yet set: the worker stays blocked on it until the send has timed
    // out and SetEvent is called.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        theirs = CreateWindowExW(0, u"OrvTestWindow", u"busy", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        WaitForSingleObject(release, INFINITE);  // busy: no pumping
        // The timed-out send may still be in the queue here; this loop gives the worker the chance
        // to meet it after its sender has gone.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        DestroyWindow(theirs);
        done = true;
    });
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Starts at a value other than 0, so the later check for 0 shows that the failing call cleared
    // it. The last error is reset for the same reason.
    DWORD_PTR result = 77;
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(theirs, kAsk, 0, 0, SMTO_NORMAL, 50, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    SetEvent(release);
    ASSERT_TRUE(JoinsWithin(worker, done, 5000)) << "serving an abandoned send must not block the receiver";
    CloseHandle(release);
}

TEST_F(QueueTest, ASendToAThreadThatEndsWithoutServingItReturns) {
    std::atomic<HWND> theirs{nullptr};
    std::atomic<bool> leave{false};
    std::thread worker([&] {
        theirs = CreateWindowExW(0, u"OrvTestWindow", u"leaving", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        while (!leave) {
            // The high word tells what is in the queue now. The worker only looks and never pumps,
            // so it leaves with the send pending.
            if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });  // ends with the send unserved
    while (!theirs) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        SendMessageW(theirs, kAsk, 0, 0);
        returned = true;
    });
    // The worker ends only after it has seen the send, so the sender must be started before this
    // join. Once it returns, the sender's target thread is gone and only the system can release
    // the sender.
    worker.join();
    ASSERT_TRUE(JoinsWithin(sender, returned, 5000));
}

TEST_F(QueueTest, SendNotifyMessageDoesNotWaitAndBroadcastReachesEveryTopLevelWindow) {
    HWND a = Top(0, 0, 50, 50), b = Top(0, 0, 50, 50);
    UINT ping = RegisterWindowMessageW(u"OrvTestPing");
    EXPECT_EQ(ping, RegisterWindowMessageA("orvtestping")) << "names are case-insensitive";
    EXPECT_GE(ping, 0xC000u);
    EXPECT_NE(ping, RegisterWindowMessageW(u"OrvTestPong"));
    // Both windows belong to the calling thread, so the send has reached them by the time it
    // returns and no Pump is needed before reading the record.
    SendMessageW(HWND_BROADCAST, ping, 5, 0);
    auto seen = rec.Take();
    EXPECT_EQ(CountOf(seen, a, ping), 1u);
    EXPECT_EQ(CountOf(seen, b, ping), 1u);
    PostMessageW(HWND_BROADCAST, ping, 6, 0);
    EXPECT_EQ(CountOf(rec.Take(), a, ping), 0u) << "posted: nothing until pumped";
    Pump();
    seen = rec.Take();
    EXPECT_EQ(CountOf(seen, a, ping), 1u);
    EXPECT_EQ(CountOf(seen, b, ping), 1u);
}

TEST_F(QueueTest, PeekMessageFiltersByWindowAndRangeAndKeepsOrder) {
    HWND a = Top(0, 0, 50, 50), b = Top(0, 0, 50, 50);
    PostMessageW(a, WM_USER + 1, 1, 0);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(a, WM_USER + 3, 3, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 4, 4, 0);
    MSG msg;
    // The filter on `b` passes over the older message for `a`, which keeps its place at the head
    // of the queue.
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2u);
    // The range takes in both the third and the fourth message, and the older one wins.
    // PM_NOREMOVE leaves it queued, which is why WM_USER + 3 turns up again as the last one
    // removed.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER + 3, WM_USER + 4, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 4u) << "-1: thread messages only";
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER + 10, PM_REMOVE));
    // The exit code travels in wParam of WM_QUIT, and GetMessageW reports that message by
    // returning 0.
    PostQuitMessage(3);
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

// Keys typed ahead all wait in the queue; each character made of a key comes before the
// next key, and after what was posted before it, so an editor sees "ab" before the Enter.
TEST_F(QueueTest, ACharacterComesBeforeTheKeysTypedAfterIt) {
    HWND w = Top(0, 0, 50, 50);
    PostMessageW(w, WM_USER + 1, 0, 0);
    // All three keys are queued before the first TranslateMessage, so a character simply added at
    // the end of the queue would come out after the Enter key.
    for (WPARAM key : {WPARAM('A'), WPARAM('B'), WPARAM(VK_RETURN)}) PostMessageW(w, WM_KEYDOWN, key, 1);
    std::string seen;
    MSG msg;
    while (PeekMessageW(&msg, w, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN) seen += "[" + std::to_string(msg.wParam) + "]";
        if (msg.message == WM_CHAR) seen += static_cast<char>(msg.wParam == '\r' ? '~' : msg.wParam);
        if (msg.message == WM_USER + 1) seen += "u";
        // Called after logging, so a key's number is written before the character made from it is
        // fetched. 65 gives "[65]" and then, with no Shift held, "a"; the carriage return shows as
        // "~".
        TranslateMessage(&msg);
    }
    EXPECT_EQ(seen, "u[65]a[66]b[13]~");
}

// ---- timers on the fake clock ---------------------------------------------------------

class TimerTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        // The third field is the day of the week, so 14 is the day of the month and 15 the hour.
        SYSTEMTIME start{2026, 12, 1, 14, 15, 0, 0, 0};
        orv::UseFakeClock(start);
    }
    void TearDown() override {
        // The base class cleans up while the fake clock still rules; the real clock comes back
        // last, so later tests don't inherit the fake one.
        UserTest::TearDown();
        orv::UseRealClock();
    }
};

TEST_F(TimerTest, TimersFireOnlyWhilePumpingAndCoalesce) {
    HWND w = Top(0, 0, 50, 50);
    rec.Take();
    ASSERT_EQ(SetTimer(w, 7, 100, nullptr), 1u);
    orv::AdvanceFakeClock(350);
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 0u) << "no pumping, no timer";
    Pump();
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 1u) << "three periods passed: one WM_TIMER";
    // The clock now stands at 400 and nothing is due, though 400 is a multiple of 100. The next
    // period counts from the firing at 350, so the timer is due at 450 and fires once the clock
    // reaches 410 + 50 = 460.
    orv::AdvanceFakeClock(50);
    Pump();
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 0u);
    orv::AdvanceFakeClock(60);
    Pump();
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 1u);
    // Setting it again replaces the period and starts it afresh.
    SetTimer(w, 7, 1000, nullptr);
    orv::AdvanceFakeClock(500);
    Pump();
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 0u);
    orv::AdvanceFakeClock(500);
    Pump();
    auto seen = rec.Take();
    ASSERT_EQ(CountOf(seen, w, WM_TIMER), 1u);
    for (const Seen& s : seen) {
        if (s.message == WM_TIMER) {
            EXPECT_EQ(s.wParam, 7u);
        }
    }
    EXPECT_TRUE(KillTimer(w, 7));
    EXPECT_FALSE(KillTimer(w, 7));
    orv::AdvanceFakeClock(5000);
    Pump();
    EXPECT_EQ(CountOf(rec.Take(), w, WM_TIMER), 0u);
}

TEST_F(TimerTest, ATimerWithoutAWindowCallsItsProcedureWithItsOwnId) {
    // Static because a TIMERPROC can't capture locals; cleared first because it keeps its contents
    // when the test is repeated.
    static std::vector<UINT_PTR> fired;
    fired.clear();
    TIMERPROC proc = [](HWND, UINT, UINT_PTR id, DWORD) { fired.push_back(id); };
    // Without a window the system picks the id and returns it, and KillTimer needs that returned
    // value.
    UINT_PTR a = SetTimer(nullptr, 0, 100, proc);
    UINT_PTR b = SetTimer(nullptr, 0, 100, proc);
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);
    orv::AdvanceFakeClock(100);
    Pump();
    EXPECT_EQ(fired.size(), 2u);
    KillTimer(nullptr, a);
    KillTimer(nullptr, b);
    orv::AdvanceFakeClock(100);
    Pump();
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(TimerTest, GetMessageWaitsForTheNextTimer) {
    HWND w = Top(0, 0, 50, 50);
    SetTimer(w, 1, 200, nullptr);
    // Another thread moves the clock while this one waits inside GetMessage.
    std::thread clock([] {
        // A real sleep, untouched by the fake clock, that gives the main thread time to enter
        // GetMessageW, so moving the clock has to wake a thread already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        orv::AdvanceFakeClock(200);
    });
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    clock.join();
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    KillTimer(w, 1);
}

// On the real clock an idle thread sleeps until its timer is due: no wake-up before.
TEST_F(QueueTest, AnIdleGetMessageSleepsUntilItsTimerIsDue) {
    orv::UseRealClock();
    HWND w = Top(0, 0, 50, 50);
    // The queue is emptied first, so that the measured GetMessageW has nothing but the timer to
    // return for.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(SetTimer(w, 1, 1000, nullptr), 1u);
    auto idle = orv::test::MeasureIdleWait([&msg] { ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0)); });
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    EXPECT_GE(idle.lasted, std::chrono::milliseconds(990));
    EXPECT_LE(idle.wakeUps, 5) << "an idle second woke the thread this often";
    KillTimer(w, 1);
}

// ---- modal loops ---------------------------------------------------------------------

TEST_F(QueueTest, ANestedModalLoopEndsTheOuterOneFromInside) {
    HWND owner = Top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW | WS_VISIBLE, u"owner");
    HWND outer = Top(0, 0, 100, 100, WS_POPUP, u"outer");
    HWND inner = Top(0, 0, 100, 100, WS_POPUP, u"inner");
    std::vector<std::string> steps;
    INT_PTR innerResult = 0;
    // Runs inside the outer loop's dispatch, so the inner loop sits on top of it on the same
    // stack. The outer loop can't return before this handler does, even once it has been told to
    // end.
    rec.Handle(outer, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_USER) return false;
        steps.push_back("outer: opens inner");
        PostMessageW(inner, WM_USER + 1, 0, 0);
        innerResult = orv::RunModalLoop(inner, outer, MSGF_DIALOGBOX);
        steps.push_back("inner returned");
        return true;
    });
    rec.Handle(inner, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m == WM_USER + 1) {
            steps.push_back("inner: ends outer");
            // Ending the outer loop only records its result, 11: the depth stays 2 and the inner
            // loop goes on pumping, which the message posted next proves.
            EXPECT_TRUE(orv::EndModalLoop(outer, 11));
            EXPECT_EQ(orv::ModalDepth(), 2);
            PostMessageW(inner, WM_USER + 2, 0, 0);
            return true;
        }
        if (m == WM_USER + 2) {
            steps.push_back("inner still runs, ends itself");
            EXPECT_FALSE(IsWindowEnabled(outer)) << "the inner loop's owner is disabled";
            orv::EndModalLoop(inner, 22);
            return true;
        }
        return false;
    });
    PostMessageW(outer, WM_USER, 0, 0);
    INT_PTR outerResult = orv::RunModalLoop(outer, owner, MSGF_DIALOGBOX);
    steps.push_back("outer returned");
    EXPECT_EQ(outerResult, 11);
    EXPECT_EQ(innerResult, 22);
    EXPECT_EQ(steps, (std::vector<std::string>{"outer: opens inner", "inner: ends outer", "inner still runs, ends itself",
                                               "inner returned", "outer returned"}));
    EXPECT_TRUE(IsWindowEnabled(owner)) << "the owner comes back when the loop ends";
    EXPECT_TRUE(IsWindowEnabled(outer));
    EXPECT_EQ(orv::ModalDepth(), 0);
    EXPECT_FALSE(orv::EndModalLoop(outer, 1)) << "no loop runs for it any more";
}

TEST_F(QueueTest, WmQuitEndsEveryModalLoopAndReachesTheOuterMessageLoop) {
    HWND outer = Top(0, 0, 100, 100, WS_POPUP);
    HWND inner = Top(0, 0, 100, 100, WS_POPUP);
    INT_PTR innerResult = 0;
    rec.Handle(outer, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT*) {
        if (m != WM_USER) return false;
        // The quit is pending before the inner loop starts. Both loops return -1 because of it,
        // yet the GetMessageW at the end must still find it with its code 9, so neither loop may
        // swallow it.
        PostQuitMessage(9);
        innerResult = orv::RunModalLoop(inner, nullptr, MSGF_DIALOGBOX);
        return true;
    });
    PostMessageW(outer, WM_USER, 0, 0);
    EXPECT_EQ(orv::RunModalLoop(outer, nullptr, MSGF_DIALOGBOX), -1);
    EXPECT_EQ(innerResult, -1);
    MSG msg;
    EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.wParam, 9u);
}

// ---- hooks ---------------------------------------------------------------------------

namespace {
std::vector<std::string> g_hookLog;
HHOOK g_first, g_second;
LRESULT CALLBACK FirstHook(int code, WPARAM w, LPARAM l) {
    g_hookLog.push_back("first");
    return CallNextHookEx(g_first, code, w, l);
}
LRESULT CALLBACK SecondHook(int code, WPARAM w, LPARAM l) {
    g_hookLog.push_back("second");
    return CallNextHookEx(g_second, code, w, l);
}
LRESULT CALLBACK EatUser5(int code, WPARAM w, LPARAM l) {
    auto* msg = reinterpret_cast<MSG*>(l);
    // A nonzero result tells the modal loop to drop the message. `code` is the value given to
    // RunModalLoop, and for this kind of hook `l` points to the MSG.
    if (code == MSGF_DIALOGBOX && msg->message == WM_USER + 5) return 1;
    return CallNextHookEx(nullptr, code, w, l);
}
}  // namespace

TEST_F(QueueTest, HooksChainNewestFirstAndAMessageFilterCanEatAMessage) {
    HWND w = Top(0, 0, 50, 50);
    g_hookLog.clear();
    g_first = SetWindowsHookExW(WH_GETMESSAGE, FirstHook, nullptr, GetCurrentThreadId());
    // One hook names the thread and the other passes 0, and both must see this thread's message.
    // The later one runs first and reaches the older one only through CallNextHookEx.
    g_second = SetWindowsHookExW(WH_GETMESSAGE, SecondHook, nullptr, 0);
    PostMessageW(w, WM_USER, 0, 0);
    Pump();
    EXPECT_EQ(g_hookLog, (std::vector<std::string>{"second", "first"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));

    HHOOK filter = SetWindowsHookExW(WH_MSGFILTER, EatUser5, nullptr, 0);
    rec.Take();
    rec.Handle(w, [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
        // WM_USER + 6 is posted after WM_USER + 5, so when it ends the loop the earlier message
        // has already been through the filter, and a count of 0 means it was eaten.
        if (m == WM_USER + 6) orv::EndModalLoop(h, 1);
        return false;
    });
    PostMessageW(w, WM_USER + 5, 0, 0);
    PostMessageW(w, WM_USER + 6, 0, 0);
    EXPECT_EQ(orv::RunModalLoop(w, nullptr, MSGF_DIALOGBOX), 1);
    auto seen = rec.Take();
    EXPECT_EQ(CountOf(seen, w, WM_USER + 5), 0u) << "eaten by the filter";
    EXPECT_EQ(CountOf(seen, w, WM_USER + 6), 1u);
    UnhookWindowsHookEx(filter);
}

TEST_F(QueueTest, TheClipboardViewerHearsOfChangesOnlyNotOfReads) {
    HWND viewer = Top(0, 0, 100, 100, WS_OVERLAPPEDWINDOW);
    // Returns the next viewer in the chain, which ChangeClipboardChain needs at the end to take
    // this window out. Joining may itself notify the viewer, so the record is emptied before
    // counting.
    HWND before = SetClipboardViewer(viewer);
    rec.Take();
    // A read leaves the clipboard as it was: a viewer that reads when told must not be told
    // of its own read.
    ASSERT_TRUE(OpenClipboard(viewer));
    GetClipboardData(CF_UNICODETEXT);
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(CountOf(rec.Take(), viewer, WM_DRAWCLIPBOARD), 0u);

    ASSERT_TRUE(OpenClipboard(viewer));
    ASSERT_TRUE(EmptyClipboard());
    // Four bytes hold "abc" and its terminating zero. Once SetClipboardData succeeds the system
    // owns the block, so it isn't freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "abc", 4);
    GlobalUnlock(block);
    ASSERT_TRUE(SetClipboardData(CF_TEXT, block));
    ASSERT_TRUE(CloseClipboard());
    // Emptying and then filling the clipboard between one open and close counts as a single
    // change.
    EXPECT_EQ(CountOf(rec.Take(), viewer, WM_DRAWCLIPBOARD), 1u);

    ASSERT_TRUE(OpenClipboard(viewer));
    ASSERT_TRUE(CloseClipboard());
    EXPECT_EQ(CountOf(rec.Take(), viewer, WM_DRAWCLIPBOARD), 0u);
    ChangeClipboardChain(viewer, before);
}
