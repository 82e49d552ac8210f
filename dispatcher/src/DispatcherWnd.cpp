/*
 * Turns window messages into calls on the application object, which holds the jobs and handlers.
 * The class must be registered before the window is created, because creation refers to it by
 * name. Job records are answered within the call that delivers them, while handler deletion, the
 * shutdown notice and the loss of the pipe come as registered messages. Two of the timers fire
 * once for each time they are set; the idle check repeats until it can close the window.
 */
#include "DispatcherWnd.h"

#include <algorithm>

#include "DispatcherApp.h"
#include "ErrorReport.h"
#include "ProductIdentity.h"

UINT CDispatcherWnd::s_deleteHandlerMessage = 0;
UINT CDispatcherWnd::s_noShutdownMessage = 0;
UINT CDispatcherWnd::s_pipeLostMessage = 0;

BEGIN_MESSAGE_MAP(CDispatcherWnd, CFrameWnd)
ON_WM_COPYDATA()
ON_WM_CREATE()
ON_WM_QUERYENDSESSION()
ON_WM_TIMER()
ON_REGISTERED_MESSAGE(CDispatcherWnd::s_deleteHandlerMessage, OnDeleteHandler)
ON_REGISTERED_MESSAGE(CDispatcherWnd::s_noShutdownMessage, OnNoShutdown)
ON_REGISTERED_MESSAGE(CDispatcherWnd::s_pipeLostMessage, OnPipeLost)
END_MESSAGE_MAP()

CDispatcherWnd::CDispatcherWnd() {
    // The same string yields the same number in every process of the session, so these texts must
    // not change on one side alone. The message map refers to the variables themselves, which is
    // why they may still be 0 until the first window object is constructed.
    if (!s_deleteHandlerMessage) s_deleteHandlerMessage = RegisterWindowMessageA("VTS_WM_DELETEHANDLER");
    if (!s_noShutdownMessage) s_noShutdownMessage = RegisterWindowMessageA("VTS_WM_NOSHUTDOWN");
    if (!s_pipeLostMessage) s_pipeLostMessage = RegisterWindowMessageA("VTS_WM_PIPELOST");
}

int CDispatcherWnd::RegisterWindowClass() {
    WNDCLASSA existing{};
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Registering an existing class again would fail, so a repeated call stops here and reports
    // success.
    if (GetClassInfoA(instance, ORV_DISP_WND_CLASS, &existing)) return 1;
    WNDCLASSA wc{};
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(11));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A system colour used as a brush is passed as its index plus one, since index 0 would
    // otherwise be a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = ORV_DISP_WND_CLASS;
    return RegisterClassA(&wc) ? 1 : 0;
}

BOOL CDispatcherWnd::CreateDispatcherWindow() {
    return Create(ORV_DISP_WND_CLASS, Identity().appTitleFull, WS_OVERLAPPEDWINDOW, rectDefault, nullptr);
}

int CDispatcherWnd::OnCreate(LPCREATESTRUCT create) {
    if (CFrameWnd::OnCreate(create) == -1) return -1;
    char program[MAX_PATH] = {};
    // The idle check runs only in a session that was started with an initial program; elsewhere
    // its timer is never set. Quotes are removed because the name is later looked up among running
    // processes.
    if (services_.IsAvailable() && services_.GetInitialProgram(program, MAX_PATH) > 0) {
        initialProgram_ = program;
        initialProgram_.erase(std::remove(initialProgram_.begin(), initialProgram_.end(), '"'), initialProgram_.end());
        SetTimer(DISP_TIMER_IDLE_CLOSE, 5000, nullptr);
    }
    return 0;
}

void CDispatcherWnd::OnTimer(UINT_PTR id) {
    CFrameWnd::OnTimer(id);
    if (id == DISP_TIMER_READY) {
        // Stopped before the work, so that a timer set again during the pass is kept and not
        // killed afterwards.
        KillTimer(DISP_TIMER_READY);
        DispatcherApp()->ProcessReadyJobs();
    } else if (id == DISP_TIMER_AT_REST) {
        KillTimer(DISP_TIMER_AT_REST);
        DispatcherApp()->ReleaseMemoryAtRest();
    } else if (id == DISP_TIMER_IDLE_CLOSE) {
        // Both conditions must hold in the same tick; otherwise the timer stays and asks again
        // five seconds later.
        if (!DispatcherApp()->IsAnyHandlerActive() && !services_.IsUserProcessRunning(initialProgram_.c_str())) {
            KillTimer(DISP_TIMER_IDLE_CLOSE);
            DestroyWindow();
        }
    }
}

BOOL CDispatcherWnd::OnQueryEndSession() {
    if (DispatcherApp()->IsAnyHandlerActive()) {
        // Posted and not shown here, so the refusal returns at once instead of waiting for the
        // user to close the box.
        PostMessage(s_noShutdownMessage, 0, 0);
        return FALSE;
    }
    return CFrameWnd::OnQueryEndSession();
}

BOOL CDispatcherWnd::OnCopyData(CWnd*, COPYDATASTRUCT* data) {
    // Record kinds 1 to 3 are accepted. The data is valid only until this call returns, and the
    // result goes back to the sender.
    if (!data || data->dwData == 0 || data->dwData > 3) return 0;
    ReadGlobalFlags();
    return static_cast<BOOL>(DispatcherApp()->HandleJobMessage(static_cast<DWORD>(data->dwData),
                                                               static_cast<const BYTE*>(data->lpData), data->cbData));
}

LRESULT CDispatcherWnd::OnDeleteHandler(WPARAM wParam, LPARAM) {
    DispatcherApp()->DeleteHandlerById(static_cast<DWORD>(wParam));
    return 1;
}

LRESULT CDispatcherWnd::OnNoShutdown(WPARAM, LPARAM) {
    WarningBoxId(IDS_DISP_NO_SHUTDOWN, Identity().appTitle);
    return 1;
}

LRESULT CDispatcherWnd::OnPipeLost(WPARAM wParam, LPARAM lParam) {
    // The window goes first, so that a print from now on starts a dispatcher that serves
    // instead of finding this one; its jobs stay for that start.
    PostMessage(WM_CLOSE, 0, 0);
    ErrorBoxId(lParam == kHandlerLost ? IDS_DISP_NO_HANDLER : IDS_DISP_NO_PIPE, Identity().dispatcherTitle,
               SystemSentence(static_cast<DWORD>(wParam)).c_str());
    return 1;
}

// The null title makes the class name alone decide, whatever the window's caption.
HWND FindDispatcherWindow() { return FindWindowA(ORV_DISP_WND_CLASS, nullptr); }
