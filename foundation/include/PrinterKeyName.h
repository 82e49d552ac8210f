// A printer name as one registry key name: every "\" becomes "," (and back).
#pragma once

#include <win/types.h>

void EscapeKeyName(LPSTR output, int size, LPCSTR name);
void EscapeKeyName(LPWSTR output, int size, LPCWSTR name);
void UnescapeKeyName(LPSTR output, int size, LPCSTR keyName);
void UnescapeKeyName(LPWSTR output, int size, LPCWSTR keyName);
