// The current user's identity: SIDs of accounts and whether the user is an administrator.
#pragma once

#include <win/security.h>
#include <wtsapi32.h>

class CDll;

// Terminal services of the machine, bound at run time: the caller's session and the
// processes of the current user in every session.
class CTerminalServices {
public:
    CTerminalServices();
    ~CTerminalServices();
    CTerminalServices(const CTerminalServices&) = delete;
    CTerminalServices& operator=(const CTerminalServices&) = delete;

    // 1 when the terminal-services library is loaded (also on a machine that is no
    // terminal server, whose session then stays unknown).
    int IsAvailable() const;
    // The caller's session, 0xFFFFFFFF when unknown.
    DWORD GetSessionId() const { return sessionId_; }
    // The program the session started with, into `size` characters (empty when none or
    // when it does not fit); the length.
    int GetInitialProgram(LPTSTR output, int size);
    // 1 when a process of the current user in any session runs the program of that path
    // (its file name, without regard to case).
    int IsUserProcessRunning(LPCTSTR programPath);
    // Switches the terminal server to install (1) or execute (0) mode; 1 when done, 0
    // when the system lacks the call, -1 on a system that has none.
    int SetInstallMode(BOOL install);

private:
    CDll* dll_ = nullptr;
    DWORD sessionId_ = 0xFFFFFFFF;
    PFN_WTSEnumerateProcessesA enumerateProcesses_ = nullptr;
    PFN_WTSFreeMemory freeMemory_ = nullptr;
    PFN_WTSQuerySessionInformationA querySession_ = nullptr;
    PFN_WTSQueryUserToken queryUserToken_ = nullptr;
};

// 1 when the machine is a terminal server.
int IsTerminalServer();

// The name of the current user's key under HKEY_USERS (".DEFAULT" for the system
// account); found once, then answered as it is. Empty when it cannot be found.
LPCTSTR GetCurrentUserHiveName();

// The SID of an account on the local machine, in a block the caller frees with free();
// null when the account is not known.
PSID GetCurrentSid(LPCTSTR account);
PSID GetCurrentUserSid();
// 1 when the caller's token holds BUILTIN\Administrators as an enabled group, 0 when it
// does not, -1 when that cannot be told.
int IsUserAdmin();
