// Short path names. This file system keeps no 8.3 names, so an existing path is its own
// short form, as on a Windows volume with short names switched off.
#include <windows.h>

#include <algorithm>
#include <string>

template <typename Ch>
static DWORD ShortPathName(const Ch* longPath, Ch* shortPath, DWORD size) {
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    DWORD attributes;
    if constexpr (sizeof(Ch) == 1) attributes = GetFileAttributesA(longPath);
    else attributes = GetFileAttributesW(longPath);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    std::basic_string<Ch> result = longPath;
    if (!shortPath || result.size() >= size) return static_cast<DWORD>(result.size() + 1);
    std::copy(result.begin(), result.end(), shortPath);
    shortPath[result.size()] = 0;
    return static_cast<DWORD>(result.size());
}

DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD size) {
    return ShortPathName(longPath, shortPath, size);
}
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD size) {
    return ShortPathName(longPath, shortPath, size);
}
