// The Windows release the platform presents: version queries, the system folders, the
// system locale's texts and the version resources of the system's own libraries. Tests
// choose the release with orv::SetWindowsVersion; the default is Windows XP.
#pragma once

#include <string>

#include <win/locale.h>
#include <win/types.h>

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *POSVERSIONINFOW, *LPOSVERSIONINFOW;

static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOW) == 276);

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

typedef struct _OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXW, *LPOSVERSIONINFOEXW;

static_assert(sizeof(OSVERSIONINFOEXA) == 156 && sizeof(OSVERSIONINFOEXW) == 284);

#define VER_SUITE_TERMINAL 0x00000010
#define VER_SUITE_SINGLEUSERTS 0x00000100
#define VER_NT_WORKSTATION 0x0000001
#define VER_NT_SERVER 0x0000003

// dwOSVersionInfoSize must hold the size of the record or of the extended record.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
// Major version in the low byte, minor in the next; bit 31 set on the 9x family.
DWORD GetVersion();

// "C:\Windows\System32" ("C:\Windows\System" on the 9x family) and "C:\Windows". They
// return the length, or the size needed (with the terminator) when the buffer is too small.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);

#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_IDEFAULTLANGUAGE 0x00000009
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004

// LOCALE_SENGLANGUAGE ("English", "German", ...), LOCALE_IDEFAULTLANGUAGE (four
// hexadecimal digits) and LOCALE_IDEFAULTANSICODEPAGE of the system locale, whose
// language is GetSystemDefaultLangID (win/locale.h). Returns the characters written with
// the terminator; size 0 asks for the size.
int GetLocaleInfoA(LCID locale, DWORD type, LPSTR data, int size);
int GetLocaleInfoW(LCID locale, DWORD type, LPWSTR data, int size);

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;  // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Version resources: of the system's own libraries (user32.dll, kernel32.dll, gdi32.dll in
// the system folder, the release's version, no strings) and of the modules that export
// their version (win/resources.h; the module is loaded to read it). VerQueryValue knows
// "\" (VS_FIXEDFILEINFO), "\VarFileInfo\Translation" (language 0x0409, code page 1200)
// and "\StringFileInfo\040904b0\" followed by CompanyName, FileDescription, FileVersion,
// ProductName or ProductVersion (length in characters with the terminator). Other files
// have none (ERROR_RESOURCE_TYPE_NOT_FOUND).
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle);
DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR path, DWORD handle, DWORD size, LPVOID data);
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD handle, DWORD size, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length);
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, UINT* length);

#ifdef UNICODE
typedef OSVERSIONINFOW OSVERSIONINFO;
typedef OSVERSIONINFOEXW OSVERSIONINFOEX;
#define GetVersionEx GetVersionExW
#define GetSystemDirectory GetSystemDirectoryW
#define GetWindowsDirectory GetWindowsDirectoryW
#define GetLocaleInfo GetLocaleInfoW
#define GetFileVersionInfoSize GetFileVersionInfoSizeW
#define GetFileVersionInfo GetFileVersionInfoW
#define VerQueryValue VerQueryValueW
#else
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
#define GetVersionEx GetVersionExA
#define GetSystemDirectory GetSystemDirectoryA
#define GetWindowsDirectory GetWindowsDirectoryA
#define GetLocaleInfo GetLocaleInfoA
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA
#endif
typedef OSVERSIONINFO* LPOSVERSIONINFO;

namespace orv {
// The release the platform presents.
struct WindowsVersion {
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    DWORD build = 2600;
    std::string servicePack = "Service Pack 2";
    WORD suiteMask = VER_SUITE_SINGLEUSERTS;  // VER_SUITE_TERMINAL on a terminal server
    BYTE productType = VER_NT_WORKSTATION;
    // Product version of the system's user32.dll; 0.0: it has no version resource.
    WORD user32Major = 5;
    WORD user32Minor = 1;
};
// Selects the release for this process (tests); ResetWindowsVersion returns to the default.
void SetWindowsVersion(const WindowsVersion& version);
void ResetWindowsVersion();
WindowsVersion GetWindowsVersion();
}  // namespace orv
