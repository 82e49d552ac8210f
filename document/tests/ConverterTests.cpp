// The conversion driver: a sample job through the independent readers, jobs and pages in
// order, viewer settings, stop requests, and bad spool files that fail without output.
#include "ConverterTestSupport.h"
#include "Programs.h"

#include <functional>

#include <RegistryKey.h>
#include <SampleJob.h>

#include <algorithm>
#include <csignal>
#include <fstream>

#include <sys/resource.h>

using namespace orv::test;

namespace {

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

TEST_F(ConverterTest, SampleJobPassesTheReadersAndDrawsWhereItsRecordsSay) {
    vt::sample::SampleOptions options;
    options.pages = 4;
    const std::string job = SaveJob("sample.vane", vt::sample::MakeSampleJob(options));
    ASSERT_TRUE(Convert({job}, "sample.pdf")) << converter->GetErrorText();
    const std::string pdf = Native("sample.pdf");
    EXPECT_EQ(QpdfCheck(pdf), "");
    EXPECT_EQ(InfoValue(pdf, "Pages"), "4");
    for (int page = 1; page <= 4; ++page) EXPECT_EQ(CheckContentGrammar(PageContent(pdf, page)), "") << page;
    const std::string text = RunCommand("pdftotext " + pdf + " -").output;
    for (const char* line : {"Chapter 1", "1.2 Pack my box with five dozen liquor jugs.", "Figures 2", "Chapter 3"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    // Page 2 at 600 dpi: device (x, y) is the point ((x + 100) * 0.12, (7016 - 100 - y) * 0.12).
    PageRaster page;
    ASSERT_TRUE(page.Load(pdf, 2));
    auto at = [&](int x, int y) { return page.At((x + 100) * 0.12, (6916 - y) * 0.12); };
    EXPECT_TRUE(ColorNear(at(800, 900), RGB(0, 0, 255))) << std::hex << at(800, 900);    // rectangle
    EXPECT_TRUE(ColorNear(at(2300, 900), RGB(0, 192, 0))) << std::hex << at(2300, 900);  // ellipse
    EXPECT_TRUE(ColorNear(at(600, 1700), RGB(0, 128, 128))) << std::hex << at(600, 1700);  // clipped fill
    EXPECT_TRUE(ColorNear(at(1500, 1700), RGB(255, 255, 255))) << std::hex << at(1500, 1700);  // outside the clip
    EXPECT_FALSE(ColorNear(at(800, 3000), RGB(255, 255, 255), 20));   // bitmap
    EXPECT_FALSE(ColorNear(at(2300, 3000), RGB(255, 255, 255), 20));  // JPEG
    EXPECT_EQ(converter->GetProgress().state, 2);
}

TEST_F(ConverterTest, JobsFollowInOrderWithBlankAndDeletedPages) {
    VtBuilder b = PageBuilder();
    b.StartPage(1, 1, 612, 792);
    b.EndPage();
    b.BlankPage();
    b.StartPage(1, 1, 612, 792);
    b.EndPage();
    b.toc.pages.back().flags |= VT_PAGE_DELETED;
    b.EndDoc();
    const std::string first = SaveJob("first.vane", b.Finish());
    // An empty job still gives one page.
    VtBuilder e = PageBuilder();
    e.EndDoc();
    const std::string empty = SaveJob("empty.vane", e.Finish());
    ASSERT_TRUE(Convert({first, empty}, "jobs.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("jobs.pdf")), "");
    EXPECT_EQ(InfoValue(Native("jobs.pdf"), "Pages"), "3");
}

TEST_F(ConverterTest, InitialPageCountsFromZero) {
    vt::sample::SampleOptions options;
    options.mixed = false;
    const std::string job = SaveJob("three.vane", vt::sample::MakeSampleJob(options));
    auto settings = MakeSettings();
    settings->ViewerInitialPage = 1;
    ASSERT_TRUE(Convert({job}, "initial.pdf", settings.get())) << converter->GetErrorText();
    // The open action names the second page.
    const std::string pages = RunCommand("qpdf --show-pages " + Native("initial.pdf")).output;
    const size_t at = pages.find("page 2: ");
    ASSERT_NE(at, std::string::npos) << pages;
    const std::string second = pages.substr(at + 8, pages.find(" R", at) - at - 8);
    const std::string raw = ReadFile(Native("initial.pdf"));
    const size_t action = raw.find("/OpenAction ");
    ASSERT_NE(action, std::string::npos);
    const int object = std::atoi(raw.c_str() + action + 12);
    const size_t body = raw.find("\n" + std::to_string(object) + " 0 obj");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(raw.compare(raw.find('[', body) + 1, second.size() + 2, second + " R"), 0)
        << raw.substr(body, 60) << " vs " << second;
}

TEST_F(ConverterTest, MergedLinesKeepEveryCharacter) {
    // Two records of 200 characters on one baseline of a wide paper: no character is lost,
    // however the reader merges or splits the line.
    std::string first(199, 'a'), second(199, 'b');
    first += 'X';
    second += 'Y';
    VtBuilder b = PageBuilder();
    b.Font(1, "Arial", -4);
    b.StartPage(1, 1, 2400, 792);
    b.TextState(1);
    const std::vector<SHORT> a1 = vt::sample::Advances(first, 4), a2 = vt::sample::Advances(second, 4);
    int width = 0;
    for (SHORT w : a1) width += w;
    b.TextRunWide(0, 100, std::u16string(first.begin(), first.end()), a1);
    b.TextRunWide(width + 2, 100, std::u16string(second.begin(), second.end()), a2);
    b.EndPage();
    b.EndDoc();
    const std::string job = SaveJob("long.vane", b.Finish());
    ASSERT_TRUE(Convert({job}, "long.pdf")) << converter->GetErrorText();
    const std::string text = RunCommand("pdftotext " + Native("long.pdf") + " -").output;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'a'), 199) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), 'b'), 199) << text;
    EXPECT_NE(text.find('Y'), std::string::npos) << text;
}

TEST_F(ConverterTest, AbsurdFontHeightsConvertOrFailCleanly) {
    // Heights from a damaged file: the device arithmetic stays inside its range, and a
    // conversion that fails leaves no PDF.
    for (LONG height : {-2000000000L, 2000000000L}) {
        VtBuilder b = PageBuilder();
        b.Font(1, "Arial", height);
        b.StartPage(1, 1, 612, 792);
        b.TextState(1);
        b.TextRunWide(10, 100, u"Hi", vt::sample::Advances("Hi", 4));
        b.EndPage();
        b.EndDoc();
        const std::string job = SaveJob("huge.vane", b.Finish());
        if (!Convert({job}, "huge.pdf")) EXPECT_FALSE(std::ifstream(Native("huge.pdf")).good()) << height;
        else EXPECT_EQ("", QpdfCheck(Native("huge.pdf"))) << height;
    }
}

TEST_F(ConverterTest, BadSpoolFilesFailWithTheReadersErrorAndKeepTheirInput) {
    const Bytes good = vt::sample::MakeSampleJob({});
    Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    Bytes garbage = {'n', 'o', 't', ' ', 'a', ' ', 's', 'p', 'o', 'o', 'l'};
    auto page = [](const std::function<void(VtBuilder&)>& draw, bool endPage = true) {
        VtBuilder b = PageBuilder();
        b.StartPage(1, 1, 612, 792);
        draw(b);
        if (endPage) b.EndPage();
        b.EndDoc();
        return b;
    };
    // A path whose subpath announces more points than the record holds.
    VtBuilder p = page([](VtBuilder& b) {
        b.Record(VTOP_FILLPATHEX, Payload().U8(0).U8(1).U8(0x0B).U8(200).Point(1, 1).Point(2, 2));
    });
    // A table of contents without a resolution.
    VtBuilder r = page([](VtBuilder&) {});
    r.toc.resolution = 0;
    // A bitmap whose header claims more rows than the record holds.
    VtBuilder d = page([](VtBuilder& b) {
        Payload dib;
        dib.U8(0xCC).Rect(0, 0, 2, 2).Rect(0, 0, 100, 100);
        dib.U32(40).U32(2).U32(5000).U16(1).U16(24).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0).Zeros(16);
        b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    });
    // A shape of an unknown sub-type.
    VtBuilder shape = page([](VtBuilder& b) { b.Record(VTOP_SHAPE, Payload().U8(9).Point(0, 0).Point(9, 9)); });
    // A page that runs into the end of the document, and one that runs into the next page.
    VtBuilder open = page([](VtBuilder& b) { b.Record(VTOP_CLIPRESET); }, false);
    VtBuilder runOn = PageBuilder();
    runOn.StartPage(1, 1, 612, 792);
    runOn.StartPage(1, 1, 612, 792);
    runOn.EndPage();
    runOn.EndDoc();
    // A brush reference that leads to a font record.
    VtBuilder brush = PageBuilder();
    brush.toc.flags = VT_TOC_OFFSET_IDS;
    const DWORD fontAt = brush.Font(VT_ID_IS_OFFSET | brush.Offset(), "Arial");
    brush.StartPage(1, 1, 612, 792);
    brush.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_ID_IS_OFFSET | fontAt));
    brush.EndPage();
    brush.EndDoc();
    // A version-8 file without a table of contents.
    VtBuilder noToc(8, true);
    noToc.StartDoc();
    noToc.EndDoc();
    Bytes noTocBytes = noToc.Finish(VtBuilder::kTrailerChain);
    noTocBytes.resize(noToc.Offset() - 0);  // cut the trailer
    noTocBytes.insert(noTocBytes.end(), {0, 0, 0, 0});
    const struct {
        const char* name;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"truncated", truncated, "trailer offset lies outside the file"},
        {"garbage", garbage, "signature"},
        {"badpath", p.Finish(), "path is cut short"},
        {"noresolution", r.Finish(), "no resolution"},
        {"baddib", d.Finish(), "DIB"},
        {"shape", shape.Finish(), "sub-type 9 is unknown"},
        {"openpage", open.Finish(), "page 1 has no end record"},
        {"runon", runOn.Finish(), "page 1 has no end record"},
        {"brushfont", brush.Finish(), "the brush"},
        {"signature", Bytes{'V', 'A', 'N', 'E'}, "missing or incorrect version number"},
        {"empty", Bytes{}, "the file is empty"},
        {"notoc", noTocBytes, "no table of contents"},
    };
    for (const auto& c : cases) {
        const std::string job = SaveJob(std::string(c.name) + ".vane", c.bytes);
        EXPECT_FALSE(Convert({SaveJob("ok.vane", good), job}, "bad.pdf")) << c.name;
        const std::string error = converter->GetErrorText();
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // The job by the path its user knows, not by the converter's "Z:\...".
        EXPECT_NE(error.find(job), std::string::npos) << c.name << ": " << error;
        EXPECT_FALSE(Exists(Native("bad.pdf"))) << c.name;
        const std::string kept = ReadFile(job);
        EXPECT_EQ(Bytes(kept.begin(), kept.end()), c.bytes) << c.name;
    }
}

// A PDF that cannot be written (here a file-size limit, as a full disk) is the one reason
// given: the file and the cause, no box of the file's own besides, no record of the job
// blamed and the job not taken for unreadable; whether the writer's buffer fills while a
// record plays (pictures that do not shrink) or only at the close (a small document).
TEST_F(ConverterTest, APdfThatCannotBeWrittenIsTheReasonAndNoRecord) {
    vt::sample::SampleOptions options;
    options.pages = 12;
    // Five 24-bit pictures of noise on one page, 1.2 MB each at one pixel a point: more than
    // the writer keeps in memory before it writes.
    VtBuilder noise = PageBuilder();
    noise.StartPage(1, 1, 612, 792);
    uint32_t seed = 12345;
    for (int picture = 0; picture < 5; ++picture) {
        Payload dib;
        dib.U8(0xCC).Rect(0, 0, 600, 700).Rect(0, 0, 600, 700);
        dib.U32(40).U32(600).U32(700).U16(1).U16(24).U32(0).U32(1800 * 700).U32(0).U32(0).U32(0).U32(0);
        Bytes pixels(1800 * 700);
        for (BYTE& b : pixels) b = static_cast<BYTE>((seed = seed * 1664525u + 1013904223u) >> 24);
        dib.Raw(pixels);
        noise.Record(VTOP_DIB, dib, VtBuilder::kLong);
    }
    noise.EndPage();
    noise.EndDoc();
    noise.toc.maxRecord = 1800 * 700 + 200;
    const struct {
        const char* name;
        Bytes job;
    } cases[] = {{"sample", vt::sample::MakeSampleJob(options)}, {"noise", noise.Finish()}};
    for (const auto& c : cases) {
        const std::string job = SaveJob(std::string(c.name) + ".vane", c.job);
        const std::string pdf = std::string(c.name) + "-limited.pdf";
        std::vector<std::string> boxes;
        SetSilentMode(FALSE);
        orv::SetMessageBoxScript([&](const orv::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
        rlimit before{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
        const sighandler_t xfsz = signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = 16384;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const bool converted = Convert({job}, pdf);
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, xfsz);
        orv::SetMessageBoxScript({});
        SetSilentMode(TRUE);

        EXPECT_FALSE(converted) << c.name;
        const std::string error = converter->GetErrorText();
        // The file that failed first: the PDF, or the writer's temporary file of a page.
        EXPECT_NE(error.find(" could not be written: There is not enough space on the disk"), std::string::npos)
            << c.name << ": " << error;
        EXPECT_TRUE(error.find(pdf) != std::string::npos || error.find("/Temp/~OR") != std::string::npos)
            << c.name << ": " << error;
        EXPECT_EQ(error.find("record at offset"), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(converter->GetUnreadableJob(), "") << c.name;
        for (const std::string& box : boxes) ADD_FAILURE() << c.name << ": a box besides the reason: " << box;
        EXPECT_FALSE(Exists(Native(pdf))) << c.name;
    }
}

// A job whose table of contents lists no pages still gives a page, of the default paper.
TEST_F(ConverterTest, AJobWithoutPagesGetsADefaultPage) {
    VtBuilder b = PageBuilder();
    b.EndDoc();
    ASSERT_TRUE(Convert({SaveJob("nopages.vane", b.Finish())}, "nopages.pdf")) << converter->GetErrorText();
    EXPECT_EQ(QpdfCheck(Native("nopages.pdf")), "");
    // The default settings record's paper: Letter, as no resource library names another here.
    EXPECT_EQ(InfoValue(Native("nopages.pdf"), "Page size"), "612 x 792 pts (letter)");
}

// The first large record of a job is read into a grown buffer whole: a 1-bit bitmap of
// about 75 KB keeps its head.
TEST_F(ConverterTest, ALargeFirstBitmapKeepsItsHead) {
    VtBuilder b = PageBuilder();
    b.StartPage(1, 1, 612, 792);
    Payload dib;
    dib.U8(0xCC).Rect(0, 0, 800, 750).Rect(0, 0, 400, 375);
    dib.U32(40).U32(800).U32(750).U16(1).U16(1).U32(0).U32(100 * 750).U32(0).U32(0).U32(2).U32(0);
    dib.U32(0x000000).U32(0xFFFFFF);
    dib.Zeros(100 * 750);  // every pixel black
    b.Record(VTOP_DIB, dib, VtBuilder::kLong);
    b.EndPage();
    b.EndDoc();
    b.toc.maxRecord = 80000;
    ASSERT_TRUE(Convert({SaveJob("large.vane", b.Finish())}, "large.pdf")) << converter->GetErrorText();
    PageRaster raster;
    ASSERT_TRUE(raster.Load(Native("large.pdf"), 1));
    EXPECT_TRUE(ColorNear(raster.At(300, 500), RGB(0, 0, 0), 8)) << std::hex << raster.At(300, 500);
    EXPECT_TRUE(ColorNear(raster.At(550, 200), RGB(255, 255, 255), 8)) << std::hex << raster.At(550, 200);
}

TEST_F(ConverterTest, Vt2PdfKeepsAnExistingOutputWhenItFails) {
    const std::string good = SaveJob("good.vane", vt::sample::MakeSampleJob({}));
    const std::string bad = SaveJob("bad.vane", Bytes{'V', 'A', 'N', 'E', 1, 2});
    TestMachine::WriteFile(Native("out.pdf"), "old");
    const std::string tool = "ORV2_ROOT=" + machine.Root() + " " + ProgramBeside("vt2pdf") + " --title 'A title' -o " +
                             Native("out.pdf") + " ";
    CommandResult failed = RunCommand(tool + good + " " + bad);
    EXPECT_NE(failed.status, 0);
    EXPECT_NE(failed.output.find("vt2pdf:"), std::string::npos) << failed.output;
    EXPECT_EQ(ReadFile(Native("out.pdf")), "old");
    EXPECT_EQ(RunCommand(tool + good + " " + Native("out.pdf")).status, 1);  // output named as input
    CommandResult ok = RunCommand(tool + good + " " + good);
    EXPECT_EQ(ok.status, 0) << ok.output;
    EXPECT_EQ(QpdfCheck(Native("out.pdf")), "");
    EXPECT_EQ(InfoValue(Native("out.pdf"), "Title"), "A title");
    EXPECT_EQ(InfoValue(Native("out.pdf"), "Pages"), "6");
}

TEST_F(ConverterTest, ThePrintersFontsKeyDecidesEmbedding) {
    const std::string job = SaveJob("fonts.vane", vt::sample::MakeSampleJob({}));
    auto fonts = [&](const char* value) {
        CRegistryKey key;
        EXPECT_TRUE(key.Create(HKEY_CURRENT_USER, "%s\\Fonts", CPrinterKey::PathOf("Test printer").c_str()));
        EXPECT_TRUE(key.SetDword(value, 1));
    };
    auto embedded = [&](const std::string& name) {
        std::vector<PdfConvJob> jobs = {{orv::ToWindowsPath(job), nullptr}};
        auto settings = MakeSettings();
        CPdfConverter c("Test printer");
        EXPECT_TRUE(c.Convert(jobs, Windows(name).c_str(), nullptr, settings.get(), nullptr)) << c.GetErrorText();
        return RunCommand("pdffonts " + Native(name)).output;
    };
    // Without a value nothing is embedded; "Courier New" embeds that face only.
    EXPECT_EQ(embedded("none.pdf").find(" yes yes yes"), std::string::npos);
    fonts("Courier New");
    std::string listed = embedded("courier.pdf");
    EXPECT_NE(listed.find("+CourierNew"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("+Arial"), std::string::npos) << listed;
    // "AlwaysEmbed" embeds every font as a subset.
    fonts("AlwaysEmbed");
    listed = embedded("all.pdf");
    for (const char* face : {"+Arial,Bold ", "+Arial ", "+TimesNewRoman ", "+CourierNew "})
        EXPECT_NE(listed.find(face), std::string::npos) << face << " in " << listed;
    EXPECT_EQ(QpdfCheck(Native("all.pdf")), "");
}
