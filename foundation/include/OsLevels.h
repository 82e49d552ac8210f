// The running Windows reduced to two small numbers that every family-dependent decision
// reads: the 9x level (1 Windows 95, 2 Windows 98, 3 Windows Me) and the NT level
// (1 NT 4.0 or older, 2 Windows 2000, 3 Windows XP, 4 later); at most one is not 0.
#pragma once

#include <win/types.h>

// Every output may be null except the two levels; all are 0 when the version is unknown.
void GetOsVersion(int* level9x, int* levelNT, WORD* major, WORD* minor);

// The levels, major and minor version that InitProductIdentity stored (StoreOsLevels) for
// the whole process; before it, those of the release the system is built for, Windows XP.
int OsLevel9x();
int OsLevelNT();
void StoredOsVersion(WORD* major, WORD* minor);
// Stores GetOsVersion's answer; InitProductIdentity does it first. A test that presents
// another release calls it again.
void StoreOsLevels();

// The system's name for the document information ("Windows XP", "Windows 2003 Server",
// followed by the system language when it is not English); room for 100 characters.
// Returns the length.
int GetOsDisplayName(LPTSTR text);
