// The Windows release the platform presents, its folders, locale and system libraries.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mutex;
orv::WindowsVersion g_version;

const DWORD kVersionMagic = 0x5656524F;  // "ORVV"
const size_t kVersionBlockSize = sizeof(DWORD) + sizeof(VS_FIXEDFILEINFO);

struct LanguageName {
    WORD primary;
    const char* name;
};

const LanguageName kLanguages[] = {
    {0x01, "Arabic"},  {0x04, "Chinese"},    {0x05, "Czech"},   {0x06, "Danish"},    {0x07, "German"},
    {0x08, "Greek"},   {0x09, "English"},    {0x0a, "Spanish"}, {0x0b, "Finnish"},   {0x0c, "French"},
    {0x0d, "Hebrew"},  {0x0e, "Hungarian"},  {0x10, "Italian"}, {0x11, "Japanese"},  {0x12, "Korean"},
    {0x13, "Dutch"},   {0x14, "Norwegian"},  {0x15, "Polish"},  {0x16, "Portuguese"}, {0x19, "Russian"},
    {0x1d, "Swedish"}, {0x1e, "Thai"},       {0x1f, "Turkish"}, {0x2a, "Vietnamese"},
};

std::string WindowsDirectory() { return "C:\\Windows"; }

std::string SystemDirectory(const orv::WindowsVersion& v) {
    return v.platformId == VER_PLATFORM_WIN32_WINDOWS ? "C:\\Windows\\System" : "C:\\Windows\\System32";
}

template <typename Char>
UINT CopyOut(const std::string& text, Char* buffer, UINT size) {
    if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    buffer[text.size()] = 0;
    return static_cast<UINT>(text.size());
}

template <typename Info>
BOOL FillVersion(Info* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(Info)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    orv::WindowsVersion v = orv::GetWindowsVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.platformId == VER_PLATFORM_WIN32_WINDOWS
                              ? (v.major << 24 | v.minor << 16 | (v.build & 0xFFFF))
                              : v.build;
    info->dwPlatformId = v.platformId;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    CopyOut(v.servicePack.substr(0, 127), info->szCSDVersion, 128);
    return TRUE;
}

bool LocaleText(LCID locale, DWORD type, std::string& text) {
    (void)locale;  // one locale serves the system and the user
    LANGID language = orv::GetWindowsVersion().systemLanguage;
    char buffer[16];
    switch (type) {
    case LOCALE_SENGLANGUAGE:
        for (const LanguageName& l : kLanguages) {
            if (l.primary == PRIMARYLANGID(language)) {
                text = l.name;
                return true;
            }
        }
        return false;
    case LOCALE_IDEFAULTLANGUAGE:
        std::snprintf(buffer, sizeof(buffer), "%04x", language);
        text = buffer;
        return true;
    case LOCALE_IDEFAULTANSICODEPAGE:
        text = std::to_string(GetACP());
        return true;
    default:
        return false;
    }
}

template <typename Char>
int GetLocaleInfoT(LCID locale, DWORD type, Char* data, int size) {
    std::string text;
    if (!LocaleText(locale, type, text)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (!data || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    CopyOut(text, data, static_cast<UINT>(size));
    return needed;
}

// The product version of a system library, 0 when the path names none or it has no
// version resource.
DWORD SystemLibraryVersion(const std::string& path) {
    orv::WindowsVersion v = orv::GetWindowsVersion();
    std::string folder = SystemDirectory(v) + "\\";
    if (path.size() <= folder.size() || strncasecmp(path.c_str(), folder.c_str(), folder.size()) != 0) return 0;
    const char* name = path.c_str() + folder.size();
    for (const char* library : {"user32.dll", "kernel32.dll", "gdi32.dll"}) {
        if (strcasecmp(name, library) == 0) return DWORD(v.user32Major) << 16 | v.user32Minor;
    }
    return 0;
}

std::string Narrow(LPCWSTR text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

DWORD VersionInfoSize(const std::string& path, LPDWORD handle) {
    if (handle) *handle = 0;
    if (SystemLibraryVersion(path) == 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(kVersionBlockSize);
}

BOOL VersionInfo(const std::string& path, DWORD size, LPVOID data) {
    DWORD version = SystemLibraryVersion(path);
    if (version == 0) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    if (!data || size < kVersionBlockSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    orv::WindowsVersion v = orv::GetWindowsVersion();
    VS_FIXEDFILEINFO info{};
    info.dwSignature = 0xFEEF04BD;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = info.dwProductVersionMS = version;
    info.dwFileVersionLS = info.dwProductVersionLS = v.build << 16;
    info.dwFileOS = v.platformId == VER_PLATFORM_WIN32_NT ? 0x00040004 : 0x00000004;
    info.dwFileType = 2;  // a library
    std::memcpy(data, &kVersionMagic, sizeof(DWORD));
    std::memcpy(static_cast<BYTE*>(data) + sizeof(DWORD), &info, sizeof(info));
    return TRUE;
}

BOOL QueryValue(LPCVOID block, bool root, LPVOID* value, UINT* length) {
    DWORD magic = 0;
    if (block) std::memcpy(&magic, block, sizeof(magic));
    if (magic != kVersionMagic || !root || !value) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *value = const_cast<BYTE*>(static_cast<const BYTE*>(block) + sizeof(DWORD));
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

}  // namespace

namespace orv {
void SetWindowsVersion(const WindowsVersion& version) {
    std::lock_guard lock(g_mutex);
    g_version = version;
}
void ResetWindowsVersion() { SetWindowsVersion(WindowsVersion{}); }
WindowsVersion GetWindowsVersion() {
    std::lock_guard lock(g_mutex);
    return g_version;
}
}  // namespace orv

BOOL GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion(info); }
BOOL GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion(info); }

DWORD GetVersion() {
    orv::WindowsVersion v = orv::GetWindowsVersion();
    DWORD version = (v.major & 0xFF) | (v.minor & 0xFF) << 8;
    if (v.platformId == VER_PLATFORM_WIN32_NT) return version | (v.build & 0x7FFF) << 16;
    return version | 0x80000000u;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(SystemDirectory(orv::GetWindowsVersion()), buffer, size); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(SystemDirectory(orv::GetWindowsVersion()), buffer, size); }
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut(WindowsDirectory(), buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(WindowsDirectory(), buffer, size); }

int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size) { return GetLocaleInfoT(locale, type, data, size); }
int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size) { return GetLocaleInfoT(locale, type, data, size); }
LANGID GetSystemDefaultLangID() { return orv::GetWindowsVersion().systemLanguage; }
LANGID GetUserDefaultLangID() { return orv::GetWindowsVersion().systemLanguage; }

DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) { return VersionInfoSize(path ? path : "", handle); }
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) { return VersionInfoSize(Narrow(path), handle); }
BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) { return VersionInfo(path ? path : "", size, data); }
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) { return VersionInfo(Narrow(path), size, data); }
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    return QueryValue(block, subBlock && std::strcmp(subBlock, "\\") == 0, value, length);
}
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length) {
    return QueryValue(block, subBlock && subBlock[0] == u'\\' && subBlock[1] == 0, value, length);
}
