/*
 * Gives the renderer's tests the library's entry points, bound at run time, and a bitmap whose
 * pixels can be read back. Load must have returned true before an entry is called, and the
 * RendererApi must outlive those calls, since its destructor unloads the library. Drawing goes in
 * through the canvas's DC, while Pixel and CountColor read the memory of the same bitmap directly.
 */
#include "RendererTestSupport.h"

#include <win/module.h>
#include <win/process.h>
#include <win/gdidraw.h>

#include <cstdlib>

namespace renderer::test {

namespace {
template <class F>
bool Bind(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return slot != nullptr;
}
}  // namespace

bool RendererApi::Load() {
    module = LoadLibraryA("orvdes2a.dll");
    if (!module) return false;
    // The chain stops at the first name not found, leaving the later slots null; the module stays
    // loaded until the destructor.
    return Bind(module, "VtOpenFile", OpenFile) && Bind(module, "VtCloseFile", CloseFile) &&
           Bind(module, "VtDrawPage", DrawPage) && Bind(module, "VtScalePage", ScalePage) &&
           Bind(module, "VtGetNumPages", GetNumPages) && Bind(module, "VtSetCallback", SetCallback) &&
           Bind(module, "VtClearCallback", ClearCallback) && Bind(module, "VtGetAppData", GetAppData) &&
           Bind(module, "VtSetAppData", SetAppData) && Bind(module, "VtEnumFonts", EnumFonts) &&
           Bind(module, "VtGetOrientation", GetOrientation) && Bind(module, "VtGetPaperRect", GetPaperRect) &&
           Bind(module, "VtGetPageContent", GetPageContent) && Bind(module, "VtGetJobName", GetJobName) &&
           Bind(module, "VtSetJobName", SetJobName) && Bind(module, "VtDumpEmbFaceNames", DumpEmbFaceNames) &&
           Bind(module, "VtSetColoredTextType", SetColoredTextType);
}

RendererApi::~RendererApi() {
    if (module) FreeLibrary(module);
}

// Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so (120 + 31) / 32 * 4
// gives 16 bytes.
MemoryCanvas::MemoryCanvas(int width, int height, int bitCount)
    : width_(width), height_(height), bitCount_(bitCount), stride_((width * bitCount + 31) / 32 * 4) {
    // BITMAPINFO declares one colour entry but a 1-bit bitmap needs two; entry 0 stays black
    // through the zeroing.
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = width;
    info.header.biHeight = -height;
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(bitCount);
    info.colors[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
    dc_ = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<BYTE*>(bits);
    old_ = SelectObject(dc_, bitmap_);
    PatBlt(dc_, 0, 0, width, height, WHITENESS);
}

MemoryCanvas::~MemoryCanvas() {
    // A bitmap still selected into a DC cannot be deleted, so the DC's first one goes back in
    // beforehand.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

COLORREF MemoryCanvas::Pixel(int x, int y) const {
    // GDI may batch drawing calls; the flush completes them before the bits are read directly.
    GdiFlush();
    const BYTE* row = bits_ + static_cast<size_t>(y) * stride_;
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    if (bitCount_ == 1) return (row[x / 8] >> (7 - x % 8) & 1) ? 0xFFFFFF : 0;
    const BYTE* p = row + x * (bitCount_ / 8);
    return RGB(p[2], p[1], p[0]);
}

int MemoryCanvas::CountColor(COLORREF color, int tolerance) const {
    int n = 0;
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            COLORREF c = Pixel(x, y);
            if (std::abs(GetRValue(c) - GetRValue(color)) <= tolerance &&
                std::abs(GetGValue(c) - GetGValue(color)) <= tolerance &&
                std::abs(GetBValue(c) - GetBValue(color)) <= tolerance)
                ++n;
        }
    return n;
}

size_t GdiObjectCount() { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); }

}  // namespace renderer::test
