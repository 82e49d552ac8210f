/*
 * Replaces the permissions of a file, or of a folder and what lies beneath it, with one fixed
 * access list. GrantEveryoneAccess finds the security function at run time, has EveryoneDacl build
 * the list once and passes both to GrantTree. GrantTree sets the list on the path itself, then
 * calls itself for the folder's entries. The first failure ends the walk with 0, and entries
 * already changed keep their new list.
 */
#include "EveryoneAccess.h"

#include <aclapi.h>

#include <string>
#include <vector>

#include "Dll.h"
#include "FileList.h"
#include "FolderEntries.h"
#include "OsLevels.h"
#include "PathFunctions.h"

namespace {

using orv::folder_entries::tstring;
using orv::folder_entries::IsLink;

using SetSecurityFn = DWORD(WINAPI*)(LPTSTR, SE_OBJECT_TYPE, SECURITY_INFORMATION, PSID, PSID, PACL, PACL);

// The DACL every granted entry gets: everyone may read, write and execute (never delete,
// change the permissions or take ownership); administrators, the system and an entry's
// creator keep full control.
std::vector<BYTE> EveryoneDacl() {
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY, nt = SECURITY_NT_AUTHORITY,
                             creator = {{0, 0, 0, 0, 0, 3}};
    struct Entry {
        PSID sid;
        DWORD mask;
        DWORD flags;
    };
    Entry entries[4] = {};
    const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &entries[0].sid);
    entries[0].mask = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE;
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                             &entries[1].sid);
    AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &entries[2].sid);
    AllocateAndInitializeSid(&creator, 1, 0, 0, 0, 0, 0, 0, 0, 0, &entries[3].sid);  // CREATOR OWNER
    entries[1].mask = entries[2].mask = entries[3].mask = FILE_ALL_ACCESS;
    entries[0].flags = entries[1].flags = entries[2].flags = inherit;
    // Inherit-only: this entry grants nothing on the object itself. It is a template for new
    // children, where the system puts the child's owner in place of the creator SID.
    entries[3].flags = inherit | INHERIT_ONLY_ACE;
    // Each entry takes an ACE header and mask up to SidStart plus its SID. With SIDs of 12, 16, 12
    // and 12 bytes that is 8 + 20 + 24 + 20 + 20 = 92 bytes.
    DWORD size = sizeof(ACL);
    for (const Entry& e : entries) size += e.sid ? offsetof(ACCESS_ALLOWED_ACE, SidStart) + GetLengthSid(e.sid) : 0;
    std::vector<BYTE> dacl(size);
    auto* acl = reinterpret_cast<PACL>(dacl.data());
    bool ok = InitializeAcl(acl, size, ACL_REVISION);
    // The loop runs on after a failure so that each SID obtained is freed. One missing SID spoils
    // the whole list, and the empty vector tells the caller.
    for (const Entry& e : entries) {
        ok = ok && e.sid && AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.mask, e.sid);
        if (e.sid) FreeSid(e.sid);
    }
    if (!ok) dacl.clear();
    return dacl;
}

BOOL GrantTree(SetSecurityFn setSecurity, LPCTSTR path, PACL dacl) {
    // The security function takes a writable string, hence the copy.
    tstring own = path;
    if (setSecurity(own.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr) !=
        ERROR_SUCCESS)
        return 0;
    if (!IsDirectory(path)) return 1;
    CFileList entries;
    if (entries.Find(path, TRUE, TRUE) < 0) return 0;
    for (int i = 0; i < entries.GetCount(); ++i) {
        const WIN32_FIND_DATA* entry = entries.GetEntry(i);
        // Following a link could lead the walk out of the tree, or round in a circle.
        if (!entry || IsDots(entry->cFileName) || IsLink(*entry)) continue;
        LPCTSTR entryPath = entries.GetPath(i);
        if (!entryPath) return 0;  // a path too long to name is a failure, not a skip
        tstring child = entryPath;
        if (!GrantTree(setSecurity, child.c_str(), dacl)) return 0;
    }
    return 1;
}

}  // namespace

BOOL GrantEveryoneAccess(LPCTSTR path) {
    if (OsLevel9x() || !path) return 0;
    CDll advapi(TEXT("advapi32.dll"), TRUE);
#ifdef UNICODE
    auto setSecurity = advapi.GetProc<SetSecurityFn>("SetNamedSecurityInfoW");
#else
    auto setSecurity = advapi.GetProc<SetSecurityFn>("SetNamedSecurityInfoA");
#endif
    // The pointer is good only while the library is loaded, so advapi stays in scope until
    // GrantTree returns.
    if (!setSecurity) return 0;
    std::vector<BYTE> dacl = EveryoneDacl();
    if (dacl.empty()) return 0;
    return GrantTree(setSecurity, path, reinterpret_cast<PACL>(dacl.data()));
}
