// Fuzz target: RTF of any content read as the rich edit reads a stream. The runs cover
// the text exactly and keep their sizes in range; what is read, written again and read
// back is the same text (less the control characters the writer leaves out) in the same
// formats.
#include <win/types.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../src/richtext/RichText.h"

using orv::richtext::Document;
using orv::richtext::Format;

namespace {

void CheckRuns(const Document& doc) {
    size_t covered = 0;
    for (const auto& run : doc.runs) {
        covered += run.length;
        if (run.format.height < orv::richtext::kMinHeight || run.format.height > orv::richtext::kMaxHeight) std::abort();
    }
    if (covered != doc.text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Format base;
    const Document first = orv::richtext::ReadRtf(std::string(reinterpret_cast<const char*>(data), size), base);
    CheckRuns(first);
    const Document again = orv::richtext::ReadRtf(orv::richtext::WriteRtf(first.text, first.runs), base);
    CheckRuns(again);
    // The writer leaves out control characters other than tabs and line ends, as the
    // control shows none of them, and ends every line (a lone CR or LF too) as a paragraph.
    std::u16string expected;
    for (size_t k = 0; k < first.text.size(); ++k) {
        const char16_t c = first.text[k];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && k + 1 < first.text.size() && first.text[k + 1] == u'\n') ++k;
            expected += u"\r\n";
        } else if (c >= 0x20 || c == u'\t') {
            expected += c;
        }
    }
    if (!again.complete || again.text != expected) {
        size_t at = 0;
        while (at < expected.size() && at < again.text.size() && expected[at] == again.text[at]) ++at;
        std::fprintf(stderr, "text differs at %zu of %zu/%zu: U+%04X then U+%04X\n", at, expected.size(),
                     again.text.size(), at < expected.size() ? unsigned(expected[at]) : 0u,
                     at < again.text.size() ? unsigned(again.text[at]) : 0u);
        std::abort();
    }
    // The runs then cover other characters (a dropped control and a line end made whole
    // may leave the length as it was).
    if (expected != first.text) return 0;
    // Runs compared as the control keeps them, neighbours of one format merged.
    orv::richtext::Runs a, b;
    a.Reset(first.text.size(), base);
    a.Put(0, first.runs);
    b.Reset(again.text.size(), base);
    b.Put(0, again.runs);
    if (!(a.List() == b.List())) {
        for (size_t k = 0; k < a.List().size() && k < b.List().size(); ++k) {
            const auto &x = a.List()[k], &y = b.List()[k];
            if (x == y) continue;
            std::fprintf(stderr, "run %zu: length %zu/%zu effects %lx/%lx height %ld/%ld offset %ld/%ld colour %lx/%lx "
                         "charset %u/%u face %zu/%zu chars\n", k, x.length, y.length, (unsigned long)x.format.effects,
                         (unsigned long)y.format.effects, (long)x.format.height, (long)y.format.height,
                         (long)x.format.offset, (long)y.format.offset, (unsigned long)x.format.colour,
                         (unsigned long)y.format.colour, x.format.charSet, y.format.charSet, x.format.face.size(),
                         y.format.face.size());
            break;
        }
        std::abort();
    }
    return 0;
}
