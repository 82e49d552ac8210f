/*
 * Splits names such as \\server\share into the server and what follows it, for char and WCHAR
 * strings. FindServerEnd locates the backslash that ends the server, and the skipping, copying and
 * splitting functions build on that position. Pointers handed back lead into the caller's path and
 * live only as long as it does.
 */
#include "UncNames.h"

#include <algorithm>
#include <string>

namespace {

template <typename Char>
const Char* FindServerEnd(const Char* path) {
    if (!path || !path[0] || !path[1]) return nullptr;
    for (const Char* p = path + 2; *p; ++p) {
        if (*p == '\\') return p;
    }
    return nullptr;
}

template <typename Char>
const Char* SkipUncServerT(const Char* path) {
    if (!path) return nullptr;
    const Char* end = FindServerEnd(path);
    // Without a backslash after the server the result is the path's terminator, an empty string
    // rather than null.
    return end ? end + 1 : path + std::char_traits<Char>::length(path);
}

template <typename Char>
BOOL GetUncServerT(const Char* path, Char* output, int size, BOOL withBackslashes) {
    const Char* end = FindServerEnd(path);
    if (!end || !output || size < 0) return 0;
    const Char* start = withBackslashes ? path : path + 2;
    size_t length = static_cast<size_t>(end - start);
    // The size counts the terminator, and a server that does not fit is refused, not cut:
    // \\srv\share needs 4 units, or 6 with its backslashes.
    if (length + 1 > static_cast<size_t>(size)) return 0;
    std::copy(start, end, output);
    output[length] = 0;
    return 1;
}

template <typename Char>
BOOL SplitUncNameT(const Char* path, Char* server, int size, const Char** rest) {
    if (!GetUncServerT(path, server, size, FALSE)) return 0;
    const Char* after = SkipUncServerT(path);
    if (rest) *rest = after;
    return *after != 0;
}

}  // namespace

LPCSTR SkipUncServer(LPCSTR path) { return SkipUncServerT(path); }
LPCWSTR SkipUncServer(LPCWSTR path) { return SkipUncServerT(path); }
BOOL GetUncServer(LPCSTR path, LPSTR output, int size, BOOL withBackslashes) {
    return GetUncServerT(path, output, size, withBackslashes);
}
BOOL GetUncServer(LPCWSTR path, LPWSTR output, int size, BOOL withBackslashes) {
    return GetUncServerT(path, output, size, withBackslashes);
}
BOOL SplitUncName(LPCSTR path, LPSTR server, int size, LPCSTR* rest) { return SplitUncNameT(path, server, size, rest); }
BOOL SplitUncName(LPCWSTR path, LPWSTR server, int size, LPCWSTR* rest) {
    return SplitUncNameT(path, server, size, rest);
}
