// Walking 8-bit text by characters of its code page, for the text functions that must not
// split a double-byte character: which code page's lead bytes matter, and single
// characters replaced in place.
#pragma once

#include <win/codepage.h>

namespace orv::code_page {

// The code page whose lead bytes matter for 8-bit text, or 0 when bytes stand alone.
inline UINT DbcsCodePage(UINT codePage) {
    CPINFO info{};
    if (codePage == CP_ACP) codePage = GetACP();
    return GetCPInfo(codePage, &info) && info.MaxCharSize > 1 ? codePage : 0;
}

inline bool IsLead(UINT dbcsCodePage, char c) {
    return dbcsCodePage != 0 && IsDBCSLeadByteEx(dbcsCodePage, static_cast<BYTE>(c));
}

// Walks 8-bit text by characters on a double-byte system, by units otherwise; calls
// fn(position, isDoubleByte).
template <typename Fn>
void ForEachChar(char* text, UINT dbcsCodePage, Fn fn) {
    for (char* p = text; *p;) {
        bool doubleByte = IsLead(dbcsCodePage, *p) && p[1] != 0;
        fn(p, doubleByte);
        p += doubleByte ? 2 : 1;
    }
}
template <typename Fn>
void ForEachChar(WCHAR* text, UINT, Fn fn) {
    for (WCHAR* p = text; *p; ++p) fn(p, false);
}

template <typename Char>
void ReplaceSingle(Char* text, Char find, Char replace, UINT dbcsCodePage) {
    ForEachChar(text, dbcsCodePage, [&](Char* p, bool doubleByte) {
        if (!doubleByte && *p == find) *p = replace;
    });
}

}  // namespace orv::code_page
