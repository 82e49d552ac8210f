#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "WorkerThread.h"
#include "Waiting.h"

namespace {

// A worker that counts its steps and can stop itself after a number of them.
class Counter : public CWorkerThread {
public:
    explicit Counter(long limit = -1) : limit_(limit) {}
    ~Counter() override { Stop(); }  // Run uses this class's members: stop before they go
    int Run() override {
        long n = ++steps;
        if (pauseAt == n) Pause();  // a derived Run may pause itself between records
        return limit_ < 0 || n < limit_;
    }
    std::atomic<long> steps{0};
    std::atomic<long> pauseAt{-1};

private:
    long limit_;
};

TEST(WorkerThreadTest, ARunThatAnswersZeroEndsAfterOneStep) {
    Counter worker(1);
    ASSERT_TRUE(worker.Start(FALSE));
    worker.WaitForEnd();
    EXPECT_EQ(worker.steps, 1);
    EXPECT_FALSE(worker.IsRunning());
    worker.Stop();  // ended already: returns at once
}

TEST(WorkerThreadTest, StartOnARunningThreadStartsNothing) {
    Counter worker;
    ASSERT_TRUE(worker.Start(FALSE));
    EXPECT_TRUE(worker.Start(FALSE));
    worker.Pause();
    long seen = worker.steps;
    EXPECT_TRUE(worker.IsPaused());
    Sleep(20);
    EXPECT_EQ(worker.steps, seen);  // one thread, and it is suspended
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
}

TEST(WorkerThreadTest, StoppingAPausedWorkerEndsIt) {
    Counter worker;
    ASSERT_TRUE(worker.Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL));
    worker.Pause();
    ASSERT_TRUE(worker.IsPaused());
    worker.Stop();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_TRUE(worker.IsStopRequested());
}

TEST(WorkerThreadTest, AResumeRacingAPauseIsNeverLost) {
    Counter worker;
    ASSERT_TRUE(worker.Start(FALSE));
    for (int round = 0; round < 2000; ++round) {
        worker.Pause();
        ASSERT_TRUE(worker.IsPaused()) << round;
        worker.Resume();
        EXPECT_FALSE(worker.IsPauseRequested());
    }
    long before = worker.steps;
    while (worker.steps < before + 10) Sleep(0);  // still runs: no resume was lost
    worker.Stop();
}

TEST(WorkerThreadTest, AWorkerPausesItselfUntilResumed) {
    Counter worker;
    worker.pauseAt = 3;
    ASSERT_TRUE(worker.Start(FALSE));
    while (!worker.IsPaused()) Sleep(0);
    EXPECT_EQ(worker.steps, 3);
    worker.Resume();
    while (worker.steps < 10) Sleep(0);
    worker.Stop();
}

// Reports its own destruction, so the test knows the thread let go of it.
class SelfDeleting : public Counter {
public:
    SelfDeleting(long limit, HANDLE gone) : Counter(limit), gone_(gone) {}
    ~SelfDeleting() override { SetEvent(gone_); }

private:
    HANDLE gone_;
};

TEST(WorkerThreadTest, AutoDeleteObjectsAreNotTouchedAfterTheyFinish) {
    // Under the address sanitizer a touch of a finished object is an error.
    for (int i = 0; i < 50; ++i) {
        HANDLE gone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        auto* worker = new SelfDeleting(i % 5 + 1, gone);
        ASSERT_TRUE(worker->Start(TRUE));
        EXPECT_EQ(WaitForSingleObject(gone, INFINITE), WAIT_OBJECT_0);
        CloseHandle(gone);
    }
}

TEST(WorkerThreadTest, DestroyingARunningWorkerStopsIt) {
    auto* worker = new Counter;
    ASSERT_TRUE(worker->Start(FALSE));
    while (worker->steps < 5) Sleep(0);
    delete worker;  // must return: the destructor stops and waits
}

}  // namespace

namespace {

// A worker that sends a message to a window of the thread that owns it at every step, as
// workers report progress; the owner serves the sends while it waits for the worker.
class Reporter : public CWorkerThread {
public:
    Reporter(HWND window, long limit) : window_(window), limit_(limit) {}
    ~Reporter() override { Stop(); }
    int Run() override {
        SendMessage(window_, WM_USER, 0, 0);
        return ++steps < limit_;
    }
    std::atomic<long> steps{0};

private:
    HWND window_;
    long limit_;
};

std::atomic<long> g_reports{0};
LRESULT CALLBACK ReportProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        ++g_reports;
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

// Fails the run instead of hanging it when the owner and the worker wait for each other.
class DeadlockGuard {
public:
    explicit DeadlockGuard(const char* what) : done_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {
        watcher_ = std::thread([this, what] {
            if (WaitForSingleObject(done_, orv::test::kPatienceMs) != WAIT_OBJECT_0) {
                std::fprintf(stderr, "deadlock: %s did not return\n", what);
                std::abort();
            }
        });
    }
    ~DeadlockGuard() {
        SetEvent(done_);
        watcher_.join();
        CloseHandle(done_);
    }

private:
    HANDLE done_;
    std::thread watcher_;
};

HWND ReportWindow() {
    static bool registered = [] {
        WNDCLASS wc{};
        wc.lpfnWndProc = ReportProc;
        wc.lpszClassName = TEXT("OrvReportWindow");
        return RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateWindowEx(0, TEXT("OrvReportWindow"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                          nullptr);
}

// Lets the worker get into a send that only this thread can serve.
void WaitForReports(long count) {
    MSG msg;
    while (g_reports < count) PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

}  // namespace

TEST(WorkerThreadTest, AWorkerThatSendsToItsOwnerIsServedDuringPauseStopAndWaitForEnd) {
    HWND window = ReportWindow();
    ASSERT_NE(window, nullptr);
    {
        Reporter worker(window, 1000000);
        ASSERT_TRUE(worker.Start(FALSE));
        WaitForReports(g_reports + 5);
        {
            DeadlockGuard guard("Pause");
            worker.Pause();
        }
        EXPECT_TRUE(worker.IsPaused());
        long before = worker.steps;
        worker.Resume();
        WaitForReports(g_reports + 5);
        EXPECT_GT(worker.steps, before);
        DeadlockGuard guard("Stop");
        worker.Stop();
        EXPECT_FALSE(worker.IsRunning());
    }
    {
        // The worker's last hundred sends come while the owner waits for its end.
        Reporter worker(window, 100);
        long start = g_reports;
        ASSERT_TRUE(worker.Start(FALSE));
        DeadlockGuard guard("WaitForEnd");
        worker.WaitForEnd();
        EXPECT_EQ(g_reports - start, 100);
    }
    DestroyWindow(window);
}

namespace {

// A worker that ends once released; the owner's window stops it when another thread asks.
class Released : public CWorkerThread {
public:
    Released() : release_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}
    ~Released() override {
        Stop();
        CloseHandle(release_);
    }
    int Run() override { return WaitForSingleObject(release_, 5) == WAIT_TIMEOUT; }
    void Release() { SetEvent(release_); }

private:
    HANDLE release_;
};

Released* g_stopped = nullptr;
LRESULT CALLBACK StopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 1) {
        g_stopped->Release();
        g_stopped->Stop();
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// A message served while the owner waits for the worker's end may stop that worker itself
// (a window resized from another thread stops its drawing): the outer wait then ends with
// the worker, and touches nothing the inner stop let go.
TEST(WorkerThreadTest, AStopServedWhileWaitingForTheEndEndsBothWaits) {
    WNDCLASS wc{};
    wc.lpfnWndProc = StopProc;
    wc.lpszClassName = TEXT("OrvStopWindow");
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindowEx(0, TEXT("OrvStopWindow"), TEXT(""), WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(window, nullptr);
    Released worker;
    g_stopped = &worker;
    ASSERT_TRUE(worker.Start(FALSE));
    std::atomic<LRESULT> answer{0};
    std::thread other([&] { answer = SendMessage(window, WM_USER + 1, 0, 0); });
    {
        DeadlockGuard guard("WaitForEnd with a stop served inside it");
        worker.WaitForEnd();
    }
    other.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_FALSE(worker.IsRunning());
    g_stopped = nullptr;
    DestroyWindow(window);
}
