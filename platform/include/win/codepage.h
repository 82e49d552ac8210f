// Code pages: the ANSI code page (ORV2_ACP or a test's choice, else UTF-8 under a UTF-8
// locale, else the page of the locale's language: win/chartext.h) and conversions between
// multi-byte text and UTF-16.
#pragma once

#include <string>

#include <win/types.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_SYMBOL 42
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_COMPOSITECHECK 0x00000200
#define WC_DEFAULTCHAR 0x00000040

#define MAX_DEFAULTCHAR 2
#define MAX_LEADBYTES 12

typedef struct _cpinfo {
    UINT MaxCharSize;
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
} CPINFO, *LPCPINFO;

// Returns the number of characters written (or needed when size is 0); -1 as the
// source length converts up to and including the terminating NUL.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR source, int sourceLength, LPWSTR target, int targetSize);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR source, int sourceLength, LPSTR target, int targetSize,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);
UINT GetACP();
UINT GetOEMCP();
BOOL IsValidCodePage(UINT codePage);
BOOL GetCPInfo(UINT codePage, LPCPINFO info);
BOOL IsDBCSLeadByte(BYTE c);
BOOL IsDBCSLeadByteEx(UINT codePage, BYTE c);
LPSTR CharNextA(LPCSTR p);
LPSTR CharPrevA(LPCSTR start, LPCSTR p);
LPSTR CharUpperA(LPSTR text);
LPSTR CharLowerA(LPSTR text);
LPWSTR CharUpperW(LPWSTR text);
LPWSTR CharLowerW(LPWSTR text);

namespace orv {
// Selects the ANSI code page of this process (tests); 0 returns to the one it started with.
void SetAnsiCodePage(UINT codePage);
// The ANSI code page Windows gives a locale name such as "ru_RU.UTF-8" (1251) or "ja_JP"
// (932); 1252 for English, the C locale and languages without a code page of their own.
UINT AnsiCodePageOfLocale(const std::string& locale);
// The legacy page of the user's locale (LC_ALL, else LC_CTYPE, else LANG), whatever its
// character set.
UINT AnsiCodePageOfUserLocale();
// Whole-string helpers over the functions above; invalid input is replaced, never fatal.
std::u16string AnsiToWide(const std::string& text, UINT codePage = CP_ACP);
std::string WideToAnsi(const std::u16string& text, UINT codePage = CP_ACP);
std::string WideToUtf8(const std::u16string& text);
std::u16string Utf8ToWide(const std::string& text);
std::string AnsiToUtf8(const std::string& text, UINT codePage = CP_ACP);
std::string Utf8ToAnsi(const std::string& text, UINT codePage = CP_ACP);
}  // namespace orv
