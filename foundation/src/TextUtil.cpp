/*
 * Copies, converts and takes apart 8-bit and wide text without splitting characters, and builds
 * file names, size texts and wide device records from it. The 8-bit side first resolves a code
 * page to a double-byte one or to 0, and the walkers use that number to tell lead bytes from
 * single ones. AnsiToWide and WideToAnsi convert into a temporary buffer in full and leave cutting
 * to the bounded copies. Buffer sizes count the terminator; returned lengths do not.
 */
#include "TextUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "ErrorReport.h"
#include "PathFunctions.h"
#include "TitleUtil.h"
#include "StringIds.h"

namespace {

// The code page whose lead bytes matter for 8-bit text, or 0 when bytes stand alone.
UINT DbcsCodePage(UINT codePage) {
    CPINFO info{};
    // CP_ACP is itself 0, which here means single-byte, so the real number must be fetched before
    // it is returned.
    if (codePage == CP_ACP) codePage = GetACP();
    return GetCPInfo(codePage, &info) && info.MaxCharSize > 1 ? codePage : 0;
}

// The test for 0 is needed because IsDBCSLeadByteEx takes 0 as the system's ANSI code page.
bool IsLead(UINT dbcsCodePage, char c) {
    return dbcsCodePage != 0 && IsDBCSLeadByteEx(dbcsCodePage, static_cast<BYTE>(c));
}

// Length of the longest prefix of text[0..length) that ends on a character boundary.
int WholeCharLength(const char* text, int length, UINT dbcsCodePage) {
    if (dbcsCodePage == 0) return length;
    // The walk starts at the front because a trail byte can have the value of a lead byte, so
    // looking back from the cut proves nothing. Two double-byte characters limited to 3 bytes give
    // 2, as the second would end at 4.
    int i = 0;
    while (i < length) {
        int step = IsLead(dbcsCodePage, text[i]) ? 2 : 1;
        if (i + step > length) break;
        i += step;
    }
    return i;
}

// Returns the bytes written without the terminator; a null source copies as empty text. memmove
// allows source and buffer to overlap.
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

template <typename Char>
Char Lower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Walks 8-bit text by characters on a double-byte system, by units otherwise; calls
// fn(position, isDoubleByte).
template <typename Fn>
void ForEachChar(char* text, UINT dbcsCodePage, Fn fn) {
    for (char* p = text; *p;) {
        // A lead byte right before the terminator counts as single; taking two bytes there would
        // carry the walk past the end of the text.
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
        // A trail byte may equal find, as 0x5C can in code page 932, and must stay because it is
        // half of another character.
        if (!doubleByte && *p == find) *p = replace;
    });
}

template <typename Char>
void EscapeKeyNameT(Char* output, int size, const Char* name, Char from, Char to, UINT dbcsCodePage) {
    if (!output || size < 1) return;
    StrCopyBounded(output, size, name);
    ReplaceSingle(output, from, to, dbcsCodePage);
}

template <typename Char>
BOOL IsUncPathT(const Char* path) {
    return path && path[0] == '\\' && path[1] == '\\';
}

template <typename Char>
const Char* FindServerEnd(const Char* path) {
    // Both units are tested so that path + 2 still lies within the string. Whether they are
    // backslashes is not checked here.
    if (!path || !path[0] || !path[1]) return nullptr;
    for (const Char* p = path + 2; *p; ++p) {
        if (*p == '\\') return p;
    }
    return nullptr;
}

// Returns a pointer into path, not a copy: "share" for "\\srv\share", or the terminator when no
// backslash follows the server. Only a null path gives null.
template <typename Char>
const Char* SkipUncServerT(const Char* path) {
    if (!path) return nullptr;
    const Char* end = FindServerEnd(path);
    return end ? end + 1 : path + std::char_traits<Char>::length(path);
}

template <typename Char>
BOOL GetUncServerT(const Char* path, Char* output, int size, BOOL withBackslashes) {
    const Char* end = FindServerEnd(path);
    if (!end || !output || size < 0) return 0;
    const Char* start = withBackslashes ? path : path + 2;
    size_t length = static_cast<size_t>(end - start);
    // A server name is not cut: if it does not fit, output stays untouched. "\\srv\share" needs a
    // size of 4, or 6 with the backslashes.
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
    // With nothing after the server's backslash the answer is 0, although server and rest have
    // been set. If the server could not be copied, rest is not written at all.
    return *after != 0;
}

template <typename Char>
int FormatDecimalTrimT(double value, int precision, Char* output, int size) {
    if (!output || size < 1) return 0;
    precision = std::clamp(precision, 0, 17);
    if (!std::isfinite(value)) value = 0;
    char text[NUMBER_TEXT_SIZE + 20];
    auto [end, ec] = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, precision);
    if (ec != std::errc()) {
        output[0] = 0;
        return 0;
    }
    // Without decimals there is no point to stop at, and trimming would turn 100 into 1. With
    // precision 3, 12.500 becomes 12.5 and 3.000 becomes 3.
    if (precision > 0) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    int length = static_cast<int>(end - text);
    // A shortened number would read as a different value, so one that does not fit gives empty
    // output and 0.
    if (length + 1 > size) {
        output[0] = 0;
        return 0;
    }
    std::copy(text, end, output);
    output[length] = 0;
    return length;
}

// Compares the whole name, ignoring ASCII case: "con" and "COM1" are reserved, "cons" and "com0"
// are not.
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

BOOL IsDbcsSystem() { return DbcsCodePage(CP_ACP) != 0; }

BOOL IsEmptyStr(LPCSTR text) { return !text || !text[0]; }
BOOL IsEmptyStr(LPCWSTR text) { return !text || !text[0]; }

int StrCopyBounded(LPSTR buffer, int size, LPCSTR source) {
    return CopyBoundedCp(buffer, size, source, DbcsCodePage(CP_ACP));
}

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

// Position and remaining move together, and remaining goes on counting the terminator: 10 becomes
// 7 after "abc", and the next call overwrites that terminator. Text that does not fit is cut
// without notice to the caller.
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
    // The extra zeroed unit leaves a place for the terminator when the conversion fails, so a
    // failure yields empty text.
    std::vector<WCHAR> all(std::max(needed, 0) + 1, 0);
    int n = needed > 0 ? MultiByteToWideChar(codePage, 0, text ? text : "", -1, all.data(), needed) : 0;
    all[std::max(n, 0)] = 0;
    return StrCopyBoundedW(output, size, all.data());
}

int WideToAnsi(LPSTR output, int size, LPCWSTR text, UINT codePage) {
    if (!output || size <= 0) return 0;
    int needed = WideCharToMultiByte(codePage, 0, text ? text : u"", -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> all(std::max(needed, 0) + 1, 0);
    int n = needed > 0 ? WideCharToMultiByte(codePage, 0, text ? text : u"", -1, all.data(), needed, nullptr, nullptr)
                       : 0;
    all[std::max(n, 0)] = 0;
    // The bytes are now in codePage, which need not be the system's, so that page decides where a
    // cut may fall.
    return CopyBoundedCp(output, size, all.data(), DbcsCodePage(codePage));
}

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
    // Only a walk from the start tells lead from trail bytes. A pair is packed as lead * 256 +
    // trail, so 0x82 0xA0 gives 33440, with the offset at its lead byte; a lead byte at the very
    // end counts as single.
    int i = 0, last = 0, value = 0;
    while (i < length) {
        BYTE b = static_cast<BYTE>(text[i]);
        last = i;
        if (IsDBCSLeadByteEx(codePage, b) && i + 1 < length) {
            value = b * 256 + static_cast<BYTE>(text[i + 1]);
            i += 2;
        } else {
            value = b;
            ++i;
        }
    }
    if (offset) *offset = last;
    return value;
}

UINT WideCharToDbcs(WCHAR character, UINT codePage) {
    char bytes[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage, 0, &character, 1, bytes, sizeof(bytes), nullptr, &usedDefault);
    // A used default character means the code page has no counterpart; 0 reports that instead of
    // passing on the substitute.
    if (n <= 0 || usedDefault) return 0;
    if (n == 1) return static_cast<BYTE>(bytes[0]);
    return static_cast<BYTE>(bytes[0]) * 256u + static_cast<BYTE>(bytes[1]);
}

UINT CharsetToCodePage(UINT charset) {
    // Character sets 0 to 2 (ANSI, default, symbol) give 0, which is CP_ACP, so conversions then
    // use the system's code page.
    if (charset <= SYMBOL_CHARSET) return 0;
    CHARSETINFO info{};
    // With TCI_SRCCHARSET the first argument carries the character set value itself, not an
    // address.
    if (!TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(charset)), &info, TCI_SRCCHARSET))
        return 0;
    return info.ciACP;
}

int CountChar(LPCSTR text, int length, char byte, BOOL dbcs) {
    if (!text) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    UINT codePage = dbcs ? DbcsCodePage(CP_ACP) : 0;
    int count = 0;
    for (int i = 0; i < length;) {
        // A pair is skipped whole, so a trail byte equal to the wanted byte is not counted.
        if (IsLead(codePage, text[i]) && i + 1 < length) {
            i += 2;
            continue;
        }
        if (text[i] == byte) ++count;
        ++i;
    }
    return count;
}

int CountWord(const WORD* values, int count, WORD value) {
    int n = 0;
    for (int i = 0; i < count; ++i) n += values[i] == value;
    return n;
}

// Returns a calloc block that the caller must release with free, or null if the source is null or
// too short or memory runs out. The source must really hold dmSize plus dmDriverExtra bytes.
DEVMODEW* DevModeAToW(const DEVMODEA* source) {
    if (!source) return nullptr;
    // The public part up to and including dmDriverExtra is every DEVMODE's; what follows
    // is read only as far as the record's own size reaches.
    const size_t sourceSize = source->dmSize;
    if (sourceSize < offsetof(DEVMODEA, dmFields)) return nullptr;
    const size_t extra = source->dmDriverExtra;
    // The zero fill matters: fields that a shorter source record lacks stay 0.
    auto* target = static_cast<DEVMODEW*>(std::calloc(1, sizeof(DEVMODEW) + extra));
    if (!target) return nullptr;
    const BYTE* from = reinterpret_cast<const BYTE*>(source);
    BYTE* to = reinterpret_cast<BYTE*>(target);

    // The name may fill its field without a terminator; the spare byte supplies one.
    char name[CCHDEVICENAME + 1] = {};
    std::memcpy(name, source->dmDeviceName, CCHDEVICENAME);
    AnsiToWide(target->dmDeviceName, CCHDEVICENAME, name);

    auto copyRange = [&](size_t sourceStart, size_t targetStart, size_t length) {
        if (sourceStart >= sourceSize) return;
        std::memcpy(to + targetStart, from + sourceStart, std::min(length, sourceSize - sourceStart));
    };
    // Between the two names both records have the same layout. Only the character width of the
    // names shifts the offsets, so this part can be copied as bytes.
    const size_t middle = offsetof(DEVMODEA, dmFormName) - offsetof(DEVMODEA, dmSpecVersion);
    copyRange(offsetof(DEVMODEA, dmSpecVersion), offsetof(DEVMODEW, dmSpecVersion), middle);
    if (sourceSize >= offsetof(DEVMODEA, dmLogPixels)) {
        char form[CCHFORMNAME + 1] = {};
        std::memcpy(form, source->dmFormName, CCHFORMNAME);
        AnsiToWide(target->dmFormName, CCHFORMNAME, form);
    }
    const size_t tail = sizeof(DEVMODEA) - offsetof(DEVMODEA, dmLogPixels);
    copyRange(offsetof(DEVMODEA, dmLogPixels), offsetof(DEVMODEW, dmLogPixels), tail);
    // This must follow the copies, as the first range brought along the source's own dmSize.
    target->dmSize = sizeof(DEVMODEW);
    target->dmDriverExtra = static_cast<WORD>(extra);
    // Private driver data starts where the source's dmSize ends, which need not be
    // sizeof(DEVMODEA), and has to follow the full wide record in the target.
    std::memcpy(to + sizeof(DEVMODEW), from + sourceSize, extra);
    return target;
}

// The fields before the face name are alike in both structures and are copied as bytes. The name
// is converted with the code page of the font's character set, not simply the system's.
void LogFontAToW(const LOGFONTA* source, LOGFONTW* target) {
    std::memcpy(target, source, offsetof(LOGFONTA, lfFaceName));
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, source->lfFaceName, LF_FACESIZE);
    AnsiToWide(target->lfFaceName, LF_FACESIZE, face, CharsetToCodePage(source->lfCharSet));
}

void LogFontWToA(const LOGFONTW* source, LOGFONTA* target) {
    std::memcpy(target, source, offsetof(LOGFONTW, lfFaceName));
    WCHAR face[LF_FACESIZE + 1] = {};
    std::memcpy(face, source->lfFaceName, sizeof(source->lfFaceName));
    WideToAnsi(target->lfFaceName, LF_FACESIZE, face, CharsetToCodePage(source->lfCharSet));
}

// A backslash separates levels in a registry path, so a key name cannot contain one and gets
// commas instead.
void EscapeKeyName(LPSTR output, int size, LPCSTR name) {
    EscapeKeyNameT(output, size, name, '\\', ',', DbcsCodePage(CP_ACP));
}
void EscapeKeyName(LPWSTR output, int size, LPCWSTR name) { EscapeKeyNameT<WCHAR>(output, size, name, '\\', ',', 0); }
// No code page is needed on the way back: a comma, 0x2C, lies below the trail bytes of the Windows
// double-byte code pages. A comma the name had before escaping also comes back as a backslash.
void UnescapeKeyName(LPSTR output, int size, LPCSTR keyName) { EscapeKeyNameT(output, size, keyName, ',', '\\', 0); }
void UnescapeKeyName(LPWSTR output, int size, LPCWSTR keyName) {
    EscapeKeyNameT<WCHAR>(output, size, keyName, ',', '\\', 0);
}

BOOL IsUncPath(LPCSTR path) { return IsUncPathT(path); }
BOOL IsUncPath(LPCWSTR path) { return IsUncPathT(path); }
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

int FormatDecimalTrim(double value, int precision, LPSTR output, int size) {
    return FormatDecimalTrimT(value, precision, output, size);
}
int FormatDecimalTrim(double value, int precision, LPWSTR output, int size) {
    return FormatDecimalTrimT(value, precision, output, size);
}

// The output buffer must hold 80 characters.
void FormatByteSize(ULONGLONG bytes, LPTSTR output) {
    // Units are thousands, rounded to the nearest, but anything above zero shows at least 1: 1
    // byte gives 1, 1499 gives 1 and 1500 gives 2.
    ULONGLONG kilobytes = bytes == 0 ? 0 : std::max<ULONGLONG>(1, (bytes + 500) / 1000);
    char number[48];
    UINT id = IDS_SIZE_KB;
    if (kilobytes < 1000) {
        std::snprintf(number, sizeof(number), "%llu", static_cast<unsigned long long>(kilobytes));
    } else {
        // The single decimal is cut, not rounded: 1250 kilobytes give 1.2.
        std::snprintf(number, sizeof(number), "%llu.%llu", static_cast<unsigned long long>(kilobytes / 1000),
                      static_cast<unsigned long long>(kilobytes % 1000 / 100));
        id = IDS_SIZE_MB;
    }
    TCHAR text[48];
    for (int i = 0; (text[i] = static_cast<TCHAR>(number[i])) != 0; ++i) {
    }
    FormatResString(output, 80, id, text);
}

CString FormatByteSizeString(ULONGLONG bytes) {
    TCHAR text[80];
    FormatByteSize(bytes, text);
    return text;
}

BOOL MakeFileNameFromTitle(LPCTSTR title, LPTSTR output) {
    // The default name is written first, so each return of 0 below leaves it in output, which must
    // hold MAX_PATH characters.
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
    ForEachChar(name, codePage, [](TCHAR* p, bool doubleByte) {
        if (doubleByte) return;
        // Unsigned, because a negative char would pass as a control character. The limit of 128
        // below keeps a wide unit such as 0x0122 from narrowing to 0x22, a quotation mark.
        const unsigned c = static_cast<std::make_unsigned_t<TCHAR>>(*p);
        if (c < 32 || (c < 128 && std::strchr(kUnsafe, static_cast<char>(c)))) *p = '_';
    });
    // This must come before dots are replaced. If .doc is registered, "report.doc" becomes
    // "report"; if .2 is not, "v1.2" keeps its ending and turns into "v1_2".
    TCHAR* extension = const_cast<TCHAR*>(FindExtension(name));
    if (*extension && IsRegisteredFileType(extension)) *extension = 0;
    ReplaceSingle<TCHAR>(name, '.', '_', codePage);

    // Collapse runs of "_" and drop them at both ends, stepping over double-byte
    // characters whose trail byte happens to be "_".
    TCHAR clean[MAX_PATH];
    // An underscore is only noted and gets written when another character follows, so "__a__b_"
    // becomes "a_b". The result cannot outgrow name, as each underscore written stands for at
    // least one read.
    int length = 0;
    bool pendingUnderscore = false;
    ForEachChar(name, codePage, [&](TCHAR* p, bool doubleByte) {
        if (!doubleByte && *p == '_') {
            pendingUnderscore = length > 0;
            return;
        }
        if (pendingUnderscore) clean[length++] = '_';
        pendingUnderscore = false;
        clean[length++] = p[0];
        if (doubleByte) clean[length++] = p[1];
    });
    clean[length] = 0;
    if (length == 0) return 0;
    // A device name would open the device rather than a file.
    if (IsReservedDeviceName(clean) && length + 1 < MAX_PATH) {
        // "con" becomes "con_"; the length test above keeps room for the added character and the
        // terminator.
        clean[length++] = '_';
        clean[length] = 0;
    }
    StrCopyBounded(output, MAX_PATH, clean);
    return 1;
}
