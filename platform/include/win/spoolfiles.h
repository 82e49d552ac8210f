// The spool folder's housekeeping, which the spooler of the platform's family does when it
// starts: the platform's spooler runs inside each printing program and never starts as
// such, so a program that keeps house for the user calls it.
#pragma once

namespace orv::spooler {
// Deletes the files of spooler jobs that were never finished: empty "NNNNN.SPL" files of
// this user in the spool folder (and their "NNNNN.SHD") that no job record names, that no
// one holds open and that were last written an hour ago or earlier. The number of jobs
// whose files were deleted.
int RemoveAbandonedJobFiles();
}  // namespace orv::spooler
