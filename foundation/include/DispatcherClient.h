// The client side of the per-user dispatcher: the job-start and job-end records, finding
// the dispatcher's pipe, sending requests over it and starting the dispatcher program.
// Records and messages are byte for byte what the dispatcher reads (little-endian,
// 8-bit strings in the ANSI code page).
#pragma once

#include <win/types.h>

// The job-start record: a fixed head and four strings packed one after the other, so
// they are set in the order document, printer, handler, Exec.
class VtStartDoc {
public:
    static constexpr int kBufferSize = 1054;
    static constexpr int kHeadSize = 18;

    VtStartDoc();
    void SetJobId(DWORD id);
    void SetKind(WORD kind);
    void SetReserved(WORD value);
    void SetShowDlg(DWORD showDlg);
    void SetPdfAction(WORD action);
    DWORD GetJobId() const;

    void SetDocName(LPCSTR text);
    void SetPrinterName(LPCSTR text);
    void SetHandlerName(LPCSTR text);
    void SetExec(LPCSTR text);
    void SetDocNameW(LPCWSTR text);
    void SetPrinterNameW(LPCWSTR text);
    void SetHandlerNameW(LPCWSTR text);
    void SetExecW(LPCWSTR text);

    LPCSTR GetDocName() const;
    LPCSTR GetPrinterName() const;
    LPCSTR GetHandlerName() const;
    LPCSTR GetExec() const;
    // Bytes to send: from the start to the NUL of the fourth string.
    int GetSize() const;
    const BYTE* Data() const { return bytes_; }

private:
    char* StringAt(int index);
    const char* StringAt(int index) const;
    void SetString(int index, LPCSTR text, int bound);
    void SetStringW(int index, LPCWSTR text, int bound);

    BYTE bytes_[kBufferSize];
};

// The job-end record.
class VtEndDoc {
public:
    static constexpr int kBufferSize = 276;
    static constexpr int kHeadSize = 16;

    VtEndDoc();
    void SetJobId(DWORD id);
    void SetEndFlag(DWORD flag);
    void SetDeleteFlag(DWORD flag);
    void SetPath(LPCSTR path);
    void SetPathW(LPCWSTR path);
    LPCSTR GetPath() const;
    int GetSize() const;
    const BYTE* Data() const { return bytes_; }

private:
    BYTE bytes_[kBufferSize];
};

// A zeroed record with its versions set; null after reporting an allocation failure.
VtStartDoc* NewVtStartDoc();
VtEndDoc* NewVtEndDoc();

// Request codes of the dispatcher's pipe and its message limit.
#define DISPATCHER_START_DOC 1
#define DISPATCHER_END_DOC 2
#define DISPATCHER_ABORT_DOC 3
#define DISPATCHER_JOB_FILE_NAME 200
#define DISPATCHER_USER_HIVE 201
#define DISPATCHER_MESSAGE_MAX 2048

// Results of SendToDispatcher.
#define DISPATCHER_SENT 0
#define DISPATCHER_NOT_CONNECTED 6
#define DISPATCHER_TRANSPORT_FAILED 7

#define ORV_DISPATCHER_WINDOW_CLASS TEXT("ORV2_DispWndClass")

// Finds the dispatcher: its window (one of this user's in this session) or its pipe for
// this session, trying until the time-out while the caller's messages are served. With
// `pipe` the pipe is opened and handed to the caller. 1 when found in the sense asked for.
int ConnectDispatcherEx(LPCTSTR windowClass, LPCTSTR pipeBase, DWORD timeout, HWND* window, HANDLE* pipe);
int ConnectDispatcher(DWORD timeout, HWND* window, HANDLE* pipe);
int IsDispatcherRunning(DWORD timeout);
// The dispatcher's window alone, null when it is not there within the time-out.
HWND FindDispatcherWindow(DWORD timeout);
// Starts the dispatcher's pass over ready jobs at once; 1 when its window got the word.
int WakeDispatcher();
// The pipe exists (also when all its instances are busy).
int IsPipeAvailable(LPCTSTR pipeName);
// The client end of the pipe, or null. A pipe served by another user is refused: its
// answers would name files for this user to write.
HANDLE OpenPipe(LPCTSTR pipeName, DWORD timeout);
// The pipe name of a session: base + "_%08X".
void DispatcherPipeName(LPCTSTR base, DWORD session, LPTSTR output, int size);

// Sends one request with codes 1 to 3, by WM_COPYDATA when a window is given, else over
// the pipe; *result receives the dispatcher's u32 answer. Either way the answer is waited
// for as PipeTransact waits; a dispatcher taken for hung fails it with ERROR_TIMEOUT.
int SendToDispatcher(DWORD code, const void* data, DWORD size, int* result, HWND window, HANDLE pipe);
// One message (code, data) and one reply of at most replySize bytes; *replied gets the
// bytes read. 1 when both the write and the read succeeded and the message went whole. The
// answer is waited for while the dispatcher works; one stopped for seconds, or idle for
// seconds without answering, fails it with ERROR_TIMEOUT.
int PipeTransact(HANDLE pipe, DWORD code, const void* data, DWORD size, void* reply, DWORD replySize,
                 DWORD* replied = nullptr);
// A request answered by a u32; a reply of any other length is a failure.
int PipeRequest(HANDLE pipe, DWORD code, const void* data, DWORD size, int* result);

// The dispatcher's command line (at least MAX_PATH characters of output).
int BuildDispatcherCommand(LPCTSTR arguments, LPTSTR output);
// Starts the dispatcher unless one answers already, and waits up to a minute for it
// to answer (less when the started process ends first); with `output` only writes the
// command line there. When none answers, the last error is the cause the started process
// gave by its exit code (IsMachineStateError), else ERROR_SERVICE_NOT_ACTIVE.
int StartDispatcher(LPCTSTR arguments, LPTSTR output);
// The causes a dispatcher that cannot serve ends with, as its exit code, for the printing
// program to name: the machine's state the user can mend (no room in shared memory or on a
// disk, a folder that cannot be written, no memory, no descriptors left, a socket's name too
// long), not a fault of the print.
bool IsMachineStateError(DWORD error);
