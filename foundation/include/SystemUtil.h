// Small operating-system services shared by the deliverables.
#pragma once

#include <win/types.h>

// A block of `size` bytes, zero-filled when asked; null after reporting "malloc failed".
void* AllocMem(size_t size, BOOL zero);
// Frees a block of AllocMem; null is allowed.
void FreeMem(void* block);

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

// The running program's drive and folder with the trailing backslash (an output of
// MAX_PATH characters); the length, 0 with an empty output when it cannot be told.
int GetModuleDir(LPTSTR output);

// The first folder of the machine's driver search path (HKLM DevicePath, environment
// expanded), into an output of MAX_PATH characters; the length, 0 with an empty output
// when the key cannot be read or the folder does not fit.
int GetDevicePath(LPTSTR output);

// Waits for `count` objects (all of them or any one) for up to `timeout` ms while a
// progress window with a Cancel button shows the text and the time that passes.
// 1 when the objects were signalled (an abandoned mutex counts), 0 on time-out, cancel or
// a failed wait.
int WaitWithProgress(const HANDLE* handles, int count, BOOL waitAll, DWORD timeout, LPCTSTR windowClass,
                     LPCTSTR title, LPCTSTR text, LPCTSTR buttonText);
