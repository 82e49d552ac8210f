// The richedit declarations; see win/richedit.h.
#pragma once

#include <win/richedit.h>
