// Images: every bitmap depth and layout, masks and colour keys, JPEG data, device-dependent
// bitmaps and their source rectangles, and the image cache; checked with qpdf, pdfimages
// and pdftoppm.
#include "PdfCheckTools.h"

#include <File.h>
#include <JpegTestData.h>
#include <VtFormat.h>

using namespace pdftest;

namespace {

// High bytes of the GDI raster operations SRCCOPY (0x00CC0020) and SRCAND (0x008800C6). The tests
// expect the first to paint a bitmap whole and the second to leave white unpainted: through a
// stencil at 1 bit, through a colour key at 8 bits.
constexpr BYTE kSrcCopy = 0xCC, kSrcAnd = 0x88;

// Four quadrants: red top left and bottom right, blue top right and bottom left, so that a
// flipped, mirrored or colour-swapped image shows at once.
uint32_t Quadrant(int x, int y, int w, int h, uint32_t a, uint32_t b) {
    // Gives a where x and y both lie in the first half or both in the second, otherwise b. With w
    // = 21 and h = 10 columns 0 to 9 are the left half, so (20, 0) compares false with true and
    // gives b.
    return (x < w / 2) == (y < h / 2) ? a : b;
}

// The tests share one order: open a document, start a page, draw, write the page, close. Only then
// is the finished file examined: Raw() for object dictionaries, Qdf() for content operators,
// Images() for what pdfimages lists and Render() for pixels.
class PdfImageTest : public PdfFixture {
protected:
    // Probes the middle of each quadrant, well clear of the edges where colours blend. For {40,
    // 30, 140, 110} the centre is (90, 70) and the steps are 25 and 20, so red is expected at (65,
    // 50) and (115, 90), blue at (115, 50) and (65, 90). The last probe, 5 left of the rectangle,
    // catches an image that spills over, so r.left must be at least 5.
    void ExpectQuadrants(int page, const RECT& r) {
        Rendering image = Render(page);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        const int dx = (r.right - r.left) / 4, dy = (r.bottom - r.top) / 4;
        EXPECT_TRUE(Near(image.At(cx - dx, cy - dy), kRed)) << "page " << page << " " << image.At(cx - dx, cy - dy);
        EXPECT_TRUE(Near(image.At(cx + dx, cy - dy), kBlue)) << "page " << page << " " << image.At(cx + dx, cy - dy);
        EXPECT_TRUE(Near(image.At(cx - dx, cy + dy), kBlue)) << "page " << page;
        EXPECT_TRUE(Near(image.At(cx + dx, cy + dy), kRed)) << "page " << page;
        EXPECT_TRUE(Near(image.At(r.left - 5, cy), kWhite)) << "page " << page;
    }
};

TEST_F(PdfImageTest, EveryDepthAndRowOrderDrawsTheRightColoursInPlace) {
    // Depths up to 8 bits keep their palette and their bits per pixel; 16, 24 and 32 bits all come
    // out as RGB with 8 bits per component.
    struct Case {
        int bits;
        bool topDown;
        const char* colour;  // pdfimages' colour space
        const char* bpc;
    };
    const Case cases[] = {
        {1, false, "index", "1"}, {1, true, "index", "1"},  {4, false, "index", "4"}, {4, true, "index", "4"},
        {8, false, "index", "8"}, {8, true, "index", "8"},  {16, false, "rgb", "8"},  {16, true, "rgb", "8"},
        {24, false, "rgb", "8"},  {24, true, "rgb", "8"},   {32, false, "rgb", "8"},  {32, true, "rgb", "8"},
    };
    const RECT place{40, 30, 140, 110};
    Open();
    for (const Case& c : cases) {
        // One page per case, so that cases[i] is found again on page i + 1.
        StartPage();
        std::vector<uint32_t> palette;
        // Pixel values for Quadrant: colours as 0xRRGGBB at 16 bits and more, palette indexes
        // below that. One bit has room for two entries only, so there red is 0 and blue 1 instead
        // of 1 and 2.
        uint32_t red = 0xFF0000, blue = 0x0000FF;
        if (c.bits <= 8) {
            palette = {0x00FF00, 0xFF0000, 0x0000FF};  // an unused first entry: indexes must matter
            if (c.bits == 1) palette = {0xFF0000, 0x0000FF};
            red = c.bits == 1 ? 0 : 1;
            blue = c.bits == 1 ? 1 : 2;
        }
        const int w = 21, h = 10;  // odd width: rows need padding at every depth
        // Rows of 21 pixels take 3, 11, 21, 42 and 63 bytes at 1 to 24 bits and are padded to 4,
        // 12, 24, 44 and 64; at 32 bits the 84 bytes are already a multiple of 4.
        auto dib = MakeDib(w, h, c.bits, c.topDown, palette,
                           [&](int x, int y) { return Quadrant(x, y, w, h, red, blue); });
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &place, dib.data(), static_cast<DWORD>(dib.size()), nullptr, 0, 0,
                                      nullptr, 0))
            << c.bits;
        ASSERT_TRUE(pdf.WritePage());
    }
    Close();
    ExpectValid();
    // pdfimages lists each use of an image on a page, so there is one entry per case even where
    // two cases might share an object.
    auto images = Images();
    ASSERT_EQ(images.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(images[i]);
        char type[32], colour[32], enc[32];
        int page = 0, num = 0, width = 0, height = 0, comp = 0, bpc = 0;
        // The width 31 leaves room for the terminating zero in the 32-byte buffers. All nine
        // columns must convert; those after the encoding are ignored.
        ASSERT_EQ(std::sscanf(images[i].c_str(), "%d %d %31s %d %d %31s %d %d %31s", &page, &num, type, &width,
                              &height, colour, &comp, &bpc, enc),
                  9);
        EXPECT_EQ(width, 21);
        EXPECT_EQ(height, 10);
        EXPECT_STREQ(colour, cases[i].colour);
        EXPECT_EQ(std::to_string(bpc), cases[i].bpc);
        EXPECT_STREQ(enc, "image");  // Flate
        ExpectQuadrants(static_cast<int>(i) + 1, place);
    }
}

// An image may be reused only if its size and its kind match as well as its bytes; each of the
// later drawings differs from the first in just one of these.
TEST_F(PdfImageTest, TheSameImageIsWrittenOnceButOnlyTheSameImage) {
    Open();
    // 16 x 8 and 8 x 16 pixels of 0x55 bytes: the same data and palette, two images.
    auto logo = MakeDib(16, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x & 1u; });
    // Packed without padding, 8 rows of 2 bytes and 16 rows of 1 byte are the same 16 bytes, so
    // only width and height tell this image from the one above.
    auto tall = MakeDib(8, 16, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x & 1u; });
    const RECT r{10, 10, 50, 50};
    for (int page = 0; page < 3; ++page) {
        StartPage();
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, logo.data(), static_cast<DWORD>(logo.size()), nullptr, 0, 0,
                                      nullptr, 0));
        ASSERT_TRUE(pdf.WritePage());
    }
    StartPage();
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, tall.data(), static_cast<DWORD>(tall.size()), nullptr, 0, 0, nullptr,
                                  0));
    // The 16 x 8 image as a stencil: the same bytes and palette, but a mask.
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcAnd, &r, logo.data(), static_cast<DWORD>(logo.size()), nullptr, 0, 0, nullptr,
                                  0));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    // Three objects: the logo shared by three pages, the tall image and the stencil, which is the
    // third to be named.
    EXPECT_EQ(Count(Raw(), "/Subtype /Image"), 3u);
    EXPECT_EQ(Count(Raw(), "/Name /im3"), 1u);
    EXPECT_EQ(Count(Qdf(), "/im1 Do"), 3u);
    // Five uses of the three objects: the logo three times, the tall image and the stencil once
    // each.
    EXPECT_EQ(Images().size(), 5u);
}

TEST_F(PdfImageTest, MonochromeRasterOperations) {
    Open();
    StartPage();
    // Columns 0 to 3 hold index 0 and columns 4 to 7 index 1, so each image changes colour halfway
    // across its rectangle.
    auto mono = MakeDib(8, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x < 4 ? 0u : 1u; });
    const RECT left{10, 10, 90, 90}, right{110, 10, 190, 90};
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &left, mono.data(), static_cast<DWORD>(mono.size()), nullptr, 0, 0,
                                  nullptr, 0));
    // SRCAND: white is transparent, the black half is painted with palette entry 0.
    auto redMono = MakeDib(8, 8, 1, false, {0xFF0000, 0xFFFFFF}, [](int x, int) { return x < 4 ? 0u : 1u; });
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcAnd, &right, redMono.data(), static_cast<DWORD>(redMono.size()), nullptr, 0,
                                  0, nullptr, 0));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw(), qdf = Qdf();
    // The 1 after /DeviceRGB is the highest index: SRCCOPY keeps both palette entries and paints
    // both.
    EXPECT_NE(raw.find("/BitsPerComponent 1\n/ColorSpace [/Indexed /DeviceRGB 1 "), std::string::npos);
    // With /Decode [0 1] a stencil paints its 0 samples in the current fill colour and leaves the
    // page untouched under its 1 samples.
    EXPECT_NE(raw.find("/ImageMask true\n/Decode [0 1]"), std::string::npos);
    // PDF counts y from the bottom: on this page, 200 points high, a rectangle whose lower edge is
    // at 90 starts at 200 - 90 = 110. A stencil has no colour of its own, so the red of palette
    // entry 0 must be set before Do.
    EXPECT_NE(qdf.find("1 0 0 rg q 80 0 0 80 110 110 cm /im2 Do Q"), std::string::npos)
        << "the stencil's colour comes first";
    Rendering page = Render();
    // The left image changes at x = 50 and the right one at x = 150; the probes stay 30 points
    // away from either. At 180 the white is the page itself, seen through the stencil.
    EXPECT_TRUE(Near(page.At(20, 50), kBlack));
    EXPECT_TRUE(Near(page.At(80, 50), kWhite));
    EXPECT_TRUE(Near(page.At(120, 50), kRed));
    EXPECT_TRUE(Near(page.At(180, 50), kWhite));
}

// A colour key raises an automatic version to 1.3. Where the version is fixed at 1.2 and the raise
// is refused, the drawing still succeeds, but without the key.
TEST_F(PdfImageTest, ColourKeyNeedsPdf13) {
    // All 256 entries are filled, so that white can sit at the last index, 255, the one the /Mask
    // range has to name.
    std::vector<uint32_t> palette(256, 0x336699);
    palette[255] = 0xFFFFFF;
    auto dib = MakeDib(4, 4, 8, false, palette, [](int x, int) { return x < 2 ? 0u : 255u; });
    const RECT r{10, 10, 90, 90};
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed at 1.2, raise refused" : "automatic level");
        // The flag is static, not part of a document, so each round sets it before opening its
        // file.
        CPdfFile::VersionPromptsSuppressed = fixed;
        Open(fixed ? kPdfVersion12 : 0);
        StartPage();
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcAnd, &r, dib.data(), static_cast<DWORD>(dib.size()), nullptr, 0, 0, nullptr,
                                      0));
        ASSERT_TRUE(pdf.WritePage());
        Close();
        ExpectValid();
        // The two sides must agree: the key is present exactly when the version was free to rise.
        EXPECT_EQ(Raw().find("/Mask [255 255]\n") != std::string::npos, !fixed);
        // Eight characters are just the length of "%PDF-1.3".
        std::string header = orv::test::TestMachine::ReadFile(Path()).substr(0, 8);
        EXPECT_EQ(header == "%PDF-1.3", !fixed) << header;
    }
}

// Draws a mask first, which yields an object number, then a picture that passes this number on.
// The mask itself must leave no mark on the page.
TEST_F(PdfImageTest, MaskImageAndTheBitmapThatNamesIt) {
    auto mask = MakeDib(8, 8, 1, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x < 4 ? 0u : 1u; });
    auto picture = MakeDib(8, 8, 24, false, {}, [](int, int) { return 0x0000FFu; });
    const RECT r{10, 10, 90, 90};
    for (bool fixed : {false, true}) {
        SCOPED_TRACE(fixed ? "fixed at 1.2" : "automatic level");
        CPdfFile::VersionPromptsSuppressed = fixed;
        Open(fixed ? kPdfVersion12 : 0);
        StartPage();
        int maskObject = 0;
        // The 1 asks for a mask instead of a drawing; its object number comes back through
        // maskObject and is the last argument of the next call.
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, mask.data(), static_cast<DWORD>(mask.size()), nullptr, 0, 1,
                                      &maskObject, 0));
        EXPECT_GT(maskObject, 0);  // a stencil needs no PDF 1.3
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, picture.data(), static_cast<DWORD>(picture.size()), nullptr, 0,
                                      0, nullptr, maskObject));
        ASSERT_TRUE(pdf.WritePage());
        Close();
        ExpectValid();
        // The slash keeps "/ImageMask" from being counted, so only the picture's reference to its
        // mask matches.
        EXPECT_EQ(Count(Raw(), "/Mask "), fixed ? 0u : 1u);
        Rendering page = Render();
        if (!fixed) {
            EXPECT_TRUE(Near(page.At(30, 50), kBlue)) << page.At(30, 50);  // 0-bits of the mask show the picture
            EXPECT_TRUE(Near(page.At(70, 50), kWhite)) << page.At(70, 50);
        } else {
            // White here also shows that the mask was not painted: its left half would be black.
            EXPECT_TRUE(Near(page.At(30, 50), kWhite));  // the masked picture is left out
        }
    }
}

TEST_F(PdfImageTest, DeeperMaskIsLeftOutAndItsBitmapDrawnWhole) {
    Open();
    StartPage();
    auto mask = MakeDib(4, 4, 8, false, {0x000000, 0xFFFFFF}, [](int x, int) { return x & 1u; });
    const RECT r{10, 10, 90, 90};
    // Starts at -1, so that the 0 expected below must have been stored by the call.
    int maskObject = -1;
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, mask.data(), static_cast<DWORD>(mask.size()), nullptr, 0, 1,
                                  &maskObject, 0));
    // 0 is also what the other tests pass for a bitmap without a mask, so handing this result on
    // asks for none.
    EXPECT_EQ(maskObject, 0);
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    EXPECT_EQ(Count(Raw(), "/ImageMask"), 0u);
}

// The stencil sets its colour outside its own q and Q, so Q does not bring the earlier fill back.
// The next fill must therefore write the pattern again, although the caller never selected it
// anew.
TEST_F(PdfImageTest, StencilLeavesTheSelectedPatternInPlace) {
    Open();
    StartPage();
    ASSERT_TRUE(pdf.SelectHatchPattern(4, RGB(0, 0, 0), RGB(255, 255, 0)));
    auto mono = MakeDib(8, 8, 1, false, {0xFF0000, 0xFFFFFF}, [](int, int) { return 0u; });
    const RECT r{10, 10, 50, 50}, fill{100, 100, 190, 190};
    ASSERT_TRUE(pdf.DrawDibInRect(kSrcAnd, &r, mono.data(), static_cast<DWORD>(mono.size()), nullptr, 0, 0, nullptr,
                                  0));
    ASSERT_TRUE(pdf.FillRectDev(&fill));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string qdf = Qdf();
    // The pattern operators come straight after the image, written for FillRectDev.
    EXPECT_NE(qdf.find("Do Q\n/Pattern cs /P1 scn"), std::string::npos);
}

TEST_F(PdfImageTest, JpegDataIsWrittenAsItIs) {
    struct Case {
        const char* name;
        JpegSpec spec;
        const char* colour;
        int bits;
    } cases[] = {
        {"grey", WithPixels(Jpeg(32, 16, 1), [](int x, int, uint8_t* s) { s[0] = x < 16 ? 0 : 255; }), "gray", 8},
        {"colour", WithPixels(Jpeg(32, 16, 3),
                              [](int x, int, uint8_t* s) {
                                  // Red left of column 16, blue from there on. The change falls on
                                  // a boundary of JPEG's 8 x 8 blocks, so compression does not
                                  // smear one colour into the other.
                                  s[0] = x < 16 ? 255 : 0;
                                  s[1] = 0;
                                  s[2] = x < 16 ? 0 : 255;
                              }),
         "rgb", 24},
    };
    Open();
    for (auto& c : cases) {
        StartPage();
        std::string jpeg = MakeJpeg(c.spec);
        std::string path = machine.DriveC("spool.bin");
        // The JPEG data lies between other bytes, as in a spool file: drawing must start at the
        // file's current position, 4, and take no more than the length it is given.
        orv::test::TestMachine::WriteFile(path, "head" + jpeg + "tail");
        File file;
        ASSERT_TRUE(file.OpenRead("C:\\spool.bin"));
        ASSERT_TRUE(file.Seek(4, FILE_BEGIN));
        const RECT r{20, 20, 180, 100};
        ASSERT_TRUE(pdf.DrawJpegInRect(kSrcCopy, &r, &file, static_cast<int>(jpeg.size()), 0)) << c.name;
        ASSERT_TRUE(pdf.WritePage());
    }
    Close();
    ExpectValid();
    auto images = Images();
    ASSERT_EQ(images.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(images[i]);
        // The encoding column says jpeg, so the data went into the file still compressed, not
        // decoded and packed anew.
        EXPECT_NE(images[i].find(" jpeg "), std::string::npos);
        EXPECT_NE(images[i].find(std::string(" ") + cases[i].colour + " "), std::string::npos);
    }
    Rendering grey = Render(1);
    // The rectangle runs from 20 to 180 and the colours change at x = 100.
    EXPECT_TRUE(Near(grey.At(40, 60), kBlack));
    EXPECT_TRUE(Near(grey.At(160, 60), kWhite));
    Rendering colour = Render(2);
    EXPECT_TRUE(Near(colour.At(40, 60), kRed)) << colour.At(40, 60);
    EXPECT_TRUE(Near(colour.At(160, 60), kBlue)) << colour.At(160, 60);
}

// CMYK JPEG data with an Adobe marker holds inverted ink (255 is none), without one plain
// ink. Both show the same colours: left no ink (white), right full magenta and yellow (red).
TEST_F(PdfImageTest, CmykJpegShowsItsColoursInBothReaders) {
    struct Case {
        bool adobe;
        // Sample values that stand for no ink and for full ink, opposite in the two cases.
        uint8_t none, full;
    } cases[] = {{true, 255, 0}, {false, 0, 255}};
    const RECT r{20, 20, 180, 100};
    Open();
    std::vector<std::string> jpegs;
    for (const Case& c : cases) {
        // Cyan and black get no ink anywhere; magenta and yellow get full ink from column 16 on.
        JpegSpec spec = WithPixels(Jpeg(32, 16, 4), [c](int x, int, uint8_t* s) {
            s[0] = s[3] = c.none;
            s[1] = s[2] = x < 16 ? c.none : c.full;
        });
        spec.adobeMarker = c.adobe;
        jpegs.push_back(MakeJpeg(spec));
        orv::test::TestMachine::WriteFile(machine.DriveC("cmyk.bin"), jpegs.back());
        File file;
        ASSERT_TRUE(file.OpenRead("C:\\cmyk.bin"));
        StartPage();
        ASSERT_TRUE(pdf.DrawJpegInRect(kSrcCopy, &r, &file, static_cast<int>(jpegs.back().size()), 0));
        ASSERT_TRUE(pdf.WritePage());
    }
    Close();
    ExpectValid();
    // The array maps each of the four components from 1 down to 0, which undoes the inversion.
    EXPECT_EQ(Count(Raw(), "/Decode [1 0 1 0 1 0 1 0]"), 1u) << "only the Adobe image inverts";
    for (size_t page = 0; page < 2; ++page) {
        SCOPED_TRACE(cases[page].adobe ? "Adobe marker" : "no marker");
        int components = 0;
        // JPEG loses precision, so the expected colour is worked out from the samples as decoded,
        // not from those put in.
        std::vector<uint8_t> samples = DecodeJpegSamples(jpegs[page], &components);
        ASSERT_EQ(components, 4);
        ASSERT_EQ(samples.size(), 32u * 16u * 4u);
        // Probes at image pixels (4, 8) and (28, 8): page points (40, 60) and (160, 60).
        for (int imageX : {4, 28}) {
            // Row 8, column 4 starts at sample (8 * 32 + 4) * 4 = 1040.
            const uint8_t* s = &samples[(8 * 32 + imageX) * 4];
            int ink[4];
            for (int k = 0; k < 4; ++k) ink[k] = cases[page].adobe ? 255 - s[k] : s[k];
            // Black adds to each ink, up to 255, and the sum is taken from white. Ink of 0, 255,
            // 255, 0 gives 255, 0, 0, which is red.
            const Rgb expected{255 - std::min(255, ink[0] + ink[3]), 255 - std::min(255, ink[1] + ink[3]),
                               255 - std::min(255, ink[2] + ink[3])};
            // The 160 points hold 32 pixels, 5 points each; the 2 moves the probe to the middle of
            // its pixel. Column 4 gives 42, column 28 gives 162.
            const int pageX = 20 + imageX * 5 + 2;
            for (Reader reader : {Reader::kPoppler, Reader::kMupdf}) {
                Rendering rendering = Render(static_cast<int>(page) + 1, reader);
                ASSERT_GT(rendering.width, 0);
                // The tolerance is wide because each reader converts CMYK to RGB in its own way.
                EXPECT_TRUE(Near(rendering.At(pageX, 60), expected, 45))
                    << (reader == Reader::kPoppler ? "pdftoppm " : "mutool ") << rendering.At(pageX, 60) << " for "
                    << expected;
            }
        }
    }
}

TEST_F(PdfImageTest, DamagedJpegFailsTheOperation) {
    Open();
    StartPage();
    orv::test::TestMachine::WriteFile(machine.DriveC("bad.bin"), "no JPEG here at all");
    File file;
    ASSERT_TRUE(file.OpenRead("C:\\bad.bin"));
    const RECT r{20, 20, 180, 100};
    // 19 is the whole length of the text. The failure must not spoil the document: the page is
    // still written and the file still valid.
    EXPECT_FALSE(pdf.DrawJpegInRect(kSrcCopy, &r, &file, 19, 0));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
}

// Expected objects in order: small is im1 and is found again, big is written, small is found once
// more, then big and both draws of extra are written anew. That makes five images, with im1 drawn
// three times.
TEST_F(PdfImageTest, CacheLimitSmallerThanAnImageSwitchesTheCacheOff) {
    SetImageCacheLimit(100);
    Open();
    StartPage();
    // One byte per pixel makes this 400 bytes of pixels against 16 for the small one.
    auto big = MakeDib(20, 20, 8, false, std::vector<uint32_t>(2, 0x123456), [](int, int) { return 1u; });
    auto small = MakeDib(4, 4, 8, false, std::vector<uint32_t>(2, 0x654321), [](int, int) { return 1u; });
    const RECT r{10, 10, 50, 50};
    auto draw = [&](const std::vector<BYTE>& dib) {
        ASSERT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, dib.data(), static_cast<DWORD>(dib.size()), nullptr, 0, 0,
                                      nullptr, 0));
    };
    // The small image is cached and reused, so it stays; the big one never fits, finds
    // nothing to remove and switches the cache off. Cached images are still found.
    for (const auto* dib : {&small, &small, &big, &small, &big}) draw(*dib);
    // Size and pixels equal those of the small image; only the palette differs, and that must be
    // enough to keep it from being taken for im1.
    auto extra = MakeDib(4, 4, 8, false, std::vector<uint32_t>(2, 0x111111), [](int, int) { return 1u; });
    draw(extra);
    draw(extra);  // not cached any more
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    EXPECT_EQ(Count(Raw(), "/Subtype /Image"), 5u);
    EXPECT_EQ(Count(Qdf(), "/im1 Do"), 3u);
}

TEST_F(PdfImageTest, DeviceBitmapsAndTheirSourceRectangles) {
    // A 17-pixel 1-bit DDB: 4-byte source rows, 3-byte packed rows; left 8 pixels set.
    std::vector<BYTE> bits17(4 * 4, 0);
    // The first byte of each row holds its pixels 0 to 7.
    for (int y = 0; y < 4; ++y) bits17[static_cast<size_t>(4 * y)] = 0xFF;
    VtBitmap ddb;
    ddb.width = 17;
    ddb.height = 4;
    ddb.widthBytes = 4;
    ddb.planes = 1;
    ddb.bitsPixel = 1;
    ddb.bits = bits17.data();
    ddb.bitsSize = static_cast<DWORD>(bits17.size());
    const BYTE colours[8] = {0xFF, 0x00, 0x00, 0, 0x00, 0x00, 0xFF, 0};  // 0x00RRGGBB: 0-bits blue, 1-bits red

    // An 8-bit DDB has no palette: its indexes read as grey.
    std::vector<BYTE> grey(4 * 2, 0x80);
    // The copy keeps a row length of 4 bytes, which is just right for four 8-bit pixels.
    VtBitmap ddb8 = ddb;
    ddb8.width = 4;
    ddb8.height = 2;
    ddb8.bitsPixel = 8;
    ddb8.bits = grey.data();
    ddb8.bitsSize = 8;

    // 24 bits: blue, green, red in memory like every bitmap of the platform.
    std::vector<BYTE> bgr = {0, 0, 255, 0, 0, 255};  // two red pixels, one row of 6 bytes
    VtBitmap ddb24 = ddb8;
    ddb24.width = 2;
    ddb24.height = 1;
    ddb24.bitsPixel = 24;
    ddb24.bits = bgr.data();
    ddb24.bitsSize = 6;

    Open();
    StartPage();
    // Right and bottom edges are exclusive. The last rectangle starts at column 8, where the set
    // bits end, and is 17 - 8 = 9 pixels wide.
    const RECT whole{0, 0, 17, 4}, beyond{0, 0, 400, 4}, inner{8, 0, 17, 4};
    const RECT a{10, 10, 180, 50}, b{10, 60, 180, 100}, c{10, 110, 180, 150}, d{10, 160, 50, 190},
        e{100, 160, 140, 190};
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, &whole, &a, &ddb, colours));
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, &beyond, &b, &ddb, colours));  // cut to the bitmap
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, &inner, &c, &ddb, colours));   // only the blue part
    // A null source rectangle stands for the whole bitmap.
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, nullptr, &d, &ddb8, colours));
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, nullptr, &e, &ddb24, colours));
    // Columns 20 to 30 lie wholly beyond the 17 of the bitmap: this succeeds and adds no image.
    const RECT empty{20, 0, 30, 4};
    ASSERT_TRUE(pdf.DrawDdbInRect(kSrcCopy, &empty, &a, &ddb, colours));  // nothing of it on the bitmap
    // Four rows of 4 bytes need 16. The buffer still has them, so it is the stated size that makes
    // the call fail.
    ddb.bitsSize = 15;  // rows beyond the data
    EXPECT_FALSE(pdf.DrawDdbInRect(kSrcCopy, &whole, &a, &ddb, colours));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    std::string raw = Raw();
    EXPECT_NE(raw.find("/Width 17\n/Height 4\n"), std::string::npos);
    EXPECT_NE(raw.find("/Width 9\n/Height 4\n"), std::string::npos);
    EXPECT_NE(raw.find("/ColorSpace /DeviceGray"), std::string::npos);
    // Cut to 17 columns, the second drawing equals the first, so the four are the whole bitmap,
    // its 9-pixel part, the grey one and the 24-bit one.
    EXPECT_EQ(Count(raw, "/Subtype /Image"), 4u) << "the cut rectangle reuses the whole bitmap";
    Rendering page = Render();
    // The 8 red columns of 17 cover 80 of the 170 points, so red ends at x = 90. The third drawing
    // is blue already at x = 20, which shows that it began at column 8.
    EXPECT_TRUE(Near(page.At(20, 30), kRed));
    EXPECT_TRUE(Near(page.At(170, 30), kBlue));
    EXPECT_TRUE(Near(page.At(20, 130), kBlue));
    EXPECT_TRUE(Near(page.At(30, 175), Rgb{128, 128, 128}));
    EXPECT_TRUE(Near(page.At(120, 175), kRed)) << page.At(120, 175);
}

// Separates failure from nothing to do: data that is short, compressed or inconsistent returns
// false, a bitmap without any width returns true. Neither leaves an image in the file.
TEST_F(PdfImageTest, DamagedDibsFailAndEmptyOnesDrawNothing) {
    Open();
    StartPage();
    auto dib = MakeDib(8, 8, 8, false, {0, 0xFFFFFF}, [](int, int) { return 1u; });
    const RECT r{10, 10, 50, 50};
    // One byte less than the pixels need.
    EXPECT_FALSE(pdf.DrawDibInRect(kSrcCopy, &r, dib.data(), static_cast<DWORD>(dib.size()) - 1, nullptr, 0, 0,
                                   nullptr, 0));
    // 30 bytes do not even hold the 40-byte BITMAPINFOHEADER.
    EXPECT_FALSE(pdf.DrawDibInRect(kSrcCopy, &r, dib.data(), 30, nullptr, 0, 0, nullptr, 0));
    auto rle = dib;
    // Byte 16 is the low byte of biCompression; 1 is BI_RLE8.
    rle[16] = 1;  // run-length coded bits are the reader's to expand first
    EXPECT_FALSE(pdf.DrawDibInRect(kSrcCopy, &r, rle.data(), static_cast<DWORD>(rle.size()), nullptr, 0, 0, nullptr,
                                   0));
    auto huge = dib;
    // Bytes 4 to 7 are biWidth, lowest first: 0x0FFFFFFF. Padded to 268,435,456 bytes, 8 such rows
    // make 2^31, one more than a signed 32-bit number can hold, so a size computed that way would
    // wrap instead of exceeding the data.
    huge[4] = 0xFF, huge[5] = 0xFF, huge[6] = 0xFF, huge[7] = 0x0F;  // a width the data cannot hold
    EXPECT_FALSE(pdf.DrawDibInRect(kSrcCopy, &r, huge.data(), static_cast<DWORD>(huge.size()), nullptr, 0, 0,
                                   nullptr, 0));
    auto empty = MakeDib(0, 8, 8, false, {0, 0xFFFFFF}, [](int, int) { return 1u; });
    EXPECT_TRUE(pdf.DrawDibInRect(kSrcCopy, &r, empty.data(), static_cast<DWORD>(empty.size()), nullptr, 0, 0,
                                  nullptr, 0));
    ASSERT_TRUE(pdf.WritePage());
    Close();
    ExpectValid();
    EXPECT_EQ(Count(Raw(), "/Subtype /Image"), 0u);
}

}  // namespace
