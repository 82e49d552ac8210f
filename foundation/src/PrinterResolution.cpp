/*
 * Keeps the ascending table of listed printer resolutions and maps indexes and requested values
 * onto it.
 */
#include "PrinterResolution.h"

namespace {
constexpr WORD kResolutions[kResolutionCount] = {150, 300, 360, 600, 720, 1200, kMaxResolution};
}

WORD GetResolutionByIndex(int index) {
    if (index < 0) index = 0;
    if (index >= kResolutionCount) index = kResolutionCount - 1;
    return kResolutions[index];
}

WORD GetDefaultResolution() { return 300; }

// On an exact match next becomes -1; otherwise it gets the index of the first larger entry. For
// 400 the result is -1 and next is 3, which is 600.
int FindResolutionIndex(int dpi, int* next) {
    const WORD wanted = static_cast<WORD>(dpi);
    int larger = -1;
    for (int i = 0; i < kResolutionCount; ++i) {
        if (kResolutions[i] == wanted) {
            if (next) *next = -1;
            return i;
        }
        if (larger < 0 && kResolutions[i] > wanted) larger = i;
    }
    if (next) *next = larger;
    return -1;
}

WORD AskedResolution(int dpi) {
    if (dpi >= kMinCustomResolution && dpi <= kMaxCustomResolution) return static_cast<WORD>(dpi);
    for (WORD listed : kResolutions)
        if (listed >= dpi) return listed;
    return kMaxCustomResolution;
}
