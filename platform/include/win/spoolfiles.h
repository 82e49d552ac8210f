// The spool folder's housekeeping, which the spooler of the platform's family does when it
// starts: the platform's spooler runs inside each printing program and never starts as
// such, so a program that keeps house for the user calls it.
#pragma once

namespace orv::spooler {
// Deletes the spooler jobs that were never finished: those of this user still being
// written by a process that is gone (record and file), and empty "NNNNN.SPL" files of this
// user in the spool folder (and their "NNNNN.SHD") that no job record names, that no one
// holds open and that were last written an hour ago or earlier. The number of jobs whose
// files were deleted.
int RemoveAbandonedJobFiles();
}  // namespace orv::spooler
