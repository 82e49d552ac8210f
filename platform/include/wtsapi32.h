// Terminal services: the sessions of this machine and their processes. Every process of
// a machine root runs in the caller's session (ORV2_SESSION); processes are those of
// /proc, each with the SID of its user. Programs load these through "wtsapi32.dll".
#pragma once

#include <win/types.h>
#include <win/security.h>

#define WTS_CURRENT_SERVER_HANDLE ((HANDLE) nullptr)
#define WTS_CURRENT_SESSION ((DWORD)-1)

typedef enum _WTS_INFO_CLASS {
    WTSInitialProgram = 0,
    WTSApplicationName = 1,
    WTSWorkingDirectory = 2,
    WTSOEMId = 3,
    WTSSessionId = 4,
    WTSUserName = 5,
    WTSWinStationName = 6,
    WTSDomainName = 7,
    WTSConnectState = 8,
} WTS_INFO_CLASS;

typedef struct _WTS_PROCESS_INFOA {
    DWORD SessionId;
    DWORD ProcessId;
    LPSTR pProcessName;  // the program's file name, "name.exe"
    PSID pUserSid;
} WTS_PROCESS_INFOA, *PWTS_PROCESS_INFOA;

// version must be 1. The list is one block, freed with WTSFreeMemory.
BOOL WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, PWTS_PROCESS_INFOA* processes,
                            DWORD* count);
void WTSFreeMemory(LPVOID memory);
// WTSSessionId (a DWORD), WTSUserName, WTSDomainName (the computer), WTSWinStationName
// ("Console") and WTSInitialProgram (empty: the session runs a desktop) of this machine's
// current session; the answer is a block freed with WTSFreeMemory.
BOOL WTSQuerySessionInformationA(HANDLE server, DWORD session, WTS_INFO_CLASS kind, LPSTR* buffer, DWORD* bytes);
// The token of the session's user; needs SeTcbPrivilege (ERROR_PRIVILEGE_NOT_HELD).
BOOL WTSQueryUserToken(ULONG session, LPHANDLE token);

typedef BOOL(WINAPI* PFN_WTSEnumerateProcessesA)(HANDLE, DWORD, DWORD, PWTS_PROCESS_INFOA*, DWORD*);
typedef void(WINAPI* PFN_WTSFreeMemory)(LPVOID);
typedef BOOL(WINAPI* PFN_WTSQuerySessionInformationA)(HANDLE, DWORD, WTS_INFO_CLASS, LPSTR*, DWORD*);
typedef BOOL(WINAPI* PFN_WTSQueryUserToken)(ULONG, LPHANDLE);
