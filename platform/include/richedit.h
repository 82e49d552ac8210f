// The richedit declarations; see win/richedit.h.
#pragma once

#include <windows.h>
