// Test support of the renderer: the library loaded through the loader with its entry
// points, memory DCs over DIB sections, and spool files written to a temporary folder.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "VtBuilder.h"
#include "VtFile.h"

namespace renderer::test {

// The exports the tests call, bound by name from orvdes2a as its callers bind them.
struct RendererApi {
    HMODULE module = nullptr;
    void*(WINAPI* OpenFile)(const char*, BOOL, BOOL) = nullptr;
    void(WINAPI* CloseFile)(void*) = nullptr;
    BOOL(WINAPI* DrawPage)(void*, DWORD, HDC, const RECT*, int, BOOL, HBITMAP*) = nullptr;
    BOOL(WINAPI* ScalePage)(void*, DWORD, const RECT*, int, RECT*, RECT*) = nullptr;
    DWORD(WINAPI* GetNumPages)(void*, BOOL) = nullptr;
    BOOL(WINAPI* SetCallback)(void*, unsigned, void*, DWORD_PTR) = nullptr;
    void*(WINAPI* ClearCallback)(void*, unsigned) = nullptr;
    BOOL(WINAPI* GetAppData)(void*, DWORD, void**, int*) = nullptr;
    BOOL(WINAPI* SetAppData)(void*, DWORD, const void*, int) = nullptr;
    BOOL(WINAPI* EnumFonts)(void*, LOGFONTA*, unsigned*) = nullptr;
    int(WINAPI* GetOrientation)(void*, DWORD) = nullptr;
    void(WINAPI* GetPaperRect)(void*, DWORD, RECT*) = nullptr;
    void(WINAPI* GetPageContent)(void*, DWORD, RECT*) = nullptr;
    const char*(WINAPI* GetJobName)(void*) = nullptr;
    BOOL(WINAPI* SetJobName)(void*, const char*) = nullptr;
    BOOL(WINAPI* DumpEmbFaceNames)(void*, HDC) = nullptr;
    void*(WINAPI* SetColoredTextType)(void*, int) = nullptr;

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
