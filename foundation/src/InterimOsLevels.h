// interim: the operating-system levels are those of GetOsVersion, stored by the product
// identity at start-up; until that lands, this platform presents the NT family after XP.
#pragma once

inline int OsLevel9x() { return 0; }
inline int OsLevelNT() { return 4; }
