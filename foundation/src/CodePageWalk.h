// Walking 8-bit text by characters of its code page, for the text functions that must not
// split a double-byte character: which code page's lead bytes matter, and single
// characters replaced in place.
#pragma once

#include <win/codepage.h>
#include <win/chartext.h>

#include <cstring>

namespace orv::code_page {

// The code page whose lead bytes matter for 8-bit text, or 0 when bytes stand alone.
inline UINT DbcsCodePage(UINT codePage) {
    CPINFO info{};
    if (codePage == CP_ACP) codePage = GetACP();
    return GetCPInfo(codePage, &info) && info.MaxCharSize > 1 ? codePage : 0;
}

// Walks 8-bit text by characters on a system whose characters take several bytes (double-byte
// or UTF-8), by units otherwise; calls fn(position, units of the character).
template <typename Fn>
void ForEachChar(char* text, UINT dbcsCodePage, Fn fn) {
    for (char* p = text; *p;) {
        const size_t n = dbcsCodePage != 0 ? orv::CharLength(p, strnlen(p, 4), dbcsCodePage) : 1;
        fn(p, n);
        p += n;
    }
}
template <typename Fn>
void ForEachChar(WCHAR* text, UINT, Fn fn) {
    for (WCHAR* p = text; *p; ++p) fn(p, size_t{1});
}

template <typename Char>
void ReplaceSingle(Char* text, Char find, Char replace, UINT dbcsCodePage) {
    ForEachChar(text, dbcsCodePage, [&](Char* p, size_t units) {
        if (units == 1 && *p == find) *p = replace;
    });
}

}  // namespace orv::code_page
