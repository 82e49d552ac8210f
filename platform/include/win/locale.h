// The user's and the system's language: 0x409 unless ORV2_LANGID (hexadecimal, e.g.
// "0x407") or a test selects another.
#pragma once

#include <win/types.h>

#define LANG_NEUTRAL 0x00
#define LANG_ENGLISH 0x09
#define SUBLANG_DEFAULT 0x01
#define PRIMARYLANGID(lgid) ((WORD)(lgid) & 0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)

LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();

namespace orv {
// Selects the language of this process (tests); 0 returns to ORV2_LANGID or 0x409.
void SetDefaultLangID(LANGID language);
}  // namespace orv
