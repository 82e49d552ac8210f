// Text functions for fixed-size buffers and double-byte code pages: bounded copies that
// never cut a double-byte character, conversions between 8-bit and UTF-16 text that stay
// inside their buffers, the 8-bit/wide forms of DEVMODE and LOGFONT, registry-safe printer
// names, the parts of UNC names, number texts and the default PDF file name of a title.
#pragma once

#include <afx.h>
#include <win/codepage.h>
#include <win/gdirecords.h>

#include <string>

// The ANSI code page is a double-byte one (932, 936, 949, 950): 8-bit text may hold
// lead and trail bytes that must be kept together.
BOOL IsDbcsSystem();

BOOL IsEmptyStr(LPCSTR text);
BOOL IsEmptyStr(LPCWSTR text);

// Copies source into a buffer of `size` bytes (nothing when size < 1); a source that does
// not fit is cut to size - 1 bytes, and on a double-byte system a lead byte left alone at
// the cut is dropped too. A null source copies as empty. Returns the length copied.
int StrCopyBounded(LPSTR buffer, int size, LPCSTR source);
// The same for UTF-16 text, size in characters.
int StrCopyBoundedW(LPWSTR buffer, int size, LPCWSTR source);
inline int StrCopyBounded(LPWSTR buffer, int size, LPCWSTR source) { return StrCopyBoundedW(buffer, size, source); }

// StrCopyBounded at *position with *remaining room; both move past the copied text.
void AppendBounded(LPSTR* position, int* remaining, LPCSTR text);
void AppendBoundedW(LPWSTR* position, int* remaining, LPCWSTR text);
inline void AppendBounded(LPWSTR* position, int* remaining, LPCWSTR text) { AppendBoundedW(position, remaining, text); }

// Whole-text conversions into a bounded buffer (size in characters or bytes of the output);
// a text that does not fit is cut, WideToAnsi never in the middle of a double-byte
// character of the target code page. Return the length written.
int AnsiToWide(LPWSTR output, int size, LPCSTR text, UINT codePage = CP_ACP);
int WideToAnsi(LPSTR output, int size, LPCWSTR text, UINT codePage = CP_ACP);

// The last character of the first `count` bytes (-1: the whole text) and its byte offset.
// With dbcs a lead byte and its trail byte are one character, lead * 256 + trail; without,
// the last byte, sign-extended. 0 and offset 0 for an empty text.
int GetLastCharDbcs(LPCSTR text, int count, BOOL dbcs, int* offset = nullptr);

// One UTF-16 character in a code page: a byte, or lead * 256 + trail; 0 when the code page
// has no such character.
UINT WideCharToDbcs(WCHAR character, UINT codePage);
// The code page of a font's character set; 0 (the ANSI code page) for ANSI, DEFAULT and
// SYMBOL and for character sets without a code page.
UINT CharsetToCodePage(UINT charset);

// Bytes equal to `byte` among the first `length` bytes (-1: the whole text); with dbcs the
// bytes of double-byte characters are not counted.
int CountChar(LPCSTR text, int length, char byte, BOOL dbcs);
int CountWord(const WORD* values, int count, WORD value);

// Character widths aligned with the bytes: a double-byte character's width goes into its
// lead byte's slot and its trail byte's slot gets 0.
BOOL GetCharWidthsDbcs(HDC dc, const BYTE* text, int length, int* widths, BOOL dbcs);
BOOL GetCharWidthsW(HDC dc, LPCWSTR text, int count, int* widths);

// The wide form of an 8-bit DEVMODE with its driver-private bytes, in a block from malloc
// (free() it); null when the record is too short to be a DEVMODE or no memory is left.
// The caller vouches for dmSize + dmDriverExtra readable bytes. Older, shorter records are
// taken as far as their dmSize reaches; fields they lack stay 0.
DEVMODEW* DevModeAToW(const DEVMODEA* devMode);
void LogFontAToW(const LOGFONTA* source, LOGFONTW* target);
void LogFontWToA(const LOGFONTW* source, LOGFONTA* target);

// A printer name as one registry key name: every "\" becomes "," (and back).
void EscapeKeyName(LPSTR output, int size, LPCSTR name);
void EscapeKeyName(LPWSTR output, int size, LPCWSTR name);
void UnescapeKeyName(LPSTR output, int size, LPCSTR keyName);
void UnescapeKeyName(LPWSTR output, int size, LPCWSTR keyName);
template <typename Char, int N>
void EscapeKeyNameCopy(const Char* name, Char (&output)[N]) {
    EscapeKeyName(output, N, name);
}

BOOL IsUncPath(LPCSTR path);
BOOL IsUncPath(LPCWSTR path);
// The text after the server of a UNC name (for a printer, its own name); the end of the
// text when there is none.
LPCSTR SkipUncServer(LPCSTR path);
LPCWSTR SkipUncServer(LPCWSTR path);
// The server of a UNC name, with or without its leading "\\"; 0 when the name has no
// server part or the output is too small (a negative size counts as too small).
BOOL GetUncServer(LPCSTR path, LPSTR output, int size, BOOL withBackslashes);
BOOL GetUncServer(LPCWSTR path, LPWSTR output, int size, BOOL withBackslashes);
// Server (without backslashes) and the rest; 1 when both exist and the rest is not empty.
BOOL SplitUncName(LPCSTR path, LPSTR server, int size, LPCSTR* rest);
BOOL SplitUncName(LPCWSTR path, LPWSTR server, int size, LPCWSTR* rest);

// Room for any number text of FormatDecimalTrim with a precision up to 6.
constexpr int NUMBER_TEXT_SIZE = 330;
// The value with `precision` decimals (at most 17), trailing zeros and then a trailing
// point removed: 1.5, 2, -0.25. Always "C" formatting (a point, no grouping). A value that
// rounds to zero from below keeps its sign ("-0"). Not-a-number and infinities give "0".
// Returns the length, or 0 with an empty output when the text does not fit.
int FormatDecimalTrim(double value, int precision, LPSTR output, int size);
int FormatDecimalTrim(double value, int precision, LPWSTR output, int size);
inline int FormatFixed6(double value, LPSTR output, int size) { return FormatDecimalTrim(value, 6, output, size); }
inline int FormatFixed6(double value, LPWSTR output, int size) { return FormatDecimalTrim(value, 6, output, size); }
template <typename Char, int N>
int FormatFixed6(double value, Char (&output)[N]) {
    return FormatDecimalTrim(value, 6, output, N);
}

// A byte count as kilobytes (1000 bytes, rounded) below 1000 kilobytes, else as megabytes
// with one decimal, in the resource library's wording; output of 80 characters.
void FormatByteSize(ULONGLONG bytes, LPTSTR output);
CString FormatByteSizeString(ULONGLONG bytes);

// The default file name (without extension) for a document title, in an output of
// MAX_PATH characters; 0 with the default name when nothing usable is left of the title.
BOOL MakeFileNameFromTitle(LPCTSTR title, LPTSTR output);
