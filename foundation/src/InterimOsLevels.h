// interim: the operating-system levels are those of GetOsVersion, stored by the product
// identity at start-up; until that lands they are asked of GetOsVersion on each use.
#pragma once

#include "OsLevels.h"

inline int OsLevel9x() {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    return level9x;
}

inline int OsLevelNT() {
    int level9x = 0, levelNT = 0;
    GetOsVersion(&level9x, &levelNT, nullptr, nullptr);
    return levelNT;
}
