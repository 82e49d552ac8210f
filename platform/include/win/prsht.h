// Property sheets: a dialog with a row of tabs, one page (a child dialog) per tab, and the
// OK, Cancel, Apply and Help buttons. A page's window is made the first time the page is
// shown; pages learn of activation, checks and Apply through PSN_ notifications and
// answer through DWLP_MSGRESULT.
#pragma once

#include <win/types.h>
#include <win/user.h>
#include <win/controls.h>
#include <win/commctrl.h>

struct PropSheetPageObject;
typedef PropSheetPageObject* HPROPSHEETPAGE;

#define PSP_DEFAULT 0x00000000
#define PSP_DLGINDIRECT 0x00000001
#define PSP_USEHICON 0x00000002
#define PSP_USEICONID 0x00000004
#define PSP_USETITLE 0x00000008
#define PSP_RTLREADING 0x00000010
#define PSP_HASHELP 0x00000020
#define PSP_USEREFPARENT 0x00000040
#define PSP_USECALLBACK 0x00000080
#define PSP_PREMATURE 0x00000400
#define PSPCB_ADDREF 0
#define PSPCB_RELEASE 1
#define PSPCB_CREATE 2

struct _PROPSHEETPAGEA;
struct _PROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKA)(HWND, UINT message, struct _PROPSHEETPAGEA* page);
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND, UINT message, struct _PROPSHEETPAGEW* page);
// The 48-byte page record of 32-bit callers grows with the pointers here; dwSize tells
// which fields a caller filled.
typedef struct _PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    // MAKEINTRESOURCE(id) of a template in hInstance's table; with PSP_DLGINDIRECT the
    // platform's template record, kept by the caller while the page exists.
    union {
        LPCSTR pszTemplate;
        const struct OrvDialogResource* pResource;
    };
    union {
        HICON hIcon;
        LPCSTR pszIcon;
    };
    LPCSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKA pfnCallback;
    UINT* pcRefParent;
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;
typedef const PROPSHEETPAGEA* LPCPROPSHEETPAGEA;
typedef struct _PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;
        const struct OrvDialogResource* pResource;
    };
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszTitle;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
} PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

#define PSH_DEFAULT 0x00000000
#define PSH_PROPTITLE 0x00000001
#define PSH_USEHICON 0x00000002
#define PSH_USEICONID 0x00000004
#define PSH_PROPSHEETPAGE 0x00000008
#define PSH_WIZARD 0x00000020
#define PSH_USEPSTARTPAGE 0x00000040
#define PSH_NOAPPLYNOW 0x00000080
#define PSH_USECALLBACK 0x00000100
#define PSH_HASHELP 0x00000200
#define PSH_MODELESS 0x00000400
#define PSH_RTLREADING 0x00000800
#define PSH_NOCONTEXTHELP 0x02000000
// Called with PSCB_PRECREATE (lParam: the dialog template) and PSCB_INITIALIZED.
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND sheet, UINT message, LPARAM lParam);
#define PSCB_INITIALIZED 1
#define PSCB_PRECREATE 2

typedef struct _PROPSHEETHEADERA {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCSTR pszIcon;
    };
    LPCSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCSTR pStartPage;
    };
    union {
        LPCPROPSHEETPAGEA ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERA, *LPPROPSHEETHEADERA;
typedef const PROPSHEETHEADERA* LPCPROPSHEETHEADERA;
typedef struct _PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    union {
        HICON hIcon;
        LPCWSTR pszIcon;
    };
    LPCWSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;
    };
    union {
        LPCPROPSHEETPAGEW ppsp;
        HPROPSHEETPAGE* phpage;
    };
    PFNPROPSHEETCALLBACK pfnCallback;
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

// A page made apart from a sheet (the record is copied); destroyed by the sheet that takes
// it, or by DestroyPropertySheetPage when it never joined one.
HPROPSHEETPAGE CreatePropertySheetPageA(LPCPROPSHEETPAGEA page);
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW page);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);
// Runs the sheet modally: answers 1 when the pages were applied (OK, or Apply before
// Cancel), 0 when cancelled, -1 on failure; ID_PSREBOOTSYSTEM/ID_PSRESTARTWINDOWS when a
// page asked so. With PSH_MODELESS: the sheet's window.
INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header);
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);
#define ID_PSRESTARTWINDOWS 0x2
#define ID_PSREBOOTSYSTEM (ID_PSRESTARTWINDOWS | 0x1)

// The sheet's controls.
#define IDD_PROPSHEET_TAB 0x3020  // the tab control (12320)
#define ID_APPLY_NOW 0x3021       // 12321
#define IDHELP 9

// Notifications to the pages (WM_NOTIFY with a PSHNOTIFY; the page answers through
// DWLP_MSGRESULT).
typedef struct _PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;  // PSN_APPLY: TRUE for OK, FALSE for Apply
} PSHNOTIFY, *LPPSHNOTIFY;
#define PSN_SETACTIVE (PSN_FIRST - 0)   // answer 0 to accept, -1 to refuse
#define PSN_KILLACTIVE (PSN_FIRST - 1)  // TRUE keeps the page (its values are wrong)
#define PSN_APPLY (PSN_FIRST - 2)       // PSNRET_NOERROR, PSNRET_INVALID, PSNRET_INVALID_NOCHANGEPAGE
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_WIZBACK (PSN_FIRST - 6)
#define PSN_WIZNEXT (PSN_FIRST - 7)
#define PSN_WIZFINISH (PSN_FIRST - 8)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)  // TRUE refuses the Cancel
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSNRET_INVALID_NOCHANGEPAGE 2

#define PSM_SETCURSEL (WM_USER + 101)        // wParam index or lParam page
#define PSM_REMOVEPAGE (WM_USER + 102)       // wParam index or lParam page
#define PSM_ADDPAGE (WM_USER + 103)          // lParam HPROPSHEETPAGE
#define PSM_CHANGED (WM_USER + 104)          // wParam the page's window: Apply enabled
#define PSM_RESTARTWINDOWS (WM_USER + 105)
#define PSM_REBOOTSYSTEM (WM_USER + 106)
#define PSM_CANCELTOCLOSE (WM_USER + 107)
#define PSM_QUERYSIBLINGS (WM_USER + 108)    // to every page's window until one answers nonzero
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_APPLY (WM_USER + 110)
#define PSM_SETTITLEA (WM_USER + 111)
#define PSM_SETWIZBUTTONS (WM_USER + 112)
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSM_SETCURSELID (WM_USER + 114)
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSM_SETTITLEW (WM_USER + 120)
#define PSM_INDEXTOHWND (WM_USER + 130)
#define PSM_HWNDTOINDEX (WM_USER + 129)
#define PSM_PAGETOINDEX (WM_USER + 131)
#define PSM_INDEXTOPAGE (WM_USER + 132)
#define PSM_GETRESULT (WM_USER + 135)
#define PSBTN_BACK 0
#define PSBTN_NEXT 1
#define PSBTN_FINISH 2
#define PSBTN_OK 3
#define PSBTN_APPLYNOW 4
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

#define PropSheet_SetCurSel(s, page, index) SendMessage(s, PSM_SETCURSEL, (WPARAM)(index), (LPARAM)(page))
#define PropSheet_Changed(s, page) SendMessage(s, PSM_CHANGED, (WPARAM)(page), 0)
#define PropSheet_UnChanged(s, page) SendMessage(s, PSM_UNCHANGED, (WPARAM)(page), 0)
#define PropSheet_CancelToClose(s) PostMessage(s, PSM_CANCELTOCLOSE, 0, 0)
#define PropSheet_QuerySiblings(s, w, l) SendMessage(s, PSM_QUERYSIBLINGS, w, l)
#define PropSheet_GetTabControl(s) ((HWND)SendMessage(s, PSM_GETTABCONTROL, 0, 0))
#define PropSheet_GetCurrentPageHwnd(s) ((HWND)SendMessage(s, PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_PressButton(s, b) PostMessage(s, PSM_PRESSBUTTON, (WPARAM)(b), 0)

#ifdef UNICODE
#define PROPSHEETPAGE PROPSHEETPAGEW
#define LPPROPSHEETPAGE LPPROPSHEETPAGEW
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEW
#define PROPSHEETHEADER PROPSHEETHEADERW
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERW
#define CreatePropertySheetPage CreatePropertySheetPageW
#define PropertySheet PropertySheetW
#define PSM_SETTITLE PSM_SETTITLEW
#else
#define PROPSHEETPAGE PROPSHEETPAGEA
#define LPPROPSHEETPAGE LPPROPSHEETPAGEA
#define LPCPROPSHEETPAGE LPCPROPSHEETPAGEA
#define PROPSHEETHEADER PROPSHEETHEADERA
#define LPCPROPSHEETHEADER LPCPROPSHEETHEADERA
#define CreatePropertySheetPage CreatePropertySheetPageA
#define PropertySheet PropertySheetA
#define PSM_SETTITLE PSM_SETTITLEA
#endif
