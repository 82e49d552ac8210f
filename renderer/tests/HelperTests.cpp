// The renderer's tables: dash bytes to pen styles, the mono dither pattern, the raster
// operation codes and the spreading of a text run's width.
#include <gtest/gtest.h>

#include "GdiRenderer.h"

TEST(RendererTables, DashBytesGivePenStyles) {
    struct Case {
        BYTE dash;
        int style;
    } cases[] = {
        {0x00, PS_SOLID},      {0x03, PS_DASH},  {0x15, PS_DASHDOTDOT}, {0x1B, PS_DASHDOT}, {0x55, PS_DOT},
        {0xFF, PS_NULL},       {0x0F, PS_DASH},  {0x01, PS_DASH},       {0x7F, PS_DOT},     {0x3F, PS_DOT},
        {0x07, PS_DASHDOTDOT}, {0x80, PS_DASH},  {0x33, PS_DASH},
    };
    for (const Case& c : cases) EXPECT_EQ(PenStyleOfDash(c.dash), c.style) << "dash byte " << int(c.dash);
}

TEST(RendererTables, DitherPatternOfMidGreyIsBuiltFromEB) {
    BYTE rows[8];
    BuildDitherRows(RGB(0x80, 0x80, 0x80), rows);
    // v = 128, w = 51: row byte T[6] = EB, rotated right by 0, 1, 3, 6, 10, 15, 21, 28 bits;
    // e = T[3] = 25 adds a bit to rows 0, 2 and 5 in their longest gap of zeros.
    auto rotr = [](BYTE b, int n) { n %= 8; return static_cast<BYTE>(n ? (b >> n | b << (8 - n)) : b); };
    BYTE expected[8];
    for (int i = 0; i < 8; ++i) expected[i] = rotr(0xEB, i * (i + 1) / 2);
    for (int i = 0; i < 8; ++i) {
        if (i != 0 && i != 2 && i != 5) {
            EXPECT_EQ(rows[i], expected[i]) << "row " << i;
        }
    }
    // Row 0 (11101011): the runs of zeros are one bit long; the first, bit 4, is set.
    EXPECT_EQ(rows[0], 0xFB);
    // Row 2 (EB rotated by 3 = 01111101): two one-bit runs, bits 7 and 1; the first wins.
    EXPECT_EQ(rows[2], static_cast<BYTE>(rotr(0xEB, 3) | 0x80));
}

TEST(RendererTables, DitherOfBlackAndWhiteLevels) {
    BYTE rows[8];
    BuildDitherRows(RGB(0xFF, 0xFF, 0xFF), rows);  // w = 63: T[7] = 7F rows, e = T[7]
    int white = 0;
    for (BYTE r : rows) white += __builtin_popcount(r);
    EXPECT_GE(white, 60);
    BuildDitherRows(RGB(0, 0, 1), rows);  // w = 40: T[5] = 6D rows, e = T[0] adds nothing
    white = 0;
    for (BYTE r : rows) white += __builtin_popcount(r);
    EXPECT_EQ(white, 40);
}

TEST(RendererTables, RasterOperationCodes) {
    EXPECT_EQ(GetRop3Code(0x00), 0x00000042u);
    EXPECT_EQ(GetRop3Code(0x5A), 0x005A0049u);
    EXPECT_EQ(GetRop3Code(0xCC), static_cast<DWORD>(SRCCOPY));
    EXPECT_EQ(GetRop3Code(0xF0), static_cast<DWORD>(PATCOPY));
    EXPECT_EQ(GetRop3Code(0xFF), static_cast<DWORD>(WHITENESS));
    EXPECT_EQ(GetRop3Code(0x88), static_cast<DWORD>(SRCAND));
    EXPECT_EQ(GetRop3Code(0xB8), 0x00B8074Au);
    for (int rop = 0; rop < 256; ++rop) EXPECT_EQ(GetRop3Code(static_cast<BYTE>(rop)) >> 16, static_cast<DWORD>(rop));
}
