// CTtf: cutting a font down to the glyphs a document uses, rebuilding its names, and
// writing the font file.
#include <win/file.h>
#include <win/codepage.h>
#include <ErrorReport.h>
#include <MemoryShortage.h>
#include <ProductIdentity.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <tuple>
#include <unordered_map>

#include "Ttf.h"
#include "TtfSubglyphs.h"

namespace {

// Tables whose contents stay true when the glyphs are renumbered; every other table
// (kerning, device metrics, layout, bitmaps, signatures) names glyphs by their old
// numbers and would describe the wrong glyphs in the subset.
bool SurvivesRenumbering(const char* tag) {
    // A table belongs here only if it names no glyphs or CreateSubset rebuilds it, as it does
    // cmap, glyf, loca and hmtx. Tags are compared as four bytes, hence the trailing space in "cvt
    // ".
    static const char* const kept[] = {"OS/2", "cmap", "cvt ", "fpgm", "gasp", "glyf", "head",
                                       "hhea", "hmtx", "loca", "maxp", "name", "post", "prep"};
    for (const char* k : kept)
        if (std::memcmp(k, tag, 4) == 0) return true;
    return false;
}

// A format 4 subtable for (code, glyph) pairs sorted by code; an empty vector when the
// codes need more than a subtable can hold.
std::vector<BYTE> BuildFormat4(const std::vector<DWORD>& pairs) {
    // Both ends are inclusive.
    struct Segment {
        WORD first, last;
    };
    std::vector<Segment> segments;
    for (DWORD pair : pairs) {
        const WORD code = static_cast<WORD>(pair >> 16);
        // Up to three unused codes are bridged, since a filler costs 2 bytes in the glyph array
        // and a new segment 8. So 0x41 and 0x45 share a segment, while 0x41 and 0x46 do not.
        if (segments.empty() || code > segments.back().last + 4u)
            segments.push_back({code, code});
        else
            segments.back().last = code;
    }
    // One more for the closing segment at 0xFFFF that the format demands.
    const DWORD segCount = static_cast<DWORD>(segments.size()) + 1;
    DWORD arrayEntries = 0;
    for (const Segment& s : segments) arrayEntries += s.last - s.first + 1u;
    // Codes 0x41, 0x42 and 0x50 make two segments and the closing one, with 3 array entries: 16 +
    // 24 + 6 = 46 bytes.
    const DWORD length = 16 + 8 * segCount + 2 * arrayEntries;
    // The subtable stores its length in 16 bits.
    if (length > 0xFFFF) return {};

    // These fields serve readers that search by halving: searchRange is twice the largest power of
    // two not above segCount. For 3 segments it is 4, with entrySelector 1 and a remainder of 2.
    WORD searchRange = 2;
    WORD entrySelector = 0;
    while (searchRange * 2u <= 2 * segCount) searchRange *= 2, ++entrySelector;
    TtfWriter w;
    w.U16(4);
    w.U16(static_cast<WORD>(length));
    w.U16(0);
    w.U16(static_cast<WORD>(2 * segCount));
    w.U16(searchRange);
    w.U16(entrySelector);
    w.U16(static_cast<WORD>(2 * segCount - searchRange));
    for (const Segment& s : segments) w.U16(s.last);
    w.U16(0xFFFF);
    w.U16(0);
    for (const Segment& s : segments) w.U16(s.first);
    w.U16(0xFFFF);
    // With deltas of 0 the glyph array holds the final glyph numbers.
    for (size_t i = 0; i < segments.size(); ++i) w.U16(0);
    // The closing segment has no array, so its delta of 1 takes code 0xFFFF to glyph 0.
    w.U16(1);
    DWORD before = 0;  // glyph array entries of earlier segments
    for (size_t i = 0; i < segments.size(); ++i) {
        // Counted from this entry's own position: over the remaining offsets to the glyph array,
        // then past the entries of earlier segments. With segCount 3 and two codes in the first
        // segment the offsets are 6 and 8.
        w.U16(static_cast<WORD>(2 * (segCount - i) + 2 * before));
        before += segments[i].last - segments[i].first + 1u;
    }
    w.U16(0);
    const size_t array = w.Size();
    // Bridged codes are never patched and so keep glyph 0, the missing glyph.
    w.Zeros(2 * arrayEntries);
    size_t segment = 0;
    DWORD base = 0;
    // Segments are only stepped forward, which is why the pairs must be sorted. If a code occurs
    // twice, the later pair, with the higher glyph, overwrites the earlier.
    for (DWORD pair : pairs) {
        const WORD code = static_cast<WORD>(pair >> 16);
        while (code > segments[segment].last) base += segments[segment].last - segments[segment].first + 1u, ++segment;
        w.PatchU16(array + 2 * (base + code - segments[segment].first), static_cast<WORD>(pair));
    }
    return w.Take();
}

}  // namespace

// Walks the component records of a composite glyph, which is marked by a contour count of -1 in
// its 10-byte header. An object can be parsed again, as earlier results are cleared first.
BOOL CTtfSubglyphs::Parse(const BYTE* glyphData, DWORD length) {
    references_.clear();
    components_.clear();
    cursor_ = 0;
    TtfSpan glyph(glyphData, length);
    if (!glyph.Has(0, 10) || glyph.I16(0) != -1) return TRUE;
    try {
        for (uint64_t at = 10; glyph.Has(at, 4);) {
            const WORD flags = glyph.U16(at), index = glyph.U16(at + 2);
            // The position of the index field is kept so that Remap can patch a copy without
            // walking the records again.
            references_.push_back({static_cast<DWORD>(at + 2), index});
            if (std::find(components_.begin(), components_.end(), index) == components_.end())
                components_.push_back(index);
            // Flag 0x0020 says that another component follows.
            if (!(flags & 0x0020)) break;
            // The record's length depends on its flags: two offsets as words or bytes, then a
            // transform of 2, 4, 8 or no bytes. Flags 0x0021 make a step of 4 + 4 = 8.
            at += 4 + ((flags & 0x0001) ? 4 : 2);
            at += (flags & 0x0008) ? 2 : (flags & 0x0040) ? 4 : (flags & 0x0080) ? 8 : 0;
        }
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("could not allocate subglyph references"));
        return FALSE;
    }
    return TRUE;
}

// Restarts the walk. The position is part of the object, so two walks over one object cannot be
// interleaved.
WORD CTtfSubglyphs::FirstComponent() {
    cursor_ = 0;
    return NextComponent();
}

WORD CTtfSubglyphs::NextComponent() { return cursor_ < components_.size() ? components_[cursor_++] : 0; }

// Indices are overwritten in place and the glyph keeps its length. The buffer must have the layout
// of the glyph that was parsed, because the stored offsets are applied to it unchecked.
void CTtfSubglyphs::Remap(BYTE* glyph, const WORD* oldGlyphs, const WORD* newGlyphs, int count) const {
    for (const Reference& r : references_) {
        const WORD* found = std::find(oldGlyphs, oldGlyphs + std::max(count, 0), r.glyph);
        TtfPutU16(glyph + r.offset, found != oldGlyphs + std::max(count, 0) ? newGlyphs[found - oldGlyphs] : 0);
    }
}

// Slot k stands for byte 0x20 + k, with its character in codes[k] and its glyph in glyphs[k],
// which receives the new number on success. The work goes in stages: number the glyphs, add the
// parts of composites, build the new tables aside, install them and parse again. turned may be
// null.
BOOL CTtf::CreateSubset(const WORD* codes, WORD* glyphs, int count, DWORD flags, const BYTE* turned) {
    if (!head_ || !hhea_ || !maxp_ || !cmap_ || !glyf_ || !hmtx_ || !loca_) return FALSE;
    count = std::max(count, 0);
    try {
        // Numbering: the slots with a glyph in slot order, then the parts of composite
        // glyphs that no slot holds, so that every glyph of the subset draws completely. A
        // turned slot's glyph is a composite of its own whose part is the glyph.
        std::vector<WORD> newIndex(count, 0), source;
        std::vector<bool> quarter;                 // source entries turned a quarter
        std::unordered_map<WORD, WORD> numberOf;  // source glyph -> its first new glyph as it is
        // The code is in the high word and the new glyph in the low word, so sorting the values
        // sorts by code.
        std::vector<DWORD> pairs;
        // One below the first byte, so that the format 0 loop does nothing if no slot has a code.
        int last = 0x1F;
        auto number = [&](WORD glyph, bool turn) -> WORD {
            // The subset's glyph count, n + 2, has to fit a WORD. Returning 0 signals a full font,
            // as real numbers start at 2.
            if (source.size() + 2 >= 0xFFFF) return 0;
            source.push_back(glyph);
            quarter.push_back(turn);
            // Only the first upright copy is recorded, and that is the one composites refer to.
            // Two slots with the same glyph get numbers 2 and 3, and references to it use 2.
            if (!turn) numberOf.emplace(glyph, static_cast<WORD>(source.size() + 1));
            return static_cast<WORD>(source.size() + 1);
        };
        for (int k = 0; k < count; ++k) {
            // Glyph 0 is left out, unless a slot shows it (for a character the font lacks):
            // then its box is the slot's glyph, with its width.
            if (!glyphs[k] && !codes[k]) continue;
            // A glyph without outline data is not turned, as there would be nothing for the
            // composite to draw.
            if (!(newIndex[k] = number(glyphs[k], turned && turned[k] && GetGlyphData(glyphs[k], nullptr, nullptr))))
                return ErrorBoxText(TEXT("CTtf::CreateSubset: too many glyphs")), FALSE;
            // A slot with a glyph but no code still gets its number, but enters neither character
            // map.
            if (!codes[k]) continue;
            if (0x20 + k <= 0xFF) last = 0x20 + k;
            // 0xFFFF is the closing code of a format 4 subtable, so a slot with it is reachable
            // only by its byte or glyph number.
            if (codes[k] != 0xFFFF) pairs.push_back(static_cast<DWORD>(codes[k]) << 16 | newIndex[k]);
        }
        // source grows inside the loop, so parts of parts are reached too. A part is numbered only
        // once, which ends the loop even if components refer to each other in a circle.
        for (size_t i = 0; i < source.size(); ++i) {
            std::vector<WORD> parts;
            if (quarter[i]) {
                // The part is the upright glyph, which must have a number of its own even if no
                // slot shows it that way.
                parts.push_back(source[i]);
            } else {
                const BYTE* data;
                DWORD length;
                GetGlyphData(source[i], &data, &length);
                CTtfSubglyphs components(data, length);
                for (WORD c = components.FirstComponent(); c; c = components.NextComponent()) parts.push_back(c);
            }
            for (WORD c : parts)
                if (!numberOf.count(c) && !number(c, false))
                    return ErrorBoxText(TEXT("CTtf::CreateSubset: too many glyphs")), FALSE;
        }
        const DWORD n = static_cast<DWORD>(source.size());
        // BuildFormat4 relies on this order.
        std::sort(pairs.begin(), pairs.end());

        // post: a version 2.0 table gets the names of the subset's glyphs.
        std::vector<BYTE> post;
        if (post_ && post_->Span().U32(0) == 0x00020000) {
            TtfSpan old = post_->Span();
            const WORD oldCount = old.U16(32);
            // The strings are gathered apart, because the format puts the indices of all glyphs
            // before the first string.
            TtfWriter w, names;
            w.Bytes(old.At(0, 32), 32);
            w.U16(static_cast<WORD>(n + 2));
            // Glyphs 0 and 1 of the subset are empty ones put in front and use the standard name
            // at index 0.
            w.U16(0);
            w.U16(0);
            WORD copied = 0;
            for (size_t i = 0; i < source.size(); ++i) {
                const WORD g = source[i];
                // Turned glyphs and glyphs beyond the old table's count also fall back to name 0.
                const WORD index = g < oldCount && !quarter[i] ? old.U16(34 + 2u * g) : 0;
                // Indices to 257 refer to the standard Macintosh names, have no string in the
                // table and can be copied as they are.
                if (index <= 257) {
                    w.U16(index);
                } else if (index - 258u < glyphNames_.size()) {
                    const DWORD at = glyphNames_[index - 258];
                    // A stored name is a length byte followed by its characters, hence the added
                    // 1.
                    names.Bytes(old.At(at, 1u + old.U8(at)), 1u + old.U8(at));
                    // Strings are renumbered in the order they are copied: the first gets 258, the
                    // next 259, whatever they were before.
                    w.U16(static_cast<WORD>(258 + copied++));
                } else {
                    w.U16(0);  // a reserved index names nothing
                }
            }
            w.Bytes(names.Bytes().data(), names.Size());
            post = w.Take();
        }

        // glyf, loca and hmtx. A turned glyph is one part, the glyph, turned a quarter
        // anticlockwise and moved by the ascent along the baseline and the descent below
        // it: standing upright on a baseline turned by 270 degrees, its em box fills the cell
        // the line gives it (win/verticaltext.h).
        int ascent = 0, descent = 0;
        GetCellExtent(&ascent, &descent);
        auto quarterGlyph = [&](WORD part, WORD g) {
            const BYTE* data;
            DWORD length;
            GetGlyphData(g, &data, &length);
            const TtfSpan box(data, length);
            TtfWriter w;
            w.U16(0xFFFF);  // one part
            w.U16(static_cast<WORD>(ascent - box.I16(8)));
            w.U16(static_cast<WORD>(box.I16(2) - descent));
            w.U16(static_cast<WORD>(ascent - box.I16(6)));
            w.U16(static_cast<WORD>(box.I16(4) - descent));
            // Offsets in words, as x and y, unscaled by the 2 by 2 matrix that follows.
            w.U16(0x0001 | 0x0002 | 0x0080 | 0x1000);
            // The reference uses the part's new number, so this glyph must not go through Remap,
            // which expects old ones.
            w.U16(part);
            w.U16(static_cast<WORD>(ascent));
            w.U16(static_cast<WORD>(-descent));
            const WORD turn[] = {0, 0x4000, 0xC000, 0};  // x' = -y, y' = x in F2Dot14
            for (WORD v : turn) w.U16(v);
            return w.Take();
        };
        // The turned glyphs are built ahead because the total length has to be known before the
        // first location is written.
        std::vector<std::vector<BYTE>> quarters(source.size());
        DWORD total = 0;
        bool odd = false;
        for (size_t i = 0; i < source.size(); ++i) {
            // The lookup cannot fail: the pass over source above gave the part of each turned
            // glyph an upright number.
            if (quarter[i]) quarters[i] = quarterGlyph(numberOf.at(source[i]), source[i]);
            const DWORD length = quarter[i] ? static_cast<DWORD>(quarters[i].size())
                                            : GetGlyphData(source[i], nullptr, nullptr);
            total += length;
            odd |= (length & 1) != 0;
        }
        // Short locations store half the offset in a WORD, so they need even glyph lengths and a
        // total of at most 2 * 65535 = 131070 bytes. Glyphs are not padded, so one odd length
        // calls for long locations.
        const bool longLocations = odd || total > 131070;
        std::vector<BYTE> glyf;
        glyf.reserve(std::max<DWORD>(total, 4));
        TtfWriter loca, hmtx;
        auto location = [&](DWORD at) { longLocations ? loca.U32(at) : loca.U16(static_cast<WORD>(at / 2)); };
        // Glyphs 0 and 1 both start at 0, and so does glyph 2, which makes the first two empty.
        // Their metrics below are zero as well.
        location(0);
        location(0);
        hmtx.Zeros(8);
        // Remap takes parallel arrays. The map's arbitrary order does no harm, since an old glyph
        // occurs in it once.
        std::vector<WORD> oldGlyphs(numberOf.size()), newGlyphs(numberOf.size());
        size_t m = 0;
        for (const auto& [from, to] : numberOf) oldGlyphs[m] = from, newGlyphs[m++] = to;
        for (size_t i = 0; i < source.size(); ++i) {
            const WORD g = source[i];
            location(static_cast<DWORD>(glyf.size()));
            TtfHorzMetrics metric;
            GetHorMetric(g, &metric);
            // Each glyph gets a full record of width and left side, without the shortened tail
            // hmtx allows; the metric count stored in hhea below depends on that. A turned glyph
            // keeps the width of the upright one.
            hmtx.U16(metric.advanceWidth);
            if (quarter[i]) {
                glyf.insert(glyf.end(), quarters[i].begin(), quarters[i].end());
                hmtx.U16(TtfSpan(quarters[i]).U16(2));  // its left side is its box's
                continue;
            }
            hmtx.U16(static_cast<WORD>(metric.lsb));
            const BYTE* data;
            DWORD length;
            GetGlyphData(g, &data, &length);
            const size_t at = glyf.size();
            glyf.insert(glyf.end(), data, data + length);
            // The references are parsed from the old data, which stays in place until the install
            // step, and then patched in the copy at the same offsets.
            CTtfSubglyphs parts(data, length);
            if (parts.GetComponentCount() > 0)
                parts.Remap(glyf.data() + at, oldGlyphs.data(), newGlyphs.data(), static_cast<int>(oldGlyphs.size()));
        }
        // The closing entry gives the last glyph its end, so loca has one entry more than there
        // are glyphs.
        location(static_cast<DWORD>(glyf.size()));
        // A table without data would read as no table; when every glyph is empty it holds
        // one zero byte, less than a glyph header, so that loca's end at 0 still covers it.
        if (glyf.empty()) glyf.assign(1, 0);

        // cmap: format 0 for the bytes, format 4 for the Unicode values.
        std::vector<std::pair<DWORD, std::vector<BYTE>>> subtables;  // (platform << 16 | encoding, bytes)
        if (flags & TTF_SUBSET_CMAP_BYTE) {
            TtfWriter w;
            w.U16(0);
            w.U16(262);
            w.U16(0);
            w.Zeros(256);
            // The cast loses nothing: slots are numbered in order from 2 before any parts, so slot
            // k gets at most k + 2, and byte 0xFF, slot 223, at most 225.
            for (int b = 0x20; b <= last; ++b) w.Bytes()[6 + b] = static_cast<BYTE>(newIndex[b - 0x20]);
            subtables.emplace_back(1u << 16, w.Take());
        }
        if (flags & TTF_SUBSET_CMAP_UNICODE) {
            TtfSpan cmap = cmap_->Span();
            // The new subtable keeps the encoding of the font's first platform 3 record, and
            // Unicode (1) is used if there is none.
            WORD encoding = 1;
            for (DWORD i = 0, tables = cmap.U16(2); i < tables; ++i) {
                if (cmap.U16(4 + 8 * i) != 3) continue;
                encoding = cmap.U16(4 + 8 * i + 2);
                break;
            }
            if (encoding == 10) encoding = 1;  // a format 4 subtable holds only the BMP
            std::vector<BYTE> format4 = BuildFormat4(pairs);
            if (format4.empty()) return ErrorBoxText(TEXT("CTtf::CreateSubset: too many character codes")), FALSE;
            subtables.emplace_back(3u << 16 | encoding, std::move(format4));
        }
        TtfWriter cmap;
        cmap.U16(0);
        cmap.U16(static_cast<WORD>(subtables.size()));
        // Subtables start after the records: at 20 when there are two. They were added with
        // platform 1 before platform 3, the rising order the format asks of the records.
        DWORD offset = 4 + 8 * static_cast<DWORD>(subtables.size());
        for (const auto& [id, bytes] : subtables) {
            // One 32-bit write stores the platform and the encoding, which are packed in that
            // order.
            cmap.U32(id);
            cmap.U32(offset);
            offset += static_cast<DWORD>(bytes.size());
        }
        for (const auto& [id, bytes] : subtables) cmap.Bytes(bytes.data(), bytes.size());

        // Install: nothing was changed before every new table was built.
        BYTE* head = head_->Writable();
        BYTE* hhea = hhea_->Writable();
        BYTE* maxp = maxp_->Writable();
        // These three fields give the location format, the number of full metrics and the number
        // of glyphs. They must agree with the new loca and hmtx, or readers would take wrong
        // offsets from both.
        TtfPutU16(head + 50, longLocations ? 1 : 0);
        TtfPutU16(hhea + 34, static_cast<WORD>(n + 2));
        TtfPutU16(maxp + 4, static_cast<WORD>(n + 2));
        // Only the 32-byte form of maxp has the fields raised below.
        if (std::find(quarter.begin(), quarter.end(), true) != quarter.end() && maxp_->Length() >= 32) {
            // A turned glyph is a composite one level above the deepest of the font, with the
            // points and contours of its part.
            const TtfSpan limits = maxp_->Span();
            TtfPutU16(maxp + 10, std::max(limits.U16(10), limits.U16(6)));
            TtfPutU16(maxp + 12, std::max(limits.U16(12), limits.U16(8)));
            TtfPutU16(maxp + 28, std::max<WORD>(limits.U16(28), 1));
            TtfPutU16(maxp + 30, static_cast<WORD>(limits.U16(30) + 1));
        }
        if (!post.empty()) post_->Set(std::move(post));
        loca_->Set(loca.Take());
        // Pointers that GetGlyphData returned into the old outlines must not be used from here on.
        glyf_->Set(std::move(glyf));
        hmtx_->Set(hmtx.Take());
        cmap_->Set(cmap.Take());
        for (CTtfTable& entry : tables_)
            if (!entry.Empty() && !SurvivesRenumbering(entry.tag)) entry.Drop();
        // Parsing again rebuilds what the object derived from the old tables, such as the
        // character map and its caches, which still describe the old numbering.
        if (!Parse()) return FALSE;
        // Written last, so that on any failure the caller still has its old numbers. Slots left
        // out receive 0.
        std::copy(newIndex.begin(), newIndex.end(), glyphs);
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("CTtf::CreateSubset could not allocate glyph data"));
        return FALSE;
    }
    return TRUE;
}

// Replaces the whole name table with five records per face: family, style, unique name, full name
// and PostScript name. The last is read from the present table, which therefore stays in place
// until the new one is complete.
BOOL CTtf::SetFaceNames(const TtfFaceName* faces, int count, BOOL bold, BOOL italic) {
    CTtfTable* entry = FindTable("name");
    if (!entry) return FALSE;
    const char* style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
    struct Record {
        WORD platform, encoding, language, nameID;
        std::u16string text;  // UTF-16 for platforms 0 and 3, one unit per byte otherwise
    };
    std::vector<Record> records;
    try {
        for (int f = 0; f < count; ++f) {
            const TtfFaceName& face = faces[f];
            const bool wide = face.platformID == 0 || face.platformID == 3;
            auto fromAnsi = [&](const std::string& text) {
                std::u16string out;
                if (wide) return orv::AnsiToWide(text);
                for (char c : text) out.push_back(static_cast<BYTE>(c));
                return out;
            };
            std::u16string family;
            if (wide) {
                // The bytes hold UTF-16 units in memory order, copied out because a byte array
                // need not be aligned for them. Reading ends at a zero unit or at the end of the
                // array.
                for (size_t i = 0; i + 1 < sizeof face.name; i += 2) {
                    char16_t unit;
                    std::memcpy(&unit, face.name + i, 2);
                    if (!unit) break;
                    family.push_back(unit);
                }
            } else {
                for (BYTE c : face.name) {
                    if (!c) break;
                    family.push_back(c);
                }
            }
            std::u16string full = family;
            // A regular face has its family name alone as full name; a bold one of family Sample
            // becomes "Sample Bold".
            if (std::strcmp(style, "Regular") != 0) full += u' ' + fromAnsi(style);
            BYTE postscript[256];
            const int psLength = GetName(face.platformID, face.encodingID, face.languageID, 6, postscript, sizeof postscript);
            std::u16string ps;
            // A length of 0 or less leaves the name empty, and its record is still written.
            for (int i = 0; i < psLength;) {
                if (wide) {
                    char16_t unit;
                    std::memcpy(&unit, postscript + i, 2);
                    ps.push_back(unit);
                    i += 2;
                } else {
                    ps.push_back(postscript[i++]);
                }
            }
            const std::u16string unique = fromAnsi(std::string(Identity().appTitleFull) + ": ") + full;
            // The order matches the name IDs below. The style's place is filled once its text
            // exists.
            const std::u16string* texts[] = {&family, nullptr, &unique, &full, &ps};
            const std::u16string styleText = fromAnsi(style);
            texts[1] = &styleText;
            for (WORD id = 1; id <= 5; ++id) {
                // The fifth text is the PostScript name, whose ID is 6. ID 5, the version string,
                // is not written.
                const WORD nameID = id == 5 ? 6 : id;
                records.push_back({static_cast<WORD>(face.platformID), static_cast<WORD>(face.encodingID),
                                   static_cast<WORD>(face.languageID), nameID, texts[id - 1]->substr(0, 127)});
            }
        }
        // Readers search name records by binary search.
        std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
            return std::tie(a.platform, a.encoding, a.language, a.nameID) <
                   std::tie(b.platform, b.encoding, b.language, b.nameID);
        });
        // Strings are collected apart because all records come before them in the table.
        TtfWriter table, strings;
        table.U16(0);
        table.U16(static_cast<WORD>(records.size()));
        // The string area begins after the 6-byte header and 12 bytes per record: at 66 for one
        // face.
        table.U16(static_cast<WORD>(6 + 12 * records.size()));
        for (const Record& r : records) {
            const bool wide = r.platform == 0 || r.platform == 3;
            const size_t at = strings.Size();
            for (char16_t unit : r.text) wide ? strings.U16(unit) : strings.U8(static_cast<BYTE>(unit));
            // Tested after each string, before its length and position are narrowed to the 16-bit
            // fields of the record.
            if (strings.Size() > 0xFFFF || records.size() > 0xFFFF / 12)
                return ErrorBoxText(TEXT("CTtf::SetFaceNames: too many names")), FALSE;
            table.U16(r.platform);
            table.U16(r.encoding);
            table.U16(r.language);
            table.U16(r.nameID);
            table.U16(static_cast<WORD>(strings.Size() - at));
            // Positions count from the start of the string area, not of the table.
            table.U16(static_cast<WORD>(at));
        }
        table.Bytes(strings.Bytes().data(), strings.Size());
        return ReplaceTable(entry, table.Take());
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("could not allocate TtfNameTable"));
        return FALSE;
    }
}

BOOL CTtf::GetFontFileData(std::vector<BYTE>* data) {
    std::vector<TtfTableRef> tables;
    for (const CTtfTable& entry : tables_) {
        // Entries are empty where a table was not loaded or has been dropped, and they must not
        // appear in the file's directory.
        if (entry.Empty()) continue;
        TtfTableRef ref;
        std::memcpy(ref.tag, entry.tag, 4);
        // The reference points at the table's own bytes, so tables_ must stay unchanged until the
        // file is built.
        ref.data = entry.Data();
        ref.length = entry.Length();
        tables.push_back(ref);
    }
    try {
        *data = TtfBuildFontFile(sfntVersion_, std::move(tables));
    } catch (const std::bad_alloc&) {
        ReportNoMemory(TEXT("could not allocate TT font data"));
        return FALSE;
    }
    return TRUE;
}

// The complete file is built in memory first, so a failure there writes nothing. A failed write
// leaves in the file what was written before it.
BOOL CTtf::WriteFont(HANDLE file) {
    std::vector<BYTE> image;
    if (!GetFontFileData(&image)) return FALSE;
    for (size_t at = 0; at < image.size();) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so larger images go out in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(image.size() - at, 1u << 30));
        // A successful call that wrote nothing counts as a failure, since the loop would otherwise
        // never advance.
        if (!WriteFile(file, image.data() + at, chunk, &written, nullptr) || written == 0) {
            ApiErrorBox(TEXT("WriteFile"));
            return FALSE;
        }
        at += written;
    }
    return TRUE;
}
