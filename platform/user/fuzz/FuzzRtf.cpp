// Fuzz target: RTF of any content read as the rich edit reads a stream. The runs cover
// the text exactly and keep their sizes in range; what is read, written again and read
// back is the same text in the same formats.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../src/RichText.h"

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
    if (!again.complete || again.text != first.text) std::abort();
    // Runs compared as the control keeps them, neighbours of one format merged.
    orv::richtext::Runs a, b;
    a.Reset(first.text.size(), base);
    a.Put(0, first.runs);
    b.Reset(again.text.size(), base);
    b.Put(0, again.runs);
    if (!(a.List() == b.List())) std::abort();
    return 0;
}
