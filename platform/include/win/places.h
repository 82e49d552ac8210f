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
bool OthersMayWrite(const std::string& path, const struct stat& st, std::string* how = nullptr);
// Whether code or settings may be taken from `path`: it and every folder above it belong
// to this user or to root, and no other user can write it (OthersMayWrite); a folder
// above that others may write counts only when it is sticky. Otherwise false with `why`
// naming the place and the reason.
bool TrustedPath(const std::string& path, std::string& why);
// A user or a group as a message names them: "another user (alice, uid 1001)", "group
// staff (gid 50)"; by number alone where the name cannot be read.
std::string AnotherUser(uid_t uid);
std::string GroupWords(gid_t gid);
}  // namespace orv
