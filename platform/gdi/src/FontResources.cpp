// Font families for enumeration, and fonts added at run time: font files, resource
// files that name a font file, and font images in memory.
#include <win/file.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FontInstance.h"
#include <win/places.h>
#include "GdiObjects.h"

namespace orv::gdi {

namespace {

// A resource file written by CreateScalableFontResource: a first line that says what
// it is, then "hidden=0|1" and "file=<native path of the font file>".
constexpr char kResourceSignature[] = "Orbisk scalable font resource 1";
// Largest resource file accepted, in bytes. ReadResourceFile asks for one byte more than this, so
// a file of 16384 bytes passes while a longer one yields 16385 and is refused rather than read cut
// off.
constexpr size_t kResourceLimit = 16 * 1024;

// What a resource file says. Without a "hidden=1" line the font is not hidden; without a path
// ReadResourceFile returns false and its caller ignores the whole structure.
struct ResourceFile {
    bool hidden = false;
    std::string fontPath;
};

// Reads a resource file; false when the file is no resource file (it may be a font).
bool ReadResourceFile(const std::string& nativePath, ResourceFile& out) {
    // A file that cannot be opened counts as "no resource file"; AddResource then hands the path
    // itself to the catalog as a font file.
    int fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text(kResourceLimit + 1, '\0');
    ssize_t got = read(fd, text.data(), text.size());
    close(fd);
    if (got <= 0 || static_cast<size_t>(got) > kResourceLimit) return false;
    text.resize(static_cast<size_t>(got));
    // A backward search from position 0 can match only at the start, so this is a prefix test. The
    // newline belongs to it: a first line that goes on after the signature does not pass.
    if (text.rfind(std::string(kResourceSignature) + "\n", 0) != 0) return false;
    // sizeof counts the terminating zero, which makes up for the newline: the signature has 31
    // characters, the newline is at index 31, and reading goes on at 32, the start of the second
    // line.
    size_t at = sizeof(kResourceSignature);
    bool haveFile = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline. `at` then moves past the end of the text and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        // Only the exact text "hidden=1" hides the font; other values and unknown lines are
        // skipped without an error.
        if (line == "hidden=1") out.hidden = true;
        else if (line.rfind("file=", 0) == 0 && line.size() > 5) {
            // Five is the length of "file=", and the test above asks for more, so an empty path
            // does not count. If the line occurs twice, the later path replaces the earlier one.
            out.fontPath = line.substr(5);
            haveFile = true;
        }
    }
    return haveFile;
}

// Adds a font file directly, or through a resource file that names it, and returns the catalog's
// answer; the failures found here return 0 with the last error set. FR_PRIVATE is accepted, but
// only FR_NOT_ENUM changes what follows.
int AddResource(const std::u16string& windowsName, DWORD flags) {
    if (flags & ~DWORD(FR_PRIVATE | FR_NOT_ENUM)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string native;
    if (windowsName.empty() || !orv::ToNativePath(windowsName, native)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // The file itself must be readable, whether font or resource file. Testing it first gives the
    // caller the system's reason, which ReadResourceFile's plain false would lose.
    if (access(native.c_str(), R_OK) != 0) {
        orv::SetLastErrorFromErrno();
        return 0;
    }
    ResourceFile resource;
    std::string fontPath = native;
    bool hidden = (flags & FR_NOT_ENUM) != 0;
    // Hidden is the sum of both sources: the flag of the call or the line in the file is enough,
    // and neither can undo the other.
    if (ReadResourceFile(native, resource)) {
        fontPath = resource.fontPath;
        hidden = hidden || resource.hidden;
    }
    // The path the caller named goes in beside the font's own path. RemoveResource passes that
    // same path, so a font added through a resource file is removed by the name of the resource
    // file, not of the font.
    return FontCatalog::Instance().AddFile(native, fontPath, hidden);
}

// Looks the font up by its native path alone. The file is not opened here, so a resource file's
// content plays no part in the removal.
BOOL RemoveResource(const std::u16string& windowsName) {
    std::string native;
    if (windowsName.empty() || !orv::ToNativePath(windowsName, native)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return FontCatalog::Instance().RemoveFile(native) ? TRUE : FALSE;
}

// Writes the small text file that ReadResourceFile understands. All checks on names and on the
// font come before the file is created, so a refused call leaves nothing on disk.
BOOL CreateResource(DWORD hidden, const std::u16string& resourceFile, const std::u16string& fontFile,
                    const std::u16string& currentPath) {
    if (resourceFile.empty() || fontFile.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string fontName = fontFile;
    // The current path is put only before a bare file name: "a.ttf" with "C:\Fonts" becomes
    // "C:\Fonts\a.ttf". A name with a separator or a drive colon is taken as it stands.
    if (!currentPath.empty() && fontFile.find_first_of(u"\\/:") == std::u16string::npos) {
        fontName = currentPath;
        if (fontName.back() != u'\\' && fontName.back() != u'/') fontName += u'\\';
        fontName += fontFile;
    }
    std::string nativeFont, nativeResource;
    if (!orv::ToNativePath(fontName, nativeFont) || !orv::ToNativePath(resourceFile, nativeResource)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The format is one entry per line, so a newline inside the path would end the "file=" entry
    // early and the reader would get a shortened path.
    if (nativeFont.find('\n') != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // Only a font this process can take is worth a resource file.
    auto blob = FontBlob::MapFile(nativeFont);
    if (!blob) return FALSE;
    bool usable = false;
    // A font file can hold several faces; one that opens is enough, and the loop ends at the
    // first.
    for (int i = 0, n = FontFace::CountFaces(*blob); i < n && !usable; ++i) usable = FontFace::Open(blob, i, nullptr) != nullptr;
    if (!usable) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    const mode_t mode = orv::NewFileMode(nativeResource);
    // O_EXCL makes creation fail when the name exists, so an existing file is not overwritten;
    // that case is reported as ERROR_FILE_EXISTS below.
    int fd = open(nativeResource.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    // The mode given to open is cut by the process's umask, so it is set again on the descriptor.
    // This is skipped after a failed open, which keeps errno intact for the test that follows.
    if (fd >= 0) fchmod(fd, mode);
    if (fd < 0) {
        if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
        else orv::SetLastErrorFromErrno();
        return FALSE;
    }
    // The layout must match ReadResourceFile: signature line, hidden line, file line. Any nonzero
    // `hidden` is written as 1, the only value the reader recognises.
    std::string text = std::string(kResourceSignature) + "\nhidden=" + (hidden ? "1" : "0") + "\nfile=" + nativeFont + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // Kept now because close and unlink below may change errno before it is turned into a Windows
    // error.
    int saved = errno;
    // Some file systems report a failed write only on close, so its result counts too, unless the
    // write had failed already.
    if (close(fd) != 0 && written) {
        written = false;
        saved = errno;
    }
    if (!written) {
        // A partial file is removed; left in place it would also make the next attempt fail, since
        // creation demands a new name.
        unlink(nativeResource.c_str());
        SetLastError(orv::Win32ErrorFromErrno(saved));
        return FALSE;
    }
    return TRUE;
}

// Script names as reported in elfScript. A charset outside the list gives an empty name.
const char16_t* ScriptName(BYTE charset) {
    switch (charset) {
    case ANSI_CHARSET: return u"Western";
    case EASTEUROPE_CHARSET: return u"Central European";
    case RUSSIAN_CHARSET: return u"Cyrillic";
    case GREEK_CHARSET: return u"Greek";
    case TURKISH_CHARSET: return u"Turkish";
    case HEBREW_CHARSET: return u"Hebrew";
    case ARABIC_CHARSET: return u"Arabic";
    case BALTIC_CHARSET: return u"Baltic";
    case VIETNAMESE_CHARSET: return u"Vietnamese";
    case THAI_CHARSET: return u"Thai";
    case SHIFTJIS_CHARSET: return u"Japanese";
    case GB2312_CHARSET: return u"CHINESE_GB2312";
    case HANGUL_CHARSET: return u"Hangul";
    case CHINESEBIG5_CHARSET: return u"CHINESE_BIG5";
    case JOHAB_CHARSET: return u"Johab";
    case SYMBOL_CHARSET: return u"Symbol";
    default: return u"";
    }
}

// One reported font in wide form. Both enumeration calls work from a list of these copies, and the
// 8-bit one converts each just before its callback.
struct EnumItem {
    ENUMLOGFONTEXW logFont;
    NEWTEXTMETRICEXW metrics;
};

// Copies as much as fits and terminates it: a field of 32 takes at most 31 units. `size` must not
// be 0, since size - 1 would wrap around.
void CopyText(WCHAR* out, size_t size, const std::u16string& text) {
    size_t count = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), count * sizeof(WCHAR));
    out[count] = 0;
}

// The families (or, with a face name, the faces) and charsets an enumeration reports.
std::vector<EnumItem> CollectFonts(const LOGFONTW& filter) {
    // The face name may fill its whole array without a terminator, so its length is bounded by
    // LF_FACESIZE. An empty name asks for families, any other for the faces of that family.
    std::u16string wanted(filter.lfFaceName, u16nlen(filter.lfFaceName, LF_FACESIZE));
    std::vector<EnumItem> items;
    std::vector<std::pair<std::u16string, BYTE>> seen;
    auto faces = FontCatalog::Instance().EnumerableFaces();
    auto regularity = [](const FaceEntry& e) {
        // Distance from the upright regular face, lower being better. A bold upright face (700)
        // scores 300, a regular italic 1000, a regular face two width steps from normal 600; so
        // upright bold is preferred to regular italic.
        return std::abs(e.weight - FW_NORMAL) + (e.italic ? 1000 : 0) + 300 * std::abs(e.widthClass - 5);
    };
    // Groups the faces by family with the most regular first. The choice of a family's
    // representative below depends on this order; equal faces keep the catalog's order.
    std::stable_sort(faces.begin(), faces.end(), [&](const auto& a, const auto& b) {
        if (a->family != b->family) return a->family < b->family;
        return regularity(*a) < regularity(*b);
    });
    for (const auto& entry : faces) {
        if (!wanted.empty() && !EqualNoCase(entry->family, wanted)) continue;
        for (BYTE charset : KnownCharsets()) {
            if (!(entry->charsets & CharsetBit(charset))) continue;
            // DEFAULT_CHARSET in the filter lets all the face's charsets through; another value
            // keeps just that one.
            if (filter.lfCharSet != DEFAULT_CHARSET && filter.lfCharSet != charset) continue;
            if (wanted.empty()) {
                // One face stands for its family: the upright regular one if there is one.
                auto key = std::make_pair(entry->family, charset);
                // The key includes the charset, so a family appears once per charset. If its
                // regular face lacks Greek but the bold one has it, the bold face stands for the
                // family's Greek entry.
                if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
                seen.push_back(key);
            }
            EnumItem item{};
            LOGFONTW request{};
            // The face is realised at a fixed height of 16 with its own weight and slant, so the
            // reported pixel metrics describe that size and not one asked for in the filter.
            request.lfHeight = 16;
            request.lfWeight = entry->weight;
            request.lfItalic = entry->italic;
            request.lfCharSet = charset;
            FontInstance instance(request, FontMatch{entry->face, false, false});
            const TEXTMETRICW& tm = instance.MetricsW();
            LOGFONTW& lf = item.logFont.elfLogFont;
            lf.lfHeight = tm.tmHeight;
            lf.lfWidth = tm.tmAveCharWidth;
            lf.lfWeight = tm.tmWeight;
            lf.lfItalic = tm.tmItalic;
            // The charset of this entry, as for tmCharSet below, not the one the instance settled
            // on: the same face is listed once for each charset it covers.
            lf.lfCharSet = charset;
            lf.lfOutPrecision = OUT_STROKE_PRECIS;
            lf.lfClipPrecision = CLIP_STROKE_PRECIS;
            lf.lfQuality = DRAFT_QUALITY;
            lf.lfPitchAndFamily = static_cast<BYTE>((entry->face->IsFixedPitch() ? FIXED_PITCH : VARIABLE_PITCH) |
                                                    entry->face->Family());
            CopyText(lf.lfFaceName, LF_FACESIZE, entry->family);
            CopyText(item.logFont.elfFullName, LF_FULLFACESIZE, entry->face->Names().full);
            CopyText(item.logFont.elfStyle, LF_FACESIZE, entry->style);
            CopyText(item.logFont.elfScript, LF_FACESIZE, ScriptName(charset));
            NEWTEXTMETRICW& ntm = item.metrics.ntmTm;
            // NEWTEXTMETRICW begins with the members of TEXTMETRICW, so one copy fills them; the
            // ntm members after them are set one by one.
            std::memcpy(&ntm, &tm, sizeof(TEXTMETRICW));
            ntm.tmCharSet = charset;
            ntm.ntmFlags = (tm.tmItalic ? NTM_ITALIC : 0) | (tm.tmWeight >= FW_SEMIBOLD ? NTM_BOLD : 0);
            // Regular is reported only when neither italic nor bold is set; bold starts at
            // FW_SEMIBOLD (600).
            if (!ntm.ntmFlags) ntm.ntmFlags = NTM_REGULAR;
            const FontFace& face = *entry->face;
            // The next three values are in font units, unlike the pixel metrics copied above.
            ntm.ntmSizeEM = face.head.unitsPerEm;
            ntm.ntmCellHeight = static_cast<UINT>(face.AscentUnits() + face.DescentUnits());
            // A negative average width would turn into a huge number as UINT, so it is raised to
            // 0.
            ntm.ntmAvgWidth = static_cast<UINT>(std::max<int>(face.os2.xAvgCharWidth, 0));
            std::memcpy(item.metrics.ntmFontSig.fsUsb, face.os2.unicodeRange, sizeof(face.os2.unicodeRange));
            std::memcpy(item.metrics.ntmFontSig.fsCsb, face.os2.codePageRange, sizeof(face.os2.codePageRange));
            items.push_back(item);
        }
    }
    return items;
}

// The limit counts bytes after the conversion, which can be more than the UTF-16 units in a
// double-byte code page. The last byte is kept for the terminator, so `size` must not be 0.
void CopyAnsi(BYTE* out, size_t size, const WCHAR* text) {
    std::string narrow = orv::WideToAnsi(std::u16string(text, u16nlen(text, size)));
    size_t count = std::min(narrow.size(), size - 1);
    std::memcpy(out, narrow.data(), count);
    out[count] = 0;
}

}  // namespace

}  // namespace orv::gdi

using namespace orv::gdi;

int EnumFontFamiliesExW(HDC dc, LPLOGFONTW font, FONTENUMPROCW proc, LPARAM param, DWORD) {
    if (!HandleTable::Instance().FindDc(dc) || !font || !proc) {
        // A bad device context is reported before a missing pointer: ERROR_INVALID_PARAMETER means
        // that the handle was good.
        SetLastError(dc && HandleTable::Instance().FindDc(dc) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    std::vector<EnumItem> items;
    {
        // This call holds the lock only while it collects. The callbacks run on the copied list,
        // so they may add or remove fonts without disturbing the loop.
        std::lock_guard<std::recursive_mutex> guard(FontLock());
        items = CollectFonts(*font);
    }
    // What is returned when no font matches; otherwise the result is the last value of the
    // callback, 0 if it stopped the enumeration.
    int result = 1;
    for (const auto& item : items) {
        // The pointers lead into larger structures: for this font type a callback may cast them to
        // ENUMLOGFONTEXW and NEWTEXTMETRICEXW to reach the full name, style, script and signature.
        result = proc(&item.logFont.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&item.metrics), TRUETYPE_FONTTYPE,
                      param);
        if (result == 0) break;
    }
    return result;
}

// Reports bare family names without a device context. No font is realised for it, which spares the
// metrics work of CollectFonts. The callback's 0 stops it, as in the GDI calls.
int OrvEnumFontFamilyNames(int (*proc)(LPCWSTR family, LPARAM param), LPARAM param) {
    if (!proc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int result = 1;
    for (const std::u16string& family : FontCatalog::Instance().EnumerableFamilies())
        if ((result = proc(family.c_str(), param)) == 0) break;
    return result;
}

int EnumFontFamiliesExA(HDC dc, LPLOGFONTA font, FONTENUMPROCA proc, LPARAM param, DWORD) {
    if (!HandleTable::Instance().FindDc(dc) || !font || !proc) {
        SetLastError(dc && HandleTable::Instance().FindDc(dc) ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return 0;
    }
    LOGFONTW filter{};
    // The members before the face name are laid out alike in the 8-bit and wide structures, so
    // they are copied as one block; only the name needs converting.
    std::memcpy(&filter, font, offsetof(LOGFONTW, lfFaceName));
    std::u16string face = orv::AnsiToWide(std::string(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
    CopyText(filter.lfFaceName, LF_FACESIZE, face);
    std::vector<EnumItem> items;
    {
        std::lock_guard<std::recursive_mutex> guard(FontLock());
        items = CollectFonts(filter);
    }
    int result = 1;
    for (const auto& item : items) {
        ENUMLOGFONTEXA lf{};
        std::memcpy(&lf.elfLogFont, &item.logFont.elfLogFont, offsetof(LOGFONTA, lfFaceName));
        CopyAnsi(reinterpret_cast<BYTE*>(lf.elfLogFont.lfFaceName), LF_FACESIZE, item.logFont.elfLogFont.lfFaceName);
        CopyAnsi(lf.elfFullName, LF_FULLFACESIZE, item.logFont.elfFullName);
        CopyAnsi(lf.elfStyle, LF_FACESIZE, item.logFont.elfStyle);
        CopyAnsi(lf.elfScript, LF_FACESIZE, item.logFont.elfScript);
        NEWTEXTMETRICEXA tm{};
        const NEWTEXTMETRICW& w = item.metrics.ntmTm;
        // The layouts agree up to tmFirstChar, which is a byte here and a WCHAR in the wide form.
        // From there on the offsets differ, so the rest is copied member by member.
        std::memcpy(&tm.ntmTm, &w, offsetof(NEWTEXTMETRICA, tmFirstChar));
        // Values above a byte are capped, not cut: 0x2122 becomes 0xFF, where a plain cast would
        // give 0x22.
        tm.ntmTm.tmFirstChar = static_cast<BYTE>(std::min<WCHAR>(w.tmFirstChar, 0xFF));
        tm.ntmTm.tmLastChar = static_cast<BYTE>(std::min<WCHAR>(w.tmLastChar, 0xFF));
        tm.ntmTm.tmDefaultChar = static_cast<BYTE>(std::min<WCHAR>(w.tmDefaultChar, 0xFF));
        tm.ntmTm.tmBreakChar = static_cast<BYTE>(std::min<WCHAR>(w.tmBreakChar, 0xFF));
        tm.ntmTm.tmItalic = w.tmItalic;
        tm.ntmTm.tmUnderlined = w.tmUnderlined;
        tm.ntmTm.tmStruckOut = w.tmStruckOut;
        tm.ntmTm.tmPitchAndFamily = w.tmPitchAndFamily;
        tm.ntmTm.tmCharSet = w.tmCharSet;
        tm.ntmTm.ntmFlags = w.ntmFlags;
        tm.ntmTm.ntmSizeEM = w.ntmSizeEM;
        tm.ntmTm.ntmCellHeight = w.ntmCellHeight;
        tm.ntmTm.ntmAvgWidth = w.ntmAvgWidth;
        tm.ntmFontSig = item.metrics.ntmFontSig;
        result = proc(&lf.elfLogFont, reinterpret_cast<const TEXTMETRICA*>(&tm), TRUETYPE_FONTTYPE, param);
        if (result == 0) break;
    }
    return result;
}

// Two overloads let the 8-bit and wide entry points share one body. Null becomes an empty string:
// a missing name for the add and remove calls, an invalid parameter for a resource or font file
// name, and simply "no directory" for the current path.
static std::u16string Wide(LPCSTR text) { return text ? orv::AnsiToWide(text) : std::u16string(); }
static std::u16string Wide(LPCWSTR text) { return text ? std::u16string(text) : std::u16string(); }

int AddFontResourceExA(LPCSTR name, DWORD flags, LPVOID) { return AddResource(Wide(name), flags); }
int AddFontResourceExW(LPCWSTR name, DWORD flags, LPVOID) { return AddResource(Wide(name), flags); }

// Flags of 0 leave the font open to enumeration, unless its resource file hides it.
int AddFontResourceA(LPCSTR name) { return AddFontResourceExA(name, 0, nullptr); }
int AddFontResourceW(LPCWSTR name) { return AddFontResourceExW(name, 0, nullptr); }

// The flags are ignored on removal, because the path alone identifies the font.
BOOL RemoveFontResourceExA(LPCSTR name, DWORD, LPVOID) { return RemoveResource(Wide(name)); }
BOOL RemoveFontResourceExW(LPCWSTR name, DWORD, LPVOID) { return RemoveResource(Wide(name)); }
BOOL RemoveFontResourceA(LPCSTR name) { return RemoveFontResourceExA(name, 0, nullptr); }
BOOL RemoveFontResourceW(LPCWSTR name) { return RemoveFontResourceExW(name, 0, nullptr); }

// `fonts` is required since the catalog reports through it. The handle returned is what
// RemoveFontMemResourceEx takes; there is no path by which such a font could be removed.
HANDLE AddFontMemResourceEx(LPVOID data, DWORD size, LPVOID, DWORD* fonts) {
    if (!data || size == 0 || !fonts) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return FontCatalog::Instance().AddMemory(data, size, fonts);
}

BOOL RemoveFontMemResourceEx(HANDLE fonts) { return FontCatalog::Instance().RemoveMemory(fonts) ? TRUE : FALSE; }

BOOL CreateScalableFontResourceA(DWORD hidden, LPCSTR resourceFile, LPCSTR fontFile, LPCSTR currentPath) {
    return CreateResource(hidden, Wide(resourceFile), Wide(fontFile), Wide(currentPath));
}

BOOL CreateScalableFontResourceW(DWORD hidden, LPCWSTR resourceFile, LPCWSTR fontFile, LPCWSTR currentPath) {
    return CreateResource(hidden, Wide(resourceFile), Wide(fontFile), Wide(currentPath));
}
