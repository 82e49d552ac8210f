/*
 * Answers who the current user is and what kind of session the program runs in: account SID,
 * administrator membership, terminal server state and registry hive. CTerminalServices loads the
 * terminal services library at run time and keeps the entry points it finds. It relies on
 * GetCurrentUserSid to tell the user's processes from others, and on IsTerminalServer to decide
 * whether to ask for the session number. SIDs returned here come from malloc, so the caller
 * releases them with free.
 */
#include "Identity.h"
#include <win/process.h>
#include <win/sync.h>
#include <win/version.h>
#include <win/codepage.h>
#include <win/time.h>

#include <tchar.h>

#include <cstdlib>
#include <cstring>

#include <mutex>

#include "Dll.h"
#include "ErrorReport.h"
#include "MemoryShortage.h"
#include "OsLevels.h"
#include "PathFunctions.h"
#include "ProductPaths.h"
#include "RegistryKey.h"
#include "ServiceControl.h"
#include "SystemUtil.h"

namespace {

PSID LookupSid(LPCTSTR account, SID_NAME_USE& use) {
    DWORD sidSize = 0, domainSize = 0;
    // The first call passes no buffers and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // which yields both sizes. A different error, such as an unknown account, ends the lookup. The
    // domain name is not wanted, but the second call needs a buffer for it.
    if (LookupAccountName(nullptr, account, nullptr, &sidSize, nullptr, &domainSize, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    PSID sid = malloc(sidSize);
    TCHAR* domain = static_cast<TCHAR*>(malloc((domainSize + 1) * sizeof(TCHAR)));
    if (!sid || !domain) {
        free(sid);
        free(domain);
        ReportNoMemory(TEXT("GetCurrentSid: could not allocate SID"));
        return nullptr;
    }
    BOOL ok = LookupAccountName(nullptr, account, sid, &sidSize, domain, &domainSize, &use);
    free(domain);
    if (!ok) {
        free(sid);
        return nullptr;
    }
    return sid;
}

}  // namespace

PSID GetCurrentSid(LPCTSTR account) {
    SID_NAME_USE use;
    PSID sid = LookupSid(account, use);
    if (sid && use == SidTypeUser) return sid;
    free(sid);
    // For a user ANNA on a computer also called ANNA, the plain name finds the machine and not the
    // user. The lookup is then repeated as ANNA\ANNA. A name that already has a backslash is not
    // qualified again.
    if (sid && use == SidTypeDomain && !_tcschr(account, TEXT('\\'))) {
        // The name also names the machine: the account is the machine's own.
        TCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
        if (!GetComputerNameStr(computer)) return nullptr;
        TCHAR qualified[MAX_COMPUTERNAME_LENGTH + 2 + UNLEN + 1];
        _sntprintf(qualified, sizeof qualified / sizeof qualified[0], TEXT("%s\\%s"), computer, account);
        qualified[sizeof qualified / sizeof qualified[0] - 1] = 0;
        sid = LookupSid(qualified, use);
        return sid;
    }
    return nullptr;
}

PSID GetCurrentUserSid() {
    TCHAR user[UNLEN + 1];
    if (!GetUserNameStr(user)) return nullptr;
    return GetCurrentSid(user);
}

// Returns 1 for an administrator, 0 for other users and -1 if it cannot be determined, so the
// result must not be tested as a plain truth value. The 9x family has no such accounts and gives
// 1.
int IsUserAdmin() {
    if (OsLevel9x()) return 1;
    HANDLE token = nullptr;
    // A thread that impersonates someone is judged by its own token; without a thread token, the
    // one of the process counts. TRUE makes the access check use the process's identity, not the
    // impersonated one.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return -1;
    int result = -1;
    DWORD size = 0;
    // This call only asks for the size of the group list.
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    auto* groups = static_cast<TOKEN_GROUPS*>(size ? malloc(size) : nullptr);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (groups && GetTokenInformation(token, TokenGroups, groups, size, &size) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &admins)) {
        // From here the answer is known: 0 unless an enabled administrators group turns up. Before
        // this point a failure leaves -1.
        result = 0;
        // A group held for deny only (a restricted token) grants nothing.
        for (DWORD i = 0; i < groups->GroupCount; ++i)
            if (EqualSid(groups->Groups[i].Sid, admins) && (groups->Groups[i].Attributes & SE_GROUP_ENABLED) &&
                !(groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY))
                result = 1;
    }
    if (admins) FreeSid(admins);
    free(groups);
    CloseHandle(token);
    return result;
}

CTerminalServices::CTerminalServices() {
    TCHAR system[MAX_PATH], path[MAX_PATH];
    UINT n = GetSystemDirectory(system, MAX_PATH);
    // The full path in the system directory is preferred, so that the search order cannot pick
    // another library of that name. The bare name is used only if the path cannot be built or the
    // file is not there.
    if (!(n > 0 && n < MAX_PATH && JoinPath(system, TEXT("wtsapi32.dll"), path) && FileExists(path, FALSE)))
        lstrcpy(path, TEXT("wtsapi32.dll"));
    {
        CDriverDirScope scope;
        dll_ = new CDll(path, TRUE);
    }
    if (dll_->GetHandle()) {
        enumerateProcesses_ = dll_->GetProc<PFN_WTSEnumerateProcessesA>("WTSEnumerateProcessesA");
        freeMemory_ = dll_->GetProc<PFN_WTSFreeMemory>("WTSFreeMemory");
        querySession_ = dll_->GetProc<PFN_WTSQuerySessionInformationA>("WTSQuerySessionInformationA");
        queryUserToken_ = dll_->GetProc<PFN_WTSQueryUserToken>("WTSQueryUserToken");
        // Outside a terminal server the library stays, but the session is not asked.
        if (!IsTerminalServer()) return;
        LPSTR answer = nullptr;
        DWORD bytes = 0;
        if (enumerateProcesses_ && freeMemory_ && querySession_ &&
            querySession_(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSSessionId, &answer, &bytes)) {
            // The session number arrives as raw bytes behind a character pointer, so it is copied
            // out once the length is known to suffice.
            if (answer && bytes >= sizeof(DWORD)) memcpy(&sessionId_, answer, sizeof(DWORD));
            freeMemory_(answer);
            if (sessionId_ != 0xFFFFFFFF) return;
        }
    }
    delete dll_;
    dll_ = nullptr;
}

CTerminalServices::~CTerminalServices() { delete dll_; }

int CTerminalServices::IsAvailable() const { return dll_ && dll_->GetHandle(); }

namespace {

#ifdef UNICODE
// The system's 8-bit answers in the build's text.
std::basic_string<TCHAR> FromAnsi(LPCSTR text) {
    // The count includes the closing NUL because the length is given as -1. For "abc" n is 4, and
    // the resize below brings the string back to 3 characters. A failed conversion gives an empty
    // string.
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    std::basic_string<TCHAR> wide(n > 0 ? n : 1, 0);
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(lstrlen(wide.c_str()));
    return wide;
}
#else
std::basic_string<TCHAR> FromAnsi(LPCSTR text) { return text; }
#endif

}  // namespace

// Returns the length of the program text, or 0 if there is none, the query fails or the text does
// not fit. size counts characters and includes the closing NUL.
int CTerminalServices::GetInitialProgram(LPTSTR output, int size) {
    if (size <= 0) return 0;
    output[0] = 0;
    if (!querySession_ || !freeMemory_) return 0;
    LPSTR answer = nullptr;
    DWORD bytes = 0;
    if (!querySession_(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSInitialProgram, &answer, &bytes))
        return 0;
    if (answer && bytes > 1) {
        // The length is bounded by the byte count, so the text is read correctly even if no NUL
        // comes within the answer.
        std::string text(answer, strnlen(answer, bytes));
        std::basic_string<TCHAR> program = FromAnsi(text.c_str());
        // A program that does not fit is no program: it is never cut.
        if (static_cast<int>(program.size()) < size) lstrcpy(output, program.c_str());
    }
    freeMemory_(answer);
    return lstrlen(output);
}

// Looks for a process of the current user with the same file name, in any session. Only the name
// is compared, without regard to case, so a program of that name in another folder counts too.
int CTerminalServices::IsUserProcessRunning(LPCTSTR programPath) {
    if (!enumerateProcesses_ || !freeMemory_ || !programPath) return 0;
    PSID user = GetCurrentUserSid();
    if (!user) return 0;
    PWTS_PROCESS_INFOA processes = nullptr;
    DWORD count = 0;
    int running = 0;
    if (enumerateProcesses_(WTS_CURRENT_SERVER_HANDLE, 0, 1, &processes, &count)) {
        LPCTSTR name = FindFileName(programPath);
        // Some processes are listed without a SID, and EqualSid needs two valid ones, so the
        // pointer is tested first. The loop ends at the first match.
        for (DWORD i = 0; i < count && !running; ++i)
            running = processes[i].pUserSid && processes[i].pProcessName && EqualSid(processes[i].pUserSid, user) &&
                      lstrcmpi(FromAnsi(processes[i].pProcessName).c_str(), name) == 0;
        freeMemory_(processes);
    }
    free(user);
    return running;
}

// Returns -1 if the major version is neither 4 nor 5, and 0 if a needed function is absent or
// fails.
int CTerminalServices::SetInstallMode(BOOL install) {
    if (!IsAvailable()) return 0;
    CDll kernel(TEXT("kernel32.dll"), TRUE);
    if (!kernel.GetHandle()) return 0;
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionEx(&version)) return 0;
    if (version.dwMajorVersion == 4) {
        // This function switches INI file mapping, which has to be off during an installation, so
        // the flag is passed inverted.
        auto map = kernel.GetProc<BOOL(WINAPI*)(BOOL)>("CtxSetIniMapping");
        return map ? map(install ? FALSE : TRUE) : 0;
    }
    if (version.dwMajorVersion == 5) {
        auto set = kernel.GetProc<BOOL(WINAPI*)(BOOL)>("SetTermsrvAppInstallMode");
        return set ? set(install) : 0;
    }
    return -1;
}

// Each system generation is asked in its own way: a registry list, the suite mask, or whether the
// TermService service is running. The 9x family is answered with 0 at once.
int IsTerminalServer() {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    if (level9x) return 0;
    if (levelNT == 1) {
        // NT 4.0 names the suite among the product options.
        CRegistryKey options;
        if (!options.Open(KEY_READ, HKEY_LOCAL_MACHINE, TEXT("SYSTEM\\CurrentControlSet\\Control\\ProductOptions")))
            return 0;
        DWORD bytes = 0;
        LPCTSTR list = options.GetMultiString(TEXT("ProductSuite"), &bytes);
        // The walk stops at the value's end: registry data need not end with two NULs.
        const size_t chars = list ? bytes / sizeof(TCHAR) : 0;
        // The names lie one after another, each closed by a NUL. With "Small Business" first, end
        // stops at 14 and the next name starts at 15. An empty name ends the list.
        for (size_t at = 0; at < chars && list[at];) {
            size_t end = at;
            while (end < chars && list[end]) ++end;
            if (lstrcmpi(CRegistryKey::String(list + at, end - at).c_str(), TEXT("Terminal Server")) == 0) return 1;
            at = end + 1;
        }
        return 0;
    }
    if (levelNT == 2) {
        CDll kernel(TEXT("kernel32.dll"), TRUE);
        // The function is fetched by name, in the variant that matches the build's character type.
        auto getVersion = kernel.GetProc<BOOL(WINAPI*)(OSVERSIONINFOEX*)>(
#ifdef UNICODE
            "GetVersionExW"
#else
            "GetVersionExA"
#endif
        );
        OSVERSIONINFOEX version{};
        version.dwOSVersionInfoSize = sizeof version;
        return getVersion && getVersion(&version) && (version.wSuiteMask & VER_SUITE_TERMINAL) ? 1 : 0;
    }
    CServiceControl service(TEXT("TermService"), FALSE);
    return service.IsRunning();
}

// Finds the subkey of HKEY_USERS that is the current user's hive: it writes a marker through
// HKEY_CURRENT_USER and looks for the hive where the marker shows up. The result points to a
// static buffer and is empty if nothing was found. Only a found name is kept, so after a failure
// the next call searches again. The lock is held throughout, so threads of one process search one
// at a time.
LPCTSTR GetCurrentUserHiveName() {
    static TCHAR s_hiveName[256];
    static std::mutex s_lock;
    std::lock_guard<std::mutex> guard(s_lock);
    if (s_hiveName[0]) return s_hiveName;
    // The marker is this thread's own value, so that two processes of one user looking at
    // once never take each other's; it is removed whatever the search found.
    TCHAR marker[48];
    _sntprintf(marker, 48, TEXT("Sid.%lu.%lu"), static_cast<unsigned long>(GetCurrentProcessId()),
               static_cast<unsigned long>(GetCurrentThreadId()));
    marker[47] = 0;
    const DWORD stamp = GetTickCount();
    CUserProductKey own;
    if (!own.Open(HKEY_CURRENT_USER, 1) || !own.SetDword(marker, stamp)) return s_hiveName;
    CUserHives users;
    for (int i = 0;; ++i) {
        LPCTSTR name = users.EnumSubKey(i);
        if (!name) break;
        CRegistryKey::String hive = name;
        CRegistryKey key;
        // The default ~stamp differs from stamp in each bit, so a value that cannot be read never
        // passes for a match. The length test keeps room for the NUL in s_hiveName.
        if (key.OpenRead(HKEY_USERS, TEXT("%s\\%s"), hive.c_str(), ORV_PRODUCT_KEY_PATH) && key.ValueExists(marker) &&
            key.GetDword(marker, ~stamp) == stamp && hive.size() < 256) {
            lstrcpy(s_hiveName, hive.c_str());
            break;
        }
    }
    own.DeleteValue(marker);
    return s_hiveName;
}
