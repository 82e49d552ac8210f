// Sample print jobs written with the spool-file test builder: pages of text in several
// fonts with headings, shapes, clips, pattern fills, a bitmap and a JPEG image. Used by
// vtsample, the converter's tests and the benchmark.
#pragma once

#include <VtBuilder.h>

#include <string>

namespace vt::sample {

struct SampleOptions {
    int pages = 3;
    // Pages alternate between text-heavy ones and mixed ones (shapes, bitmaps, a JPEG).
    bool mixed = true;
    std::string docName = "Sample document";
    std::u16string docNameText;  // when set, the name in any script instead
};

vt::test::Bytes MakeSampleJob(const SampleOptions& options);

// The advances of a text run in a face of `em` device units, as the platform's fonts
// measure them (a fixed sans-serif table when they cannot): one per character, the last
// one 0 as text-run records end.
std::vector<SHORT> Advances(const std::string& text, int em, const char* face = "Arial", LONG weight = 400);

// The font ids of a sample job and the heading font's form, for heading formats:
// Arial, bold, 18 points at 600 dpi.
constexpr DWORD kBodyFont = 1;
constexpr DWORD kSerifFont = 2;
constexpr DWORD kMonoFont = 3;
constexpr DWORD kHeadingFont = 4;
constexpr LONG kHeadingHeight = -150;  // device units at 600 dpi: 18 points

}  // namespace vt::sample
