// bench_text_wrap [ROUNDS]: the CPU time DrawTextW takes to wrap one paragraph of 10,000 and of
// 100,000 characters with DT_WORDBREAK | DT_CALCRECT, Latin (spaces between words) and Thai
// (none: the dictionary finds the words), in a 60 mm box at 300 dpi (709 pixels). Wrapping
// takes time linear in the paragraph's length: ten times the text, about ten times the time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr LONG kBoxWidth = 709;
// What the ratio of 100,000 to 10,000 characters is held to: linear is 10, and a wrap that
// measured the rest of the paragraph for each line (as one did before) is some 100.
constexpr double kHeldRatio = 15.0;

std::u16string Paragraph(const std::u16string& sample, size_t length) {
    std::u16string text;
    while (text.size() < length) text += sample;
    text.resize(length);
    return text;
}

struct Wrap {
    double seconds;
    int height;
};

// The thread's CPU time: what other work on a shared machine moves least.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The fastest of the rounds: a shared machine's other work only ever adds to a round.
Wrap Time(HDC dc, const std::u16string& text, int rounds) {
    std::vector<double> times;
    int height = 0;
    for (int i = 0; i < rounds; ++i) {
        RECT box{0, 0, kBoxWidth, 0};
        const double start = CpuSeconds();
        height = DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        times.push_back(CpuSeconds() - start);
    }
    return {*std::min_element(times.begin(), times.end()), height};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    struct Script {
        const char* name;
        const char16_t* face;
        const char16_t* sample;
    };
    const Script scripts[] = {
        {"Latin", u"Liberation Sans", u"The quick brown fox jumps over the lazy dog, and then some more words. "},
        {"Thai", u"Noto Sans Thai", u"ภาษาไทยง่ายนิดเดียวเขียนได้อ่านได้ฟังได้พูดได้"},
    };
    HDC dc = CreateCompatibleDC(nullptr);
    std::printf("DrawTextW DT_WORDBREAK | DT_CALCRECT, a %ld-pixel box, 12 pt at 300 dpi, CPU time, fastest of %d rounds\n",
                static_cast<long>(kBoxWidth), rounds);
    std::printf("  %-6s  %13s  %13s  %8s  %s\n", "script", "10,000 chars", "100,000 chars", "ratio", "held to");
    bool held = true;
    for (const Script& s : scripts) {
        HFONT font = CreateFontW(-50, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, s.face);
        HGDIOBJ old = SelectObject(dc, font);
        const Wrap small = Time(dc, Paragraph(s.sample, 10000), rounds);
        const Wrap large = Time(dc, Paragraph(s.sample, 100000), rounds);
        const double ratio = large.seconds / small.seconds;
        held = held && ratio <= kHeldRatio;
        std::printf("  %-6s  %10.1f ms  %10.1f ms  %6.2f x  at most %.0f x (%d and %d px high)\n", s.name,
                    small.seconds * 1000, large.seconds * 1000, ratio, kHeldRatio, small.height, large.height);
        SelectObject(dc, old);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return held ? 0 : 1;
}
