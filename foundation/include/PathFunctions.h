// Path and file helpers the file object needs: extensions, quiet deletion and temporary
// files with the product's "~ORV" prefix. Paths are Windows paths of at most MAX_PATH.
#pragma once

#include <windows.h>

// The position of the last "." when no "\" follows it, else the end of the path.
LPCSTR FindExtension(LPCSTR path);
LPCWSTR FindExtension(LPCWSTR path);

// Makes the file writable and deletes it; a missing file counts as deleted. Unless quiet,
// a failure is reported (message 10017 with the path).
BOOL DeleteFileQuiet(LPCTSTR path, BOOL quiet);

// Creates a new empty "~ORV" file in the folder (the TEMP folder when null) and writes
// its name into output (MAX_PATH); returns the name's length, 0 with an empty output on
// failure.
int GetTempFileNameEx(LPCTSTR folder, LPTSTR output);
int GetTempFileNameDefault(LPTSTR output);
