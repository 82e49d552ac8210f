// The wide (UTF-16) forms of 8-bit DEVMODE and LOGFONT records, and back.
#pragma once

#include <win/gdirecords.h>

// The wide form of an 8-bit DEVMODE with its driver-private bytes, in a block from malloc
// (free() it); null when the record is too short to be a DEVMODE or no memory is left.
// The caller vouches for dmSize + dmDriverExtra readable bytes. Older, shorter records are
// taken as far as their dmSize reaches; fields they lack stay 0.
DEVMODEW* DevModeAToW(const DEVMODEA* devMode);
void LogFontAToW(const LOGFONTA* source, LOGFONTW* target);
void LogFontWToA(const LOGFONTW* source, LOGFONTA* target);
