#include "TitleUtil.h"

#include <win/wstring.h>

#include <cstring>
#include <string>

namespace {

char FoldTitleChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
WCHAR FoldTitleChar(WCHAR c) { return u16tolower(c); }

// Iterative matching with one backtrack point: the last star and the text position it
// has swallowed up to.
template <typename Char>
BOOL WildcardMatchT(const Char* pattern, const Char* text) {
    if (!pattern || !text) return FALSE;
    const Char* star = nullptr;
    const Char* resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = ++pattern;
            resume = text;
        } else if (*pattern == '?' || (*pattern && FoldTitleChar(*pattern) == FoldTitleChar(*text))) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star;
            text = ++resume;
        } else {
            return FALSE;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == 0;
}

template <typename Char>
bool TitleStartsWith(const Char* text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (!text[i] || FoldTitleChar(text[i]) != FoldTitleChar(static_cast<Char>(prefix[i]))) return false;
    }
    return true;
}

template <typename Char>
void CleanDocumentTitleT(Char* title) {
    if (!title) return;
    auto matches = [title](const char* pattern) {
        Char wide[32];
        size_t i = 0;
        for (; pattern[i]; ++i) wide[i] = static_cast<Char>(pattern[i]);
        wide[i] = 0;
        return WildcardMatchT<Char>(wide, title);
    };
    auto removeFront = [title](size_t n) {
        size_t length = std::char_traits<Char>::length(title);
        std::memmove(title, title + n, (length - n + 1) * sizeof(Char));
    };
    size_t length = std::char_traits<Char>::length(title);
    if (TitleStartsWith(title, "http://")) {
        removeFront(7);
        length -= 7;
        if (length > 0 && title[length - 1] == '/') title[length - 1] = 0;
    } else if (matches("Microsoft * - *")) {
        for (size_t i = 0; i + 3 <= length; ++i) {
            if (title[i] == ' ' && title[i + 1] == '-' && title[i + 2] == ' ') {
                removeFront(i + 3);
                break;
            }
        }
    } else if (matches("Visio-*")) {
        removeFront(6);
    } else if (matches("* - Notepad")) {
        title[length - 10] = 0;
    }
}

}  // namespace

void CleanDocumentTitle(LPSTR title) { CleanDocumentTitleT(title); }
void CleanDocumentTitle(LPWSTR title) { CleanDocumentTitleT(title); }
BOOL WildcardMatch(LPCSTR pattern, LPCSTR text) { return WildcardMatchT(pattern, text); }
BOOL WildcardMatch(LPCWSTR pattern, LPCWSTR text) { return WildcardMatchT(pattern, text); }
