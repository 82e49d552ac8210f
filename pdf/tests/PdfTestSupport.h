// Test support for the PDF writer: a fixture that writes documents into the test's machine
// root, runs the independent readers (qpdf, pdfinfo, pdftoppm) on them, and reads pixels
// and decoded content streams back.
#pragma once

#include <PdfFile.h>
#include <TestMachine.h>

#include <string>
#include <vector>

namespace orv::test {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

CommandResult RunCommand(const std::string& command);

// An RGB raster of one page as pdftoppm renders it at 72 dpi (one pixel per point).
class PageRaster {
public:
    bool Load(const std::string& pdfPath, int page, const std::string& password = "");
    // The colour at a point in PDF coordinates (y grows upwards) as 0x00BBGGRR.
    COLORREF At(double x, double y) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> rgb_;
};

// True when both colours agree within tolerance in each component.
bool ColorNear(COLORREF a, COLORREF b, int tolerance = 3);

class PdfTest : public MachineTest {
protected:
    // The native path of a file in the machine root, and its Windows form.
    std::string Native(const std::string& name) const { return machine.Root() + "/" + name; }
    std::string Windows(const std::string& name) const { return orv::ToWindowsPath(Native(name)); }

    // Opens pdf at name with settings and starts a page of paper (device units) at dpi.
    void OpenWithPage(CPdfFile& pdf, const std::string& name, const PdfDocSettings& settings,
                      LONG width = 612, LONG height = 792, WORD dpi = 72);
    static std::string ReadFile(const std::string& path) { return TestMachine::ReadFile(path); }

    // qpdf --check; empty when the file passes, else qpdf's report.
    std::string QpdfCheck(const std::string& path, const std::string& password = "");
    // The decoded data of object number (qpdf --filtered-stream-data).
    std::string StreamData(const std::string& path, int object, const std::string& password = "");
    // The content stream of page (1-based), decoded.
    std::string PageContent(const std::string& path, int page = 1, const std::string& password = "");
    // pdfinfo's value of a key ("Title", "Producer", ...).
    std::string InfoValue(const std::string& path, const std::string& key, const std::string& options = "");
};

}  // namespace orv::test
