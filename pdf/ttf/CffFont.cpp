// The CFF table's header, its INDEX structures, the Top DICT's operators that locate the
// character set and the charstrings, and the character set's three formats. Subsetting
// itself is the OpenType subsetter's: it renumbers the glyphs and keeps each glyph's CID.
#include "CffFont.h"

#include <hb-subset.h>

#include <cstdio>
#include <memory>

#include "TtfBytes.h"

namespace {

constexpr size_t kMaxTable = size_t(1) << 31;

// An INDEX at `at`: its count, where its data begins (the offsets are 1-based from the byte
// before) and where it ends. False when any part lies outside the table.
struct CffIndex {
    DWORD count = 0;
    uint64_t offsets = 0, data = 0, end = 0;
    BYTE offSize = 0;
};

bool ReadIndex(const TtfSpan& cff, uint64_t at, CffIndex* index) {
    index->count = cff.U16(at);
    if (!cff.Ok()) return false;
    if (index->count == 0) {
        index->end = at + 2;
        return true;
    }
    index->offSize = cff.U8(at + 2);
    if (!cff.Ok() || index->offSize < 1 || index->offSize > 4) return false;
    index->offsets = at + 3;
    index->data = index->offsets + uint64_t(index->count + 1) * index->offSize - 1;
    if (!cff.Has(index->offsets, uint64_t(index->count + 1) * index->offSize)) return false;
    auto offset = [&](DWORD k) {
        DWORD v = 0;
        for (BYTE b = 0; b < index->offSize; ++b) v = v << 8 | cff.U8(index->offsets + uint64_t(k) * index->offSize + b);
        return v;
    };
    const DWORD last = offset(index->count);
    if (offset(0) != 1 || last < 1 || !cff.Has(index->data + 1, last - 1)) return false;
    index->end = index->data + last;
    return true;
}

// The bytes of item k of an INDEX.
bool IndexItem(const TtfSpan& cff, const CffIndex& index, DWORD k, uint64_t* from, uint64_t* to) {
    if (k >= index.count) return false;
    auto offset = [&](DWORD n) {
        DWORD v = 0;
        for (BYTE b = 0; b < index.offSize; ++b) v = v << 8 | cff.U8(index.offsets + uint64_t(n) * index.offSize + b);
        return v;
    };
    const DWORD a = offset(k), b = offset(k + 1);
    if (a < 1 || b < a || index.data + b > index.end) return false;
    *from = index.data + a;
    *to = index.data + b;
    return true;
}

// The Top DICT's operands that matter here: ROS present, charset and CharStrings offsets.
struct TopDict {
    bool ros = false;
    int64_t charset = 0, charStrings = -1;
};

bool ReadTopDict(const TtfSpan& cff, uint64_t from, uint64_t to, TopDict* top) {
    int64_t operands[48];
    int count = 0;
    for (uint64_t at = from; at < to;) {
        const BYTE b0 = cff.U8(at);
        if (b0 <= 21) {  // an operator
            int op = b0;
            at += 1;
            if (b0 == 12) {
                if (at >= to) return false;
                op = 1200 + cff.U8(at);
                at += 1;
            }
            if (op == 1230) top->ros = true;
            if (op == 15 && count >= 1) top->charset = operands[count - 1];
            if (op == 17 && count >= 1) top->charStrings = operands[count - 1];
            count = 0;
            continue;
        }
        int64_t value = 0;
        if (b0 == 28) {
            if (at + 3 > to) return false;
            value = int16_t(cff.U16(at + 1));
            at += 3;
        } else if (b0 == 29) {
            if (at + 5 > to) return false;
            value = int32_t(cff.U32(at + 1));
            at += 5;
        } else if (b0 == 30) {  // a real number: nibbles up to the end nibble 0xF
            bool ended = false;
            for (at += 1; at < to && !ended; ++at) {
                const BYTE v = cff.U8(at);
                ended = (v & 0x0F) == 0x0F || (v >> 4) == 0x0F;
            }
            if (!ended) return false;
        } else if (b0 >= 32 && b0 <= 246) {
            value = int(b0) - 139;
            at += 1;
        } else if (b0 >= 247 && b0 <= 250) {
            if (at + 2 > to) return false;
            value = (int(b0) - 247) * 256 + cff.U8(at + 1) + 108;
            at += 2;
        } else if (b0 >= 251 && b0 <= 254) {
            if (at + 2 > to) return false;
            value = -(int(b0) - 251) * 256 - cff.U8(at + 1) - 108;
            at += 2;
        } else {
            return false;  // 22-27, 31 and 255 are reserved
        }
        if (count == int(std::size(operands))) return false;
        operands[count++] = value;
    }
    return cff.Ok();
}

bool Refuse(std::string* why, const char* what) {
    if (why) *why = what;
    return false;
}

}  // namespace

bool ReadCffGlyphs(const BYTE* table, size_t length, CffGlyphs* glyphs, std::string* why) {
    if (!table || length < 4 || length > kMaxTable) return Refuse(why, "the CFF table is empty or too large");
    const TtfSpan cff(table, static_cast<DWORD>(length));
    const BYTE major = cff.U8(0), headerSize = cff.U8(2);
    if (major != 1 || headerSize < 4) return Refuse(why, "the CFF header is not of version 1");
    CffIndex names, tops, charStrings;
    if (!ReadIndex(cff, headerSize, &names)) return Refuse(why, "the CFF Name INDEX lies outside the table");
    if (!ReadIndex(cff, names.end, &tops) || tops.count < 1)
        return Refuse(why, "the CFF Top DICT INDEX lies outside the table or is empty");
    uint64_t from = 0, to = 0;
    TopDict top;
    if (!IndexItem(cff, tops, 0, &from, &to) || !ReadTopDict(cff, from, to, &top))
        return Refuse(why, "the CFF Top DICT is damaged");
    if (top.charStrings <= 0 || uint64_t(top.charStrings) >= length || !ReadIndex(cff, uint64_t(top.charStrings), &charStrings))
        return Refuse(why, "the CFF CharStrings INDEX lies outside the table");
    if (charStrings.count == 0) return Refuse(why, "the CFF font has no glyphs");
    const DWORD count = charStrings.count;
    glyphs->cidKeyed = top.ros;
    glyphs->cidOfGlyph.assign(count, 0);
    if (!top.ros) {
        for (DWORD g = 0; g < count; ++g) glyphs->cidOfGlyph[g] = static_cast<WORD>(g);
        return true;
    }
    // A CID-keyed font's character set is its own (never one of the predefined 0, 1, 2).
    if (top.charset <= 2 || uint64_t(top.charset) >= length) return Refuse(why, "the CFF character set lies outside the table");
    uint64_t at = uint64_t(top.charset);
    const BYTE format = cff.U8(at++);
    DWORD g = 1;  // glyph 0 is CID 0
    if (format == 0) {
        if (!cff.Has(at, uint64_t(count - 1) * 2)) return Refuse(why, "the CFF character set lies outside the table");
        for (; g < count; ++g, at += 2) glyphs->cidOfGlyph[g] = cff.U16(at);
    } else if (format == 1 || format == 2) {
        const uint64_t step = format == 1 ? 3 : 4;
        while (g < count) {
            if (!cff.Has(at, step)) return Refuse(why, "the CFF character set lies outside the table");
            const DWORD first = cff.U16(at), left = format == 1 ? cff.U8(at + 2) : cff.U16(at + 2);
            at += step;
            for (DWORD k = 0; k <= left && g < count; ++k, ++g) {
                if (first + k > 0xFFFF) return Refuse(why, "a CFF character set range passes CID 65535");
                glyphs->cidOfGlyph[g] = static_cast<WORD>(first + k);
            }
        }
    } else {
        return Refuse(why, "the CFF character set has an unknown format");
    }
    glyphs->charsetOffset = size_t(top.charset);
    glyphs->charsetSize = size_t(at - uint64_t(top.charset));
    return cff.Ok() || Refuse(why, "the CFF character set lies outside the table");
}

bool NumberCffCidsByGlyph(std::vector<BYTE>* table, CffGlyphs* glyphs, std::string* why) {
    CffGlyphs read;
    if (!ReadCffGlyphs(table->data(), table->size(), &read, why)) return false;
    if (read.cidKeyed && read.cidOfGlyph.size() > 1) {
        // Written over the character set: in its own format (one CID a glyph) or as one
        // range, never longer than the set it replaces.
        BYTE* set = table->data() + read.charsetOffset;
        const size_t glyphCount = read.cidOfGlyph.size(), left = glyphCount - 2;
        if (set[0] == 0) {
            for (size_t g = 1; g < glyphCount; ++g) set[1 + 2 * (g - 1)] = BYTE(g >> 8), set[2 + 2 * (g - 1)] = BYTE(g);
        } else if (left <= 0xFF && read.charsetSize >= 4) {
            set[0] = 1, set[1] = 0, set[2] = 1, set[3] = BYTE(left);
        } else if (read.charsetSize >= 5) {
            set[0] = 2, set[1] = 0, set[2] = 1, set[3] = BYTE(left >> 8), set[4] = BYTE(left);
        } else {
            return Refuse(why, "the CFF character set has no room for one range of CIDs");
        }
        if (!ReadCffGlyphs(table->data(), table->size(), &read, why)) return false;
    }
    *glyphs = std::move(read);
    return true;
}

bool SubsetCffFont(const std::vector<BYTE>& sfnt, const std::vector<WORD>& glyphs, std::vector<BYTE>* program,
                   std::vector<WORD>* cids, std::string* why) {
    if (sfnt.empty() || sfnt.size() > kMaxTable) return Refuse(why, "the font is empty or too large");
    auto blob = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>(
        hb_blob_create(reinterpret_cast<const char*>(sfnt.data()), static_cast<unsigned>(sfnt.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr),
        &hb_blob_destroy);
    auto face = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>(hb_face_create(blob.get(), 0), &hb_face_destroy);
    const unsigned glyphCount = hb_face_get_glyph_count(face.get());
    if (glyphCount == 0) return Refuse(why, "the font has no glyphs the subsetter can read");
    auto input = std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)>(hb_subset_input_create_or_fail(),
                                                                                      &hb_subset_input_destroy);
    if (!input) return Refuse(why, "the subsetter could not start (no memory)");
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    for (WORD g : glyphs)
        if (g < glyphCount) hb_set_add(keep, g);
    // Only the outlines are wanted: no substitutions to follow, no other tables to keep.
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "VORG", "vhea", "vmtx", "kern", "COLR",
                            "CPAL", "SVG ", "name", "post", "cmap", "OS/2"})
        hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    auto plan = std::unique_ptr<hb_subset_plan_t, decltype(&hb_subset_plan_destroy)>(
        hb_subset_plan_create_or_fail(face.get(), input.get()), &hb_subset_plan_destroy);
    if (!plan) return Refuse(why, "the subsetter could not plan the subset");
    const hb_map_t* renumbered = hb_subset_plan_old_to_new_glyph_mapping(plan.get());
    auto subset = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>(hb_subset_plan_execute_or_fail(plan.get()),
                                                                        &hb_face_destroy);
    if (!subset) return Refuse(why, "the subsetter could not subset the font");
    auto table = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>(
        hb_face_reference_table(subset.get(), HB_TAG('C', 'F', 'F', ' ')), &hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb_blob_get_data(table.get(), &length);
    if (!data || length == 0) return Refuse(why, "the subset has no CFF table");
    CffGlyphs read;
    if (!ReadCffGlyphs(reinterpret_cast<const BYTE*>(data), length, &read, why)) return false;
    program->assign(reinterpret_cast<const BYTE*>(data), reinterpret_cast<const BYTE*>(data) + length);
    if (!NumberCffCidsByGlyph(program, &read, why)) return false;
    cids->assign(glyphs.size(), 0);
    for (size_t k = 0; k < glyphs.size(); ++k) {
        const hb_codepoint_t now = hb_map_get(renumbered, glyphs[k]);
        if (now != HB_MAP_VALUE_INVALID && now < read.cidOfGlyph.size()) (*cids)[k] = read.cidOfGlyph[now];
    }
    return true;
}
