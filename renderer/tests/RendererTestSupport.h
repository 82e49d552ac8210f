// Test support of the renderer: the library loaded through the loader with its entry
// points, memory DCs over DIB sections, and spool files written to a temporary folder.
#pragma once

#include <win/printdc.h>

#include <string>
#include <vector>

#include "VtBuilder.h"
#include "VtExports.h"
#include "VtFile.h"

namespace renderer::test {

// The exports the tests call, bound by name from orvdes2a as its callers bind them.
struct RendererApi {
    HMODULE module = nullptr;
    decltype(&VtOpenFile) OpenFile = nullptr;
    decltype(&VtCloseFile) CloseFile = nullptr;
    decltype(&VtDrawPage) DrawPage = nullptr;
    decltype(&VtScalePage) ScalePage = nullptr;
    decltype(&VtGetNumPages) GetNumPages = nullptr;
    decltype(&VtSetCallback) SetCallback = nullptr;
    decltype(&VtClearCallback) ClearCallback = nullptr;
    decltype(&VtGetAppData) GetAppData = nullptr;
    decltype(&VtSetAppData) SetAppData = nullptr;
    decltype(&VtEnumFonts) EnumFonts = nullptr;
    decltype(&VtGetOrientation) GetOrientation = nullptr;
    decltype(&VtGetPaperRect) GetPaperRect = nullptr;
    decltype(&VtGetPageContent) GetPageContent = nullptr;
    decltype(&VtGetJobName) GetJobName = nullptr;
    decltype(&VtSetJobName) SetJobName = nullptr;
    decltype(&VtDumpEmbFaceNames) DumpEmbFaceNames = nullptr;
    decltype(&VtSetColoredTextType) SetColoredTextType = nullptr;

    // Loads the library; every entry above must be found.
    bool Load();
    ~RendererApi();
};

// A memory DC over a top-down DIB section of the given depth, filled white.
class MemoryCanvas {
public:
    MemoryCanvas(int width, int height, int bitCount = 24);
    ~MemoryCanvas();
    HDC dc() const { return dc_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // The pixel as RGB (24/32-bit) or, for 1-bit canvases, 0 black / 0xFFFFFF white.
    COLORREF Pixel(int x, int y) const;
    int CountColor(COLORREF color, int tolerance = 0) const;

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    BYTE* bits_ = nullptr;
    int width_, height_, bitCount_, stride_;
};

// A one-page job at 600 dpi (A4) with `body` written between its page start and end.
template <class Body>
std::vector<BYTE> OnePageJob(Body body, SHORT width = 4960, SHORT height = 7016) {
    vt::test::VtBuilder b;
    b.StartDoc();
    b.StartPage(9, 1, width, height);
    body(b);
    b.EndPage();
    b.EndDoc();
    return b.Finish();
}

// The number of live GDI objects of the process.
size_t GdiObjectCount();

}  // namespace renderer::test
