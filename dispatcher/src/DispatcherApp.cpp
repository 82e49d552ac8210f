#include "DispatcherApp.h"

#include <fcntl.h>
#include <shellapi.h>
#include <signal.h>
#include <unistd.h>
#include <win/regbatch.h>
#include <win/startthread.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "DispatcherClient.h"
#include "DispatcherWnd.h"
#include "ErrorReport.h"
#include "Housekeeping.h"
#include "Identity.h"
#include "Installation.h"
#include "KillRecord.h"
#include "PipeServer.h"
#include "ProductIdentity.h"
#include "ProductSettings.h"
#include "RegistryKey.h"
#include "SettingsWatcher.h"
#include "SystemUtil.h"
#include "WindowUtil.h"

namespace {

constexpr DWORD kKillWait = 30000;
// How long the window thread has to end by itself once an end is asked for: well within
// the wait of "/kill", and long enough for a window to be closed and its jobs kept.
constexpr DWORD kEndGrace = 10000;

// Takes a mutex without waiting. A mutex left by a dispatcher that ended without
// releasing it is taken as well: otherwise no later start of the session could ever
// become its dispatcher.
bool TryTake(HANDLE mutex) {
    if (!mutex) return false;
    DWORD r = WaitForSingleObject(mutex, 0);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0;
}

HANDLE MakeMutex(LPCSTR name) { return CreateMutexA(nullptr, FALSE, name); }
HANDLE MakeEvent(LPCSTR name) { return CreateEventA(nullptr, TRUE, FALSE, name); }

void CloseAndClear(HANDLE& handle) {
    if (handle) CloseHandle(handle);
    handle = nullptr;
}

// The end signals reach the signal watch through a pipe, the one thing a handler may do.
// A second signal while the dispatcher ends takes the signal's own course.
int g_endSignals[2] = {-1, -1};
std::atomic<bool> g_endSignalSeen{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnEndSignal(int signal) {
    if (g_endSignalSeen.exchange(true)) {
        ::signal(signal, SIG_DFL);
        raise(signal);
        return;
    }
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] ssize_t n = write(g_endSignals[1], &byte, 1);
    errno = saved;
}

// The window thread ends at the quit posted to it, unless work that does not look at its
// messages holds it (a long paste into a field, a very large job): then the process ends
// here, as a kill would end it, once `stop` (set when the thread's own end begins) has not
// come within the grace. Its jobs stay on disk and listed, and the next start offers them;
// the next server of the pipe's name takes over its socket file.
void EndUnlessEnding(HANDLE stop, int signal) {
    if (!stop || WaitForSingleObject(stop, kEndGrace) != WAIT_TIMEOUT) return;
    std::fprintf(stderr,
                 "orvdis2a: the window thread did not end within %lu s of the end asked for (it is busy); the "
                 "dispatcher ends at once, and its jobs are kept for the next start\n",
                 static_cast<unsigned long>(kEndGrace / 1000));
    std::fflush(stderr);
    if (signal > 0) {
        ::signal(signal, SIG_DFL);
        raise(signal);
    }
    _exit(1);
}

}  // namespace

CDispatcherApp* DispatcherApp() { return static_cast<CDispatcherApp*>(AfxGetApp()); }

CDispatcherApp::CDispatcherApp() : CWinApp("orvdis2a") {}

CDispatcherApp::~CDispatcherApp() = default;

BOOL CDispatcherApp::InitInstance() {
    if (!InitProductIdentity(m_hInstance)) return FALSE;
    InitObjectNames();
    // Shared memory another user filled leaves no room for the objects: the program that
    // started this one learns it from the exit code and tells its user (the platform said
    // which object and where on the standard error).
    auto made = [this](HANDLE object) {
        if (!object && GetLastError() == ERROR_DISK_FULL) startError_ = ERROR_DISK_FULL;
        return object;
    };
    globalHouse_ = made(MakeMutex(g_szDispMtxGlobalHouse));
    localHouse_ = made(MakeMutex(g_szDispMtxLocalHouse));
    localDisp_ = made(MakeMutex(g_szDispMtxLocalDisp));
    localKill_ = made(MakeEvent(g_szDispEvtLocalKill));
    globalLastExit_ = made(MakeEvent(g_szDispEvtGlobalLastExit));
    if (startError_) return FALSE;

    CTerminalServices services;
    services.SetInstallMode(FALSE);
    CDispatcherCommandLineInfo info;
    info.Parse(arguments_);
    if (ProcessCommandLine(info) && RunStartup(info, services)) {
        if (info.verbose) InfoBoxId(IDS_DISP_STARTED, Identity().dispatcherTitle);
        return TRUE;
    }
    if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->DestroyWindow();
    m_pMainWnd = nullptr;
    return FALSE;
}

BOOL CDispatcherApp::ProcessCommandLine(CDispatcherCommandLineInfo& info) {
    SetSilentMode(info.silent ? TRUE : FALSE);
    if (!info.message.empty()) ShowMessageBox(info.message.c_str(), MB_OK | MB_ICONINFORMATION);
    if (info.kill == 1) {
        // Recorded before the look at the mutexes: a start made before the kill that takes
        // them after the look reads the record then, and ends.
        NoteKillSent();
        if (localKill_ && localHouse_ && localDisp_) {
            HANDLE both[2] = {localHouse_, localDisp_};
            DWORD r = WaitForMultipleObjects(2, both, TRUE, 0);
            if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0 || r == WAIT_ABANDONED_0 + 1) {
                ReleaseMutex(localHouse_);
                ReleaseMutex(localDisp_);
                InfoBoxId(IDS_DISP_NOT_RUNNING, Identity().dispatcherTitle);
                return FALSE;
            }
            if (SetEvent(localKill_)) {
                char title[256] = {}, text[256] = {};
                FormatResString(title, 256, IDS_DISP_WAIT_TITLE, Identity().appTitle);
                FormatResString(text, 256, IDS_DISP_WAIT_TEXT, Identity().dispatcherTitle);
                if (WaitWithProgress(both, 2, TRUE, kKillWait, "DispWaitLocalKillWndClass", title, text, nullptr)) {
                    ReleaseMutex(localHouse_);
                    ReleaseMutex(localDisp_);
                    InfoBoxId(IDS_DISP_STOPPED, Identity().dispatcherTitle);
                    return FALSE;
                }
            }
        }
        ErrorBoxId(IDS_DISP_NOT_STOPPED, Identity().dispatcherTitle);
        return FALSE;
    }
    if (info.restart) {
        CloseDispatcherWindows(10000);
        // A closed dispatcher still ends its pipe server on its way out.
        for (DWORD start = GetTickCount(); IsDispatcherRunning(0) && GetTickCount() - start < 10000;) Sleep(50);
        if (IsDispatcherRunning(0)) {
            ErrorBoxId(IDS_DISP_NOT_STOPPED, Identity().dispatcherTitle);
            return FALSE;
        }
    }
    if (info.explore == 1) {
        char folder[MAX_PATH] = {};
        if (GetUserProgramGroupDir(folder)) ShellExecuteA(nullptr, "explore", folder, nullptr, nullptr, SW_SHOWNORMAL);
        return FALSE;
    }
    HWND running = FindDispatcherWindow();
    if (!running) return TRUE;
    ForwardFilesToDispatcher(info.files, running, nullptr);
    if (info.verbose) InfoBoxId(IDS_DISP_FORWARDED, Identity().dispatcherTitle);
    return FALSE;
}

BOOL CDispatcherApp::RunStartup(CDispatcherCommandLineInfo& info, CTerminalServices& services) {
    bool machineHouse = false, sessionHouse = false, become = false;
    if (info.housekeeping != 0) {
        machineHouse = TryTake(globalHouse_);
        sessionHouse = TryTake(localHouse_);
    }
    if (!info.runonce) become = BecomeDispatcher();
    if (killedAtStart_) {
        if (machineHouse) ReleaseMutex(globalHouse_);
        if (sessionHouse) ReleaseMutex(localHouse_);
        return FALSE;
    }
    if (!machineHouse && !sessionHouse && !become) return FALSE;
    if (!counted_) {
        runningCount_.Increment(g_szDispShrMemGlobalCount, g_szDispMtxGlobalCount);
        counted_ = TRUE;
    }
    std::vector<OldJob> oldJobs;
    BOOL answer = TRUE;
    bool stop = false;
    if (info.housekeeping == 2) {
        if (machineHouse) {
            if (!become) DoPendingFileOperations();
            if (!CheckServerVersion(setupCommand_)) {
                answer = FALSE;
                stop = true;
            }
        }
    }
    // Also a start for a print (minimal housekeeping) offers the jobs kept from earlier: a
    // user who only prints gets them back then.
    if (!stop && sessionHouse) {
        // A lost registry took the printers, the settings and the list of kept jobs with it;
        // whichever process found it, the user learns it here.
        if (std::string lost = orv::TakeRegistryLossNotice(); !lost.empty()) {
            // The notice says what happened in words of its own; no "internal error".
            ErrorBox("%s", lost.c_str());
            registryLost_ = true;
            ListJobFilesAgain();
        } else if (std::string damage = orv::RegistryIntegrityProblems(); !damage.empty()) {
            // Damage in a page no call has read yet is found now, not when it costs a print.
            damage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(damage[0])));
            ErrorBox("%s", (damage + ".").c_str());
        }
        // A conversion killed after its PDF was in place has ended its jobs; one killed
        // midway leaves no working file in the user's documents.
        EndKilledConversions();
        // What killed processes left goes first; a whole job among it is put on the list of
        // kept jobs, which this start then offers.
        RemoveAbandonedSpoolFiles();
        // Jobs to queue make this start the session's dispatcher, but only once it holds
        // the session's mutex: a second dispatcher beside a running one would be
        // invisible to "/kill".
        bool work = !info.files.empty() || HasOldJobs();
        if (work && !become) become = BecomeDispatcher();
        if (become) oldJobs = RecoverOldJobs();
    }
    if (!stop) {
        Recalc(machineHouse, sessionHouse);
        if (info.housekeeping == 2) {
            if (!CallDispatcherStartup(machineHouse, sessionHouse, become)) {
                answer = FALSE;
                stop = true;
            } else if (sessionHouse) {
                ReapplyUserPrinterSettings(nullptr, 0, 1);
            }
        }
    }
    if (!stop) {
        if (become) {
            watcher_ = new CUserSettingsWatcher;
            watcher_->Start(FALSE, THREAD_PRIORITY_BELOW_NORMAL);
            if (!CreateMainWindow(services, info.pipe)) {
                answer = FALSE;
            } else if (sessionHouse) {
                QueueSpoolFiles(info.files, oldJobs, m_pMainWnd->m_hWnd);
            }
        } else {
            answer = FALSE;
        }
    }
    if (machineHouse) ReleaseMutex(globalHouse_);
    if (sessionHouse) ReleaseMutex(localHouse_);
    if (become) {
        if (answer) ownsSessionMutex_ = TRUE;
        else ReleaseMutex(localDisp_);
    }
    return answer;
}

void CDispatcherApp::NoteKillSent() {
    KillRecord record;
    record.boot = CurrentBootId();
    if (record.boot.empty() || !TickNow()) {
        std::fprintf(stderr, "orvdis2a: the system's clock of process starts cannot be read (/proc): a dispatcher "
                             "still starting may not be reached by this kill\n");
        return;
    }
    // Two kills at once: the one sent later is the one that stays recorded.
    HANDLE lock = CreateMutexA(nullptr, FALSE, g_szDispMtxLocalKillSent);
    const DWORD taken = lock ? WaitForSingleObject(lock, kKillWait) : WAIT_FAILED;
    record.tick = TickNow();
    if (!RecordKill(record))
        std::fprintf(stderr, "orvdis2a: this kill could not be recorded in the registry (%s): a dispatcher still "
                             "starting may not be reached by it\n",
                     GetLastErrorText());
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED_0) ReleaseMutex(lock);
    if (lock) CloseHandle(lock);
    // A start made once this process has ended is never taken for one made before the kill.
    WaitPastTick(record.tick);
}

bool CDispatcherApp::KilledSinceStart() {
    if (killedAtStart_) return true;
    KillRecord sent;
    if (!ReadKillRecord(sent) || !KillReaches(sent, CurrentBootId(), OwnStartTick())) return false;
    killedAtStart_ = true;
    std::fprintf(stderr, "orvdis2a: a kill was sent while this dispatcher started: it ends before it takes any "
                         "job, and the kept jobs wait for the next start\n");
    return true;
}

bool CDispatcherApp::BecomeDispatcher() {
    // A start the kill has reached does not take the mutex: a start made after the kill
    // would find it held and end.
    if (KilledSinceStart() || !TryTake(localDisp_)) return false;
    // A kill was meant for the dispatcher before this one; its event may outlive that one
    // (a process that ended but is not yet reaped still holds it), and must not end this one.
    // A kill recorded after the look below finds the mutex held and sets the event again.
    if (localKill_) ResetEvent(localKill_);
    if (!KilledSinceStart()) return true;
    ReleaseMutex(localDisp_);
    return false;
}

BOOL CDispatcherApp::CreateMainWindow(CTerminalServices& services, BOOL pipe) {
    // The switch is this user's own: the machine's value would silence every user.
    CRegistryKey user;
    if (user.Create(HKEY_CURRENT_USER, "%s", ORV_PRODUCT_KEY_PATH)) user.SetDword("Silent", IsSilentMode() ? 1 : 0);
    user.Close();

    auto* window = new CDispatcherWnd;
    if (!CDispatcherWnd::RegisterWindowClass() || !window->CreateDispatcherWindow()) {
        delete window;
        ErrorBoxText("could not create main dispatcher window");
        return FALSE;
    }
    m_pMainWnd = window;
    if (pipe) {
        // A machine that is no terminal server still tells each process its session, and
        // the senders look for the pipe of their own session.
        DWORD session = services.GetSessionId();
        if (session == 0xFFFFFFFF && !ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0xFFFFFFFF;
        char name[256];
        DispatcherPipeName(ORV_DISPATCHER_PIPE, session, name, 256);
        pipeServer_ = new CDispatcherPipeServer(name);
        // A pipe that cannot be made (the machine root read-only, say) leaves no way to this
        // dispatcher: it ends rather than keep the session's place, so that the next print
        // starts one that can serve, and the program that started it learns why.
        // So does one whose pipe has no thread to serve it (the thread limit reached).
        if (!pipeServer_->Listen() || !pipeServer_->Start(FALSE, THREAD_PRIORITY_NORMAL)) {
            const DWORD error = GetLastError();
            delete pipeServer_;
            pipeServer_ = nullptr;
            ErrorBoxId(IDS_DISP_NO_PIPE, Identity().dispatcherTitle, SystemSentence(error).c_str());
            if (IsMachineStateError(error)) startError_ = error;
            return FALSE;
        }
    }
    return TRUE;
}

// The loop below sees a kill only between jobs. A handler's document window runs modally
// inside a job's call, and may have a dialog or a message box open in it: the kill then
// posts a quit to this thread, which ends each modal loop in turn on its way out (the
// handler keeps the jobs of a window ended so, for the next start), and then this loop.
void CDispatcherApp::StartKillWatch() {
    killWatchStop_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!killWatchStop_) return;
    const DWORD thread = GetCurrentThreadId();
    // Without the thread (the thread limit reached) a kill is still seen between jobs, by the
    // loop below; only a modal window's is not.
    if (!orv::StartThread(killWatch_, [thread, kill = localKill_, stop = killWatchStop_] {
            HANDLE both[2] = {kill, stop};
            if (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0) {
                PostThreadMessageA(thread, WM_QUIT, 0, 0);
                EndUnlessEnding(stop, 0);
            }
        }))
        std::fprintf(stderr, "orvdis2a: no thread could be made to watch for a kill while a window is open; a kill "
                             "is seen between jobs\n");
    // A logout (SIGHUP, then SIGTERM), a kill or Ctrl+C ends the dispatcher the same way, so
    // that its objects and its pipe's socket go and its jobs stay for the next start: a
    // socket file left behind would be taken for a dispatcher by every later print. Only the
    // session's dispatcher does so; any other start of the program ends as signals end it.
    if (g_endSignals[0] < 0 && pipe2(g_endSignals, O_CLOEXEC | O_NONBLOCK) != 0) return;
    fcntl(g_endSignals[0], F_SETFL, 0);  // the watch sleeps in its read
    // Without the thread the signals keep their own action: they end the process at once, and
    // the next start offers its jobs.
    if (!orv::StartThread(signalWatch_, [thread, stop = killWatchStop_] {
            char byte = 0;
            ssize_t n;
            while ((n = read(g_endSignals[0], &byte, 1)) < 0 && errno == EINTR) {
            }
            if (n == 1 && byte != 0) {
                PostThreadMessageA(thread, WM_QUIT, 0, 0);
                EndUnlessEnding(stop, byte);
            }
        }))
        return;
    struct sigaction action {};
    action.sa_handler = OnEndSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
}

void CDispatcherApp::StopKillWatch() {
    // Both watches may wait on the stop event (for the end they asked for): it goes last.
    if (killWatchStop_) SetEvent(killWatchStop_);
    if (killWatch_.joinable()) killWatch_.join();
    if (signalWatch_.joinable()) {
        const char stop = 0;
        [[maybe_unused]] ssize_t n = write(g_endSignals[1], &stop, 1);
        signalWatch_.join();
    }
    CloseAndClear(killWatchStop_);
}

int CDispatcherApp::Run() {
    if (!localKill_) return CWinApp::Run();
    StartKillWatch();
    LONG idleCount = 0;
    bool idle = true;
    for (;;) {
        MSG msg;
        while (idle && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++)) idle = false;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // A kill's quit comes before the window went: it goes now, so that no later
                // start or print finds the window of a dispatcher that is ending.
                if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->DestroyWindow();
                return ExitInstance();
            }
            if (!PreTranslateMessage(&msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (msg.message != WM_TIMER) {
                idle = true;
                idleCount = 0;
            }
        }
        DWORD r = MsgWaitForMultipleObjects(1, &localKill_, FALSE, INFINITE, QS_ALLINPUT);
        if (r == WAIT_OBJECT_0 + 1) continue;
        if (r == WAIT_OBJECT_0) {
            if (m_pMainWnd && m_pMainWnd->m_hWnd) {
                m_pMainWnd->DestroyWindow();
                continue;
            }
            return ExitInstance();
        }
        ErrorBoxId(IDS_SYSTEM_CALL_FAILED, "MsgWaitForMultipleObjects", GetLastErrorText());
        return ExitInstance();
    }
}

BOOL CDispatcherApp::OnIdle(LONG count) {
    BOOL more = CWinApp::OnIdle(count);
    if (count == 0) ProcessReadyJobs();
    return more;
}

int CDispatcherApp::ExitInstance() {
    StopKillWatch();
    delete pipeServer_;
    pipeServer_ = nullptr;
    delete watcher_;
    watcher_ = nullptr;
    // Jobs go before the handlers that serve them, and both before the libraries that
    // their handlers came from are gone.
    pending_.clear();
    ready_.clear();
    while (!handlers_.empty()) {
        std::unique_ptr<CHandler> handler = std::move(handlers_.back());
        handlers_.pop_back();
    }
    doomed_.clear();
    if (ownsSessionMutex_ && localDisp_) ReleaseMutex(localDisp_);
    ownsSessionMutex_ = FALSE;
    CloseAndClear(localDisp_);
    CloseAndClear(localHouse_);
    CloseAndClear(globalHouse_);
    CloseAndClear(localKill_);
    if (counted_) {
        if (runningCount_.Decrement() == 0 && globalLastExit_) SetEvent(globalLastExit_);
        counted_ = FALSE;
    }
    CloseAndClear(globalLastExit_);
    FreeResourceLibrary();
    if (!setupCommand_.empty()) RunProgram(setupCommand_.c_str(), SW_SHOWNORMAL, 1, FALSE, TRUE);
    int code = CWinApp::ExitInstance();
    return startError_ ? static_cast<int>(startError_) : code;
}
