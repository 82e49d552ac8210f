// Short path names. This file system keeps no 8.3 names: a name the ANSI code page can
// hold is its own short form, and a name it cannot hold gets an alias made from the
// name's ASCII letters, a digest of the whole name and "~N" (N counts siblings with the
// same stem), with up to three letters of its extension.
#include "ShortNames.h"

#include <win/error.h>
#include <win/file.h>
#include <win/codepage.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace orv {
namespace {

// Lowercase fails this test, so a character has to go through Upper first. Bytes of a multi-byte
// UTF-8 character fail too, which keeps aliases pure ASCII.
bool IsAliasChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Skips unusable characters instead of replacing them, so the result may be shorter than `most` or
// empty: "a b.c" with most 2 gives "AB".
std::string AliasLetters(const std::string& text, size_t most) {
    std::string out;
    for (char c : text) {
        c = Upper(c);
        if (IsAliasChar(c) && out.size() < most) out += c;
    }
    return out;
}

// The stem without "~N": two letters of the name and four hexadecimal digits of its digest.
std::string AliasStem(const std::string& name, std::string& extension) {
    size_t dot = name.rfind('.');
    // The last dot starts the extension, but a leading dot does not: ".x" has no extension and,
    // with nothing before the dot, a stem of digits alone. "docx" is cut to "DOC".
    extension = dot == std::string::npos || dot == 0 ? std::string() : AliasLetters(name.substr(dot + 1), 3);
    // FNV-1a over the bytes of the whole name, extension included, folded to 16 bits. Changing it
    // changes every alias handed out before.
    unsigned hash = 2166136261u;
    for (unsigned char c : name) hash = (hash ^ c) * 16777619u;
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04X", (hash ^ (hash >> 16)) & 0xFFFF);
    return AliasLetters(name.substr(0, dot), 2) + digits;
}

std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.empty() ? "/" : folder.c_str())) {
        while (dirent* e = readdir(dir)) names.push_back(e->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order, and Alias numbers names by position, so without the sort the
    // same folder could yield different numbers.
    std::sort(names.begin(), names.end());
    return names;
}

// The number is one plus the colliding siblings sorted before the name: of two names with one
// stem, the first gets "~1", the second "~2". It is worked out from the folder's present entries
// on each call and stored nowhere.
std::string Alias(const std::string& name, const std::vector<std::string>& siblings) {
    std::string extension;
    std::string stem = AliasStem(name, extension);
    int number = 1;
    for (const auto& other : siblings) {
        if (other == name) break;
        std::string otherExtension;
        // Only names that need an alias count. Extensions are not compared, so equal stems get
        // different numbers even when their extensions differ.
        if (!FitsAnsiCodePage(other) && AliasStem(other, otherExtension) == stem) ++number;
    }
    std::string alias = stem + "~" + std::to_string(number);
    if (!extension.empty()) alias += "." + extension;
    return alias;
}

bool SameAlias(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

bool FitsAnsiCodePage(const std::string& utf8) {
    // A character the code page lacks is lost or substituted on the way to ANSI, so the text that
    // comes back differs.
    std::u16string wide = Utf8ToWide(utf8);
    return AnsiToWide(WideToAnsi(wide)) == wide;
}

std::string ShortAlias(const std::string& nativeFolder, const std::string& name) {
    if (FitsAnsiCodePage(name)) return name;
    return Alias(name, Entries(nativeFolder));
}

// An alias cannot be reversed, so each entry's alias is computed and compared. `name` is left
// untouched when nothing matches.
bool ResolveShortAlias(const std::string& nativeFolder, const std::string& alias, std::string& name) {
    if (alias.find('~') == std::string::npos) return false;
    std::vector<std::string> entries = Entries(nativeFolder);
    for (const auto& entry : entries) {
        if (!FitsAnsiCodePage(entry) && SameAlias(Alias(entry, entries), alias)) {
            name = entry;
            return true;
        }
    }
    return false;
}

std::string ResolveShortAliases(const std::string& base, const std::vector<std::string>& parts) {
    std::string plain = base;
    bool alias = false;
    for (const auto& part : parts) {
        plain += "/" + part;
        alias = alias || part.find('~') != std::string::npos;
    }
    // A path that exists as written wins, so a real name containing "~" is not taken for an alias.
    if (!alias || access(plain.c_str(), F_OK) == 0) return plain;
    std::string path = base;
    for (const auto& part : parts) {
        std::string candidate = path + "/" + part;
        std::string name;
        // Only a component missing on disk is looked up, in the folder resolved so far. One that
        // matches nothing stays as given, leaving a path that does not exist.
        if (access(candidate.c_str(), F_OK) != 0 && ResolveShortAlias(path.empty() ? "/" : path, part, name))
            candidate = path + "/" + name;
        path = candidate;
    }
    return path;
}

std::string ShortenForAnsi(const std::string& nativeAbsolute, const std::string& windowsUtf8) {
    if (FitsAnsiCodePage(windowsUtf8)) return windowsUtf8;
    // The Windows path's last components are the native path's last components.
    std::vector<std::string> native;
    for (size_t i = 0; i < nativeAbsolute.size();) {
        size_t next = nativeAbsolute.find('/', i);
        if (next == std::string::npos) next = nativeAbsolute.size();
        if (next > i) native.push_back(nativeAbsolute.substr(i, next - i));
        i = next + 1;
    }
    std::string result = windowsUtf8;
    size_t end = result.size();
    // Going from the last component to the first keeps `end` valid, since a replacement only moves
    // text to its right. The walk stops where the two paths differ, such as at the drive.
    for (size_t k = native.size(); k-- > 0;) {
        size_t slash = result.rfind('\\', end == 0 ? 0 : end - 1);
        if (slash == std::string::npos || result.substr(slash + 1, end - slash - 1) != native[k]) break;
        if (!FitsAnsiCodePage(native[k])) {
            std::string folder;
            // Built from real names, not aliases, because ShortAlias reads this folder from disk.
            for (size_t j = 0; j < k; ++j) folder += "/" + native[j];
            std::string alias = ShortAlias(folder, native[k]);
            result.replace(slash + 1, end - slash - 1, alias);
        }
        end = slash;
    }
    return result;
}

}  // namespace orv

template <typename Ch>
static DWORD ShortPathName(const Ch* longPath, Ch* shortPath, DWORD size) {
    if (!longPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string native;
    bool mapped = orv::ToNativePath(std::basic_string<Ch>(longPath), native);
    DWORD attributes;
    if constexpr (sizeof(Ch) == 1) attributes = GetFileAttributesA(longPath);
    else attributes = GetFileAttributesW(longPath);
    if (!mapped || attributes == INVALID_FILE_ATTRIBUTES) return 0;
    std::basic_string<Ch> result;
    if constexpr (sizeof(Ch) == 1) result = orv::ToWindowsPath(native);
    else result = orv::Utf8ToWide(orv::ShortenForAnsi(native, orv::WideToUtf8(orv::ToWindowsPathW(native))));
    // A missing or small buffer gets the size needed with the terminator, success the length
    // without it: ten characters return 11 for size 10, and 10 for size 11.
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
