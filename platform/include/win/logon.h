// What the Run entries are on the platform's family: programs started when the user logs
// on. A Linux desktop session starts the XDG autostart entries of the user, so each entry
// here is one of those, bound to this machine root.
#pragma once

#include <string>

namespace orv {
// The folder of the user's autostart entries: $XDG_CONFIG_HOME/autostart, where
// XDG_CONFIG_HOME is absolute, else ~/.config/autostart. Empty without a home folder.
std::string LogonStartFolder();
// The file of the entry `name` for this machine root (two roots of one user never share
// an entry).
std::string LogonStartFile(const std::string& name);
// Makes the session start the command line (a Windows one: the program, then its
// arguments) in this machine root at each logon, replacing an earlier entry of that name.
// False with the last error set when the program has no native path, lies where another
// user could place a program of theirs (ERROR_ACCESS_DENIED, and why on stderr: a folder
// above it that others may write, sticky or not, or that is another user's), or the entry
// cannot be written.
bool SetLogonStart(const std::string& name, const std::string& commandLine);
// For a process the logon start `name` started (the entry tells it so), the judgement the
// entry was written on, made again: whether no other user could place a program at
// `program` (its path as started; the running program's when empty or relative). The
// folders may have changed since the setup (a folder made writable, a member added to a
// group): then false with `why`, and the entry is removed, since it would run whatever
// another user put there at every later logon. True for a process started otherwise.
bool LogonStartStillSafe(const std::string& program, std::string& why);
// Removes the entry; true when none is left.
bool RemoveLogonStart(const std::string& name);
}  // namespace orv
