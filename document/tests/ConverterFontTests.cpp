// Fonts as the graphics driver records them: sizes and angles in the transform, and
// TrueType files carried in the job.
#include "ConverterTestSupport.h"
#include "Programs.h"

#include <SampleJob.h>

#include <algorithm>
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

// 8-bit text runs, as programs of an 8-bit code page wrote them, are read by the page the
// job names (its text state's record, else its font's character set), 1252 where it names
// none: never by the converting process's locale. What does not decode is told once, with
// its record's offset, and kept as U+FFFD.
TEST_F(ConverterTest, EightBitTextReadsInTheJobsCodePageUnderAnyLocale) {
    struct Case {
        const char* name;
        BYTE charset;
        DWORD recordedPage;  // 0: the job records none
        std::string bytes;
        const char* expected;  // UTF-8, as pdftotext gives it
        bool told;
    } cases[] = {
        {"western", 0, 0, "Caf\xE9 cr\xE8me \x96 10 \x80", "Café crème – 10 €", false},
        {"default-charset", 1, 0, "Stra\xDF" "e \xBD \xA7", "Straße ½ §", false},
        {"cyrillic-font", 204, 0, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет", false},
        {"recorded-page", 0, 1253, "\xE1\xE2\xE3", "αβγ", false},
        {"undecodable", 0, 65001, "na\xC3\xAFve \xFF! \xFE", "naïve \xEF\xBF\xBD! \xEF\xBF\xBD", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VtBuilder b = PageBuilder();
        b.StartPage(1, 1, 612, 792);
        b.Font(1, "Arial", -24, c.charset);
        b.TextState(1);
        if (c.recordedPage) b.Record(VTOP_TEXTSTATE, Payload().U8(0x10).U32(c.recordedPage));
        Payload run;
        run.U8(VT_RUN_NARROW).U8(static_cast<unsigned>(c.bytes.size()));
        for (char ch : c.bytes) run.U8(static_cast<BYTE>(ch));
        run.U8(0).Point(20, 100);
        for (size_t i = 0; i < c.bytes.size(); ++i) run.I16(14);
        const DWORD runAt = b.Record(VTOP_TEXTRUN, run);
        b.EndPage();
        b.EndDoc();
        const std::string job = SaveJob(std::string(c.name) + ".vane", b.Finish());
        const std::string pdf = Native(std::string(c.name) + ".pdf");
        char offset[16];
        std::snprintf(offset, sizeof offset, "%08x", runAt);
        // The converter in a process of its own, under a UTF-8 locale and under none.
        for (const char* locale : {"LANG=C.UTF-8 LC_ALL=C.UTF-8", "-u LANG -u LC_ALL -u LC_CTYPE"}) {
            SCOPED_TRACE(locale);
            std::remove(pdf.c_str());
            const CommandResult made = RunCommand(std::string("env -u ORV2_ACP ") + locale + " ORV2_ROOT=" +
                                                  machine.Root() + " " + ProgramBeside("vt2pdf") + " -o " + pdf + " " +
                                                  job + " 2>&1");
            ASSERT_EQ(made.status, 0) << made.output;
            // The run's even widths give the reader gaps inside words: spaces are not compared.
            auto unspaced = [](std::string t) {
                t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
                return t;
            };
            const std::string text = RunCommand("pdftotext -enc UTF-8 " + pdf + " -").output;
            EXPECT_NE(unspaced(text).find(unspaced(c.expected)), std::string::npos) << text;
            const size_t told = made.output.find("cannot read");
            EXPECT_EQ(told != std::string::npos, c.told) << made.output;
            if (c.told) {
                EXPECT_NE(made.output.find(offset), std::string::npos) << made.output;
                EXPECT_EQ(made.output.find("cannot read", told + 1), std::string::npos) << "told twice: " << made.output;
            }
        }
    }
}

// An installed face the job names instead of carrying (VTOP_FONTREF) is taken from this
// machine when it reads as the one printed with; when it does not (another file, other data,
// a damaged record) the job converts all the same and the user is told which face is used.
TEST_F(ConverterTest, AFaceTheJobNamesServesOnlyWhenItIsTheOnePrintedWith) {
    LOGFONTA wanted{};
    std::strcpy(wanted.lfFaceName, "DejaVu Sans Mono");
    wanted.lfWeight = FW_NORMAL;
    HDC dc = GetDC(nullptr);
    HFONT probe = CreateFontIndirectA(&wanted);
    HGDIOBJ previous = SelectObject(dc, probe);
    ORV_FACE_REFERENCE here{};
    const BOOL found = OrvGetFaceReference(dc, &here);
    SelectObject(dc, previous);
    DeleteObject(probe);
    ReleaseDC(nullptr, dc);
    ASSERT_TRUE(found) << "DejaVu Sans Mono is no installed face of the test's machine";
    auto reference = [&](ULONGLONG inode, ULONGLONG hash, size_t cut) {
        Payload p;
        p.U32(1).U32(here.faceIndex);
        for (ULONGLONG v : {here.file.device, inode, here.file.size, ULONGLONG(here.file.modified),
                            ULONGLONG(here.file.changed), hash})
            p.U32(static_cast<DWORD>(v)).U32(static_cast<DWORD>(v >> 32));
        p.U16(16);
        for (char c : std::string("DejaVu Sans Mono")) p.U16(static_cast<BYTE>(c));
        Bytes bytes = p;
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    const struct {
        const char* name;
        Bytes record;
        const char* told;  // the reason a box gives, or null for none
    } cases[] = {
        {"the same", reference(here.file.inode, here.hash, 0), nullptr},
        {"other data", reference(here.file.inode, here.hash ^ 1, 0), "data differ"},
        {"another file", reference(here.file.inode + 1, here.hash, 0), "another or has changed"},
        {"damaged", reference(here.file.inode, here.hash, 40), "damaged"},
    };
    const float upright[4] = {1, 0, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VtBuilder b(12, true);
        b.toc.resolution = 72;
        b.StartDoc();
        b.Record(VTOP_FONT, DriverFont(1, "DejaVu Sans Mono", upright, {0, -24}, {0, 0}, 0x20));
        b.Record(VTOP_FONTREF, c.record);
        b.toc.fonts = 1;
        b.StartPage(1, 1, 612, 792);
        b.TextState(1);
        b.TextRunWide(50, 100, u"Named", vt::sample::Advances("Named", 24, "DejaVu Sans Mono"));
        b.EndPage();
        b.EndDoc();
        const std::string path = SaveJob("named.vane", b.Finish());
        std::vector<std::string> boxes;
        SetSilentMode(FALSE);
        orv::SetMessageBoxScript([&](const orv::MessageBoxRecord& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
        const bool converted = Convert({path}, "named.pdf");
        orv::SetMessageBoxScript({});
        SetSilentMode(TRUE);
        ASSERT_TRUE(converted) << converter->GetErrorText();
        const std::string text = RunCommand("pdftotext " + Native("named.pdf") + " -").output;
        EXPECT_NE(text.find("Named"), std::string::npos) << text;
        if (!c.told) {
            for (const std::string& box : boxes) ADD_FAILURE() << "a box: " << box;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find("\"DejaVu Sans Mono\" was named by the job"), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find(c.told), std::string::npos) << boxes[0];
        EXPECT_NE(boxes[0].find("the face \"DejaVu Sans Mono\" is used in its place"), std::string::npos) << boxes[0];
    }
}
