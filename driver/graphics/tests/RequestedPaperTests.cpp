// The paper a program asks by width and length in the public fields of a bare settings
// record, printed by a copy of this program through the spooler's printer: a receipt roll of
// 80 x 600 mm with no paper number, and A4 lengthened to 400 mm. DocumentProperties answers
// that paper, the DC has its size, and the PDF's page is that size with every line of the
// receipt on it; a picture of each page goes to the build tree's screenshots folder as
// paper-<case>.png.
#include <gtest/gtest.h>
#include <win/gditext.h>
#include <win/printdc.h>
#include <win/spool.h>
#include <win/user.h>
#include <win/wstring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProbePrinter.h"
#include "VtFormat.h"

namespace orv::test::paper {
namespace {

// What the printing copy found wrong, by its exit code.
constexpr int kNoAnswer = 10, kAnswerDiffers = 11, kDcDiffers = 12, kBadArguments = 13;
constexpr int kLines = 30;

// Arguments: the fields (tenths of a millimetre), as "<paper number> <width> <length>" with
// 0 for a field not marked, and the size expected.
int PrintOnPaper(const std::string& role, const std::vector<std::string>& arguments) {
    if (role != "print-on-paper") return -1;
    if (arguments.size() != 5) return kBadArguments;
    int asked[3], expected[2];
    for (int i = 0; i < 3; ++i) asked[i] = std::atoi(arguments[size_t(i)].c_str());
    for (int i = 0; i < 2; ++i) expected[i] = std::atoi(arguments[size_t(i) + 3].c_str());
    std::u16string name = u"Orbisk Probe";
    DEVMODEW dm{};
    dm.dmSize = sizeof dm;
    if (asked[0]) dm.dmFields |= DM_PAPERSIZE, dm.dmPaperSize = short(asked[0]);
    if (asked[1]) dm.dmFields |= DM_PAPERWIDTH, dm.dmPaperWidth = short(asked[1]);
    if (asked[2]) dm.dmFields |= DM_PAPERLENGTH, dm.dmPaperLength = short(asked[2]);

    // What DocumentProperties says the DC will be.
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return kNoAnswer;
    const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
    std::vector<BYTE> answerBytes(size_t(std::max<LONG>(size, sizeof(DEVMODEW))));
    auto* answer = reinterpret_cast<DEVMODEW*>(answerBytes.data());
    const bool answered =
        size > 0 && DocumentPropertiesW(nullptr, printer, name.data(), answer, &dm, DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
    ClosePrinter(printer);
    if (!answered) return kNoAnswer;
    const DWORD sized = DM_PAPERWIDTH | DM_PAPERLENGTH;
    if ((answer->dmFields & sized) != sized || answer->dmPaperWidth != expected[0] ||
        answer->dmPaperLength != expected[1])
        return kAnswerDiffers;

    int dpi = 0;
    const auto ofThePaper = [&](HDC dc) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        const int width = GetDeviceCaps(dc, PHYSICALWIDTH), height = GetDeviceCaps(dc, PHYSICALHEIGHT);
        return std::abs(width - MulDiv(expected[0], dpi, 254)) <= 1 && std::abs(height - MulDiv(expected[1], dpi, 254)) <= 1
                   ? 0
                   : kDcDiffers;
    };
    // Lines laid out over the whole printable height, as a receipt of that length is.
    const auto receipt = [&](HDC dc) {
        HFONT font = CreateFontW(-dpi / 8, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
        HGDIOBJ old = SelectObject(dc, font);
        const int step = (GetDeviceCaps(dc, VERTRES) - dpi / 4) / kLines;
        for (int line = 1; line <= kLines; ++line) {
            const std::u16string text = u"Line " + std::u16string(1, char16_t(u'0' + line / 10)) +
                                        std::u16string(1, char16_t(u'0' + line % 10));
            TextOutW(dc, 0, (line - 1) * step, text.c_str(), int(text.size()));
        }
        SelectObject(dc, old);
        DeleteObject(font);
    };
    return PrintOneProbePage(u"Receipt", receipt, &dm, ofThePaper);
}

const bool g_paperRoles = RegisterRolePlayer(PrintOnPaper);

class RequestedPaper : public ProbePrinterTest {};

TEST_F(RequestedPaper, APaperAskedByWidthAndLengthIsTheDcsAndThePdfsPaper) {
    struct Case {
        const char* name;
        const char* fields;  // paper number, width, length; 0 where not marked
        int width, length;   // tenths of a millimetre
    } cases[] = {
        {"receipt", "0 800 6000", 800, 6000},
        {"a4-lengthened", "9 0 4000", 2100, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string file;
        const std::string arguments =
            std::string(c.fields) + " " + std::to_string(c.width) + " " + std::to_string(c.length);
        const ::testing::AssertionResult printed = PrintInCopy(machine, "print-on-paper", file, arguments);
        ASSERT_TRUE(printed) << "(exit codes: " << kNoAnswer << " no answer from DocumentProperties, "
                             << kAnswerDiffers << " DocumentProperties answers another paper, " << kDcDiffers
                             << " the DC has another size)";
        const std::string pdf = machine.Root() + "/" + c.name + ".pdf";
        double width = 0, height = 0;
        ASSERT_TRUE(ConvertedPageSize(file, pdf, width, height));
        EXPECT_NEAR(width, c.width * 72 / 254.0, 0.5) << "the page's width in points";
        EXPECT_NEAR(height, c.length * 72 / 254.0, 0.5) << "the page's length in points";
        int status = -1;
        const std::string text = Shell("pdftotext -enc UTF-8 '" + pdf + "' -", &status);
        ASSERT_EQ(status, 0) << text;
        for (const char* line : {"Line 01", "Line 15", "Line 30"})
            EXPECT_NE(text.find(line), std::string::npos) << line << " is not on the page: " << text;
        EXPECT_TRUE(SavePagePicture(pdf, std::string("paper-") + c.name));
    }
}

}  // namespace
}  // namespace orv::test::paper
