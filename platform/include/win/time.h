// The one clock of the platform. Tests replace it with a fake clock that only moves
// when told to (Sleep on a fake clock advances it instead of waiting).
#pragma once

#include <win/types.h>

DWORD GetTickCount();
ULONGLONG GetTickCount64();
void Sleep(DWORD milliseconds);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);
BOOL SystemTimeToFileTime(const SYSTEMTIME* time, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME time);
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localTime);
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

#define INFINITE 0xFFFFFFFFu

namespace orv {
// Installs a fake clock starting at the given local time and tick count; the local
// time is also the system time (UTC) of the fake clock.
void UseFakeClock(const SYSTEMTIME& start, ULONGLONG startTicks = 1000);
// Moves the fake clock forward; ignored on the real clock.
void AdvanceFakeClock(ULONGLONG milliseconds);
// Returns to the real clock.
void UseRealClock();
bool IsFakeClock();
}  // namespace orv
