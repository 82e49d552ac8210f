// Where the shell keeps its folders, and the values of Windows' own setup key, read from
// the registry.
#pragma once

#include <win/types.h>

// Shell folders, from "...\Explorer\Shell Folders" of the root; the length, 0 and an empty
// output when missing.
int GetShellFolder(HKEY root, LPCTSTR valueName, LPTSTR output);
int GetUserShellFolder(LPCTSTR valueName, LPTSTR output);
int GetCommonProgramsDir(LPTSTR output);
// The path equals (without case) a shell folder of the root, or of the machine.
BOOL IsShellFolderOf(HKEY root, LPCTSTR path);
BOOL IsCommonShellFolder(LPCTSTR path);
// A value of HKLM "Software\Microsoft\Windows\CurrentVersion"; the length.
int GetWindowsSetupValue(LPCTSTR valueName, LPTSTR output, BOOL expand);
