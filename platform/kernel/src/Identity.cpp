// The user, the machine, SIDs, the process token, shutdown requests and sessions.
#include <win/error.h>
#include <win/handles.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/process.h>
#include <win/security.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wtsapi32.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

namespace orv {
namespace {

// A SID's bytes: revision 1, the count, the 48-bit authority (big-endian), the sub-authorities.
std::vector<BYTE> MakeSid(const BYTE (&authority)[6], std::initializer_list<DWORD> subs) {
    std::vector<BYTE> sid = {1, static_cast<BYTE>(subs.size())};
    sid.insert(sid.end(), authority, authority + 6);
    // Sub-authorities go in little-endian, unlike the authority before them. Uid 1000 is 0x3E8, so
    // it is stored as E8 03 00 00, whatever the byte order of the host.
    for (DWORD s : subs)
        for (int i = 0; i < 4; ++i) sid.push_back(static_cast<BYTE>(s >> (8 * i)));
    return sid;
}

constexpr BYTE kNt[6] = {0, 0, 0, 0, 0, 5};
constexpr BYTE kWorld[6] = {0, 0, 0, 0, 0, 1};

// The uid is the last sub-authority after the same 21-0-0-0 that MachineSid uses, so a user's SID
// is the machine's SID plus one number. Uid 1000 gives S-1-5-21-0-0-0-1000, which takes 8 + 4 * 5
// = 28 bytes.
std::vector<BYTE> UserSidBytes(uid_t uid) { return MakeSid(kNt, {21, 0, 0, 0, static_cast<DWORD>(uid)}); }
std::vector<BYTE> MachineSid() { return MakeSid(kNt, {21, 0, 0, 0}); }
std::vector<BYTE> AdminsSid() { return MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}); }
std::vector<BYTE> UsersSid() { return MakeSid(kNt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}); }

// A uid without a passwd entry, or with one that does not fit the 4096-byte buffer, still gets a
// name: uid 1000 becomes "user1000".
std::string AccountName(uid_t uid) {
    passwd pw{}, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found) return pw.pw_name;
    return "user" + std::to_string(uid);
}

std::string ComputerName() {
    // The array starts zeroed and gethostname is told of one byte less, so the text stays
    // terminated even when the host name is cut. If the call fails, the name is empty and
    // "LOCALHOST" takes its place below.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name(host);
    // Only the first label counts: "print01.example" ends up as "PRINT01". Without a dot, find
    // gives npos and substr keeps the whole name.
    name = name.substr(0, name.find('.'));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty()) name = "LOCALHOST";
    return name.substr(0, MAX_COMPUTERNAME_LENGTH);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the token holds.
enum class Admin { No, Yes, DenyOnly };
// ORV2_ADMIN decides first: "deny" gives DenyOnly, "0" gives No, and other non-empty text gives
// Yes. Unset or empty, it leaves the answer to the uid and then to who owns the machine root.
Admin AdminMembership() {
    const char* setting = std::getenv("ORV2_ADMIN");
    if (setting && std::strcmp(setting, "deny") == 0) return Admin::DenyOnly;
    if (setting && *setting) return std::strcmp(setting, "0") ? Admin::Yes : Admin::No;
    if (getuid() == 0) return Admin::Yes;
    // The owner of a machine root administers it: a user installs the printer for
    // themselves into their own root.
    struct stat st;
    // A machine root that cannot be examined counts as not owned, so the answer is No.
    return stat(MachineRoot().c_str(), &st) == 0 && st.st_uid == getuid() ? Admin::Yes : Admin::No;
}

// The index is the low part of the privilege's LUID, so the order must not change: SeTcbPrivilege
// has to stay at 7 and SeChangeNotifyPrivilege at 23, which the code below uses as bare numbers.
// The null entries at 0 and 1 leave 0 free to mean "no such privilege" in PrivilegeOf.
const char* const kPrivileges[] = {
    nullptr, nullptr, "SeCreateTokenPrivilege", "SeAssignPrimaryTokenPrivilege", "SeLockMemoryPrivilege",
    "SeIncreaseQuotaPrivilege", "SeMachineAccountPrivilege", "SeTcbPrivilege", "SeSecurityPrivilege",
    "SeTakeOwnershipPrivilege", "SeLoadDriverPrivilege", "SeSystemProfilePrivilege", "SeSystemtimePrivilege",
    "SeProfileSingleProcessPrivilege", "SeIncreaseBasePriorityPrivilege", "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege", "SeBackupPrivilege", "SeRestorePrivilege", "SeShutdownPrivilege",
    "SeDebugPrivilege", "SeAuditPrivilege", "SeSystemEnvironmentPrivilege", "SeChangeNotifyPrivilege",
    "SeRemoteShutdownPrivilege",
};
constexpr DWORD kPrivilegeCount = sizeof kPrivileges / sizeof kPrivileges[0];

// ORV2_PRIVILEGES replaces the defaults instead of adding to them. Once it is set, even root holds
// just the names listed, and an empty value leaves no privilege at all, number 23 included.
bool HoldsPrivilege(DWORD luid) {
    if (luid >= kPrivilegeCount || !kPrivileges[luid]) return false;
    const char* setting = std::getenv("ORV2_PRIVILEGES");
    if (!setting) return getuid() == 0 || luid == 23;  // everyone may be notified of changes
    std::stringstream list(setting);
    // Names are split at commas and compared without regard to case, but blanks are not trimmed:
    // in "SeDebugPrivilege, SeBackupPrivilege" the second name keeps its leading space and matches
    // nothing.
    for (std::string name; std::getline(list, name, ',');)
        if (Lower(name) == Lower(kPrivileges[luid])) return true;
    return false;
}

// The state behind a token handle. OpenProcessToken makes a new one per call, so privileges
// adjusted through one handle do not show in a token opened separately.
class TokenObject : public KernelObject {
public:
    // Low parts of LUIDs, which are indexes into kPrivileges.
    std::set<DWORD> enabled;
};

// Guards g_exitRequests, which ExitWindowsEx fills and TakeExitWindowsRequests empties.
std::mutex g_exitLock;
std::vector<UINT> g_exitRequests;

// Hands a name to a caller's buffer in the A or W form, chosen by the buffer's character type.
// Sizes count characters of that type, not bytes, and include the terminator when a size is asked
// for.
template <typename Ch>
BOOL CopyName(const std::string& utf8, Ch* buffer, LPDWORD size) {
    std::basic_string<Ch> text;
    if constexpr (sizeof(Ch) == 1)
        text = Utf8ToAnsi(utf8);
    else
        text = Utf8ToWide(utf8);
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The comparison is <= because the terminator needs a place too: "ANNA" has 4 characters, so a
    // buffer of 4 is refused and 5 is reported. A null buffer takes the same way, which lets
    // callers ask for the size first.
    if (!buffer || *size <= text.size()) {
        *size = static_cast<DWORD>(text.size() + 1);
        SetLastError(sizeof(Ch) == 1 ? ERROR_INSUFFICIENT_BUFFER : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return TRUE;
}

// Resolves "name" or "qualifier\name" to SID bytes, a kind and a domain. The domain and *use are
// set before the SID buffer is checked, so they are filled in even when the call fails for lack of
// room.
BOOL LookupAccount(const std::string& account, PSID sid, LPDWORD sidSize, std::string& domain, PSID_NAME_USE use) {
    std::string computer = ComputerName();
    std::string name = account, qualifier;
    // The split is at the first backslash: "PRINT01\anna" gives the qualifier "print01" and the
    // name "anna". The qualifier is lowered here because the comparisons below expect it so.
    if (size_t slash = name.find('\\'); slash != std::string::npos) {
        qualifier = Lower(name.substr(0, slash));
        name = name.substr(slash + 1);
    }
    std::vector<BYTE> bytes;
    SID_NAME_USE kind = SidTypeUser;
    passwd pw{}, *found = nullptr;
    char buf[4096];
    // The order settles clashes: the administrators alias comes first, then the machine, then the
    // passwd users. A user named like the computer is therefore reached only with the qualifier,
    // since the machine branch wants none.
    if (Lower(name) == "administrators" && (qualifier.empty() || qualifier == "builtin")) {
        bytes = AdminsSid();
        kind = SidTypeAlias;
        domain = "BUILTIN";
    } else if (Lower(name) == Lower(computer) && qualifier.empty()) {
        bytes = MachineSid();
        kind = SidTypeDomain;
        domain = computer;
    } else if ((qualifier.empty() || qualifier == Lower(computer)) &&
               getpwnam_r(name.c_str(), &pw, buf, sizeof buf, &found) == 0 && found) {
        bytes = UserSidBytes(pw.pw_uid);
        domain = computer;
    } else {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    if (use) *use = kind;
    if (!sidSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The needed size is reported for a null or short buffer, and nothing is written to the SID. A
    // user's SID asks for 28 bytes, the machine's for 24.
    if (!sid || *sidSize < bytes.size()) {
        *sidSize = static_cast<DWORD>(bytes.size());
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(sid, bytes.data(), bytes.size());
    *sidSize = static_cast<DWORD>(bytes.size());
    return TRUE;
}

template <typename Ch>
BOOL LookupAccountT(const std::string& account, PSID sid, LPDWORD sidSize, Ch* domain, LPDWORD domainSize,
                    PSID_NAME_USE use) {
    std::string domainName;
    BOOL sidOk = LookupAccount(account, sid, sidSize, domainName, use);
    // A SID buffer that is too small does not end the call, so the domain's size is still worked
    // out and one probing call can report both sizes. Other errors leave no domain to copy.
    if (!sidOk && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
    // Kept because CopyName may set an error of its own. If the SID failed, its error is the one
    // reported; if only the domain failed, CopyName's is.
    DWORD saved = GetLastError();
    BOOL domainOk = domainSize ? CopyName(domainName, domain, domainSize) : TRUE;
    if (domainOk && domainSize) *domainSize -= 1;  // a filled domain reports its length
    if (!sidOk || !domainOk) {
        SetLastError(sidOk ? GetLastError() : saved);
        return FALSE;
    }
    return TRUE;
}

// Returns the index in kPrivileges, matched without regard to case, or 0 for an unknown name.
DWORD PrivilegeOf(const std::string& name) {
    for (DWORD i = 0; i < kPrivilegeCount; ++i)
        if (kPrivileges[i] && Lower(name) == Lower(kPrivileges[i])) return i;
    return 0;
}

}  // namespace

std::vector<UINT> TakeExitWindowsRequests() {
    std::lock_guard<std::mutex> guard(g_exitLock);
    // The list is taken and emptied under one lock, so a request is handed out once and one that
    // arrives later waits in the fresh list.
    return std::exchange(g_exitRequests, {});
}

// DenyOnly counts as not being an administrator, although GetTokenInformation still lists the
// group for it.
bool IsAdministrator() { return AdminMembership() == Admin::Yes; }

// An unset or empty ORV2_SESSION means session 1. Text that does not start with a number is read
// by strtoul as 0.
DWORD SessionId() {
    const char* s = std::getenv("ORV2_SESSION");
    return s && *s ? static_cast<DWORD>(std::strtoul(s, nullptr, 10)) : 1;
}

}  // namespace orv

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) { return orv::CopyName(orv::AccountName(getuid()), buffer, size); }
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) { return orv::CopyName(orv::AccountName(getuid()), buffer, size); }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    // CopyName writes *size only when it fails, so the length is measured afterwards. It leaves
    // out the terminator: "PRINT01" reports 7, though the buffer needed 8.
    if (!orv::CopyName(orv::ComputerName(), buffer, size)) return FALSE;
    *size = static_cast<DWORD>(std::strlen(buffer));
    return TRUE;
}
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    if (!orv::CopyName(orv::ComputerName(), buffer, size)) return FALSE;
    *size = static_cast<DWORD>(std::u16string(buffer).size());
    return TRUE;
}

BOOL LookupAccountNameA(LPCSTR, LPCSTR account, PSID sid, LPDWORD sidSize, LPSTR domain, LPDWORD domainSize,
                        PSID_NAME_USE use) {
    if (!account) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // Both forms go through UTF-8, and the type of the domain buffer picks which LookupAccountT,
    // and so which text form, is used.
    return orv::LookupAccountT(orv::AnsiToUtf8(account), sid, sidSize, domain, domainSize, use);
}
BOOL LookupAccountNameW(LPCWSTR, LPCWSTR account, PSID sid, LPDWORD sidSize, LPWSTR domain, LPDWORD domainSize,
                        PSID_NAME_USE use) {
    if (!account) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return orv::LookupAccountT(orv::WideToUtf8(account), sid, sidSize, domain, domainSize, use);
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD a0, DWORD a1, DWORD a2,
                              DWORD a3, DWORD a4, DWORD a5, DWORD a6, DWORD a7, PSID* sid) {
    // The interface has eight sub-authority parameters, so count must be 1 to 8. Those beyond
    // count are ignored.
    if (!authority || !sid || count == 0 || count > 8) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    DWORD subs[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    // The block comes from malloc and belongs to the caller until FreeSid, which must use the
    // matching free. Two sub-authorities take 8 + 4 * 2 = 16 bytes.
    auto* bytes = static_cast<BYTE*>(std::malloc(8 + 4u * count));
    if (!bytes) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
    bytes[0] = 1;
    bytes[1] = count;
    std::memcpy(bytes + 2, authority->Value, 6);
    // Same little-endian layout as MakeSid, which EqualSid relies on when it compares raw bytes:
    // 544 is 0x220 and becomes 20 02 00 00.
    for (BYTE i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) bytes[8 + 4 * i + b] = static_cast<BYTE>(subs[i] >> (8 * b));
    *sid = bytes;
    return TRUE;
}

LPVOID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

// The length comes from the count in the second byte alone, so the pointer must lead to at least
// the start of a SID. Null gives 0.
DWORD GetLengthSid(PSID sid) { return sid ? 8u + 4u * static_cast<BYTE*>(sid)[1] : 0u; }
BOOL IsValidSid(PSID sid) { return sid && static_cast<BYTE*>(sid)[0] == 1 && static_cast<BYTE*>(sid)[1] <= 15; }
BOOL EqualSid(PSID a, PSID b) {
    // Equal lengths are required before memcmp, so the comparison stays within both SIDs.
    return IsValidSid(a) && IsValidSid(b) && GetLengthSid(a) == GetLengthSid(b) &&
           std::memcmp(a, b, GetLengthSid(a)) == 0;
}

BOOL OpenProcessToken(HANDLE, DWORD, LPHANDLE token) {
    // The process handle and the access mask are not looked at: the token stands for the calling
    // process.
    if (!token) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    auto t = std::make_shared<orv::TokenObject>();
    t->enabled.insert(23);  // change notification is enabled by default
    *token = orv::InsertHandle(t);
    return TRUE;
}

BOOL OpenThreadToken(HANDLE, DWORD, BOOL, LPHANDLE) {
    SetLastError(ERROR_NO_TOKEN);  // threads never impersonate here
    return FALSE;
}

// Fills one block with a header of SID_AND_ATTRIBUTES slots followed by the SIDs they point to, so
// the pointers are good only while the caller's buffer stays in place.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID buffer, DWORD size, LPDWORD needed) {
    if (!orv::LookupHandleAs<orv::TokenObject>(token) || !needed) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    std::vector<std::pair<std::vector<BYTE>, DWORD>> entries;
    constexpr DWORD kOn = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    size_t header;
    if (kind == TokenUser) {
        entries.emplace_back(orv::UserSidBytes(getuid()), 0);
        header = sizeof(TOKEN_USER);
    } else if (kind == TokenGroups) {
        entries.emplace_back(orv::MakeSid(orv::kWorld, {0u}), kOn);
        entries.emplace_back(orv::UsersSid(), kOn);
        // DenyOnly still lists the administrators group, but with an attribute that marks it as
        // usable for refusing access only. Code that looks for the SID alone will find it, so the
        // attributes matter.
        switch (orv::AdminMembership()) {
            case orv::Admin::Yes: entries.emplace_back(orv::AdminsSid(), kOn); break;
            case orv::Admin::DenyOnly: entries.emplace_back(orv::AdminsSid(), SE_GROUP_USE_FOR_DENY_ONLY); break;
            case orv::Admin::No: break;
        }
        // Must follow the last emplace_back, because the slots are counted here. With 8-byte
        // pointers, three groups take 8 + 3 * 16 = 56 bytes, and their SIDs of 12, 16 and 16 bytes
        // bring the total to 100.
        header = offsetof(TOKEN_GROUPS, Groups) + entries.size() * sizeof(SID_AND_ATTRIBUTES);
    } else {
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    }
    size_t total = header;
    for (const auto& e : entries) total += e.first.size();
    *needed = static_cast<DWORD>(total);
    // *needed is already set, so a first call with a null buffer learns how much to allocate.
    if (!buffer || size < total) return SetLastError(ERROR_INSUFFICIENT_BUFFER), FALSE;
    auto* base = static_cast<BYTE*>(buffer);
    BYTE* sids = base + header;
    // TOKEN_USER holds a single slot and TOKEN_GROUPS an array. Taking the address of the first
    // slot lets one loop fill both.
    SID_AND_ATTRIBUTES* slots = kind == TokenUser ? &static_cast<TOKEN_USER*>(buffer)->User
                                                  : static_cast<TOKEN_GROUPS*>(buffer)->Groups;
    if (kind == TokenGroups) static_cast<TOKEN_GROUPS*>(buffer)->GroupCount = static_cast<DWORD>(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(sids, entries[i].first.data(), entries[i].first.size());
        slots[i].Sid = sids;
        slots[i].Attributes = entries[i].second;
        sids += entries[i].first.size();
    }
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
    // Null arguments and unknown names both end as 0, which is no privilege's number.
    DWORD value = name && luid ? orv::PrivilegeOf(orv::AnsiToUtf8(name)) : 0;
    if (!value) return SetLastError(ERROR_NO_SUCH_PRIVILEGE), FALSE;
    *luid = LUID{value, 0};
    return TRUE;
}
BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR name, PLUID luid) {
    return name ? LookupPrivilegeValueA(nullptr, orv::Utf8ToAnsi(orv::WideToUtf8(name)).c_str(), luid)
                : (SetLastError(ERROR_NO_SUCH_PRIVILEGE), FALSE);
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD, PTOKEN_PRIVILEGES,
                           LPDWORD) {
    auto t = orv::LookupHandleAs<orv::TokenObject>(token);
    if (!t) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    if (disableAll) {
        // This drops change notification as well, though OpenProcessToken enables it at the start.
        t->enabled.clear();
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    if (!newState) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    bool all = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        DWORD luid = newState->Privileges[i].Luid.LowPart;
        // A privilege that is not held is skipped and the rest are still applied. Asking for 19
        // and 20 while holding only 19 enables 19 and returns TRUE, with ERROR_NOT_ALL_ASSIGNED as
        // the last error, so callers must check that and not just the result.
        if (!orv::HoldsPrivilege(luid)) {
            all = false;
            continue;
        }
        if (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED)
            t->enabled.insert(luid);
        else
            t->enabled.erase(luid);
    }
    SetLastError(all ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

// Nothing is shut down here: the flags are queued until TakeExitWindowsRequests collects them.
BOOL ExitWindowsEx(UINT flags, DWORD) {
    std::lock_guard<std::mutex> guard(orv::g_exitLock);
    orv::g_exitRequests.push_back(flags);
    return TRUE;
}

BOOL ProcessIdToSessionId(DWORD, DWORD* sessionId) {
    if (!sessionId) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    *sessionId = orv::SessionId();  // every process of this machine root runs in the caller's session
    return TRUE;
}

DWORD WTSGetActiveConsoleSessionId() { return orv::SessionId(); }

namespace {
std::atomic<BOOL> g_installMode{FALSE};
}
BOOL SetTermsrvAppInstallMode(BOOL install) {
    // Any nonzero value is stored as TRUE, so TermsrvAppInstallMode answers only TRUE or FALSE.
    g_installMode = install ? TRUE : FALSE;
    return TRUE;
}
BOOL TermsrvAppInstallMode() { return g_installMode; }

// --- Terminal services ---

namespace orv {
namespace {

// A block of the terminal-services calls: one allocation the caller frees with WTSFreeMemory.
void* WtsBlock(size_t bytes) { return std::calloc(1, bytes ? bytes : 1); }

bool KnownServer(HANDLE server) { return server == WTS_CURRENT_SERVER_HANDLE; }

// The real uid of a process, from /proc; false when the process has gone.
bool ProcessUid(const std::string& pid, uid_t& uid) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    // If the process has gone, the stream yields no lines and the function falls through to false.
    while (std::getline(status, line))
        if (line.rfind("Uid:", 0) == 0) {
            // The line holds several uids, as in "Uid:", a tab, "1000", a tab, "1000". Skipping
            // the 4 characters of the label lets strtoul pass the tab and stop after the first
            // number, the real uid.
            uid = static_cast<uid_t>(std::strtoul(line.c_str() + 4, nullptr, 10));
            return true;
        }
    return false;
}

// The program's file name as the platform shows a program: "name.exe" for a program
// without an extension.
std::string ProgramName(const std::string& pid) {
    std::error_code error;
    std::string exe = std::filesystem::read_symlink("/proc/" + pid + "/exe", error).filename().string();
    // The exe link cannot be read for kernel threads or for many processes of other users. Their
    // comm name serves instead, which the kernel cuts to 15 characters.
    if (error || exe.empty()) {
        std::ifstream comm("/proc/" + pid + "/comm");
        std::getline(comm, exe);
    }
    // Any dot counts as an extension: "lpd" becomes "lpd.exe", while "python3.11" stays as it is.
    if (!exe.empty() && exe.find('.') == std::string::npos) exe += ".exe";
    return exe;
}

}  // namespace
}  // namespace orv

BOOL WTSEnumerateProcessesA(HANDLE server, DWORD reserved, DWORD version, PWTS_PROCESS_INFOA* processes,
                            DWORD* count) {
    if (!processes || !count || reserved != 0 || version != 1) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (!orv::KnownServer(server)) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    struct Entry {
        DWORD pid;
        std::string name;
        std::vector<BYTE> sid;
    };
    std::vector<Entry> entries;
    std::error_code error;
    for (const auto& dir : std::filesystem::directory_iterator("/proc", error)) {
        std::string pid = dir.path().filename().string();
        // Only the all-digit names in /proc are processes.
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) continue;
        uid_t uid = 0;
        // A process may end between the listing and this read; it is then left out.
        if (!orv::ProcessUid(pid, uid)) continue;
        std::string name = orv::Utf8ToAnsi(orv::ProgramName(pid));
        entries.push_back({static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10)), name, orv::UserSidBytes(uid)});
    }
    // Records first, then each record's name and SID.
    size_t bytes = entries.size() * sizeof(WTS_PROCESS_INFOA);
    // This sum must match what the loop below writes at the tail. For "lpd.exe" and a user's SID
    // that is 7 + 1 + 28 = 36 bytes beyond the record.
    for (const auto& e : entries) bytes += e.name.size() + 1 + e.sid.size();
    auto* block = static_cast<BYTE*>(orv::WtsBlock(bytes));
    if (!block) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
    auto* records = reinterpret_cast<PWTS_PROCESS_INFOA>(block);
    // Names and SIDs live in the same allocation as the records, so one WTSFreeMemory releases
    // everything and no pointer in a record may be kept after it.
    BYTE* tail = block + entries.size() * sizeof(WTS_PROCESS_INFOA);
    for (size_t i = 0; i < entries.size(); ++i) {
        records[i].SessionId = orv::SessionId();
        records[i].ProcessId = entries[i].pid;
        std::memcpy(tail, entries[i].sid.data(), entries[i].sid.size());
        records[i].pUserSid = tail;
        tail += entries[i].sid.size();
        std::memcpy(tail, entries[i].name.c_str(), entries[i].name.size() + 1);
        records[i].pProcessName = reinterpret_cast<LPSTR>(tail);
        tail += entries[i].name.size() + 1;
    }
    *processes = records;
    *count = static_cast<DWORD>(entries.size());
    return TRUE;
}

void WTSFreeMemory(LPVOID memory) { std::free(memory); }

BOOL WTSQuerySessionInformationA(HANDLE server, DWORD session, WTS_INFO_CLASS kind, LPSTR* buffer, DWORD* bytes) {
    if (!buffer || !bytes) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (!orv::KnownServer(server)) return SetLastError(ERROR_INVALID_HANDLE), FALSE;
    if (session != WTS_CURRENT_SESSION && session != orv::SessionId())
        return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;  // no other session runs here
    std::string text;
    switch (kind) {
        // The id is returned as a binary DWORD, not as text, so it leaves before the string
        // handling below.
        case WTSSessionId: {
            auto* id = static_cast<DWORD*>(orv::WtsBlock(sizeof(DWORD)));
            if (!id) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
            *id = orv::SessionId();
            *buffer = reinterpret_cast<LPSTR>(id);
            *bytes = sizeof(DWORD);
            return TRUE;
        }
        case WTSUserName: text = orv::AccountName(getuid()); break;
        case WTSDomainName: text = orv::ComputerName(); break;
        case WTSWinStationName: text = "Console"; break;
        // These succeed with an empty string: the caller gets a one-byte block, the terminator,
        // and must free it like the others.
        case WTSInitialProgram:
        case WTSApplicationName:
        case WTSWorkingDirectory: break;
        default: return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    }
    text = orv::Utf8ToAnsi(text);
    auto* copy = static_cast<char*>(orv::WtsBlock(text.size() + 1));
    if (!copy) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    *buffer = copy;
    *bytes = static_cast<DWORD>(text.size() + 1);
    return TRUE;
}

BOOL WTSQueryUserToken(ULONG session, LPHANDLE token) {
    if (!token) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    // The 7 is an index into kPrivileges. Without ORV2_PRIVILEGES only root passes, and the
    // session is checked after that.
    if (!orv::HoldsPrivilege(7)) return SetLastError(ERROR_PRIVILEGE_NOT_HELD), FALSE;  // SeTcbPrivilege
    if (session != orv::SessionId()) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    return OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token);
}
