// The working files documents are written into beside their names ("~OR<hex>.tmp"): each
// is recorded by the machine root that made it and locked for as long as its maker holds
// it, so that a start removes only what a killed writer of its own left.
#pragma once

#include <windows.h>

// Locks the working file just made at `path` (open as `file`) for as long as that handle
// stays open, with a lock every process sees (also those of another machine root), and
// records it for this machine root. False when it could not be locked and recorded: then
// no start removes it.
bool HoldWorkingFile(HANDLE file, LPCTSTR path);
// Removes from `folder` the working files this machine root recorded that no process
// holds and that hold no print job; the number removed.
int RemoveRecordedWorkingFiles(LPCTSTR folder);
