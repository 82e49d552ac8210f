// Texts of the resource library as CStrings: a string by its id, or a format filled in.
#pragma once

#include <afx.h>

// A resource string, or `fallback` when the resource library has none.
CString LoadText(UINT id, LPCSTR fallback = "");
// A resource string used as a printf format with the given arguments.
CString FormatText(UINT id, LPCSTR fallback, ...);
