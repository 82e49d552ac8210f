// Vertical writing, as a face named with "@" does it: the line is turned to run down the
// page (escapement 2700), and the characters that stand upright in a column are shown in
// their vertical forms, turned back a quarter against the line; the others lie turned with
// it. The GDI, the PDF writer and the page renderer all decide by these two answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace orv {

// Whether a character stands upright in a column of vertical text: ideographs, kana,
// hangul, full-width forms, CJK punctuation and the symbols set with them (Unicode's
// vertical orientation U, Tu and Tr). Latin, Greek and Cyrillic letters, digits, half-width
// forms and the like lie turned with the line.
bool StandsUprightInColumn(char32_t c);

// The vertical forms of a font: the single substitutions its GSUB table gives for the
// feature "vert" (for "vrt2" when it has no "vert"), as (glyph, vertical form) pairs sorted
// by glyph; where lookups disagree the first one counts. False when the table is damaged:
// an offset or a count that leads outside it, a coverage longer than its substitutes, a
// format of a coverage table or a substitution that does not exist, or far more entries
// than a font has glyphs.
bool ReadVerticalForms(const uint8_t* gsub, size_t size, std::vector<std::pair<uint16_t, uint16_t>>& forms);

}  // namespace orv
