// The resolution a program asks for in the public fields of its settings record, printed by
// a copy of this program through the spooler's printer: the record DocumentProperties gave
// it with dmPrintQuality changed, and a bare public part. DocumentProperties answers what
// will be used, the DC has that resolution, the job says it, and the PDF's page keeps the
// paper's size; a picture of each page goes to the build tree's screenshots folder as
// resolution-<dpi>-<record>.png.
#include <gtest/gtest.h>
#include <win/gdidraw.h>
#include <win/printdc.h>
#include <win/spool.h>
#include <win/user.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProbePrinter.h"
#include "VtFormat.h"

namespace orv::test::resolution {
namespace {

// What the printing copy found wrong, by its exit code.
constexpr int kNoRecord = 10, kAnswerDiffers = 11, kDcDiffers = 12, kBadArguments = 13;

// Arguments: the resolution asked for, the one expected, and "changed" (the record
// DocumentProperties gave, dmPrintQuality changed) or "public" (a bare public part).
int PrintAtResolution(const std::string& role, const std::vector<std::string>& arguments) {
    if (role != "print-at-resolution") return -1;
    if (arguments.size() != 3) return kBadArguments;
    const int asked = std::atoi(arguments[0].c_str()), expected = std::atoi(arguments[1].c_str());
    std::u16string name = u"Orbisk Probe";
    std::vector<BYTE> record;
    if (arguments[2] == "public") {
        record.assign(sizeof(DEVMODEW), 0);
        auto* dm = reinterpret_cast<DEVMODEW*>(record.data());
        dm->dmSize = sizeof(DEVMODEW);
        dm->dmFields = DM_PRINTQUALITY | DM_YRESOLUTION;
        dm->dmPrintQuality = dm->dmYResolution = short(asked);
    } else {
        HANDLE printer = nullptr;
        if (!OpenPrinterW(name.data(), &printer, nullptr)) return kNoRecord;
        const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
        record.assign(size > 0 ? size_t(size) : 0, 0);
        std::vector<BYTE> used(record.size());
        auto* dm = reinterpret_cast<DEVMODEW*>(record.data());
        auto* answer = reinterpret_cast<DEVMODEW*>(used.data());
        const bool read = size > 0 && DocumentPropertiesW(nullptr, printer, name.data(), dm, nullptr, DM_OUT_BUFFER) == IDOK;
        if (read) dm->dmPrintQuality = short(asked);  // dmYResolution stays as it was given
        const bool answered =
            read && DocumentPropertiesW(nullptr, printer, name.data(), answer, dm, DM_IN_BUFFER | DM_OUT_BUFFER) == IDOK;
        ClosePrinter(printer);
        if (!answered) return kNoRecord;
        if (answer->dmPrintQuality != expected || answer->dmYResolution != expected) return kAnswerDiffers;
    }
    const auto taken = [&](HDC dc) {
        return GetDeviceCaps(dc, LOGPIXELSX) == expected && GetDeviceCaps(dc, LOGPIXELSY) == expected ? 0 : kDcDiffers;
    };
    // An inch square an inch from the printable area's corner.
    const auto square = [&](HDC dc) {
        const RECT inch{expected, expected, 2 * expected, 2 * expected};
        FillRect(dc, &inch, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    };
    return PrintOneProbePage(u"Resolution", square, reinterpret_cast<DEVMODEW*>(record.data()), taken);
}

const bool g_resolutionRoles = RegisterRolePlayer(PrintAtResolution);

class RequestedResolution : public ProbePrinterTest {};

TEST_F(RequestedResolution, TheDcAndTheJobTakeWhatTheProgramAsksAndThePageKeepsItsSize) {
    struct Case {
        int asked, expected;
        const char* record;
    } cases[] = {
        {150, 150, "changed"}, {600, 600, "changed"}, {1200, 1200, "changed"}, {600, 600, "public"},
        // Not listed, as a label program asks: taken as asked, not made coarser or finer.
        {203, 203, "changed"}, {1000, 1000, "public"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.asked) + " dpi, " + c.record;
        SCOPED_TRACE(what);
        std::u16string file;
        const std::string arguments = std::to_string(c.asked) + " " + std::to_string(c.expected) + " " + c.record;
        const ::testing::AssertionResult printed = PrintInCopy(machine, "print-at-resolution", file, arguments);
        ASSERT_TRUE(printed) << "(exit codes: " << kNoRecord << " no record from DocumentProperties, "
                             << kAnswerDiffers << " DocumentProperties answers another resolution, " << kDcDiffers
                             << " the DC has another)";
        const std::vector<BYTE> toc = TocOf(file);
        ASSERT_GE(toc.size(), 52u + 28u) << "a sound job with its table of contents";
        EXPECT_EQ(U16(&toc[30]), c.expected) << "the job's resolution";

        const std::string pdf = machine.Root() + "/resolution.pdf";
        double width = 0, height = 0;
        ASSERT_TRUE(ConvertedPageSize(file, pdf, width, height));
        EXPECT_NEAR(width, 595.28, 0.5) << "A4, in points";
        EXPECT_NEAR(height, 841.89, 0.5) << "A4, in points";
        // The square is an inch wide at any resolution: 100 pixels at 100 dpi.
        int status = -1;
        std::string out = Shell("pdftoppm -r 100 -f 1 -l 1 -singlefile -gray '" + pdf + "' '" + machine.Root() + "/resolution'",
                    &status);
        ASSERT_EQ(status, 0) << out;
        const std::string pgm = TestMachine::ReadFile(machine.Root() + "/resolution.pgm");
        int w = 0, h = 0, maximum = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &w, &h, &maximum, &consumed), 3);
        ASSERT_GE(pgm.size(), size_t(consumed + 1) + size_t(w) * h);
        const unsigned char* pixels = reinterpret_cast<const unsigned char*>(pgm.data()) + consumed + 1;
        int row = -1, dark = 0;
        for (int y = 0; y < h && row < 0; ++y)
            for (int x = 0; x < w; ++x)
                if (pixels[size_t(y) * w + x] < 128) row = y;
        ASSERT_GE(row, 0) << "no square";
        for (int x = 0; x < w; ++x) dark += pixels[size_t(row + 50) * w + x] < 128;
        EXPECT_NEAR(dark, 100, 2) << "the square's width at 100 dpi";
        EXPECT_TRUE(SavePagePicture(pdf, "resolution-" + std::to_string(c.asked) + "-" + c.record));
    }
}

}  // namespace
}  // namespace orv::test::resolution
