// Big-endian table access and the assembly of font files.
#include "TtfBytes.h"

#include <algorithm>
#include <cstring>

bool TtfSpan::TagIs(uint64_t offset, const char* tag) const {
    const BYTE* p = At(offset, 4);
    return p && std::memcmp(p, tag, 4) == 0;
}

DWORD TtfTableChecksum(const BYTE* data, DWORD length) {
    DWORD sum = 0;
    DWORD i = 0;
    for (; i + 4 <= length; i += 4)
        sum += static_cast<DWORD>(data[i]) << 24 | static_cast<DWORD>(data[i + 1]) << 16 |
               static_cast<DWORD>(data[i + 2]) << 8 | data[i + 3];
    if (i < length) {
        BYTE last[4] = {};
        std::memcpy(last, data + i, length - i);
        sum += TtfTableChecksum(last, 4);
    }
    return sum;
}

std::vector<BYTE> TtfBuildFontFile(DWORD sfntVersion, std::vector<TtfTableRef> tables) {
    // Readers look tables up by binary search, so the records go in ascending tag order.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const TtfTableRef& a, const TtfTableRef& b) { return std::memcmp(a.tag, b.tag, 4) < 0; });
    const WORD n = static_cast<WORD>(tables.size());
    WORD power = 1, log2 = 0;
    while (n && power * 2 <= n) power *= 2, ++log2;
    if (!n) power = 0;

    TtfWriter out;
    out.U32(sfntVersion);
    out.U16(n);
    out.U16(static_cast<WORD>(16 * power));
    out.U16(log2);
    out.U16(static_cast<WORD>(16 * n - 16 * power));
    size_t headAt = SIZE_MAX;
    DWORD offset = 12 + 16 * static_cast<DWORD>(n);
    for (const TtfTableRef& t : tables) {
        out.Bytes(t.tag, 4);
        out.U32(TtfTableChecksum(t.data, t.length));
        out.U32(offset);
        out.U32(t.length);
        offset += (t.length + 3) & ~3u;
    }
    for (const TtfTableRef& t : tables) {
        const bool isHead = std::memcmp(t.tag, "head", 4) == 0 && t.length >= 12;
        if (isHead) headAt = out.Size();
        out.Bytes(t.data, t.length);
        out.PadTo4();
    }
    if (headAt != SIZE_MAX) {
        // The head record's checksum is taken with checkSumAdjustment as 0, then the
        // adjustment makes the whole file sum to the magic value.
        out.PatchU32(headAt + 8, 0);
        for (size_t r = 0; r < n; ++r) {
            const size_t rec = 12 + 16 * r;
            if (std::memcmp(out.Bytes().data() + rec, "head", 4) != 0) continue;
            const TtfTableRef& t = tables[r];
            out.PatchU32(rec + 4, TtfTableChecksum(out.Bytes().data() + headAt, t.length));
        }
        const DWORD total = TtfTableChecksum(out.Bytes().data(), static_cast<DWORD>(out.Size()));
        out.PatchU32(headAt + 8, 0xB1B0AFBAu - total);
    }
    return out.Take();
}
