#include <gtest/gtest.h>

#include <atomic>

#include "WorkerThread.h"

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
