// String routines every deliverable links: prefix tests, copying with an ellipsis, in-place
// replacement of characters and substrings (aware of double-byte code pages), searches in
// double-NUL-terminated lists, comma-separated number lists, double-byte and blank tests.
#pragma once

#include <win/types.h>

#include <string>

// The prefix's length when text begins with it, else 0.
int StartsWith(LPCSTR prefix, LPCSTR text, BOOL caseSensitive);
int StartsWith(LPCWSTR prefix, LPCWSTR text, BOOL caseSensitive);
// Copies text into dest of size characters; a text that does not leave a spare character
// (length + 1 >= size) becomes its first size - 4 characters and "...", never cut inside a
// double-byte character. Below 4 characters of room the text is cut without the dots.
void CopyTruncated(LPSTR dest, LPCSTR text, int size);
void CopyTruncated(LPWSTR dest, LPCWSTR text, int size);
// Characters of one byte (below 256) or two (lead * 256 + trail); replace 0 removes. With
// dbcs a trail byte is never taken for a character of its own.
void ReplaceCharMbcs(LPSTR text, WORD find, WORD replace, BOOL dbcs);
void ReplaceChar(LPWSTR text, WCHAR find, WCHAR replace);
// Replaces every occurrence of find (null or empty with: removes it) in a buffer of size
// characters, searching on after each replacement. Returns the number replaced, or -1
// with the text unchanged when the result would not fit or find is empty.
int ReplaceAll(LPSTR text, int size, LPCSTR find, LPCSTR with);
int ReplaceAll(LPWSTR text, int size, LPCWSTR find, LPCWSTR with);
// Replaces oldLength characters at position by newLength characters of with, moving the
// rest with its terminator; the caller vouches for the room.
void ReplaceAt(LPSTR position, int oldLength, LPCSTR with, int newLength);
void ReplaceAt(LPWSTR position, int oldLength, LPCWSTR with, int newLength);
// A lower-case copy (CharLower) of the text; null gives an empty one.
std::basic_string<TCHAR> LowerText(LPCTSTR text);
// An entry of a NUL-separated list ended by an empty entry equals s / contains s.
BOOL FindInMultiSz(LPCTSTR list, LPCTSTR s, BOOL caseSensitive);
BOOL FindSubstringInMultiSz(LPCTSTR list, LPCTSTR s, BOOL caseSensitive);
// The comma-separated numbers of text in a block from malloc (free() it); the count, 0
// with a null block for a null text or no memory. Numbers beyond int are clamped.
int ParseIntList(LPCTSTR text, int** values, int* count);
// The double-byte system flag is set and text holds a lead byte.
BOOL HasDbcsChars(LPCSTR text);
BOOL IsDbcsFont(HDC dc);
// The last character of the first length characters (-1: all) and its index.
WCHAR GetLastCharW(LPCWSTR text, int length, void* unused, int* index);
// Tab, line feed, carriage return or space in the low byte (low 16 bits).
BOOL IsSpaceChar(int c);
BOOL IsSpaceCharW(UINT c);
