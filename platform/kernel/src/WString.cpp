// WCHAR string functions and the lstr* family.
#include <win/codepage.h>
#include <win/wstring.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Case mapping for the characters the system meets in names: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters keep their case.
WCHAR ToUpper16(WCHAR c) {
    // In ASCII a small letter lies 32 above its capital; digits, signs and capitals come back
    // unchanged.
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? static_cast<WCHAR>(c - 32) : c;
    // 0xF7 is the division sign; without the exception it would turn into 0xD7, the multiplication
    // sign.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<WCHAR>(c - 32);
    // The small y with diaeresis has its capital outside Latin-1, so the distance of 32 cannot
    // reach it.
    if (c == 0xFF) return 0x178;
    // The five excluded characters have no partner beside them in this block, such as the dotted
    // capital I (0x130) and the dotless small i (0x131); pairing them by parity would yield
    // unrelated letters.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Pairs are neighbours with the capital first. Elsewhere in the block the capital is even,
        // but in these two runs it is odd: 0x101 goes to 0x100, while 0x13A goes to 0x139.
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower ? (c % 2 == 0) : (c % 2 == 1)) return static_cast<WCHAR>(c - 1);
        return c;
    }
    // 0x3C2 is the final sigma; 32 below it lies 0x3A2, which is no letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<WCHAR>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
    // These Cyrillic letters lie 80 from their capitals, not 32: 0x451 gives 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
    return c;
}

// Mirrors ToUpper16 range by range, so a pair added to one belongs in the other too. u16nicmp
// folds through this one only.
WCHAR ToLower16(WCHAR c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? static_cast<WCHAR>(c + 32) : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower ? (c % 2 == 1) : (c % 2 == 0)) return static_cast<WCHAR>(c + 1);
        return c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<WCHAR>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
    return c;
}

// Runs a strto* function on a narrow copy and carries its end pointer back. Each WCHAR copied
// becomes one char, so an offset in the copy is the same offset in `s`: for "12" followed by 0xE9
// the copy is "12" and `end` becomes s + 2.
template <typename Convert>
auto ConvertNumber(const WCHAR* s, WCHAR** end, Convert convert) {
    // Only ASCII digits, signs, blanks and radix letters matter to a number.
    std::string narrow;
    size_t i = 0;
    for (; s[i]; ++i) {
        if (s[i] >= 0x80) break;
        narrow.push_back(static_cast<char>(s[i]));
    }
    char* e = nullptr;
    auto value = convert(narrow.c_str(), &e);
    if (end) *end = const_cast<WCHAR*>(s + (e - narrow.c_str()));
    return value;
}

}  // namespace

size_t u16len(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

size_t u16nlen(const WCHAR* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

WCHAR* u16cpy(WCHAR* dst, const WCHAR* src) {
    WCHAR* d = dst;
    while ((*d++ = *src++)) {
    }
    return dst;
}

// A source of `n` or more units leaves `dst` without a terminator; a shorter one is padded with
// zeros up to `n`.
WCHAR* u16ncpy(WCHAR* dst, const WCHAR* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; ++i) dst[i] = src[i];
    for (; i < n; ++i) dst[i] = 0;
    return dst;
}

WCHAR* u16cat(WCHAR* dst, const WCHAR* src) {
    u16cpy(dst + u16len(dst), src);
    return dst;
}

// `n` limits the units taken from `src` and the terminator comes on top, so `dst` needs room for
// up to n + 1 units behind its present text.
WCHAR* u16ncat(WCHAR* dst, const WCHAR* src, size_t n) {
    WCHAR* d = dst + u16len(dst);
    size_t i = 0;
    for (; i < n && src[i]; ++i) d[i] = src[i];
    d[i] = 0;
    return dst;
}

int u16cmp(const WCHAR* a, const WCHAR* b) {
    while (*a && *a == *b) ++a, ++b;
    // Yields exactly -1, 0 or 1, by code unit; a string that ends first sorts lower because its
    // terminator is 0.
    return (*a > *b) - (*a < *b);
}

int u16ncmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return (a[i] > b[i]) - (a[i] < b[i]);
        // Both strings end here, so nothing behind the terminators is read even when `n` is
        // larger.
        if (!a[i]) break;
    }
    return 0;
}

// The largest size_t stands for "no limit"; u16nicmp then ends at a difference or at the
// terminator.
int u16icmp(const WCHAR* a, const WCHAR* b) { return u16nicmp(a, b, static_cast<size_t>(-1)); }

int u16nicmp(const WCHAR* a, const WCHAR* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        WCHAR x = ToLower16(a[i]), y = ToLower16(b[i]);
        if (x != y) return (x > y) - (x < y);
        if (!x) break;
    }
    return 0;
}

WCHAR* u16chr(const WCHAR* s, WCHAR c) {
    for (;; ++s) {
        // Tested before the end check, so a search for 0 finds the terminator instead of giving
        // null.
        if (*s == c) return const_cast<WCHAR*>(s);
        if (!*s) return nullptr;
    }
}

WCHAR* u16rchr(const WCHAR* s, WCHAR c) {
    const WCHAR* found = nullptr;
    for (;; ++s) {
        if (*s == c) found = s;
        if (!*s) return const_cast<WCHAR*>(found);
    }
}

WCHAR* u16str(const WCHAR* s, const WCHAR* find) {
    size_t n = u16len(find);
    if (n == 0) return const_cast<WCHAR*>(s);
    // Near the end of `s` the compare stops at the terminator, which differs from the unit in
    // `find`, so it never reads beyond the string.
    for (; *s; ++s)
        if (u16ncmp(s, find, n) == 0) return const_cast<WCHAR*>(s);
    return nullptr;
}

// The caller owns the copy and releases it with free; null when the allocation fails.
WCHAR* u16dup(const WCHAR* s) {
    size_t bytes = (u16len(s) + 1) * sizeof(WCHAR);
    auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
    if (copy) std::memcpy(copy, s, bytes);
    return copy;
}

WCHAR* u16upr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = ToUpper16(*p);
    return s;
}

WCHAR* u16lwr(WCHAR* s) {
    for (WCHAR* p = s; *p; ++p) *p = ToLower16(*p);
    return s;
}

WCHAR u16toupper(WCHAR c) { return ToUpper16(c); }
WCHAR u16tolower(WCHAR c) { return ToLower16(c); }

// long is 32 bits on the platform: a number beyond its range stops at the nearest end.
long u16tol(const WCHAR* s, WCHAR** end, int base) {
    // Where the host's long has 64 bits, strtol accepts more than the platform's long holds:
    // "3000000000" arrives whole and is cut to 2147483647 below, with `end` still behind its last
    // digit.
    long n = ConvertNumber(s, end, [base](const char* p, char** e) { return std::strtol(p, e, base); });
    if (n > INT32_MAX || n < INT32_MIN) {
        errno = ERANGE;
        return n > 0 ? INT32_MAX : INT32_MIN;
    }
    return n;
}

unsigned long u16toul(const WCHAR* s, WCHAR** end, int base) {
    return ConvertNumber(s, end, [base](const char* p, char** e) { return std::strtoul(p, e, base); });
}

int u16toi(const WCHAR* s) { return static_cast<int>(u16tol(s, nullptr, 10)); }

double u16tod(const WCHAR* s, WCHAR** end) {
    return ConvertNumber(s, end, [](const char* p, char** e) { return std::strtod(p, e); });
}

int lstrlenA(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }
int lstrlenW(LPCWSTR s) { return s ? static_cast<int>(u16len(s)) : 0; }
LPSTR lstrcpyA(LPSTR dst, LPCSTR src) { return std::strcpy(dst, src); }
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src) { return u16cpy(dst, src); }

// `size` counts the terminator: with 4, "abcdef" is cut to "abc". Zero or less leaves `dst`
// untouched.
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int size) {
    if (size <= 0) return dst;
    int i = 0;
    for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int size) {
    if (size <= 0) return dst;
    int i = 0;
    for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) { return std::strcat(dst, src); }
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src) { return u16cat(dst, src); }
int lstrcmpA(LPCSTR a, LPCSTR b) { return std::strcmp(a, b); }
int lstrcmpW(LPCWSTR a, LPCWSTR b) { return u16cmp(a, b); }

int lstrcmpiA(LPCSTR a, LPCSTR b) {
    // ASCII compares directly; other text compares through its UTF-16 form so that
    // accented letters of the ANSI code page fold too.
    bool ascii = true;
    for (LPCSTR p = a; *p && ascii; ++p) ascii = static_cast<unsigned char>(*p) < 0x80;
    for (LPCSTR p = b; *p && ascii; ++p) ascii = static_cast<unsigned char>(*p) < 0x80;
    if (ascii) {
        for (;; ++a, ++b) {
            // The casts matter because tolower accepts only unsigned char values and EOF.
            int x = std::tolower(static_cast<unsigned char>(*a)), y = std::tolower(static_cast<unsigned char>(*b));
            if (x != y) return (x > y) - (x < y);
            if (!x) return 0;
        }
    }
    std::u16string wa = orv::AnsiToWide(a), wb = orv::AnsiToWide(b);
    return u16icmp(wa.c_str(), wb.c_str());
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) { return u16icmp(a, b); }

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product of two ints always fits 64 bits, so only the quotient needs a range check.
    long long product = static_cast<long long>(number) * numerator;
    // Rounds half away from zero, as the platform does.
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    long long result;
    // Division truncates toward zero, so half the divisor is first added away from zero, with the
    // sign chosen to suit the quotient. 5 * 1 / 2 becomes (5 + 1) / 2 = 3, and -5 * 1 / 2 becomes
    // (-5 - 1) / 2 = -3.
    if ((product < 0) != (denominator < 0)) result = (product - ((product < 0) ? half : -half)) / denominator;
    else result = (product + ((product < 0) ? -half : half)) / denominator;
    // An overflow gives the same -1 as a zero denominator, and -1 can also be a true quotient.
    if (result > 2147483647LL || result < -2147483647LL - 1) return -1;
    return static_cast<int>(result);
}
