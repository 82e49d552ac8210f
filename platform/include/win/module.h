// Modules: the running program and shared libraries loaded by name.
// LoadLibrary("name.dll") loads name.so; a name without a folder is searched beside
// the program, beside the platform library's caller, in the spooler's driver folders
// (System32\spool\drivers\W32X86\3, its parent) and the system folder, beside the
// platform and in the full paths of ORV2_LIBRARY_PATH; never in the current directory.
// The system's own libraries (kernel32.dll, advapi32.dll, wtsapi32.dll) answer with the
// platform's functions of their names when no file stands in for them. A library that
// exports DllMain is told of its first load (DLL_PROCESS_ATTACH; FALSE fails the load with
// ERROR_DLL_INIT_FAILED) and of the free that drops its last load (DLL_PROCESS_DETACH).
#pragma once

#include <string>

#include <win/types.h>

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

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

namespace orv {
// A library's image, loaded to read what it exports without telling its entry point
// (release it with dlclose); null when the file is missing or no library.
void* OpenModuleImage(const std::string& windowsPath);
// The native path of a system library's module, empty for every other module.
std::string SystemModulePath(HMODULE module);
}  // namespace orv
