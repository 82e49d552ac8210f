// The dispatcher client: records, pipe transport and the dispatcher's start.
#include "DispatcherClient.h"

#include <win/error.h>
#include <win/pipe.h>
#include <win/process.h>
#include <win/security.h>
#include <win/sync.h>
#include <win/time.h>
#include <win/wstring.h>
#include <win/prsht.h>
#include <win/user.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "CodePageText.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "ProductIdentity.h"
#include "ProductPaths.h"
#include "WindowUtil.h"
#include "StringIds.h"

namespace {

constexpr WORD kRecordVersion = 2;
constexpr WORD kProductVersion = 512;
constexpr int kStringBounds[4] = {256, 260, 260, 260};
constexpr DWORD kPipeAttemptWait = 500;
constexpr DWORD kStartWait = 60000;
// A dispatcher answers from its pipe's thread and its window's loop, which serves requests
// also while it converts or shows a question. A request waits for its answer as long as the
// dispatcher works (a busy one is no hung one); one that is stopped (a signal, a debugger)
// for two seconds, or neither answers nor works for this time, is taken for hung, and a
// print does not wait on it without end.
constexpr DWORD kAnswerWait = 10000;

void PutU16(BYTE* at, WORD value) {
    at[0] = BYTE(value);
    at[1] = BYTE(value >> 8);
}
void PutU32(BYTE* at, DWORD value) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(value >> (8 * i));
}
DWORD GetU32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | DWORD(at[3]) << 24; }

}  // namespace

VtStartDoc::VtStartDoc() {
    std::memset(bytes_, 0, sizeof bytes_);
    PutU16(bytes_, kRecordVersion);
    PutU16(bytes_ + 2, kProductVersion);
}

void VtStartDoc::SetJobId(DWORD id) { PutU32(bytes_ + 4, id); }
void VtStartDoc::SetKind(WORD kind) { PutU16(bytes_ + 8, kind); }
void VtStartDoc::SetReserved(WORD value) { PutU16(bytes_ + 10, value); }
void VtStartDoc::SetShowDlg(DWORD showDlg) { PutU32(bytes_ + 12, showDlg); }
void VtStartDoc::SetPdfAction(WORD action) { PutU16(bytes_ + 16, action); }
DWORD VtStartDoc::GetJobId() const { return GetU32(bytes_ + 4); }

const char* VtStartDoc::StringAt(int index) const {
    const char* at = reinterpret_cast<const char*>(bytes_ + kHeadSize);
    for (int i = 0; i < index; ++i) at += std::strlen(at) + 1;
    return at;
}
char* VtStartDoc::StringAt(int index) { return const_cast<char*>(static_cast<const VtStartDoc*>(this)->StringAt(index)); }

// Every string before `index` is at most its bound, so the one written here stays inside
// the buffer: 18 + 256 + 3 x 260 = 1054.
void VtStartDoc::SetString(int index, LPCSTR text, int bound) { StrCopyBounded(StringAt(index), bound, text); }
void VtStartDoc::SetStringW(int index, LPCWSTR text, int bound) { WideToAnsi(StringAt(index), bound, text); }

void VtStartDoc::SetDocName(LPCSTR text) { SetString(0, text, kStringBounds[0]); }
void VtStartDoc::SetPrinterName(LPCSTR text) { SetString(1, text, kStringBounds[1]); }
void VtStartDoc::SetHandlerName(LPCSTR text) { SetString(2, text, kStringBounds[2]); }
void VtStartDoc::SetExec(LPCSTR text) { SetString(3, text, kStringBounds[3]); }
void VtStartDoc::SetDocNameW(LPCWSTR text) { SetStringW(0, text, kStringBounds[0]); }
void VtStartDoc::SetPrinterNameW(LPCWSTR text) { SetStringW(1, text, kStringBounds[1]); }
void VtStartDoc::SetHandlerNameW(LPCWSTR text) { SetStringW(2, text, kStringBounds[2]); }
void VtStartDoc::SetExecW(LPCWSTR text) { SetStringW(3, text, kStringBounds[3]); }
LPCSTR VtStartDoc::GetDocName() const { return StringAt(0); }
LPCSTR VtStartDoc::GetPrinterName() const { return StringAt(1); }
LPCSTR VtStartDoc::GetHandlerName() const { return StringAt(2); }
LPCSTR VtStartDoc::GetExec() const { return StringAt(3); }

int VtStartDoc::GetSize() const {
    const char* exec = StringAt(3);
    return static_cast<int>(exec - reinterpret_cast<const char*>(bytes_) + std::strlen(exec) + 1);
}

VtEndDoc::VtEndDoc() {
    std::memset(bytes_, 0, sizeof bytes_);
    PutU16(bytes_, kRecordVersion);
    PutU16(bytes_ + 2, kProductVersion);
}
void VtEndDoc::SetJobId(DWORD id) { PutU32(bytes_ + 4, id); }
void VtEndDoc::SetEndFlag(DWORD flag) { PutU32(bytes_ + 8, flag); }
void VtEndDoc::SetDeleteFlag(DWORD flag) { PutU32(bytes_ + 12, flag); }
void VtEndDoc::SetPath(LPCSTR path) { StrCopyBounded(reinterpret_cast<char*>(bytes_ + kHeadSize), 260, path); }
void VtEndDoc::SetPathW(LPCWSTR path) { WideToAnsi(reinterpret_cast<char*>(bytes_ + kHeadSize), 260, path); }
LPCSTR VtEndDoc::GetPath() const { return reinterpret_cast<const char*>(bytes_ + kHeadSize); }
int VtEndDoc::GetSize() const { return kHeadSize + static_cast<int>(std::strlen(GetPath())) + 1; }

VtStartDoc* NewVtStartDoc() {
    auto* record = new (std::nothrow) VtStartDoc;
    if (!record) ReportNoMemory(TEXT("could not allocate VtStartDoc"));
    return record;
}

VtEndDoc* NewVtEndDoc() {
    auto* record = new (std::nothrow) VtEndDoc;
    if (!record) ReportNoMemory(TEXT("could not allocate VtEndDoc"));
    return record;
}

void DispatcherPipeName(LPCTSTR base, DWORD session, LPTSTR output, int size) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%08X", static_cast<unsigned>(session));
    TCHAR wideSuffix[16];
    for (int i = 0; i < 16; ++i) wideSuffix[i] = static_cast<TCHAR>(suffix[i]);
    StrCopyBounded(output, size, base);
    int length = lstrlen(output);
    StrCopyBounded(output + length, size - length, wideSuffix);
}

int IsPipeAvailable(LPCTSTR pipeName) {
    if (WaitNamedPipe(pipeName, 0)) return 1;
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_BAD_NETPATH ? 0 : 1;
}

HANDLE OpenPipe(LPCTSTR pipeName, DWORD timeout) {
    WaitNamedPipe(pipeName, timeout);
    HANDLE pipe = CreateFile(pipeName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return nullptr;
    // The socket of the pipe tells who serves it. Another user's server would receive
    // this user's documents and choose which files this user's process writes; root
    // clients (a service) check the names they are given instead.
    unsigned server = 0;
    unsigned self = static_cast<unsigned>(geteuid());
    if (!orv::GetNamedPipeClientUid(pipe, &server) || (server != self && self != 0)) {
        CloseHandle(pipe);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return pipe;
}

int ConnectDispatcherEx(LPCTSTR windowClass, LPCTSTR pipeBase, DWORD timeout, HWND* window, HANDLE* pipe) {
    DWORD deadline = GetTickCount() + timeout;
    if (window) *window = nullptr;
    if (pipe) *pipe = nullptr;

    TCHAR first[256] = {}, second[256] = {};
    if (pipeBase && *pipeBase) {
        DWORD session = orv::SessionId();
        DispatcherPipeName(pipeBase, session, first, 256);
        // A dispatcher that does not know its session serves the name of 0xFFFFFFFF.
        if (session == 0) DispatcherPipeName(pipeBase, 0xFFFFFFFFu, second, 256);
    }
    for (;;) {
        // The dispatcher's window is one of this user's windows in this session.
        HWND found = windowClass && *windowClass ? FindWindow(windowClass, nullptr) : nullptr;
        HANDLE opened = nullptr;
        bool pipeExists = false;
        if (*first) {
            if (pipe) {
                opened = OpenPipe(first, kPipeAttemptWait);
                if (!opened && *second) opened = OpenPipe(second, kPipeAttemptWait);
            } else {
                pipeExists = IsPipeAvailable(first) || (*second && IsPipeAvailable(second));
            }
        }
        if ((window && found) || (pipe && opened) || (found && !pipe) || (pipeExists && !window)) {
            if (window) *window = found;
            if (pipe) *pipe = opened;
            return 1;
        }
        if (timeout == 0 || static_cast<LONG>(GetTickCount() - deadline) >= 0) return 0;
        if (*first && !WaitNamedPipe(first, kPipeAttemptWait)) Sleep(50);
        // The caller's windows stay served while it waits; a quit ends the wait.
        if (!PumpMessages(nullptr, 0, 0)) return 0;
    }
}

HWND FindDispatcherWindow(DWORD timeout) {
    HWND window = nullptr;
    return ConnectDispatcherEx(ORV_DISPATCHER_WINDOW_CLASS, nullptr, timeout, &window, nullptr) ? window : nullptr;
}

int WakeDispatcher() {
    HWND window = FindDispatcherWindow(0);
    if (!window) return 0;
    // A timer of id 0 and no delay starts the dispatcher's pass over ready jobs. Timers
    // are set only on this thread's windows; another thread's or process's window gets
    // the timer's message itself.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) return SetTimer(window, 0, 0, nullptr) ? 1 : 0;
    SetLastError(ERROR_SUCCESS);
    SendMessage(window, WM_TIMER, 0, 0);
    return GetLastError() == ERROR_SUCCESS ? 1 : 0;
}

int ConnectDispatcher(DWORD timeout, HWND* window, HANDLE* pipe) {
    return ConnectDispatcherEx(ORV_DISPATCHER_WINDOW_CLASS, ORV_DISPATCHER_PIPE, timeout, window, pipe);
}

int IsDispatcherRunning(DWORD timeout) { return ConnectDispatcher(timeout, nullptr, nullptr); }

int PipeTransact(HANDLE pipe, DWORD code, const void* data, DWORD size, void* reply, DWORD replySize,
                 DWORD* replied) {
    if (replied) *replied = 0;
    if (!pipe || size > DISPATCHER_MESSAGE_MAX - 4) return 0;
    std::vector<BYTE> message(size + 4);
    PutU32(message.data(), code);
    if (size) std::memcpy(message.data() + 4, data, size);
    DWORD written = 0, read = 0;
    if (!WriteFile(pipe, message.data(), size + 4, &written, nullptr) || written != size + 4) return 0;
    // ERROR_TIMEOUT tells the caller that the dispatcher does not answer.
    if (!orv::WaitForPeerAnswer(pipe, kAnswerWait)) return 0;
    if (!ReadFile(pipe, reply, replySize, &read, nullptr)) return 0;
    if (replied) *replied = read;
    return 1;
}

int PipeRequest(HANDLE pipe, DWORD code, const void* data, DWORD size, int* result) {
    // Room for more than the answer, so that a longer reply shows as one and is not left
    // behind to be taken for the next answer.
    BYTE reply[8] = {};
    DWORD replied = 0;
    int local = 0;
    int* out = result ? result : &local;
    *out = 0;
    if (!PipeTransact(pipe, code, data, size, reply, sizeof reply, &replied) || replied != 4) return 0;
    *out = static_cast<int>(GetU32(reply));
    return 1;
}

int SendToDispatcher(DWORD code, const void* data, DWORD size, int* result, HWND window, HANDLE pipe) {
    if (result) *result = 0;
    if (window) {
        // The record is copied into the dispatcher's process for the length of the call.
        COPYDATASTRUCT copy{code, size, const_cast<void*>(data)};
        SetLastError(ERROR_SUCCESS);
        DWORD_PTR answer = 0;
        // A window that has gone is a broken transport, not a refusal; so is a dispatcher
        // that does not answer (ERROR_TIMEOUT).
        if (!SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NOTIMEOUTIFNOTHUNG,
                                kAnswerWait, &answer)) {
            if (GetLastError() != ERROR_TIMEOUT) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return DISPATCHER_TRANSPORT_FAILED;
        }
        if (result) *result = static_cast<int>(answer);
        return DISPATCHER_SENT;
    }
    if (pipe) return PipeRequest(pipe, code, data, size, result) ? DISPATCHER_SENT : DISPATCHER_TRANSPORT_FAILED;
    ErrorBoxId(IDS_DISP_NOT_RUNNING_PRINT_AGAIN, Identity().dispatcherTitle, Identity().appTitleFull);
    return DISPATCHER_NOT_CONNECTED;
}

int BuildDispatcherCommand(LPCTSTR arguments, LPTSTR output) {
    TCHAR path[MAX_PATH];
    if (!GetDriverDir(TEXT("orvdis2a.exe"), path)) {
        output[0] = 0;
        return 0;
    }
    if (!arguments || !*arguments) return StrCopyBounded(output, MAX_PATH, path);
    LPTSTR at = output;
    int room = MAX_PATH;
    AppendBounded(&at, &room, TEXT("\""));
    AppendBounded(&at, &room, path);
    AppendBounded(&at, &room, TEXT("\" "));
    AppendBounded(&at, &room, arguments);
    return static_cast<int>(at - output);
}

namespace {

// The dispatchers this process started that had not ended when last looked at: their
// handles are kept so that each is reaped once it ends, not left a zombie.
std::mutex g_startedLock;
std::vector<HANDLE> g_started;

void ReapStartedDispatchers() {
    std::lock_guard<std::mutex> lock(g_startedLock);
    std::erase_if(g_started, [](HANDLE process) {
        if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) return false;
        CloseHandle(process);
        return true;
    });
}

}  // namespace

int StartDispatcher(LPCTSTR arguments, LPTSTR output) {
    TCHAR command[MAX_PATH];
    if (!BuildDispatcherCommand(arguments, command)) return 0;
    if (output) {
        StrCopyBounded(output, MAX_PATH, command);
        return 1;
    }
    ReapStartedDispatchers();
    // A dispatcher that answers is used: another one would only find it and end.
    if (IsDispatcherRunning(0)) return 1;
    // The program is named apart from its arguments, so a blank in the driver folder
    // cannot make the command line name another program.
    TCHAR program[MAX_PATH];
    if (!GetDriverDir(TEXT("orvdis2a.exe"), program)) return 0;
    // The dispatcher lives on, as a daemon does, in a folder of its own rather than in the
    // current folder of whatever printed first, which may be one other users write.
    TCHAR folder[MAX_PATH];
    if (!GetDriverDir(nullptr, folder)) return 0;
    STARTUPINFO startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        if (attempt) Sleep(3000);
        started = CreateProcess(program, command, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &info);
        // A program that is not there does not appear by waiting.
        DWORD error = started ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
    }
    if (!started) return 0;
    if (info.hThread && info.hThread != info.hProcess) CloseHandle(info.hThread);
    DWORD start = GetTickCount();
    int running = 0;
    while (!(running = IsDispatcherRunning(kPipeAttemptWait))) {
        // A process that ended without answering (it failed, or found a dispatcher another
        // program started meanwhile) is not waited for any longer.
        if (WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0) {
            running = IsDispatcherRunning(0);
            break;
        }
        if (GetTickCount() - start >= kStartWait) break;
    }
    // A dispatcher that could not make its objects for want of shared memory, or its pipe in a
    // read-only folder, says so by its exit code: the printing program then names the cause
    // instead of a service not started.
    DWORD exitCode = 0;
    const bool told = !running && WaitForSingleObject(info.hProcess, 0) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(info.hProcess, &exitCode) && IsMachineStateError(exitCode);
    {
        std::lock_guard<std::mutex> lock(g_startedLock);
        g_started.push_back(info.hProcess);
    }
    ReapStartedDispatchers();
    if (!running) SetLastError(told ? exitCode : ERROR_SERVICE_NOT_ACTIVE);
    return running;
}

bool IsMachineStateError(DWORD error) {
    switch (error) {
        case ERROR_DISK_FULL:
        case ERROR_WRITE_PROTECT:
        case ERROR_ACCESS_DENIED:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        // The pipe's socket could not be made: too many files open, or a name no socket holds.
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_FILENAME_EXCED_RANGE:
            return true;
        default:
            return false;
    }
}
