// Fuzz target: every page of a spool file of any content drawn through VtDrawPage onto
// small memory DCs (24-bit and monochrome). Drawing may fail, but never reads outside a
// record, crashes, or leaves a GDI object behind.
#include <win/gdibitmap.h>
#include <win/process.h>

#include <ErrorReport.h>
#include <VtExports.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzMachine.h"

namespace {

struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    explicit Canvas(WORD bitCount) {
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colors[2];
        } info{};
        info.header.biSize = sizeof info.header;
        info.header.biWidth = 64;
        info.header.biHeight = -48;
        info.header.biPlanes = 1;
        info.header.biBitCount = bitCount;
        info.colors[1] = RGBQUAD{0xFF, 0xFF, 0xFF, 0};
        void* bits = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
        SelectObject(dc, bitmap);
    }
};

const std::string& Setup() {
    static const std::string path = [] {
        const std::string& root = orv::fuzz::ScratchMachineRoot();
        SetSilentMode(TRUE);
        // Stock objects are made when first asked for and live on; make them all now.
        for (int i = 0; i <= DC_PEN; ++i) GetStockObject(i);
        return root + "/drive_c/job.vane";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = Setup();
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
    static Canvas color(24), mono(1);
    auto objects = [] { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); };
    // A changed object count says what was left behind, and where.
    auto expect = [&](DWORD wanted, const char* where) {
        if (objects() == wanted) return;
        std::fprintf(stderr, "%s: %lu GDI objects, %lu expected\n", where, static_cast<unsigned long>(objects()),
                     static_cast<unsigned long>(wanted));
        std::abort();
    };
    const DWORD before = objects();
    void* h = VtOpenFile("C:\\job.vane", FALSE, FALSE);
    if (!h) {
        expect(before, "a refused file");
        return 0;
    }
    const RECT dest{0, 0, 64, 48};
    const DWORD pages = VtGetNumPages(h, TRUE);
    for (DWORD page = 0; page < pages && page < 8; ++page) {
        const int fit = 1 + page % 4;
        VtDrawPage(h, page, color.dc, &dest, fit, FALSE, nullptr);
        const DWORD drawn = objects();
        VtDrawPage(h, page, color.dc, &dest, fit, FALSE, nullptr);
        expect(drawn, "a page drawn again");
        VtDrawPage(h, page, mono.dc, &dest, 3, FALSE, nullptr);
    }
    VtCloseFile(h);
    expect(before, "a closed file");
    return 0;
}
