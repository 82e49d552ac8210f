// Fonts as the graphics driver records them: sizes and angles in the transform, and
// TrueType files carried in the job.
#include "ConverterTestSupport.h"

#include <SampleJob.h>

#include <fstream>
#include <iterator>

using namespace orv::test;

namespace {

// A Unicode font record as the driver writes it: lfHeight and lfWidth 0, the size in the
// height and width vectors, the angle in the transform.
Bytes DriverFont(DWORD id, const std::string& face, const float m[4], POINTS h, POINTS w, BYTE clip = 0,
                 const Bytes& faceField = {}) {
    Payload p;
    p.U32(id).U32(0).U32(0).U32(0).U32(0).U32(400);
    p.U8(0).U8(0).U8(0).U8(0).U8(0).U8(clip).U8(0).U8(0);
    Bytes field = faceField;
    for (char c : face) field.push_back(static_cast<BYTE>(c)), field.push_back(0);
    field.resize(64, 0);
    p.Raw(field);
    for (int i = 0; i < 4; ++i) p.F32(m[i]);
    p.Zeros(8).Point(h.x, h.y).Point(w.x, w.y);
    return p;
}

// The rows (PDF y) between which the page has ink inside the box, or {0, 0}.
std::pair<int, int> InkRows(const PageRaster& page, int x0, int x1, int y0, int y1) {
    int low = 0, high = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!ColorNear(page.At(x, y), RGB(255, 255, 255), 60)) {
                if (!low) low = y;
                high = y;
                break;
            }
    return {low, high};
}

Bytes FontData() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(ConverterTest, DriverFontsConvertAtEveryAngleAndWidth) {
    struct Run {
        float m[4];
        POINTS h, w;
        int x, y;
        const char* text;
    } runs[] = {
        {{1, 0, 0, 1}, {0, -36}, {0, 0}, 50, 100, "Upright"},
        {{0, -1, 1, 0}, {-36, 0}, {0, 0}, 60, 600, "Ninety"},
        {{-1, 0, 0, -1}, {0, 36}, {0, 0}, 400, 300, "Turned"},
        {{0, 1, -1, 0}, {36, 0}, {0, 0}, 450, 200, "Seventy"},
        {{1.5f, 0, 0, 1}, {0, -36}, {30, 0}, 150, 500, "Wide"},
    };
    VtBuilder b = PageBuilder();
    DWORD id = 1;
    for (const Run& r : runs) b.Record(VTOP_FONT, DriverFont(id++, "Arial", r.m, r.h, r.w));
    b.toc.fonts = id - 1;
    b.StartPage(1, 1, 612, 792);
    id = 1;
    for (const Run& r : runs) {
        b.TextState(id++);
        std::u16string text(r.text, r.text + std::strlen(r.text));
        b.TextRunWide(r.x, r.y, text, vt::sample::Advances(r.text, 36));
    }
    b.EndPage();
    b.EndDoc();
    const std::string path = SaveJob("driver.vane", b.Finish());
    ASSERT_TRUE(Convert({path}, "driver.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("driver.pdf")), "");
    const std::string text = RunCommand("pdftotext " + Native("driver.pdf") + " -").output;
    for (const Run& r : runs) EXPECT_NE(text.find(r.text), std::string::npos) << r.text << " in " << text;
    EXPECT_EQ(PageContent(Native("driver.pdf")).find(" 0 Tf"), std::string::npos);
    // The upright run's capitals stand about 26 points tall (36 points of Arial) above its
    // baseline at device y 100, PDF y 592.
    PageRaster page;
    ASSERT_TRUE(page.Load(Native("driver.pdf"), 1));
    auto [low, high] = InkRows(page, 153, 168, 560, 640);  // the "U"
    EXPECT_NEAR(low, 592, 2);
    EXPECT_NEAR(high - low, 26, 3);
}

// Format versions 6, 7 and 12 carry a TrueType file in the job; a face that is not
// installed here is embedded from the job's data, and nothing of it stays behind.
TEST_F(ConverterTest, FontsCarriedInTheJobAreEmbeddedFromIt) {
    const Bytes ttf = FontData();
    ASSERT_GT(ttf.size(), 1000u);
    const float upright[4] = {1, 0, 0, 1};
    for (DWORD version : {6u, 7u, 12u}) {
        SCOPED_TRACE(version);
        VtBuilder b(version, true);
        b.toc.resolution = 72;
        b.StartDoc();
        b.FontFile(7, ttf);
        Payload ref;
        ref.U32(7);
        if (version >= 7) ref.U16(0).U16(1).U32(0);
        b.Record(VTOP_FONT, DriverFont(1, "", upright, {0, -24}, {0, 0}, CLIP_EMBEDDED, ref));
        b.toc.fonts = 1;
        b.StartPage(1, 1, 612, 792);
        b.TextState(1);
        b.TextRunWide(50, 100, u"Carried", vt::sample::Advances("Carried", 24, "DejaVu Sans Mono"));
        b.EndPage();
        b.EndDoc();
        const std::string path = SaveJob("carried.vane", b.Finish());
        std::vector<PdfConvJob> jobs = {{orv::ToWindowsPath(path), nullptr}};
        auto settings = MakeSettings();
        CPdfConverter c;
        c.InstalledFaces().Set({"Arial"});
        ASSERT_TRUE(c.Convert(jobs, Windows("carried.pdf").c_str(), nullptr, settings.get(), nullptr))
            << c.GetErrorText();
        const std::string fonts = RunCommand("pdffonts " + Native("carried.pdf")).output;
        EXPECT_NE(fonts.find("+DejaVuSansMono"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find(" yes "), std::string::npos) << fonts;
        const std::string text = RunCommand("pdftotext " + Native("carried.pdf") + " -").output;
        EXPECT_NE(text.find("Carried"), std::string::npos) << text;
    }
}
