// CWorkerThread: the base of every background thread. The owner starts, pauses, resumes
// and stops it through three manual-reset events; the worker runs one step of Run at a
// time and looks at the events between steps.
#pragma once

#include <afxwin.h>

#include "SharedCounter.h"

// A derived class whose Run uses its own members stops the thread in its own destructor:
// by the time the base's destructor stops it, the derived part is gone.
class CWorkerThread {
public:
    CWorkerThread();
    virtual ~CWorkerThread();
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;

    // One unit of work; the loop goes on while it answers nonzero.
    virtual int Run() { return 1; }
    // Runs on the worker when the loop ends; its answer is the thread's exit code. With
    // auto-delete the base deletes the object here and ends the thread.
    virtual UINT Finish();

    // 1 when the thread runs (also when it already ran), 0 when it could not be made. With
    // autoDelete the object deletes itself when its thread ends; its owner lets go of it.
    int Start(BOOL autoDelete, int priority = THREAD_PRIORITY_NORMAL);
    int IsRunning();
    int IsPaused();
    int IsStopRequested() const { return WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0; }
    int IsPauseRequested() const { return WaitForSingleObject(pauseRequest_, 0) == WAIT_OBJECT_0; }
    // Set when the thread is asked to stop, for a worker that waits for other things too.
    HANDLE GetStopEvent() const { return stop_; }
    // On the worker: suspends it until Resume. From another thread: asks the worker to
    // pause and waits until it has, or has ended.
    void Pause(BOOL waitCursor = FALSE);
    void Resume();
    // Ends the thread and waits for it; a paused worker is resumed to see the request.
    void Stop(BOOL waitCursor = FALSE);
    void WaitForEnd(BOOL waitCursor = FALSE);
    // Changes the running thread's priority; 0 when it does not run.
    BOOL SetPriority(int priority) { return IsRunning() && thread_ ? thread_->SetThreadPriority(priority) : 0; }
    void* GetSharedData() const { return counter_.GetData(); }
    CSharedCounter& GetSharedCounter() { return counter_; }

private:
    static UINT ThreadProc(LPVOID parameter);
    bool OnWorker() const;
    void ReapThread();

    CWinThread* thread_ = nullptr;
    HANDLE stop_;
    HANDLE pauseRequest_;
    HANDLE paused_;
    int autoDelete_ = 1;
    CSharedCounter counter_;
};
