// bench_converter [PAGES [ROUNDS]]: converts a generated job (text-heavy and mixed pages,
// 200 by default) with the converter and draws the same records through cairo's PDF
// surface, alternately in the same run, and reports the median pages per second of each
// over the rounds (5 by default) and their ratio; the converter's peak memory at a quarter
// of the pages and at all of them (each in a process of its own), the output sizes, and
// the deflate floor: what zlib alone takes at level 6 to compress the streams the
// converter compressed, with the converter's time as a multiple of it.
#include <windows.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <PdfConverter.h>
#include <SampleJob.h>

#include <cairo-pdf.h>
#include <cairo.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Elapsed time on a clock that is never set back, so time spent waiting on the disk counts as well
// as processor time.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Plays a spool file onto a cairo PDF surface: the record kinds of the sample jobs.
class CairoPlayer : public CVtFile {
public:
    // Only the name is kept here. The surface and its context are made by the first OnStartPage,
    // because the paper size is not known before then, so both stay null for a job without pages.
    explicit CairoPlayer(std::string output) : output_(std::move(output)) {}
    ~CairoPlayer() override {
        if (cr_) cairo_destroy(cr_);
        if (surface_) cairo_surface_destroy(surface_);
    }

    // The base class goes first, and its refusal stops the page before cairo is touched. The scale
    // turns device units into PDF points: at 600 dpi it is 0.12, so a paper 4960 units wide
    // becomes 595.2 points. The surface takes its size from the first page.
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
        // Paired with the restore in OnEndPage. The translation comes after the scale, so it is in
        // device units, and record coordinates then count from the corner of the printable area.
        cairo_save(cr_);
        cairo_scale(cr_, scale_, scale_);
        cairo_translate(cr_, printable.left, printable.top);
        return TRUE;
    }
    BOOL OnEndPage() override {
        // Restoring before the page is shown drops its scale, offset and clip. Without it the next
        // page's scale would multiply this one's.
        cairo_restore(cr_);
        cairo_show_page(cr_);
        return CVtFile::OnEndPage();
    }
    // The subpaths index one shared array of points through their first and count. All of them are
    // gathered into a single cairo path and painted once, so overlapping subpaths are filled
    // together under one fill rule and not one over another.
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
        // A kind byte and four 16-bit coordinates make the 9 bytes needed. Other kinds and shorter
        // records are passed over with TRUE, so the playing goes on.
        if (length < 9 || payload[0] != 3) return TRUE;
        // Low byte first. The cast to SHORT brings back the sign: FF FF gives 65535 as an int and
        // -1 as a coordinate.
        auto i16 = [payload](int at) { return static_cast<SHORT>(payload[at] | payload[at + 1] << 8); };
        const double l = i16(1), t = i16(3), r = i16(5), b = i16(7);
        // The ellipse is a unit circle stretched to half the width and height of its box. The
        // restore comes before Paint because the path outlives it but the scale must not: a stroke
        // under that scale would have its pen width stretched too.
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
    // Cairo can only narrow a clip, so the old one is reset first to let the new rectangles
    // replace it. They form one path, which makes the clip their union. With a count of zero the
    // page stays unclipped.
    BOOL OnClipRects(const SRECT* rects, DWORD count) override {
        cairo_reset_clip(cr_);
        for (DWORD i = 0; i < count; ++i)
            cairo_rectangle(cr_, rects[i].left, rects[i].top, rects[i].right - rects[i].left,
                            rects[i].bottom - rects[i].top);
        if (count) cairo_clip(cr_);
        return TRUE;
    }
    BOOL OnClipReset() override {
        // The context is null until the first page has started, and a reset before that has
        // nothing to undo.
        if (cr_) cairo_reset_clip(cr_);
        return TRUE;
    }
    BOOL OnDib(const VtDibHead* head, const BYTE* payload, DWORD length) override {
        const VtBitmapInfoHeader& h = head->header;
        // Only 24-bit pictures stored bottom-up (positive height) are drawn; others are skipped
        // without ending the run.
        if (h.bitCount != 24 || h.width <= 0 || h.height <= 0) return TRUE;
        const BYTE* bits = payload + VT_DIB_HEAD_SIZE;
        // The row size is held in 64 bits so that its product with the height cannot wrap and slip
        // past the length check that guards the reads below.
        const uint64_t row = DibRowBytes(h);
        if (VT_DIB_HEAD_SIZE + row * h.height > length) return TRUE;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, h.width, h.height);
        unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (LONG y = 0; y < h.height; ++y) {
            // The file's last row is the picture's top one: with 4 rows, y = 0 reads row 3. Blue,
            // green and red bytes 10, 20, 30 (hex) become the pixel 0x302010, the layout of
            // CAIRO_FORMAT_RGB24.
            const BYTE* src = bits + (h.height - 1 - y) * row;
            uint32_t* dst = reinterpret_cast<uint32_t*>(data + y * stride);
            for (LONG x = 0; x < h.width; ++x) dst[x] = src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16;
        }
        // Cairo must be told that the pixels were written behind its back, or it may use what it
        // had cached of the image.
        cairo_surface_mark_dirty(image);
        DrawImage(image, head->dest, h.width, h.height);
        return TRUE;
    }
    BOOL OnJpeg(const VtDibHead* head, DWORD bytesLeft) override {
        // The JPEG data is handed to cairo as it is, beside a stand-in image of its size.
        const VtRecord& r = GetRecord();
        std::vector<unsigned char> jpeg(bytesLeft);
        DWORD got = 0;
        // The data starts where reading of the record has got to, past the head, so the position
        // is the payload's offset plus the bytes already read.
        if (!Seek(r.payloadOffset + r.bytesRead) || !ReadFile(GetFileHandle(), jpeg.data(), bytesLeft, &got, nullptr))
            return FALSE;
        const int w = head->src.right - head->src.left, h = head->src.bottom - head->src.top;
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        // Cairo keeps the data after this method returns and releases it with std::free, so it
        // needs a malloc block of its own and not the vector's memory.
        auto* copy = static_cast<unsigned char*>(std::malloc(jpeg.size()));
        std::copy(jpeg.begin(), jpeg.end(), copy);
        cairo_surface_set_mime_data(image, CAIRO_MIME_TYPE_JPEG, copy, jpeg.size(), std::free, copy);
        DrawImage(image, head->dest, w, h);
        return TRUE;
    }
    // Each character is placed separately, so the record's widths decide the spacing and not the
    // advances of the font cairo picks. From x = 100 with widths 50 and 60, the characters stand
    // at 100, 150 and 210. Characters beyond ASCII are drawn as a question mark.
    BOOL OnTextOutW(const VtTextInfo* text) override {
        if (!text->wide || !text->font) return TRUE;
        const LOGFONTA& f = *text->font;
        cairo_select_font_face(cr_, f.lfFaceName, f.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               f.lfWeight > 400 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // A LOGFONT height may be negative, which means the character height without internal
        // leading; cairo wants a positive size.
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

    // To be called once, after the last page: finishing writes out the rest of the PDF, so the
    // status is read afterwards to catch errors in that writing too. A job that started no page
    // has no surface and fails.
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
        // A COLORREF holds red in its lowest byte, so 0x0000FF gives 1, 0, 0.
        cairo_set_source_rgb(cr_, (c & 0xFF) / 255.0, (c >> 8 & 0xFF) / 255.0, (c >> 16 & 0xFF) / 255.0);
    }
    // Consumes the current path. A fill followed by a stroke must preserve the path, since
    // cairo_fill clears it. The last cairo_new_path matters when neither ran, as for an unstroked
    // shape with the stock brush tested here: the leftover path would otherwise join the next
    // shape. A pen of width 0 is drawn one unit wide.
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
    // Takes over the caller's reference to the image and releases it; cairo holds its own for as
    // long as it needs the pixels. The scale maps image pixels to the target: 100 pixels onto 400
    // units gives 4.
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

// The page count is part of the name, so the small and the large job lie side by side in the
// folder.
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

// The prologue is played before the pages, which follow in order. The first failure skips
// everything after it, Finish included. Finish is inside the timed call, so cairo's figure covers
// completing the file, as the converter's does.
bool CairoOnce(const std::string& job, const std::string& output) {
    CairoPlayer player(output);
    bool ok = player.Open(orv::ToWindowsPath(job).c_str(), FALSE, FALSE) && player.Play(VT_PLAY_PROLOGUE);
    for (DWORD p = 0; ok && p < player.GetNumPages(TRUE); ++p) ok = player.Play(VT_PLAY_PAGE, p);
    ok = ok && player.Finish();
    if (!ok) std::fprintf(stderr, "cairo run failed: %s\n", player.GetLastErrorText().c_str());
    return ok;
}

// A failure clears the flag and a success leaves it alone, so one flag can gather the outcome of
// many runs.
template <typename Run>
double Timed(Run run, bool* ok) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) *ok = false;
    return Seconds(start);
}

// Sorts its own copy and needs at least one value. 3, 1, 2 gives 2; an even count takes the mean
// of the middle two, so 4, 1, 2, 3 gives 2.5.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The peak memory of one conversion of the job, in a process of its own: this program
// started again with --convert. Megabytes, or -1.
double PeakMegabytes(const std::string& job, const std::string& output) {
    char self[] = "/proc/self/exe";
    std::string mode = "--convert";
    // Four arguments before the null, which is the count main tests for along with --convert.
    std::vector<char*> args = {self, mode.data(), const_cast<char*>(job.c_str()), const_cast<char*>(output.c_str()),
                               nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    rusage usage{};
    // A process's peak never falls again, so only a fresh process shows what one job needs. wait4
    // reports the usage of this child alone, and Linux gives ru_maxrss in kilobytes.
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss / 1024.0;
}

// The data of every Flate stream of a PDF the converter wrote (it writes "stream\r\n"
// before the data and does not encrypt here), inflated.
std::vector<std::string> FlateStreams(const std::string& pdfPath) {
    std::ifstream in(pdfPath, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> streams;
    // The marker is 8 bytes long, and the data begins right after it. The search also hits things
    // that are not Flate data, such as JPEG streams or the tail of an endstream; these do not
    // inflate to a proper end and are dropped below.
    for (size_t at = pdf.find("stream\r\n"); at != std::string::npos; at = pdf.find("stream\r\n", at + 1)) {
        z_stream z{};
        if (inflateInit(&z) != Z_OK) break;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + at + 8));
        // The whole rest of the file is offered as input, because zlib data marks its own end and
        // the stream's length need not be parsed.
        z.avail_in = static_cast<uInt>(pdf.size() - at - 8);
        std::string raw;
        char chunk[65536];
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(chunk);
            z.avail_out = sizeof chunk;
            status = inflate(&z, Z_NO_FLUSH);
            raw.append(chunk, sizeof chunk - z.avail_out);
        }
        inflateEnd(&z);
        if (status == Z_STREAM_END) streams.push_back(std::move(raw));
    }
    return streams;
}

// zlib alone compressing the streams as the converter does: level 6, a 4 KB window.
double DeflateSeconds(const std::vector<std::string>& streams) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Bytef> out;
    for (const std::string& raw : streams) {
        z_stream z{};
        // A window of 12 bits is the 4 KB one, 2 to the power 12.
        deflateInit2(&z, 6, Z_DEFLATED, 12, 8, Z_DEFAULT_STRATEGY);
        // With room for the worst case, the single deflate call with Z_FINISH can complete the
        // stream. The buffer is reused from stream to stream.
        out.resize(deflateBound(&z, raw.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
        z.avail_in = static_cast<uInt>(raw.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        deflateEnd(&z);
    }
    return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
    SetSilentMode(TRUE);
    RegisterStandardCodecs();
    // The child started by PeakMegabytes ends here, before any folder or job of its own is made,
    // so its peak is that of a conversion and the set-up above.
    if (argc == 4 && std::string(argv[1]) == "--convert") return ConvertOnce(argv[2], argv[3]) ? 0 : 1;

    // At least 4 pages, so that the quarter-size job has one; text that is no number counts as 0
    // and also gives 4.
    const int pages = argc > 1 ? std::max(4, std::atoi(argv[1])) : 200;
    const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 5;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orv-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Set before the first conversion; the processes started for the memory figures inherit it
    // through environ.
    setenv("ORV2_ROOT", (folder / "root").c_str(), 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::string small = WriteJob(folder, pages / 4), large = WriteJob(folder, pages);
    const std::string ours = (folder / "out.pdf").string(), theirs = (folder / "cairo.pdf").string();
    bool ok = true;
    // Fonts found and loaded once on both sides before anything is timed.
    Timed([&] { return ConvertOnce(small, ours); }, &ok);
    Timed([&] { return CairoOnce(small, theirs); }, &ok);

    std::vector<double> converter, cairo;
    // Taking turns spreads a change in the machine's load over both sides. The loop ends after a
    // round with a failure, and the medians below are reached only when every round succeeded.
    for (int round = 0; ok && round < rounds; ++round) {
        converter.push_back(Timed([&] { return ConvertOnce(large, ours); }, &ok));
        cairo.push_back(Timed([&] { return CairoOnce(large, theirs); }, &ok));
    }
    if (!ok) {
        std::filesystem::remove_all(folder);
        return 1;
    }
    const double ourSeconds = Median(converter), theirSeconds = Median(cairo);
    std::printf("%d pages, median of %d rounds, converter and cairo alternating\n", pages, rounds);
    std::printf("  converter                 %8.1f pages/s  (%.3f s)\n", pages / ourSeconds, ourSeconds);
    std::printf("  cairo's PDF surface       %8.1f pages/s  (%.3f s)\n", pages / theirSeconds, theirSeconds);
    // Cairo's time over the converter's, so larger is better for the converter: 2 s against 0.2 s
    // prints 10. The figure is only printed and does not affect the exit code.
    std::printf("  converter / cairo         %8.2f x  (held to 10 x)\n", theirSeconds / ourSeconds);

    const auto kilobytes = [](const std::string& path) { return std::filesystem::file_size(path) / 1024; };
    std::printf("  PDF size                  converter %ju KB, cairo %ju KB\n", kilobytes(ours), kilobytes(theirs));

    // Must be read before the memory runs below, which write their PDFs to the same path.
    const std::vector<std::string> streams = FlateStreams(ours);
    size_t rawBytes = 0;
    for (const std::string& raw : streams) rawBytes += raw.size();
    std::vector<double> floors;
    for (int round = 0; round < rounds; ++round) floors.push_back(DeflateSeconds(streams));
    const double floor = Median(floors);
    std::printf("  deflate floor             %.3f s for %zu streams, %zu KB (zlib level 6 alone)\n", floor,
                streams.size(), rawBytes / 1024);
    std::printf("  converter / floor         %8.1f x\n", ourSeconds / floor);

    // Each run is waited for, so the two can share one output file and the folder can be removed
    // afterwards. A rise from 40 to 42 MB prints as +5.0%.
    const double peakSmall = PeakMegabytes(small, ours), peakLarge = PeakMegabytes(large, ours);
    std::printf("  peak memory               %.1f MB at %d pages, %.1f MB at %d pages (%+.1f%%)\n", peakSmall,
                pages / 4, peakLarge, pages, 100.0 * (peakLarge - peakSmall) / peakSmall);
    std::filesystem::remove_all(folder);
    // Failed conversions have already returned 1 above, so what is left to report is a memory run
    // that gave -1.
    return peakSmall > 0 && peakLarge > 0 ? 0 : 1;
}
