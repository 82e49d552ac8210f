// One line of an edit as it is drawn: where on screen each character's glyphs lie and which
// way its run goes, measured once for the whole line with the shaping and bidirectional
// order that drawing uses. Caret places, clicks and the selection's highlight are read off
// it, so that they follow the runs of right-to-left text and cost one measure a line.
#pragma once

#include <win/gdi.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orv::controls {

struct LineLayout {
    // Per UTF-16 unit of the line: the span its glyphs take, from the line's left end, and
    // its embedding level (odd: right to left).
    std::vector<int> left, right;
    std::vector<uint8_t> level;
    int width = 0;

    size_t Size() const { return left.size(); }
    // Whether every unit runs left to right: positions then grow with the index.
    bool LeftToRight() const;
};

// The boundaries of whole characters in a line of `size` units: from one boundary, the next.
using NextCluster = std::function<size_t(size_t)>;

// The place of the caret before the unit `at` (0..size): the leading edge of the character
// there, and past the last one the trailing edge of that one.
int CaretX(const LineLayout& layout, size_t at, const NextCluster& next);
// The boundary nearest to x, on the side of the character's middle that x lies.
size_t BoundaryAt(const LineLayout& layout, int x, const NextCluster& next);
// The spans on screen, left to right and joined where they touch, of the units [from, to).
std::vector<std::pair<int, int>> VisualRanges(const LineLayout& layout, size_t from, size_t to,
                                              const NextCluster& next);

// The characters [first, end) that, drawn alone from the left end of the first (or from the
// line's start when first is 0), show all that lies within [from, to) on screen as the whole
// line shows it: a long line costs what the client area shows.
std::pair<size_t, size_t> ShownRange(const LineLayout& layout, std::u16string_view text, int from, int to,
                                     const NextCluster& next);

// Adds the units [0, count) of text, drawn from x with the font selected into dc, to the
// layout at `offset` (the layout already sized for the line).
void PlaceRun(HDC dc, const char16_t* text, size_t count, int x, size_t offset, LineLayout& layout);
// Each unit's embedding level in a left-to-right paragraph, as drawing orders it.
std::vector<uint8_t> BidiLevels(const char16_t* text, size_t count);

}  // namespace orv::controls
