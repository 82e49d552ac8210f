/*
 * Exercises the bitmap, geometry and array helpers on headers, pixel blocks and arrays built in
 * memory. The banded stretch takes its driver as a callable, so Canvas can stand in: it refuses
 * calls by size or by index and counts the hits on each destination pixel, and a test then asks
 * whether each was drawn exactly once. The DIB tests compare header layouts with a table and
 * invert a hand-laid block. The array tests use lengths and values where a signed index or
 * comparison would go wrong.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "ArrayUtil.h"
#include "BitmapUtil.h"

namespace {

BITMAPINFOHEADER Header(LONG width, LONG height, WORD bits, DWORD compression = BI_RGB, DWORD clrUsed = 0) {
    BITMAPINFOHEADER h{};
    h.biSize = sizeof(h);
    h.biWidth = width;
    h.biHeight = height;
    h.biPlanes = 1;
    h.biBitCount = bits;
    h.biCompression = compression;
    h.biClrUsed = clrUsed;
    return h;
}

// A driver stand-in that counts how often each destination pixel is drawn and refuses
// calls above a number of source rows or destination pixels.
struct Canvas {
    int width, height;
    int maxRows = 1 << 30, maxPixels = 1 << 30;
    int failAfter = -1;  // refuse the call with this index once
    // Refused calls count too, so failAfter names a call by its position among all attempts.
    int calls = 0;
    std::vector<int> hits;
    Canvas(int w, int h) : width(w), height(h), hits(w * h) {}

    // The source position and width play no part; only the source row count and the destination
    // area decide a refusal. Zero means refused, and a drawn call answers its destination rows as
    // a positive number.
    int Draw(int xd, int yd, int wd, int hd, int, int, int, int hs) {
        int index = calls++;
        if (index == failAfter || std::abs(hs) > maxRows || std::abs(wd) * std::abs(hd) > maxPixels) return 0;
        // A negative extent mirrors, so the span is put in ascending order first: xd 200 with wd
        // -200 covers columns 0 to 199.
        int x0 = std::min(xd, xd + wd), x1 = std::max(xd, xd + wd);
        int y0 = std::min(yd, yd + hd), y1 = std::max(yd, yd + hd);
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                // Pixels off the canvas are skipped without a count, so EachPixelOnce finds gaps
                // and overlaps but not drawing outside.
                if (x >= 0 && x < width && y >= 0 && y < height) ++hits[y * width + x];
            }
        }
        return std::abs(hd);
    }
    // The callable keeps a pointer to this canvas, so the canvas must outlive it.
    StretchDIBitsCall Call() {
        return [this](int a, int b, int c, int d, int e, int f, int g, int h) { return Draw(a, b, c, d, e, f, g, h); };
    }
    bool EachPixelOnce() const {
        for (int h : hits) {
            if (h != 1) return false;
        }
        return true;
    }
};

TEST(StretchDIBitsBanded, OneCallWhenTheDriverTakesIt) {
    auto header = Header(100, 80, 24);
    Canvas canvas(200, 160);
    // With no byte limit and no refusal, the driver's own answer comes back; the banded runs below
    // answer 1 instead.
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 200, 160, 0, 0, 100, 80, &header, 0), 160);
    EXPECT_EQ(canvas.calls, 1);
    EXPECT_TRUE(canvas.EachPixelOnce());
}

TEST(StretchDIBitsBanded, BandsAndPiecesCoverThePictureOnce) {
    // At 24 bits a 100-pixel row takes 300 bytes, so the 4000 bytes of the second case hold 13
    // rows where the driver accepts 2. In the fourth case the canvas would take the whole picture,
    // so only the 1-byte limit asks for bands.
    const struct {
        int destWidth, destHeight, srcWidth, srcHeight, maxRows, maxPixels;
        DWORD bandBytes;
    } cases[] = {
        {200, 160, 100, 80, 1, 1 << 30, 0},     // only single rows
        {200, 160, 100, 80, 2, 1 << 30, 4000},  // bands that start too tall
        {50, 300, 500, 30, 1 << 30, 1000, 0},   // pieces narrower than the picture
        {200, 160, 100, 80, 1 << 30, 1 << 30, 1},
        {-200, -160, 100, -80, 1, 1 << 30, 0},  // mirrored both ways
    };
    for (const auto& c : cases) {
        auto header = Header(std::abs(c.srcWidth), std::abs(c.srcHeight), 24);
        Canvas canvas(std::abs(c.destWidth), std::abs(c.destHeight));
        canvas.maxRows = c.maxRows;
        canvas.maxPixels = c.maxPixels;
        int x = c.destWidth < 0 ? -c.destWidth : 0, y = c.destHeight < 0 ? -c.destHeight : 0;
        EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), x, y, c.destWidth, c.destHeight, 0, 0, c.srcWidth,
                                          c.srcHeight, &header, c.bandBytes),
                  1);
        EXPECT_TRUE(canvas.EachPixelOnce()) << c.destWidth << "x" << c.destHeight;
    }
}

TEST(StretchDIBitsBanded, APieceThatFailsMidBandIsNotDrawnTwice) {
    // With an inverting raster operation a second pass would undo the first; the band that
    // failed in its third piece continues from there.
    auto header = Header(64, 64, 8);
    // A source row of 64 pixels is four times the limit, so it needs four pieces of 16. Starting
    // the row again after the refused call 4 would give its first 32 pixels a second hit.
    Canvas canvas(64, 64);
    canvas.maxPixels = 16;  // rows of 16-pixel pieces: calls 0 and 1 fail, 2 and 3 draw
    canvas.failAfter = 4;   // the band's third piece
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 64, 64, 0, 0, 64, 64, &header, 1), 1);
    EXPECT_TRUE(canvas.EachPixelOnce());
}

TEST(StretchDIBitsBanded, FailuresAndEmptyPictures) {
    auto header = Header(10, 10, 24);
    Canvas refuse(10, 10);
    refuse.maxRows = 0;
    EXPECT_EQ(StretchDIBitsBandedWith(refuse.Call(), 0, 0, 10, 10, 0, 0, 10, 10, &header, 0), 0);

    Canvas canvas(10, 10);
    canvas.maxRows = 0;
    // An empty destination counts as done, although this canvas refuses any call with source rows.
    // An empty source or a header without width counts as a failure.
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 0, 10, 0, 0, 10, 10, &header, 0), 1);
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 10, 10, 0, 0, 10, 0, &header, 5), 0);
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 10, 10, 0, 0, 0, 10, &header, 5), 0);
    auto bad = Header(0, 10, 24);
    EXPECT_EQ(StretchDIBitsBandedWith(canvas.Call(), 0, 0, 10, 10, 0, 0, 10, 10, &bad, 5), 0);
}

TEST(DibInfo, Layouts) {
    // Rows round up to 4 bytes: 10 pixels of 24 bits are 30 bytes, stored as 32, and ten rows make
    // 320. Palette entries take 4 bytes each; the three masks take 12 but count as no entries. In
    // the last case 30000 rows of 120000 bytes make 3.6 billion, more than an int holds.
    const struct {
        BITMAPINFOHEADER header;
        BOOL ok;
        WORD entries, paletteBytes;
        int stride, imageSize;
    } cases[] = {
        {Header(10, 10, 24), TRUE, 0, 0, 32, 320},
        {Header(3, 2, 1), TRUE, 2, 8, 4, 8},
        {Header(5, 5, 4), TRUE, 16, 64, 4, 20},
        {Header(5, 5, 8, BI_RGB, 20), TRUE, 20, 80, 8, 40},       // a short colour table
        {Header(5, -5, 8), TRUE, 256, 1024, 8, 40},               // top-down rows count positive
        {Header(4, 4, 16, BI_BITFIELDS), TRUE, 0, 12, 8, 0},      // the masks lie before the bits
        {Header(4, 4, 32, BI_RGB, 16), TRUE, 0, 64, 16, 64},      // a palette hint above 8 bits
        {Header(4, 4, 3), FALSE, 0, 0, 0, 0},
        {Header(0x7FFFFFFF, 1, 32), FALSE, 0, 0, 0, 0},           // a row beyond 2 GB
        {Header(30000, 30000, 32), FALSE, 0, 0, 0, 0},            // bits beyond 2 GB
    };
    for (const auto& c : cases) {
        // The 99s show that every output is written, with zeros when the call fails.
        WORD entries = 99, bytes = 99;
        int stride = 99, size = 99;
        EXPECT_EQ(GetDibInfo(&c.header, &entries, &bytes, &stride, &size), c.ok);
        EXPECT_EQ(entries, c.entries) << c.header.biBitCount;
        EXPECT_EQ(bytes, c.paletteBytes) << c.header.biBitCount;
        EXPECT_EQ(stride, c.stride) << c.header.biBitCount;
        EXPECT_EQ(size, c.imageSize) << c.header.biBitCount;
    }
    auto rle = Header(8, 8, 8, BI_RLE8);
    // The size of compressed bits does not follow from the dimensions, so it comes from the
    // header. Outputs the caller does not want may be null.
    rle.biSizeImage = 77;
    int size = 0;
    GetDibInfo(&rle, nullptr, nullptr, nullptr, &size);
    EXPECT_EQ(size, 77);
}

TEST(DibInfo, InvertMonoDib) {
    // 16 x 2 pixels: rows of 4 bytes, two colours.
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 8 + 8);
    auto header = Header(16, 2, 1);
    std::memcpy(block.data(), &header, sizeof(header));
    const BYTE colours[8] = {0, 0, 0, 0, 255, 255, 255, 0};
    std::memcpy(block.data() + 40, colours, 8);
    const BYTE bits[8] = {0x0F, 0xF0, 0, 0, 0xFF, 0x00, 0, 0};
    std::memcpy(block.data() + 48, bits, 8);
    auto* dib = reinterpret_cast<BITMAPINFOHEADER*>(block.data());

    // Colour table and bits are inverted together, so each pixel keeps its colour: 0x0F becomes
    // 0xF0 while black and white trade places.
    EXPECT_TRUE(InvertMonoDib(dib, static_cast<DWORD>(block.size())));
    EXPECT_EQ(block[40], 255);
    EXPECT_EQ(block[44], 0);
    EXPECT_EQ(block[48], 0xF0);
    EXPECT_EQ(block[52], 0x00);
    EXPECT_EQ(block[53], 0xFF);

    EXPECT_FALSE(InvertMonoDib(dib, static_cast<DWORD>(block.size() - 1)));  // bits past the block
    dib->biHeight = -2;
    EXPECT_TRUE(InvertMonoDib(dib, static_cast<DWORD>(block.size())));  // top-down: same byte count
    dib->biBitCount = 8;
    EXPECT_FALSE(InvertMonoDib(dib, static_cast<DWORD>(block.size())));
    EXPECT_EQ(std::memcmp(block.data() + 40, colours, 8), 0);  // inverted back by the second call
    EXPECT_EQ(std::memcmp(block.data() + 48, bits, 8), 0);
}

TEST(Geometry, BitFieldsAnglesAndRectangles) {
    BYTE a = 0b10110000, b = 0b00000011;
    // Positions count from the most significant bit, so the field at 1 in a covers the bits worth
    // 0x40 and 0x20.
    SwapBitFields(&a, 1, &b, 6, 2);  // bits "01" of a and "11" of b
    EXPECT_EQ(a, 0b11110000);
    EXPECT_EQ(b, 0b00000001);
    SwapBitFields(&a, 7, &b, 0, 2);  // reaches past its byte: nothing changes
    EXPECT_EQ(a, 0b11110000);

    double s, c;
    // The comparison is exact on purpose: plain cos of the rounded pi / 2 gives about 6e-17, not
    // 0. Pi / 6 has no such exact result and gets a tolerance.
    SinCosSnapped(std::numbers::pi / 2, &s, &c);
    EXPECT_EQ(s, 1.0);
    EXPECT_EQ(c, 0.0);
    SinCosSnapped(std::numbers::pi, &s, &c);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, -1.0);
    SinCosSnapped(-std::numbers::pi / 2, &s, &c);
    EXPECT_EQ(s, -1.0);
    SinCosSnapped(std::numbers::pi / 6, &s, &c);
    EXPECT_NEAR(s, 0.5, 1e-12);

    RECT r{10, 20, 0, 5};
    NormalizeRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 10);
    EXPECT_EQ(r.bottom, 20);
}

TEST(Arrays, SearchesCoverEveryElement) {
    // 40000 lies above 32767, where a signed 16-bit index would fail, and below 65536, so each
    // word equals its own index.
    std::vector<WORD> words(40000);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<WORD>(i);
    EXPECT_EQ(IndexOfWord(words.data(), 40000, 39999), 39999);
    EXPECT_EQ(IndexOfWord(words.data(), 0, 0), -1);
    // This search answers a one-based position and 0 for not found; IndexOfWord is zero-based and
    // answers -1.
    EXPECT_EQ(FindWordIndex1(words.data(), 40000, 32767), 32768);
    EXPECT_EQ(FindWordIndex1(words.data(), 10, 500), 0);
    std::vector<DWORD> dwords(20000, 7);
    dwords[19999] = 8;
    EXPECT_EQ(IndexOfDWord(dwords.data(), 20000, 8), 19999);
    const BYTE bytes[] = {1, 2, 3, 2};
    EXPECT_EQ(FindByte(bytes, 4, 2), 1);
    EXPECT_EQ(FindByte(bytes, -1, 1), -1);
}

TEST(Arrays, SumsWrapAndSortsOrder) {
    // 0x7FFFFFFF + 1 + 5 wraps to 0x80000005; in 16 bits, 0xFFFF + 2 wraps to 1.
    const int ints[] = {0x7FFFFFFF, 1, 5};
    EXPECT_EQ(SumIntArray(ints, 3), static_cast<int>(0x80000005u));
    const WORD words[] = {0xFFFF, 2};
    EXPECT_EQ(SumWords(words, 2), 1);
    const double doubles[] = {0.5, 0.25, 1};
    EXPECT_EQ(SumDoubles(doubles, 3), 1.75);
    EXPECT_EQ(SumIntArray(ints, 0), 0);

    DWORD d[] = {0x80000000u, 3, 1};
    SortDwords(d, 3);
    EXPECT_EQ(d[0], 1u);
    EXPECT_EQ(d[2], 0x80000000u);
    WORD w[] = {0x8000, 2, 1};
    SortWordArray(w, 3);
    EXPECT_EQ(w[0], 1);
    EXPECT_EQ(w[2], 0x8000);
    EXPECT_TRUE(EqualDwords(d, d, 0));
    DWORD e[] = {1, 3, 4};
    EXPECT_TRUE(EqualDwords(d, e, 2));
    EXPECT_FALSE(EqualDwords(d, e, 3));

    auto font = [](const char* face, LONG height, LONG weight, BYTE italic) {
        LOGFONT f{};
        for (int i = 0; face[i]; ++i) f.lfFaceName[i] = static_cast<TCHAR>(face[i]);
        f.lfHeight = height;
        f.lfWeight = weight;
        f.lfItalic = italic;
        return f;
    };
    LOGFONT fonts[] = {font("times", 10, 400, 0), font("Arial", -12, 400, 0), font("ARIAL", 11, 700, 1),
                       font("arial", 11, 700, 0), font("Arial", -11, 400, 0)};
    SortFontList(fonts, 5);
    // Face names order first, regardless of case, then heights without their sign, so 11 comes
    // before -12. Among the fonts of height 11, weight 400 precedes 700 and upright precedes
    // italic.
    const LONG heights[] = {-11, 11, 11, -12, 10};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fonts[i].lfHeight, heights[i]) << i;
    EXPECT_EQ(fonts[1].lfItalic, 0);
    EXPECT_EQ(fonts[2].lfItalic, 1);
}

TEST(Arrays, Swaps) {
    std::vector<BYTE> a(1000), b(1000);
    for (int i = 0; i < 1000; ++i) a[i] = static_cast<BYTE>(i), b[i] = static_cast<BYTE>(255 - i);
    std::vector<BYTE> a0 = a, b0 = b;
    // The range starts at an odd offset and covers indices 1 to 997; elements 0 and 998 are the
    // guards on either side.
    SwapMemory(a.data() + 1, b.data() + 1, 997);
    EXPECT_EQ(a[0], a0[0]);
    EXPECT_EQ(a[1], b0[1]);
    EXPECT_EQ(a[997], b0[997]);
    EXPECT_EQ(a[998], a0[998]);
    EXPECT_EQ(b[500], a0[500]);
    int x = 1, y = 2;
    SwapInts(&x, &y);
    EXPECT_EQ(x, 2);
    WORD p = 1, q = 2;
    SwapWords(&p, &q);
    EXPECT_EQ(q, 1);
    BYTE m = 1, n = 2;
    SwapBytes(&m, &n);
    EXPECT_EQ(m, 2);
}

}  // namespace
