// The page writer: content streams, page objects and resources, objects written aside.
#include "ContentGrammar.h"
#include "PdfTestSupport.h"

#include <cstring>
#include "StringIds.h"

namespace orv::test {
namespace {

using PdfPageTest = PdfTest;

TEST_F(PdfPageTest, AnEmptyPageHasOnlyTheBasicProcedureSet) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "empty.pdf", settings, 4960, 7016, 600);
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("empty.pdf")));
    std::string file = ReadFile(Native("empty.pdf"));
    // A4 at 600 dpi keeps its fraction of a point.
    EXPECT_NE(std::string::npos, file.find("4 0 obj\n<<\n/Filter /FlateDecode\n/Length 5 0 R\n>>\nstream\r\n"));
    EXPECT_NE(std::string::npos, file.find("6 0 obj\n<<\n/Type /Page\n/Parent 3 0 R\n/MediaBox [0 0 595.2 841.92]\n"
                                           "/Resources\n<<\n/ProcSet [/PDF]\n>>\n/Contents 4 0 R\n>>\nendobj\n"))
        << file;
    EXPECT_EQ("595.2 x 841.92 pts (A4)", InfoValue(Native("empty.pdf"), "Page size"));
}

TEST_F(PdfPageTest, ContentAtThePaperEdgeStaysOnThePage) {
    CPdfFile pdf;
    PdfDocSettings settings;
    // 1000 device units at 600 dpi are 120 points; a truncated box would end at 120 too,
    // but 1001 units (120.12 points) would lose the top row.
    OpenWithPage(pdf, "edge.pdf", settings, 1001, 1001, 600);
    RECT top{0, 0, 1001, 6};
    pdf.SelectBrush(RGB(255, 0, 0));
    ASSERT_TRUE(pdf.FillRectDev(&top));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string content = PageContent(Native("edge.pdf"));
    EXPECT_EQ("1 0 0 rg 0 119.4 120.12 0.72 re f", content);
    EXPECT_NE(std::string::npos, ReadFile(Native("edge.pdf")).find("/MediaBox [0 0 120.12 120.12]"));
}

TEST_F(PdfPageTest, OpenSavesAndTextAreClosedBeforeTheStreamEnds) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "open.pdf", settings);
    LOGFONTA font{};
    std::strcpy(font.lfFaceName, "Arial");
    ASSERT_EQ(0, pdf.AddFont(&font, 0, nullptr));
    std::strcpy(font.lfFaceName, "Times New Roman");
    ASSERT_EQ(1, pdf.AddFont(&font, 0, nullptr));
    ASSERT_TRUE(pdf.SelectMetricsFont(1, nullptr));
    int synth;
    char code;
    DWORD unicode;
    ASSERT_TRUE(pdf.GetFont(1)->FindSynthSlot(3, 3, &synth, &code, &unicode));
    ASSERT_TRUE(pdf.SaveState());
    ASSERT_TRUE(pdf.BeginText(1));
    ASSERT_TRUE(pdf.SetFont(0, -1, 12, 0, nullptr, 1, 1));
    ASSERT_TRUE(pdf.SetFont(1, 0, 10, 0, nullptr, 0, 1));
    ASSERT_TRUE(pdf.SetFont(0, -1, 12, 0, nullptr, 0, 1));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("open.pdf")));
    std::string content = PageContent(Native("open.pdf"));
    EXPECT_EQ("", CheckContentGrammar(content)) << content;
    EXPECT_EQ("q BT\n/F1 12 Tf\n/F2+1 10 Tf\n/F1 12 Tf\nET\nQ ", content);
    std::string file = ReadFile(Native("open.pdf"));
    // Fonts in ascending order of font index, a synthesized font before its font itself.
    EXPECT_NE(std::string::npos, file.find("/ProcSet [/PDF/Text]\n/Font\n<<\n/F1 7 0 R\n/F2+1 8 0 R\n>>\n")) << file;
}

TEST_F(PdfPageTest, APathLeftUnpaintedIsEnded) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "path.pdf", settings);
    ASSERT_TRUE(pdf.MoveTo(1, 1) && pdf.LineTo(2, 2));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string content = PageContent(Native("path.pdf"));
    EXPECT_EQ("1 1 m\n2 2 l\nn", content);
    EXPECT_EQ("", CheckContentGrammar(content));
}

TEST_F(PdfPageTest, ObjectsWrittenAsideMoveIntoTheOutput) {
    CPdfFile pdf;
    PdfDocSettings settings;
    settings.Secure = 1;
    OpenWithPage(pdf, "aside.pdf", settings);
    std::vector<std::pair<int, std::string>> written;
    for (int i = 0; i < 3; ++i) {
        std::string data = "aside " + std::to_string(i) + std::string(100 * i, 'x');
        int number = pdf.BeginObject(pdf.GetTempFile(), -1);
        int length = pdf.AllocObject();
        CString key = pdf.GetObjectKey(number);
        ASSERT_TRUE(pdf.GetTempStream()->WriteStream(data.data(), static_cast<int>(data.size()), 1, length, 0,
                                                      "/FlateDecode", reinterpret_cast<const BYTE*>(key.GetString()),
                                                      key.GetLength()));
        written.emplace_back(number, data);
        ASSERT_TRUE(pdf.FillRect(i, i, 1, 1));
    }
    ASSERT_TRUE(pdf.WritePage());
    // A second page starts with an empty temporary file.
    RECT paper{0, 0, 100, 100};
    ASSERT_TRUE(pdf.StartPage(&paper, &paper, 72));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("aside.pdf")));
    for (const auto& [number, data] : written) EXPECT_EQ(data, StreamData(Native("aside.pdf"), number));
    // Content stream, its length, the page object, then the objects written aside.
    std::string file = ReadFile(Native("aside.pdf"));
    EXPECT_LT(file.find("\n6 0 obj\n<<\n/Type /Page"), file.find("\n7 0 obj\n<<\n/Filter /FlateDecode"));
}

// A content stream larger than the writer's memory buffer goes through the file and
// comes out whole; a side object written meanwhile keeps its place.
TEST_F(PdfPageTest, AContentStreamBeyondTheMemoryBufferComesOutWhole) {
    CPdfFile pdf;
    PdfDocSettings settings;
    OpenWithPage(pdf, "large.pdf", settings, 6000, 6000, 72);
    const int kRects = 320000;  // some 5 MB of operators
    int aside = -1;
    for (int i = 0; i < kRects; ++i) {
        // A pixel apart: rectangles that abut would be written as one.
        ASSERT_TRUE(pdf.FillRect(i % 2500 * 2, i / 2500 * 2, 1, 1));
        if (i == kRects / 2) {
            aside = pdf.BeginObject(pdf.GetTempFile(), -1);
            ASSERT_TRUE(pdf.GetTempFile()->WriteString("(written aside)\n") && pdf.EndObject(pdf.GetTempFile()));
        }
    }
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    EXPECT_EQ("", QpdfCheck(Native("large.pdf")));
    const std::string content = PageContent(Native("large.pdf"));
    EXPECT_GT(content.size(), size_t{4} << 20);
    size_t rects = 0;
    for (size_t at = content.find(" re"); at != std::string::npos; at = content.find(" re", at + 1)) ++rects;
    EXPECT_EQ(rects, size_t{kRects});
    EXPECT_NE(std::string::npos, content.find("\n4998 254 1 1 re f"));  // the last one
    const std::string file = ReadFile(Native("large.pdf"));
    EXPECT_NE(std::string::npos, file.find(std::to_string(aside) + " 0 obj\n(written aside)\nendobj\n"));
}

// Output that cannot be written fails the document when it is written out, at the
// latest when it is closed, with the file's write message (IDS_FILE_WRITE_FAILED).
TEST_F(PdfPageTest, AFailedWriteFailsTheDocument) {
    orv::TakeMessageBoxes();
    CPdfFile pdf;
    PdfDocSettings settings;
    ASSERT_TRUE(pdf.Open("Z:\\dev\\full", &settings));
    RECT paper{0, 0, 100, 100};
    ASSERT_TRUE(pdf.StartPage(&paper, &paper, 72));
    ASSERT_TRUE(pdf.FillRect(1, 1, 1, 1));
    ASSERT_TRUE(pdf.WritePage());
    EXPECT_FALSE(pdf.Close(nullptr, nullptr));
    const auto boxes = orv::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("/dev/full"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("There is not enough space on the disk"), std::string::npos) << boxes[0].text;
}

}  // namespace
}  // namespace orv::test
