// Modules: the running program and shared libraries loaded by name.
// LoadLibrary("name.dll") loads name.so; a name without a folder is searched beside
// the program, beside the platform library's caller, in the current directory and in
// ORV2_LIBRARY_PATH.
#pragma once

#include "win/types.h"

HMODULE LoadLibraryA(LPCSTR name);
HMODULE LoadLibraryW(LPCWSTR name);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// NULL gives the program's own module.
HMODULE GetModuleHandleA(LPCSTR name);
HMODULE GetModuleHandleW(LPCWSTR name);

#ifdef UNICODE
#define LoadLibrary LoadLibraryW
#define GetModuleHandle GetModuleHandleW
#else
#define LoadLibrary LoadLibraryA
#define GetModuleHandle GetModuleHandleA
#endif
