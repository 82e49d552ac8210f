// A sample document printed by printdemo, a program of its own, through the graphics
// library: the job file it hands over is read by vtdump and converted by vt2pdf, and the
// PDF is checked with independent readers (pdftotext, pdffonts, pdftoppm).
#include <gtest/gtest.h>
#include <win/file.h>
#include <win/spool.h>
#include <win/spool.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "ProbePrinter.h"

using namespace orv;
using namespace orv::test;

namespace {

// One page rendered by pdftoppm as a binary PPM.
struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    bool Load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string magic;
        int maximum = 0;
        in >> magic >> width >> height >> maximum;
        in.get();
        if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255) return false;
        rgb.resize(size_t(width) * height * 3);
        in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
        return bool(in);
    }
    // The pixel at a point given in 300-dpi device units of the printable area (its
    // origin lies 0.25 inch from the paper's corner), rendered at 30 dpi.
    const unsigned char* At(int x, int y) const {
        int px = (x + 75) / 10, py = (y + 75) / 10;
        return &rgb[(size_t(py) * width + px) * 3];
    }
};

using PrintProbeTest = MachineTest;

TEST_F(PrintProbeTest, TheSampleDocumentReadsBackAndConvertsToTheDrawnPdf) {
    // The printer is set up in the spooler as the setup does it, with the product's
    // driver libraries and a test port.
    int status = -1;
    ASSERT_EQ(AddProbePrinter(machine), "");

    std::u16string file;
    std::string printed;
    std::vector<std::vector<BYTE>> payloads;
    {
        TestDispatcher dispatcher;
        printed = Shell("ORV2_ROOT='" + machine.Root() + "' " ORV_PRINTDEMO " --printer 'Orbisk Probe' --pages 2",
                      &status);
        file = AwaitHandedOver(dispatcher);
        EXPECT_EQ(dispatcher.Codes(), (std::vector<DWORD>{1, 200, 2}));
        payloads = dispatcher.Payloads();
    }
    ASSERT_EQ(status, 0) << printed;
    // The job was registered under the spooler's job id and document name, and the
    // spooler's own job was withdrawn: the job file is the document's only copy.
    ASSERT_FALSE(payloads.empty());
    ASSERT_GE(payloads[0].size(), 22u);
    EXPECT_NE(U32(&payloads[0][4]), 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&payloads[0][18]), "Orbisk sample document");
    EXPECT_STREQ(reinterpret_cast<const char*>(&payloads[0][18]) + std::strlen("Orbisk sample document") + 1,
                 "Orbisk Probe");
    std::u16string probe = u"Orbisk Probe";
    HANDLE printer = nullptr;
    ASSERT_TRUE(OpenPrinterW(probe.data(), &printer, nullptr));
    DWORD needed = 0, jobs = 0;
    EnumJobsW(printer, 0, 16, 1, nullptr, 0, &needed, &jobs);
    EXPECT_EQ(jobs, 0u);
    ClosePrinter(printer);
    std::string spool;
    ASSERT_TRUE(ToNativePath(file, spool));

    std::string dump = Shell(std::string(ORV_VTDUMP) + " '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << dump;
    for (const char* kind : {"VTOP_FONT ", "VTOP_TEXTSTATE", "VTOP_TEXTRUN", "VTOP_STATEDELTA", "VTOP_BRUSH",
                             "VTOP_STROKEPATHEX", "VTOP_STROKEFILLPATHEX", "VTOP_FILLPATHEX", "VTOP_CLIP",
                             "VTOP_DIB", "VTOP_JPEG", "VTOP_TOC", "VTOP_DOCNAME", "VTOP_FONTALIASES",
                             "VTOP_TRAILEREND"})
        EXPECT_NE(dump.find(kind), std::string::npos) << kind << "\n" << dump;
    EXPECT_NE(dump.find("pages: 2"), std::string::npos);
    EXPECT_NE(dump.find("orientation=2"), std::string::npos) << "the second page is landscape";

    std::string pdf = machine.Root() + "/sample.pdf";
    std::string converted = Shell(std::string(ORV_VT2PDF) + " -o '" + pdf + "' '" + spool + "'", &status);
    ASSERT_EQ(status, 0) << converted;
    std::string text = Shell("pdftotext -layout '" + pdf + "' -", &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_NE(text.find("Orbisk sample page 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Serif text at fifty units"), std::string::npos) << text;
    EXPECT_NE(text.find("Orbisk sample page 2 (landscape)"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"), std::string::npos) << text;
    std::string fonts = Shell("pdffonts '" + pdf + "'", &status);
    ASSERT_EQ(status, 0) << fonts;
    EXPECT_NE(fonts.find("Liberation"), std::string::npos) << fonts;
    // Hangul, which the Japanese face lacks, is drawn and embedded from a face that has it.
    if (Shell("fc-list ':charset=d55c:fontformat=TrueType' family", &status).find("WenQuanYi Zen Hei") !=
        std::string::npos) {
        EXPECT_NE(text.find("\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"), std::string::npos) << text;
        EXPECT_NE(fonts.find("WenQuanYi"), std::string::npos) << fonts;
    }

    ASSERT_EQ(Shell("pdftoppm -r 30 -f 1 -l 1 '" + pdf + "' '" + machine.Root() + "/page'", &status), "");
    Image page;
    ASSERT_TRUE(page.Load(machine.Root() + "/page-1.ppm"));
    auto near = [](const unsigned char* p, int r, int g, int b) {
        return std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - b) < 60;
    };
    const unsigned char* inside = page.At(350, 750);  // the blue rectangle
    EXPECT_TRUE(near(inside, 0, 0, 255)) << int(inside[0]) << "," << int(inside[1]) << "," << int(inside[2]);
    const unsigned char* clipped = page.At(350, 1350);  // the clipped fill, inside its ellipse
    EXPECT_TRUE(near(clipped, 0, 0, 255));
    const unsigned char* outside = page.At(120, 1180);  // the same fill, cut off by the clip
    EXPECT_TRUE(near(outside, 255, 255, 255));
    const unsigned char* amber = page.At(1700, 1620);  // the path drawn through the escapes
    EXPECT_TRUE(near(amber, 255, 215, 0)) << int(amber[0]) << "," << int(amber[1]) << "," << int(amber[2]);
    const unsigned char* photo = page.At(1000, 1900);  // the 24-bit bitmap
    EXPECT_FALSE(near(photo, 255, 255, 255));
    const unsigned char* paper = page.At(2200, 3200);
    EXPECT_TRUE(near(paper, 255, 255, 255));

    // The landscape page: the path drawn through the escapes on the page before does not
    // take the place of the clip of a later fill.
    ASSERT_EQ(Shell("pdftoppm -r 30 -f 2 -l 2 '" + pdf + "' '" + machine.Root() + "/page'", &status), "");
    Image landscape;
    ASSERT_TRUE(landscape.Load(machine.Root() + "/page-2.ppm"));
    EXPECT_GT(landscape.width, landscape.height);
    EXPECT_TRUE(near(landscape.At(350, 1350), 0, 0, 255));
    EXPECT_TRUE(near(landscape.At(120, 1180), 255, 255, 255));
}

}  // namespace
