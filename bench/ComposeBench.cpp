// bench_compose [ROUNDS [COUNT...]]: what raster operations that combine a picture with the
// page cost. First the converter on one-page jobs at 600 dpi (A4) whose records each blit a
// whole-page picture with SRCINVERT, 1, 10 and 40 of them by default, against the page renderer
// drawing the same page at the same resolution: the CPU seconds a page (both draw on this
// thread alone), the median of the rounds (3 by default). A count written pN is N such
// records each followed by a fill over the middle of the page (1, 10 and 100 by default),
// against the converter's cost of one such pair. Then a PatBlt and a StretchBlt over
// 30,000 x 30,000 units turned by 0.3 radians onto bitmaps of 16 to 1024 pixels a side: the
// CPU milliseconds a call. CPU time, unlike the time on the clock, hardly moves with what
// else the machine runs.
#include <windows.h>

#include <Codec.h>
#include <ErrorReport.h>
#include <GdiRenderer.h>
#include <PdfConverter.h>
#include <VtBuilder.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vt::test::Payload;
using vt::test::VtBuilder;

constexpr int kResolution = 600;
constexpr SHORT kPaperWidth = 4960, kPaperHeight = 7016;                    // A4 at 600 dpi
constexpr SHORT kWidth = kPaperWidth - 200, kHeight = kPaperHeight - 200;  // the printable area

// The CPU seconds this process has used.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A page of `records` pictures of 2 x 2 pixels, each stretched over the whole printable
// area with SRCINVERT (75 bytes a record), with `fills` a PatBlt of a solid brush over the
// middle third of the page behind each.
std::string WriteJob(const std::filesystem::path& folder, int records, bool fills) {
    VtBuilder b;
    b.toc.resolution = kResolution;
    b.StartDoc();
    b.StartPage(9, 1, kPaperWidth, kPaperHeight);
    for (int i = 0; i < records; ++i) {
        Payload dib;
        dib.U8(0x66).Rect(0, 0, 2, 2).Rect(0, 0, kWidth, kHeight);
        dib.U32(40).U32(2).U32(2).U16(1).U16(24).U32(0).U32(16).U32(0).U32(0).U32(0).U32(0);
        const BYTE shade = static_cast<BYTE>(37 * i);
        for (int row = 0; row < 2; ++row) dib.U8(shade).U8(0).U8(255).U8(0).U8(255).U8(shade).U8(0).U8(0);
        b.Record(VTOP_DIB, dib, VtBuilder::kLong);
        if (!fills) continue;
        b.StateDelta(VT_STATE_BRUSH, Payload().U32(VT_COLOR_RGB | static_cast<DWORD>(0x203040 + 0x10101 * (i % 64))));
        b.Record(VTOP_PATBLT, Payload().U8(0xF0).Rect(kWidth / 3, kHeight / 3, 2 * kWidth / 3, 2 * kHeight / 3));
    }
    b.EndPage();
    b.EndDoc();
    const std::string path =
        (folder / ("compose" + std::to_string(records) + (fills ? "-pairs" : "") + ".vane")).string();
    VtBuilder::Save(path, b.Finish());
    return path;
}

bool Convert(const std::string& job, const std::string& output) {
    PdfDocSettings settings;
    settings.OwnerWindow = nullptr;
    settings.BookmarkEachJob = 0;
    settings.MaxBookmarkLevel = 0;
    settings.BookmarkList = nullptr;
    CPdfConverter converter;
    if (converter.Convert({{orv::ToWindowsPath(job), nullptr}}, orv::ToWindowsPath(output).c_str(), nullptr, &settings,
                          nullptr))
        return true;
    std::fprintf(stderr, "conversion failed: %s\n", converter.GetErrorText().c_str());
    return false;
}

// The page drawn by the renderer onto a bitmap of the printable area: one pixel a unit.
bool Render(const std::string& job) {
    CGdiRenderer renderer;
    if (!renderer.Open(orv::ToWindowsPath(job).c_str(), FALSE, FALSE)) return false;
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, kWidth, kHeight, WHITENESS);
    const RECT place{0, 0, kWidth, kHeight};
    const BOOL ok = renderer.DrawPage(0, dc, &place, 2, FALSE, nullptr);
    GdiFlush();
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ok;
}

template <typename Run>
double MedianSeconds(int rounds, Run run, bool* ok) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const double start = CpuSeconds();
        if (!run()) *ok = false;
        times.push_back(CpuSeconds() - start);
    }
    return Median(times);
}

// CPU milliseconds a call of `draw` onto a fresh 24-bit bitmap of side x side pixels turned
// by 0.3 radians: calls repeated for at least a fifth of a second.
template <typename Draw>
double TurnedMilliseconds(int side, Draw draw) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), side, -side, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetGraphicsMode(dc, GM_ADVANCED);
    const float c = static_cast<float>(std::cos(0.3)), s = static_cast<float>(std::sin(0.3));
    const XFORM turn{c, s, -s, c, 0, 0};
    SetWorldTransform(dc, &turn);
    HBRUSH brush = CreateSolidBrush(RGB(200, 40, 40));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    int calls = 0;
    const double start = CpuSeconds();
    do {
        draw(dc);
        GdiFlush();
        ++calls;
    } while (CpuSeconds() - start < 0.2);
    const double ms = (CpuSeconds() - start) * 1000 / calls;
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    SetSilentMode(TRUE);
    RegisterStandardCodecs();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orv-bench-compose-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    setenv("ORV2_ROOT", (folder / "root").c_str(), 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    bool ok = true;
    std::vector<int> records, pairs;
    for (int i = 2; i < argc; ++i)
        (argv[i][0] == 'p' ? pairs : records).push_back(std::max(1, std::atoi(argv[i] + (argv[i][0] == 'p'))));
    if (argc <= 2) records = {1, 10, 40}, pairs = {1, 10, 100};
    std::printf("A4 page at %d dpi of whole-page SRCINVERT pictures, CPU seconds, median of %d rounds\n", kResolution,
                rounds);
    std::printf("  %8s  %12s  %12s  %10s\n", "records", "converter", "renderer", "ratio");
    for (int count : records) {
        const std::string job = WriteJob(folder, count, false), output = (folder / "out.pdf").string();
        const double converter = MedianSeconds(rounds, [&] { return Convert(job, output); }, &ok);
        const double renderer = MedianSeconds(rounds, [&] { return Render(job); }, &ok);
        std::printf("  %8d  %10.2f s  %10.2f s  %9.2f x\n", count, converter, renderer, converter / renderer);
    }
    if (!pairs.empty()) {
        std::printf("The same pictures each followed by a fill, CPU seconds, median of %d rounds\n", rounds);
        std::printf("  %8s  %12s  %12s  %14s\n", "pairs", "converter", "PDF", "to one pair");
    }
    double onePair = 0;
    for (int count : pairs) {
        const std::string job = WriteJob(folder, count, true), output = (folder / "out.pdf").string();
        const double converter = MedianSeconds(rounds, [&] { return Convert(job, output); }, &ok);
        if (count == 1) onePair = converter;
        std::error_code error;
        const auto bytes = std::filesystem::file_size(output, error);
        std::printf("  %8d  %10.2f s  %9.0f KB  %12.2f x\n", count, converter, error ? 0.0 : bytes / 1024.0,
                    onePair > 0 ? converter / onePair : 0.0);
    }

    // A 2 x 2 picture for the stretched transfer.
    HDC source = CreateCompatibleDC(nullptr);
    HBITMAP picture = CreateCompatibleBitmap(source, 2, 2);
    HGDIOBJ oldPicture = SelectObject(source, picture);
    SetPixel(source, 0, 0, RGB(255, 0, 0));
    SetPixel(source, 1, 1, RGB(0, 0, 255));
    std::printf("30,000 x 30,000 units turned by 0.3 rad onto a bitmap, CPU milliseconds a call\n");
    std::printf("  %8s  %12s  %12s\n", "bitmap", "PatBlt", "StretchBlt");
    for (int side : {16, 64, 256, 1024}) {
        const double patBlt = TurnedMilliseconds(side, [](HDC dc) { PatBlt(dc, -15000, -15000, 30000, 30000, PATCOPY); });
        const double stretchBlt = TurnedMilliseconds(
            side, [&](HDC dc) { StretchBlt(dc, -15000, -15000, 30000, 30000, source, 0, 0, 2, 2, SRCCOPY); });
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        std::printf("  %8s  %9.3f ms  %9.3f ms\n", size.c_str(), patBlt, stretchBlt);
    }
    SelectObject(source, oldPicture);
    DeleteObject(picture);
    DeleteDC(source);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
