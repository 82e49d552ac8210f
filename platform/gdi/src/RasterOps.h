// Raster operations on pixel values: the 16 mixes of pen and screen and the 256 of
// pattern, source and destination, each applied bit by bit.
#pragma once

#include <win/types.h>

namespace orv::gdi {

// The ROP3 index that does what a ROP2 does (the source plays no part).
BYTE Rop2ToRop3(int rop2);

inline DWORD Rop3(BYTE rop, DWORD p, DWORD s, DWORD d) {
    switch (rop) {
    case 0x00: return 0;
    case 0xFF: return ~DWORD{0};
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x5A: return p ^ d;
    default: {
        DWORD r = 0;
        for (int i = 0; i < 8; ++i)
            if (rop >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        return r;
    }
    }
}

inline bool RopUsesSource(BYTE rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
inline bool RopUsesPattern(BYTE rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

}  // namespace orv::gdi
