#include "WorkerThread.h"

namespace {

// Shows the wait cursor for the life of the scope when asked.
class WaitCursor {
public:
    explicit WaitCursor(BOOL show) : previous_(show ? SetCursor(LoadCursor(nullptr, IDC_WAIT)) : nullptr), shown_(show) {}
    ~WaitCursor() {
        if (shown_) SetCursor(previous_);
    }

private:
    HCURSOR previous_;
    BOOL shown_;
};

// Waits for any of the handles while serving the messages other threads send to this one,
// so that a worker that sends to a window of this thread while it is being stopped or
// paused does not wait for a thread that waits for it.
void WaitServingSentMessages(DWORD count, const HANDLE* handles) {
    for (;;) {
        DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, INFINITE, QS_SENDMESSAGE);
        if (r != WAIT_OBJECT_0 + count) return;
        MSG msg;
        PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

}  // namespace

CWorkerThread::CWorkerThread()
    : stop_(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      pauseRequest_(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      paused_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CWorkerThread::~CWorkerThread() {
    Stop(FALSE);
    ReapThread();
    if (stop_) CloseHandle(stop_);
    if (pauseRequest_) CloseHandle(pauseRequest_);
    if (paused_) CloseHandle(paused_);
}

void CWorkerThread::ReapThread() {
    delete thread_;
    thread_ = nullptr;
}

bool CWorkerThread::OnWorker() const { return thread_ && thread_->m_nThreadID == GetCurrentThreadId(); }

int CWorkerThread::Start(BOOL autoDelete, int priority) {
    if (IsRunning()) return 1;
    if (!stop_) return 0;
    ResetEvent(stop_);
    CWinThread* thread = AfxBeginThread(ThreadProc, this, priority, 0, CREATE_SUSPENDED);
    if (!thread) return 0;
    thread->m_bAutoDelete = autoDelete;
    autoDelete_ = autoDelete ? 1 : 0;
    thread_ = thread;
    thread->ResumeThread();
    return 1;
}

int CWorkerThread::IsRunning() {
    if (!thread_) return 0;
    if (WaitForSingleObject(thread_->m_hThread, 0) == WAIT_TIMEOUT) return 1;
    ReapThread();
    return 0;
}

int CWorkerThread::IsPaused() { return IsRunning() && WaitForSingleObject(paused_, 0) == WAIT_OBJECT_0; }

void CWorkerThread::Pause(BOOL waitCursor) {
    if (!thread_) return;
    if (OnWorker()) {
        SetEvent(paused_);
        // A Resume that comes between these two lines is kept by the thread and ends the
        // suspension at once.
        thread_->SuspendThread();
        return;
    }
    if (IsPaused()) return;
    SetEvent(pauseRequest_);
    WaitCursor cursor(waitCursor);
    HANDLE handles[2] = {paused_, thread_->m_hThread};
    WaitServingSentMessages(2, handles);
}

void CWorkerThread::Resume() {
    if (!IsPaused()) return;
    ResetEvent(pauseRequest_);
    ResetEvent(paused_);
    thread_->ResumeThread();
}

void CWorkerThread::Stop(BOOL waitCursor) {
    if (!IsRunning()) return;
    SetEvent(stop_);
    // A paused worker cannot see the request until it runs again.
    Resume();
    WaitForEnd(waitCursor);
}

void CWorkerThread::WaitForEnd(BOOL waitCursor) {
    if (!IsRunning()) return;
    WaitCursor cursor(waitCursor);
    // A message served while waiting may stop this worker itself and reap its thread: the
    // wait keeps its own copy of the handle (a closed one ends it), and only the thread
    // waited for is reaped, not one started since.
    HANDLE handle = thread_->m_hThread;
    WaitServingSentMessages(1, &handle);
    if (thread_ && thread_->m_hThread == handle) ReapThread();
}

UINT CWorkerThread::Finish() {
    if (autoDelete_) {
        thread_ = nullptr;  // the framework thread deletes itself as the thread ends
        delete this;
        AfxEndThread(0);
    }
    return 0;
}

UINT CWorkerThread::ThreadProc(LPVOID parameter) {
    auto* self = static_cast<CWorkerThread*>(parameter);
    for (;;) {
        if (WaitForSingleObject(self->stop_, 0) == WAIT_OBJECT_0) break;
        if (WaitForSingleObject(self->pauseRequest_, 0) == WAIT_OBJECT_0) {
            self->Pause(FALSE);
            continue;  // a stop may have come with the resume
        }
        if (!self->Run()) break;
    }
    return self->Finish();
}
