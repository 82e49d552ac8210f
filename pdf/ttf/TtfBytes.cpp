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

    DWORD offset = 12 + 16 * static_cast<DWORD>(n);
    size_t size = offset;
    for (const TtfTableRef& t : tables) size += (size_t{t.length} + 3) & ~size_t{3};
    TtfWriter out;
    out.Reserve(size);
    out.U32(sfntVersion);
    out.U16(n);
    out.U16(static_cast<WORD>(16 * power));
    out.U16(log2);
    out.U16(static_cast<WORD>(16 * n - 16 * power));
    // The head table's sums are taken with checkSumAdjustment as 0. Every table starts on
    // a four-byte boundary and is padded with zeros, so the file's sum is the directory's
    // plus the tables'.
    const TtfTableRef* head = nullptr;
    DWORD tablesSum = 0;
    for (const TtfTableRef& t : tables) {
        DWORD sum = TtfTableChecksum(t.data, t.length);
        if (!head && std::memcmp(t.tag, "head", 4) == 0 && t.length >= 12) {
            head = &t;
            sum -= TtfSpan(t.data, t.length).U32(8);
        }
        tablesSum += sum;
        out.Bytes(t.tag, 4);
        out.U32(sum);
        out.U32(offset);
        out.U32(t.length);
        offset += (t.length + 3) & ~3u;
    }
    const DWORD fileSum = TtfTableChecksum(out.Bytes().data(), static_cast<DWORD>(out.Size())) + tablesSum;
    size_t headAt = 0;
    for (const TtfTableRef& t : tables) {
        if (&t == head) headAt = out.Size();
        out.Bytes(t.data, t.length);
        out.PadTo4();
    }
    // The adjustment makes the whole file sum to the magic value.
    if (head) out.PatchU32(headAt + 8, 0xB1B0AFBAu - fileSum);
    return out.Take();
}
