// Environment variables as Windows code sees them: the process environment, with the
// Windows folders (SystemRoot, windir, SystemDrive, ProgramFiles) supplied as Windows
// paths when the environment does not set them.
#pragma once

#include <win/types.h>

// The length without the NUL when it fits, else the size needed with the NUL; 0 when
// the variable is not set (ERROR_ENVVAR_NOT_FOUND).
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// Replaces each %NAME% of a set variable; unknown names stay as they are. Returns the
// size needed with the NUL; the text is written only when it fits.
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size);

#define ERROR_ENVVAR_NOT_FOUND 203L

#ifdef UNICODE
#define GetEnvironmentVariable GetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW
#else
#define GetEnvironmentVariable GetEnvironmentVariableA
#define ExpandEnvironmentStrings ExpandEnvironmentStringsA
#endif
