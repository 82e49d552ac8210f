// The working files documents are written into beside their names ("~OR<hex>.tmp"): each
// is recorded by the machine root that made it and locked for as long as its maker holds
// it, so that a start removes only what a killed writer of its own left.
#pragma once

#include <win/types.h>

#include "PathFunctions.h"

enum class WorkingFileHold {
    Held,    // locked and recorded
    Unheld,  // could not be locked or recorded: written all the same, but no start removes it
    Gone,    // a start removed the file before the lock was taken: the writer makes another
    Taken,   // another holds it alone (a start removing it, or a process of someone else's):
             // not the writer's; it makes another and leaves this one alone
};
// Locks the working file just made at `path` (open as `file`) for as long as that handle
// stays open, with a lock every process sees (also those of another machine root), and
// records it for this machine root. Never waits for the lock: whoever holds it alone could
// hold it for as long as they like.
WorkingFileHold HoldWorkingFile(HANDLE file, LPCTSTR path);
// Drops the record of the file at `path` (handed on, or about to be deleted).
void ForgetWorkingFile(LPCTSTR path);
// Whether the open file (read with pread) holds a whole print job or a job container.
bool WholeJobFile(int fd);
// The file at `path` when this machine root recorded it and no process holds it: deleted
// unless it holds a whole print job.
LeftTemporaryFile RemoveIfLeftWorkingFile(LPCTSTR path);
// Removes from `folder` the working files this machine root recorded that no process
// holds and that hold no print job; the number removed.
int RemoveRecordedWorkingFiles(LPCTSTR folder);
