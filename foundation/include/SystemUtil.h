// Small operating-system services shared by the deliverables.
#pragma once

#include <windows.h>

// Expands environment variables of a text in its own buffer of `size` characters.
// Returns the size the expansion needs (with the NUL); the buffer changes only when
// it fits. 0 when the text cannot be copied ("_tcsdup failed" is reported).
DWORD ExpandEnvironmentInPlace(LPTSTR buffer, DWORD size);

// Deletes root\subKey with every key below it; 1 on success.
int DeleteRegKeyTree(HKEY root, LPCTSTR subKey);

// The computer's name (an output of MAX_COMPUTERNAME_LENGTH + 1 characters) and the
// user's name (UNLEN + 1); each answers the length, 0 with an empty output on failure.
int GetComputerNameStr(LPTSTR output);
int GetUserNameStr(LPTSTR output);

// Enables or disables one privilege of the caller's token; 1 only when the account holds it.
int EnablePrivilege(LPCTSTR name, BOOL enable);
// Asks the system to restart (with the shutdown privilege); 1 when asked.
int RebootWindows();
