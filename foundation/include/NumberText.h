// Numbers as text: decimals without trailing zeros in the "C" format the PDF writer and the
// dialogs need, and byte counts in the resource library's wording.
#pragma once

#include <afx.h>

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
