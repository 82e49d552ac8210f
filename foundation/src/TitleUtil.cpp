/*
 * Turns document titles into usable file names and holds the wildcard matching this rests on.
 * MakeFileNameFromTitle first strips the decoration some programs put around a title, then
 * replaces unsafe characters, drops a registered extension and tidies the underscores.
 * FitFileNameToFolder can shorten a name so that folder, name and extension stay within MAX_PATH.
 * These two walk the text by whole characters, so that a trail byte of a double-byte code page is
 * not taken for punctuation.
 */
#include "TitleUtil.h"

#include <win/error.h>
#include <win/registry.h>
#include <win/wstring.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "CodePageText.h"
#include "CodePageWalk.h"
#include "ErrorReport.h"
#include "PathFunctions.h"
#include "StringIds.h"

using orv::code_page::DbcsCodePage;
using orv::code_page::ForEachChar;
using orv::code_page::ReplaceSingle;

namespace {

// Folds ASCII letters only: a byte above 127 may belong to a double-byte character and has to
// compare as it is.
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
            // After a mismatch the star swallows one more character and the rest of the pattern is
            // tried again. For "*ab" on "aab" the star first takes nothing, fails at the second
            // "a", then takes one "a" and matches.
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

// Edits in place and only shortens. The first case that fits is the sole one applied; other titles
// stay as they are.
template <typename Char>
void CleanDocumentTitleT(Char* title) {
    if (!title) return;
    auto matches = [title](const char* pattern) {
        // A pattern and its terminator must fit in these 32 units.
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
        // Cuts after the first " - ": in "Microsoft Word - a.doc" it stands at index 14, so 17
        // characters go and "a.doc" remains.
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

template <typename Char>
Char Lower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Compares whole names without regard to case: "con" and "COM1" are reserved, "com0", "com10" and
// "console" are not.
bool IsReservedDeviceName(const TCHAR* name) {
    auto startsWith = [name](const char* reserved) {
        for (size_t i = 0; reserved[i]; ++i) {
            if (Lower<TCHAR>(name[i]) != static_cast<TCHAR>(reserved[i])) return false;
        }
        return true;
    };
    size_t length = std::char_traits<TCHAR>::length(name);
    if (length == 3) {
        for (const char* reserved : {"con", "prn", "aux", "nul"}) {
            if (startsWith(reserved)) return true;
        }
    }
    return length == 4 && (startsWith("com") || startsWith("lpt")) && name[3] >= '1' && name[3] <= '9';
}

// A registered file type: HKEY_CLASSES_ROOT has a key for the extension.
bool IsRegisteredFileType(LPCTSTR extension) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, extension, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

void CleanDocumentTitle(LPSTR title) { CleanDocumentTitleT(title); }
void CleanDocumentTitle(LPWSTR title) { CleanDocumentTitleT(title); }
BOOL WildcardMatch(LPCSTR pattern, LPCSTR text) { return WildcardMatchT(pattern, text); }
BOOL WildcardMatch(LPCWSTR pattern, LPCWSTR text) { return WildcardMatchT(pattern, text); }

BOOL MakeFileNameFromTitle(LPCTSTR title, LPTSTR output) {
    // Written first, so that each return of 0 below leaves this default text in output, which must
    // hold MAX_PATH units.
    FormatResString(output, MAX_PATH, IDS_DOCUMENT);
    if (IsEmptyStr(title)) return 0;
    TCHAR name[MAX_PATH];
    StrCopyBounded(name, MAX_PATH, title);
    CleanDocumentTitle(name);
    if (!name[0]) return 0;
#ifdef UNICODE
    const UINT codePage = 0;
#else
    const UINT codePage = DbcsCodePage(CP_ACP);
#endif
    static const char kUnsafe[] = "\\/:*?<>|+\"\r\n";
    // Control characters are no part of a file name either.
    ForEachChar(name, codePage, [](TCHAR* p, size_t units) {
        if (units > 1) return;
        const unsigned c = static_cast<std::make_unsigned_t<TCHAR>>(*p);
        // The limit of 128 keeps the cast to char from turning a wide character into an unsafe
        // one: 0x013A would become 0x3A, the colon.
        if (c < 32 || (c < 128 && std::strchr(kUnsafe, static_cast<char>(c)))) *p = '_';
    });
    // The extension is looked for while its dot is still there. If ".2" is no registered type,
    // "v1.2" keeps it and becomes "v1_2".
    TCHAR* extension = const_cast<TCHAR*>(FindExtension(name));
    if (*extension && IsRegisteredFileType(extension)) *extension = 0;
    ReplaceSingle<TCHAR>(name, '.', '_', codePage);

    // Collapse runs of "_" and drop them at both ends, stepping over characters of several
    // bytes whose trail byte happens to be "_".
    TCHAR clean[MAX_PATH];
    // The result cannot outgrow name, as each underscore written stands for at least one that was
    // dropped.
    int length = 0;
    bool pendingUnderscore = false;
    ForEachChar(name, codePage, [&](TCHAR* p, size_t units) {
        if (units == 1 && *p == '_') {
            pendingUnderscore = length > 0;
            return;
        }
        if (pendingUnderscore) clean[length++] = '_';
        pendingUnderscore = false;
        for (size_t k = 0; k < units; ++k) clean[length++] = p[k];
    });
    clean[length] = 0;
    if (length == 0) return 0;
    // A device name would open the device rather than a file.
    if (IsReservedDeviceName(clean) && length + 1 < MAX_PATH) {
        clean[length++] = '_';
        clean[length] = 0;
    }
    StrCopyBounded(output, MAX_PATH, clean);
    return 1;
}

// Shortens name in place; the extension is only counted, not appended. On FALSE the name is
// unchanged.
BOOL FitFileNameToFolder(LPTSTR name, LPCTSTR folder, LPCTSTR extension) {
    if (!name) return FALSE;
    using Traits = std::char_traits<TCHAR>;
    const size_t folderLength = folder ? Traits::length(folder) : 0;
    const bool separated = folderLength > 0 && (folder[folderLength - 1] == '/' || folder[folderLength - 1] == '\\');
    const size_t used =
        folderLength + (folderLength > 0 && !separated ? 1 : 0) + (extension ? Traits::length(extension) : 0);
    if (used + 1 >= MAX_PATH) return FALSE;
    // One unit is kept for the terminator. With MAX_PATH at 260, folder "C:\jobs" and extension
    // ".tmp" use 7 + 1 + 4 = 12 units and leave 247.
    const size_t room = MAX_PATH - 1 - used;
    if (Traits::length(name) <= room) return TRUE;
#ifdef UNICODE
    const UINT codePage = 0;
#else
    const UINT codePage = DbcsCodePage(CP_ACP);
#endif
    // Up to the last whole character that fits, and not ending in what a cut leaves (a
    // space, a dot, a "_" of one unit: a trail byte of a double-byte character is none).
    size_t end = 0;
    bool full = false;
    ForEachChar(name, codePage, [&](TCHAR* p, size_t units) {
        const size_t at = static_cast<size_t>(p - name);
        full = full || at + units > room;
        // Moves end only past characters that may stand last, so inner dots and spaces survive:
        // with room for 6, "Plan . draft" becomes "Plan".
        if (!full && !(units == 1 && (*p == ' ' || *p == '.' || *p == '_'))) end = at + units;
    });
    if (end == 0) return FALSE;
    name[end] = 0;
    return TRUE;
}

// Lists each distinct title once, in order of first appearance, and skips empty ones. The
// comparison is exact, so titles that differ in case are both listed.
std::string QuotedTitles(const std::vector<std::string>& titles) {
    std::string text;
    std::vector<std::string> named;
    for (const std::string& title : titles) {
        if (title.empty() || std::find(named.begin(), named.end(), title) != named.end()) continue;
        named.push_back(title);
        text += (text.empty() ? "\"" : ", \"") + title + "\"";
    }
    return text;
}
