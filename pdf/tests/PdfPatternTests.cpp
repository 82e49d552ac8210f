// Tiling patterns for hatch and bitmap brushes, and the bitmap helpers they use.
#include "PdfCheckTools.h"

#include <DibHelpers.h>

#include <cstring>

using namespace pdftest;

namespace {

class PdfPatternTest : public PdfFixture {};

TEST_F(PdfPatternTest, OneHatchPatternServesEveryPage) {
    Open();
    const RECT r{20, 20, 180, 180};
    for (int page = 0; page < 5; ++page) {
        StartPage();
        ASSERT_TRUE(pdf.SelectHatchPattern(2, RGB(0, 0, 255), RGB(255, 255, 255)));
        ASSERT_TRUE(pdf.FillRectDev(&r));
        ASSERT_TRUE(pdf.WritePage());
    }
    // Another background is another pattern; one selected but not used is still listed.
    StartPage();
    ASSERT_TRUE(pdf.SelectHatchPattern(2, RGB(0, 0, 255), RGB(255, 255, 0)));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_EQ(Count(raw, "/Type /Pattern"), 2u);
    EXPECT_EQ(Count(raw, "/Pattern\n<<\n/P1 "), 5u);
    EXPECT_EQ(Count(raw, "/Pattern\n<<\n/P2 "), 1u);
    EXPECT_NE(raw.find("0 0 1 RG 1 1 1 rg 2 J 0 j 0 0 8 8 re f\n0.5 w 0 0 m 1 -1 l 0 8 m 8 0 l 8 8 m 9 7 l S\n"),
              std::string::npos);
    Rendering page = Render();
    int blue = 0;
    for (int x = 40; x < 80; ++x) blue += Near(page.At(x, 100), kBlue, 120);
    EXPECT_GT(blue, 0);
}

TEST_F(PdfPatternTest, ATransparentHatchLeavesWhatLiesBeneathItsGaps) {
    // Two squares of red under a blue hatch, its background white on the left and none on
    // the right: two patterns, the second without a square of background.
    Open();
    StartPage(400, 200);
    const RECT left{20, 20, 180, 180}, right{220, 20, 380, 180};
    pdf.SelectBrush(RGB(255, 0, 0));
    ASSERT_TRUE(pdf.FillRectDev(&left));
    ASSERT_TRUE(pdf.FillRectDev(&right));
    ASSERT_TRUE(pdf.SelectHatchPattern(0, RGB(0, 0, 255), RGB(255, 255, 255)));
    ASSERT_TRUE(pdf.FillRectDev(&left));
    ASSERT_TRUE(pdf.SelectHatchPattern(0, RGB(0, 0, 255), kPdfNoColor));
    ASSERT_TRUE(pdf.FillRectDev(&right));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    const std::string raw = Raw();
    EXPECT_EQ(Count(raw, "/Type /Pattern"), 2u);
    EXPECT_NE(raw.find("stream\r\n0 0 1 RG 2 J 0 j\n0.75 w 0 0 m 8 0 l S\n"), std::string::npos);
    for (Reader reader : {Reader::kPoppler, Reader::kMupdf}) {
        Rendering page = Render(1, reader, 144);
        int red[2] = {}, white[2] = {};
        for (int side = 0; side < 2; ++side)
            for (int y = 60; y < 140; ++y) {
                const Rgb c = page.At((side ? 300 : 100) * 2, y * 2);
                red[side] += Near(c, kRed);
                white[side] += Near(c, kWhite);
            }
        EXPECT_EQ(red[0], 0) << int(reader);
        EXPECT_GT(white[0], 50) << int(reader);
        EXPECT_GT(red[1], 50) << int(reader);
        EXPECT_EQ(white[1], 0) << int(reader);
    }
}

TEST_F(PdfPatternTest, HatchStylesAndScale) {
    Open();
    StartPage();
    for (int style = 0; style <= 6; ++style)
        ASSERT_GE(pdf.WriteHatchPattern(style, RGB(0, 0, 0), RGB(255, 255, 255)), 0);
    EXPECT_EQ(pdf.WriteHatchPattern(3, RGB(0, 0, 0), RGB(255, 255, 255)), 3);
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_EQ(Count(raw, "/Matrix [0.75 0 0 0.75 0 0]"), 3u);  // horizontal, vertical, cross
    EXPECT_EQ(Count(raw, "/Type /Pattern"), 7u);
    EXPECT_NE(raw.find("2 J 0 j 0 0 8 8 re f\nendstream"), std::string::npos);  // style 6: the square alone
}

TEST_F(PdfPatternTest, MonochromeBrushIsAnUncolouredPatternEvenAtPdf12) {
    // A stencil needs no PDF 1.3, so a mask brush works at a fixed 1.2 with no raise.
    CPdfFile::VersionPromptsSuppressed = 1;
    Open(kPdfVersion12);
    StartPage();
    auto brush = MakeDib(8, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x < 4 ? 0u : 1u; });
    ASSERT_TRUE(pdf.SelectBitmapPattern(brush.data(), static_cast<DWORD>(brush.size()), 1, RGB(255, 0, 0)));
    const RECT r{16, 16, 184, 184};
    ASSERT_TRUE(pdf.FillRectDev(&r));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/PaintType 2\n/TilingType 1\n/BBox [0 0 8 8]\n"), std::string::npos);
    EXPECT_NE(raw.find("/im1 "), std::string::npos);
    EXPECT_EQ(raw.find("/im0"), std::string::npos);
    EXPECT_NE(Qdf().find("/CS1 cs 1 0 0 /P1 scn"), std::string::npos);
    EXPECT_EQ(raw.substr(0, 8), "%PDF-1.2");
    Rendering page = Render();
    int red = 0, white = 0;
    for (int x = 20; x < 180; ++x) red += Near(page.At(x, 100), kRed), white += Near(page.At(x, 100), kWhite);
    EXPECT_GT(red, 40);
    EXPECT_GT(white, 40);
}

TEST_F(PdfPatternTest, ColourBrushKeepsItsColoursAndRowOrder) {
    // 24 bits, 3 pixels wide (rows padded to 12 bytes): red on top, blue below.
    auto brush = MakeDib(3, 8, 24, false, {}, [](int, int y) { return y < 4 ? 0xFF0000u : 0x0000FFu; });
    Open();
    StartPage();
    ASSERT_TRUE(pdf.SelectBitmapPattern(brush.data(), static_cast<DWORD>(brush.size()), 0, kPdfNoColor));
    const RECT r{0, 0, 200, 200};
    ASSERT_TRUE(pdf.FillRectDev(&r));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/PaintType 1\n/TilingType 1\n/BBox [0 0 3 8]\n/XStep 3\n/YStep 8\n"), std::string::npos);
    EXPECT_NE(raw.find("/Width 3\n/Height 8\n"), std::string::npos);
    // The pattern's cells start at the page's origin (its bottom edge, y = 200 here), a
    // cell's top half red and its bottom half blue.
    Rendering page = Render();
    EXPECT_TRUE(Near(page.At(1, 200 - 6), kRed)) << page.At(1, 194);
    EXPECT_TRUE(Near(page.At(1, 200 - 2), kBlue)) << page.At(1, 198);
}

// A brush's pixel is a device pixel, and its cells start at the printable area's corner as
// the printer tiles them: a grid of one-pixel lines 8 apart on a 288-dpi page whose printable
// area starts 12 pixels in and 20 down, rendered at 288 dpi by both readers. (Poppler tiles
// an image a pixel off and smooths it, so the lines are found light and within a pixel.)
TEST_F(PdfPatternTest, BitmapBrushesTileInDevicePixelsFromThePrintableCorner) {
    auto grid = MakeDib(8, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int y) { return x == 0 || y == 0 ? 0u : 1u; });
    Open();
    const RECT paper{0, 0, 400, 400}, offset{12, 20, 388, 380};
    ASSERT_TRUE(pdf.StartPage(&paper, &offset, 288));
    ASSERT_TRUE(pdf.SelectBitmapPattern(grid.data(), static_cast<DWORD>(grid.size()), 0, kPdfNoColor));
    const RECT area{0, 0, 64, 64};
    ASSERT_TRUE(pdf.FillRectDev(&area));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    for (Reader reader : {Reader::kPoppler, Reader::kMupdf}) {
        SCOPED_TRACE(reader == Reader::kPoppler ? "poppler" : "MuPDF");
        Rendering page = Render(1, reader, 288);
        ASSERT_EQ(page.width, 400);
        // Where dark runs start along a row or a column through the middle of the cells.
        auto starts = [&page](bool across) {
            std::vector<int> found;
            bool dark = false;
            for (int v = across ? 12 : 20; v < (across ? 12 : 20) + 64; ++v) {
                const Rgb c = across ? page.At(v, 20 + 28) : page.At(12 + 28, v);
                if (!dark && c.r < 240) found.push_back(v);
                dark = c.r < 240;
            }
            return found;
        };
        for (bool across : {true, false}) {
            const std::vector<int> lines = starts(across);
            ASSERT_EQ(lines.size(), 8u) << (across ? "columns" : "rows") << " of the grid";
            for (size_t k = 0; k < lines.size(); ++k)
                EXPECT_LE(std::abs(lines[k] - ((across ? 12 : 20) + 8 * int(k))), 1) << lines[k];
        }
    }
}

// Raster operation 0xB8 with a one-bit picture keeps the page under its white and paints the
// brush under its black: with a pattern brush, the pattern, in its own colours.
TEST_F(PdfPatternTest, APatternBrushPaintsThroughTheBlackOfAOneBitPictureWithB8) {
    auto grid = MakeDib(8, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int y) { return x == 0 || y == 0 ? 0u : 1u; });
    auto halves = MakeDib(64, 64, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x < 32 ? 0u : 1u; });
    Open();
    StartPage();
    pdf.SelectBrush(RGB(255, 0, 0));
    const RECT area{8, 8, 72, 72};
    ASSERT_TRUE(pdf.FillRectDev(&area));
    ASSERT_TRUE(pdf.SelectBitmapPattern(grid.data(), static_cast<DWORD>(grid.size()), 0, kPdfNoColor));
    const BYTE b8 = 0xB8;
    ASSERT_TRUE(pdf.DrawDibInRect(b8, &area, halves.data(), static_cast<DWORD>(halves.size()), nullptr, 0, 0,
                                  nullptr, 0));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    for (Reader reader : {Reader::kPoppler, Reader::kMupdf}) {
        SCOPED_TRACE(reader == Reader::kPoppler ? "poppler" : "MuPDF");
        Rendering page = Render(1, reader);
        int black = 0, white = 0, red = 0;
        for (int y = 10; y < 70; ++y)
            for (int x = 10; x < 38; ++x) black += Near(page.At(x, y), kBlack, 100), white += Near(page.At(x, y), kWhite, 60);
        for (int y = 10; y < 70; ++y)
            for (int x = 42; x < 70; ++x) red += Near(page.At(x, y), kRed);
        EXPECT_GT(black, 100) << "the grid's lines under the black half";
        EXPECT_GT(white, 800) << "the grid's cells under the black half";
        EXPECT_EQ(red, 28 * 60) << "the page under the white half";
    }
}

// Patterns (and their cell images) written while no page is open wait in the side file for
// the next page, or for the end of the document; an image cannot be drawn without a page.
TEST_F(PdfPatternTest, WhatIsWrittenBetweenPagesKeepsItsPlace) {
    auto brush = MakeDib(3, 8, 24, false, {}, [](int, int y) { return y < 4 ? 0xFF0000u : 0x0000FFu; });
    const RECT r{0, 0, 200, 200};
    Open();
    ASSERT_GE(pdf.WriteBitmapPattern(brush.data(), static_cast<DWORD>(brush.size()), 0), 0);
    ASSERT_GE(pdf.WriteHatchPattern(2, RGB(0, 0, 255), RGB(255, 255, 255)), 0);
    orv::TakeMessageBoxes();
    const BYTE sourceCopy = 0xCC;
    EXPECT_FALSE(pdf.DrawDibInRect(sourceCopy, &r, brush.data(), static_cast<DWORD>(brush.size()), nullptr, 0, 0,
                                   nullptr, 0));
    const std::vector<orv::MessageBoxRecord> boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("no page is open"), std::string::npos) << boxes[0].text;
    StartPage();
    ASSERT_TRUE(pdf.SelectBitmapPattern(brush.data(), static_cast<DWORD>(brush.size()), 0, kPdfNoColor));
    ASSERT_TRUE(pdf.FillRectDev(&r));
    ASSERT_TRUE(pdf.WritePage());
    StartPage();
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_GE(pdf.WriteHatchPattern(3, RGB(0, 0, 255), RGB(255, 255, 255)), 0);  // used by no page
    Close();
    ExpectValid();
    EXPECT_EQ(Count(Raw(), "/Type /Pattern"), 3u);
    Rendering page = Render();
    EXPECT_TRUE(Near(page.At(1, 200 - 6), kRed)) << page.At(1, 194);
    EXPECT_TRUE(Near(page.At(1, 200 - 2), kBlue)) << page.At(1, 198);
}

TEST_F(PdfPatternTest, DamagedBrushFailsTheSelection) {
    Open();
    StartPage();
    auto brush = MakeDib(8, 8, 24, false, {}, [](int, int) { return 0u; });
    EXPECT_FALSE(pdf.SelectBitmapPattern(brush.data(), 60, 0, kPdfNoColor));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
}

TEST(DibHelpersTest, ColourTableTripletsAndRowOrder) {
    BYTE table[12] = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 0};
    EXPECT_EQ(PackRgbTriplets(table, 3), 9);
    const BYTE packed[9] = {0x30, 0x20, 0x10, 0x60, 0x50, 0x40, 0x90, 0x80, 0x70};
    EXPECT_EQ(std::memcmp(table, packed, 9), 0);

    BYTE rows[] = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    FlipDibRows(rows, 2, 5);
    const BYTE flipped[] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 1};
    EXPECT_EQ(std::memcmp(rows, flipped, sizeof rows), 0);
    FlipDibRows(rows, 2, 4);
    EXPECT_EQ(rows[0], 2);
    EXPECT_EQ(rows[8], 1);

    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } dib{};
    dib.header.biSize = 40;
    EXPECT_EQ(DibColorTable(&dib.header), reinterpret_cast<const BYTE*>(dib.colours));
}

}  // namespace
