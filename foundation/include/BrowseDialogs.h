// The system's conventions on the open, save and folder dialogs: a folder browser that
// starts at a given folder, and open and save dialogs whose type list comes from an array
// of file types.
#pragma once

#include <win/types.h>

#include <string>

// One file type: one extension, or several separated by ";", without "*." or ".", and its
// description. 260 bytes in the 8-bit build.
struct BrowseFileType {
    DWORD reserved;
    TCHAR extension[128];
    TCHAR description[128];
};

// Called with the save dialog's messages: the dialog, the message and its parameters.
typedef UINT_PTR(CALLBACK* BrowseHookCallback)(HWND, UINT, WPARAM, LPARAM);

// Nonzero when the user chose a folder of the file system; the path (MAX_PATH) then holds it.
BOOL BrowseForFolder(HWND owner, LPCTSTR title, LPTSTR path);
// Nonzero when an existing file was chosen; the path (MAX_PATH) then holds it.
BOOL BrowseOpenFile(HWND owner, LPCTSTR title, LPCTSTR initialDir, const BrowseFileType* types, int typeCount,
                    LPTSTR path);
// Nonzero when a name was chosen (an existing file only when the user agreed to replace
// it); the zero-based index of the chosen type goes to typeIndex when given.
BOOL BrowseSaveFile(HWND owner, LPCTSTR title, LPCTSTR initialDir, const BrowseFileType* types, int typeCount,
                    LPCTSTR defaultExtension, HINSTANCE templateInstance, LPCTSTR templateName,
                    BrowseHookCallback callback, LPARAM userData, LPTSTR path, int* typeIndex);
// Replaces the file name's extension (a dot is added when missing); a null or empty
// extension removes it. An empty path stays empty; a dot in a folder name is no extension.
void ChangeExtension(LPTSTR path, LPCTSTR extension);

// The filter text of the types, each entry ended by a NUL and the whole by a second: the
// description with "(*.ext)", then "*.ext". With `spread`, the extensions of a
// ";"-separated list are each given their "*." (display "; *.", pattern ";*.").
std::basic_string<TCHAR> BuildBrowseFilter(const BrowseFileType* types, int typeCount, BOOL spread);
