// Processes: started over posix_spawn with the platform's command-line rules (never
// through a shell), waitable handles with exit codes, and the list of running processes
// read from /proc.
#pragma once

#include <string>
#include <vector>

#include <win/types.h>

#define CREATE_NEW_CONSOLE 0x00000010
#define CREATE_NO_WINDOW 0x08000000
#define CREATE_UNICODE_ENVIRONMENT 0x00000400
#define DETACHED_PROCESS 0x00000008
#define NORMAL_PRIORITY_CLASS 0x00000020
#define STARTF_USESHOWWINDOW 0x00000001
#define STARTF_USESTDHANDLES 0x00000100
#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_READ 0x0010
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#define PROCESS_ALL_ACCESS 0x001FFFFF
#define TH32CS_SNAPPROCESS 0x00000002

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput, hStdOutput, hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct tagPROCESSENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    CHAR szExeFile[MAX_PATH];
} PROCESSENTRY32, *LPPROCESSENTRY32;
typedef struct tagPROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
} PROCESSENTRY32W, *LPPROCESSENTRY32W;

// The program is the application name when given, else the command line's first
// argument; a name without a folder is looked for beside this program, in the current
// directory and along PATH, with or without its ".exe". hThread of the result is a
// handle of the new process as well (a process here has no separate first thread).
BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION info);
BOOL CreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags, LPVOID environment,
                    LPCWSTR currentDirectory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info);
HANDLE OpenProcess(DWORD access, BOOL inherit, DWORD processId);
BOOL TerminateProcess(HANDLE process, UINT exitCode);
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
DWORD GetProcessId(HANDLE process);
[[noreturn]] void ExitProcess(UINT exitCode);

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry);
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL EnumProcesses(DWORD* ids, DWORD bytes, LPDWORD bytesNeeded);
// The modules of a process are the files it has mapped, the program first; a module
// handle is the address of the file's first mapping.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR buffer, DWORD size);

#ifdef UNICODE
#define CreateProcess CreateProcessW
#define STARTUPINFO STARTUPINFOW
#define LPSTARTUPINFO LPSTARTUPINFOW
#define GetModuleFileNameEx GetModuleFileNameExW
#else
#define CreateProcess CreateProcessA
#define STARTUPINFO STARTUPINFOA
#define LPSTARTUPINFO LPSTARTUPINFOA
#define GetModuleFileNameEx GetModuleFileNameExA
#endif

namespace orv {
// Splits a command line into arguments by the platform's rules: the program name ends at
// its closing quote or the first blank; in the arguments, 2n backslashes before a quote
// give n backslashes and the quote opens or closes a quoted part, 2n+1 give n and a
// literal quote, "" inside a quoted part gives a quote; other backslashes stand as they are.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
// The native path of a system tool named bare ("xdg-open"): the first runnable file of that
// name in the folders PATH names in full, never in the current folder nor through a
// relative entry of PATH; empty when there is none.
std::string FindToolOnPath(const std::string& name);
// The native file CreateProcess would start for the program name of a command line (a
// Windows or native path, or a bare name looked for beside this program, then in PATH's
// folders); empty when there is none that can run, with why in `*error` when given
// (ERROR_FILE_NOT_FOUND, or ERROR_ACCESS_DENIED for a file that may not be run).
std::string ProgramFileOf(const std::string& name, DWORD* error = nullptr);
// Starts the very file `programFd` holds (opened where it was judged, O_PATH will do), as
// CreateProcess starts a command line's program, with `programPath` as the program's own
// name: nothing is looked up again, so a file swapped in at that path, or earlier on PATH,
// after the judgement is not what runs.
BOOL StartProgramFile(int programFd, const std::string& programPath, const std::string& commandLine,
                      LPPROCESS_INFORMATION info);
// What a process of this machine is doing: the processor time all its threads used so far,
// and whether it is stopped (by a signal or a debugger). False when it has ended.
struct ProcessActivity {
    ULONGLONG cpuMilliseconds = 0;
    bool stopped = false;
};
bool GetProcessActivity(DWORD processId, ProcessActivity* activity);
}  // namespace orv
