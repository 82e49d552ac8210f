// Start-up housekeeping of the dispatcher: file operations the setup left pending, the
// print servers' product version, spool files left over from an earlier session, and the
// migration of the machine's and the user's settings.
#pragma once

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
// Asks whether to print the old jobs; the jobs to queue in print order (none after No).
// The list is emptied either way.
std::vector<OldJob> RecoverOldJobs();
class CRegistryKey;

// The user's Start-menu group of the product, made once per version (the user key's
// "ProgramGroupVersion"); false when a shortcut could not be made.
bool CreateStartMenuShortcuts(CRegistryKey& userKey);
// The printer's shortcut in the user's SendTo folder.
bool AddSendToShortcut(LPCSTR printer);
// Settings migration with the housekeeping mutexes held.
void Recalc(bool machine, bool user);
