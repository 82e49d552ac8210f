// Random sequences of drawing calls, in the shapes the converter makes them, always give
// a content stream that keeps the PDF grammar.
#include "ContentDriver.h"
#include "ContentGrammar.h"
#include "PdfTestSupport.h"

#include <random>

namespace orv::test {
namespace {

using PdfContentPropertyTest = PdfTest;

TEST_F(PdfContentPropertyTest, RandomDrawingKeepsTheGrammar) {
    std::mt19937 random(12345);
    for (int round = 0; round < 150; ++round) {
        CPdfFile pdf;
        PdfDocSettings settings;
        OpenWithPage(pdf, "r.pdf", settings, 612, 792, static_cast<WORD>(72 + random() % 600));
        std::string calls = DrawCalls(pdf, [&]() { return static_cast<unsigned>(random()); }, 60);
        ASSERT_TRUE(pdf.WritePage());
        ASSERT_TRUE(pdf.Close(nullptr, nullptr));
        std::string content = FirstPageContent(ReadFile(Native("r.pdf")));
        ASSERT_EQ("", CheckContentGrammar(content)) << "calls: " << calls << "\n" << content;
    }
}

}  // namespace
}  // namespace orv::test
