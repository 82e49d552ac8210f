// The shell's special folders: where a user's documents, desktop, Start menu, SendTo and
// application data live, and the machine-wide ("Common") ones. Personal is the user's real
// documents folder (XDG); the others lie in the profiles below the machine root.
#pragma once

#include <windows.h>

typedef LONG HRESULT;
#ifndef S_OK
#define S_OK ((HRESULT)0L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PERSONAL 0x0005
#define CSIDL_STARTUP 0x0007
#define CSIDL_SENDTO 0x0009
#define CSIDL_STARTMENU 0x000b
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_FONTS 0x0014
#define CSIDL_TEMPLATES 0x0015
#define CSIDL_COMMON_STARTMENU 0x0016
#define CSIDL_COMMON_PROGRAMS 0x0017
#define CSIDL_COMMON_STARTUP 0x0018
#define CSIDL_COMMON_DESKTOPDIRECTORY 0x0019
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_COMMON_TEMPLATES 0x002d
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000

#define SHGFP_TYPE_CURRENT 0

#define SHCNE_ASSOCCHANGED 0x08000000
#define SHCNE_UPDATEDIR 0x00001000
#define SHCNF_IDLIST 0x0000
#define SHCNF_PATHA 0x0001
#define SHCNF_PATHW 0x0005

// The folder into a MAX_PATH buffer; with CSIDL_FLAG_CREATE it is created. S_OK, or
// E_INVALIDARG for a folder this platform does not know (E_FAIL when it cannot be made).
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
HRESULT SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
BOOL SHGetSpecialFolderPathA(HWND owner, LPSTR path, int folder, BOOL create);
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int folder, BOOL create);
// Accepted: nothing on this platform watches the shell's views.
void SHChangeNotify(LONG event, UINT flags, LPCVOID item1, LPCVOID item2);

// File operations on lists of paths (each list: texts each ended by a NUL, the list by a
// second NUL). Sources may hold wildcards in their last part; folders are copied, moved
// and deleted with what they hold, and links inside them are copied or removed as links,
// never followed. Nothing is shown: without FOF_NOCONFIRMATION an existing target is left
// as it is (as if the user had said No) and fAnyOperationsAborted is set; with
// FOF_RENAMEONCOLLISION a copy or move that meets an existing target takes the name
// "Copy of <name>" ("Copy (2) of <name>", ...). FOF_ALLOWUNDO deletes for good (there is no
// recycle bin). Answers 0, or the error of the first failure, after which nothing more is done.
#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400

typedef WORD FILEOP_FLAGS;

typedef struct _SHFILEOPSTRUCTA {
    HWND hwnd;
    UINT wFunc;
    LPCSTR pFrom;
    LPCSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCSTR lpszProgressTitle;
} SHFILEOPSTRUCTA, *LPSHFILEOPSTRUCTA;

typedef struct _SHFILEOPSTRUCTW {
    HWND hwnd;
    UINT wFunc;
    LPCWSTR pFrom;
    LPCWSTR pTo;
    FILEOP_FLAGS fFlags;
    BOOL fAnyOperationsAborted;
    LPVOID hNameMappings;
    LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

int SHFileOperationA(LPSHFILEOPSTRUCTA operation);
int SHFileOperationW(LPSHFILEOPSTRUCTW operation);

#ifdef UNICODE
typedef SHFILEOPSTRUCTW SHFILEOPSTRUCT;
#define SHFileOperation SHFileOperationW
#define SHGetFolderPath SHGetFolderPathW
#define SHGetSpecialFolderPath SHGetSpecialFolderPathW
#else
typedef SHFILEOPSTRUCTA SHFILEOPSTRUCT;
#define SHFileOperation SHFileOperationA
#define SHGetFolderPath SHGetFolderPathA
#define SHGetSpecialFolderPath SHGetSpecialFolderPathA
#endif
typedef SHFILEOPSTRUCT* LPSHFILEOPSTRUCT;

namespace orv {
// Writes every special folder of the user and of the machine into the registry's "Shell
// Folders" keys, where programs of the platform's family read them.
void PublishShellFolders();
}  // namespace orv
