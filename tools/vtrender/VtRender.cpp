// vtrender [--dpi N | --width W] [--page K] [--as-preview] IN.vane OUT.png
// Draws pages of a spool file through the page renderer library (loaded as its callers
// load it) onto a 24-bit memory DC at N dots per inch (default 72), or W pixels wide as the
// page display draws a page at a zoom, and writes each as a PNG image. --as-preview plays
// the raster operations as the page display does: as recorded, XOR sequences unreduced. Without --page every page is drawn; OUT then needs a "%d" for the page
// number (from 1), e.g. page-%d.png.
#include <win/wstring.h>
#include <win/module.h>
#include <win/gdidraw.h>

#include <VtExports.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The exports' own types: a call through a pointer of another type is undefined.
using OpenFile = decltype(&VtOpenFile);
using CloseFile = decltype(&VtCloseFile);
using GetNumPages = decltype(&VtGetNumPages);
using GetResolution = decltype(&VtGetResolution);
using GetPaperRect = decltype(&VtGetPaperRect);
using DrawPage = decltype(&VtDrawPage);
using EnableSwitch = decltype(&VtEnableXorReduction);

// Rows are read top to bottom, stride bytes apart. The result is true only when both the encoding
// and the closing of the file succeed; after a failure a partial file can remain at the path.
bool WritePng(const std::string& path, const BYTE* bits, int width, int height, int stride) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    // With null handlers libpng uses its own error routine, which prints a message and jumps to
    // the buffer set up by setjmp below instead of returning.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // The first pass gets 0 and encodes. An error in a libpng call of this block comes back here
    // with a nonzero value and takes the else branch, so the structs and the file are still
    // released.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, out);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_bgr(png);  // DIB pixels are blue, green, red
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) png_write_row(png, const_cast<BYTE*>(bits + static_cast<size_t>(y) * stride));
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that the file is closed even when ok is false. It also flushes
    // buffered data, so a full disk may show up only here.
    return std::fclose(out) == 0 && ok;
}

// F must be the export's exact type, since nothing checks it against the name. A missing export
// gives null, which main tests before the first call.
template <class F>
F Proc(HMODULE library, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

const char kUsage[] = "usage: vtrender [--dpi N | --width W] [--page K] [--as-preview] IN.vane OUT.png\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Zero in only means every page, and zero in wide means the size follows dpi. Option values of
    // 0 or less are refused, so neither can be set to zero by hand.
    int dpi = 72, only = 0, wide = 0;
    bool asPreview = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--as-preview") {
            asPreview = true;
        } else if ((a == "--dpi" || a == "--page" || a == "--width") && i + 1 < argc) {
            // atoi gives 0 for text that is no number, so the test below refuses words as well as
            // negatives. An option without its value never gets here: it falls to the branch for
            // unknown options.
            int v = std::atoi(argv[++i]);
            if (v <= 0) return Usage();
            (a == "--dpi" ? dpi : a == "--page" ? only : wide) = v;
        } else if (!a.empty() && a[0] == '-') {
            return Usage();
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2 || dpi > 2400 || wide > 20000) return Usage();
    const std::string& outPattern = files[1];
    if (!only && outPattern.find("%d") == std::string::npos) {
        std::fprintf(stderr, "vtrender: without --page the output name needs a %%d for the page number\n");
        return 2;
    }

    HMODULE library = LoadLibraryA("orvdes2a.dll");
    if (!library) {
        std::fprintf(stderr, "vtrender: the renderer library orvdes2a cannot be loaded\n");
        return 1;
    }
    auto open = Proc<OpenFile>(library, "VtOpenFile");
    auto close = Proc<CloseFile>(library, "VtCloseFile");
    auto pages = Proc<GetNumPages>(library, "VtGetNumPages");
    auto resolution = Proc<GetResolution>(library, "VtGetResolution");
    auto paperRect = Proc<GetPaperRect>(library, "VtGetPaperRect");
    auto draw = Proc<DrawPage>(library, "VtDrawPage");
    auto xorReduction = Proc<EnableSwitch>(library, "VtEnableXorReduction");
    auto pathEscapes = Proc<EnableSwitch>(library, "VtEnablePathEscapes");
    if (!open || !close || !pages || !resolution || !paperRect || !draw || !xorReduction || !pathEscapes) {
        std::fprintf(stderr, "vtrender: the renderer library lacks an entry point\n");
        return 1;
    }
    void* job = open(files[0].c_str(), FALSE, FALSE);
    if (!job) {
        std::fprintf(stderr, "vtrender: %s cannot be opened as a spool file\n", files[0].c_str());
        return 1;
    }
    // Both switches are set before pages are counted or drawn, and they hold for the job, not for
    // one page. Path escapes are turned off along with the XOR reduction.
    if (asPreview) {
        xorReduction(job, FALSE);
        pathEscapes(job, FALSE);
    }
    const DWORD count = pages(job, TRUE);
    const int res = resolution(job) ? resolution(job) : 600;
    int status = 0;
    // Pages count from 0 here and from 1 on the command line. With --page 3 the loop starts at 2
    // and stops after one pass; a number beyond the count draws nothing and is reported after the
    // loop.
    for (DWORD page = only ? only - 1 : 0; page < count && (!only || page == DWORD(only - 1)); ++page) {
        RECT paper;
        paperRect(job, page, &paper);
        // MulDiv rounds to the nearest pixel: paper 4960 units wide at 600 units per inch becomes
        // 595 pixels at 72 dpi. The floor of 1 keeps a tiny or empty paper from asking for a
        // bitmap without pixels.
        int width = std::max(1, MulDiv(paper.right, dpi, res)), height = std::max(1, MulDiv(paper.bottom, dpi, res));
        // A given width replaces the dpi size, and the height keeps the paper's proportions: 4960
        // x 7016 at width 800 gives 1132 rows. Paper without a width stays with the dpi size, as
        // it cannot be divided by.
        if (wide && paper.right > 0) width = wide, height = std::max(1, MulDiv(paper.bottom, wide, paper.right));
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so its first row in memory is the top of the
        // page, the order WritePng expects.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!dc || !bitmap) {
            std::fprintf(stderr, "vtrender: no memory for a page of %d x %d pixels\n", width, height);
            return 1;
        }
        HGDIOBJ old = SelectObject(dc, bitmap);
        // A new DIB section starts with zeroed, black pixels, so the paper has to be painted
        // before the page is drawn over it.
        PatBlt(dc, 0, 0, width, height, WHITENESS);
        RECT dest{0, 0, width, height};
        // A page that fails part way is still written with what was drawn; only the exit status
        // records the failure.
        if (!draw(job, page, dc, &dest, 1, FALSE, nullptr)) {
            std::fprintf(stderr, "vtrender: page %lu of %s did not draw completely\n", page + 1UL, files[0].c_str());
            status = 1;
        }
        // GDI may batch drawing calls, so they must be finished before the pixels are read
        // directly through bits.
        GdiFlush();
        std::string name = outPattern;
        // Only the first %d is replaced. With --page a name without one is used as it stands.
        if (size_t at = name.find("%d"); at != std::string::npos) name.replace(at, 2, std::to_string(page + 1));
        // DIB rows are padded to a multiple of four bytes: a width of 5 pixels takes 15 bytes of
        // colour and a stride of 16.
        if (!WritePng(name, static_cast<BYTE*>(bits), width, height, (width * 3 + 3) / 4 * 4)) {
            std::fprintf(stderr, "vtrender: %s cannot be written\n", name.c_str());
            status = 1;
        }
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    if (only && DWORD(only) > count) {
        std::fprintf(stderr, "vtrender: %s has %lu pages\n", files[0].c_str(), static_cast<unsigned long>(count));
        status = 1;
    }
    // The job is closed before the library is unloaded, because close points into that library.
    close(job);
    FreeLibrary(library);
    return status;
}
