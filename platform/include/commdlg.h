// The open and save dialogs: this platform's own dialogs over the file system, with a
// file-name field (1152), a list of the current folder's subfolders and matching files
// (1120), the file types (1136) and the current folder (1088). A hook, when asked for, is
// a child dialog of the real one (from the caller's template, or empty) and gets
// WM_INITDIALOG with the OPENFILENAME and the CDN_ notifications.
#pragma once

#include <win/types.h>
#include <win/user.h>

#include <functional>

typedef UINT_PTR(CALLBACK* LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEA, *LPOPENFILENAMEA;

typedef struct tagOFNW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
} OPENFILENAMEW, *LPOPENFILENAMEW;

// The record's size as the older systems knew it, without the last three fields.
#define OPENFILENAME_SIZE_VERSION_400A offsetof(OPENFILENAMEA, pvReserved)
#define OPENFILENAME_SIZE_VERSION_400W offsetof(OPENFILENAMEW, pvReserved)

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_ENABLESIZING 0x00800000

#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
#define CDN_FILEOK (CDN_FIRST - 4)
#define CDN_TYPECHANGE (CDN_FIRST - 5)

typedef struct _OFNOTIFYA {
    NMHDR hdr;
    LPOPENFILENAMEA lpOFN;
    LPSTR pszFile;
} OFNOTIFYA, *LPOFNOTIFYA;
typedef struct _OFNOTIFYW {
    NMHDR hdr;
    LPOPENFILENAMEW lpOFN;
    LPWSTR pszFile;
} OFNOTIFYW, *LPOFNOTIFYW;

#define CDERR_GENERALCODES 0x0000
#define CDERR_STRUCTSIZE 0x0001
#define CDERR_INITIALIZATION 0x0002
#define CDERR_FINDRESFAILURE 0x0006
#define FNERR_BUFFERTOOSMALL 0x3003
#define FNERR_INVALIDFILENAME 0x3002

// The controls of the dialogs.
#define ORV_FILE_NAME_FIELD 1152
#define ORV_FILE_LIST 1120
#define ORV_FILE_TYPES 1136
#define ORV_FILE_FOLDER 1088

// Nonzero when a name was chosen; 0 when cancelled or on error (CommDlgExtendedError).
BOOL GetOpenFileNameA(LPOPENFILENAMEA info);
BOOL GetOpenFileNameW(LPOPENFILENAMEW info);
// The same; an existing file is replaced only when the user agrees (OFN_OVERWRITEPROMPT).
BOOL GetSaveFileNameA(LPOPENFILENAMEA info);
BOOL GetSaveFileNameW(LPOPENFILENAMEW info);
DWORD CommDlgExtendedError();

#ifdef UNICODE
typedef OPENFILENAMEW OPENFILENAME;
typedef OFNOTIFYW OFNOTIFY;
#define GetOpenFileName GetOpenFileNameW
#define GetSaveFileName GetSaveFileNameW
#define OPENFILENAME_SIZE_VERSION_400 OPENFILENAME_SIZE_VERSION_400W
#else
typedef OPENFILENAMEA OPENFILENAME;
typedef OFNOTIFYA OFNOTIFY;
#define GetOpenFileName GetOpenFileNameA
#define GetSaveFileName GetSaveFileNameA
#define OPENFILENAME_SIZE_VERSION_400 OPENFILENAME_SIZE_VERSION_400A
#endif
typedef OPENFILENAME* LPOPENFILENAME;
typedef OFNOTIFY* LPOFNOTIFY;

namespace orv {
// Called with each file or folder dialog of this platform once it is shown and before its
// loop runs (tests drive it with messages, as a user would with keys and clicks); it may
// end the dialog. An empty function removes the script.
using ShellDialogScript = std::function<void(HWND dialog)>;
void SetShellDialogScript(ShellDialogScript script);
}  // namespace orv
