// The CFF table's header, its INDEX structures, the Top DICT's operators that locate the
// character set and the charstrings, and the character set's three formats. Subsetting
// itself is the OpenType subsetter's: it renumbers the glyphs and keeps each glyph's CID.
#include "CffFont.h"

#include <hb-subset.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>

#include "TtfBytes.h"

namespace {

// 2 GiB: a length up to this fits the 32-bit DWORD and unsigned that the lengths are cast to
// below.
constexpr size_t kMaxTable = size_t(1) << 31;

// An INDEX at `at`: its count, where its data begins (the offsets are 1-based from the byte
// before) and where it ends. False when any part lies outside the table.
struct CffIndex {
    DWORD count = 0;
    // `offsets` is where the offset array starts. `data` is one byte before the first item, so
    // that a stored offset is added to it without a correction. An empty INDEX sets only `end`.
    uint64_t offsets = 0, data = 0, end = 0;
    BYTE offSize = 0;
};

// Only the first and the last offset are checked here; those between are left to IndexItem. For a
// count of 2 and 1-byte offsets at position 100, the offsets take 103 to 105, `data` is 105, and
// offset 1 leads to 106, the first byte of the first item.
bool ReadIndex(const TtfSpan& cff, uint64_t at, CffIndex* index) {
    index->count = cff.U16(at);
    if (!cff.Ok()) return false;
    // An empty INDEX is its 2-byte count alone, with no offset size and no offsets to read.
    if (index->count == 0) {
        index->end = at + 2;
        return true;
    }
    index->offSize = cff.U8(at + 2);
    if (!cff.Ok() || index->offSize < 1 || index->offSize > 4) return false;
    index->offsets = at + 3;
    index->data = index->offsets + uint64_t(index->count + 1) * index->offSize - 1;
    // The whole offset array must lie in the table before the lambda below reads from it.
    if (!cff.Has(index->offsets, uint64_t(index->count + 1) * index->offSize)) return false;
    auto offset = [&](DWORD k) {
        DWORD v = 0;
        for (BYTE b = 0; b < index->offSize; ++b) v = v << 8 | cff.U8(index->offsets + uint64_t(k) * index->offSize + b);
        return v;
    };
    const DWORD last = offset(index->count);
    // `last < 1` is tested before `last - 1` is formed, since the unsigned subtraction would wrap
    // at 0. The last offset is one past the data, so the items take `last - 1` bytes.
    if (offset(0) != 1 || last < 1 || !cff.Has(index->data + 1, last - 1)) return false;
    index->end = index->data + last;
    return true;
}

// The bytes of item k of an INDEX.
bool IndexItem(const TtfSpan& cff, const CffIndex& index, DWORD k, uint64_t* from, uint64_t* to) {
    // An empty INDEX has count 0 and so refuses any k here, before its unset offsets are used.
    if (k >= index.count) return false;
    auto offset = [&](DWORD n) {
        DWORD v = 0;
        for (BYTE b = 0; b < index.offSize; ++b) v = v << 8 | cff.U8(index.offsets + uint64_t(n) * index.offSize + b);
        return v;
    };
    // Reading k + 1 stays within the array: an INDEX of n items holds n + 1 offsets.
    const DWORD a = offset(k), b = offset(k + 1);
    // Two equal offsets are an empty item and pass. Falling offsets, or an end past the INDEX, are
    // refused here because ReadIndex did not look at the inner offsets.
    if (a < 1 || b < a || index.data + b > index.end) return false;
    *from = index.data + a;
    *to = index.data + b;
    return true;
}

// The Top DICT's operands that matter here: ROS present, charset and CharStrings offsets.
struct TopDict {
    bool ros = false;
    // A charStrings of -1 means that the DICT names none; ReadCffGlyphs refuses it together with
    // 0.
    int64_t charset = 0, charStrings = -1;
};

// A DICT entry: its operator (12 x as 1200 + x) and its operands, as read and as numbers
// (a real number reads as 0: none of the operands rewritten here is one).
struct DictEntry {
    int op = 0;
    // The operands' bytes as they stood, without the operator, so that an entry can be copied even
    // when its numbers were not decoded.
    std::vector<BYTE> bytes;
    std::vector<int64_t> values;
};

// Operands come before their operator, so they gather in `entry` until an operator byte closes it.
// Numbers cut off by `to` fall through to the last branch and fail, as do the byte values that
// start neither a number nor an operator.
bool ReadDict(const TtfSpan& cff, uint64_t from, uint64_t to, std::vector<DictEntry>* entries) {
    DictEntry entry;
    for (uint64_t at = from; at < to;) {
        const BYTE b0 = cff.U8(at);
        const uint64_t start = at;
        if (b0 <= 21) {
            entry.op = b0;
            at += 1;
            if (b0 == 12) {
                if (at >= to) return false;
                entry.op = 1200 + cff.U8(at);
                at += 1;
            }
            entries->push_back(std::move(entry));
            // The entry was moved from, so a fresh one is needed before the next operands are
            // gathered.
            entry = DictEntry();
            continue;
        }
        int64_t value = 0;
        if (b0 == 28 && at + 3 <= to) {
            value = int16_t(cff.U16(at + 1)), at += 3;
        } else if (b0 == 29 && at + 5 <= to) {
            value = int32_t(cff.U32(at + 1)), at += 5;
        } else if (b0 == 30) {
            bool ended = false;
            // A real number is packed as two digits a byte and ends at the first half-byte F. The
            // bytes 0x0A 0x5F end at the second one, whose low half is F. Only the length is
            // found; `value` stays 0.
            for (at += 1; at < to && !ended; ++at) {
                const BYTE v = cff.U8(at);
                ended = (v & 0x0F) == 0x0F || (v >> 4) == 0x0F;
            }
            if (!ended) return false;
        } else if (b0 >= 32 && b0 <= 246) {
            // One byte covers -107 to 107: 32 gives -107, 139 gives 0, 246 gives 107.
            value = int(b0) - 139, at += 1;
        } else if (b0 >= 247 && b0 <= 250 && at + 2 <= to) {
            // Two bytes cover 108 to 1131: 247 0 gives 108, and 250 255 gives 3 * 256 + 255 + 108
            // = 1131. The next branch mirrors this for -108 to -1131.
            value = (int(b0) - 247) * 256 + cff.U8(at + 1) + 108, at += 2;
        } else if (b0 >= 251 && b0 <= 254 && at + 2 <= to) {
            value = -(int(b0) - 251) * 256 - cff.U8(at + 1) - 108, at += 2;
        } else {
            return false;
        }
        // An entry holds at most 48 operands; a longer run is taken as damage.
        if (entry.values.size() >= 48) return false;
        entry.values.push_back(value);
        const BYTE* bytes = cff.At(start, at - start);
        if (!bytes) return false;
        entry.bytes.insert(entry.bytes.end(), bytes, bytes + (at - start));
    }
    // Operands left over with no operator after them mean that the DICT was cut short.
    return cff.Ok() && entry.values.empty();
}

// The last operand is taken for an offset, and a later entry with the same operator replaces an
// earlier one.
bool ReadTopDict(const TtfSpan& cff, uint64_t from, uint64_t to, TopDict* top) {
    std::vector<DictEntry> entries;
    if (!ReadDict(cff, from, to, &entries)) return false;
    for (const DictEntry& e : entries) {
        if (e.op == 1230) top->ros = true;
        if (e.op == 15 && !e.values.empty()) top->charset = e.values.back();
        if (e.op == 17 && !e.values.empty()) top->charStrings = e.values.back();
    }
    return true;
}

// Returns false so that a caller can set the reason and leave in one statement; `why` may be null.
bool Refuse(std::string* why, const char* what) {
    if (why) *why = what;
    return false;
}

}  // namespace

// Goes from the header through the Name INDEX to the first Top DICT, and from its offsets to the
// charstrings and the character set. Without ROS the glyph number itself serves as the CID.
// `glyphs` may be partly filled when this returns false.
bool ReadCffGlyphs(const BYTE* table, size_t length, CffGlyphs* glyphs, std::string* why) {
    if (!table || length < 4 || length > kMaxTable) return Refuse(why, "the CFF table is empty or too large");
    const TtfSpan cff(table, static_cast<DWORD>(length));
    // The first INDEX starts where the header says it ends, which may be past its four known
    // bytes.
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
        // The count was read from two bytes, so each glyph number fits a WORD.
        for (DWORD g = 0; g < count; ++g) glyphs->cidOfGlyph[g] = static_cast<WORD>(g);
        return true;
    }
    // A CID-keyed font's character set is its own (never one of the predefined 0, 1, 2).
    if (top.charset <= 2 || uint64_t(top.charset) >= length) return Refuse(why, "the CFF character set lies outside the table");
    uint64_t at = uint64_t(top.charset);
    const BYTE format = cff.U8(at++);
    DWORD g = 1;  // glyph 0 is CID 0
    if (format == 0) {
        // Format 0 stores a 2-byte CID for each glyph but glyph 0, hence count - 1.
        if (!cff.Has(at, uint64_t(count - 1) * 2)) return Refuse(why, "the CFF character set lies outside the table");
        for (; g < count; ++g, at += 2) glyphs->cidOfGlyph[g] = cff.U16(at);
    } else if (format == 1 || format == 2) {
        // A range is a 2-byte first CID and the number of CIDs after it, in one byte for format 1
        // and two for format 2.
        const uint64_t step = format == 1 ? 3 : 4;
        while (g < count) {
            if (!cff.Has(at, step)) return Refuse(why, "the CFF character set lies outside the table");
            const DWORD first = cff.U16(at), left = format == 1 ? cff.U8(at + 2) : cff.U16(at + 2);
            at += step;
            // `left` does not count the first CID: first 10 and left 2 give CIDs 10, 11 and 12 to
            // three glyphs. A range longer than the glyphs that remain is cut at the last glyph.
            for (DWORD k = 0; k <= left && g < count; ++k, ++g) {
                // Tested before the cast to WORD, which would wrap the CID round to a low one.
                if (first + k > 0xFFFF) return Refuse(why, "a CFF character set range passes CID 65535");
                glyphs->cidOfGlyph[g] = static_cast<WORD>(first + k);
            }
        }
    } else {
        return Refuse(why, "the CFF character set has an unknown format");
    }
    glyphs->charsetOffset = size_t(top.charset);
    // The size takes in the format byte and the ranges read, which is the room
    // NumberCffCidsByGlyph may write over.
    glyphs->charsetSize = size_t(at - uint64_t(top.charset));
    return cff.Ok() || Refuse(why, "the CFF character set lies outside the table");
}

// Makes each glyph's CID its own number by overwriting the character set in place. The table keeps
// its length, so the offsets stored elsewhere in it stay right. A font that is not CID-keyed, or
// has one glyph, is left as it is.
bool NumberCffCidsByGlyph(std::vector<BYTE>* table, CffGlyphs* glyphs, std::string* why) {
    CffGlyphs read;
    // The first read checks the table and finds the character set; nothing is written before it
    // succeeds.
    if (!ReadCffGlyphs(table->data(), table->size(), &read, why)) return false;
    if (read.cidKeyed && read.cidOfGlyph.size() > 1) {
        // Written over the character set: in its own format (one CID a glyph) or as one
        // range, never longer than the set it replaces.
        BYTE* set = table->data() + read.charsetOffset;
        // Glyphs 1 to glyphCount - 1 form the one range, and its first CID is not counted in
        // `left`: 300 glyphs give 298. The test for more than one glyph keeps this from wrapping
        // below 0.
        const size_t glyphCount = read.cidOfGlyph.size(), left = glyphCount - 2;
        if (set[0] == 0) {
            // Each CID goes in high byte first: glyph 258 writes 1 and 2 at set[515] and set[516].
            for (size_t g = 1; g < glyphCount; ++g) set[1 + 2 * (g - 1)] = BYTE(g >> 8), set[2 + 2 * (g - 1)] = BYTE(g);
        } else if (left <= 0xFF && read.charsetSize >= 4) {
            set[0] = 1, set[1] = 0, set[2] = 1, set[3] = BYTE(left);
        } else if (read.charsetSize >= 5) {
            // What remains of the old set behind the new range is not read, since reading stops
            // once each glyph has its CID.
            set[0] = 2, set[1] = 0, set[2] = 1, set[3] = BYTE(left >> 8), set[4] = BYTE(left);
        } else {
            return Refuse(why, "the CFF character set has no room for one range of CIDs");
        }
        // Read again so that the CIDs and the set's size handed back describe the bytes as they
        // are now.
        if (!ReadCffGlyphs(table->data(), table->size(), &read, why)) return false;
    }
    *glyphs = std::move(read);
    return true;
}

namespace {

// The tables a CFF subset is made of; the subsetter sees no other.
constexpr const char* kCffSubsetTables[] = {"CFF ", "head", "hhea", "hmtx", "maxp"};

// HarfBuzz calls this for each table it wants. A null answer makes a table absent, so a table not
// listed, empty or too large is simply not there for the subsetter.
hb_blob_t* ShownCffTable(hb_face_t*, hb_tag_t tag, void* user) {
    const auto& tables = *static_cast<const CffTableSource*>(user);
    for (const char* shown : kCffSubsetTables) {
        if (HB_TAG(shown[0], shown[1], shown[2], shown[3]) != tag) continue;
        const auto [data, size] = tables(shown);
        if (!data || size == 0 || size > kMaxTable) return nullptr;
        // The blob only borrows the bytes and has no destroy callback, so the table source must
        // keep them alive as long as the face uses them.
        return hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(size),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    }
    return nullptr;
}

}  // namespace

// Serves the tables of a whole font file to SubsetCffTables, which does the work. `sfnt` is
// borrowed, not copied, by the blob made here.
bool SubsetCffFont(const std::vector<BYTE>& sfnt, const std::vector<WORD>& glyphs, std::vector<BYTE>* program,
                   std::vector<WORD>* cids, std::string* why) {
    if (sfnt.empty() || sfnt.size() > kMaxTable) return Refuse(why, "the font is empty or too large");
    auto blob = std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>(
        hb_blob_create(reinterpret_cast<const char*>(sfnt.data()), static_cast<unsigned>(sfnt.size()),
                       HB_MEMORY_MODE_READONLY, nullptr, nullptr),
        &hb_blob_destroy);
    auto whole = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>(hb_face_create(blob.get(), 0), &hb_face_destroy);
    // The pointers handed out by `tables` point into these blobs, so each blob is kept until
    // SubsetCffTables has returned; releasing it inside the lambda could leave them dangling.
    std::vector<std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)>> held;
    const CffTableSource tables = [&](const char tag[4]) -> std::pair<const BYTE*, size_t> {
        held.emplace_back(hb_face_reference_table(whole.get(), HB_TAG(tag[0], tag[1], tag[2], tag[3])),
                          &hb_blob_destroy);
        unsigned length = 0;
        const char* data = hb_blob_get_data(held.back().get(), &length);
        // A table that the font lacks comes back with length 0, which ShownCffTable reports as
        // absent.
        return {reinterpret_cast<const BYTE*>(data), length};
    };
    return SubsetCffTables(tables, glyphs, program, cids, why);
}

// Builds a face over the supplied tables, plans and runs the subset, then takes its CFF table and
// numbers the CIDs by glyph. `cids` runs parallel to `glyphs`: cids[k] is the CID in `program` for
// the old glyph glyphs[k], or 0 if it was not kept.
bool SubsetCffTables(const CffTableSource& tables, const std::vector<WORD>& glyphs, std::vector<BYTE>* program,
                     std::vector<WORD>* cids, std::string* why) {
    // The const_cast is only to pass through the callback's void pointer; ShownCffTable casts it
    // back to const. The face holds that pointer, so it must not outlive `tables`.
    auto face = std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)>(
        hb_face_create_for_tables(&ShownCffTable, const_cast<CffTableSource*>(&tables), nullptr), &hb_face_destroy);
    const unsigned glyphCount = hb_face_get_glyph_count(face.get());
    if (glyphCount == 0) return Refuse(why, "the font has no glyphs the subsetter can read");
    auto input = std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)>(hb_subset_input_create_or_fail(),
                                                                                      &hb_subset_input_destroy);
    if (!input) return Refuse(why, "the subsetter could not start (no memory)");
    // The set belongs to the input and is not released here. Glyph numbers past the font's count
    // are skipped below and end with CID 0.
    hb_set_t* keep = hb_subset_input_glyph_set(input.get());
    for (WORD g : glyphs)
        if (g < glyphCount) hb_set_add(keep, g);
    // Only the outlines are wanted: no substitutions to follow, no other tables to keep.
    hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "VORG", "vhea", "vmtx", "kern", "COLR",
                            "CPAL", "SVG ", "name", "post", "cmap", "OS/2"})
        hb_set_add(drop, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    // The plan is made as a step of its own because it holds the map from old to new glyph
    // numbers, which is needed once the subset is done.
    auto plan = std::unique_ptr<hb_subset_plan_t, decltype(&hb_subset_plan_destroy)>(
        hb_subset_plan_create_or_fail(face.get(), input.get()), &hb_subset_plan_destroy);
    if (!plan) return Refuse(why, "the subsetter could not plan the subset");
    // The map is owned by the plan, so `plan` must stay alive until the last lookup below.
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
    // The subset is read before `program` is assigned, so a table that cannot be read leaves the
    // caller's program alone.
    if (!ReadCffGlyphs(reinterpret_cast<const BYTE*>(data), length, &read, why)) return false;
    // A copy is needed: the blob's bytes go away with it, and the character set is about to be
    // written over.
    program->assign(reinterpret_cast<const BYTE*>(data), reinterpret_cast<const BYTE*>(data) + length);
    if (!NumberCffCidsByGlyph(program, &read, why)) return false;
    cids->assign(glyphs.size(), 0);
    for (size_t k = 0; k < glyphs.size(); ++k) {
        // Two steps lead to the CID: old glyph to new glyph by the plan, new glyph to CID by the
        // table just read. If the plan maps 40 to 1 and 70 to 2, `cids` for {40, 70} is {1, 2}. A
        // glyph listed twice gets the same CID twice.
        const hb_codepoint_t now = hb_map_get(renumbered, glyphs[k]);
        if (now != HB_MAP_VALUE_INVALID && now < read.cidOfGlyph.size()) (*cids)[k] = read.cidOfGlyph[now];
    }
    return true;
}

namespace {

// A DICT entry written back; the operators in `fixed` get their operands as 5-byte integers
// from `values`, so that a DICT's length is known before the offsets it holds.
void PutDictInt(std::vector<BYTE>& out, int64_t v) {
    // 29 starts a 5-byte integer, used even for small values so that the length does not depend on
    // the value: 1000 is written 29 0 0 3 232.
    out.push_back(29);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(uint32_t(int32_t(v)) >> shift));
}
void PutDictEntry(std::vector<BYTE>& out, int op, const std::vector<BYTE>& operands) {
    out.insert(out.end(), operands.begin(), operands.end());
    // Undoes the 1200 + x of ReadDict: 1236 is written as 12 36.
    if (op >= 1200) out.push_back(12), out.push_back(BYTE(op - 1200));
    else out.push_back(BYTE(op));
}
// Each operand takes 5 bytes, so operator 18 with its two operands takes 11 whatever they are.
void PutDictInts(std::vector<BYTE>& out, int op, std::initializer_list<int64_t> values) {
    std::vector<BYTE> operands;
    for (int64_t v : values) PutDictInt(operands, v);
    PutDictEntry(out, op, operands);
}

// Offsets are written with 4 bytes whatever the data's size, which is what lets IndexSize tell the
// length beforehand. The count has two bytes, so there may be at most 65535 items.
void PutIndex(std::vector<BYTE>& out, const std::vector<std::vector<BYTE>>& items) {
    out.push_back(BYTE(items.size() >> 8)), out.push_back(BYTE(items.size()));
    if (items.empty()) return;
    out.push_back(4);
    uint32_t offset = 1;
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(v >> shift));
    };
    put(offset);
    // Each item adds the offset at which it ends: items of 3 and 5 bytes give the offsets 1, 4 and
    // 9.
    for (const auto& item : items) put(offset += uint32_t(item.size()));
    for (const auto& item : items) out.insert(out.end(), item.begin(), item.end());
}
// Must agree with PutIndex byte for byte, since the new program's offsets are computed from it.
// Items of 3 and 5 bytes take 2 + 1 + 12 + 8 = 23.
size_t IndexSize(const std::vector<std::vector<BYTE>>& items) {
    size_t size = 2;
    if (items.empty()) return size;
    size += 1 + 4 * (items.size() + 1);
    for (const auto& item : items) size += item.size();
    return size;
}

// A subroutine's number is biased by the size of its INDEX.
int SubrBias(DWORD count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Reads a Type 2 charstring into an outline of absolute points: moves, lines and curves.
class CharstringOutline {
public:
    struct Segment {
        char kind;  // 'm', 'l', 'c'
        // Absolute coordinates: the end point for 'm' and 'l'; both control points and then the
        // end point for 'c'.
        double p[6];
    };

    // The table and the INDEXes are kept by reference and must outlive this object; `locals` is
    // null for a font with no local subroutines.
    CharstringOutline(const TtfSpan& cff, const CffIndex& globals, const CffIndex* locals)
        : cff_(cff), globals_(globals), locals_(locals) {}

    // The stack, current point and stem count are not reset, so each glyph needs an object of its
    // own.
    bool Read(uint64_t from, uint64_t to, std::string* why) {
        if (!Run(from, to, 0)) return Refuse(why, why_);
        return true;
    }
    std::vector<Segment> segments;

private:
    bool Fail(const char* what) {
        why_ = what;
        return false;
    }
    void Move(double dx, double dy) {
        x_ += dx, y_ += dy;
        segments.push_back({'m', {x_, y_}});
    }
    void Line(double dx, double dy) {
        x_ += dx, y_ += dy;
        segments.push_back({'l', {x_, y_}});
    }
    void Curve(double dx1, double dy1, double dx2, double dy2, double dx3, double dy3) {
        // Each pair of deltas starts from the point before it, not from the start of the curve;
        // the end point becomes the current point.
        const double x1 = x_ + dx1, y1 = y_ + dy1, x2 = x1 + dx2, y2 = y1 + dy2;
        x_ = x2 + dx3, y_ = y2 + dy3;
        segments.push_back({'c', {x1, y1, x2, y2, x_, y_}});
    }
    // The first operator that clears the stack may carry the glyph's width first.
    int Width(bool extra) {
        // Returns the index of the first real operand, 0 or 1. The caller tells from the operand
        // count whether one is extra; only the first call can find a width, and its value is
        // dropped.
        if (widthRead_) return 0;
        widthRead_ = true;
        return extra ? 1 : 0;
    }

    // Runs one charstring or subroutine; calls recurse and share the stack, the point and the stem
    // count through the members. It returns true at a return, an endchar or the end of the bytes,
    // and false after Fail.
    bool Run(uint64_t at, uint64_t to, int depth) {
        // The limit also ends a subroutine that calls itself.
        if (depth > 10) return Fail("CFF subroutines nest too deep");
        while (at < to) {
            const BYTE b0 = cff_.U8(at++);
            if (b0 >= 32 || b0 == 28) {
                double value;
                if (b0 == 28) {
                    if (at + 2 > to) return Fail("a CFF charstring ends inside a number");
                    value = int16_t(cff_.U16(at)), at += 2;
                } else if (b0 <= 246) {
                    value = int(b0) - 139;
                } else if (b0 <= 254) {
                    if (at + 1 > to) return Fail("a CFF charstring ends inside a number");
                    const int b1 = cff_.U8(at++);
                    value = b0 <= 250 ? (b0 - 247) * 256 + b1 + 108 : -(b0 - 251) * 256 - b1 - 108;
                } else {
                    if (at + 4 > to) return Fail("a CFF charstring ends inside a number");
                    // 255 starts a 16.16 fixed number here: 0x00018000 is 98304 / 65536 = 1.5.
                    // ReadDict has no such form.
                    value = int32_t(cff_.U32(at)) / 65536.0, at += 4;
                }
                if (sp_ == int(std::size(stack_))) return Fail("a CFF charstring overflows its stack");
                stack_[sp_++] = value;
                continue;
            }
            const double* s = stack_;
            // `n` is the number of operands and `i` the first one not yet used.
            int n = sp_, i = 0;
            switch (b0) {
            case 1: case 3: case 18: case 23:  // stems
                i = Width(n % 2 == 1);
                // Stems come in pairs, so an odd count means a width first. The hints draw
                // nothing, but their number gives the length of the masks.
                stems_ += (n - i) / 2;
                break;
            case 19: case 20: {  // hintmask, cntrmask: a vstem list may come first
                i = Width(n % 2 == 1);
                stems_ += (n - i) / 2;
                // The mask has one bit for each stem, rounded up to whole bytes: 9 stems take 2.
                // It must be skipped, or its bytes would be run as numbers and operators.
                at += (stems_ + 7) / 8;
                if (at > to) return Fail("a CFF hint mask runs past its charstring");
                break;
            }
            case 21:
                // A moveto knows how many operands it needs, so any above that number means a
                // width.
                i = Width(n > 2);
                if (n - i < 2) return Fail("a CFF moveto lacks its operands");
                Move(s[i], s[i + 1]);
                break;
            case 22: case 4:
                i = Width(n > 1);
                if (n - i < 1) return Fail("a CFF moveto lacks its operands");
                b0 == 22 ? Move(s[i], 0) : Move(0, s[i]);
                break;
            case 5:
                for (; i + 1 < n; i += 2) Line(s[i], s[i + 1]);
                break;
            case 6: case 7: {
                // Operator 6 starts with a level line and 7 with an upright one; each operand is
                // one line, and the direction changes after it.
                bool across = b0 == 6;
                for (; i < n; ++i, across = !across) across ? Line(s[i], 0) : Line(0, s[i]);
                break;
            }
            case 8:
                for (; i + 5 < n; i += 6) Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            case 24:
                // The bound leaves two operands for the closing line: with 8, one curve takes 6
                // and the line the last 2.
                for (; i + 7 < n; i += 6) Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                if (i + 1 < n) Line(s[i], s[i + 1]);
                break;
            case 25:
                // The reverse of the case above: lines are drawn only while six operands remain
                // after them for the closing curve.
                for (; i + 7 < n; i += 2) Line(s[i], s[i + 1]);
                if (i + 5 < n) Curve(s[i], s[i + 1], s[i + 2], s[i + 3], s[i + 4], s[i + 5]);
                break;
            case 26: {  // vvcurveto
                double dx1 = 0;
                // An odd count puts a sideways start first, which applies to the first curve
                // alone; the loop sets it back to 0. These curves otherwise start and end upright.
                if (n % 2 == 1) dx1 = s[i++];
                for (; i + 3 < n; i += 4, dx1 = 0) Curve(dx1, s[i], s[i + 1], s[i + 2], 0, s[i + 3]);
                break;
            }
            case 27: {  // hhcurveto
                double dy1 = 0;
                // The same for curves that start and end level, the odd operand being the upright
                // part of the first start.
                if (n % 2 == 1) dy1 = s[i++];
                for (; i + 3 < n; i += 4, dy1 = 0) Curve(s[i], dy1, s[i + 1], s[i + 2], s[i + 3], 0);
                break;
            }
            case 30: case 31: {  // vhcurveto, hvcurveto: alternating, the last with one more
                bool across = b0 == 31;
                for (; n - i >= 4; across = !across) {
                    // Each curve takes four operands; a fifth gives the last curve's end the
                    // component that is otherwise 0. Nine operands make a plain curve of 4 and a
                    // last one of 5.
                    const bool last = n - i == 5;
                    const double extra = last ? s[i + 4] : 0;
                    if (across) Curve(s[i], 0, s[i + 1], s[i + 2], extra, s[i + 3]);
                    else Curve(0, s[i], s[i + 1], s[i + 2], s[i + 3], extra);
                    i += last ? 5 : 4;
                }
                break;
            }
            case 10: case 29: {  // callsubr, callgsubr
                if (n < 1) return Fail("a CFF subroutine call lacks its number");
                const CffIndex* subrs = b0 == 10 ? locals_ : &globals_;
                if (!subrs) return Fail("a CFF charstring calls a local subroutine its font lacks");
                // The number is popped first, so the subroutine sees only what lies beneath it. In
                // an INDEX of 100 subroutines the bias is 107, so -107 calls number 0.
                const int64_t k = int64_t(s[--sp_]) + SubrBias(subrs->count);
                uint64_t from = 0, end = 0;
                if (k < 0 || !IndexItem(cff_, *subrs, DWORD(k), &from, &end))
                    return Fail("a CFF charstring calls a subroutine that does not exist");
                if (!Run(from, end, depth + 1)) return false;
                // An endchar inside a subroutine ends the whole glyph, so the callers must not go
                // on with their own bytes.
                if (ended_) return true;
                continue;  // the stack stays as the subroutine left it
            }
            case 11:
                // Leaves the stack alone, so operands pushed by the subroutine reach its caller.
                return true;
            case 14:
                i = Width(n == 1 || n == 5);
                // Four operands, besides a width, ask for a glyph composed of two others; that is
                // refused rather than drawn empty.
                if (n - i >= 4) return Fail("a CFF charstring builds an accented character by endchar");
                ended_ = true;
                return true;
            case 12: {
                if (at >= to) return Fail("a CFF charstring ends inside an operator");
                const BYTE b1 = cff_.U8(at++);
                // The four flex operators are drawn as the two curves they stand for. The 13th
                // operand of this one, the flex depth, does not change the outline.
                if (b1 == 35 && n >= 12) {  // flex
                    Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
                    Curve(s[6], s[7], s[8], s[9], s[10], s[11]);
                } else if (b1 == 34 && n >= 7) {  // hflex
                    Curve(s[0], 0, s[1], s[2], s[3], 0);
                    // The second curve takes back the rise s[2] of the first, so the end is level
                    // with the start.
                    Curve(s[4], 0, s[5], -s[2], s[6], 0);
                } else if (b1 == 36 && n >= 9) {  // hflex1
                    Curve(s[0], s[1], s[2], s[3], s[4], 0);
                    // The last delta cancels the vertical moves before it, so this one too ends at
                    // its starting height.
                    Curve(s[5], 0, s[6], s[7], s[8], -(s[1] + s[3] + s[7]));
                } else if (b1 == 37 && n >= 11) {  // flex1
                    // The last operand goes along the longer way, and the other coordinate returns
                    // to the start. With sums 100 and 4 and a last operand of 8, the flex ends 108
                    // across and 0 up.
                    const double dx = s[0] + s[2] + s[4] + s[6] + s[8], dy = s[1] + s[3] + s[5] + s[7] + s[9];
                    Curve(s[0], s[1], s[2], s[3], s[4], s[5]);
                    if (std::abs(dx) > std::abs(dy)) Curve(s[6], s[7], s[8], s[9], s[10], -dy);
                    else Curve(s[6], s[7], s[8], s[9], -dx, s[10]);
                } else if (b1 != 0) {  // dotsection (0) marks nothing drawn
                    return Fail("a CFF charstring uses an operator not drawn here (arithmetic or storage)");
                }
                break;
            }
            default:
                return Fail("a CFF charstring uses a reserved operator");
            }
            // Operators that reach this line clear the stack; numbers and subroutine calls skip it
            // by `continue`.
            sp_ = 0;
        }
        // Running out of bytes without a return or an endchar is accepted if each read lay inside
        // the table.
        return cff_.Ok() || Fail("a CFF charstring lies outside the table");
    }

    const TtfSpan& cff_;
    const CffIndex& globals_;
    const CffIndex* locals_;
    double stack_[48] = {};
    // `stems_` adds up over the whole glyph, subroutines included, because a mask covers the stems
    // declared so far.
    int sp_ = 0, stems_ = 0;
    bool widthRead_ = false, ended_ = false;
    double x_ = 0, y_ = 0;
    const char* why_ = "";
};

// A number of a charstring: an integer as small as it goes, else 16.16.
void PutCharstringNumber(std::vector<BYTE>& out, double v) {
    const double r = std::round(v);
    // 1/131072 is half a 16.16 unit, so a value this near an integer would round to it anyway and
    // can take the shorter form.
    if (std::abs(v - r) < 1.0 / 131072 && std::abs(r) <= 32767) {
        const int k = int(r);
        if (k >= -107 && k <= 107) {
            out.push_back(BYTE(k + 139));
        } else if (k >= 108 && k <= 1131) {
            // The inverse of the two-byte form read above: 300 becomes 247 192, read back as 0 +
            // 192 + 108. -300 becomes 251 192.
            out.push_back(BYTE((k - 108) / 256 + 247)), out.push_back(BYTE((k - 108) % 256));
        } else if (k >= -1131 && k <= -108) {
            out.push_back(BYTE((-k - 108) / 256 + 251)), out.push_back(BYTE((-k - 108) % 256));
        } else {
            out.push_back(28), out.push_back(BYTE(k >> 8)), out.push_back(BYTE(k));
        }
        return;
    }
    const int32_t fixed = int32_t(std::lround(v * 65536));
    out.push_back(255);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(BYTE(uint32_t(fixed) >> shift));
}

// The outline turned (x, y) to (ascent - y, x - descent), as a charstring of its own with
// no hints; its width is the font's default (the PDF gives the advance).
std::vector<BYTE> TurnedCharstring(const std::vector<CharstringOutline::Segment>& segments, int ascent, int descent) {
    std::vector<BYTE> out;
    // Points kept in 16.16 units, so that the relative moves add up to them exactly.
    int64_t lastX = 0, lastY = 0;
    // Turns an absolute point and writes it as a move from the last one. With ascent 880 and
    // descent -120 the point (100, 200) becomes (680, 220); as the first point it is written as
    // just those numbers, from the origin.
    auto put = [&](double x, double y) {
        const int64_t X = std::llround((ascent - y) * 65536), Y = std::llround((x - descent) * 65536);
        PutCharstringNumber(out, double(X - lastX) / 65536);
        PutCharstringNumber(out, double(Y - lastY) / 65536);
        lastX = X, lastY = Y;
    };
    for (const auto& segment : segments) {
        if (segment.kind == 'c') {
            // `put` moves the last point on each time, so the three pairs are chained as the curve
            // operator 8 expects.
            for (int k = 0; k < 6; k += 2) put(segment.p[k], segment.p[k + 1]);
            out.push_back(8);
        } else {
            put(segment.p[0], segment.p[1]);
            // Each segment has its own operator and exactly its operands, so the stack stays short
            // and a reader finds no extra operand to take for a width.
            out.push_back(segment.kind == 'm' ? 21 : 5);
        }
    }
    // A glyph without segments, such as a space, becomes this endchar alone.
    out.push_back(14);
    return out;
}

}  // namespace

// Appends a turned copy of each glyph in `turn` and writes the program anew around them; added[k]
// is the new glyph for turn[k]. The old glyphs keep their numbers. On a refusal `program` is
// untouched and `added` is empty.
bool AddTurnedCffGlyphs(std::vector<BYTE>* program, const std::vector<WORD>& turn, int ascent, int descent,
                        std::vector<WORD>* added, std::string* why) {
    added->clear();
    if (turn.empty()) return true;
    if (program->size() < 4 || program->size() > kMaxTable) return Refuse(why, "the CFF program is empty or too large");
    // Reads the caller's bytes in place, so `program` must not change until the new one is
    // complete.
    const TtfSpan cff(*program);
    const BYTE headerSize = cff.U8(2);
    CffIndex names, tops, strings, globals, charStrings, fonts;
    // These INDEXes have no offsets of their own in the file: each begins where the one before it
    // ends, so they must be read in this order.
    if (cff.U8(0) != 1 || headerSize < 4 || !ReadIndex(cff, headerSize, &names) || !ReadIndex(cff, names.end, &tops) ||
        tops.count != 1 || !ReadIndex(cff, tops.end, &strings) || !ReadIndex(cff, strings.end, &globals))
        return Refuse(why, "the CFF program's header or its first INDEXes are damaged");
    uint64_t from = 0, to = 0;
    std::vector<DictEntry> top;
    if (!IndexItem(cff, tops, 0, &from, &to) || !ReadDict(cff, from, to, &top))
        return Refuse(why, "the CFF Top DICT is damaged");
    // -1 marks an offset that the Top DICT does not give; 8720 stands as the CID count when it
    // gives none.
    int64_t charStringsAt = -1, fdArrayAt = -1, fdSelectAt = -1, cidCount = 8720;
    bool ros = false;
    for (const DictEntry& e : top) {
        const int64_t last = e.values.empty() ? -1 : e.values.back();
        if (e.op == 1230) ros = true;
        if (e.op == 17) charStringsAt = last;
        if (e.op == 1236) fdArrayAt = last;
        if (e.op == 1237) fdSelectAt = last;
        if (e.op == 1234) cidCount = last;
    }
    if (!ros || fdArrayAt <= 0 || fdSelectAt <= 0) return Refuse(why, "the CFF program is not CID-keyed");
    if (charStringsAt <= 0 || !ReadIndex(cff, uint64_t(charStringsAt), &charStrings) || charStrings.count == 0 ||
        !ReadIndex(cff, uint64_t(fdArrayAt), &fonts) || fonts.count == 0)
        return Refuse(why, "the CFF CharStrings or FDArray INDEX lies outside the program");
    const DWORD count = charStrings.count;
    // Glyph numbers are WORDs and an INDEX count has two bytes.
    if (count + turn.size() > 0xFFFF) return Refuse(why, "the CFF program would hold more than 65535 glyphs");

    // Each glyph's font DICT.
    std::vector<BYTE> fdOf(count, 0);
    uint64_t at = uint64_t(fdSelectAt);
    const BYTE format = cff.U8(at++);
    if (format == 0) {
        for (DWORD g = 0; g < count; ++g) fdOf[g] = cff.U8(at + g);
    } else if (format == 3) {
        const WORD ranges = cff.U16(at);
        at += 2;
        for (WORD r = 0; r < ranges && cff.Ok(); ++r, at += 3) {
            // A range's end is the first glyph of the next one, and after the last range one more
            // glyph number closes it. Ranges starting at 0 and 40 and closed by 100 cover glyphs 0
            // to 39 and 40 to 99.
            const DWORD first = cff.U16(at), end = cff.U16(at + 3);
            if (first > end || end > count) return Refuse(why, "the CFF FDSelect ranges are out of order");
            for (DWORD g = first; g < end; ++g) fdOf[g] = cff.U8(at + 2);
        }
    } else {
        return Refuse(why, "the CFF FDSelect has an unknown format");
    }
    if (!cff.Ok()) return Refuse(why, "the CFF FDSelect lies outside the program");

    // The font DICTs, their Private DICTs and local subroutines.
    struct Font {
        std::vector<DictEntry> dict;
        uint64_t priv = 0, privSize = 0, blockEnd = 0;  // the Private DICT and its subroutines after it
        CffIndex subrs;
        bool hasSubrs = false;
    };
    std::vector<Font> fds(fonts.count);
    for (DWORD k = 0; k < fonts.count; ++k) {
        Font& f = fds[k];
        if (!IndexItem(cff, fonts, k, &from, &to) || !ReadDict(cff, from, to, &f.dict))
            return Refuse(why, "a CFF font DICT is damaged");
        for (const DictEntry& e : f.dict)
            if (e.op == 18 && e.values.size() == 2) f.privSize = uint64_t(e.values[0]), f.priv = uint64_t(e.values[1]);
        // No private entry leaves `priv` at 0, which cannot be a real place since the header is
        // there.
        if (f.priv == 0 || !cff.Has(f.priv, f.privSize)) return Refuse(why, "a CFF Private DICT lies outside the program");
        std::vector<DictEntry> priv;
        if (!ReadDict(cff, f.priv, f.priv + f.privSize, &priv)) return Refuse(why, "a CFF Private DICT is damaged");
        f.blockEnd = f.priv + f.privSize;
        for (const DictEntry& e : priv)
            if (e.op == 19 && e.values.size() == 1) {
                // The subroutines' offset counts from the start of the Private DICT. They must lie
                // behind the DICT, because one run of bytes from `priv` on is what gets copied.
                if (e.values[0] < int64_t(f.privSize) || !ReadIndex(cff, f.priv + uint64_t(e.values[0]), &f.subrs))
                    return Refuse(why, "a CFF Private DICT's subroutines lie outside the program");
                f.hasSubrs = true;
                // The block reaches to the end of the subroutines, with whatever lies between.
                // Copied whole, it keeps the relative offset right and the Private DICT needs no
                // change.
                f.blockEnd = std::max(f.blockEnd, f.subrs.end);
            }
    }
    for (DWORD g = 0; g < count; ++g)
        if (fdOf[g] >= fds.size()) return Refuse(why, "the CFF FDSelect names a font DICT that does not exist");

    // The charstrings: those there are and the turned copies.
    std::vector<std::vector<BYTE>> glyphs(count);
    for (DWORD g = 0; g < count; ++g) {
        if (!IndexItem(cff, charStrings, g, &from, &to)) return Refuse(why, "a CFF charstring lies outside the program");
        glyphs[g].assign(program->data() + from, program->data() + to);
    }
    std::vector<BYTE> fdOfAll = fdOf;
    std::vector<WORD> result;
    for (WORD g : turn) {
        if (g >= count) return Refuse(why, "a glyph to turn is not in the CFF program");
        // Local subroutines belong to a font DICT, so the glyph's own must be used; the same
        // number in another calls other code.
        const Font& f = fds[fdOf[g]];
        CharstringOutline outline(cff, globals, f.hasSubrs ? &f.subrs : nullptr);
        if (!IndexItem(cff, charStrings, g, &from, &to) || !outline.Read(from, to, why)) return false;
        // Taken before the push, so it is the copy's own number: with 10 glyphs, turning {3, 7}
        // gives 10 and 11. A glyph listed twice gets two copies.
        result.push_back(WORD(glyphs.size()));
        glyphs.push_back(TurnedCharstring(outline.segments, ascent, descent));
        // The copy calls no subroutine, but FDSelect needs an entry for it; it shares its source's
        // font DICT, and so its default width and font matrix.
        fdOfAll.push_back(fdOf[g]);
    }
    const size_t total = glyphs.size();

    // The program written anew: header, names, Top DICT, strings and global subroutines,
    // then the character set (each glyph's number its CID), FDSelect, charstrings, font
    // DICTs and their Private DICTs with their subroutines.
    // ROS comes first; the CIDCount, room for every glyph, right after it.
    auto topDict = [&](int64_t charset, int64_t fdSelect, int64_t charStringsOffset, int64_t fdArray) {
        std::vector<BYTE> out;
        for (const DictEntry& e : top) {
            // The offsets change with the new layout and are appended below; the old CIDCount is
            // replaced by the one written after ROS.
            if (e.op == 15 || e.op == 17 || e.op == 1234 || e.op == 1236 || e.op == 1237) continue;
            PutDictEntry(out, e.op, e.bytes);
            if (e.op == 1230) PutDictInts(out, 1234, {std::max<int64_t>(cidCount, int64_t(total))});
        }
        PutDictInts(out, 15, {charset});
        PutDictInts(out, 1237, {fdSelect});
        PutDictInts(out, 17, {charStringsOffset});
        PutDictInts(out, 1236, {fdArray});
        return out;
    };
    auto fontDict = [&](const Font& f, int64_t priv) {
        std::vector<BYTE> out;
        for (const DictEntry& e : f.dict)
            if (e.op != 18) PutDictEntry(out, e.op, e.bytes);
        // The Private DICT's size stays as it was, without the subroutines behind it; only its
        // place changes.
        PutDictInts(out, 18, {int64_t(f.privSize), priv});
        return out;
    };

    // Header and names, then the strings and global subroutines, are copied as they are;
    // the Top DICT's length does not depend on the offsets it holds.
    const size_t head = size_t(names.end);
    // The Top DICT must be measured before the offsets it holds are known; zeros give the same
    // length as the real values.
    const size_t stringsAt = head + IndexSize({topDict(0, 0, 0, 0)});
    const uint64_t copiedFrom = tops.end, copiedTo = globals.end;
    const size_t charsetOffset = stringsAt + (copiedTo - copiedFrom);
    // One format 2 range takes 5 bytes. A lone glyph has only the format byte, as glyph 0 is not
    // listed.
    const size_t charsetSize = total > 1 ? 5 : 1;
    const size_t fdSelectOffset = charsetOffset + charsetSize;
    // FDSelect is written in format 0: its format byte and one byte for each glyph.
    const size_t charStringsOffset = fdSelectOffset + 1 + total;
    const size_t fdArrayOffset = charStringsOffset + IndexSize(glyphs);
    std::vector<std::vector<BYTE>> fontDicts;
    // A first pass with offset 0 gives the INDEX its size, which fixes where the Private DICTs
    // start; the loop below then builds the font DICTs again with their real offsets.
    for (const Font& f : fds) fontDicts.push_back(fontDict(f, 0));
    size_t privAt = fdArrayOffset + IndexSize(fontDicts);
    for (size_t k = 0; k < fds.size(); ++k) {
        fontDicts[k] = fontDict(fds[k], int64_t(privAt));
        privAt += fds[k].blockEnd - fds[k].priv;
    }
    if (privAt > kMaxTable) return Refuse(why, "the CFF program would be too large");

    std::vector<BYTE> out;
    out.reserve(privAt);
    out.insert(out.end(), program->begin(), program->begin() + head);
    PutIndex(out, {topDict(int64_t(charsetOffset), int64_t(fdSelectOffset), int64_t(charStringsOffset),
                           int64_t(fdArrayOffset))});
    out.insert(out.end(), program->begin() + copiedFrom, program->begin() + copiedTo);
    out.push_back(total > 1 ? 2 : 0);
    if (total > 1) {
        // The range starts at CID 1 and counts those after it: 12 glyphs give 10, for CIDs 1 to
        // 11.
        const size_t left = total - 2;
        out.push_back(0), out.push_back(1), out.push_back(BYTE(left >> 8)), out.push_back(BYTE(left));
    }
    out.push_back(0);
    out.insert(out.end(), fdOfAll.begin(), fdOfAll.end());
    PutIndex(out, glyphs);
    PutIndex(out, fontDicts);
    // The order must be that of the loop that gave out the offsets, or font DICTs would point at
    // each other's Private DICTs.
    for (const Font& f : fds) out.insert(out.end(), program->begin() + f.priv, program->begin() + f.blockEnd);
    // The offsets were fixed before the parts were written, so a length that differs means that
    // some of them point to the wrong place.
    if (out.size() != privAt) return Refuse(why, "the CFF program was laid out wrong");
    *program = std::move(out);
    *added = std::move(result);
    return true;
}
