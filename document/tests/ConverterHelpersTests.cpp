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
