// Fuzz target: a stream read into the rich edit as a program's callback hands it out, in
// pieces of any size, a callback that claims more than it was offered or fails midway. The
// control must hold the same as when the bytes it took came in one piece: same text, same
// formats (as it writes them out again), same answer; a failing callback's error reaches
// the caller.
#include <win/richedit.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kClaimMore = 0xFFFF;  // fills what it is offered and claims more
constexpr uint16_t kFail = 0xFFFE;       // fails without handing anything out
constexpr DWORD kCallbackError = 0x1234;

struct Source {
    const std::string& bytes;
    std::vector<uint16_t> pieces;  // sizes handed out, in turn; none: everything at once
    size_t at = 0, call = 0;
    bool failed = false;
    std::string delivered;
};

DWORD CALLBACK Hand(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    auto* s = reinterpret_cast<Source*>(cookie);
    *done = 0;
    const uint16_t piece = s->pieces.empty() ? 0xFFFD : s->pieces[s->call++ % s->pieces.size()];
    if (piece == kFail) {
        s->failed = true;
        return kCallbackError;
    }
    const size_t left = s->bytes.size() - s->at;
    const size_t n = std::min({left, static_cast<size_t>(size), piece == kClaimMore ? left : size_t{piece}});
    std::copy_n(s->bytes.data() + s->at, n, buffer);
    s->delivered.append(s->bytes, s->at, n);
    s->at += n;
    // Only a full buffer is claimed beyond: bytes past what was written would be the
    // control's own, and differ from run to run.
    *done = static_cast<LONG>(piece == kClaimMore && n == static_cast<size_t>(size) ? n + 1000 : n);
    return 0;
}

struct Outcome {
    LRESULT answer;
    DWORD error;
    std::u16string text;
    std::string rtf;
};

DWORD CALLBACK Collect(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* done) {
    reinterpret_cast<std::string*>(cookie)->append(reinterpret_cast<char*>(buffer), static_cast<size_t>(size));
    *done = size;
    return 0;
}

Outcome StreamInto(HWND parent, WPARAM format, Source& source) {
    HWND edit = CreateWindowExW(0, RICHEDIT_CLASSW, u"", WS_CHILD, 0, 0, 300, 100, parent, nullptr, nullptr, nullptr);
    if (!edit) std::abort();
    Outcome out{};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, Hand};
    out.answer = SendMessageW(edit, EM_STREAMIN, format, reinterpret_cast<LPARAM>(&stream));
    out.error = stream.dwError;
    out.text.resize(static_cast<size_t>(GetWindowTextLengthW(edit)) + 1);
    out.text.resize(static_cast<size_t>(GetWindowTextW(edit, out.text.data(), static_cast<int>(out.text.size()))));
    EDITSTREAM back{reinterpret_cast<DWORD_PTR>(&out.rtf), 0, Collect};
    SendMessageW(edit, EM_STREAMOUT, SF_RTF, reinterpret_cast<LPARAM>(&back));
    DestroyWindow(edit);
    return out;
}

}  // namespace

// Input: the format (1 byte), the count of piece sizes (1 byte), the sizes (2 bytes each),
// then the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static HWND parent = [] {
        setenv("ORV2_HEADLESS", "1", 1);
        return CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPEDWINDOW, 0, 0, 320, 120, nullptr, nullptr, nullptr,
                               nullptr);
    }();
    if (!parent || size < 2) return 0;
    const WPARAM formats[] = {SF_RTF, SF_TEXT, SF_TEXT | SF_UNICODE, SF_RTF | SFF_SELECTION};
    const WPARAM format = formats[data[0] % 4];
    const size_t count = std::min<size_t>(data[1] % 17, (size - 2) / 2);
    std::vector<uint16_t> pieces;
    for (size_t i = 0; i < count; ++i) pieces.push_back(static_cast<uint16_t>(data[2 + 2 * i] | data[3 + 2 * i] << 8));
    const size_t header = 2 + 2 * count;
    const std::string bytes(reinterpret_cast<const char*>(data + header), size - header);

    Source chunked{bytes, pieces, 0, 0, false, {}};
    const Outcome first = StreamInto(parent, format, chunked);
    if (chunked.failed != (first.error == kCallbackError)) std::abort();

    // A piece of none ends the stream as a failure does: the control keeps what it took.
    Source whole{chunked.delivered, {}, 0, 0, false, {}};
    const Outcome second = StreamInto(parent, format, whole);
    if (first.answer != second.answer || first.text != second.text || first.rtf != second.rtf) std::abort();
    if (!chunked.failed && first.error != second.error) std::abort();
    return 0;
}
