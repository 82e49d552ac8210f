// The logon start's entry file, known to the kernel: a process the entry started whose
// machine root is refused ends before any other part of the platform runs, and the entry
// must go with it.
#pragma once

#include <string>

namespace orv {
// The entry file of `name` for the machine root `root`.
std::string LogonStartFileOf(const std::string& name, const std::string& root);
// In a process a logon start started (the entry tells it so), removes that entry of the
// machine root `root` and says so on stderr: the start was refused, and whatever another
// user could put in the refused place would otherwise run at every later logon.
void RemoveRefusedLogonStart(const std::string& root);
}  // namespace orv
