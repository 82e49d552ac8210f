// The shell's special folders: where a user's documents, desktop, Start menu, SendTo and
// application data live, and the machine-wide ("Common") ones. Personal is the user's real
// documents folder (XDG); the others lie in the profiles below the machine root.
#pragma once

#include <objbase.h>
#include <win/types.h>
#include <win/file.h>

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PROGRAMS 0x0002
#define CSIDL_PRINTERS 0x0004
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

// ---- item-id lists --------------------------------------------------------------------
// An item-id list names a shell item as a run of items (each a 16-bit size that counts
// itself, then that many bytes less two), ended by a 16-bit zero. The empty list is the
// desktop. This platform's items are its own: a folder of the file system by its path,
// the Printers folder and a printer in it. Lists are allocated by the task allocator.
#pragma pack(push, 1)
typedef struct _SHITEMID {
    USHORT cb;
    BYTE abID[1];
} SHITEMID;
typedef struct _ITEMIDLIST {
    SHITEMID mkid;
} ITEMIDLIST;
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

#define STRRET_WSTR 0x0000
#define STRRET_OFFSET 0x0001
#define STRRET_CSTR 0x0002

typedef struct _STRRET {
    UINT uType;
    union {
        LPWSTR pOleStr;
        UINT uOffset;
        char cStr[MAX_PATH];
    };
} STRRET, *LPSTRRET;

#define SHCONTF_FOLDERS 0x0020
#define SHCONTF_NONFOLDERS 0x0040
#define SHCONTF_INCLUDEHIDDEN 0x0080

#define SHGDN_NORMAL 0x0000
#define SHGDN_INFOLDER 0x0001
#define SHGDN_FOREDITING 0x1000
#define SHGDN_FORPARSING 0x8000

struct IEnumIDList : IUnknown {
    virtual HRESULT Next(ULONG count, LPITEMIDLIST* items, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumIDList** copy) = 0;

protected:
    ~IEnumIDList() = default;
};

// A shell folder: its items, the folders below it, and their names. The desktop holds the
// Printers folder and every folder of the file system.
struct IShellFolder : IUnknown {
    virtual HRESULT ParseDisplayName(HWND owner, LPVOID bindContext, LPWSTR name, ULONG* eaten, LPITEMIDLIST* item,
                                     ULONG* attributes) = 0;
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** items) = 0;
    virtual HRESULT BindToObject(LPCITEMIDLIST item, LPVOID bindContext, REFIID iid, LPVOID* object) = 0;
    virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST item, DWORD flags, STRRET* name) = 0;

protected:
    ~IShellFolder() = default;
};
typedef IShellFolder* LPSHELLFOLDER;

#define SLR_NO_UI 0x0001
#define SLGP_SHORTPATH 0x0001
#define SLGP_UNCPRIORITY 0x0002
#define SLGP_RAWPATH 0x0004

// A shortcut: a target (a path or an item-id list) with its arguments, working folder,
// description, icon and show command. Its IPersistFile reads and writes the link file.
struct IShellLinkA : IUnknown {
    virtual HRESULT GetPath(LPSTR file, int size, WIN32_FIND_DATAA* data, DWORD flags) = 0;
    virtual HRESULT GetIDList(LPITEMIDLIST* list) = 0;
    virtual HRESULT SetIDList(LPCITEMIDLIST list) = 0;
    virtual HRESULT GetDescription(LPSTR name, int size) = 0;
    virtual HRESULT SetDescription(LPCSTR name) = 0;
    virtual HRESULT GetWorkingDirectory(LPSTR dir, int size) = 0;
    virtual HRESULT SetWorkingDirectory(LPCSTR dir) = 0;
    virtual HRESULT GetArguments(LPSTR args, int size) = 0;
    virtual HRESULT SetArguments(LPCSTR args) = 0;
    virtual HRESULT GetHotkey(WORD* hotkey) = 0;
    virtual HRESULT SetHotkey(WORD hotkey) = 0;
    virtual HRESULT GetShowCmd(int* show) = 0;
    virtual HRESULT SetShowCmd(int show) = 0;
    virtual HRESULT GetIconLocation(LPSTR path, int size, int* index) = 0;
    virtual HRESULT SetIconLocation(LPCSTR path, int index) = 0;
    virtual HRESULT SetRelativePath(LPCSTR path, DWORD reserved) = 0;
    virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCSTR file) = 0;

protected:
    ~IShellLinkA() = default;
};

struct IShellLinkW : IUnknown {
    virtual HRESULT GetPath(LPWSTR file, int size, WIN32_FIND_DATAW* data, DWORD flags) = 0;
    virtual HRESULT GetIDList(LPITEMIDLIST* list) = 0;
    virtual HRESULT SetIDList(LPCITEMIDLIST list) = 0;
    virtual HRESULT GetDescription(LPWSTR name, int size) = 0;
    virtual HRESULT SetDescription(LPCWSTR name) = 0;
    virtual HRESULT GetWorkingDirectory(LPWSTR dir, int size) = 0;
    virtual HRESULT SetWorkingDirectory(LPCWSTR dir) = 0;
    virtual HRESULT GetArguments(LPWSTR args, int size) = 0;
    virtual HRESULT SetArguments(LPCWSTR args) = 0;
    virtual HRESULT GetHotkey(WORD* hotkey) = 0;
    virtual HRESULT SetHotkey(WORD hotkey) = 0;
    virtual HRESULT GetShowCmd(int* show) = 0;
    virtual HRESULT SetShowCmd(int show) = 0;
    virtual HRESULT GetIconLocation(LPWSTR path, int size, int* index) = 0;
    virtual HRESULT SetIconLocation(LPCWSTR path, int index) = 0;
    virtual HRESULT SetRelativePath(LPCWSTR path, DWORD reserved) = 0;
    virtual HRESULT Resolve(HWND owner, DWORD flags) = 0;
    virtual HRESULT SetPath(LPCWSTR file) = 0;

protected:
    ~IShellLinkW() = default;
};

extern const CLSID CLSID_ShellLink;
extern const IID IID_IShellLinkA;
extern const IID IID_IShellLinkW;
extern const IID IID_IShellFolder;
extern const IID IID_IEnumIDList;

HRESULT SHGetMalloc(LPMALLOC* allocator);
HRESULT SHGetDesktopFolder(IShellFolder** folder);
// CSIDL_DESKTOP gives the empty list, CSIDL_PRINTERS the Printers folder, any other known
// folder the list of its path.
HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
// The list of a file-system path (which need not exist); null for an empty path.
LPITEMIDLIST ILCreateFromPathA(LPCSTR path);
LPITEMIDLIST ILCreateFromPathW(LPCWSTR path);
void ILFree(LPITEMIDLIST list);
// FALSE, with an empty path, for an item outside the file system.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
BOOL SHGetPathFromIDListW(LPCITEMIDLIST list, LPWSTR path);

// ---- the folder browser -----------------------------------------------------------------
#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_EDITBOX 0x0010
#define BIF_NEWDIALOGSTYLE 0x0040

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_SETSELECTIONA (WM_USER + 102)
#define BFFM_SETSELECTIONW (WM_USER + 103)

typedef int (*BFFCALLBACK)(HWND window, UINT message, LPARAM param, LPARAM data);

typedef struct _BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPSTR pszDisplayName;
    LPCSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;

typedef struct _BROWSEINFOW {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
} BROWSEINFOW, *LPBROWSEINFOW;

// The folder browser: a dialog of this platform with the folder's path in an edit field, the
// folders below the current one in a list, and OK, Cancel and Up. The item chosen, or null.
LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
LPITEMIDLIST SHBrowseForFolderW(LPBROWSEINFOW info);

#ifdef UNICODE
#define IShellLink IShellLinkW
#define IID_IShellLink IID_IShellLinkW
#define BROWSEINFO BROWSEINFOW
#define SHBrowseForFolder SHBrowseForFolderW
#define SHGetPathFromIDList SHGetPathFromIDListW
#define BFFM_SETSELECTION BFFM_SETSELECTIONW
#define ILCreateFromPath ILCreateFromPathW
#else
#define IShellLink IShellLinkA
#define IID_IShellLink IID_IShellLinkA
#define BROWSEINFO BROWSEINFOA
#define SHBrowseForFolder SHBrowseForFolderA
#define SHGetPathFromIDList SHGetPathFromIDListA
#define BFFM_SETSELECTION BFFM_SETSELECTIONA
#define ILCreateFromPath ILCreateFromPathA
#endif
typedef BROWSEINFO* LPBROWSEINFO;

namespace orv {
// Writes every special folder of the user and of the machine into the registry's "Shell
// Folders" keys, where programs of the platform's family read them.
void PublishShellFolders();
}  // namespace orv
