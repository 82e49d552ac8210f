// CTtf: character maps (formats 0, 4 and 12) and the vertical forms of the font (win/verticaltext.h).
#include "Ttf.h"

#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <win/verticaltext.h>

#include <algorithm>
#include <new>
#include <unordered_set>
#include <utility>

// Entry i belongs to byte 0x20 + i, so 0x0041 at index 33 is byte 0x41. LookUpGlyphIndex searches
// the table by value to get the byte of a character, and GetCodeFromGlyph indexes it to go the
// other way. An entry of 0 marks a byte without a character.
const WORD g_ttfByteToUnicode[224] = {
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D,
    0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049,
    0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065,
    0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073,
    0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x0000, 0x00C4, 0x00C5,
    0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9,
    0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0,
    0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019,
    0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E,
    0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0x0000, 0x00D2,
    0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

namespace {

// Windows code page of a platform 3 encoding: 3 is the PRC set and 4 Big5, as the
// encodings are defined; 6 is Johab.
DWORD CodePageOfEncoding(WORD encodingID) {
    // The result 0 stands for no code page. For encodings of 2 and above, GetCharacterPlacement
    // converts text to bytes of the page chosen here and looks those up as one- or two-byte codes.
    switch (encodingID) {
    case 2: return 932;
    case 3: return 936;
    case 4: return 950;
    case 5: return 949;
    case 6: return 1361;
    default: return 0;
    }
}

}  // namespace

// Checks the subtable of each record and keeps the position of those used for lookups; glyphs are
// later read straight from the table. All state derived from an earlier map is reset first,
// because CreateSubset parses again after replacing the table.
BOOL CTtf::ParseCmap(CTtfTable* entry) {
    TtfSpan cmap = entry->Span();
    const WORD numTables = cmap.U16(2);
    // The header takes 4 bytes and a record 8, so three records need 28 bytes.
    if (!cmap.Has(0, 4 + 8ull * numTables)) return Refuse(entry->tag);
    // The offsets kept in format4_ and format12Groups_ count from the start of this table, so they
    // are valid only together with cmap_.
    cmap_ = entry;
    format0_.fill(0);
    hasFormat0_ = false;
    format4_ = CmapFormat4();
    // Zero means not looked up yet. Glyph numbers cached from a previous map would otherwise
    // outlive it.
    lowGlyphs_.fill(0);
    format12Groups_ = format12Count_ = 0;
    codeOfGlyph_.clear();
    codeOfGlyphMade_ = false;
    sharedSubtables_ = 0;
    std::unordered_set<DWORD> seen;
    for (WORD i = 0; i < numTables; ++i) {
        const DWORD record = 4 + 8u * i;
        const DWORD offset = cmap.U32(record + 4);
        const bool repeat = !seen.insert(offset).second;
        if (repeat) ++sharedSubtables_;
        // A repeated offset is still passed on, because the record's platform decides what is
        // kept: if a platform 0 and a platform 3 record share a format 4 subtable, only the second
        // one makes it the kept map.
        if (!ParseCmapSubtable(cmap, cmap.U16(record), cmap.U16(record + 2), offset, !repeat))
            return Refuse(entry->tag);
    }
    return TRUE;
}

// Keeps the first format 0, the first platform 3 format 4 and the first (3, 10) format 12
// subtable. A subtable shared
// by several records is checked (walked segment by segment) only the first time.
BOOL CTtf::ParseCmapSubtable(const TtfSpan& cmap, WORD platformID, WORD encodingID, DWORD offset, bool check) {
    if (!cmap.Has(offset, 2)) return FALSE;
    switch (cmap.U16(offset)) {
    case 0: {
        // The 256 glyph bytes follow a 6-byte header of format, length and language.
        const BYTE* glyphs = cmap.At(offset + 6ull, 256);
        if (!glyphs) return FALSE;
        // The platform is not looked at here: the first format 0 subtable wins, whatever record
        // names it.
        if (!hasFormat0_) {
            std::copy(glyphs, glyphs + 256, format0_.begin());
            hasFormat0_ = true;
        }
        return TRUE;
    }
    case 4: {
        // The field holds twice the number of segments.
        const WORD segCount = cmap.U16(offset + 6ull) / 2;
        // The arrays are checked against the table rather than the subtable's own length
        // field, which large subtables are known to overflow.
        const uint64_t end = offset + 14ull, start = end + 2ull * segCount + 2, delta = start + 2ull * segCount,
                       range = delta + 2ull * segCount;
        // Four arrays of segCount words follow one another, with one padding word after the first.
        // With 3 segments and offset 0 they start at 14, 22, 28 and 34, and end at 40, which is 26
        // bytes from the first.
        if (!cmap.Has(end, 8ull * segCount + 2)) return FALSE;
        for (WORD i = 0; check && i < segCount; ++i) {
            const WORD first = cmap.U16(start + 2 * i), last = cmap.U16(end + 2 * i), rangeOffset = cmap.U16(range + 2 * i);
            // A segment with rangeOffset 0 has no glyph array to check, and VisitFormat4 passes
            // over the other two kinds as well.
            if (first == 0xFFFF || rangeOffset == 0 || first > last) continue;
            // A rangeOffset counts from the position of its own entry, not from the start of the
            // subtable. A segment of 0x20 to 0x7E needs 95 words there, 190 bytes.
            if (!cmap.Has(range + 2 * i + rangeOffset, 2ull * (last - first + 1))) return FALSE;
        }
        // A segCount of 0 doubles as the sign that no format 4 map is kept yet, so an empty
        // subtable does not take the place of a later one.
        if (platformID == 3 && format4_.segCount == 0 && segCount != 0) {
            format4_.encodingID = encodingID;
            format4_.codePage = CodePageOfEncoding(encodingID);
            format4_.segCount = segCount;
            format4_.end = static_cast<DWORD>(end);
            format4_.start = static_cast<DWORD>(start);
            format4_.delta = static_cast<DWORD>(delta);
            format4_.rangeOffset = static_cast<DWORD>(range);
            format4_.ordered = true;
            // Halving in LookUpGlyphIndex needs last codes that strictly rise. One segment out of
            // order, or one that starts after its end, clears the flag, and lookups then walk from
            // the first segment.
            for (WORD i = 0; i < segCount && format4_.ordered; ++i) {
                const WORD last = cmap.U16(end + 2 * i);
                format4_.ordered = cmap.U16(start + 2 * i) <= last && (i == 0 || cmap.U16(end + 2 * i - 2) < last);
            }
        }
        return TRUE;
    }
    case 12: {
        // Groups of (first code, last code, first glyph). One that cannot be read is left
        // aside rather than refusing the font, which draws its BMP through format 4.
        if (platformID != 3 || encodingID != 10 || format12Count_ != 0 || !cmap.Has(offset, 16)) return TRUE;
        const DWORD groups = cmap.U32(offset + 12ull);
        // The 16-byte header is followed by 12 bytes per group. A count that does not fit the
        // table leaves format12Count_ at 0, which the lookups read as no such map.
        if (groups == 0 || !cmap.Has(offset + 16ull, 12ull * groups)) return TRUE;
        format12Groups_ = offset + 16;
        format12Count_ = groups;
        return TRUE;
    }
    default:
        // Other formats are accepted unread, so a font is not refused for carrying them beside a
        // map that is used.
        return TRUE;
    }
}

// Low codes go through a cache that this const method fills on first use; the rest are looked up
// every time. An entry holds the glyph plus one, so that 0 can mean unknown: glyph 36 is stored as
// 37, and a missing glyph as 1.
WORD CTtf::GetGlyphIndex(WORD code) const {
    if (code >= lowGlyphs_.size()) return LookUpGlyphIndex(code);
    DWORD& known = lowGlyphs_[code];
    // Entries are DWORDs, so glyph 0xFFFF is stored as 0x10000 and does not wrap to the unknown
    // mark.
    if (known == 0) known = LookUpGlyphIndex(code) + 1u;
    return static_cast<WORD>(known - 1);
}

// A kept format 4 map decides alone: a code it lacks gives 0 without asking the others. Without
// one, format 0 is tried through the byte table, then format 12.
WORD CTtf::LookUpGlyphIndex(WORD code) const {
    if (format4_.segCount) {
        TtfSpan cmap = cmap_->Span();
        const CmapFormat4& f = format4_;
        DWORD i = 0;
        if (f.ordered) {
            // The segment found by walking them all, found by halving: the first whose last
            // code reaches code (those before it all end below it).
            DWORD count = f.segCount;
            // With last codes 0x7E, 0xFF and 0xFFFF, code 0xA0 first tests 0xFF and keeps the
            // lower half, then tests 0x7E and moves to segment 1.
            while (count > 0) {
                const DWORD half = count / 2;
                if (cmap.U16(f.end + 2 * (i + half)) < code) i += half + 1, count -= half + 1;
                else count = half;
            }
        }
        // After halving, i is already the segment that decides, or segCount if all end below the
        // code. For an unordered map the loop is the whole search.
        for (; i < f.segCount; ++i) {
            const WORD first = cmap.U16(f.start + 2 * i);
            // The code lies in a gap before this segment.
            if (first > code) return 0;
            if (cmap.U16(f.end + 2 * i) < code) continue;
            const WORD delta = cmap.U16(f.delta + 2 * i), rangeOffset = cmap.U16(f.rangeOffset + 2 * i);
            // The sum is taken modulo 65536, which lets a delta lower the number: 0x41 + 0xFFE3
            // gives glyph 0x24.
            if (rangeOffset == 0) return static_cast<WORD>(code + delta);
            const WORD entry = cmap.U16(f.rangeOffset + 2ull * i + rangeOffset + 2ull * (code - first));
            // An entry of 0 means no glyph, so the delta must not be added to it.
            return entry ? static_cast<WORD>(entry + delta) : 0;
        }
        return 0;
    }
    // Code 0 is kept out because it would match the table's empty entries and return the glyph of
    // an unrelated byte.
    if (hasFormat0_ && code != 0) {
        const WORD* found = std::find(g_ttfByteToUnicode, g_ttfByteToUnicode + 224, code);
        if (found != g_ttfByteToUnicode + 224) return format0_[0x20 + (found - g_ttfByteToUnicode)];
    }
    // A face with a map of every plane alone (a colour emoji face) maps its BMP there too.
    return GetGlyphOfPlanes(code);
}

WORD CTtf::GetGlyphOfChar(DWORD character) const {
    if (character <= 0xFFFF) return GetGlyphIndex(static_cast<WORD>(character));
    return GetGlyphOfPlanes(character);
}

// Walks the groups in stored order and takes the first that holds the character. A group maps
// consecutive codes to consecutive glyphs: with first code 0x1F600 and first glyph 500, 0x1F605
// gives 505.
WORD CTtf::GetGlyphOfPlanes(DWORD character) const {
    if (format12Count_ == 0 || character > 0x10FFFF) return 0;
    TtfSpan cmap = cmap_->Span();
    for (DWORD i = 0; i < format12Count_; ++i) {
        const uint64_t group = format12Groups_ + 12ull * i;
        const DWORD first = cmap.U32(group), last = cmap.U32(group + 4), firstGlyph = cmap.U32(group + 8);
        if (character < first || character > last) continue;
        // Added in 64 bits, so a large first glyph cannot wrap round to a small number; a result
        // beyond 16 bits counts as missing.
        const uint64_t glyph = uint64_t(firstGlyph) + (character - first);
        return glyph <= 0xFFFF ? static_cast<WORD>(glyph) : 0;
    }
    return 0;
}

// Each UTF-16 unit is looked up by itself, so surrogate pairs are not joined. A missing glyph is
// stored as 0 and makes the result FALSE, but the rest of the array is still filled.
BOOL CTtf::GetGlyphIndices(LPCWSTR text, int count, WORD* glyphs) const {
    BOOL all = TRUE;
    for (int i = 0; i < count; ++i)
        if ((glyphs[i] = GetGlyphIndex(text[i])) == 0) all = FALSE;
    return all;
}

// Calls visit(code, glyph) for every code of the kept format 4 subtable that names a glyph,
// segment by segment and code by code, until visit returns true.
template <typename Visit>
void CTtf::VisitFormat4(Visit visit) const {
    TtfSpan cmap = cmap_->Span();
    const CmapFormat4& f = format4_;
    for (DWORD i = 0; i < f.segCount; ++i) {
        const WORD first = cmap.U16(f.start + 2 * i), last = cmap.U16(f.end + 2 * i);
        if (first == 0xFFFF || first > last) continue;
        const WORD delta = cmap.U16(f.delta + 2 * i), rangeOffset = cmap.U16(f.rangeOffset + 2 * i);
        const uint64_t array = f.rangeOffset + 2ull * i + rangeOffset;
        // p is a DWORD so that a segment ending at 0xFFFF ends the loop instead of wrapping the
        // code to 0.
        for (DWORD p = 0; p <= static_cast<DWORD>(last - first); ++p) {
            const WORD code = static_cast<WORD>(first + p);
            WORD glyph = code;
            if (rangeOffset != 0) {
                glyph = cmap.U16(array + 2 * p);
                if (glyph == 0) continue;
            }
            // The sum can wrap to 0, so a visitor that wants real glyphs has to test for that
            // itself.
            if (visit(code, static_cast<WORD>(glyph + delta))) return;
        }
    }
}

// Answers from the reverse of the format 4 map, or of format 0 if there is none. Format 12 is left
// to GetCharFromGlyph, as its codes may not fit a WORD.
WORD CTtf::GetCodeFromGlyph(WORD glyph) const {
    if (format4_.segCount) {
        if (glyph == 0) return 0;
        // Text is written glyph by glyph, and a scan of a large font's map reads up to 65,536
        // entries: the first lookup lays out every glyph's code (the first segment's and the
        // lowest code where several name one glyph).
        if (!codeOfGlyphMade_) {
            try {
                std::vector<WORD> codes(0x10000);
                // The flags tell a glyph already given code 0 from one without a code; the codes
                // alone could not.
                std::vector<bool> named(0x10000);
                WORD highest = 0;
                VisitFormat4([&](WORD code, WORD g) {
                    if (g != 0 && !named[g]) named[g] = true, codes[g] = code, highest = std::max(highest, g);
                    return false;
                });
                // Glyphs above the highest one named take no space: if that is 900, 901 entries
                // stay, and the bounds test below answers 0 for the rest.
                codes.resize(highest + 1u);
                codes.shrink_to_fit();
                codeOfGlyph_ = std::move(codes);
                // Set last, so that a failed allocation leaves the table unmade and the next call
                // tries again.
                codeOfGlyphMade_ = true;
            } catch (const std::bad_alloc&) {
                // Without memory for the table the map is scanned for this glyph alone. The first
                // match is the code the table would have held.
                WORD found = 0;
                VisitFormat4([&](WORD code, WORD g) {
                    if (g != glyph) return false;
                    found = code;
                    return true;
                });
                return found;
            }
        }
        return glyph < codeOfGlyph_.size() ? codeOfGlyph_[glyph] : 0;
    }
    if (hasFormat0_ && glyph <= 0xFF) {
        const auto found = std::find(format0_.begin(), format0_.end(), static_cast<BYTE>(glyph));
        const size_t b = found - format0_.begin();
        if (found != format0_.end() && b >= 0x20) return g_ttfByteToUnicode[b - 0x20];
    }
    return 0;
}

// The 16-bit maps are asked first, so format 12 only answers for glyphs they give no code for.
DWORD CTtf::GetCharFromGlyph(WORD glyph) const {
    if (const WORD code = GetCodeFromGlyph(glyph)) return code;
    if (glyph == 0 || format12Count_ == 0) return 0;
    TtfSpan cmap = cmap_->Span();
    for (DWORD i = 0; i < format12Count_; ++i) {
        const uint64_t group = format12Groups_ + 12ull * i;
        const DWORD first = cmap.U32(group), last = cmap.U32(group + 4), firstGlyph = cmap.U32(group + 8);
        if (first > last || last > 0x10FFFF || glyph < firstGlyph) continue;
        // Reverses the group's mapping: first glyph 500 and first code 0x1F600 turn glyph 505 into
        // 0x1F605. The test above has ensured that the subtraction does not go below zero.
        if (glyph - firstGlyph <= last - first) return first + (glyph - firstGlyph);
    }
    return 0;
}

// text needs room for count + 1 units because of the closing 0. A glyph without a code also writes
// 0, so a reader that stops at the first 0 sees only the text before it.
void CTtf::GlyphsToText(const WORD* glyphs, int count, LPWSTR text) const {
    int i = 0;
    for (; i < count; ++i) text[i] = GetCodeFromGlyph(glyphs[i]);
    text[i] = 0;
}

BOOL CTtf::ParseGlyphSubs(CTtfTable* entry) {
    const TtfSpan gsub = entry->Span();
    try {
        std::vector<std::pair<uint16_t, uint16_t>> forms;
        if (!orv::ReadVerticalForms(gsub.Data(), gsub.Size(), forms)) return Refuse(entry->tag);
        vertFrom_.resize(forms.size());
        vertTo_.resize(forms.size());
        // The pairs are split into parallel arrays, and GetVerticalGlyph searches the first by
        // halving, so they have to stand in rising order of the glyph replaced.
        for (size_t i = 0; i < forms.size(); ++i) vertFrom_[i] = forms[i].first, vertTo_[i] = forms[i].second;
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("CTtf::ParseGlyphSubs could not allocate glyph arrays"));
        return FALSE;
    }
    return TRUE;
}

// A glyph without a vertical form is returned unchanged, so callers need not test for one.
WORD CTtf::GetVerticalGlyph(WORD glyph) const {
    const auto found = std::lower_bound(vertFrom_.begin(), vertFrom_.end(), glyph);
    if (found == vertFrom_.end() || *found != glyph) return glyph;
    return vertTo_[found - vertFrom_.begin()];
}
