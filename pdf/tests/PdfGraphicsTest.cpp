// Content-stream operators: what they write, and how the page renders.
#include "ContentGrammar.h"
#include "PdfTestSupport.h"

#include <cstring>
#include <sstream>
#include <vector>

namespace orv::test {
namespace {

class PdfGraphicsTest : public PdfTest {
protected:
    // Runs draw on one page of a fresh document and returns the decoded content.
    template <typename Draw>
    std::string Content(Draw draw, WORD dpi = 72, LONG width = 300, LONG height = 300) {
        CPdfFile pdf;
        PdfDocSettings settings;
        OpenWithPage(pdf, "g.pdf", settings, width, height, dpi);
        draw(pdf);
        EXPECT_TRUE(pdf.WritePage());
        EXPECT_TRUE(pdf.Close(nullptr, nullptr));
        EXPECT_EQ("", QpdfCheck(Native("g.pdf")));
        std::string content = PageContent(Native("g.pdf"));
        EXPECT_EQ("", CheckContentGrammar(content)) << content;
        return content;
    }

    // A reader's messages without MuPDF's notice that it was built without colour management,
    // which says nothing about the file.
    static std::string WithoutIccNotice(const std::string& output) {
        std::string kept;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);)
            if (line.find("ICC support is not available") == std::string::npos) kept += line + "\n";
        return kept;
    }

    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(PdfGraphicsTest, DrawingRendersAtTheExpectedPixels) {
    const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 128, 0);
    const COLORREF magenta = RGB(255, 0, 255), yellow = RGB(255, 255, 0), cyan = RGB(0, 255, 255);
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    auto square = [](CPdfFile& pdf, double x0, double y0, double x1, double y1) {
        return pdf.MoveTo(x0, y0) && pdf.LineTo(x1, y0) && pdf.LineTo(x1, y1) && pdf.LineTo(x0, y1);
    };
    Content([&](CPdfFile& pdf) {
        // A filled rectangle in device units (y down from the top of the paper).
        pdf.SelectBrush(red);
        RECT r{10, 10, 60, 60};
        ASSERT_TRUE(pdf.FillRectDev(&r));
        // Two squares in one direction: even-odd leaves the inner one empty, non-zero fills it.
        pdf.SelectBrush(blue);
        ASSERT_TRUE(square(pdf, 100, 200, 190, 290) && square(pdf, 120, 220, 170, 270) && pdf.Fill(1));
        pdf.SelectBrush(green);
        ASSERT_TRUE(square(pdf, 200, 200, 290, 290) && square(pdf, 220, 220, 270, 270) && pdf.Fill(2));
        // A dashed wide stroke with butt caps.
        pdf.SetStrokeColor(magenta, 0);
        pdf.SetLineWidth(10, 0);
        pdf.SetLineJoin(1, 0);
        pdf.SetDash(20, 10, 0, 0);
        ASSERT_TRUE(pdf.MoveTo(10, 100) && pdf.LineTo(290, 100) && pdf.Stroke(0));
        pdf.SetDash(0, 0, 0, 0);
        // Projecting caps reach half the width beyond the ends.
        pdf.SetLineCap(2, 0);
        ASSERT_TRUE(pdf.MoveTo(20, 130) && pdf.LineTo(60, 130) && pdf.Stroke(0));
        pdf.SetLineCap(0, 0);
        // A clip: only its inside is painted.
        RECT clip{10, 210, 90, 290};
        ASSERT_TRUE(pdf.SetClipRects(&clip, 1, 2));
        pdf.SelectBrush(yellow);
        ASSERT_TRUE(pdf.FillRect(0, 0, 100, 100));
        ASSERT_TRUE(pdf.ResetClip());
        // Nested saves: after the restores the stream's fill colour is cyan again.
        pdf.SelectBrush(cyan);
        ASSERT_TRUE(pdf.FillRect(110, 10, 30, 30));
        ASSERT_TRUE(pdf.SaveState() && pdf.SaveState());
        pdf.SelectBrush(black);
        ASSERT_TRUE(pdf.FillRect(150, 10, 30, 30));
        ASSERT_TRUE(pdf.RestoreState() && pdf.RestoreState());
        pdf.SelectBrush(cyan);
        ASSERT_TRUE(pdf.FillRect(190, 10, 30, 30));
        // An ellipse, and an outline around it with both fill and stroke.
        pdf.SelectBrush(blue);
        ASSERT_TRUE(pdf.Ellipse(230, 10, 60, 60) && pdf.FillStroke(1, 2));
    });
    PageRaster raster;
    ASSERT_TRUE(raster.Load(Native("g.pdf"), 1));
    ASSERT_EQ(300, raster.Width());
    struct Probe {
        double x, y;
        COLORREF expected;
    } probes[] = {
        {35, 265, red},      {5, 265, white},     {65, 265, white},                          // filled rectangle
        {145, 245, white},   {105, 245, blue},                                               // even-odd
        {245, 245, green},   {205, 245, green},                                              // non-zero
        {20, 100, magenta},  {20, 103, magenta},  {35, 100, white}, {50, 100, magenta},      // dash
        {20, 108, white},    {17, 130, magenta},  {63, 130, magenta}, {67, 130, white},    // caps
        {50, 50, yellow},    {95, 50, white},     {5, 50, white},   {50, 5, white},          // clip
        {125, 25, cyan},     {165, 25, black},    {205, 25, cyan},                           // saves
        {260, 40, blue},     {233, 13, white},                                               // ellipse
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(ColorNear(p.expected, raster.At(p.x, p.y)))
            << "at " << p.x << "," << p.y << ": " << std::hex << raster.At(p.x, p.y);
    }
}

TEST_F(PdfGraphicsTest, StateIsWrittenOnlyWhenItChanges) {
    std::string content = Content([](CPdfFile& pdf) {
        pdf.SelectBrush(RGB(0, 128, 255));
        pdf.FillRect(0, 0, 10, 10);
        pdf.FillRect(20, 0, 10, 10);
        pdf.SetLineWidth(2, 0);
        pdf.MoveTo(0, 50);
        pdf.LineTo(50, 50);
        pdf.Stroke(0);
        pdf.SetLineWidth(3, 0);
        pdf.MoveTo(0, 60);
        pdf.LineTo(50, 60);
        pdf.Stroke(0);
    });
    EXPECT_EQ(1u, Count(content, " rg ")) << content;
    EXPECT_NE(std::string::npos, content.find("0 0.5 1 rg 0 0 10 10 re f\n20 0 10 10 re f\n")) << content;
    EXPECT_NE(std::string::npos, content.find("2 w 0 50 m\n")) << content;
    EXPECT_NE(std::string::npos, content.find("S\n3 w 0 60 m\n")) << content;
}

// Rectangles filled in turn in one fill that abut in a row or a column are written as the
// one rectangle they make, so that a reader draws no seam where they meet and still puts the
// rectangle's edges on its pixels; others stay fills of their own, the first stretched under
// one of another solid colour that abuts it; whatever else is written fills the rectangle
// held first.
TEST_F(PdfGraphicsTest, AbuttingRectanglesOfOneFillAreOneRectangle) {
    struct Case {
        const char* between;  // the two rectangles
        void (*draw)(CPdfFile&);
        double x, y;  // the second rectangle's corner; the first's is 0 0, each 10 x 10
        const char* expected;
    };
    const Case cases[] = {
        {"nothing, to the right", [](CPdfFile&) {}, 10, 0, "1 0 0 rg 0 0 20 10 re f"},
        {"nothing, to the left", [](CPdfFile&) {}, -10, 0, "1 0 0 rg -10 0 20 10 re f"},
        {"nothing, above", [](CPdfFile&) {}, 0, 10, "1 0 0 rg 0 0 10 20 re f"},
        {"nothing, a gap between", [](CPdfFile&) {}, 12, 0, "1 0 0 rg 0 0 10 10 re f\n12 0 10 10 re f"},
        {"nothing, a corner touching", [](CPdfFile&) {}, 10, 10, "1 0 0 rg 0 0 10 10 re f\n10 10 10 10 re f"},
        // Rectangles that share a stretch of a side are one outline, with no edge between them.
        {"nothing, half a row lower", [](CPdfFile&) {}, 10, 5,
         "1 0 0 rg 0 0 m\n10 0 l\n10 5 l\n20 5 l\n20 15 l\n10 15 l\n10 10 l\n0 10 l\nh\nf"},
        {"the colour selected again", [](CPdfFile& pdf) { pdf.SelectBrush(RGB(255, 0, 0)); }, 10, 0,
         "1 0 0 rg 0 0 20 10 re f"},
        // Another colour is painted over the first stretched under it, where they abut only.
        {"another colour", [](CPdfFile& pdf) { pdf.SelectBrush(RGB(0, 0, 255)); }, 10, 0,
         "1 0 0 rg 0 0 20 10 re f\n0 0 1 rg 10 0 10 10 re f"},
        {"another colour, below", [](CPdfFile& pdf) { pdf.SelectBrush(RGB(0, 0, 255)); }, 0, -10,
         "1 0 0 rg 0 -10 10 20 re f\n0 0 1 rg 0 -10 10 10 re f"},
        {"another colour, a gap between", [](CPdfFile& pdf) { pdf.SelectBrush(RGB(0, 0, 255)); }, 12, 0,
         "1 0 0 rg 0 0 10 10 re f\n0 0 1 rg 12 0 10 10 re f"},
        {"a pattern", [](CPdfFile& pdf) { pdf.SetFillPattern(1, kPdfNoColor, 0); }, 10, 0,
         "1 0 0 rg 0 0 10 10 re f\n/Pattern cs /P1 scn 10 0 10 10 re f"},
        {"a stroke", [](CPdfFile& pdf) { ASSERT_TRUE(pdf.MoveTo(0, 50) && pdf.LineTo(50, 50) && pdf.Stroke(0)); }, 10, 0,
         "1 0 0 rg 0 0 10 10 re f\n0 50 m\n50 50 l\nS\n10 0 10 10 re f"},
        {"a save", [](CPdfFile& pdf) { ASSERT_TRUE(pdf.SaveState()); }, 10, 0,
         "1 0 0 rg 0 0 10 10 re f\nq 10 0 10 10 re f\nQ "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        const std::string content = Content([&](CPdfFile& pdf) {
            pdf.SelectBrush(RGB(255, 0, 0));
            ASSERT_TRUE(pdf.FillRect(0, 0, 10, 10));
            c.draw(pdf);
            ASSERT_TRUE(pdf.FillRect(c.x, c.y, 10, 10));
        });
        EXPECT_EQ(content, c.expected);
    }
}

TEST_F(PdfGraphicsTest, RectanglesThatTouchOnlyAnEarlierOneAreInItsOutline) {
    // The third touches the first alone, which the second touched already.
    const std::string content = Content([&](CPdfFile& pdf) {
        pdf.SelectBrush(RGB(0, 0, 0));
        ASSERT_TRUE(pdf.FillRect(0, 0, 10, 10));
        ASSERT_TRUE(pdf.FillRect(10, 5, 10, 10));
        ASSERT_TRUE(pdf.FillRect(-5, -10, 10, 10));
        ASSERT_TRUE(pdf.FillRect(40, 40, 10, 10));  // apart
    });
    EXPECT_EQ(content, "40 40 10 10 re f\n-5 -10 m\n5 -10 l\n5 0 l\n10 0 l\n10 5 l\n20 5 l\n20 15 l\n"
                       "10 15 l\n10 10 l\n0 10 l\n0 0 l\n-5 0 l\nh\nf");
}

TEST_F(PdfGraphicsTest, DashForms) {
    struct Case {
        std::vector<double> lengths;
        double phase;
        const char* written;
    } cases[] = {
        {{5, 0}, 2, "[] 0 d "},  // no gaps: a solid line whatever on and phase say
        {{4, 0, 3, 0}, 1, "[] 0 d "},
        {{3, 3}, 0, "[3] 0 d "},
        {{6, 2}, 1.5, "[6 2] 1.5 d "},
        // A dash or gap of length 0 keeps its place.
        {{20, 10, 0, 10}, 0, "[20 10 0 10] 0 d "},
        {{20, 0, 10, 10}, 0, "[20 0 10 10] 0 d "},
        {{3, 1, 3}, 0, "[3 1 3] 0 d "},
    };
    for (const Case& c : cases) {
        std::string content = Content([&](CPdfFile& pdf) {
            pdf.SetDash(7, 7, 0, 0);  // something else first, so that the case is written
            pdf.MoveTo(0, 0);
            pdf.LineTo(10, 10);
            pdf.Stroke(0);
            pdf.SetDashPattern(c.lengths.data(), static_cast<int>(c.lengths.size()), c.phase, 0);
            pdf.MoveTo(0, 0);
            pdf.SetDash(1, 1, 0, 0);  // inside the path: waits for the next one
            pdf.LineTo(10, 10);
            pdf.Stroke(0);
        });
        EXPECT_NE(std::string::npos, content.find(std::string("S\n") + c.written + "0 0 m\n10 10 l\nS")) << content;
    }
}

TEST_F(PdfGraphicsTest, DeviceUnitsBecomePointsFromThePaperBottom) {
    std::string content = Content(
        [](CPdfFile& pdf) {
            RECT r{100, 100, 200, 150};
            pdf.RectangleDev(&r, 1);
            pdf.Fill(2);
            POINT p{300, 3300};
            pdf.MoveToDev(&p);
            pdf.LineToDev(&p);
            pdf.Stroke(0);
        },
        300, 2550, 3300);
    EXPECT_NE(std::string::npos, content.find("24 756 24 12 re\nf\n")) << content;
    EXPECT_NE(std::string::npos, content.find("72 0 m\n")) << content;
}

TEST_F(PdfGraphicsTest, PatternFillsSwitchTheirColourSpace) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "p.pdf", settings);
    pdf.SetFillPattern(1, kPdfNoColor, 0);
    pdf.FillRect(0, 0, 1, 1);
    pdf.SetFillPattern(2, RGB(255, 0, 0), 0);
    pdf.FillRect(0, 0, 1, 1);
    pdf.SelectBrush(RGB(0, 0, 0));
    pdf.FillRect(0, 0, 1, 1);
    pdf.SetFillPattern(3, RGB(0, 0, 255), 0);
    pdf.FillRect(0, 0, 1, 1);
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string content = PageContent(Native("p.pdf"));
    EXPECT_NE(std::string::npos, content.find("/Pattern cs /P1 scn 0 0 1 1 re f\n"
                                              "/CS1 cs 1 0 0 /P2 scn 0 0 1 1 re f\n"
                                              "0 0 0 rg 0 0 1 1 re f\n"
                                              "/CS1 cs 0 0 1 /P3 scn 0 0 1 1 re f"))
        << content;
    std::string file = ReadFile(Native("p.pdf"));
    EXPECT_NE(std::string::npos, file.find("/ColorSpace << /CS1 ")) << file;
    EXPECT_NE(std::string::npos, file.find("[/Pattern /DeviceRGB]")) << file;
}

TEST_F(PdfGraphicsTest, FillRectWithBrushKeepsTheSelectedBrush) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "b.pdf", settings);
    pdf.SetFillPattern(4, RGB(1, 2, 3), 0);
    pdf.SelectBrush(RGB(9, 9, 9));
    pdf.SetFillPattern(4, RGB(1, 2, 3), 0);
    RECT r{0, 0, 10, 10};
    ASSERT_TRUE(pdf.FillRectWithBrush(&r, RGB(255, 0, 0)));
    EXPECT_EQ(4, pdf.GetRequestedState().pattern);
    EXPECT_EQ(RGB(1, 2, 3), pdf.GetRequestedState().patternColor);
    EXPECT_EQ(RGB(9, 9, 9), pdf.GetRequestedState().brushColor);
    EXPECT_EQ(RGB(255, 0, 0), pdf.GetWrittenState().fillColor);
    pdf.Abort();
}

TEST_F(PdfGraphicsTest, PathsAndSavesEndAnOpenTextObject) {
    std::string content = Content([](CPdfFile& pdf) {
        ASSERT_TRUE(pdf.BeginText(1));
        ASSERT_TRUE(pdf.MoveTo(1, 1) && pdf.LineTo(2, 2) && pdf.Stroke(0));
        pdf.BeginText(0);  // asked for, never written: the rectangle is no text
        RECT r{0, 0, 5, 5};
        ASSERT_TRUE(pdf.FillRectDev(&r));
        ASSERT_TRUE(pdf.BeginText(1));
        ASSERT_TRUE(pdf.SaveState());
        ASSERT_TRUE(pdf.RestoreState());
    });
    EXPECT_EQ(0u, content.find("BT\nET\n1 1 m\n")) << content;
    EXPECT_EQ(2u, Count(content, "BT\n")) << content;
}

// A path left open ends unpainted before text, a rectangle filled on its own or an image;
// painting and clipping without a path write nothing. Both renderers take the page without
// a word about its content.
TEST_F(PdfGraphicsTest, AnOpenPathEndsBeforeOtherDrawingAndNoPathPaintsNothing) {
    std::string content = Content([](CPdfFile& pdf) {
        pdf.SelectBrush(RGB(255, 0, 0));
        ASSERT_TRUE(pdf.MoveTo(10, 10) && pdf.LineTo(50, 50));
        LOGFONTA font{};
        std::strcpy(font.lfFaceName, "Arial");
        font.lfHeight = -12;
        const int index = pdf.AddFont(&font, 0, nullptr);
        ASSERT_GE(index, 0);
        ASSERT_TRUE(pdf.SelectFontScaled(index, 12, 0, nullptr, nullptr));
        const POINT at{20, 100};
        ASSERT_TRUE(pdf.TextOutAnsi(&at, "Hi", nullptr));
        ASSERT_TRUE(pdf.MoveTo(10, 10) && pdf.LineTo(50, 50));
        pdf.SelectBrush(RGB(0, 0, 255));
        ASSERT_TRUE(pdf.FillRect(100, 100, 50, 50));
        ASSERT_TRUE(pdf.Fill(1) && pdf.Stroke(1) && pdf.FillStroke(1, 2));
        ASSERT_TRUE(pdf.BeginClipPath() && pdf.ClipPath(2));
        ASSERT_TRUE(pdf.ClipPath(1));
    });
    // Each unpainted path ends with "n" before the text object and before the rectangle,
    // which gets its own colour; the clip without a path leaves only its save.
    EXPECT_EQ("1 0 0 rg 10 10 m\n50 50 l\nn\nBT\n/F1 12 Tf\n0 0 0 rg 20 200 TD (Hi) Tj\nET\n"
              "1 0 0 rg 10 10 m\n50 50 l\nn\n0 0 1 rg 100 100 50 50 re f\nq Q ",
              content);
    PageRaster raster;
    ASSERT_TRUE(raster.Load(Native("g.pdf"), 1));
    EXPECT_TRUE(ColorNear(RGB(0, 0, 255), raster.At(125, 125))) << raster.At(125, 125);
    const std::string file = "'" + Native("g.pdf") + "'";
    for (const std::string& command :
         {"pdftoppm -r 20 " + file + " '" + Native("p") + "'", "mutool draw -q -o '" + Native("p.png") + "' " + file}) {
        const CommandResult run = RunCommand(command + " 2>&1");
        EXPECT_EQ(0, run.status) << command;
        EXPECT_EQ("", WithoutIccNotice(run.output)) << command;
    }
}

TEST_F(PdfGraphicsTest, SavesBeyondFourAndSurplusRestoresStayBalanced) {
    std::string content = Content([](CPdfFile& pdf) {
        for (int i = 0; i < 6; ++i) {
            pdf.SelectBrush(RGB(i * 40, 0, 0));
            ASSERT_TRUE(pdf.FillRect(i, 0, 1, 1));
            ASSERT_TRUE(pdf.SaveState());
        }
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(pdf.RestoreState());
        EXPECT_EQ(0, pdf.GetSaveDepth());
        // The stream is back at the state of the first save: black, so no colour is written.
        pdf.SelectBrush(RGB(0, 0, 0));
        ASSERT_TRUE(pdf.FillRect(9, 9, 1, 1));
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(pdf.SaveState());
    });
    EXPECT_EQ(11u, Count(content, "q ")) << content;
    EXPECT_EQ(11u, Count(content, "Q ")) << content;
    EXPECT_NE(std::string::npos, content.find("Q Q Q Q Q Q 9 9 1 1 re f\n")) << content;
}

TEST_F(PdfGraphicsTest, ClipsReplaceEachOther) {
    std::string content = Content([](CPdfFile& pdf) {
        RECT two[2] = {{0, 0, 10, 10}, {20, 20, 30, 30}};
        ASSERT_TRUE(pdf.SetClipRects(two, 2, 1));
        ASSERT_TRUE(pdf.BeginClipPath());
        ASSERT_TRUE(pdf.Ellipse(0, 0, 90, 90));
        ASSERT_TRUE(pdf.ClipPath(2));
        ASSERT_TRUE(pdf.FillRect(0, 0, 300, 300));
        ASSERT_TRUE(pdf.ResetClip());
        ASSERT_TRUE(pdf.ResetClip());  // no clip in force: nothing written
    });
    EXPECT_EQ(0u, content.find("q 0 300 m\n10 300 l\n10 290 l\n0 290 l\n20 280 m\n")) << content;
    EXPECT_NE(std::string::npos, content.find("h W* n\nQ q 90 45 m\n")) << content;
    EXPECT_EQ(3u, Count(content, "q ")) << content;
}

}  // namespace
}  // namespace orv::test
