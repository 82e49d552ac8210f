// bench_converter [PAGES]: converts a generated job (text-heavy and mixed pages) with the
// converter and reports pages per second and peak memory, at a quarter of the pages and
// at all of them, so that memory growth with the page count shows; then draws the same
// records through cairo's PDF surface for comparison.
#include <windows.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <PdfConverter.h>
#include <SampleJob.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Plays a spool file onto a cairo PDF surface: the record kinds of the sample jobs.
class CairoPlayer : public CVtFile {
public:
    explicit CairoPlayer(std::string output) : output_(std::move(output)) {}
    ~CairoPlayer() override {
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
    }

    BOOL OnStartPage(const BYTE block[3]) override {
        if (!CVtFile::OnStartPage(block)) return FALSE;
        RECT paper{}, printable{};
        GetPaperRect(static_cast<DWORD>(GetCurrentPage()), &paper);
        GetPageRect(static_cast<DWORD>(GetCurrentPage()), &printable);
        scale_ = 72.0 / GetResolution();
        if (!surface_) {
            surface_ = cairo_pdf_surface_create(output_.c_str(), paper.right * scale_, paper.bottom * scale_);
            cr_ = cairo_create(surface_);
        }
        cairo_save(cr_);
        cairo_scale(cr_, scale_, scale_);
        cairo_translate(cr_, printable.left, printable.top);
        return TRUE;
    }
    BOOL OnEndPage() override {
        cairo_restore(cr_);
        cairo_show_page(cr_);
        return CVtFile::OnEndPage();
    }
    BOOL OnPathEx(BYTE opcode, const VtPathEx* path) override {
        for (const VtSubpath& sp : path->subpaths) {
            const POINTS* p = path->points.data() + sp.first;
            for (DWORD i = 0; i < sp.count; ++i)
                (i == 0 ? cairo_move_to : cairo_line_to)(cr_, p[i].x, p[i].y);
            if (sp.flags & VT_SUBPATH_CLOSE) cairo_close_path(cr_);
        }
        Paint(IsFillOpcode(opcode), IsStrokeOpcode(opcode));
        return TRUE;
    }
    BOOL OnShape(const BYTE* payload, DWORD length) override {
        if (length < 9 || payload[0] != 3) return TRUE;
        auto i16 = [payload](int at) { return static_cast<SHORT>(payload[at] | payload[at + 1] << 8); };
        const double l = i16(1), t = i16(3), r = i16(5), b = i16(7);
        cairo_save(cr_);
        cairo_translate(cr_, (l + r) / 2, (t + b) / 2);
        cairo_scale(cr_, (r - l) / 2, (b - t) / 2);
        cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr_);
        Paint(true, true);
        return TRUE;
    }
    BOOL OnPatBlt(const VtPatBlt* p) override {
        SetColour(GetState().brush);
        cairo_rectangle(cr_, p->rect.left, p->rect.top, p->rect.right - p->rect.left, p->rect.bottom - p->rect.top);
        cairo_fill(cr_);
        return TRUE;
    }
    BOOL OnClipRects(const SRECT* rects, DWORD count) override {
        cairo_reset_clip(cr_);
        for (DWORD i = 0; i < count; ++i)
            cairo_rectangle(cr_, rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                            rects[i].bottom - rects[i].top);
        if (count) cairo_clip(cr_);
        return TRUE;
    }
    BOOL OnClipReset() override {
        if (cr_) cairo_reset_clip(cr_);
        return TRUE;
    }
    BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length) override {
        const VtBitmapInfoHeader& h = head->header;
        if (h.bitCount != 24 || h.width <= 0 || h.height <= 0) return TRUE;
        const BYTE* bits = payload + VT_DIB_HEAD_SIZE;
        const uint64_t row = DibRowBytes(h);
        if (VT_DIB_HEAD_SIZE + row * h.height > length) return TRUE;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, h.width, h.height);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (LONG y = 0; y < h.height; ++y) {
            const BYTE* src = bits + (h.height - 1 - y) * row;
            uint32_t* dst = reinterpret_cast<uint32_t*>(data + y * stride);
            for (LONG x = 0; x < h.width; ++x) dst[x] = src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16;
        }
        cairo_surface_mark_dirty(image);
        DrawImage(image, head->dest, h.width, h.height);
        return TRUE;
    }
    BOOL OnJpeg(const VtDibHead* head, DWORD bytesLeft) override {
        // The JPEG data is handed to cairo as it is, beside a stand-in image of its size.
        const VtRecord& r = GetRecord();
        std::vector<unsigned char> jpeg(bytesLeft);
        DWORD got = 0;
        if (!Seek(r.payloadOffset + r.bytesRead) || !ReadFile(GetFileHandle(), jpeg.data(), bytesLeft, &got, nullptr))
            return FALSE;
        const int w = head->src.right - head->src.left, h = head->src.bottom - head->src.top;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        auto* copy = static_cast<unsigned char*>(std::malloc(jpeg.size()));
        std::copy(jpeg.begin(), jpeg.end(), copy);
        cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, copy, jpeg.size(), std::free, copy);
        DrawImage(image, head->dest, w, h);
        return TRUE;
    }
    BOOL OnTextOutW(const VtTextInfo* text) override {
        if (!text->wide || !text->font) return TRUE;
        const LOGFONTA& f = *text->font;
        cairo_select_font_face(cr_, f.lfFaceName, f.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               f.lfWeight > 400 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr_, std::abs(f.lfHeight));
        const COLORREF c = text->state->textColor;
        cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
        std::vector<cairo_glyph_t> glyphs;
        double x = text->ref.x;
        std::string utf8;
        for (int i = 0; i < text->wideLength; ++i) {
            utf8.assign(1, static_cast<char>(text->wide[i] < 128 ? text->wide[i] : '?'));
            cairo_move_to(cr_, x, text->ref.y);
            cairo_show_text(cr_, utf8.c_str());
            x += text->wideWidths[i];
        }
        return TRUE;
    }

    BOOL Finish() {
        if (!surface_) return FALSE;
        cairo_surface_finish(surface_);
        const cairo_status_t status = cairo_surface_status(surface_);
        if (status != CAIRO_STATUS_SUCCESS) std::fprintf(stderr, "cairo: %s\n", cairo_status_to_string(status));
        return status == CAIRO_STATUS_SUCCESS;
    }

private:
    void SetColour(DWORD reference) {
        COLORREF c = 0;
        GetBrushColor(reference, &c);
        cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
    }
    void Paint(bool fill, bool stroke) {
        const VtState& s = GetState();
        if (fill && s.brush != (VT_COLOR_STOCK | 5)) {
            SetColour(s.brush);
            stroke ? cairo_fill_preserve(cr_) : cairo_fill(cr_);
        }
        if (stroke) {
            SetColour(s.penColor);
            cairo_set_line_width(cr_, std::max<int>(s.penWidth, 1));
            cairo_stroke(cr_);
        }
        cairo_new_path(cr_);
    }
    void DrawImage(cairo_surface_t* image, const SRECT& dest, int w, int h) {
        cairo_save(cr_);
        cairo_translate(cr_, dest.left, dest.top);
        cairo_scale(cr_, double(dest.right - dest.left) / w, double(dest.bottom - dest.top) / h);
        cairo_set_source_surface(cr_, image, 0, 0);
        cairo_paint(cr_);
        cairo_restore(cr_);
        cairo_surface_destroy(image);
    }

    std::string output_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    double scale_ = 1;
};

std::string WriteJob(const std::filesystem::path& folder, int pages) {
    vt::sample::SampleOptions options;
    options.pages = pages;
    const std::string path = (folder / ("job" + std::to_string(pages) + ".vane")).string();
    vt::test::VtBuilder::Save(path, vt::sample::MakeSampleJob(options));
    return path;
}

bool ConvertOnce(const std::string& job, const std::string& output) {
    auto settings = std::make_unique<PdfDocSettings>();
    settings->OwnerWindow = nullptr;
    settings->BookmarkEachJob = 0;
    settings->MaxBookmarkLevel = 0;
    settings->BookmarkList = nullptr;
    CPdfConverter converter;
    const std::vector<PdfConvJob> jobs = {{orv::ToWindowsPath(job), nullptr}};
    if (converter.Convert(jobs, orv::ToWindowsPath(output).c_str(), nullptr, settings.get(), nullptr)) return true;
    std::fprintf(stderr, "conversion failed: %s\n", converter.GetErrorText().c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("ORV2_ROOT", (folder / "root").c_str(), 1);
    SetSilentMode(TRUE);
    RegisterStandardCodecs();

    const std::string small = WriteJob(folder, pages / 4), large = WriteJob(folder, pages);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("%-34s %8s %10s %10s %12s\n", "run", "pages", "seconds", "pages/s", "peak RSS MB");
    auto report = [](const char* name, int n, double seconds) {
        std::printf("%-34s %8d %10.3f %10.1f %12.1f\n", name, n, seconds, n / seconds, PeakKilobytes() / 1024.0);
    };
    int status = 0;
    for (const auto& [job, n] : {std::pair{small, pages / 4}, std::pair{large, pages}}) {
        const auto start = std::chrono::steady_clock::now();
        if (!ConvertOnce(job, (folder / "out.pdf").string())) status = 1;
        report("converter", n, Seconds(start));
    }
    const auto sizeOf = [&](const char* name) { return std::filesystem::file_size(folder / name) / 1024; };
    const uintmax_t ours = sizeOf("out.pdf");
    {
        const auto start = std::chrono::steady_clock::now();
        CairoPlayer player((folder / "cairo.pdf").string());
        bool ok = player.Open(orv::ToWindowsPath(large).c_str(), FALSE, FALSE) && player.Play(VT_PLAY_PROLOGUE);
        for (DWORD p = 0; ok && p < player.GetNumPages(TRUE); ++p) ok = player.Play(VT_PLAY_PAGE, p);
        ok = ok && player.Finish();
        if (!ok) {
            std::fprintf(stderr, "cairo run failed: %s\n", player.GetLastErrorText().c_str());
            std::filesystem::remove_all(folder);
            return 1;
        }
        report("same records through cairo's PDF", pages, Seconds(start));
    }
    std::printf("PDF size: converter %ju KB, cairo %ju KB\n", ours, sizeOf("cairo.pdf"));
    std::filesystem::remove_all(folder);
    return status;
}
