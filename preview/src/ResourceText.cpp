/*
 * Fetches user-visible strings from the resources, using the caller's fallback for a missing or
 * empty one; formatted text is cut at 1023 characters.
 */
#include "ResourceText.h"

#include <cstdarg>
#include <cstdio>

CString LoadText(UINT id, LPCSTR fallback) {
    CString text;
    if (!text.LoadString(id) || text.IsEmpty()) text = fallback;
    return text;
}

CString FormatText(UINT id, LPCSTR fallback, ...) {
    CString format = LoadText(id, fallback);
    char buffer[1024];
    va_list args;
    va_start(args, fallback);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return CString(buffer);
}
