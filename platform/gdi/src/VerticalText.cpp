// Vertical writing: which characters stand upright in a column, and the vertical forms a
// font's GSUB table gives its glyphs.
#include <win/verticaltext.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace orv {

namespace {

// The characters that stand upright, as ranges of first and last code (Unicode's vertical
// orientation U, Tu and Tr; everything else is R, turned).
constexpr std::pair<char32_t, char32_t> kUpright[] = {
    {0x00A7, 0x00A7},   {0x00A9, 0x00A9},   {0x00AE, 0x00AE},   {0x00B1, 0x00B1},   {0x00BC, 0x00BE},
    {0x00D7, 0x00D7},   {0x00F7, 0x00F7},   {0x02EA, 0x02EB},   {0x1100, 0x11FF},   {0x1401, 0x167F},
    {0x18B0, 0x18FF},   {0x2016, 0x2016},   {0x2020, 0x2021},   {0x2030, 0x2031},   {0x203B, 0x203C},
    {0x2042, 0x2042},   {0x2047, 0x2049},   {0x2051, 0x2051},   {0x2065, 0x2065},   {0x20DD, 0x20E0},
    {0x20E2, 0x20E4},   {0x2100, 0x2101},   {0x2103, 0x2109},   {0x210F, 0x210F},   {0x2113, 0x2114},
    {0x2116, 0x2117},   {0x211E, 0x2123},   {0x2125, 0x2125},   {0x2127, 0x2127},   {0x2129, 0x2129},
    {0x212E, 0x212E},   {0x2135, 0x213F},   {0x2145, 0x214A},   {0x214C, 0x214D},   {0x214F, 0x2189},
    {0x218C, 0x218F},   {0x221E, 0x221E},   {0x2234, 0x2235},   {0x2300, 0x2307},   {0x230C, 0x231F},
    {0x2322, 0x232B},   {0x237D, 0x239A},   {0x23BE, 0x23CD},   {0x23CF, 0x23CF},   {0x23D1, 0x23DB},
    {0x23E2, 0x2422},   {0x2424, 0x24FF},   {0x25A0, 0x2619},   {0x2620, 0x2767},   {0x2776, 0x2793},
    {0x2B12, 0x2B2F},   {0x2B50, 0x2B59},   {0x2BB8, 0x2BFF},   {0x2E50, 0x2E51},   {0x2E80, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7FF},   {0xE000, 0xFAFF},   {0xFE10, 0xFE1F},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE7},   {0xFFF0, 0xFFF8},   {0xFFFC, 0xFFFD},   {0x10980, 0x1099F},
    {0x11580, 0x115FF}, {0x11A00, 0x11AAF}, {0x13000, 0x1345F}, {0x14400, 0x1467F}, {0x16FE0, 0x18AFF},
    {0x1B000, 0x1B2FF}, {0x1D000, 0x1D1FF}, {0x1D2E0, 0x1D37F}, {0x1D800, 0x1DAAF}, {0x1F000, 0x1F7FF},
    {0x1F900, 0x1FAFF}, {0x20000, 0x3FFFD}, {0xF0000, 0x10FFFD},
};

// Big-endian reads inside the table; a read outside it gives 0 and marks the table damaged.
class Table {
public:
    // A null pointer counts as a table of size zero, so every read fails the range test instead of
    // touching it.
    Table(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
    bool Ok() const { return ok_; }
    // Failure sticks: nothing sets ok_ back to true, so a run of reads can go unchecked and one
    // look at Ok() afterwards covers them all.
    void Fail() { ok_ = false; }
    uint16_t U16(uint64_t at) {
        // The order of the two tests matters: size_ - at is unsigned and would wrap to a huge
        // number if at were past the end.
        if (at > size_ || size_ - at < 2) return Fail(), 0;
        return static_cast<uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t U32(uint64_t at) { return uint32_t{U16(at)} << 16 | U16(at + 2); }
    bool TagIs(uint64_t at, const char* tag) {
        if (at > size_ || size_ - at < 4) return Fail(), false;
        return std::memcmp(data_ + at, tag, 4) == 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool ok_ = true;
};

}  // namespace

bool StandsUprightInColumn(char32_t c) {
    // The search finds the first range starting after c, so only the range before it can hold c;
    // this needs kUpright sorted and free of overlaps. For 0x00BD it stops at 0x00D7 and the range
    // before, 0x00BC to 0x00BE, holds it; for 0x00AA the range before ends at 0x00A9, so the
    // answer is false. A code below 0x00A7 has no range before it.
    const auto after = std::upper_bound(std::begin(kUpright), std::end(kUpright), c,
                                        [](char32_t code, const auto& range) { return code < range.first; });
    return after != std::begin(kUpright) && c <= std::prev(after)->second;
}

// Fills forms with pairs of a glyph and its vertical form, replacing what the vector held. The
// features are taken straight from the feature list, whatever script or language refers to them.
bool ReadVerticalForms(const uint8_t* data, size_t size, std::vector<std::pair<uint16_t, uint16_t>>& forms) {
    forms.clear();
    Table gsub(data, size);
    // Offsets are held in 64 bits so that sums of offsets read from the table cannot wrap round
    // past the range tests.
    const uint64_t featureList = gsub.U16(6), lookupList = gsub.U16(8);
    const uint16_t featureCount = gsub.U16(featureList), lookupCount = gsub.U16(lookupList);
    // A real font has at most 65535 glyphs; a table that asks for far more work than that
    // (shared subtables over huge ranges) is damaged.
    long budget = 4 * 65536;
    std::vector<bool> lookupSeen(lookupCount), have(65536);
    auto add = [&](uint16_t from, uint16_t to) {
        // Repeated glyphs use up the budget too, since it is counted before the test for
        // duplicates; that is what bounds the work when subtables overlap.
        if (--budget < 0) return gsub.Fail();
        // The first form found for a glyph wins. Forms are not chained either: a later lookup is
        // not applied to the result of an earlier one.
        if (!have[from]) have[from] = true, forms.emplace_back(from, to);
    };
    // Calls each(coverage index, glyph) for every glyph the coverage table lists.
    auto coverage = [&](uint64_t at, auto&& each) {
        const uint16_t format = gsub.U16(at), count = gsub.U16(at + 2);
        if (format == 1) {
            for (uint32_t m = 0; m < count && gsub.Ok(); ++m) each(m, gsub.U16(at + 4 + 2 * m));
        } else if (format == 2) {
            for (uint32_t r = 0; r < count && gsub.Ok(); ++r) {
                const uint64_t range = at + 4 + 6ull * r;
                // The index belongs to the first glyph of the range and the rest count on from it:
                // glyphs 10 to 12 with index 5 give (5, 10), (6, 11) and (7, 12).
                const uint16_t first = gsub.U16(range), last = gsub.U16(range + 2), index = gsub.U16(range + 4);
                if (first > last) gsub.Fail();
                // g is wider than a glyph number so that a range ending at 65535 still ends; 16
                // bits would wrap to 0 and go on.
                for (uint32_t g = first; g <= last && gsub.Ok(); ++g)
                    each(index + (g - first), static_cast<uint16_t>(g));
            }
        } else {
            gsub.Fail();
        }
    };
    auto single = [&](uint64_t at) {
        const uint16_t format = gsub.U16(at);
        const uint64_t cover = at + gsub.U16(at + 2);
        if (format == 1) {
            // The sum is taken modulo 65536, so a large delta steps backwards: glyph 5 with delta
            // 65534 gives glyph 3.
            const uint16_t delta = gsub.U16(at + 4);
            coverage(cover, [&](uint32_t, uint16_t g) { add(g, static_cast<uint16_t>(g + delta)); });
        } else if (format == 2) {
            const uint16_t count = gsub.U16(at + 4);
            coverage(cover, [&](uint32_t m, uint16_t g) {
                // An index past the substitutes could still lie inside the table, where the range
                // test would let unrelated bytes pass as a glyph.
                if (m >= count) return gsub.Fail();
                add(g, gsub.U16(at + 6 + 2 * m));
            });
        } else {
            gsub.Fail();
        }
    };
    // "vrt2" stands in only for a font without "vert": it also turns proportional glyphs,
    // which a column turns itself.
    const char* feature = "vrt2";
    // All the records are looked at before any lookup is read, so "vert" is preferred wherever it
    // stands in the list.
    for (uint32_t f = 0; f < featureCount && gsub.Ok(); ++f)
        if (gsub.TagIs(featureList + 2 + 6ull * f, "vert")) feature = "vert";
    for (uint32_t f = 0; f < featureCount && gsub.Ok(); ++f) {
        const uint64_t record = featureList + 2 + 6ull * f;
        if (!gsub.TagIs(record, feature)) continue;
        const uint64_t table = featureList + gsub.U16(record + 4);
        const uint16_t indexCount = gsub.U16(table + 2);
        for (uint32_t j = 0; j < indexCount && gsub.Ok(); ++j) {
            const uint16_t index = gsub.U16(table + 4 + 2 * j);
            // This also guards lookupSeen, which has just lookupCount entries.
            if (index >= lookupCount) {
                gsub.Fail();
                break;
            }
            // Several feature records may name the same lookup; reading it again would add no form
            // and only spend the budget.
            if (lookupSeen[index]) continue;
            lookupSeen[index] = true;
            const uint64_t lookup = lookupList + gsub.U16(lookupList + 2 + 2ull * index);
            const uint16_t type = gsub.U16(lookup), subtables = gsub.U16(lookup + 4);
            for (uint32_t k = 0; k < subtables && gsub.Ok(); ++k) {
                const uint64_t sub = lookup + gsub.U16(lookup + 6 + 2ull * k);
                // Type 1 is a single substitution; type 7 wraps another type behind a 32-bit
                // offset counted from the wrapping subtable itself. Other types are passed over
                // without marking the table damaged.
                if (type == 1)
                    single(sub);
                else if (type == 7 && gsub.U16(sub) == 1 && gsub.U16(sub + 2) == 1)
                    single(sub + gsub.U32(sub + 4));
            }
        }
    }
    // Forms gathered before the damage was met are dropped, so the caller gets a whole result or
    // none. A sound table without either feature gives true and an empty list.
    if (!gsub.Ok()) {
        forms.clear();
        return false;
    }
    // Each glyph appears once as a first member, so this orders the pairs by the glyph replaced.
    std::sort(forms.begin(), forms.end());
    return true;
}

}  // namespace orv
