// Faces with CFF outlines (an OpenType 'CFF ' table) as the PDF writer embeds them: the CID
// each glyph has in the table's character set, and a subset of the face holding given
// glyphs, as a bare CFF font program. A CID-keyed table names its glyphs by CID through its
// character set; any other is addressed by glyph number, which then serves as its CID.
#pragma once

#include <win/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct CffGlyphs {
    bool cidKeyed = false;
    std::vector<WORD> cidOfGlyph;  // by glyph number; the glyph number itself when not CID-keyed
    size_t charsetOffset = 0, charsetSize = 0;  // a CID-keyed table's character set
};

// Reads the glyph count and, for a CID-keyed table, its character set. Every count, offset
// and length is checked against the table; a damaged one is refused with where and why.
bool ReadCffGlyphs(const BYTE* table, size_t length, CffGlyphs* glyphs, std::string* why);

// Gives each glyph of a CID-keyed table its glyph number as its CID, rewriting the character
// set in place; `glyphs` receives what the table then holds. Any other table is left as it is.
bool NumberCffCidsByGlyph(std::vector<BYTE>* table, CffGlyphs* glyphs, std::string* why);

// The subset of an sfnt font (OpenType with a 'CFF ' table) holding `glyphs` (and glyph 0):
// its 'CFF ' table as a font program of its own, and each glyph's CID in it (0 where the
// subset lacks the glyph). A CID-keyed subset's glyphs are given their glyph numbers as
// CIDs, so that they stay small numbers (a reader maps its text through them). False, with
// the reason, when the font cannot be subset.
bool SubsetCffFont(const std::vector<BYTE>& sfnt, const std::vector<WORD>& glyphs, std::vector<BYTE>* program,
                   std::vector<WORD>* cids, std::string* why);

// The bytes of a face's table by its tag, {null, 0} when the face has none.
using CffTableSource = std::function<std::pair<const BYTE*, size_t>(const char tag[4])>;

// The same from the face's tables where they lie, without a font file built of them: the
// subsetter reads them in place. Either way it is shown only the tables a CFF subset is made
// of (not the character map, the layout tables or the names, which it would otherwise read
// through for every glyph of the face).
bool SubsetCffTables(const CffTableSource& tables, const std::vector<WORD>& glyphs, std::vector<BYTE>* program,
                     std::vector<WORD>* cids, std::string* why);

// Adds to a CID-keyed CFF font program (a subset SubsetCffFont made) a copy of each glyph of
// `turn` standing upright in a column of vertical text: its outline turned a quarter
// anticlockwise and moved by `ascent` along the baseline and `descent` below it, in the
// font's units (win/verticaltext.h), as the TrueType subsets turn theirs. The program is
// written anew around the added charstrings; each added glyph's number, which is also its
// CID, goes to `added` in the order of `turn`. False, with the reason and the program as it
// was, when the program is damaged, not CID-keyed, or a charstring uses what is not drawn
// here (arithmetic operators, accented characters made by endchar).
bool AddTurnedCffGlyphs(std::vector<BYTE>* program, const std::vector<WORD>& turn, int ascent, int descent,
                        std::vector<WORD>* added, std::string* why);
