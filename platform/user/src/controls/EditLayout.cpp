/*
 * Works out where the characters of one line of text stand on screen and answers caret, hit-test
 * and selection questions from that. BidiLevels gives an embedding level per UTF-16 unit, and
 * PlaceRun measures one run and writes its units' left and right edges into a LineLayout. The
 * queries read those arrays, so they need levels and edges filled in first. They walk the text in
 * logical order, cluster by cluster, with the caller's NextCluster, and take a cluster's direction
 * from its level, odd meaning right to left.
 */
#include "EditLayout.h"

#include <fribidi.h>

#include <algorithm>
#include <climits>

namespace orv::controls {
namespace {

struct Span {
    size_t first, end;
    int left, right;
    bool rightToLeft;
};

// Visits clusters that start in [from, to); the last may reach past `to` and is still passed
// whole. `to` must not exceed layout.Size(), or the clamp's bounds would cross.
template <class Fn>
void ForEachCluster(const LineLayout& layout, const NextCluster& next, size_t from, size_t to, Fn fn) {
    for (size_t a = from; a < to;) {
        // At least a + 1 so the loop advances whatever next returns, at most the line's size so
        // the edge arrays are not overrun.
        size_t b = std::clamp<size_t>(next(a), a + 1, layout.Size());
        Span s{a, b, INT_MAX, INT_MIN, (layout.level[a] & 1) != 0};
        for (size_t i = a; i < b; ++i) {
            s.left = std::min(s.left, layout.left[i]);
            s.right = std::max(s.right, layout.right[i]);
        }
        fn(s);
        a = b;
    }
}

}  // namespace

// True only when all levels are 0, or the line is empty. Level 2, such as a number inside
// right-to-left text, runs left to right but still counts against it.
bool LineLayout::LeftToRight() const {
    return std::none_of(level.begin(), level.end(), [](uint8_t l) { return l != 0; });
}

// The caret stands on the cluster's leading edge: left for left-to-right text, right for
// right-to-left. An empty line gives 0.
int CaretX(const LineLayout& layout, size_t at, const NextCluster& next) {
    const size_t n = layout.Size();
    if (n == 0) return 0;
    if (at < n) {
        int x = 0;
        ForEachCluster(layout, next, at, std::min(n, at + 1),
                       [&](const Span& s) { x = s.rightToLeft ? s.right : s.left; });
        return x;
    }
    // Past the end: after the last character, whichever way it runs.
    size_t last = 0;
    // next only steps forward, so the last cluster's start has to be found by walking from the
    // beginning.
    for (size_t a = 0; a < n;) {
        last = a;
        a = std::clamp<size_t>(next(a), a + 1, n);
    }
    int x = 0;
    ForEachCluster(layout, next, last, n, [&](const Span& s) { x = s.rightToLeft ? s.left : s.right; });
    return x;
}

// Turns an x into a logical boundary by which half of a cluster it falls in. For a cluster at
// 10..20 covering units 3 to 4, x = 14 gives 3 and x = 15 gives 4; if it runs right to left, the
// two answers swap.
size_t BoundaryAt(const LineLayout& layout, int x, const NextCluster& next) {
    const size_t n = layout.Size();
    if (n == 0) return 0;
    size_t found = n;
    bool hit = false;
    Span leftmost{0, 0, INT_MAX, 0, false}, rightmost{0, 0, 0, INT_MIN, false};
    ForEachCluster(layout, next, 0, n, [&](const Span& s) {
        if (hit) return;
        if (x >= s.left && x < s.right) {
            const bool before = x < (s.left + s.right) / 2;  // the left half
            found = before != s.rightToLeft ? s.first : s.end;
            hit = true;
        }
        if (s.left < leftmost.left) leftmost = s;
        if (s.right > rightmost.right) rightmost = s;
    });
    if (hit) return found;
    // No cluster contains x, so the outer edge of the leftmost or rightmost one decides. An x in a
    // gap between clusters also ends up at the rightmost.
    if (x < leftmost.left) return leftmost.rightToLeft ? leftmost.end : leftmost.first;
    return rightmost.rightToLeft ? rightmost.first : rightmost.end;
}

// A logical range can be split on screen when directions mix, hence several ranges. Touching or
// overlapping ones are joined: (0,10), (10,20), (30,40) become (0,20), (30,40).
std::vector<std::pair<int, int>> VisualRanges(const LineLayout& layout, size_t from, size_t to,
                                              const NextCluster& next) {
    std::vector<std::pair<int, int>> spans;
    to = std::min(to, layout.Size());
    if (from >= to) return spans;
    ForEachCluster(layout, next, from, to, [&](const Span& s) {
        if (s.right > s.left) spans.emplace_back(s.left, s.right);
    });
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int, int>> joined;
    for (const auto& s : spans) {
        if (!joined.empty() && s.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, s.second);
        else
            joined.push_back(s);
    }
    return joined;
}

// Finds the logical range covering the clusters that overlap from..to; merely touching an edge
// doesn't count, and {0, 0} means none do. In mixed text the range then grows outwards to anchors,
// at worst to the whole line.
std::pair<size_t, size_t> ShownRange(const LineLayout& layout, std::u16string_view text, int from, int to,
                                     const NextCluster& next) {
    const size_t n = std::min(layout.Size(), text.size());
    size_t first = n, end = 0;
    for (size_t a = 0; a < n;) {
        const size_t b = std::clamp<size_t>(next(a), a + 1, n);
        int left = INT_MAX, right = INT_MIN;
        for (size_t i = a; i < b; ++i) left = std::min(left, layout.left[i]), right = std::max(right, layout.right[i]);
        if (right > from && left < to) first = std::min(first, a), end = std::max(end, b);
        a = b;
    }
    if (first >= end) return {0, 0};
    if (layout.LeftToRight()) return {first, end};
    // A stretch that starts and ends with a left-to-right letter of the line's own level is
    // ordered alone as it is within the line: no run crosses its ends, and its neutrals see
    // the same letters around them.
    auto anchor = [&](size_t i) {
        return layout.level[i] == 0 && fribidi_get_bidi_type(text[i]) == FRIBIDI_TYPE_LTR;
    };
    while (first > 0 && !(anchor(first) && next(first - 1) == first)) --first;
    while (end < n && !(anchor(end - 1) && next(end - 1) == end)) ++end;
    return {first, end};
}

// The layout's left and right must already hold offset + count entries. Width only grows to the
// furthest end, so runs may be placed in any order.
void PlaceRun(HDC dc, const char16_t* text, size_t count, int x, size_t offset, LineLayout& layout) {
    if (count == 0) return;
    const size_t room = 2 * count + 16;  // shaping may make more glyphs than characters
    std::vector<UINT> order(room, 0);
    std::vector<int> dx(room, 0), caret(room, 0);
    GCP_RESULTSW results{};
    results.lStructSize = sizeof results;
    results.lpOrder = order.data();
    results.lpDx = dx.data();
    results.lpCaretPos = caret.data();
    results.nGlyphs = static_cast<UINT>(room);
    if (GetCharacterPlacementW(dc, reinterpret_cast<LPCWSTR>(text), static_cast<int>(count), 0, &results, 0) == 0) {
        // When measuring fails, the units collapse to zero width at x and the line's width is left
        // alone.
        for (size_t i = 0; i < count; ++i) layout.left[offset + i] = layout.right[offset + i] = x;
        return;
    }
    const size_t glyphs = results.nGlyphs;
    // Where each glyph starts, and which glyphs lead a cluster (the others follow the one before).
    std::vector<int> at(glyphs + 1, 0);
    // Running sum of advances: dx of 5, 0, 7 gives 0, 5, 5, 12.
    for (size_t k = 0; k < glyphs; ++k) at[k + 1] = at[k] + dx[k];
    std::vector<bool> leads(glyphs + 1, false);
    leads[glyphs] = true;
    for (size_t i = 0; i < count; ++i)
        if (order[i] < glyphs) leads[order[i]] = true;
    std::vector<size_t> nextLead(glyphs + 1, glyphs);
    // Filled from the back, so each glyph knows where the next cluster's glyphs begin. If glyph 1
    // follows glyph 0 without a character of its own, nextLead[0] is 2 and the character's right
    // edge takes in both.
    for (size_t k = glyphs; k-- > 0;) nextLead[k] = leads[k + 1] ? k + 1 : nextLead[k + 1];
    for (size_t i = 0; i < count; ++i) {
        // An order entry beyond the glyph count is pinned to the run's end, with zero width.
        const size_t k = std::min<size_t>(order[i], glyphs);
        layout.left[offset + i] = x + at[k];
        layout.right[offset + i] = x + at[k < glyphs ? nextLead[k] : glyphs];
    }
    layout.width = std::max(layout.width, x + at[glyphs]);
}

// Levels are resolved per code point and copied back to UTF-16 units, so both halves of a
// surrogate pair share one. If FriBidi fails, all levels stay 0.
std::vector<uint8_t> BidiLevels(const char16_t* text, size_t count) {
    std::vector<uint8_t> levels(count, 0);
    std::vector<FriBidiChar> codes;
    std::vector<size_t> unitOf;  // the first unit of each code point
    codes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        char32_t c = text[i];
        unitOf.push_back(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate passes
            // through as its own code.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        codes.push_back(c);
    }
    const size_t n = codes.size();
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> found(n, 0);
    fribidi_get_bidi_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data());
    fribidi_get_bracket_types(codes.data(), static_cast<FriBidiStrIndex>(n), types.data(), brackets.data());
    // The base direction is fixed, not detected from the text, so level 0 means plain
    // left-to-right text, which LeftToRight and ShownRange rely on.
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), static_cast<FriBidiStrIndex>(n), &direction,
                                             found.data()))
        return levels;
    for (size_t k = 0; k < n; ++k) {
        const size_t end = k + 1 < n ? unitOf[k + 1] : count;
        for (size_t i = unitOf[k]; i < end; ++i) levels[i] = static_cast<uint8_t>(found[k]);
    }
    return levels;
}

}  // namespace orv::controls
