// Start-up housekeeping of the dispatcher: file operations the setup left pending, the
// print servers' product version, spool files left over from an earlier session, and the
// migration of the machine's and the user's settings.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "DispatcherApp.h"

// Carries out the machine key's pending "Delete" and "Rename" values.
void DoPendingFileOperations();
// false when a print server holds another build and its setup was scheduled into
// `setupCommand`, which ends the start-up.
bool CheckServerVersion(std::string& setupCommand);
// Entries of the user's "TempFiles" list whose files exist.
bool HasOldJobs();
// Asks whether to print the old jobs whose files exist, passing over those `held` (when
// given) says are in hand already; the jobs to queue in print order (none after No). After
// No every offered job stays listed with its file, for a later start; after Yes the job
// files the list owns stay listed until their handler is done with them. Entries of
// missing files go.
std::vector<OldJob> RecoverOldJobs(const std::function<bool(const std::string&)>& held = {});
// Clears the user's temporary folder of what killed processes left ("~OR*.tmp" that no
// list names and no one holds): at once the files a writer held from their making and no
// process holds now (a cut job's, a dispatcher's scratch file); the others once they were
// last written an hour ago or earlier, or at a time ahead of the clock, when empty or a cut
// print job. A whole print job is never deleted: it is put on the list of kept jobs, to be
// offered. The number deleted.
int ClearLeftTemporaryFiles();
// ClearLeftTemporaryFiles, and the empty files of the spooler's abandoned jobs, the jobs of
// printing programs killed while they wrote them and the share-table entries of killed
// processes; the number deleted.
int RemoveAbandonedSpoolFiles();
// After the registry (and with it the list of kept jobs) was lost: puts the print jobs in
// the user's temporary folder that no list names and no one holds back on the list, so
// that they are offered, not taken for abandoned; the number listed.
int ListJobFilesAgain();
class CRegistryKey;

// The user's Start-menu group of the product, made once per version (the user key's
// "ProgramGroupVersion"); false when a shortcut could not be made.
bool CreateStartMenuShortcuts(CRegistryKey& userKey);
// The printer's shortcut in the user's SendTo folder.
bool AddSendToShortcut(LPCSTR printer);
// Settings migration with the housekeeping mutexes held.
void Recalc(bool machine, bool user);
