// Raster-operation, pixel-format, colour-reduction, heading-form and progress helpers.
#include <DibReduce.h>
#include <PdfConverter.h>
#include <Rop3.h>
#include <TrueTypeFontList.h>

#include <gtest/gtest.h>

#include <cstring>

TEST(Rop3Test, PatternDependence) {
    for (BYTE rop : {0xF0, 0x5A, 0x0F}) EXPECT_TRUE(Rop3UsesPattern(rop)) << int(rop);
    for (BYTE rop : {0x00, 0xFF, 0xAA, 0xCC, 0x66}) EXPECT_FALSE(Rop3UsesPattern(rop)) << int(rop);
}

TEST(Rgb555Test, ColoursScaleToFullRange) {
    CRgb555Format f;
    EXPECT_EQ(f.GetColor(0x7FFF), RGB(255, 255, 255));
    EXPECT_EQ(f.GetColor(0x7C00), RGB(255, 0, 0));
    EXPECT_EQ(f.GetColor(0x0001), RGB(0, 0, 8));
    EXPECT_EQ(f.GetColor(0xFFFF), RGB(255, 255, 255));  // bit 15 is ignored
    int r, g, b;
    f.GetComponents(0x4210, TRUE, &r, &g, &b);
    EXPECT_EQ(r, 131);
    f.GetComponents(0x4210, FALSE, &r, &g, &b);
    EXPECT_EQ(r, 16);
}

namespace {

// A 16-bit bottom-up bitmap of `pixels` (5-5-5 words), `width` per row.
std::vector<BYTE> Bits16(const std::vector<WORD>& pixels, int width) {
    const int rowBytes = (width * 16 + 31) / 32 * 4;
    const int rows = static_cast<int>(pixels.size()) / width;
    std::vector<BYTE> bits(static_cast<size_t>(rowBytes * rows), 0);
    for (size_t i = 0; i < pixels.size(); ++i) {
        BYTE* p = bits.data() + (i / width) * rowBytes + (i % width) * 2;
        p[0] = static_cast<BYTE>(pixels[i]);
        p[1] = static_cast<BYTE>(pixels[i] >> 8);
    }
    return bits;
}

DWORD Entry(const std::vector<BYTE>& packed, int i) {
    const BYTE* e = packed.data() + 40 + 4 * i;
    return e[0] | e[1] << 8 | e[2] << 16;  // 0x00RRGGBB
}

}  // namespace

TEST(ReduceDibColoursTest, SixteenBitsWithThreeColoursBecomeFourBitsBlackFirst) {
    VtBitmapInfoHeader h;
    h.size = 40;
    h.width = 4;
    h.height = 2;
    h.planes = 1;
    h.bitCount = 16;
    // White, then red, then black: both swaps are needed and must not undo each other.
    const std::vector<BYTE> bits = Bits16({0x7FFF, 0x7C00, 0x0000, 0x7FFF, 0x0000, 0x0000, 0x7C00, 0x7FFF}, 4);
    std::vector<BYTE> packed;
    ASSERT_TRUE(ReduceDibColours(h, nullptr, 0, bits.data(), bits.size(), packed));
    EXPECT_EQ(packed[14], 4);  // biBitCount
    EXPECT_EQ(Entry(packed, 0), 0x000000u);
    EXPECT_EQ(Entry(packed, 2), 0xFFFFFFu);  // the last used entry
    EXPECT_EQ(Entry(packed, 1), 0xFF0000u);
    const BYTE* pixels = packed.data() + 40 + 16 * 4;
    EXPECT_EQ(pixels[0], 0x21);  // white, red
    EXPECT_EQ(pixels[1], 0x02);  // black, white
    EXPECT_EQ(pixels[4], 0x00);  // black, black
}

TEST(ReduceDibColoursTest, KeepsWhatItCannotImprove) {
    VtBitmapInfoHeader h;
    h.size = 40;
    h.width = 2;
    h.height = 1;
    h.planes = 1;
    h.bitCount = 24;
    std::vector<BYTE> packed;
    // Two colours in 24 bits become one bit per pixel.
    const BYTE two[8] = {0, 0, 0, 255, 255, 255, 0, 0};
    ASSERT_TRUE(ReduceDibColours(h, nullptr, 0, two, sizeof two, packed));
    EXPECT_EQ(packed[14], 1);
    // Bits shorter than the header says, and run-length bitmaps, are left alone.
    EXPECT_FALSE(ReduceDibColours(h, nullptr, 0, two, 4, packed));
    h.compression = VT_BI_RLE8;
    EXPECT_FALSE(ReduceDibColours(h, nullptr, 0, two, sizeof two, packed));
}

TEST(HeadingFormTest, SizesRoundToHalfPointsAndWeightsToThree) {
    LOGFONTA f{};
    f.lfHeight = 123;
    f.lfWeight = 500;
    f.lfItalic = 5;
    f.lfCharSet = 1;
    std::strcpy(f.lfFaceName, "Arial");
    f.lfFaceName[10] = 'x';  // garbage behind the terminator
    CPdfConverter::NormaliseLogFont(&f);
    EXPECT_EQ(f.lfHeight, 125);
    EXPECT_EQ(f.lfWeight, 700);
    EXPECT_EQ(f.lfItalic, 1);
    EXPECT_EQ(f.lfCharSet, 0);
    EXPECT_EQ(f.lfFaceName[10], 0);
    f.lfWeight = 100;
    CPdfConverter::NormaliseLogFont(&f);
    EXPECT_EQ(f.lfWeight, 300);
    LOGFONTA empty{};
    empty.lfHeight = 120;
    CPdfConverter::NormaliseLogFont(&empty);
    EXPECT_EQ(empty.lfHeight, 0);
}

TEST(ConverterProgressTest, LargeJobsDoNotOverflow) {
    // A 3 GB job: reserve 750 MB, halfway through the close.
    const uint64_t base = 3000000000ull, reserve = 750000000ull;
    EXPECT_EQ(CPdfConverter::ProgressAt(0, reserve, 500, 1000), 375000000u);
    EXPECT_EQ(CPdfConverter::ProgressAt(base, reserve, 1, 1000), 3000750000u);
    EXPECT_EQ(CPdfConverter::ProgressAt(base, reserve, 1000, 1000), 3750000000u);
    EXPECT_EQ(CPdfConverter::ProgressAt(4000000000ull, reserve, 1000, 1000), 0xFFFFFFFFu);  // capped
    EXPECT_EQ(CPdfConverter::ProgressAt(10, reserve, 0, 0), 10u);
}

TEST(TrueTypeFontListTest, InstalledFacesAreControllable) {
    CTrueTypeFontList list;
    list.Set({"Times New Roman", "arial", "Arial"});
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.Contains("ARIAL"));
    EXPECT_FALSE(list.Contains("Verdana"));
    EXPECT_FALSE(list.Contains("arial.tmp"));  // temporary font files are never installed
    // An empty or failed list counts nothing as installed: the font's own data is used.
    list.Set({});
    EXPECT_FALSE(list.Contains("Arial"));
    // The machine's own faces include the metric-compatible ones the platform provides.
    CTrueTypeFontList machine;
    EXPECT_GT(machine.Fill(), 0);
}

TEST(CropDibTest, SourceRectanglesCutEveryDepth) {
    // A 10 x 3 bitmap whose pixel (x, shown row y) has the value x + 10 y, cut to x 3..8, rows 1..3.
    for (WORD depth : {1, 4, 8, 24}) {
        VtBitmapInfoHeader h;
        h.size = 40;
        h.width = 10;
        h.height = 3;  // bottom-up
        h.planes = 1;
        h.bitCount = depth;
        const int rowBytes = (10 * depth + 31) / 32 * 4;
        const BYTE mask = depth >= 8 ? 0xFF : static_cast<BYTE>((1 << depth) - 1);
        auto value = [&](int x, int y) { return static_cast<BYTE>((x + 10 * y) & mask); };
        std::vector<BYTE> bits(static_cast<size_t>(rowBytes) * 3, 0);
        auto put = [&](BYTE* row, int x, BYTE v, WORD d) {
            if (d >= 8) {
                for (int k = 0; k < d / 8; ++k) row[x * (d / 8) + k] = v;
            } else {
                row[x * d / 8] |= static_cast<BYTE>(v << (8 - d * (x % (8 / d) + 1)));
            }
        };
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 10; ++x) put(bits.data() + (2 - y) * rowBytes, x, value(x, y), depth);
        std::vector<BYTE> packed;
        VtBitmapInfoHeader cut;
        BOOL empty = FALSE;
        ASSERT_TRUE(CropDib(h, nullptr, 0, bits.data(), bits.size(), RECT{3, 1, 8, 5}, packed, &cut, &empty)) << depth;
        EXPECT_EQ(cut.width, 5);
        EXPECT_EQ(cut.height, 2);
        const int newRow = (5 * depth + 31) / 32 * 4;
        std::vector<BYTE> expected(static_cast<size_t>(newRow) * 2, 0);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 5; ++x) put(expected.data() + (1 - y) * newRow, x, value(3 + x, 1 + y), depth);
        EXPECT_EQ(std::vector<BYTE>(packed.begin() + 40, packed.end()), expected) << depth;
        // The whole bitmap needs no cut; a rectangle beside it leaves nothing.
        EXPECT_FALSE(CropDib(h, nullptr, 0, bits.data(), bits.size(), RECT{0, 0, 10, 3}, packed, &cut, &empty));
        EXPECT_FALSE(empty);
        EXPECT_FALSE(CropDib(h, nullptr, 0, bits.data(), bits.size(), RECT{20, 0, 30, 3}, packed, &cut, &empty));
        EXPECT_TRUE(empty);
    }
}
