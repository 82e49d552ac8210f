// Where text may break, by Unicode's rules for every script: lines (UAX #14, CJK line-start
// and line-end rules, dictionaries for Thai, Lao, Khmer and Burmese), user-perceived
// characters (grapheme clusters, UAX #29) and words (UAX #29, Thai and CJK by dictionary).
// Offsets are UTF-16 units of the text given; a boundary never falls inside a surrogate pair.
//
// Usage:
//   using namespace orv::text;
//   size_t right = NextGrapheme(text, caret);          // caret one character right
//   size_t left = PreviousGrapheme(text, caret);       // and left
//   size_t next = NextWordStart(text, caret);          // Ctrl+Right; PreviousWordStart for Ctrl+Left
//   Segment word = WordAt(text, clicked);              // a double-click selects [first, end)
//   for (const WrappedLine& line : WrapParagraph(text, room, measure)) ... // lines that fit `room`
//
// The functions are safe to call from any thread; each thread keeps its own iterators, so a
// call costs no set-up beyond the first. Where the break data cannot be had, lines break at
// spaces and characters at grapheme clusters told by the character properties alone; the
// process is told so once on stderr.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace orv::text {

// A place a line may end: after text[at - 1]. `mandatory` after a line or paragraph separator.
struct LineBreak {
    size_t at = 0;
    bool mandatory = false;
};

// Every place a line may end, ascending; the last is text.size() (none for empty text).
std::vector<LineBreak> LineBreaks(std::u16string_view text);

// Every grapheme cluster boundary, ascending, from 0 to text.size() (both included).
std::vector<size_t> GraphemeBoundaries(std::u16string_view text);

// The grapheme boundary after `at` (text.size() at or past the end), and the one before it
// (0 at or before the start). `at` need not be a boundary.
size_t NextGrapheme(std::u16string_view text, size_t at);
size_t PreviousGrapheme(std::u16string_view text, size_t at);

// A stretch between two word boundaries: a word (letters, digits, kana, ideographs) or not
// (spaces, punctuation, symbols).
struct Segment {
    size_t first = 0, end = 0;
    bool word = false;
};

// The text cut at its word boundaries, in order, covering it whole.
std::vector<Segment> Words(std::u16string_view text);

// The segment that holds text[at]; at or past the end, the last one ({size, size} for empty text).
Segment WordAt(std::u16string_view text, size_t at);

// Where the first word after `at` starts (text.size() when none does), and where the last
// word that starts before `at` starts (0 when none does).
size_t NextWordStart(std::u16string_view text, size_t at);
size_t PreviousWordStart(std::u16string_view text, size_t at);

// A line of a wrapped paragraph: text[first, end) is shown; the spaces it broke at hang past
// `end` and are not shown; the next line starts at `next`.
struct WrappedLine {
    size_t first = 0, end = 0, next = 0;
};

// The width of text[from, to) on a line, in the caller's units.
using MeasureText = std::function<long(size_t from, size_t to)>;

// The paragraph in lines no wider than `room`: each ends at the last line break that fits
// (or at a mandatory one), a word longer than a line at the last grapheme boundary that fits,
// and each holds one grapheme cluster at least. Measures only stretches of about twice a
// line, so the time grows with the text's length, not its square. At least one line, also
// for empty text.
std::vector<WrappedLine> WrapParagraph(std::u16string_view text, long room, const MeasureText& width);
// The same with the caller's own places a line may end (LineBreaks with more of its own, in
// ascending order).
std::vector<WrappedLine> WrapParagraph(std::u16string_view text, long room, const MeasureText& width,
                                       const std::vector<LineBreak>& breaks);

// Whether the break data could be had (false: the fallback described above breaks the text).
bool BreakDataAvailable();

namespace testing {
// Makes every break iterator opened from now on fail as if the break data were missing (and
// lets the next failure be told again), or opens them normally again.
void RefuseBreakData(bool refuse);
}  // namespace testing

}  // namespace orv::text
