// Fonts as GDI objects and the text services of a device context: metrics, widths,
// glyph indices, placement, font data and kerning pairs.
#include <win/codepage.h>
#include <win/wstring.h>
#include <unicode/uchar.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <type_traits>

#include "ColorGlyphs.h"
#include "FontInstance.h"
#include "GdiObjects.h"
#include "TextShaping.h"

#include FT_OUTLINE_H


namespace orv::gdi {

namespace {

// Converts the face name to the ANSI code page and copies the numeric members as a block. The name
// field is zeroed first and at most LF_FACESIZE - 1 bytes go in, so it ends with a zero even when
// the name is cut.
void LogFontWToA(const LOGFONTW& w, LOGFONTA& a) {
    std::memcpy(&a, &w, offsetof(LOGFONTA, lfFaceName));
    std::memset(a.lfFaceName, 0, sizeof(a.lfFaceName));
    std::u16string face(w.lfFaceName, u16nlen(w.lfFaceName, LF_FACESIZE));
    std::string narrow = orv::WideToAnsi(face);
    std::memcpy(a.lfFaceName, narrow.data(), std::min<size_t>(narrow.size(), LF_FACESIZE - 1));
}

// The reverse conversion. It writes each member of `w`, the whole name field included, so the
// caller may pass an uninitialised structure, as CreateFontIndirectA does.
void LogFontAToW(const LOGFONTA& a, LOGFONTW& w) {
    std::memcpy(&w, &a, offsetof(LOGFONTW, lfFaceName));
    std::memset(w.lfFaceName, 0, sizeof(w.lfFaceName));
    std::string face(a.lfFaceName, strnlen(a.lfFaceName, LF_FACESIZE));
    std::u16string wide = orv::AnsiToWide(face);
    std::memcpy(w.lfFaceName, wide.data(), std::min<size_t>(wide.size(), LF_FACESIZE - 1) * sizeof(WCHAR));
}

// Copies a name for the GetTextFace calls. A null buffer asks for the size with the terminator, a
// real one returns the count without it: "Arial" gives 6 for null, and with a size of 4 it stores
// "Ari" and returns 3.
template <class Char>
int CopyName(const std::u16string& name, int size, Char* out);

template <>
int CopyName<WCHAR>(const std::u16string& name, int size, WCHAR* out) {
    if (!out) return static_cast<int>(name.size()) + 1;
    if (size <= 0) return 0;
    size_t count = std::min<size_t>(name.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, name.data(), count * sizeof(WCHAR));
    out[count] = 0;
    return static_cast<int>(count);
}

template <>
int CopyName<char>(const std::u16string& name, int size, char* out) {
    // Converted before anything is measured, since both the size query and the limit count bytes
    // of the ANSI code page, not UTF-16 units.
    std::string narrow = orv::WideToAnsi(name);
    if (!out) return static_cast<int>(narrow.size()) + 1;
    if (size <= 0) return 0;
    size_t count = std::min<size_t>(narrow.size(), static_cast<size_t>(size) - 1);
    std::memcpy(out, narrow.data(), count);
    out[count] = 0;
    return static_cast<int>(count);
}

// A vertical font is named with a leading "@", the form by which GDI callers ask for it.
std::u16string TextFace(const FontInstance& font) {
    std::u16string face = font.Face().Names().family;
    return font.Vertical() ? u"@" + face : face;
}

// The lookups that ForCodes is given: each turns a code of the 16-bit or 8-bit calls into the
// glyph that drawing would show for it.
FT_UInt WideGlyph(const FontInstance& font, UINT code) { return font.GlyphOfCodeShown(code, true); }
FT_UInt AnsiGlyph(const FontInstance& font, UINT code) { return font.GlyphOfCodeShown(code, false); }

// Fills one value per code of first..last with the selected font's glyph of each code.
template <class Out, class Lookup, class Fill>
BOOL ForCodes(HDC dc, UINT first, UINT last, Out* out, Lookup lookup, Fill fill) {
    // `out` must have room for last - first + 1 entries. The bound on the range, the size of the
    // whole Unicode space, keeps a senseless pair of values from running through billions of
    // codes.
    if (!out || first > last || last - first > 0x10FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return FALSE;
    // The end is tested inside the loop, after the work, because `last` may be the largest UINT: a
    // condition of code <= last would then hold for ever.
    for (UINT code = first;; ++code) {
        fill(*font, lookup(*font, code), out[code - first]);
        if (code == last) break;
    }
    return TRUE;
}

template <class Lookup>
BOOL Widths(HDC dc, UINT first, UINT last, LPINT widths, Lookup lookup) {
    // A width is the glyph's pixel advance; a code without a glyph gets the advance of glyph 0.
    return ForCodes(dc, first, last, widths, lookup,
                    [](const FontInstance& font, FT_UInt glyph, int& out) { out = font.Advance(glyph); });
}

template <class Lookup>
BOOL AbcWidths(HDC dc, UINT first, UINT last, LPABC abc, Lookup lookup) {
    return ForCodes(dc, first, last, abc, lookup, [](const FontInstance& font, FT_UInt glyph, ABC& out) {
        FT_Face face = font.Face().Ft();
        LONG advance = font.Advance(glyph);
        // The answer for a glyph without an outline, such as a space: the whole advance counts as
        // the black part and both bearings are 0.
        out = {0, static_cast<UINT>(std::max<LONG>(advance, 0)), 0};
        // Loaded in font units, unscaled and unhinted, and turned into pixels by X below, the same
        // scaling the advance gets. The load overwrites the face's one glyph slot, which is why
        // the font lock must be held.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0 && face->glyph->outline.n_points) {
            FT_BBox box;
            // The control box also covers the control points off the curve, so it is quick to get
            // but may be a little wider than the ink.
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            LONG left = font.X(box.xMin), right = font.X(box.xMax);
            out.abcA = left;
            // The black part is at least one pixel wide, even when both edges round to the same
            // column.
            out.abcB = static_cast<UINT>(std::max<LONG>(right - left, 1));
            // Worked out last so that A + B + C is the advance. With advance 10, left 1 and right
            // 8 this gives 1, 7 and 2; a glyph reaching from -1 to 12 gives -1, 13 and -2.
            out.abcC = advance - left - static_cast<LONG>(out.abcB);
        }
    });
}

// The placement of UTF-16 text, one glyph per unit: what both placement calls fill.
// `drawn` gives each unit's advance as drawing measures it, where it differs from the font's
// own glyph for the unit (linked fonts, surrogate pairs).
template <class Results, class Char>
DWORD Placement(const FontInstance& font, const Char* text, int count, int maxExtent, Results* results, DWORD flags,
                const std::u16string& codes, bool bytes, const std::vector<int>* drawn = nullptr) {
    std::vector<FT_UInt> glyphs(static_cast<size_t>(count));
    std::vector<int> advances(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // In the 8-bit case each byte is looked up by itself and `codes` is not read, so the
        // caller may pass it empty.
        glyphs[i] = bytes ? font.GlyphOfByte(static_cast<BYTE>(text[i])) : font.GlyphOfUnicode(codes[i]);
        // `drawn` changes only the advance. The glyph index stays that of the selected font, even
        // for a character drawn from a linked one.
        advances[i] = drawn ? (*drawn)[static_cast<size_t>(i)] : font.Advance(glyphs[i]);
    }
    int fit = count;
    long extent = 0;
    for (int i = 0; i < count; ++i) {
        // The limit applies only with GCP_MAXEXTENT and a value that is not negative. With
        // advances of 8, 8, 8 and a limit of 20, two characters fit and the extent is 16.
        if ((flags & GCP_MAXEXTENT) && maxExtent >= 0 && extent + advances[i] > maxExtent) {
            fit = i;
            break;
        }
        extent += advances[i];
    }
    if (results) {
        // Entries to write: no more than the caller's arrays hold and no more than fit the extent.
        UINT room = std::min<UINT>(results->nGlyphs, static_cast<UINT>(fit));
        int caret = 0;
        for (int i = 0; i < fit; ++i) {
            if (results->lpOutString && static_cast<UINT>(i) < results->nGlyphs) results->lpOutString[i] = text[i];
            if (results->lpOrder && static_cast<UINT>(i) < room) results->lpOrder[i] = static_cast<UINT>(i);
            if (results->lpDx && static_cast<UINT>(i) < room) results->lpDx[i] = advances[i];
            // Stored before this character's advance is added, so it is the position of its left
            // edge.
            if (results->lpCaretPos && static_cast<UINT>(i) < room) results->lpCaretPos[i] = caret;
            if (results->lpClass && static_cast<UINT>(i) < room) results->lpClass[i] = GCPCLASS_LATIN;
            if (results->lpGlyphs && static_cast<UINT>(i) < room) results->lpGlyphs[i] = static_cast<WCHAR>(glyphs[i]);
            caret += advances[i];
        }
        // Set after the loop, which still reads the caller's capacity from nGlyphs.
        results->nGlyphs = room;
        results->nMaxFit = fit;
    }
    LONG height = font.MetricsW().tmHeight;
    // Width goes in the low word and height in the high word. Both are capped because a word would
    // wrap: 70000 is returned as 65535, not as 4464.
    return static_cast<DWORD>(MAKELONG(std::min<long>(extent, 0xFFFF), std::min<LONG>(height, 0xFFFF)));
}

// The placement of text that is shaped when drawn: the glyphs from the left, their
// advances, and for each character the glyph and the caret position of its cluster.
DWORD ShapedPlacement(const FontInstance& font, const std::shared_ptr<FontObject>& object, const WCHAR* text, int count,
                      int maxExtent, GCP_RESULTSW* results, DWORD flags, bool rightToLeft) {
    const size_t units = static_cast<size_t>(count);
    const ShapedText shaped = ShapeText(object, text, units, rightToLeft);
    // The first two are indexed by character, with values for its cluster. clusterWidth holds a
    // cluster's full width at its first character and 0 at the others, with one slot to spare at
    // the end.
    std::vector<int> glyphOf(units, 0), caret(units, 0), clusterWidth(units + 1, 0);
    long x = 0;
    for (size_t k = 0; k < shaped.glyphs.size(); ++k) {
        const ShapedGlyph& g = shaped.glyphs[k];
        // A cluster may have several glyphs; their advances add up at its first character,
        // whatever the order in which they are drawn.
        clusterWidth[g.first] += g.advance;
        // Only the leading glyph of a cluster is entered, so all its characters share one glyph
        // index and one caret position, the pen before that glyph.
        for (size_t i = g.first; i < g.end && i < units; ++i)
            if (g.leads) glyphOf[i] = static_cast<int>(k), caret[i] = static_cast<int>(x);
        x += g.advance;
    }
    // Whole clusters, in the order typed, while they fit.
    int fit = count;
    long extent = x;
    if ((flags & GCP_MAXEXTENT) && maxExtent >= 0 && extent > maxExtent) {
        long used = 0;
        fit = 0;
        // Characters are taken in typed order while the glyphs run from the left, so in
        // right-to-left text the part that fits is the one read first. Inner characters of a
        // cluster have width 0 and pass with it: widths 10, 0, 7 and a limit of 12 give a fit of 2
        // and an extent of 10.
        for (size_t i = 0; i < units; ++i) {
            if (used + clusterWidth[i] > maxExtent) break;
            used += clusterWidth[i];
            fit = static_cast<int>(i) + 1;
        }
        while (fit > 0 && static_cast<size_t>(fit) < units && clusterWidth[static_cast<size_t>(fit)] == 0 &&
               glyphOf[static_cast<size_t>(fit)] == glyphOf[static_cast<size_t>(fit) - 1])
            --fit;  // not within a cluster
        extent = used;
    }
    if (results) {
        // Glyphs and characters can differ in number. The arrays filled in this loop are indexed
        // by glyph, those in the loop further down by character.
        const UINT room = std::min<UINT>(results->nGlyphs, static_cast<UINT>(shaped.glyphs.size()));
        for (UINT k = 0; k < room; ++k) {
            if (results->lpGlyphs) results->lpGlyphs[k] = static_cast<WCHAR>(shaped.glyphs[k].glyph);
            if (results->lpDx) results->lpDx[k] = shaped.glyphs[k].advance;
        }
        // The text in the order it appears from the left, cluster by cluster. Taking only leading
        // glyphs enters each cluster's characters once, even when it has several glyphs.
        std::u16string visual;
        for (const ShapedGlyph& g : shaped.glyphs)
            if (g.leads) visual.append(text + g.first, text + g.end);
        // Here nGlyphs still holds the caller's capacity, which bounds the character arrays too;
        // it is replaced by the number of glyphs only after this loop.
        for (size_t i = 0; i < units && i < results->nGlyphs; ++i) {
            if (results->lpOutString && i < visual.size()) results->lpOutString[i] = visual[i];
            // For each typed character, the index of its cluster's glyph in lpGlyphs.
            if (results->lpOrder) results->lpOrder[i] = static_cast<UINT>(glyphOf[i]);
            if (results->lpCaretPos) results->lpCaretPos[i] = caret[i];
            if (results->lpClass) {
                const char16_t c = text[i];
                // The class comes from the code ranges alone: 0x590-0x5FF is Hebrew, 0x600-0x8FF
                // Arabic, and the rest is reported as Latin.
                results->lpClass[i] = c >= 0x590 && c < 0x600   ? GCPCLASS_HEBREW
                                      : c >= 0x600 && c < 0x900 ? GCPCLASS_ARABIC
                                                                : GCPCLASS_LATIN;
            }
        }
        results->nGlyphs = room;
        results->nMaxFit = fit;
    }
    LONG height = font.MetricsW().tmHeight;
    return static_cast<DWORD>(MAKELONG(std::min<long>(extent, 0xFFFF), std::min<LONG>(height, 0xFFFF)));
}

// Kerning pairs of the "kern" table (format 0 subtables for horizontal text), by glyph.
std::vector<std::pair<std::pair<FT_UInt, FT_UInt>, int>> KernTable(const FontFace& face) {
    std::vector<std::pair<std::pair<FT_UInt, FT_UInt>, int>> pairs;
    const SfntTable* table = face.FindTable(Tag('k', 'e', 'r', 'n'));
    // Without a "kern" table the font has no pairs here; kerning kept in other tables is not
    // looked at.
    if (!table) return pairs;
    SfntReader kern(face.Blob().Data() + table->offset, table->length);
    if (kern.U16(0) != 0) return pairs;  // the Apple form is not used by Windows fonts
    uint16_t subtables = kern.U16(2);
    // The table header takes 4 bytes: the version and the number of subtables.
    size_t at = 4;
    for (uint16_t s = 0; s < subtables && kern.Has(at, 6); ++s) {
        uint16_t length = kern.U16(at + 2), coverage = kern.U16(at + 4);
        // A subtable's length includes its own 6-byte header. A smaller value is malformed, and a
        // length of 0 would leave `at` where it is, so reading stops.
        if (length < 6) break;
        bool horizontal = coverage & 1, minimum = coverage & 2, cross = coverage & 4;
        // The high byte of the coverage is the format and the low bits are flags. Subtables that
        // hold minimum values or move glyphs across the line are passed over, as their numbers are
        // not plain horizontal kerning.
        if ((coverage >> 8) == 0 && horizontal && !minimum && !cross) {
            uint16_t count = kern.U16(at + 6);
            for (uint16_t i = 0; i < count; ++i) {
                // The pairs start 14 bytes in: 6 of subtable header, then the pair count and three
                // search fields of 2 bytes each. A pair takes 6 bytes: left glyph, right glyph and
                // signed amount in font units.
                size_t entry = at + 14 + size_t(i) * 6;
                // Stops at the end of the table or of the subtable's stated length, whichever
                // comes first, so a false pair count cannot lead beyond the data.
                if (!kern.Has(entry, 6) || entry + 6 > at + length) break;
                pairs.push_back({{kern.U16(entry), kern.U16(entry + 2)}, kern.S16(entry + 4)});
            }
        }
        at += length;
    }
    return pairs;
}

// Turns the table's glyph pairs into character pairs in pixels. With a null `out` it only counts
// and ignores `count`, so a caller can ask for the number first and fetch the pairs afterwards.
DWORD KerningPairs(HDC dc, DWORD count, LPKERNINGPAIR out, bool wide) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return 0;
    const FontFace& face = font->Face();
    // Characters of each glyph: Unicode for the wide form, bytes of the realised code
    // page for the 8-bit one (the first code that reaches a glyph wins).
    std::map<FT_UInt, std::vector<WORD>> codes;
    if (wide) {
        FT_Face ft = face.Ft();
        FT_UInt glyph = 0;
        // Walks the face's character map in ascending order; glyph 0 marks its end. Codes above
        // 0xFFFF are left out because a KERNINGPAIR holds 16-bit characters.
        for (FT_ULong code = FT_Get_First_Char(ft, &glyph); glyph && code <= 0xFFFF;
             code = FT_Get_Next_Char(ft, code, &glyph))
            codes[glyph].push_back(static_cast<WORD>(code));
    } else {
        for (int b = 0; b < 256; ++b) {
            FT_UInt glyph = font->GlyphOfByte(static_cast<BYTE>(b));
            // Bytes without a glyph are not entered; otherwise they would all gather under glyph
            // 0.
            if (glyph) codes[glyph].push_back(static_cast<WORD>(b));
        }
    }
    DWORD written = 0;
    for (const auto& [pair, amount] : KernTable(face)) {
        auto left = codes.find(pair.first), right = codes.find(pair.second);
        // A pair with a glyph that no character of this form reaches cannot be expressed and is
        // dropped.
        if (left == codes.end() || right == codes.end()) continue;
        LONG scaled = font->X(amount);
        // Small amounts round to 0 pixels and are left out, so the number of pairs depends on the
        // font's size as well as on its table.
        if (scaled == 0) continue;
        // A glyph may serve several characters, and each combination is a pair of its own: two
        // codes on the left and three on the right make six entries.
        for (WORD l : left->second)
            for (WORD r : right->second) {
                if (out) {
                    // The buffer is full: what has been written so far is the answer.
                    if (written >= count) return written;
                    out[written] = {l, r, scaled};
                }
                ++written;
            }
    }
    return written;
}

// Shared by both outline metrics calls; OTM selects the 8-bit or wide structure and `metrics` is
// the matching text metrics. The caller holds the font lock, so the font selected here is the one
// the metrics came from.
template <class OTM, class TM>
UINT OutlineMetrics(HDC dc, UINT size, OTM* out, const TM& metrics) {
    auto font = SelectedFont(dc);
    if (!font) return 0;
    const FontFace& f = font->Face();
    const FaceNames& names = f.Names();
    // The names shift by one: the structure's face name takes the font's full name, and its full
    // name takes the unique name.
    std::u16string family = names.family, face = names.full, style = names.style, full = names.unique;
    // Strings follow the structure; the 8-bit form holds them in the ANSI code page.
    constexpr bool wide = std::is_same_v<OTM, OUTLINETEXTMETRICW>;
    std::string blob;
    auto append = [&](const std::u16string& text) {
        // Taken before the text is added, so it is where this string will start, counted from the
        // beginning of the structure.
        size_t offset = sizeof(OTM) + blob.size();
        if constexpr (wide) {
            blob.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
            blob.append(2, '\0');
        } else {
            blob += orv::WideToAnsi(text);
            blob.push_back('\0');
        }
        // The name members are offsets in pointer form, not addresses: a caller adds them to the
        // address of the structure.
        return reinterpret_cast<PSTR>(static_cast<uintptr_t>(offset));
    };
    OTM otm{};
    otm.otmpFamilyName = append(family);
    otm.otmpFaceName = append(face);
    otm.otmpStyleName = append(style);
    otm.otmpFullName = append(full);
    UINT needed = static_cast<UINT>(sizeof(OTM) + blob.size());
    // A size query ends here. The strings had to be built first, since their length is part of the
    // answer.
    if (!out || size == 0) return needed;

    otm.otmSize = needed;
    otm.otmTextMetrics = metrics;
    std::memcpy(&otm.otmPanoseNumber, f.os2.panose, sizeof(PANOSE));
    otm.otmfsSelection = f.os2.fsSelection;
    otm.otmfsType = f.os2.fsType;
    otm.otmsCharSlopeRise = f.hhea.caretSlopeRise;
    otm.otmsCharSlopeRun = f.hhea.caretSlopeRun;
    // post.italicAngle is 16.16 degrees; the metric is in tenths of a degree.
    otm.otmItalicAngle = static_cast<int>(std::lround(f.post.italicAngle * 10.0 / 65536.0));
    otm.otmEMSquare = f.head.unitsPerEm;
    otm.otmAscent = font->Y(f.os2.typoAscender);
    otm.otmDescent = font->Y(f.os2.typoDescender);
    // The member is unsigned, so a negative gap is raised to 0 instead of turning into a huge
    // value. The same holds for the other clamped members below.
    otm.otmLineGap = static_cast<UINT>(std::max<LONG>(0, font->Y(f.os2.typoLineGap)));
    otm.otmsCapEmHeight = static_cast<UINT>(std::max<LONG>(0, font->Y(f.os2.capHeight)));
    otm.otmsXHeight = static_cast<UINT>(std::max<LONG>(0, font->Y(f.os2.xHeight)));
    // Font coordinates run upwards, so the top of the box is yMax and the bottom yMin.
    otm.otmrcFontBox = {font->X(f.head.xMin), font->Y(f.head.yMax), font->X(f.head.xMax), font->Y(f.head.yMin)};
    otm.otmMacAscent = font->Y(f.hhea.ascender);
    otm.otmMacDescent = font->Y(f.hhea.descender);
    otm.otmMacLineGap = static_cast<UINT>(std::max<LONG>(0, font->Y(f.hhea.lineGap)));
    otm.otmusMinimumPPEM = f.head.lowestRecPPEM;
    otm.otmptSubscriptSize = {font->X(f.os2.ySubscriptXSize), font->Y(f.os2.ySubscriptYSize)};
    otm.otmptSubscriptOffset = {font->X(f.os2.ySubscriptXOffset), font->Y(f.os2.ySubscriptYOffset)};
    otm.otmptSuperscriptSize = {font->X(f.os2.ySuperscriptXSize), font->Y(f.os2.ySuperscriptYSize)};
    otm.otmptSuperscriptOffset = {font->X(f.os2.ySuperscriptXOffset), font->Y(f.os2.ySuperscriptYOffset)};
    otm.otmsStrikeoutSize = static_cast<UINT>(std::max<LONG>(0, font->Y(f.os2.yStrikeoutSize)));
    otm.otmsStrikeoutPosition = font->Y(f.os2.yStrikeoutPosition);
    otm.otmsUnderscoreSize = font->Y(f.post.underlineThickness);
    otm.otmsUnderscorePosition = font->Y(f.post.underlinePosition);

    // A short buffer gets what fits, as GDI gives it.
    std::string whole(reinterpret_cast<const char*>(&otm), sizeof(OTM));
    // Structure and strings are joined so that one bounded copy serves both. With a short buffer
    // the strings at the end are cut first, while otmSize still gives the full size needed.
    whole += blob;
    UINT count = std::min<UINT>(size, needed);
    std::memcpy(out, whole.data(), count);
    return count;
}

}  // namespace

namespace {

// One remembered result. It may be reused only if all three hold: the same logical font, the same
// catalog generation and the same ANSI charset.
struct RealisedFont {
    LOGFONTW key;
    uint64_t generation;
    BYTE ansiCharset;
    std::shared_ptr<FontInstance> instance;
};

// The most recently used last; guarded by the font lock.
std::vector<RealisedFont>& RealisedFonts() {
    // Allocated once and not destroyed, so the list can still be used while static objects are
    // being torn down at exit.
    static auto* recent = new std::vector<RealisedFont>;
    return *recent;
}

// The font realised for a logical font. A job creates the same few fonts again and again,
// and matching the face and measuring it is most of what creating one costs: the last
// fonts realised are kept (they never change) until the catalog's faces or the ANSI
// charset that a default charset stands for change, or the process rests.
std::shared_ptr<FontInstance> Realise(const LOGFONTW& font) {
    using Entry = RealisedFont;
    // Number of fonts remembered; beyond it the one unused for longest goes.
    constexpr size_t kKept = 32;
    auto& recent = RealisedFonts();
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    // The search compares whole structures byte by byte, so leftovers behind the name's terminator
    // are zeroed in this copy. Without that, two requests for the same font could miss each other.
    LOGFONTW key = font;  // what follows the face name's end does not count
    size_t end = 0;
    while (end < LF_FACESIZE && key.lfFaceName[end]) ++end;
    std::fill(key.lfFaceName + end, key.lfFaceName + LF_FACESIZE, 0);
    FontCatalog& catalog = FontCatalog::Instance();
    const uint64_t generation = catalog.Generation();
    const BYTE ansiCharset = AnsiCharset();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->generation != generation || it->ansiCharset != ansiCharset ||
            std::memcmp(&it->key, &key, sizeof key) != 0)
            continue;
        // Moves the entry found to the back and keeps the order of the others: with A, B, C, D and
        // a hit on B the list becomes A, C, D, B. Afterwards `it` points at another entry, so the
        // result is read from the back.
        std::rotate(it, it + 1, recent.end());
        return recent.back().instance;
    }
    FontMatch match = catalog.Resolve(font);
    // A failure is not remembered: the same request is matched anew next time.
    if (!match.face) return nullptr;
    auto instance = std::make_shared<FontInstance>(font, std::move(match));
    // Entries of an older catalog can never be used again.
    std::erase_if(recent, [&](const Entry& e) { return e.generation != generation; });
    // The front is the least recently used entry. Font objects that share its instance keep it
    // alive; only the shortcut to it is lost.
    if (recent.size() >= kKept) recent.erase(recent.begin());
    recent.push_back({key, generation, ansiCharset, instance});
    return instance;
}

}  // namespace

// Empties the list only. Existing font objects hold their own references and go on working; the
// next request for one of these fonts is matched and measured again.
void ForgetRealisedFonts() {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    RealisedFonts().clear();
}

// Builds the object behind an HFONT, or null when no face can be found. It keeps both forms of the
// logical font: `original` is stored unchanged, so an 8-bit caller's structure does not go through
// a conversion and back.
std::shared_ptr<FontObject> MakeFontObject(const LOGFONTW& font, const LOGFONTA* original) {
    auto instance = Realise(font);
    if (!instance) return nullptr;
    LOGFONTA a{};
    if (original) a = *original;
    else LogFontWToA(font, a);
    return std::make_shared<FontObject>(a, font, std::move(instance));
}

namespace {

// Whether a font draws its glyphs as colour pictures, the kind an emoji presentation asks for.
bool ColourFont(const FontObject& font) { return font.instance && font.instance->Face().IsColor(); }

// The font linked to `font` that has the character in a face of the kind the presentation
// asks for (by default, any face); null when no installed face of that kind has it.
std::shared_ptr<FontObject> LinkedOfKind(const std::shared_ptr<FontObject>& font, char32_t code,
                                         Presentation presentation) {
    auto fits = [&](const std::shared_ptr<FontObject>& linked) {
        // An entry can be null when its family could not be realised before; it then simply does
        // not fit.
        if (!linked || !linked->instance || linked->instance->GlyphOfUnicode(code) == 0) return false;
        if (presentation == Presentation::Default) return true;
        return ColourFont(*linked) == (presentation == Presentation::Emoji);
    };
    // A face that stands in already and has the character keeps a line in one face, when it
    // is of the kind the character asks for or shows by default.
    const bool emoji = presentation == Presentation::Default
                           ? u_hasBinaryProperty(UChar32(code), UCHAR_EMOJI_PRESENTATION)
                           : presentation == Presentation::Emoji;
    for (const auto& [name, linked] : font->linked)
        if (fits(linked) && ColourFont(*linked) == emoji) return linked;
    const FontInstance& instance = *font->instance;
    // A vertical font's stand-in is vertical too.
    std::u16string family = FontCatalog::Instance().LinkedFamily(
        instance.Face().Names().family, instance.Face().Weight(), instance.Face().IsItalic(), code, presentation);
    // The "@" takes one of the places checked on the next line, where a name must leave room for
    // its terminator: at most 31 units.
    if (!family.empty() && instance.Vertical()) family.insert(0, u"@");
    if (family.empty() || family.size() >= LF_FACESIZE) return nullptr;
    auto known = font->linked.find(family);
    if (known == font->linked.end()) {
        // Null when the family cannot be realised (never the font itself: a cycle).
        LOGFONTW lf = font->logFontW;
        std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
        std::copy(family.begin(), family.end(), lf.lfFaceName);
        lf.lfCharSet = DEFAULT_CHARSET;
        // The result is stored even when null, which keeps a family that failed from being tried
        // again for each character.
        known = font->linked.emplace(family, MakeFontObject(lf, nullptr)).first;
    }
    // Tested once more, because the face realised for the family may lack the character or be of
    // the other kind.
    return fits(known->second) ? known->second : nullptr;
}

}  // namespace

std::shared_ptr<FontObject> LinkedFont(const std::shared_ptr<FontObject>& font, char32_t code,
                                       Presentation presentation) {
    // Controls and blanks are never drawn from another face.
    if (!font || !font->instance || code < 0x20 || code == 0x7F || (code >= 0xD800 && code < 0xE000)) return font;
    const bool has = font->instance->GlyphOfUnicode(code) != 0;
    // A presentation asked for passes over the font's own glyph of the other kind; where no
    // face of the kind asked has the character, it is drawn as if none were asked.
    if (presentation != Presentation::Default) {
        if (has && ColourFont(*font) == (presentation == Presentation::Emoji)) return font;
        if (auto linked = LinkedOfKind(font, code, presentation)) return linked;
    }
    if (has) return font;
    auto linked = LinkedOfKind(font, code, Presentation::Default);
    return linked ? linked : font;
}

std::shared_ptr<FontInstance> FontForCharacter(HDC dc, char32_t code) {
    auto selected = SelectedFont(dc);
    // The common case ends here without a search: a character the selected font has is not looked
    // for elsewhere.
    if (!selected || selected->GlyphOfUnicode(code) != 0) return selected;
    auto context = HandleTable::Instance().FindDc(dc);
    auto linked = LinkedFont(std::static_pointer_cast<FontObject>(context->state.font), code);
    return linked ? linked->instance : selected;
}

}  // namespace orv::gdi

using namespace orv::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Held from the matching until the handle is made. The lock is recursive, so Realise can take
    // it again inside.
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto object = MakeFontObject(*font, nullptr);
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HFONT>(HandleTable::Instance().Add(object));
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW wide;
    LogFontAToW(*font, wide);
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    // The caller's own 8-bit structure goes along, so that it is stored as given.
    auto object = MakeFontObject(wide, font);
    if (!object) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HFONT>(HandleTable::Instance().Add(object));
}

// Packs the arguments of CreateFont into either form of the logical font.
template <class LF, class Char>
static LF MakeLogFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                      DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                      DWORD quality, DWORD pitchAndFamily, const Char* face) {
    LF lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    // The byte-sized members take the low byte of their argument.
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    // A null face leaves the name empty. At most 31 units are copied, and the zeroed structure
    // supplies the terminator.
    for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
    return lf;
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face) {
    LOGFONTA lf = MakeLogFont<LOGFONTA>(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                        charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
    return CreateFontIndirectA(&lf);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
    LOGFONTW lf = MakeLogFont<LOGFONTW>(height, width, escapement, orientation, weight, italic, underline, strikeOut,
                                        charSet, outPrecision, clipPrecision, quality, pitchAndFamily, face);
    return CreateFontIndirectW(&lf);
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font || !metrics) return FALSE;
    *metrics = font->MetricsW();
    return TRUE;
}

BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font || !metrics) return FALSE;
    *metrics = font->MetricsA();
    return TRUE;
}

// The 8-bit text metrics passed along go with the 8-bit structure. The lock spans both steps, so
// they describe the same font.
UINT GetOutlineTextMetricsA(HDC dc, UINT size, LPOUTLINETEXTMETRICA metrics) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    return font ? OutlineMetrics(dc, size, metrics, font->MetricsA()) : 0;
}

UINT GetOutlineTextMetricsW(HDC dc, UINT size, LPOUTLINETEXTMETRICW metrics) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    return font ? OutlineMetrics(dc, size, metrics, font->MetricsW()) : 0;
}

int GetTextFaceA(HDC dc, int size, LPSTR face) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    return font ? CopyName(TextFace(*font), size, face) : 0;
}

int GetTextFaceW(HDC dc, int size, LPWSTR face) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    return font ? CopyName(TextFace(*font), size, face) : 0;
}

// Both names of the width call, here and in the 32 forms below, end in Widths; 8-bit and wide
// differ only in how a code finds its glyph.
BOOL GetCharWidthA(HDC dc, UINT first, UINT last, LPINT widths) { return Widths(dc, first, last, widths, AnsiGlyph); }
BOOL GetCharWidthW(HDC dc, UINT first, UINT last, LPINT widths) { return Widths(dc, first, last, widths, WideGlyph); }
BOOL GetCharWidth32A(HDC dc, UINT first, UINT last, LPINT widths) { return GetCharWidthA(dc, first, last, widths); }
BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths) { return GetCharWidthW(dc, first, last, widths); }

BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, LPABC widths) {
    return AbcWidths(dc, first, last, widths, AnsiGlyph);
}
BOOL GetCharABCWidthsW(HDC dc, UINT first, UINT last, LPABC widths) {
    return AbcWidths(dc, first, last, widths, WideGlyph);
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
    // A null text is allowed when the count is 0; the size is then 0 wide and one line high.
    if (!size || count < 0 || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return FALSE;
    // Measured as drawn: Symbol codes as their characters, a surrogate pair as one character.
    std::u16string symbolText;
    if (font->SymbolStandIn()) {
        symbolText = font->SymbolToUnicode(text, static_cast<size_t>(count));
        // `text` now points into symbolText, which is declared outside this block so that it lives
        // to the end of the measurement.
        text = symbolText.data();
    }
    // Text that is shaped when drawn is measured shaped.
    auto context = HandleTable::Instance().FindDc(dc);
    const bool rightToLeft = context && (context->state.textAlign & TA_RTLREADING);
    // Vertical fonts are not shaped and take the character loop below. GetCharacterPlacementW
    // decides by the same test, so both calls agree on which text is shaped.
    if (context && !font->Vertical() && NeedsShaping(text, static_cast<size_t>(count), rightToLeft)) {
        auto object = std::static_pointer_cast<FontObject>(context->state.font);
        const ShapedText shaped = ShapeText(object, text, static_cast<size_t>(count), rightToLeft);
        size->cx = shaped.Width() + count * context->state.charExtra;
        size->cy = font->MetricsW().tmHeight;
        return TRUE;
    }
    long width = 0, characters = 0;
    for (int i = 0; i < count; ++i, ++characters) {
        char32_t code = text[i];
        // Joins a surrogate pair: 0xD83D with 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
        // lone half is measured under its own code.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        auto drawing = font->GlyphOfUnicode(code) ? font : FontForCharacter(dc, code);
        width += drawing->Advance(drawing->GlyphOfUnicode(code));
    }
    // The extra spacing is added once per character, so here a surrogate pair gets it once.
    if (context) width += characters * context->state.charExtra;
    size->cx = static_cast<LONG>(width);
    size->cy = font->MetricsW().tmHeight;
    return TRUE;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size) {
    if (!size || count < 0 || (count > 0 && !text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return FALSE;
    // Text is widened in the font's own code page rather than the system's, then measured by the
    // wide call. The recursive lock keeps the selected font unchanged in between.
    std::u16string wide = font->Widen(text, count);
    return GetTextExtentPoint32W(dc, wide.data(), static_cast<int>(wide.size()), size);
}

// A valid device context gets 0, meaning that no special placement features are announced; only a
// bad handle gives GCP_ERROR.
DWORD GetFontLanguageInfo(HDC dc) {
    if (!HandleTable::Instance().FindDc(dc)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return GCP_ERROR;
    }
    return 0;
}

DWORD GetCharacterPlacementA(HDC dc, LPCSTR text, int count, int maxExtent, LPGCP_RESULTSA results, DWORD flags) {
    // An empty text is an error here, unlike in the extent calls.
    if (count <= 0 || !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return 0;
    // The 8-bit form works byte by byte: no shaping, no linked fonts, and the empty string stands
    // in for the codes it does not use.
    return Placement(*font, text, count, maxExtent, results, flags, std::u16string(), true);
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results, DWORD flags) {
    if (count <= 0 || !text) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return 0;
    auto context = HandleTable::Instance().FindDc(dc);
    const bool rightToLeft = context && (context->state.textAlign & TA_RTLREADING);
    if (context && !font->Vertical() && NeedsShaping(text, static_cast<size_t>(count), rightToLeft))
        return ShapedPlacement(*font, std::static_pointer_cast<FontObject>(context->state.font), text, count, maxExtent,
                               results, flags, rightToLeft);
    // Advances as drawing takes them (and GetTextExtentPoint32W measures): a surrogate pair's
    // character on its first unit, a character the face lacks in the font linked for it.
    std::vector<int> drawn(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        char32_t code = text[i];
        // The advance of a pair is stored at its first unit. The second keeps the 0 it was
        // initialised with, so the sum over the units is still the drawn width.
        const int first = i;
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        auto drawing = font->GlyphOfUnicode(code) ? font : FontForCharacter(dc, code);
        drawn[static_cast<size_t>(first)] = drawing->Advance(drawing->GlyphOfUnicode(code));
    }
    return Placement(*font, text, count, maxExtent, results, flags, std::u16string(text, static_cast<size_t>(count)),
                     false, &drawn);
}

// Glyph indices of the selected font for each character, by `glyphOf` (font, character).
template <typename Ch, typename GlyphOf>
static DWORD GlyphIndices(HDC dc, const Ch* text, int count, LPWORD glyphs, DWORD flags, GlyphOf glyphOf) {
    // A count of 0 is valid even with null pointers, and the result is then 0.
    if (count < 0 || (count > 0 && (!text || !glyphs))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return GDI_ERROR;
    for (int i = 0; i < count; ++i) {
        FT_UInt glyph = glyphOf(*font, text[i]);
        // A missing character is marked 0xFFFF when the flag asks for it; otherwise it gets glyph
        // 0, the font's "missing" glyph.
        glyphs[i] = glyph ? static_cast<WORD>(glyph) : (flags & GGI_MARK_NONEXISTING_GLYPHS) ? 0xFFFF : 0;
    }
    return static_cast<DWORD>(count);
}

DWORD GetGlyphIndicesW(HDC dc, LPCWSTR text, int count, LPWORD glyphs, DWORD flags) {
    // One index per UTF-16 unit from the selected font alone: surrogates are not joined and linked
    // fonts are not consulted.
    return GlyphIndices(dc, text, count, glyphs, flags,
                        [](const auto& font, WCHAR c) { return font.GlyphOfUnicode(c); });
}

DWORD GetGlyphIndicesA(HDC dc, LPCSTR text, int count, LPWORD glyphs, DWORD flags) {
    return GlyphIndices(dc, text, count, glyphs, flags,
                        [](const auto& font, char c) { return font.GlyphOfByte(static_cast<BYTE>(c)); });
}

// Where table `table` (0: the face from its offset table on) lies in the face's bytes.
static bool FindFontData(const FontFace& face, DWORD table, size_t* start, size_t* length) {
    // Finds a range without copying it, for both GetFontData and OrvViewFontData. The start is
    // counted from the beginning of the face's bytes, so callers add it to Blob().Data().
    if (table == 0) {
        *start = face.FaceOffset();
        *length = face.Blob().Size() - *start;
        return true;
    }
    const SfntTable* found = nullptr;
    for (const auto& t : face.Tables())
        if (FontFace::TagToDword(t.tag) == table) found = &t;
    if (!found) return false;
    *start = found->offset;
    *length = found->length;
    return true;
}

DWORD GetFontData(HDC dc, DWORD table, DWORD offset, LPVOID buffer, DWORD size) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return GDI_ERROR;
    const FontFace& face = font->Face();
    size_t start, length;
    // An offset equal to the length is allowed and leaves 0 bytes; only one beyond the end is an
    // error. The test also keeps the subtraction below from wrapping.
    if (!FindFontData(face, table, &start, &length) || offset > length) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return GDI_ERROR;
    }
    size_t available = length - offset;
    // A size query. The cap stays one below 0xFFFFFFFF, because that value is GDI_ERROR.
    if (!buffer || size == 0) return static_cast<DWORD>(std::min<size_t>(available, 0xFFFFFFFEu));
    // A request past the end gets what is left: 200 bytes from offset 900 of a 1000-byte table
    // yields 100.
    size_t count = std::min<size_t>(available, size);
    std::memcpy(buffer, face.Blob().Data() + start + offset, count);
    return static_cast<DWORD>(count);
}

// Like GetFontData but without a copy: the caller reads the font's bytes in place and must not
// change them. They stay valid until `hold` is given to OrvReleaseFontData.
BOOL OrvViewFontData(HDC dc, DWORD table, const BYTE** data, DWORD* length, HANDLE* hold) {
    if (!data || !length || !hold) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return FALSE;
    const FontFace& face = font->Face();
    size_t start, size;
    if (!FindFontData(face, table, &start, &size) || size > 0xFFFFFFFEu) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The hold keeps the bytes (a mapping or a copy), not the face: its FreeType data may go.
    auto* keeper = new (std::nothrow) std::shared_ptr<const FontBlob>(face.SharedBlob());
    // The out values are set only after the hold exists, so on failure they are left as they were.
    if (!keeper) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *data = face.Blob().Data() + start;
    *length = static_cast<DWORD>(size);
    *hold = keeper;
    return TRUE;
}

// Drops one reference to the bytes, which go when no one else uses them. Each hold may be released
// once; null does nothing.
void OrvReleaseFontData(HANDLE hold) { delete static_cast<std::shared_ptr<const FontBlob>*>(hold); }

BOOL OrvGetFaceReference(HDC dc, ORV_FACE_REFERENCE* reference) {
    if (!reference) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    return font && font->Face().Reference(*reference);
}

// The result is more than a yes or no: it tells the kind of colour glyphs. A face with both kinds
// is reported as having pictures.
BOOL OrvIsColorFace(HDC dc) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return FALSE;
    return font->Face().HasColorPictures() ? ORV_COLOR_PICTURES
           : font->Face().HasColorLayers() ? ORV_COLOR_LAYERS
                                           : FALSE;
}

DWORD OrvGetColorLayers(HDC dc, UINT glyph, ORV_COLOR_LAYER* layers, DWORD count) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return GDI_ERROR;
    bool broken = false;
    const auto tables = ColorLayersOf(font->Face(), &broken, false);
    // No layer data is a normal answer of 0; only data found to be broken gives GDI_ERROR.
    if (!tables) return broken ? GDI_ERROR : 0;
    const std::vector<ColorLayer> found = tables->LayersOf(glyph);
    // Writes at most `count` layers, but the return value is the full number. A caller can pass
    // null first, or notice that its array was too short.
    for (size_t i = 0; layers && i < found.size() && i < count; ++i)
        layers[i] = {found[i].glyph, RGB(found[i].red, found[i].green, found[i].blue),
                     found[i].textColor ? BYTE(255) : found[i].alpha, found[i].textColor ? TRUE : FALSE};
    return static_cast<DWORD>(found.size());
}

DWORD OrvGetColorGlyph(HDC dc, UINT glyph, ORV_COLOR_GLYPH* info, DWORD size, LPVOID pixels) {
    std::lock_guard<std::recursive_mutex> guard(FontLock());
    auto font = SelectedFont(dc);
    if (!font) return GDI_ERROR;
    bool broken = false, unsupported = false;
    const auto picture = ColorPictureOf(font->Face(), glyph, &broken, false, &unsupported);
    // A glyph without a picture gives 0 and broken data GDI_ERROR. The last error tells an
    // unsupported picture apart from one that is absent.
    if (!picture) {
        if (unsupported) SetLastError(ERROR_NOT_SUPPORTED);
        return broken ? GDI_ERROR : 0;
    }
    const DWORD bytes = static_cast<DWORD>(picture->bgra.size());
    if (info)
        *info = {static_cast<UINT>(picture->width), static_cast<UINT>(picture->height), picture->left, picture->top,
                 picture->right, picture->bottom};
    // The pixels are copied whole or not at all. The return value is the size needed in either
    // case, and `info` is filled even when the buffer is too small.
    if (pixels && size >= bytes) std::memcpy(pixels, picture->bgra.data(), bytes);
    return bytes;
}

// The last argument selects the characters reported: bytes of the font's code page here, UTF-16
// units in the wide form.
DWORD GetKerningPairsA(HDC dc, DWORD count, LPKERNINGPAIR pairs) { return KerningPairs(dc, count, pairs, false); }
DWORD GetKerningPairsW(HDC dc, DWORD count, LPKERNINGPAIR pairs) { return KerningPairs(dc, count, pairs, true); }
