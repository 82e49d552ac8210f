// CWinThread and AfxBeginThread over the kernel's threads.
#include <afxwin.h>

namespace {

// Set by ThreadEntry alone, so AfxGetThread returns null on threads started any other way.
thread_local CWinThread* t_thread = nullptr;

DWORD WINAPI ThreadEntry(LPVOID p) {
    auto* thread = static_cast<CWinThread*>(p);
    t_thread = thread;
    AfxEndThread(thread->m_pfnThreadProc(thread->m_pThreadParams));
}

}  // namespace

CWinThread::~CWinThread() {
    if (m_hThread) CloseHandle(m_hThread);
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize, LPSECURITY_ATTRIBUTES security) {
    // Always created suspended, so the handle and id are stored before the new thread can use or
    // delete this object.
    m_hThread = ::CreateThread(security, stackSize, ThreadEntry, this, flags | CREATE_SUSPENDED, &m_nThreadID);
    if (!m_hThread) return FALSE;
    if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
    return TRUE;
}

void CWinThread::Delete() {
    if (m_bAutoDelete) delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID parameter, int priority, UINT stackSize, DWORD flags,
                           LPSECURITY_ATTRIBUTES security) {
    auto* thread = new CWinThread(proc, parameter);
    if (!thread->CreateThread(flags | CREATE_SUSPENDED, stackSize, security)) {
        delete thread;
        return nullptr;
    }
    // Set while the thread is still suspended, so proc runs at this priority from the start.
    thread->SetThreadPriority(priority);
    if (!(flags & CREATE_SUSPENDED)) thread->ResumeThread();
    return thread;
}

void AfxEndThread(UINT exitCode, BOOL deleteThread) {
    CWinThread* thread = t_thread;
    // Cleared before Delete, so AfxGetThread cannot return an object being destroyed.
    t_thread = nullptr;
    if (thread && deleteThread) thread->Delete();
    ExitThread(exitCode);
}

CWinThread* AfxGetThread() { return t_thread; }
