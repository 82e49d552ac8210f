#include "OsLevels.h"

#include <win/wstring.h>
#include <win/version.h>

#include <cstdio>

namespace {

// The product version of the system's user32.dll, 0 when it has none.
DWORD User32ProductVersion() {
    TCHAR path[MAX_PATH];
    UINT n = GetSystemDirectory(path, MAX_PATH);
    if (n == 0 || n + 12 >= MAX_PATH) return 0;
    lstrcat(path, TEXT("\\user32.dll"));
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSize(path, &handle);
    if (size == 0) return 0;
    BYTE* block = new BYTE[size];
    DWORD version = 0;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (GetFileVersionInfo(path, handle, size, block) &&
        VerQueryValue(block, TEXT("\\"), reinterpret_cast<LPVOID*>(&info), &length) && length >= sizeof(*info)) {
        version = info->dwProductVersionMS;
    }
    delete[] block;
    return version;
}

// NT level 4 spans every release after XP; 5.2 keeps the system's own name.
const char* LaterNtName(WORD major, WORD minor) {
    if (major == 5) return "Windows 2003 Server";
    if (major == 6 && minor == 0) return "Windows Vista";
    if (major == 6 && minor == 1) return "Windows 7";
    if (major == 6 && minor == 2) return "Windows 8";
    if (major == 6 && minor == 3) return "Windows 8.1";
    return nullptr;
}

}  // namespace

void GetOsVersion(int* level9x, int* levelNT, WORD* major, WORD* minor) {
    *level9x = *levelNT = 0;
    if (major) *major = 0;
    if (minor) *minor = 0;
    OSVERSIONINFO info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionEx(&info)) return;
    DWORD user32 = User32ProductVersion();
    if (HIWORD(user32) != 0 || LOWORD(user32) != 0) {
        info.dwMajorVersion = HIWORD(user32);
        info.dwMinorVersion = LOWORD(user32);
    }
    const DWORD ma = info.dwMajorVersion, mi = info.dwMinorVersion;
    if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        if (ma < 4 || (ma == 4 && mi == 0)) *level9x = 1;
        else if (ma == 4 && mi < 90) *level9x = 2;
        else *level9x = 3;
    } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        if (ma <= 4) *levelNT = 1;
        else if (ma == 5 && mi == 0) *levelNT = 2;
        else if (ma == 5 && mi == 1) *levelNT = 3;
        else *levelNT = 4;
    } else {
        return;
    }
    if (major) *major = static_cast<WORD>(ma);
    if (minor) *minor = static_cast<WORD>(mi);
}

int GetOsDisplayName(LPTSTR text) {
    text[0] = 0;
    int level9x = 0, levelNT = 0;
    WORD major = 0, minor = 0;
    GetOsVersion(&level9x, &levelNT, &major, &minor);
    char name[100] = "";
    if (level9x == 1) {
        std::snprintf(name, sizeof(name), "Windows 95");
    } else if (level9x == 2) {
        std::snprintf(name, sizeof(name), "Windows 98");
    } else if (level9x != 0) {
        std::snprintf(name, sizeof(name), "Windows Me");
    } else if (levelNT == 1) {
        std::snprintf(name, sizeof(name), "Windows NT %d.%d", major, minor);
    } else if (levelNT == 2) {
        std::snprintf(name, sizeof(name), "Windows 2000");
    } else if (levelNT == 3) {
        std::snprintf(name, sizeof(name), "Windows XP");
    } else if (levelNT != 0) {
        // One name for every later release would call Vista or 7 a 2003 server.
        const char* later = LaterNtName(major, minor);
        if (later) std::snprintf(name, sizeof(name), "%s", later);
        else std::snprintf(name, sizeof(name), "Windows %d.%d", major, minor);
    }
    int length = 0;
    for (; name[length]; ++length) text[length] = static_cast<TCHAR>(name[length]);
    text[length] = 0;
    if (length == 0) return 0;

    TCHAR language[81];
    if (GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 81) > 0 && language[0] &&
        lstrcmpi(language, TEXT("English")) != 0 && length + 1 + lstrlen(language) < 100) {
        text[length++] = ' ';
        lstrcpy(text + length, language);
        length += lstrlen(language);
    }
    return length;
}
