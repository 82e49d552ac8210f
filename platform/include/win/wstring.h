// String functions for WCHAR (char16_t) text. The C library's wcs* functions work on
// four-byte wchar_t and must never be used for Windows text.
#pragma once

#include <cstdarg>

#include <win/types.h>

size_t u16len(const WCHAR* s);
size_t u16nlen(const WCHAR* s, size_t max);
WCHAR* u16cpy(WCHAR* dst, const WCHAR* src);
WCHAR* u16ncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* u16cat(WCHAR* dst, const WCHAR* src);
WCHAR* u16ncat(WCHAR* dst, const WCHAR* src, size_t n);
int u16cmp(const WCHAR* a, const WCHAR* b);
int u16ncmp(const WCHAR* a, const WCHAR* b, size_t n);
int u16icmp(const WCHAR* a, const WCHAR* b);
int u16nicmp(const WCHAR* a, const WCHAR* b, size_t n);
WCHAR* u16chr(const WCHAR* s, WCHAR c);
WCHAR* u16rchr(const WCHAR* s, WCHAR c);
WCHAR* u16str(const WCHAR* s, const WCHAR* find);
WCHAR* u16dup(const WCHAR* s);  // malloc'ed; free() it
WCHAR* u16upr(WCHAR* s);
WCHAR* u16lwr(WCHAR* s);
WCHAR u16toupper(WCHAR c);
WCHAR u16tolower(WCHAR c);
long u16tol(const WCHAR* s, WCHAR** end, int base);
unsigned long u16toul(const WCHAR* s, WCHAR** end, int base);
int u16toi(const WCHAR* s);
double u16tod(const WCHAR* s, WCHAR** end);

int lstrlenA(LPCSTR s);
int lstrlenW(LPCWSTR s);
LPSTR lstrcpyA(LPSTR dst, LPCSTR src);
LPWSTR lstrcpyW(LPWSTR dst, LPCWSTR src);
// Copies at most size - 1 characters and always terminates (size > 0).
LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int size);
LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int size);
LPSTR lstrcatA(LPSTR dst, LPCSTR src);
LPWSTR lstrcatW(LPWSTR dst, LPCWSTR src);
int lstrcmpA(LPCSTR a, LPCSTR b);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiA(LPCSTR a, LPCSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);

// The platform's printf family with Windows conventions:
// - wvsprintf/wsprintf write at most 1024 characters (terminator included) and return
//   the count written; they know no floating-point conversions.
// - _vsnprintf/_snprintf return -1 when the text does not fit (the buffer then holds
//   `count` characters and no terminator), else the length; the wide forms likewise.
// - In the wide functions %s is a WCHAR string and %S a CHAR string; in the 8-bit ones
//   the other way round. %c/%C likewise. Size prefixes h, l, ll, I64, I32 and I.
int wvsprintfA(LPSTR out, LPCSTR format, va_list args);
int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args);
int wsprintfA(LPSTR out, LPCSTR format, ...);
int wsprintfW(LPWSTR out, LPCWSTR format, ...);
int _vsnprintf(char* out, size_t count, const char* format, va_list args);
int _snprintf(char* out, size_t count, const char* format, ...);
int _vsnwprintf(WCHAR* out, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* out, size_t count, const WCHAR* format, ...);
// Bounded forms for callers that fix a size: write at most `size` characters including
// the terminator, always terminate, and return the length written (cut text counts as
// written); they never fail.
int FormatBoundedA(LPSTR out, size_t size, LPCSTR format, va_list args);
int FormatBoundedW(LPWSTR out, size_t size, LPCWSTR format, va_list args);

int MulDiv(int number, int numerator, int denominator);

#ifdef UNICODE
#define lstrlen lstrlenW
#define lstrcpy lstrcpyW
#define lstrcpyn lstrcpynW
#define lstrcat lstrcatW
#define lstrcmp lstrcmpW
#define lstrcmpi lstrcmpiW
#define wvsprintf wvsprintfW
#define wsprintf wsprintfW
#define FormatBounded FormatBoundedW
#else
#define lstrlen lstrlenA
#define lstrcpy lstrcpyA
#define lstrcpyn lstrcpynA
#define lstrcat lstrcatA
#define lstrcmp lstrcmpA
#define lstrcmpi lstrcmpiA
#define wvsprintf wvsprintfA
#define wsprintf wsprintfA
#define FormatBounded FormatBoundedA
#endif
