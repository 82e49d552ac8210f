// Small operating-system services shared by the deliverables.
#pragma once

#include <windows.h>

// Expands environment variables of a text in its own buffer of `size` characters.
// Returns the size the expansion needs (with the NUL); the buffer changes only when
// it fits. 0 when the text cannot be copied ("_tcsdup failed" is reported).
DWORD ExpandEnvironmentInPlace(LPTSTR buffer, DWORD size);

// Deletes root\subKey with every key below it; 1 on success.
int DeleteRegKeyTree(HKEY root, LPCTSTR subKey);
