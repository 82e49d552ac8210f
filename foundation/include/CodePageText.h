// 8-bit text in its code page and UTF-16 text in fixed-size buffers: bounded copies that
// never cut a double-byte character (or a surrogate pair), conversions between 8-bit and
// UTF-16 text that stay inside their buffers, and the code page of a font's character set.
#pragma once

#include <win/codepage.h>
#include <win/types.h>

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

// The code page of a font's character set; 0 (the ANSI code page) for ANSI, DEFAULT and
// SYMBOL and for character sets without a code page.
UINT CharsetToCodePage(UINT charset);
