// The dispatcher's hidden top-level window: it receives the job records (WM_COPYDATA),
// runs the ready pass (timer 0), the idle-close check (timer 1) and the letting go of
// memory once work ended (timer 2), and refuses the end of the session while a handler is
// active.
#pragma once

#include <afxwin.h>

#include <string>

#include "Identity.h"

#define ORV_DISP_WND_CLASS "ORV2_DispWndClass"
#define DISP_TIMER_READY 0
#define DISP_TIMER_IDLE_CLOSE 1
#define DISP_TIMER_AT_REST 2

class CDispatcherWnd : public CFrameWnd {
public:
    CDispatcherWnd();
    // Registers "ORV2_DispWndClass" once; 1 when it is registered.
    static int RegisterWindowClass();
    BOOL CreateDispatcherWindow();

    static UINT s_deleteHandlerMessage;
    static UINT s_noShutdownMessage;
    // Posted by the pipe's thread when no instance of the pipe can be made any more (wParam:
    // the error): the dispatcher says so and ends.
    // wParam: the error; lParam: kHandlerLost when the handler library, not the pipe, was lost.
    static UINT s_pipeLostMessage;
    static constexpr LPARAM kHandlerLost = 1;

protected:
    int OnCreate(LPCREATESTRUCT create);
    void OnTimer(UINT_PTR id);
    BOOL OnQueryEndSession();
    BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data);
    LRESULT OnDeleteHandler(WPARAM wParam, LPARAM lParam);
    LRESULT OnNoShutdown(WPARAM wParam, LPARAM lParam);
    LRESULT OnPipeLost(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    CTerminalServices services_;
    std::string initialProgram_;
};

// The running dispatcher's window of this session, or null.
HWND FindDispatcherWindow();
