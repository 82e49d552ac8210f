// The commctrl declarations; see win/commctrl.h.
#pragma once

#include <win/commctrl.h>
