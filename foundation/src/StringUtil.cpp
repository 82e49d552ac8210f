/*
 * Helpers for narrow and wide text: prefix tests, shortened copies, replacement in place, list
 * searches and small character tests. Several overload pairs pass their arguments to one template
 * in the unnamed namespace. Edits happen in the caller's buffer, and only some functions are told
 * its size; for the others the caller must have left room for growth. Nothing is kept between
 * calls.
 */
#include "StringUtil.h"

#include <win/gdi.h>
#include <win/chartext.h>

#include <tchar.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CodePageText.h"
#include "ProductIdentity.h"

namespace {

template <typename Char>
Char Fold(Char c) {
    // tolower takes only EOF and unsigned char values, so a negative char has to be converted
    // first.
    if constexpr (sizeof(Char) == 1) return static_cast<Char>(std::tolower(static_cast<unsigned char>(c)));
    else return u16tolower(c);
}

template <typename Char>
size_t Length(const Char* text) {
    return std::char_traits<Char>::length(text);
}

// Returns the prefix length on a match, usable as the offset of the rest: "ab" against "abc" gives
// 2. An empty prefix gives 0, the same as no match.
template <typename Char>
int StartsWithT(const Char* prefix, const Char* text, BOOL caseSensitive) {
    if (!prefix || !text) return 0;
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (!text[i]) return 0;
        if (caseSensitive ? prefix[i] != text[i] : Fold(prefix[i]) != Fold(text[i])) return 0;
    }
    return static_cast<int>(i);
}

// The longest start of text of at most n characters that ends on a character boundary.
size_t Boundary(const char* text, size_t n) {
    if (!IsDbcsSystem()) return n;
    // The four bytes beyond n bring a character that straddles the limit fully into view, while
    // strnlen stops the read at the terminator.
    return orv::WholeCharacters(text, strnlen(text, n + 4), n);
}
size_t Boundary(const WCHAR*, size_t n) { return n; }

template <typename Char>
void CopyTruncatedT(Char* dest, const Char* text, int size) {
    if (!dest || size < 1) return;
    size_t length = Length(text);
    if (length + 1 < static_cast<size_t>(size)) {
        std::memcpy(dest, text, (length + 1) * sizeof(Char));
        return;
    }
    bool dots = size >= 4;
    // Three dots and the terminator take four units: with size 10 at most six units of text stay.
    // A smaller buffer than four gets cut text without dots.
    size_t keep = Boundary(text, dots ? size - 4 : size - 1);
    std::memcpy(dest, text, keep * sizeof(Char));
    size_t n = keep;
    if (dots)
        for (int i = 0; i < 3; ++i) dest[n++] = '.';
    dest[n] = 0;
}

// Moves the tail, terminator included, and then fills the gap. No size is passed, so the buffer
// must have room for any growth, and oldLength must not reach past the terminator. A null
// replacement deletes.
template <typename Char>
void ReplaceAtT(Char* position, int oldLength, const Char* with, int newLength) {
    if (!with) newLength = 0;
    size_t rest = Length(position + oldLength) + 1;
    std::memmove(position + newLength, position + oldLength, rest * sizeof(Char));
    if (newLength) std::memcpy(position, with, newLength * sizeof(Char));
}

// The result is built apart and copied back only if it fits with its terminator, so -1 leaves text
// unchanged. Inserted text is not searched again: "a" to "aa" turns "aba" into "aabaa", count 2.
template <typename Char>
int ReplaceAllT(Char* text, int size, const Char* find, const Char* with) {
    if (!text || !find || !*find || size < 1) return -1;
    std::basic_string<Char> result;
    std::basic_string<Char> replacement;
    if (with) replacement = with;
    size_t findLength = Length(find);
    auto at = [find](const Char* p) {
        size_t i = 0;
        while (find[i] && p[i] == find[i]) ++i;  // stops at the text's end: find has no NUL
        return find[i] == 0;
    };
    int count = 0;
    for (const Char* p = text; *p;) {
        if (at(p)) {
            result += replacement;
            p += findLength;
            ++count;
        } else {
            result += *p++;
        }
    }
    if (result.size() + 1 > static_cast<size_t>(size)) return -1;
    std::memcpy(text, result.c_str(), (result.size() + 1) * sizeof(Char));
    return count;
}

}  // namespace

int StartsWith(LPCSTR prefix, LPCSTR text, BOOL caseSensitive) { return StartsWithT(prefix, text, caseSensitive); }
int StartsWith(LPCWSTR prefix, LPCWSTR text, BOOL caseSensitive) { return StartsWithT(prefix, text, caseSensitive); }
void CopyTruncated(LPSTR dest, LPCSTR text, int size) { CopyTruncatedT(dest, text ? text : "", size); }
void CopyTruncated(LPWSTR dest, LPCWSTR text, int size) { CopyTruncatedT(dest, text ? text : u"", size); }
void ReplaceAt(LPSTR position, int oldLength, LPCSTR with, int newLength) {
    ReplaceAtT(position, oldLength, with, newLength);
}
void ReplaceAt(LPWSTR position, int oldLength, LPCWSTR with, int newLength) {
    ReplaceAtT(position, oldLength, with, newLength);
}
int ReplaceAll(LPSTR text, int size, LPCSTR find, LPCSTR with) { return ReplaceAllT(text, size, find, with); }
int ReplaceAll(LPWSTR text, int size, LPCWSTR find, LPCWSTR with) { return ReplaceAllT(text, size, find, with); }

void ReplaceCharMbcs(LPSTR text, WORD find, WORD replace, BOOL dbcs) {
    if (!text) return;
    char bytes[2];
    int replaceLength = replace == 0 ? 0 : replace < 256 ? 1 : 2;
    if (replaceLength == 1) bytes[0] = static_cast<char>(replace);
    if (replaceLength == 2) bytes[0] = static_cast<char>(replace >> 8), bytes[1] = static_cast<char>(replace);
    for (char* p = text; *p;) {
        int length = dbcs ? static_cast<int>(orv::CharLength(p, strnlen(p, 4))) : 1;
        // A UTF-8 character of three or four bytes matches no 16-bit value.
        WORD character = length == 2 ? static_cast<WORD>(static_cast<BYTE>(p[0]) << 8 | static_cast<BYTE>(p[1]))
                         : length == 1 ? static_cast<BYTE>(*p)
                                       : 0xFFFF;
        // Without double-byte handling only the low byte of find counts; setting character to find
        // makes the comparison below succeed.
        if (!dbcs && static_cast<BYTE>(*p) == (find & 0xFF)) character = find;
        if (character == find) {
            ReplaceAt(p, length, bytes, replaceLength);
            // Stepping over the replacement keeps it from being matched again. After a deletion p
            // stays, as the next character has moved there.
            p += replaceLength;
        } else {
            p += length;
        }
    }
}

// The write pointer never overtakes the read pointer, so one pass in place is enough. A replace of
// 0 drops the character.
void ReplaceChar(LPWSTR text, WCHAR find, WCHAR replace) {
    if (!text) return;
    LPWSTR out = text;
    for (LPWSTR p = text; *p; ++p) {
        if (*p != find) *out++ = *p;
        else if (replace) *out++ = replace;
    }
    *out = 0;
}

std::basic_string<TCHAR> LowerText(LPCTSTR text) {
    std::basic_string<TCHAR> lower = text ? text : TEXT("");
#ifdef UNICODE
    CharLowerW(lower.data());
#else
    CharLowerA(lower.data());
#endif
    return lower;
}

BOOL FindInMultiSz(LPCTSTR list, LPCTSTR s, BOOL caseSensitive) {
    if (!list || !s) return FALSE;
    for (LPCTSTR entry = list; *entry; entry += lstrlen(entry) + 1)
        if ((caseSensitive ? lstrcmp(entry, s) : lstrcmpi(entry, s)) == 0) return TRUE;
    return FALSE;
}

// An empty s is found in the first entry, so it gives TRUE for any list that is not empty.
BOOL FindSubstringInMultiSz(LPCTSTR list, LPCTSTR s, BOOL caseSensitive) {
    if (!list || !s) return FALSE;
    std::basic_string<TCHAR> needle = s;
    if (!caseSensitive)
        for (auto& c : needle) c = Fold(c);
    for (LPCTSTR entry = list; *entry; entry += lstrlen(entry) + 1) {
        std::basic_string<TCHAR> text = entry;
        if (!caseSensitive)
            for (auto& c : text) c = Fold(c);
        if (text.find(needle) != std::basic_string<TCHAR>::npos) return TRUE;
    }
    return FALSE;
}

// The array comes from malloc and the caller must release it with free. There is one value more
// than there are commas, and a field without a number counts as 0: "12,,7" gives 12, 0, 7, and an
// empty text gives a single 0.
int ParseIntList(LPCTSTR text, int** values, int* count) {
    *values = nullptr;
    *count = 0;
    if (!text) return 0;
    int n = 1;
    for (LPCTSTR p = text; *p; ++p)
        if (*p == ',') ++n;
    int* list = static_cast<int*>(std::malloc(sizeof(int) * n));
    if (!list) return 0;
    LPCTSTR p = text;
    for (int i = 0; i < n; ++i) {
        long value = _tcstol(p, nullptr, 10);
        list[i] = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
        LPCTSTR comma = _tcschr(p, ',');
        p = comma ? comma + 1 : p + lstrlen(p);
    }
    *values = list;
    *count = n;
    return n;
}

BOOL HasDbcsChars(LPCSTR text) {
    if (!Identity().dbcsSystem || !text) return FALSE;
    for (; *text; ++text)
        if (IsDBCSLeadByte(static_cast<BYTE>(*text))) return TRUE;
    return FALSE;
}

BOOL IsDbcsFont(HDC dc) { return Identity().dbcsSystem && (GetFontLanguageInfo(dc) & GCP_DBCS); }

// A negative length means text is measured here. A positive one is used as given, so text must
// then hold that many units. Empty text gives 0 and index 0.
WCHAR GetLastCharW(LPCWSTR text, int length, void*, int* index) {
    if (length < 0) length = text ? static_cast<int>(u16len(text)) : 0;
    if (index) *index = length > 0 ? length - 1 : 0;
    return length > 0 ? text[length - 1] : 0;
}

// Only the low byte is tested, so a sign-extended char is judged by its byte value: -96 becomes
// 160, which is no space.
BOOL IsSpaceChar(int c) {
    BYTE low = static_cast<BYTE>(c);
    return low == 9 || low == 10 || low == 13 || low == 32;
}

BOOL IsSpaceCharW(UINT c) {
    WORD low = static_cast<WORD>(c);
    return low == 9 || low == 10 || low == 13 || low == 32;
}
