// Who besides the user may change a place: the one judgement behind every check that code,
// settings or documents are never taken from, or put in, a place another user can change.
#pragma once

#include <sys/types.h>

#include <string>

struct stat;

namespace orv {
// Whether a user other than this one and root may change what `path` names (a folder's
// entries, a file's bytes), `st` being its lstat: the mode's bit for others; the group's
// bit only when another user belongs to the group (named in it, or as their primary
// group); with an access ACL, any entry that grants write to another user, or to a group
// another user belongs to, within the ACL's mask. A link's own mode counts for nothing.
// `how`, when given, says by which way.
// A group's write counts as others' when another user belongs to the group now; judged for
// good (a place that must stay safe long after it was judged, such as the program a logon
// start runs), whatever the group, the user's own private one too, since an administrator
// may add a member to any group later.
enum class GroupWrite { Now, ForGood };
bool OthersMayWrite(const std::string& path, const struct stat& st, std::string* how = nullptr,
                    GroupWrite rule = GroupWrite::Now);
// Every judgement of a place walks the path as the kernel does, one name at a time from the
// root folder: every folder passed and every link met on the way must be the user's or
// root's, a link's folder judged as it was passed, and each folder passed no other user's
// to change (OthersMayWrite). InUse: a folder on the way that others may write counts only
// when it is sticky and is not the place itself nor the folder of a file (others cannot
// move the user's entries there). ForGood: no such folder counts (the shared temporary
// folder is emptied at a reboot, and then anyone may make the same path again), and a
// group's write counts whatever the group (GroupWrite::ForGood).
enum class PlaceRule { InUse, ForGood };
// The place `path` names, judged so along the way and opened (O_PATH) where the walk ended:
// the descriptor of what was judged, for the caller to use instead of the path (which a
// moment later might lead elsewhere); -1 with `why` naming the place and the reason.
int OpenJudgedPlace(const std::string& path, PlaceRule rule, std::string& why);
// A folder judged InUse, opened for openat and renameat (for reading, so fsync serves too,
// where the user may read it; else O_PATH); -1 with `why` (errno EACCES, or ENOTDIR when
// the place is no folder).
int OpenTrustedFolder(const std::string& path, std::string& why);
// Whether code or settings may be taken from `path`: judged InUse.
bool TrustedPath(const std::string& path, std::string& why);
// Whether no other user could have put what `path` names there, now or once it is gone:
// judged ForGood. The rule for a program run long after it was named: a logon start's, an
// after-save program.
bool NoOtherUserCouldPlace(const std::string& path, std::string& why);
// What the platform makes for the user: inside the machine root's drive (drive_c), its
// network shares (unc) and its run folder, a file is the user's alone (0600) and a folder
// too (0700), whatever the umask; elsewhere a file gets what the umask leaves of 0666 and a
// folder what it leaves of 0755, so that no folder the platform makes is writable by other
// users. InMachineDrive is false while the process has no machine root.
bool InMachineDrive(const std::string& nativePath);
mode_t NewFileMode(const std::string& nativePath);
mode_t NewFolderMode(const std::string& nativePath);
// The process's umask, read without changing it (the strictest one, 077, where it cannot
// be read): a document the user saves gets what it leaves of 0666, wherever it lies.
mode_t CurrentUmask();
// Makes the folder with the mode NewFolderMode gives, whatever the umask (false with errno
// as mkdir leaves it); MakeMissingFolders makes each missing folder of the path so, and
// tells whether the folder is there.
bool MakeFolder(const std::string& nativePath);
bool MakeMissingFolders(const std::string& nativePath);
// A user or a group as a message names them: "another user (alice, uid 1001)", "group
// staff (gid 50)"; by number alone where the name cannot be read.
std::string AnotherUser(uid_t uid);
std::string GroupWords(gid_t gid);
}  // namespace orv
