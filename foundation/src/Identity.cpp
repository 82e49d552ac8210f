#include "Identity.h"

#include <tchar.h>

#include <cstdlib>
#include <cstring>

#include "ErrorReport.h"
#include "InterimOsLevels.h"
#include "SystemUtil.h"

namespace {

PSID LookupSid(LPCTSTR account, SID_NAME_USE& use) {
    DWORD sidSize = 0, domainSize = 0;
    if (LookupAccountName(nullptr, account, nullptr, &sidSize, nullptr, &domainSize, &use) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    PSID sid = malloc(sidSize);
    TCHAR* domain = static_cast<TCHAR*>(malloc((domainSize + 1) * sizeof(TCHAR)));
    if (!sid || !domain) {
        free(sid);
        free(domain);
        ErrorBoxText(TEXT("GetCurrentSid: could not allocate SID"));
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

int IsUserAdmin() {
    if (OsLevel9x()) return 1;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return -1;
    int result = -1;
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    auto* groups = static_cast<TOKEN_GROUPS*>(size ? malloc(size) : nullptr);
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (groups && GetTokenInformation(token, TokenGroups, groups, size, &size) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                 &admins)) {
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
