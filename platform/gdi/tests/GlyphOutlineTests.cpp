// GetGlyphOutline: metrics, bitmaps and native outlines.
#include <vector>

#include "FontTestSupport.h"

namespace orv::test {
namespace {

// Selects a font by pixel height into a screen context, asks GetGlyphOutline for single glyphs and
// checks the answers against independent facts: character widths, an unscaled FreeType outline,
// row sizes computed by hand, and a walk through the native records. Bitmaps and outlines are
// fetched in two calls, the first without a buffer to learn the byte count, the second with a
// buffer of that size. The identity matrix declared here leaves glyphs at the selected size.
constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

// FIXED stores an unsigned fraction beside a signed whole part, so value 1 with fract 32768 is
// 1.5, and -0.25 is value -1 with fract 49152.
double Fixed(const FIXED& f) { return f.value + f.fract / 65536.0; }

TEST(GlyphOutline, MetricsAgreeWithWidthsAndTheFreeTypeBox) {
    FontDc dc;
    dc.Select("Arial", -100);
    ReferenceFace ref(kLiberation + "LiberationSans-Regular.ttf");
    GLYPHMETRICS gm{};
    ASSERT_NE(GetGlyphOutlineW(dc.Get(), 'A', GGO_METRICS, &gm, 0, nullptr, &kIdentity), GDI_ERROR);
    int width = 0;
    GetCharWidthW(dc.Get(), 'A', 'A', &width);
    EXPECT_EQ(gm.gmCellIncX, width);
    EXPECT_EQ(gm.gmCellIncY, 0);
    // Unscaled loading leaves the box in font units, so each side is multiplied by 100 (the em
    // height selected above) over units_per_EM. Sizes get a tolerance of 2 because both edges may
    // round; the top edge alone gets 1.
    FT_Load_Glyph(ref.Get(), ref.Glyph('A'), FT_LOAD_NO_SCALE);
    FT_BBox box;
    FT_Outline_Get_CBox(&ref->glyph->outline, &box);
    EXPECT_NEAR(gm.gmBlackBoxX, (box.xMax - box.xMin) * 100.0 / ref->units_per_EM, 2);
    EXPECT_NEAR(gm.gmBlackBoxY, (box.yMax - box.yMin) * 100.0 / ref->units_per_EM, 2);
    EXPECT_NEAR(gm.gmptGlyphOrigin.y, box.yMax * 100.0 / ref->units_per_EM, 1);

    MAT2 twice = {{0, 2}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS wide{};
    GetGlyphOutlineW(dc.Get(), 'A', GGO_METRICS, &wide, 0, nullptr, &twice);
    EXPECT_EQ(wide.gmCellIncX, 2 * width);
    EXPECT_NEAR(wide.gmBlackBoxX, 2.0 * gm.gmBlackBoxX, 2);
    // A missing matrix is an error. The call is handed the same gm that is compared below, so
    // failing must not disturb the metrics already in it.
    EXPECT_EQ(GetGlyphOutlineW(dc.Get(), 'A', GGO_METRICS, &gm, 0, nullptr, nullptr), GDI_ERROR);

    // Glyph indices select the same glyph.
    GLYPHMETRICS byIndex{};
    GetGlyphOutlineW(dc.Get(), ref.Glyph('A'), GGO_METRICS | GGO_GLYPH_INDEX, &byIndex, 0, nullptr, &kIdentity);
    EXPECT_EQ(std::memcmp(&byIndex, &gm, sizeof gm), 0);
    EXPECT_EQ(GetGlyphOutlineW(dc.Get(), 60000, GGO_METRICS | GGO_GLYPH_INDEX, &byIndex, 0, nullptr, &kIdentity),
              GDI_ERROR);
}

TEST(GlyphOutline, BitmapsHaveAlignedRowsAndTheirLevels) {
    FontDc dc;
    dc.Select("Times New Roman", -48);
    struct Format {
        UINT format;
        int maxLevel;
    };
    for (Format f : {Format{GGO_BITMAP, 1}, Format{GGO_GRAY2_BITMAP, 4}, Format{GGO_GRAY4_BITMAP, 16},
                     Format{GGO_GRAY8_BITMAP, 64}}) {
        SCOPED_TRACE(f.format);
        GLYPHMETRICS gm{};
        DWORD size = GetGlyphOutlineA(dc.Get(), 'g', f.format, &gm, 0, nullptr, &kIdentity);
        ASSERT_NE(size, GDI_ERROR);
        // Rows are padded to four bytes. A box 33 pixels wide takes (33 + 31) / 32 * 4 = 8 bytes
        // at one bit per pixel, and 36 at one byte per pixel.
        size_t pitch = f.format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
        ASSERT_EQ(size, pitch * gm.gmBlackBoxY);
        std::vector<uint8_t> bits(size);
        // A buffer one byte short is refused, not filled partway.
        EXPECT_EQ(GetGlyphOutlineA(dc.Get(), 'g', f.format, &gm, size - 1, bits.data(), &kIdentity), GDI_ERROR);
        ASSERT_EQ(GetGlyphOutlineA(dc.Get(), 'g', f.format, &gm, size, bits.data(), &kIdentity), size);
        int top = 0, inked = 0;
        for (size_t i = 0; i < bits.size(); ++i) {
            if (f.format == GGO_BITMAP) {
                inked += __builtin_popcount(bits[i]);
                continue;
            }
            EXPECT_LE(bits[i], f.maxLevel);
            top = std::max<int>(top, bits[i]);
            inked += bits[i] != 0;
        }
        EXPECT_GT(inked, 50);
        // Some pixel must reach the inclusive maximum, so a scale that stopped at 63 instead of 64
        // would fail.
        if (f.format != GGO_BITMAP) {
            EXPECT_EQ(top, f.maxLevel);
        }
    }
    // A blank glyph has metrics but no bitmap.
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineA(dc.Get(), ' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
    EXPECT_GT(gm.gmCellIncX, 0);
}

TEST(GlyphOutline, NativeOutlineIsAListOfClosedContours) {
    FontDc dc;
    dc.Select("Arial", -200);
    for (char c : {'O', 'A', 'S'}) {
        SCOPED_TRACE(c);
        GLYPHMETRICS gm{};
        DWORD size = GetGlyphOutlineA(dc.Get(), c, GGO_NATIVE, &gm, 0, nullptr, &kIdentity);
        ASSERT_NE(size, GDI_ERROR);
        ASSERT_GT(size, sizeof(TTPOLYGONHEADER));
        std::vector<uint8_t> data(size);
        ASSERT_EQ(GetGlyphOutlineA(dc.Get(), c, GGO_NATIVE, &gm, size, data.data(), &kIdentity), size);
        int contours = 0;
        size_t at = 0;
        // The origin is the box's top left with y pointing up, so the bottom is origin.y minus the
        // height; the cast keeps that subtraction out of unsigned arithmetic. Spline control
        // points are held to the box too.
        auto inside = [&](const POINTFX& p) {
            EXPECT_GE(Fixed(p.x), gm.gmptGlyphOrigin.x - 1.0);
            EXPECT_LE(Fixed(p.x), gm.gmptGlyphOrigin.x + gm.gmBlackBoxX + 1.0);
            EXPECT_LE(Fixed(p.y), gm.gmptGlyphOrigin.y + 1.0);
            EXPECT_GE(Fixed(p.y), gm.gmptGlyphOrigin.y - double(gm.gmBlackBoxY) - 1.0);
        };
        // header.cb covers the header and its curve records, so adding it lands on the next
        // contour. Structures are copied out because the byte buffer promises them no alignment.
        while (at < size) {
            TTPOLYGONHEADER header;
            std::memcpy(&header, &data[at], sizeof header);
            ASSERT_EQ(header.dwType, DWORD(TT_POLYGON_TYPE));
            ASSERT_LE(at + header.cb, size);
            inside(header.pfxStart);
            POINTFX last = header.pfxStart;
            for (size_t p = at + sizeof header; p < at + header.cb;) {
                WORD type, count;
                std::memcpy(&type, &data[p], 2);
                std::memcpy(&count, &data[p + 2], 2);
                ASSERT_TRUE(type == TT_PRIM_LINE || type == TT_PRIM_QSPLINE);
                ASSERT_GT(count, 0);
                for (WORD k = 0; k < count; ++k) {
                    std::memcpy(&last, &data[p + 4 + k * sizeof(POINTFX)], sizeof last);
                    inside(last);
                }
                // A record is two WORDs and its points: a count of 3 takes 4 + 3 * 8 = 28 bytes.
                p += 4 + count * sizeof(POINTFX);
            }
            EXPECT_EQ(std::memcmp(&last, &header.pfxStart, sizeof last), 0) << "closed back to the start";
            at += header.cb;
            ++contours;
        }
        // O and A have an inner contour as well as the outer one.
        EXPECT_EQ(contours, c == 'S' ? 1 : 2);
    }
}

}  // namespace
}  // namespace orv::test
