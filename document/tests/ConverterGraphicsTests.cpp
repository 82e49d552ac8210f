// Graphics records through the converter: path operations, dashes, pattern fills, held
// clips, shapes and bitmaps, checked in the content stream and in rendered pixels.
#include "ConverterTestSupport.h"
#include <win/gdidraw.h>

#include <GdiRenderer.h>
#include <JpegTestData.h>

using namespace orv::test;

namespace {

constexpr DWORD kNull = VT_COLOR_STOCK | 5;
constexpr DWORD kRed = VT_COLOR_RGB | 0x0000FF;
constexpr DWORD kBlue = VT_COLOR_RGB | 0xFF0000;

Bytes OnePage(const std::function<void(VtBuilder&)>& draw) {
    VtBuilder b = PageBuilder();
    b.StartPage(1, 1, 612, 792);
    draw(b);
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

void Square(VtBuilder& b, BYTE opcode) { b.PathEx(opcode, {{{10, 10}, {60, 10}, {60, 60}, {10, 60}}}); }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(ConverterTest, InvisiblePensAndBrushesLeaveTheirPartOut) {
    struct Case {
        DWORD pen, brush;
        BYTE penMix;
        const char* expected;  // painting operator (closing: the square is closed), or "" for nothing
    } cases[] = {
        {kRed, kBlue, 13, "re\nb"},
        {kNull, kBlue, 13, "re\nf"},
        {kRed, kNull, 13, "re\ns"},
        {kRed, kBlue, 11, "re\nf"},  // a pen that does nothing
        {kNull, kNull, 13, ""},
    };
    for (const Case& c : cases) {
        const std::string content = ContentOf(OnePage([&](VtBuilder& b) {
            b.StateDelta(VT_STATE_PENCOLOR | VT_STATE_MIX | VT_STATE_BRUSH,
                         Payload().U32(c.pen).U8(c.penMix).U32(c.brush));
            Square(b, VTOP_STROKEFILLPATHEX);
        }));
        ASSERT_EQ(content.find("(conv"), std::string::npos) << content;
        for (const char* op : {"re\nb", "re\nf", "re\ns"})
            EXPECT_EQ(Count(content, op), std::string(op) == c.expected ? 1u : 0u) << op << " in " << content;
    }
}

TEST_F(ConverterTest, DashBytesBecomeDashPatterns) {
    struct Case {
        BYTE dash;
        const char* expected;
    } cases[] = {{0x33, "[20] 0 d"}, {0x0F, "[40] 0 d"}, {0xC0, "[60 20] 0 d"}};
    for (const Case& c : cases) {
        const std::string content = ContentOf(OnePage([&](VtBuilder& b) {
            b.StateDelta(VT_STATE_DASH, Payload().U8(0x01));  // something else first
            b.StateDelta(VT_STATE_DASH, Payload().U8(c.dash));
            Square(b, VTOP_STROKEPATHEX);
        }));
        EXPECT_NE(content.find(c.expected), std::string::npos) << int(c.dash) << ": " << content;
    }
    // 0 goes back to a solid line; 0xFF is the null pen, which strokes nothing.
    const std::string solid = ContentOf(OnePage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_DASH, Payload().U8(0x33));
        Square(b, VTOP_STROKEPATHEX);
        b.StateDelta(VT_STATE_DASH, Payload().U8(0x00));
        Square(b, VTOP_STROKEPATHEX);
        b.StateDelta(VT_STATE_DASH, Payload().U8(0xFF));
        Square(b, VTOP_STROKEPATHEX);
    }));
    EXPECT_NE(solid.find("[] 0 d"), std::string::npos) << solid;
    EXPECT_EQ(Count(solid, " re"), 2u) << solid;
}

// A geometric pen's dashes are its own lengths (a page unit a point here), capped as the pen
// is; a pen without them goes back to its dash byte, and one length is a dash and a gap.
TEST_F(ConverterTest, GeometricDashLengthsWinOverTheDashByteWhileThePenHasThem) {
    const std::string content = ContentOf(OnePage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_LINECAP | VT_STATE_DASH | VT_STATE_DASHLENGTHS,
                     Payload().U8(0).U8(0x1B).U8(4).U16(30).U16(10).U16(10).U16(10));
        Square(b, VTOP_STROKEPATHEX);
        b.StateDelta(VT_STATE_DASHLENGTHS, Payload().U8(0));
        Square(b, VTOP_STROKEPATHEX);
        b.StateDelta(VT_STATE_DASHLENGTHS, Payload().U8(1).U16(7));
        Square(b, VTOP_STROKEPATHEX);
    }));
    const size_t geometric = content.find("[30 10 10 10] 0 d"), byte = content.find("[30 20 10 20] 0 d"),
                 single = content.find("[7] 0 d");
    EXPECT_NE(content.find("1 J"), std::string::npos) << "round caps: " << content;
    ASSERT_NE(geometric, std::string::npos) << content;
    ASSERT_NE(byte, std::string::npos) << content;
    ASSERT_NE(single, std::string::npos) << content;
    EXPECT_TRUE(geometric < byte && byte < single) << content;
}

// A hatched fill's gaps show the brush's background colour unless the job says they are
// transparent; a job that does not say (one of a driver before the field) gets the colour,
// as a DC starts. The colour is a fill of its own under a pattern of the lines alone. The
// brush: black horizontal lines on yellow, laid out by hand.
TEST_F(ConverterTest, HatchGapsFollowTheBackgroundModeTheJobGives) {
    constexpr DWORD kHatch = 7;
    struct Case {
        const char* what;
        std::function<void(VtBuilder&)> state;
        bool opaque;
    } cases[] = {
        {"not said", [](VtBuilder& b) { b.StateDelta(VT_STATE_BRUSH, Payload().U32(kHatch)); }, true},
        {"opaque",
         [](VtBuilder& b) {
             b.StateDelta(VT_STATE_BRUSH | VT_STATE_FILLBACKMODE, Payload().U32(kHatch).U8(kVtOpaque));
         },
         true},
        {"transparent",
         [](VtBuilder& b) {
             b.StateDelta(VT_STATE_BRUSH | VT_STATE_FILLBACKMODE, Payload().U32(kHatch).U8(kVtTransparent));
         },
         false},
        {"transparent after the brush",
         [](VtBuilder& b) {
             b.StateDelta(VT_STATE_BRUSH, Payload().U32(kHatch));
             b.StateDelta(VT_STATE_FILLBACKMODE, Payload().U8(kVtTransparent));
         },
         false},
    };
    for (const Case& c : cases) {
        for (bool blit : {false, true}) {
            const std::string content = ContentOf(OnePage([&](VtBuilder& b) {
                b.Record(VTOP_BRUSH, Payload().U32(kHatch).U32(2).U32(0).U32(0).U32(0x00FFFF));
                c.state(b);
                if (blit)
                    b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(10, 10, 60, 60));
                else
                    Square(b, VTOP_FILLPATHEX);
            }));
            const size_t background = content.find("1 1 0 rg"), lines = content.find("/P1 scn");
            EXPECT_NE(lines, std::string::npos) << c.what << ": " << content;
            if (c.opaque)
                EXPECT_LT(background, lines) << c.what << ": " << content;
            else
                EXPECT_EQ(background, std::string::npos) << c.what << ": " << content;
            EXPECT_EQ(Count(content, " re"), c.opaque ? 2u : 1u) << c.what << ": " << content;
            const std::string pdf = ReadFile(Native("content.pdf"));
            EXPECT_EQ(Count(pdf, "/Type /Pattern"), 1u) << c.what;
            EXPECT_NE(pdf.find("stream\r\n0 0 0 RG 2 J 0 j\n0.75 w"), std::string::npos) << c.what;
        }
    }
}

TEST_F(ConverterTest, PatternFillsFollowTheirRasterOperation) {
    struct Case {
        BYTE rop;
        DWORD brush;
        const char* expected;  // the fill colour written ("": the page's initial black), or null for no fill
        bool composed = false;  // the area becomes a picture of what the page shows
    } cases[] = {
        {0xF0, kRed, "1 0 0 rg"},  {0xFF, kRed, "1 1 1 rg"},     {0x00, kRed, ""},
        {0xAA, kRed, nullptr},     {0x5A, VT_COLOR_STOCK | 4, nullptr}, {0xF0, kNull, nullptr},
        {0xA0, VT_COLOR_STOCK | 0, nullptr},
        // The inverse of the brush, which the operation paints whatever lies beneath.
        {0x0F, kRed, "0 1 1 rg"},
        // Operations that combine the brush with the page.
        {0xA0, kRed, nullptr, true}, {0x55, kRed, nullptr, true}, {0x5A, kRed, nullptr, true},
    };
    for (const Case& c : cases) {
        const std::string content = ContentOf(OnePage([&](VtBuilder& b) {
            b.StateDelta(VT_STATE_BRUSH, Payload().U32(c.brush));
            b.Record(VTOP_PATBLT, Payload().U8(c.rop).Rect(10, 10, 50, 50));
        }));
        if (c.composed) {
            EXPECT_EQ(Count(content, " re"), 0u) << int(c.rop) << ": " << content;
            EXPECT_EQ(Count(content, "/im1 Do"), 1u) << int(c.rop) << ": " << content;
        } else if (c.expected) {
            EXPECT_NE(content.find(c.expected), std::string::npos) << int(c.rop) << ": " << content;
            EXPECT_EQ(Count(content, " re"), 1u) << content;
        } else {
            EXPECT_EQ(Count(content, " re"), 0u) << int(c.rop) << ": " << content;
        }
    }
}

// A frame as drawing programs write it: a square with a square inside, filled by the
// winding rule, has a hole where the inner square runs the other way round, whichever
// side it starts along; by the alternate rule it has one whatever the directions.
TEST_F(ConverterTest, RectangularSubpathsKeepTheDirectionTheWindingRuleFillsBy) {
    const std::vector<POINTS> outer{{10, 10}, {110, 10}, {110, 110}, {10, 110}};  // clockwise on the page
    const struct {
        const char* what;
        BYTE fillMode;
        std::vector<POINTS> inner;
        bool hole;
    } cases[] = {
        {"winding, the other way, down first", 2, {{40, 40}, {40, 80}, {80, 80}, {80, 40}}, true},
        {"winding, the other way, across first", 2, {{80, 40}, {40, 40}, {40, 80}, {80, 80}}, true},
        {"winding, the same way", 2, {{80, 40}, {80, 80}, {40, 80}, {40, 40}}, false},
        {"alternate, the same way", 1, {{80, 40}, {80, 80}, {40, 80}, {40, 40}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = SaveJob("frame.vane", OnePage([&](VtBuilder& b) {
            b.StateDelta(VT_STATE_PENCOLOR | VT_STATE_BRUSH | VT_STATE_FILLMODE,
                         Payload().U32(kNull).U32(kRed).U8(c.fillMode));
            b.PathEx(VTOP_FILLPATHEX, {outer, c.inner});
        }));
        ASSERT_TRUE(Convert({path}, "frame.pdf")) << converter->GetErrorText();
        PageRaster page;
        ASSERT_TRUE(page.Load(Native("frame.pdf"), 1));
        // The page's x is 100 right of the device's, its y (from the bottom) 692 minus it.
        EXPECT_TRUE(ColorNear(page.At(120, 632), RGB(255, 0, 0))) << "the frame: " << std::hex << page.At(120, 632);
        EXPECT_TRUE(ColorNear(page.At(160, 632), c.hole ? RGB(255, 255, 255) : RGB(255, 0, 0)))
            << "the middle: " << std::hex << page.At(160, 632);
    }
}

TEST_F(ConverterTest, OnlyTheLastClipBeforeADrawingIsWritten) {
    const std::string content = ContentOf(OnePage([](VtBuilder& b) {
        b.Record(VTOP_CLIPRECTS, Payload().Rect(1, 2, 3, 4));
        b.Record(VTOP_CLIPRECTS, Payload().Rect(20, 30, 200, 300));
        Square(b, VTOP_FILLPATHEX);
    }));
    EXPECT_EQ(Count(content, "W n"), 1u) << content;
    EXPECT_NE(content.find("120 392 180 270 re"), std::string::npos) << content;  // (20, 30, 200, 300)
    EXPECT_EQ(content.find("101 688 2 2 re"), std::string::npos) << content;

    const std::string dropped = ContentOf(OnePage([](VtBuilder& b) {
        b.Record(VTOP_SAVECLIP);
        b.Record(VTOP_CLIPRECTS, Payload().Rect(20, 30, 200, 300));
        b.Record(VTOP_RESTORECLIP);
        Square(b, VTOP_FILLPATHEX);
    }));
    EXPECT_EQ(Count(dropped, "W"), 0u) << dropped;
}

TEST_F(ConverterTest, ClipPathsClipWhatFollows) {
    const std::string path = SaveJob("clip.vane", OnePage([](VtBuilder& b) {
        b.PathEx(VTOP_CLIPPATHEX, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, 0x0B);
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(kRed));
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(0, 0, 300, 300));
    }));
    ASSERT_TRUE(Convert({path}, "clip.pdf")) << converter->GetErrorText();
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("clip.pdf"), 1));
    EXPECT_TRUE(ColorNear(page.At(150, 642), RGB(255, 0, 0))) << std::hex << page.At(150, 642);
    EXPECT_TRUE(ColorNear(page.At(250, 542), RGB(255, 255, 255))) << std::hex << page.At(250, 542);
}

TEST_F(ConverterTest, ShapesDrawEllipsesAndRectanglesOnly) {
    const std::string content = ContentOf(OnePage([](VtBuilder& b) {
        for (BYTE type : {1, 2, 5, 7}) b.Record(VTOP_SHAPE, Payload().U8(type).Point(0, 0).Point(9, 9).Point(1, 1).Point(2, 2));
    }));
    EXPECT_EQ(Count(content, " m\n") + Count(content, " re"), 0u) << content;

    const std::string path = SaveJob("shapes.vane", OnePage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_BRUSH | VT_STATE_PENCOLOR, Payload().U32(kNull).U32(kBlue));
        b.Record(VTOP_SHAPE, Payload().U8(3).Point(0, 0).Point(200, 100));
        b.Record(VTOP_SHAPE, Payload().U8(6).Point(0, 200).Point(100, 300));
    }));
    ASSERT_TRUE(Convert({path}, "shapes.pdf")) << converter->GetErrorText();
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("shapes.pdf"), 1));
    EXPECT_TRUE(ColorNear(page.At(200, 642), RGB(0, 0, 255)));  // ellipse centre
    EXPECT_TRUE(ColorNear(page.At(102, 594), RGB(255, 255, 255)));  // corner outside the ellipse
    EXPECT_TRUE(ColorNear(page.At(150, 442), RGB(0, 0, 255)));  // rectangle
}

TEST_F(ConverterTest, BitmapsLandInTheirDestination) {
    const std::string jpeg = MakeJpeg(WithPixels(Jpeg(16, 16, 3), [](int, int, uint8_t* s) {
        s[0] = 0;
        s[1] = 200;
        s[2] = 0;
    }));
    const std::string path = SaveJob("bitmaps.vane", OnePage([&](VtBuilder& b) {
        // A 2 x 2 bitmap of 24 bits, red, stretched over 100 x 100.
        Payload dib;
        dib.U8(0xCC).Rect(0, 0, 2, 2).Rect(0, 0, 100, 100);
        dib.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        for (int row = 0; row < 2; ++row) dib.U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0);
        b.Record(VTOP_DIB, dib, VtBuilder::kLong);
        // A 16-bit bitmap of two colours: blue over (top) and black (bottom), bottom-up rows.
        Payload d16;
        d16.U8(0xCC).Rect(0, 0, 2, 2).Rect(200, 0, 300, 100);
        d16.U32(40).U32(2).U32(2).U16(1).U16(16).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0);
        d16.U16(0).U16(0).U16(0x001F).U16(0x001F);
        b.Record(VTOP_DIB, d16, VtBuilder::kLong);
        // A run-length bitmap: 8 bits, 4 x 2, palette entry 1 is yellow.
        Payload rle;
        rle.U8(0xCC).Rect(0, 0, 4, 2).Rect(0, 200, 100, 300);
        const Bytes runs = {4, 1, 0, 0, 4, 1, 0, 1};
        rle.U32(40).U32(4).U32(2).U16(1).U16(8).U32(VT_BI_RLE8).U32(static_cast<DWORD>(runs.size())).U32(0).U32(0);
        rle.U32(2).U32(0).U32(0).U32(0x00FFFF00);  // clrUsed 2: black, yellow
        rle.Raw(runs);
        b.Record(VTOP_DIB, rle, VtBuilder::kLong);
        b.toc.maxRecord = std::max<DWORD>(b.toc.maxRecord, 4096);
        // Red and blue side by side; the source rectangle takes the blue half only.
        Payload half;
        half.U8(0xCC).Rect(1, 0, 2, 1).Rect(400, 0, 500, 100);
        half.U32(40).U32(2).U32(1).U16(1).U16(24).U32(0).U32(8).U32(0).U32(0).U32(0).U32(0);
        half.U8(0).U8(0).U8(255).U8(255).U8(0).U8(0).U8(0).U8(0);
        b.Record(VTOP_DIB, half, VtBuilder::kLong);
        Payload jp;
        jp.U8(0xCC).Rect(0, 0, 16, 16).Rect(200, 200, 300, 300);
        jp.Raw(Bytes(jpeg.begin(), jpeg.end()));
        b.Record(VTOP_JPEG, jp, VtBuilder::kLong);
    }));
    ASSERT_TRUE(Convert({path}, "bitmaps.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("bitmaps.pdf")), "");
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("bitmaps.pdf"), 1));
    EXPECT_TRUE(ColorNear(page.At(150, 642), RGB(255, 0, 0), 8)) << std::hex << page.At(150, 642);
    EXPECT_TRUE(ColorNear(page.At(350, 670), RGB(0, 0, 255), 8)) << std::hex << page.At(350, 670);
    EXPECT_TRUE(ColorNear(page.At(350, 610), RGB(0, 0, 0), 8)) << std::hex << page.At(350, 610);
    EXPECT_TRUE(ColorNear(page.At(150, 442), RGB(255, 255, 0), 8)) << std::hex << page.At(150, 442);
    EXPECT_TRUE(ColorNear(page.At(350, 442), RGB(0, 200, 0), 12)) << std::hex << page.At(350, 442);
    EXPECT_TRUE(ColorNear(page.At(510, 642), RGB(0, 0, 255), 8)) << std::hex << page.At(510, 642);
}

// Raster operations a PDF has no operator for: applied to the picture's colours when the
// page beneath plays no part, the area composed as the preview draws it when it does.
TEST_F(ConverterTest, BitmapRasterOperationsAreAppliedOrComposed) {
    const std::string jpeg = MakeJpeg(WithPixels(Jpeg(16, 16, 3), [](int, int, uint8_t* s) {
        s[0] = 0;
        s[1] = 200;
        s[2] = 0;
    }));
    // A red 2 x 2 picture of 24 bits with an operation, stretched over a 100-unit square at x.
    auto red = [](BYTE rop, SHORT x) {
        Payload dib;
        dib.U8(rop).Rect(0, 0, 2, 2).Rect(x, 0, SHORT(x + 100), 100);
        dib.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        for (int row = 0; row < 2; ++row) dib.U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0);
        return dib;
    };
    const std::string path = SaveJob("rops.vane", OnePage([&](VtBuilder& b) {
        b.Record(VTOP_DIB, red(0x33, 0), VtBuilder::kLong);  // NOTSRCCOPY: cyan
        // SRCINVERT over green: yellow, as red XOR green.
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0x00FF00));
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(200, 0, 299, 99));
        b.Record(VTOP_DIB, red(0x66, 200), VtBuilder::kLong);
        // MERGECOPY with a magenta brush: red AND magenta, red.
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0xFF00FF));
        b.Record(VTOP_DIB, red(0xC0, 400), VtBuilder::kLong);
        // A JPEG picture inverted: green becomes magenta.
        Payload jp;
        jp.U8(0x33).Rect(0, 0, 16, 16).Rect(0, 200, 100, 300);
        jp.Raw(Bytes(jpeg.begin(), jpeg.end()));
        b.Record(VTOP_JPEG, jp, VtBuilder::kLong);
        // DSTINVERT over half of a blue square: yellow there, blue beside it.
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0xFF0000));
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(200, 200, 299, 299));
        b.Record(VTOP_PATBLT, Payload().U8(0x55).Rect(200, 200, 249, 299));
    }));
    ASSERT_TRUE(Convert({path}, "rops.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("rops.pdf")), "");
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("rops.pdf"), 1));
    const struct {
        const char* what;
        int x, y;
        COLORREF colour;
    } probes[] = {{"NOTSRCCOPY", 50, 50, RGB(0, 255, 255)},        {"SRCINVERT", 250, 50, RGB(255, 255, 0)},
                  {"MERGECOPY", 450, 50, RGB(255, 0, 0)},          {"an inverted JPEG", 50, 250, RGB(255, 55, 255)},
                  {"DSTINVERT", 225, 250, RGB(255, 255, 0)},       {"beside DSTINVERT", 275, 250, RGB(0, 0, 255)}};
    for (const auto& p : probes)
        EXPECT_TRUE(ColorNear(page.At(p.x + 100, 692 - p.y), p.colour, 12))
            << p.what << ": " << std::hex << page.At(p.x + 100, 692 - p.y);
}

// Records that combine with the page are composed together once a page: one picture an
// area however many of them touch it, whatever is drawn between them, over all else drawn
// there.
TEST_F(ConverterTest, ComposedRecordsMakeOnePictureAnAreaAPage) {
    auto red = [](SHORT x) {
        Payload dib;
        dib.U8(0x66).Rect(0, 0, 2, 2).Rect(x, 0, SHORT(x + 100), 100);  // SRCINVERT
        dib.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        for (int row = 0; row < 2; ++row) dib.U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0);
        return dib;
    };
    const std::string content = ContentOf(OnePage([&](VtBuilder& b) {
        // Two overlapping pictures, a state record between them, and an inverted square
        // apart from them.
        b.Record(VTOP_DIB, red(0), VtBuilder::kLong);
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | 0x00FF00));
        b.Record(VTOP_DIB, red(50), VtBuilder::kLong);
        b.Record(VTOP_PATBLT, Payload().U8(0x55).Rect(200, 0, 299, 99));
        // Drawn over the pictures.
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(60, 40, 89, 59));
        // Once more, under a clip that takes its left quarter.
        b.Record(VTOP_CLIPRECTS, Payload().Rect(0, 0, 25, 100));
        b.Record(VTOP_DIB, red(0), VtBuilder::kLong);
    }));
    ASSERT_EQ(content.find("(conv"), std::string::npos) << content;
    // The two areas.
    EXPECT_EQ(Count(content, " Do"), 2u) << content;
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("content.pdf"), 1));
    const struct {
        const char* what;
        int x, y;
        COLORREF colour;
    } probes[] = {{"inverted twice", 12, 20, RGB(255, 255, 255)},  {"inverted once", 35, 20, RGB(0, 255, 255)},
                  {"both pictures", 75, 20, RGB(255, 255, 255)},   {"drawn over the run", 75, 50, RGB(0, 255, 0)},
                  {"the second picture", 125, 20, RGB(0, 255, 255)}, {"DSTINVERT", 250, 50, RGB(0, 0, 0)},
                  {"outside both", 175, 20, RGB(255, 255, 255)}};
    for (const auto& p : probes)
        EXPECT_TRUE(ColorNear(page.At(p.x + 100, 692 - p.y), p.colour, 12))
            << p.what << ": " << std::hex << page.At(p.x + 100, 692 - p.y);

    // Past 64 separate areas, the rectangle around them all: one picture.
    const std::string many = ContentOf(OnePage([](VtBuilder& b) {
        for (int i = 0; i < 65; ++i) b.Record(VTOP_PATBLT, Payload().U8(0x55).Rect(SHORT(6 * i), 0, SHORT(6 * i + 3), 3));
    }));
    EXPECT_EQ(Count(many, " Do"), 1u) << many;
}

// Pictures combined with the page, each followed by a fill over part of it, a clip between
// them and pictures of the writer's own beneath: the page shows what the renderer draws on a
// bitmap, at the job's resolution and, past the composing budget, in coarser cells.
TEST_F(ConverterTest, ComposedAreasShowWhatTheRendererDraws) {
    auto picture = [](BYTE rop, SHORT left, SHORT top, BYTE shade) {
        Payload dib;
        dib.U8(rop).Rect(0, 0, 2, 2).Rect(left, top, SHORT(left + 200), SHORT(top + 100));
        dib.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        for (int row = 0; row < 2; ++row) dib.U8(shade).U8(0).U8(255).U8(0).U8(255).U8(shade).U8(0).U8(0);
        return dib;
    };
    const std::string path = SaveJob("pairs.vane", OnePage([&](VtBuilder& b) {
        b.Record(VTOP_DIB, picture(0xCC, 0, 50, 90), VtBuilder::kLong);  // the writer's own
        for (int i = 0; i < 4; ++i) {
            b.Record(VTOP_DIB, picture(0x66, 0, 0, BYTE(60 * i)), VtBuilder::kLong);  // SRCINVERT
            b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | DWORD(0x30A000 + 0x28 * i)));
            b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(SHORT(50 * i), 50, SHORT(50 * i + 49), 149));
        }
        b.Record(VTOP_CLIPRECTS, Payload().Rect(0, 0, 100, 300));
        b.Record(VTOP_PATBLT, Payload().U8(0x55).Rect(0, 150, 199, 249));  // DSTINVERT
        b.Record(VTOP_DIB, picture(0x66, 50, 100, 200), VtBuilder::kLong);
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(10, 260, 39, 289));  // under the clip
    }));
    // What the renderer draws: the printable area, one pixel a unit.
    constexpr int kWidth = 412, kHeight = 592;
    CGdiRenderer renderer;
    renderer.xorReduction = FALSE;
    ASSERT_TRUE(renderer.Open(orv::ToWindowsPath(path).c_str(), FALSE, FALSE));
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
    const RECT place{0, 0, kWidth, kHeight};
    ASSERT_TRUE(renderer.DrawPage(0, dc, &place, 2, FALSE, nullptr));
    GdiFlush();
    std::vector<COLORREF> drawn;
    for (int y = 5; y < 300; y += 10)
        for (int x = 5; x < 300; x += 10) drawn.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);

    for (const uint64_t budget : {uint64_t{1} << 30, uint64_t{6000}}) {
        SCOPED_TRACE("a budget of " + std::to_string(budget) + " pixels");
        const bool coarse = budget < 100000;
        converter = std::make_unique<CPdfConverter>();
        converter->composeBudget = budget;
        const std::unique_ptr<PdfDocSettings> settings = MakeSettings();
        ASSERT_TRUE(converter->Convert({PdfConvJob{orv::ToWindowsPath(path), nullptr}}, Windows("pairs.pdf").c_str(),
                                       nullptr, settings.get(), nullptr))
            << converter->GetErrorText();
        EXPECT_EQ(QpdfCheck(Native("pairs.pdf")), "");
        // The writer's own picture, then the two areas over all else; coarse cells make
        // smaller pictures, and the two areas that touch one.
        const std::string content = PageContent(Native("pairs.pdf"));
        EXPECT_EQ(Count(content, " Do"), coarse ? 2u : 3u) << content;
        EXPECT_EQ(Count(ReadFile(Native("pairs.pdf")), "/Width 200\n/Height 100\n"), coarse ? 0u : 1u);
        PageRaster page;
        ASSERT_TRUE(page.Load(Native("pairs.pdf"), 1));
        // Coarse cells may move an edge by a cell: only points far from every edge there.
        size_t i = 0;
        for (int y = 5; y < 300; y += 10)
            for (int x = 5; x < 300; x += 10, ++i) {
                if (coarse && (x % 50 < 10 || x % 50 > 40 || y % 50 < 10 || y % 50 > 40)) continue;
                EXPECT_TRUE(ColorNear(page.At(x + 100.5, 692 - y - 0.5), drawn[i], 12))
                    << x << "," << y << ": " << std::hex << page.At(x + 100.5, 692 - y - 0.5) << " drawn " << drawn[i];
            }
    }
}

TEST_F(ConverterTest, OpaqueTextGetsItsBackground) {
    const std::string path = SaveJob("opaque.vane", OnePage([](VtBuilder& b) {
        b.Font(1, "Arial", -40);
        b.Record(VTOP_TEXTSTATE, Payload().U8(0x80 | 0x40 | 0x20 | 0x08).U32(1).U32(0).U32(0x00FF00).U8(2));
        b.TextRunWide(0, 100, u"Hi", {24, 0});
    }));
    ASSERT_TRUE(Convert({path}, "opaque.pdf")) << converter->GetErrorText();
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("opaque.pdf"), 1));
    // Inside the run's box above the letters: device (10, 66).
    EXPECT_TRUE(ColorNear(page.At(110, 626), RGB(0, 255, 0), 8)) << std::hex << page.At(110, 626);
    const std::string text = RunCommand("pdftotext " + Native("opaque.pdf") + " -").output;
    EXPECT_NE(text.find("Hi"), std::string::npos) << text;
}

// XOR, AND mask, XOR: drawn as one masked draw, the image or shape inside the mask only.
TEST_F(ConverterTest, XorTriplesDrawInsideTheirMaskOnly) {
    // A red bitmap under a mask whose left column is black: only the left half shows.
    Payload image;
    image.U8(0x66).Rect(0, 0, 2, 2).Rect(0, 0, 100, 100);
    image.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
    for (int row = 0; row < 2; ++row) image.U8(0).U8(0).U8(255).U8(0).U8(0).U8(255).U8(0).U8(0);
    Payload mask;
    mask.U8(0x88).Rect(0, 0, 2, 2).Rect(0, 0, 100, 100);
    mask.U32(40).U32(2).U32(2).U16(1).U16(1).U32(0).U32(8).U32(0).U32(0).U32(2).U32(0);
    mask.U32(0x000000).U32(0xFFFFFF).U8(0x40).Zeros(3).U8(0x40).Zeros(3);
    // A red square under a black square mask drawn with the mask pen.
    auto square = [](VtBuilder& b, int from, int to) {
        b.PathEx(VTOP_FILLPATHEX, {{{SHORT(from), SHORT(from)}, {SHORT(to), SHORT(from)}, {SHORT(to), SHORT(to)},
                                    {SHORT(from), SHORT(to)}}});
    };
    const std::string path = SaveJob("xor.vane", OnePage([&](VtBuilder& b) {
        b.Record(VTOP_DIB, image, VtBuilder::kLong);
        b.Record(VTOP_DIB, mask, VtBuilder::kLong);
        b.Record(VTOP_DIB, image, VtBuilder::kLong);
        b.StateDelta(VT_STATE_PENCOLOR | VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(kNull).U32(kRed).U8(7));
        square(b, 200, 300);
        b.StateDelta(VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(VT_COLOR_STOCK | 4).U8(9));
        square(b, 225, 275);
        b.StateDelta(VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(kRed).U8(7));
        square(b, 200, 300);
    }));
    ASSERT_TRUE(Convert({path}, "xor.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("xor.pdf")), "");
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("xor.pdf"), 1));
    const struct {
        int x, y;
        COLORREF colour;
    } probes[] = {{25, 50, RGB(255, 0, 0)}, {75, 50, RGB(255, 255, 255)}, {250, 250, RGB(255, 0, 0)},
                  {210, 210, RGB(255, 255, 255)}, {290, 250, RGB(255, 255, 255)}};
    for (const auto& p : probes)
        EXPECT_TRUE(ColorNear(page.At(p.x + 100, 692 - p.y), p.colour, 8))
            << p.x << "," << p.y << ": " << std::hex << page.At(p.x + 100, 692 - p.y);
}

// A square under each kind of mix, half over a black square and half over the paper: a mix
// that combines with the page shows it as drawn, one that paints a colour of its own or
// leaves the page is written as such.
TEST_F(ConverterTest, ShapesUnderMixesThatCombineWithThePageShowItAsDrawn) {
    constexpr COLORREF black = 0, white = 0xFFFFFF, yellow = RGB(255, 255, 0), blue = RGB(0, 0, 255);
    const struct {
        const char* name;
        BYTE mix;
        COLORREF brush, overBlack, overWhite;
    } cases[] = {
        {"mask pen (a highlighter)", R2_MASKPEN, yellow, black, yellow},
        {"merge pen", R2_MERGEPEN, blue, blue, white},
        {"xor pen", R2_XORPEN, yellow, yellow, blue},
        {"not xor pen", R2_NOTXORPEN, yellow, blue, yellow},
        {"mask not pen", R2_MASKNOTPEN, blue, black, yellow},
        {"not", R2_NOT, yellow, white, black},
        {"mask pen not", R2_MASKPENNOT, yellow, yellow, black},
        {"mask pen, white: the page left", R2_MASKPEN, white, black, white},
        {"merge pen, black: the page left", R2_MERGEPEN, black, black, white},
        {"mask pen, black: black", R2_MASKPEN, black, black, black},
    };
    auto square = [](VtBuilder& b, SHORT left, SHORT right) {
        b.PathEx(VTOP_FILLPATHEX, {{{left, 200}, {right, 200}, {right, 300}, {left, 300}}});
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SaveJob("mix.vane", OnePage([&](VtBuilder& b) {
            b.StateDelta(VT_STATE_PENCOLOR | VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(kNull).U32(VT_COLOR_RGB).U8(13));
            square(b, 200, 300);
            b.StateDelta(VT_STATE_BRUSH | VT_STATE_MIX2, Payload().U32(VT_COLOR_RGB | c.brush).U8(c.mix));
            square(b, 250, 350);
        }));
        ASSERT_TRUE(Convert({path}, "mix.pdf")) << converter->GetErrorText();
        EXPECT_EQ(QpdfCheck(Native("mix.pdf")), "");
        PageRaster page;
        ASSERT_TRUE(page.Load(Native("mix.pdf"), 1));
        const struct {
            int x;
            COLORREF colour;
        } probes[] = {{225, black}, {275, c.overBlack}, {325, c.overWhite}, {375, white}};
        for (const auto& p : probes)
            EXPECT_TRUE(ColorNear(page.At(p.x + 100, 692 - 250), p.colour, 8))
                << "at " << p.x << ": " << std::hex << page.At(p.x + 100, 692 - 250) << ", not " << p.colour;
    }
}

// Path records whose every subpath is empty: no painting or clipping operator without a
// path; the clip record clears the clip as one without subpaths does.
TEST_F(ConverterTest, PathsOfEmptySubpathsPaintAndClipNothing) {
    const std::string content = ContentOf(OnePage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_PENCOLOR | VT_STATE_MIX | VT_STATE_BRUSH, Payload().U32(kRed).U8(13).U32(kBlue));
        b.PathEx(VTOP_STROKEFILLPATHEX, {{}, {}});
        b.PathEx(VTOP_CLIPPATHEX, {{}});
        Square(b, VTOP_FILLPATHEX);
    }));
    ASSERT_EQ(content.find("(conv"), std::string::npos) << content;
    ASSERT_EQ(content.find("(grammar"), std::string::npos) << content;
    EXPECT_EQ(Count(content, "W"), 0u) << content;
    EXPECT_EQ(Count(content, "re\nf"), 1u) << content;
    for (const char* painting : {"b\n", "B\n", "S\n", "s\n"}) EXPECT_EQ(Count(content, painting), 0u) << content;
}

TEST_F(ConverterTest, APageStartsWithTheWhiteBrushOfANewDeviceContext) {
    // The state a device context starts with: GDI's white stock brush.
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
    DeleteDC(dc);

    // A rectangle drawn with the brush the page starts with (only its pen is set) is
    // filled, and its inside comes out white.
    const Bytes job = OnePage([](VtBuilder& b) {
        b.StateDelta(VT_STATE_PENCOLOR, Payload().U32(kRed));
        b.Record(VTOP_SHAPE, Payload().U8(6).Point(0, 0).Point(100, 100));
    });
    const std::string content = ContentOf(job);
    EXPECT_NE(content.find("1 1 1 rg"), std::string::npos) << content;
    EXPECT_EQ(Count(content, "re\nB"), 1u) << content;
    ASSERT_TRUE(Convert({SaveJob("brush.vane", job)}, "brush.pdf")) << converter->GetErrorText();
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("brush.pdf"), 1));
    EXPECT_TRUE(ColorNear(page.At(150, 642), RGB(255, 255, 255))) << std::hex << page.At(150, 642);
}
