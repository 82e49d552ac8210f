// Running-process lookup by the file title of the executable.
#pragma once

#include <win/types.h>

#include <string>

// TRUE when a running process's executable file title (no folder, no extension) fits the
// pattern (* any run, ? one character, case disregarded); its full path goes to out,
// bounded by outSize. out is emptied first. Processes that cannot be opened are skipped.
BOOL FindProcessPath(const char* pattern, char* out, int outSize);
