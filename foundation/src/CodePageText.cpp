/*
 * Copies and converts text into buffers of fixed size without leaving half a character at the cut.
 * Sizes count the terminator and the answered lengths do not; a non-null buffer of positive size
 * comes back terminated. The conversions first produce the whole text in a temporary vector and
 * then pass it to the same bounded copies. DbcsCodePage decides whether 8-bit text is walked by
 * characters or cut at any byte.
 */
#include "CodePageText.h"

#include <win/gdirecords.h>
#include <win/chartext.h>
#include <win/wstring.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CodePageWalk.h"

using orv::code_page::DbcsCodePage;

namespace {

// Length of the longest prefix of text[0..length) that ends on a character boundary.
int WholeCharLength(const char* text, int length, UINT dbcsCodePage) {
    // Code page 0 stands for text of single bytes, where any cut is a character boundary.
    if (dbcsCodePage == 0) return length;
    // The text goes on past the cut: a character that starts before it may end after it.
    const size_t whole = strnlen(text, static_cast<size_t>(length) + 4);
    return static_cast<int>(orv::WholeCharacters(text, whole, static_cast<size_t>(length), dbcsCodePage));
}

// With size 5, "abc" and a double-byte character do not fit: the cut at 4 would split the
// character, so 3 bytes are kept. memmove allows source and buffer to overlap.
int CopyBoundedCp(char* buffer, int size, const char* source, UINT dbcsCodePage) {
    if (!buffer || size < 1) return 0;
    if (!source) source = "";
    size_t length = std::strlen(source);
    if (length < static_cast<size_t>(size)) {
        std::memmove(buffer, source, length + 1);
        return static_cast<int>(length);
    }
    int cut = WholeCharLength(source, size - 1, dbcsCodePage);
    std::memmove(buffer, source, cut);
    buffer[cut] = 0;
    return cut;
}

}  // namespace

// The test is for more than one byte per character, so a system running on UTF-8 counts as well.
BOOL IsDbcsSystem() { return DbcsCodePage(CP_ACP) != 0; }

BOOL IsEmptyStr(LPCSTR text) { return !text || !text[0]; }
BOOL IsEmptyStr(LPCWSTR text) { return !text || !text[0]; }

int StrCopyBounded(LPSTR buffer, int size, LPCSTR source) {
    return CopyBoundedCp(buffer, size, source, DbcsCodePage(CP_ACP));
}

// With size 4, "ab" and a surrogate pair are cut at 3, behind the first half of the pair, and so
// shortened to 2.
int StrCopyBoundedW(LPWSTR buffer, int size, LPCWSTR source) {
    if (!buffer || size < 1) return 0;
    if (!source) source = u"";
    size_t length = u16len(source);
    if (length < static_cast<size_t>(size)) {
        std::memmove(buffer, source, (length + 1) * sizeof(WCHAR));
        return static_cast<int>(length);
    }
    int cut = size - 1;
    // Half a surrogate pair is no character either.
    if (cut > 0 && source[cut - 1] >= 0xD800 && source[cut - 1] <= 0xDBFF) --cut;
    std::memmove(buffer, source, cut * sizeof(WCHAR));
    buffer[cut] = 0;
    return cut;
}

// The position ends on the terminator just written, which the next append overwrites. At least 1
// stays in remaining if it began positive; from 0 or less nothing changes.
void AppendBounded(LPSTR* position, int* remaining, LPCSTR text) {
    int n = StrCopyBounded(*position, *remaining, text);
    *position += n;
    *remaining -= n;
}

void AppendBoundedW(LPWSTR* position, int* remaining, LPCWSTR text) {
    int n = StrCopyBoundedW(*position, *remaining, text);
    *position += n;
    *remaining -= n;
}

int AnsiToWide(LPWSTR output, int size, LPCSTR text, UINT codePage) {
    if (!output || size <= 0) return 0;
    // The whole text is converted and then cut; the count the conversion answers places the
    // terminator, as a text ending in a lone lead byte may take its NUL along.
    int needed = MultiByteToWideChar(codePage, 0, text ? text : "", -1, nullptr, 0);
    // The extra zeroed unit leaves an empty text when the conversion fails.
    std::vector<WCHAR> all(std::max(needed, 0) + 1, 0);
    int n = needed > 0 ? MultiByteToWideChar(codePage, 0, text ? text : "", -1, all.data(), needed) : 0;
    all[std::max(n, 0)] = 0;
    return StrCopyBoundedW(output, size, all.data());
}

int WideToAnsi(LPSTR output, int size, LPCWSTR text, UINT codePage) {
    if (!output || size <= 0) return 0;
    // The default character arguments stay null, as UTF-8 conversion demands.
    int needed = WideCharToMultiByte(codePage, 0, text ? text : u"", -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> all(std::max(needed, 0) + 1, 0);
    int n = needed > 0 ? WideCharToMultiByte(codePage, 0, text ? text : u"", -1, all.data(), needed, nullptr, nullptr)
                       : 0;
    all[std::max(n, 0)] = 0;
    // The cut follows the code page converted to, which need not be the system's.
    return CopyBoundedCp(output, size, all.data(), DbcsCodePage(codePage));
}

// Walks from the start, because a trail byte can look like a character of its own when read from
// the end. The bytes 0x83 0x5C of one character give 0x835C; a negative count reads up to the
// terminator.
int GetLastCharDbcs(LPCSTR text, int count, BOOL dbcs, int* offset) {
    if (offset) *offset = 0;
    if (!text) return 0;
    int length = count < 0 ? static_cast<int>(std::strlen(text)) : static_cast<int>(strnlen(text, count));
    if (length == 0) return 0;
    UINT codePage = dbcs ? DbcsCodePage(CP_ACP) : 0;
    if (codePage == 0) {
        if (offset) *offset = length - 1;
        return static_cast<signed char>(text[length - 1]);
    }
    int i = 0, last = 0, value = 0;
    while (i < length) {
        BYTE b = static_cast<BYTE>(text[i]);
        last = i;
        const int n = static_cast<int>(orv::CharLength(text + i, static_cast<size_t>(length - i), codePage));
        value = n > 1 ? b * 256 + static_cast<BYTE>(text[i + 1]) : b;
        i += n;
    }
    if (offset) *offset = last;
    return value;
}

// The ANSI, default and symbol character sets answer 0, as does one that Windows cannot translate.
UINT CharsetToCodePage(UINT charset) {
    if (charset <= SYMBOL_CHARSET) return 0;
    CHARSETINFO info{};
    // For TCI_SRCCHARSET the pointer argument carries the character set number itself, hence the
    // cast.
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(charset)), &info, TCI_SRCCHARSET))
        return 0;
    return info.ciACP;
}
