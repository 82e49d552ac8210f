/*
 * Takes one page from opening to closing, with a red square filled on it, then has the external
 * qpdf tool check the finished file, whose exit status must be 0.
 */
#include <PdfFile.h>
#include <TestMachine.h>

using PdfSmoke = orv::test::MachineTest;
TEST_F(PdfSmoke, Smoke) {
    CPdfFile pdf;
    PdfDocSettings settings;
    std::string path = machine.Root() + "/a.pdf";
    ASSERT_TRUE(pdf.Open(orv::ToWindowsPath(path).c_str(), &settings));
    RECT paper{0, 0, 2480, 3508};
    RECT offset{0, 0, 0, 0};
    ASSERT_TRUE(pdf.StartPage(&paper, &offset, 300));
    pdf.SelectBrush(RGB(255, 0, 0));
    RECT r{100, 100, 1000, 1000};
    ASSERT_TRUE(pdf.FillRectDev(&r));
    ASSERT_TRUE(pdf.WritePage());
    ASSERT_TRUE(pdf.Close(nullptr, nullptr));
    std::string cmd = "qpdf --check '" + path + "'";
    EXPECT_EQ(0, system(cmd.c_str()));
}
