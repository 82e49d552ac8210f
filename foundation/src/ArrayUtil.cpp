/*
 * Sorts, searches, sums, compares and swaps plain arrays for callers that pass a pointer and a
 * count. The searches share one linear template, and the font sort rests on a single ordering of
 * faces and styles. A count of zero or less is harmless: nothing is read, sums are 0, searches
 * miss and comparisons hold.
 */
#include "ArrayUtil.h"

#include <win/wstring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

template <typename T>
int IndexOf(const T* values, int count, T key) {
    for (int i = 0; i < count; ++i) {
        if (values[i] == key) return i;
    }
    return -1;
}

int CompareFaces(const LOGFONT& a, const LOGFONT& b) {
    // One character longer than the record's field and zeroed, so a face name that fills all
    // LF_FACESIZE characters still ends in a terminator for lstrcmpi.
    TCHAR faceA[LF_FACESIZE + 1] = {}, faceB[LF_FACESIZE + 1] = {};
    std::memcpy(faceA, a.lfFaceName, sizeof(a.lfFaceName));
    std::memcpy(faceB, b.lfFaceName, sizeof(b.lfFaceName));
    return lstrcmpi(faceA, faceB);
}

bool FontBefore(const LOGFONT& a, const LOGFONT& b) {
    if (int c = CompareFaces(a, b)) return c < 0;
    // Heights compare by magnitude because a LOGFONT height may be negative: -12 and 12 rank as
    // equal here.
    if (std::labs(a.lfHeight) != std::labs(b.lfHeight)) return std::labs(a.lfHeight) < std::labs(b.lfHeight);
    if (a.lfWeight != b.lfWeight) return a.lfWeight < b.lfWeight;
    if ((a.lfItalic != 0) != (b.lfItalic != 0)) return !a.lfItalic;
    if ((a.lfUnderline != 0) != (b.lfUnderline != 0)) return !a.lfUnderline;
    if ((a.lfStrikeOut != 0) != (b.lfStrikeOut != 0)) return !a.lfStrikeOut;
    return false;
}

}  // namespace

void SortDwords(DWORD* values, int count) {
    if (count > 1) std::sort(values, values + count);
}

void SortWordArray(WORD* values, int count) {
    if (count > 1) std::sort(values, values + count);
}

void SortFontList(LOGFONT* fonts, int count) {
    if (count > 1) std::sort(fonts, fonts + count, FontBefore);
}

int FindByte(const BYTE* values, int count, BYTE key) { return IndexOf(values, count, key); }
int IndexOfWord(const WORD* values, int count, WORD key) { return IndexOf(values, count, key); }
int IndexOfDWord(const DWORD* values, int count, DWORD key) { return IndexOf(values, count, key); }
// A miss is -1 + 1 = 0, so the result can be tested as a truth value.
int FindWordIndex1(const WORD* values, int count, WORD key) { return IndexOf(values, count, key) + 1; }

WORD SumWords(const WORD* values, int count) {
    unsigned sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    // Keeps the low 16 bits: 65535 and 2 sum to 1.
    return static_cast<WORD>(sum);
}

int SumIntArray(const int* values, int count) {
    // Adds unsigned, since signed overflow would be undefined; the total wraps instead.
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<uint32_t>(values[i]);
    return static_cast<int>(sum);
}

double SumDoubles(const double* values, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum;
}

BOOL EqualDwords(const DWORD* a, const DWORD* b, int count) {
    return count <= 0 || std::equal(a, a + count, b);
}

void SwapBytes(BYTE* a, BYTE* b) { std::swap(*a, *b); }
void SwapWords(WORD* a, WORD* b) { std::swap(*a, *b); }
void SwapInts(int* a, int* b) { std::swap(*a, *b); }

void SwapMemory(void* a, void* b, UINT length) {
    BYTE* p = static_cast<BYTE*>(a);
    BYTE* q = static_cast<BYTE*>(b);
    // Swaps in pieces through the stack, 600 bytes as 256, 256 and 88. The blocks must not
    // overlap, as memcpy requires.
    BYTE buffer[256];
    while (length > 0) {
        UINT n = std::min<UINT>(length, sizeof(buffer));
        std::memcpy(buffer, p, n);
        std::memcpy(p, q, n);
        std::memcpy(q, buffer, n);
        p += n;
        q += n;
        length -= n;
    }
}
