// Print jobs for the preview's tests: pages at 600 dpi, each filled with its own colour.
#pragma once

#include <win/printdc.h>
#include <string>
#include <vector>

#include "VtBuilder.h"
#include "VtFormat.h"

namespace orv::test {

inline COLORREF PageColor(int i) { return RGB(40 + 17 * (i % 12), 200 - 13 * (i % 12), (i * 53) % 256); }

// A job of `pages` pages at 600 dpi, each filled with its own colour.
inline std::string MakeJob(int pages, SHORT paper, SHORT width, SHORT height) {
    vt::test::VtBuilder b;
    b.StartDoc();
    for (int i = 0; i < pages; ++i) {
        b.StartPage(paper, 1, width, height);
        b.StateDelta(VT_STATE_DASH | VT_STATE_BRUSH, vt::test::Payload().U8(0xFF).U32(VT_COLOR_RGB | PageColor(i)));
        b.PathEx(VTOP_FILLPATHEX, {{POINTS{0, 0}, POINTS{width, 0}, POINTS{width, height}, POINTS{0, height}}});
        b.EndPage();
    }
    b.EndDoc();
    std::vector<BYTE> bytes = b.Finish();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace orv::test
