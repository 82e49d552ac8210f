// Pages drawn by the renderer against the same pages of the PDF the converter makes of
// the job, rasterised by an independent reader (pdftoppm) at 72 dpi: both must show the
// same shapes, fills, clips and bitmaps; text differs only by anti-aliasing and by the
// whole-pixel advances of device fonts.
#include <win/wstring.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "RendererTestSupport.h"
#include "SampleJob.h"
#include "Programs.h"
#include "TestMachine.h"

using renderer::test::MemoryCanvas;
using renderer::test::RendererApi;

namespace {

struct Raster {
    int width = 0, height = 0;
    std::string rgb;
};

// A binary PPM ("P6", maximum 255) as pdftoppm writes it.
bool ReadPpm(const std::string& path, Raster& out) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    if (!(in >> magic >> out.width >> out.height >> max) || magic != "P6" || max != 255) return false;
    in.get();
    out.rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return out.rgb.size() >= size_t(out.width) * out.height * 3;
}

// The share of the pixels inked in either raster (not white) whose colour differs in any
// channel by more than `threshold`.
double DifferingShare(const Raster& pdf, const MemoryCanvas& drawn, int threshold) {
    const int w = std::min(pdf.width, drawn.width()), h = std::min(pdf.height, drawn.height());
    long differ = 0, inked = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(pdf.rgb.data()) + (size_t(y) * pdf.width + x) * 3;
            const COLORREF c = drawn.Pixel(x, y);
            inked += (p[0] & p[1] & p[2]) != 255 || (c & 0xFFFFFF) != 0xFFFFFF;
            if (std::abs(p[0] - int(GetRValue(c))) > threshold || std::abs(p[1] - int(GetGValue(c))) > threshold ||
                std::abs(p[2] - int(GetBValue(c))) > threshold)
                ++differ;
        }
    return inked ? double(differ) / double(inked) : 0.0;
}

class RendererAgainstPdf : public orv::test::MachineTest {
protected:
    // Converts the job with vt2pdf, rasterises the PDF with pdftoppm, draws every page
    // through the library and compares; the shares go to `shares`, one per page.
    void Compare(const std::vector<BYTE>& job, int dpi, std::vector<double>& shares) {
        RendererApi api;
        ASSERT_TRUE(api.Load());
        const std::string vane = machine.DriveC("job.vane"), pdf = machine.DriveC("job.pdf");
        orv::test::TestMachine::WriteFile(vane, std::string(job.begin(), job.end()));
        const std::string prefix = machine.DriveC("page");
        const std::string convert = orv::test::ProgramBeside("vt2pdf") + " -o '" + pdf + "' '" + vane + "' > /dev/null";
        ASSERT_EQ(std::system(convert.c_str()), 0);
        ASSERT_EQ(std::system(("pdftoppm -r " + std::to_string(dpi) + " '" + pdf + "' '" + prefix + "'").c_str()), 0);
        void* h = api.OpenFile("C:\\job.vane", FALSE, FALSE);
        ASSERT_NE(h, nullptr);
        const DWORD pages = api.GetNumPages(h, TRUE);
        for (DWORD page = 0; page < pages; ++page) {
            Raster raster;
            const std::string name = prefix + "-" + std::to_string(page + 1) + ".ppm";
            ASSERT_TRUE(ReadPpm(name, raster)) << name;
            RECT paper;
            api.GetPaperRect(h, page, &paper);
            MemoryCanvas canvas(raster.width, raster.height);
            RECT dest{0, 0, MulDiv(paper.right, dpi, 600), MulDiv(paper.bottom, dpi, 600)};
            EXPECT_TRUE(api.DrawPage(h, page, canvas.dc(), &dest, 1, FALSE, nullptr)) << "page " << page + 1;
            shares.push_back(DifferingShare(raster, canvas, 96));
        }
        api.CloseFile(h);
    }
};

TEST_F(RendererAgainstPdf, SampleJobPagesAgree) {
    vt::sample::SampleOptions options;
    options.pages = 4;
    std::vector<double> shares;
    Compare(vt::sample::MakeSampleJob(options), 72, shares);
    ASSERT_EQ(shares.size(), 4u);
    // Of the pixels inked on either side, text pages (odd) differ by glyph edges and the
    // whole-pixel advances of device fonts; figure pages (even) by outline edges only.
    for (size_t i = 0; i < shares.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_LT(shares[i], i % 2 ? 0.06 : 0.4);
    }
}

TEST_F(RendererAgainstPdf, BuilderSampleJobsAgree) {
    // The reader's fixture job in its stored and compressed forms. Its second page draws a
    // rectangle in the initial state, whose white brush the PDF leaves black (the PDF's
    // own initial fill colour), so the first page alone is compared.
    for (int codec : {0, 2}) {
        std::vector<double> shares;
        Compare(vt::test::SampleJob(12, true, codec), 300, shares);
        ASSERT_EQ(shares.size(), 2u);
        EXPECT_LT(shares[0], 0.02) << "codec " << codec;
    }
}

}  // namespace

namespace {

class RendererPages : public orv::test::MachineTest {};

TEST_F(RendererPages, DrawingPageAfterPageLeavesNoObjectBehind) {
    RendererApi api;
    ASSERT_TRUE(api.Load());
    vt::sample::SampleOptions options;
    options.pages = 24;
    const std::vector<BYTE> job = vt::sample::MakeSampleJob(options);
    orv::test::TestMachine::WriteFile(machine.DriveC("long.vane"), std::string(job.begin(), job.end()));
    void* h = api.OpenFile("C:\\long.vane", FALSE, FALSE);
    ASSERT_NE(h, nullptr);
    MemoryCanvas canvas(794, 1123);  // A4 at 96 dpi
    RECT dest{0, 0, 794, 1123};
    ASSERT_TRUE(api.DrawPage(h, 0, canvas.dc(), &dest, 1, FALSE, nullptr));
    const size_t objects = renderer::test::GdiObjectCount();
    for (DWORD page = 0; page < api.GetNumPages(h, TRUE); ++page) {
        ASSERT_TRUE(api.DrawPage(h, page, canvas.dc(), &dest, 1, FALSE, nullptr)) << "page " << page + 1;
        EXPECT_EQ(renderer::test::GdiObjectCount(), objects) << "after page " << page + 1;
    }
    api.CloseFile(h);
}

TEST_F(RendererPages, VtrenderWritesPngImagesInItsOwnProcess) {
    vt::sample::SampleOptions options;
    options.pages = 2;
    const std::vector<BYTE> job = vt::sample::MakeSampleJob(options);
    const std::string vane = machine.DriveC("job.vane");
    orv::test::TestMachine::WriteFile(vane, std::string(job.begin(), job.end()));
    const std::string out = machine.DriveC("page-%d.png");
    const std::string vtrender = orv::test::ProgramBeside("vtrender");
    ASSERT_EQ(std::system((vtrender + " --dpi 50 '" + vane + "' '" + out + "'").c_str()), 0);
    for (int page = 1; page <= 2; ++page) {
        const std::string png = orv::test::TestMachine::ReadFile(machine.DriveC("page-" + std::to_string(page) + ".png"));
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png.substr(1, 3), "PNG");
        auto u32 = [&](size_t at) {
            return (unsigned char)png[at] << 24 | (unsigned char)png[at + 1] << 16 | (unsigned char)png[at + 2] << 8 |
                   (unsigned char)png[at + 3];
        };
        EXPECT_EQ(u32(16), unsigned(MulDiv(4960, 50, 600)));  // IHDR width and height
        EXPECT_EQ(u32(20), unsigned(MulDiv(7016, 50, 600)));
    }
    // A page beyond the job fails, and says so.
    const std::string beyond = vtrender + " --page 3 '" + vane + "' '" + machine.DriveC("x.png") + "' 2>/dev/null";
    EXPECT_NE(std::system(beyond.c_str()), 0);
}

}  // namespace
