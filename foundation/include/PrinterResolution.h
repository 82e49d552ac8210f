// The resolutions the virtual printer offers, in dots per inch, lowest first.
#pragma once

#include <win/types.h>

constexpr int kResolutionCount = 7;
constexpr WORD kMaxResolution = 1440;
// A user may set any resolution from the least up to the most on the settings page.
constexpr WORD kMinCustomResolution = 72;
constexpr WORD kMaxCustomResolution = 2400;

// An index below 0 gives the first entry, one beyond the table the last.
WORD GetResolutionByIndex(int index);
WORD GetDefaultResolution();
// The index of dpi, else -1; `next` (may be null) receives the index of the first larger
// entry when dpi is not in the table (-1 when none is larger, and when it is found).
int FindResolutionIndex(int dpi, int* next = nullptr);
// What the printer makes of a resolution a program asks for: the resolution itself where a
// user could have set it, else the first listed one finer than it, else the finest a user
// could have set. Never a coarser one than asked, but past that finest.
WORD AskedResolution(int dpi);
