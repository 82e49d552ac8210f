#include "PipeServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "CodePageText.h"
#include "DispatcherApp.h"
#include "DispatcherClient.h"
#include "DispatcherWnd.h"
#include "ErrorReport.h"
#include "Identity.h"
#include "PathFunctions.h"

namespace {

constexpr DWORD kListenCycle = 1000;
constexpr int kReplyChars = 260;

DWORD GetU32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }

}  // namespace

CPipeConnectionThread::CPipeConnectionThread(HANDLE pipe) : pipe_(pipe), buffer_(PIPE_MESSAGE_SIZE) {}

CPipeConnectionThread::~CPipeConnectionThread() {
    Interrupt();
    Stop(FALSE);
    ClosePipe();
}

int CPipeConnectionThread::Run() {
    HANDLE pipe;
    {
        std::lock_guard<std::mutex> guard(lock_);
        pipe = pipe_;
    }
    if (pipe == INVALID_HANDLE_VALUE || buffer_.empty()) return 0;
    DWORD read = 0;
    // A message longer than the buffer fails the read (more data) and ends the connection.
    if (!ReadFile(pipe, buffer_.data(), PIPE_MESSAGE_SIZE, &read, nullptr)) return 0;
    return OnMessage(buffer_.data(), read);
}

int CPipeConnectionThread::OnMessage(const BYTE*, DWORD) { return 1; }

bool CPipeConnectionThread::Reply(const void* data, DWORD size) {
    std::lock_guard<std::mutex> guard(lock_);
    DWORD written = 0;
    if (pipe_ == INVALID_HANDLE_VALUE || !WriteFile(pipe_, data, size, &written, nullptr) || written != size)
        return false;
    FlushFileBuffers(pipe_);
    return true;
}

void CPipeConnectionThread::Interrupt() {
    std::lock_guard<std::mutex> guard(lock_);
    if (pipe_ != INVALID_HANDLE_VALUE) DisconnectNamedPipe(pipe_);
}

void CPipeConnectionThread::ClosePipe() {
    std::lock_guard<std::mutex> guard(lock_);
    if (pipe_ == INVALID_HANDLE_VALUE) return;
    FlushFileBuffers(pipe_);
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
}

UINT CPipeConnectionThread::Finish() {
    ClosePipe();
    return CWorkerThread::Finish();
}

CPipeServerThread::CPipeServerThread(LPCSTR pipeName) { StrCopyBounded(pipeName_, sizeof pipeName_, pipeName); }

CPipeServerThread::~CPipeServerThread() { Stop(FALSE); }

bool CPipeServerThread::Listen() { return pipe_ != INVALID_HANDLE_VALUE || StartListening(); }

bool CPipeServerThread::StartListening() {
    // The first instance must be this server's own: a pipe of that name made earlier by
    // anyone else is not served beside it.
    DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (firstInstance_ ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    pipe_ = CreateNamedPipeA(pipeName_, openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                             PIPE_UNLIMITED_INSTANCES, PIPE_MESSAGE_SIZE, PIPE_MESSAGE_SIZE, 0, nullptr);
    if (pipe_ == INVALID_HANDLE_VALUE) return false;
    firstInstance_ = false;
    return true;
}

int CPipeServerThread::Lost(DWORD error) {
    OnPipeLost(error);
    return 0;
}

int CPipeServerThread::Run() {
    if (!overlapped_.hEvent) {
        overlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (!overlapped_.hEvent) {
            ApiErrorBox("CreateEvent");
            return 0;
        }
    }
    // An instance that could not be made while the last client was handed over is tried once
    // more, now that its connection is on its own thread; failing again, the pipe is lost.
    if (pipe_ == INVALID_HANDLE_VALUE && !StartListening()) return Lost(GetLastError());
    if (!listening_) {
        ResetEvent(overlapped_.hEvent);
        if (ConnectNamedPipe(pipe_, &overlapped_) || GetLastError() == ERROR_PIPE_CONNECTED) {
            listening_ = true;
            return HandOver();
        }
        // No wait for a client could begin (no thread for it): nobody could ever connect.
        if (GetLastError() != ERROR_IO_PENDING) return Lost(GetLastError());
        listening_ = true;
        return 1;
    }
    Reap(false);
    if (WaitForSingleObject(overlapped_.hEvent, kListenCycle) != WAIT_OBJECT_0) {
        OnListenCycle();
        return 1;
    }
    DWORD ignored = 0;
    if (!GetOverlappedResult(pipe_, &overlapped_, &ignored, FALSE)) {
        // The wait ended without a client: listen afresh, on an instance made before the old
        // one goes, so that the pipe's name never lapses.
        HANDLE old = pipe_;
        listening_ = false;
        const bool made = StartListening();
        const DWORD error = GetLastError();
        CloseHandle(old);
        if (!made) return Lost(error);
        return 1;
    }
    return HandOver();
}

int CPipeServerThread::HandOver() {
    HANDLE connected = pipe_;
    // The next client's instance is made before this one is served, so that the pipe's name
    // never lapses between two clients (when it cannot be made, the next turn tries again).
    listening_ = false;
    if (!StartListening()) pipe_ = INVALID_HANDLE_VALUE;
    // Only this user (and the system's own account) may hand jobs to this user's dispatcher.
    unsigned uid = 0;
    if (!orv::GetNamedPipeClientUid(connected, &uid) || (uid != getuid() && uid != 0)) {
        DisconnectNamedPipe(connected);
        CloseHandle(connected);
        return 1;
    }
    CPipeConnectionThread* connection = CreateConnection(connected);
    if (!connection) {
        CloseHandle(connected);
        return 0;
    }
    if (!connection->Start(FALSE, THREAD_PRIORITY_NORMAL)) {
        delete connection;
        return 1;
    }
    connections_.push_back(connection);
    return 1;
}

void CPipeServerThread::Reap(bool all) {
    for (auto it = connections_.begin(); it != connections_.end();) {
        CPipeConnectionThread* c = *it;
        if (all || !c->IsRunning()) {
            delete c;
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

UINT CPipeServerThread::Finish() {
    if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
    overlapped_ = OVERLAPPED{};
    if (pipe_ != INVALID_HANDLE_VALUE) {
        FlushFileBuffers(pipe_);
        DisconnectNamedPipe(pipe_);
        CloseHandle(pipe_);
        pipe_ = INVALID_HANDLE_VALUE;
    }
    listening_ = false;
    // Each connection's read is broken before its thread is waited for.
    for (CPipeConnectionThread* c : connections_) c->Interrupt();
    Reap(true);
    return CWorkerThread::Finish();
}

CPipeConnectionThread* CPipeServerThread::CreateConnection(HANDLE pipe) {
    return new (std::nothrow) CPipeConnectionThread(pipe);
}

namespace {

// The machine root's identity: a folder made again at once often gets the old one's
// inode, but not its birth.
std::string RootIdentity() {
    struct statx st {};
    if (statx(AT_FDCWD, orv::MachineRoot().c_str(), 0, STATX_INO | STATX_BTIME, &st) != 0) return {};
    return std::to_string(st.stx_ino) + ":" + std::to_string(st.stx_btime.tv_sec) + "." +
           std::to_string(st.stx_btime.tv_nsec);
}

}  // namespace

CDispatcherPipeServer::CDispatcherPipeServer(LPCSTR pipeName)
    : CPipeServerThread(pipeName), rootIdentity_(RootIdentity()) {}

CDispatcherPipeServer::~CDispatcherPipeServer() { Stop(FALSE); }

void CDispatcherPipeServer::OnListenCycle() {
    if (closing_ || rootIdentity_.empty() || RootIdentity() == rootIdentity_) return;
    CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    if (main && main->m_hWnd) closing_ = ::PostMessage(main->m_hWnd, WM_CLOSE, 0, 0) != FALSE;
}

void CDispatcherPipeServer::OnPipeLost(DWORD error) {
    if (closing_) return;
    // The window's thread tells it and ends: this thread ends, and the dispatcher's end waits
    // for it.
    CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    if (main && main->m_hWnd)
        closing_ = ::PostMessage(main->m_hWnd, CDispatcherWnd::s_pipeLostMessage, error, 0) != FALSE;
}

UINT CDispatcherPipeConnection::Finish() {
    for (HANDLE hold : holds_) CloseHandle(hold);
    holds_.clear();
    return CPipeConnectionThread::Finish();
}

CPipeConnectionThread* CDispatcherPipeServer::CreateConnection(HANDLE pipe) {
    CWnd* main = AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr;
    return new (std::nothrow) CDispatcherPipeConnection(pipe, main ? main->m_hWnd : nullptr);
}

int CDispatcherPipeConnection::OnMessage(const BYTE* message, DWORD length) {
    if (length < 4) return 0;
    DWORD code = GetU32(message);
    if (code == DISPATCHER_JOB_FILE_NAME || code == DISPATCHER_USER_HIVE) {
        char text[MAX_PATH] = {};
        if (code == DISPATCHER_JOB_FILE_NAME) {
            // Held until the sender is gone, which by then holds the file itself: should this
            // dispatcher be killed before the sender took it, the next start removes it.
            HANDLE hold = INVALID_HANDLE_VALUE;
            if (CreateTemporaryFile(text, &hold)) holds_.push_back(hold);
            else text[0] = 0;
        } else {
            StrCopyBounded(text, MAX_PATH, GetCurrentUserHiveName());
        }
        WCHAR wide[kReplyChars] = {};
        AnsiToWide(wide, kReplyChars, text);
        DWORD units = 0;
        while (units < kReplyChars - 1 && wide[units]) ++units;
        BYTE reply[kReplyChars * 2];
        for (DWORD i = 0; i <= units; ++i) {
            reply[2 * i] = BYTE(wide[i]);
            reply[2 * i + 1] = BYTE(wide[i] >> 8);
        }
        return Reply(reply, (units + 1) * 2) ? 1 : 0;
    }
    if (!window_) return 0;
    COPYDATASTRUCT data{code, length - 4, const_cast<BYTE*>(message + 4)};
    LRESULT result = SendMessageA(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    BYTE reply[4];
    for (int i = 0; i < 4; ++i) reply[i] = BYTE(static_cast<DWORD>(result) >> (8 * i));
    return Reply(reply, 4) ? 1 : 0;
}
