// Places that belong to one user: folders others cannot enter, and the checks that code
// and shared state are never taken from a place another user can write.
#pragma once

#include <string>

namespace orv {

// Opens, making it 0700 when missing, a folder only this user may enter. A folder of that
// name that belongs to another user, or a name that is not a folder (a planted link), is
// refused: -1 with errno EACCES and `why` saying what was found. A folder that could not be
// opened for want of descriptors or memory keeps that cause (EMFILE, ENFILE, ENOMEM).
int OpenPrivateFolder(const std::string& path, std::string& why);

// Whether code or settings may be taken from `path`: it and every folder above it belong
// to this user or to root, and no other user can write it. A folder above that others
// may write counts only when it is sticky (they cannot move our entries away). Otherwise
// false with `why` naming the place and the reason.
bool TrustedPath(const std::string& path, std::string& why);

}  // namespace orv
