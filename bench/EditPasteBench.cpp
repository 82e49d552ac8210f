// bench_edit_paste [CHARACTERS...]: the time from a paste of CHARACTERS characters (100,000
// by default, 100 KB of text; 5,000 and 20,000 show how the time grows) into a field until
// the field answers: the paste, the repaint, and the next message answered (and the processor
// time the thread took for it). Each field is
// one of a form's: a single line with its default limit (it takes 32,767 characters), a
// single line whose limit was lifted, and a multi-line edit that wraps its lines, with text
// of Latin words and of Hebrew words among them. Each figure is printed beside the time it
// is held to: a field answers a paste within a quarter of a second.
#include <windows.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr double kHeldToMs = 250;

std::u16string Sample(size_t characters, bool hebrew) {
    const std::u16string latin = u"lorem ipsum dolor sit amet, consectetur adipiscing elit ";
    const std::u16string mixed = u"lorem ipsum \u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd dolor sit 12.50 amet ";
    const std::u16string& piece = hebrew ? mixed : latin;
    std::u16string text;
    while (text.size() < characters) text += piece;
    text.resize(characters);
    return text;
}

void PutOnClipboard(HWND owner, const std::u16string& text) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    std::memcpy(GlobalLock(data), text.c_str(), (text.size() + 1) * sizeof(char16_t));
    GlobalUnlock(data);
    SetClipboardData(CF_UNICODETEXT, data);
    CloseClipboard();
}

// The thread's processor time: on a loaded machine the steadier figure.
double ThreadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("ORV2_HEADLESS", "1", 1);  // the field's own work, not the display's
    std::vector<size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(static_cast<size_t>(std::strtoul(argv[i], nullptr, 10)));
    if (counts.empty()) counts = {5000, 20000, 100000};
    orv::RegisterStandardClasses();
    HWND parent = CreateWindowExW(0, u"Static", u"form", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 500, 400, nullptr,
                                  nullptr, nullptr, nullptr);
    struct Field {
        const char* name;
        DWORD style;
        bool unlimited;
    } fields[] = {
        {"single line", ES_AUTOHSCROLL, false},
        {"single line, no limit", ES_AUTOHSCROLL, true},
        {"multi-line, wrapped", ES_MULTILINE | WS_VSCROLL, true},
    };
    bool within = true;
    using Clock = std::chrono::steady_clock;
    std::printf("%-24s %-8s %8s %8s %12s %12s %9s\n", "field", "text", "pasted", "taken", "answered in", "processor",
                "held to");
    for (const Field& f : fields) {
        for (bool hebrew : {false, true}) {
            for (size_t count : counts) {
                HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | f.style, 10, 10, 300,
                                            f.style & ES_MULTILINE ? 200 : 24, parent, nullptr, nullptr, nullptr);
                if (f.unlimited) SendMessageW(edit, EM_LIMITTEXT, 0, 0);
                PutOnClipboard(parent, Sample(count, hebrew));
                SetFocus(edit);
                const auto start = Clock::now();
                const double processor = ThreadMs();
                SendMessageW(edit, WM_PASTE, 0, 0);
                UpdateWindow(parent);
                const LRESULT taken = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                const double used = ThreadMs() - processor;
                within = within && ms <= kHeldToMs;
                std::printf("%-24s %-8s %8zu %8ld %9.1f ms %9.1f ms %6.0f ms%s\n", f.name, hebrew ? "mixed" : "latin",
                            count, static_cast<long>(taken), ms, used, kHeldToMs, ms <= kHeldToMs ? "" : "  (over)");
                DestroyWindow(edit);
            }
        }
    }
    DestroyWindow(parent);
    return within ? 0 : 3;
}
