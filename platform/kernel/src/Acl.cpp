// Access-control lists, and the DACL of a file or folder set as its POSIX mode.
#include <aclapi.h>
#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>
#include <win/registry.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

// The ACL's entries, or false when its header does not hold together.
template <typename F>
bool ForEachAce(const ACL* acl, F visit) {
    // The header is checked before any entry is touched, so a null list or one smaller than its
    // own header yields false with no visit.
    if (!acl || acl->AclRevision < ACL_REVISION || acl->AclSize < sizeof(ACL)) return false;
    const BYTE* at = reinterpret_cast<const BYTE*>(acl) + sizeof(ACL);
    const BYTE* end = reinterpret_cast<const BYTE*>(acl) + acl->AclSize;
    for (WORD i = 0; i < acl->AceCount; ++i) {
        ACE_HEADER header;
        // The room left is compared as a pointer difference, so the header is not copied from
        // beyond AclSize when AceCount claims more entries than fit.
        if (end - at < static_cast<ptrdiff_t>(sizeof header)) return false;
        std::memcpy(&header, at, sizeof header);
        // An entry must at least cover its header. A size of zero would otherwise leave the walk
        // standing on the same entry, and one larger than the rest would carry it past the end.
        if (header.AceSize < sizeof header || header.AceSize > end - at) return false;
        // Visits happen during the walk, so a callback may already have seen good entries when a
        // later one makes the result false. Callers must drop what they gathered then.
        visit(header, at);
        at += header.AceSize;
    }
    return true;
}

// Just the first 12 bytes are compared, and the length test keeps memcmp inside the entry that
// holds the SID.
bool IsEveryone(const BYTE* sid, size_t bytes) {
    const BYTE world[] = {1, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    return bytes >= sizeof world && std::memcmp(sid, world, sizeof world) == 0;
}

// What Everyone may do by the DACL; false for a DACL that cannot be read.
bool EveryoneMask(const ACL* dacl, DWORD& mask) {
    mask = 0;
    // The rights of several matching entries add up by OR. An empty list gives mask 0 and still
    // succeeds.
    return ForEachAce(dacl, [&mask](const ACE_HEADER& header, const BYTE* ace) {
        // Inherit-only entries concern children and not the object itself. The 8 bytes asked for
        // after SidStart are the fixed part of a SID.
        if (header.AceType != ACCESS_ALLOWED_ACE_TYPE || (header.AceFlags & INHERIT_ONLY_ACE) ||
            header.AceSize < offsetof(ACCESS_ALLOWED_ACE, SidStart) + 8)
            return;
        DWORD allowed;
        // Entries are reached through byte pointers, so the mask is copied out and not read
        // through a cast that assumes alignment.
        std::memcpy(&allowed, ace + offsetof(ACCESS_ALLOWED_ACE, Mask), sizeof allowed);
        const BYTE* sid = ace + offsetof(ACCESS_ALLOWED_ACE, SidStart);
        if (IsEveryone(sid, header.AceSize - offsetof(ACCESS_ALLOWED_ACE, SidStart))) mask |= allowed;
    });
}

// Turns what Everyone may do into the group and other bits of the mode; the owner's bits stay. A
// null DACL grants everything, while a DACL with no entries grants group and others nothing.
DWORD SetFileDacl(const std::string& native, const ACL* dacl) {
    struct stat st;
    if (stat(native.c_str(), &st) != 0) return orv::Win32ErrorFromErrno(errno);
    const bool folder = S_ISDIR(st.st_mode);
    DWORD mask = 0;
    if (!dacl) mask = GENERIC_ALL;
    else if (!EveryoneMask(dacl, mask)) return ERROR_INVALID_ACL;
    // The tests below look at the specific FILE_ bits, so the generic rights must be spelled out
    // into them first.
    if (mask & GENERIC_ALL) mask |= FILE_ALL_ACCESS;
    if (mask & GENERIC_READ) mask |= FILE_GENERIC_READ;
    if (mask & GENERIC_WRITE) mask |= FILE_GENERIC_WRITE;
    if (mask & GENERIC_EXECUTE) mask |= FILE_GENERIC_EXECUTE;
    // Group, other and sticky bits start from zero, so an earlier wider mode does not survive. A
    // file of mode 0755 whose DACL gives Everyone FILE_GENERIC_READ ends as 0744.
    mode_t mode = st.st_mode & (S_IRWXU | S_ISUID | S_ISGID);
    if (mask & FILE_READ_DATA) mode |= S_IRGRP | S_IROTH;
    if (mask & (FILE_WRITE_DATA | FILE_APPEND_DATA)) mode |= S_IWGRP | S_IWOTH;
    // On a folder execute means passing through it. A plain file gets it just where its owner
    // already has it, so full access on a 0644 data file gives 0666 and not 0777.
    if ((mask & FILE_EXECUTE) && (folder || (st.st_mode & S_IXUSR))) mode |= S_IXGRP | S_IXOTH;
    // Writing into a folder without the right to delete: each entry stays its owner's.
    if (folder && (mode & S_IWOTH) && !(mask & (DELETE | FILE_DELETE_CHILD))) mode |= S_ISVTX;
    if (chmod(native.c_str(), mode) != 0) return orv::Win32ErrorFromErrno(errno);
    return ERROR_SUCCESS;
}

// Shared by the A and W entry points. It accepts a request for the DACL of a file and nothing
// else; further information bits combined with it are refused, not ignored.
template <typename Ch>
DWORD SetNamedSecurity(const Ch* name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PACL dacl) {
    if (!name || type != SE_FILE_OBJECT || info != DACL_SECURITY_INFORMATION) return ERROR_INVALID_PARAMETER;
    std::string native;
    bool known;
    // The width of Ch picks the conversion at compile time: 8-bit names go through UTF-8, 16-bit
    // names are passed on as UTF-16.
    if constexpr (sizeof(Ch) == 1) known = orv::ToNativePath(orv::AnsiToUtf8(name), native);
    else known = orv::ToNativePath(std::u16string(name), native);
    if (!known) return ERROR_PATH_NOT_FOUND;
    return SetFileDacl(native, dacl);
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision) {
    // AclSize is a 16-bit field, hence the upper limit. The stored size is rounded down to a
    // multiple of four, so 30 bytes become a list of 28.
    if (!acl || size < sizeof(ACL) || size > 0xFFFF || revision != ACL_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(size & ~3u), 0, 0};
    return TRUE;
}

// Appends one entry behind those in use. All checks come before the first write, so a failed call
// leaves the list as it was.
BOOL AddAccessAllowedAceEx(PACL acl, DWORD revision, DWORD flags, DWORD mask, PSID sid) {
    if (!acl || !IsValidSid(sid) || revision != ACL_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The entries in use end where the last one does.
    size_t used = sizeof(ACL);
    if (!ForEachAce(acl, [&used](const ACE_HEADER& header, const BYTE*) { used += header.AceSize; })) {
        SetLastError(ERROR_INVALID_ACL);
        return FALSE;
    }
    // The SID begins 8 bytes into the entry, in place of SidStart. A 12-byte SID makes a 20-byte
    // entry, and an empty list then needs 28 bytes in all.
    size_t size = offsetof(ACCESS_ALLOWED_ACE, SidStart) + GetLengthSid(sid);
    // AclSize fits 16 bits, so passing this test also means that size survives the cast to WORD
    // below.
    if (used + size > acl->AclSize) {
        SetLastError(ERROR_ALLOTTED_SPACE_EXCEEDED);
        return FALSE;
    }
    BYTE* at = reinterpret_cast<BYTE*>(acl) + used;
    ACE_HEADER header{ACCESS_ALLOWED_ACE_TYPE, static_cast<BYTE>(flags), static_cast<WORD>(size)};
    std::memcpy(at, &header, sizeof header);
    std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, Mask), &mask, sizeof mask);
    std::memcpy(at + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, GetLengthSid(sid));
    // The count goes up last, after the entry it makes visible to ForEachAce is complete.
    ++acl->AceCount;
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return AddAccessAllowedAceEx(acl, revision, 0, mask, sid);
}

// Owner, group and SACL are accepted for the signature alone; a request to set them fails on the
// information bits in SetNamedSecurity.
DWORD SetNamedSecurityInfoA(LPSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID, PSID, PACL dacl,
                            PACL) {
    return SetNamedSecurity(name, type, info, dacl);
}
DWORD SetNamedSecurityInfoW(LPWSTR name, SE_OBJECT_TYPE type, SECURITY_INFORMATION info, PSID, PSID, PACL dacl,
                            PACL) {
    return SetNamedSecurity(name, type, info, dacl);
}
