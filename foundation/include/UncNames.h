// The parts of UNC names (\\server\rest): the server and what follows it.
#pragma once

#include <win/types.h>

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
