// The resolutions the virtual printer offers, in dots per inch, lowest first.
#pragma once

#include <win/types.h>

constexpr int kResolutionCount = 7;
constexpr WORD kMaxResolution = 1440;
// A user may set any resolution from 72 up to this one on the settings page.
constexpr WORD kMaxCustomResolution = 2400;

// An index below 0 gives the first entry, one beyond the table the last.
WORD GetResolutionByIndex(int index);
WORD GetDefaultResolution();
// The index of dpi, else -1; `next` (may be null) receives the index of the first larger
// entry when dpi is not in the table (-1 when none is larger, and when it is found).
int FindResolutionIndex(int dpi, int* next = nullptr);
// The resolution of the table, or `custom` (0 for none), nearest to dpi: what the printer
// makes of a resolution asked for. Of two as near, the finer.
WORD NearestResolution(int dpi, WORD custom);
