// The standard controls and dialogs: button, static, edit, list box, combo box, scroll
// bar and progress bar as window classes every module can create by name, and dialogs
// made from the templates a module carries (see the resource library).
#pragma once

#include <win/types.h>
#include <win/user.h>

// ---- class names ---------------------------------------------------------------------
#define WC_BUTTONA "Button"
#define WC_STATICA "Static"
#define WC_EDITA "Edit"
#define WC_LISTBOXA "ListBox"
#define WC_COMBOBOXA "ComboBox"
#define WC_SCROLLBARA "ScrollBar"
#define PROGRESS_CLASSA "msctls_progress32"
// The dialog class is named by an atom, a number carried in the pointer, so it must not be read as
// text. 0x8002 is 32770 in decimal, hence the name in the remark.
#define WC_DIALOG MAKEINTATOM(0x8002)  // "#32770"

// ---- buttons ---------------------------------------------------------------------------
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_USERBUTTON 0x00000008L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_PUSHBOX 0x0000000AL
#define BS_OWNERDRAW 0x0000000BL
// The low four bits hold one button kind as a number, not as flags. Mask before comparing:
// BS_AUTOCHECKBOX | BS_MULTILINE is 0x2003, which masks to 3. Testing a single bit misleads, since
// BS_AUTORADIOBUTTON (9) contains the bit of BS_DEFPUSHBUTTON (1).
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
// Zero, so it cannot be tested with &; a text button is one with neither BS_ICON nor BS_BITMAP.
#define BS_TEXT 0x00000000L
#define BS_ICON 0x00000040L
#define BS_BITMAP 0x00000080L
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Equals BS_LEFT | BS_RIGHT, so mask with BS_CENTER and compare the whole result; a test for
// BS_LEFT alone also hits centred buttons. BS_VCENTER combines BS_TOP and BS_BOTTOM likewise.
#define BS_CENTER 0x00000300L
#define BS_TOP 0x00000400L
#define BS_BOTTOM 0x00000800L
#define BS_VCENTER 0x00000C00L
#define BS_PUSHLIKE 0x00001000L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L
#define BS_FLAT 0x00008000L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
// Answers the check state together with the pushed and focus bits: a checked button with the focus
// gives 0x0009. Mask with 3 before comparing with BST_CHECKED; BM_GETCHECK gives the check state
// alone.
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5
#define BM_GETIMAGE 0x00F6
#define BM_SETIMAGE 0x00F7

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

// Notification codes travel in the high word of WM_COMMAND's wParam, with the control's id in the
// low word. The numbers repeat between control classes (1 is BN_PAINT, LBN_SELCHANGE and
// CBN_SELCHANGE), so decide by the id first. Menu commands also carry 0 there; their lParam is
// null.
#define BN_CLICKED 0
#define BN_PAINT 1
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// ---- statics ---------------------------------------------------------------------------
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BLACKRECT 0x00000004L
#define SS_GRAYRECT 0x00000005L
#define SS_WHITERECT 0x00000006L
#define SS_BLACKFRAME 0x00000007L
#define SS_GRAYFRAME 0x00000008L
#define SS_WHITEFRAME 0x00000009L
#define SS_SIMPLE 0x0000000BL
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_OWNERDRAW 0x0000000DL
#define SS_BITMAP 0x0000000EL
#define SS_ETCHEDHORZ 0x00000010L
#define SS_ETCHEDVERT 0x00000011L
#define SS_ETCHEDFRAME 0x00000012L
// Five bits here, against four for buttons, because the etched kinds start at 0x10. With a
// four-bit mask SS_ETCHEDVERT (0x11) would read as SS_CENTER (1).
#define SS_TYPEMASK 0x0000001FL
#define SS_NOPREFIX 0x00000080L
// By Windows convention a static reports STN_CLICKED and STN_DBLCLK to its parent only with this
// style.
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_RIGHTJUST 0x00000400L
#define SS_SUNKEN 0x00001000L
#define SS_ENDELLIPSIS 0x00004000L
#define SS_PATHELLIPSIS 0x00008000L

#define STM_SETICON 0x0170
#define STM_GETICON 0x0171
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0
#define STN_DBLCLK 1
// Passed as wParam of STM_SETIMAGE and BM_SETIMAGE to say what kind of handle lParam holds.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1

// ---- edits ----------------------------------------------------------------------------
#define ES_LEFT 0x0000L
#define ES_CENTER 0x0001L
#define ES_RIGHT 0x0002L
#define ES_MULTILINE 0x0004L
#define ES_UPPERCASE 0x0008L
#define ES_LOWERCASE 0x0010L
#define ES_PASSWORD 0x0020L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_NOHIDESEL 0x0100L
#define ES_OEMCONVERT 0x0400L
#define ES_READONLY 0x0800L
#define ES_WANTRETURN 0x1000L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
// By Windows convention 0 and -1 select the whole text, and a start of -1 removes the selection.
#define EM_SETSEL 0x00B1
#define EM_SCROLLCARET 0x00B7
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_REPLACESEL 0x00C2
// The message has no size parameter: by convention the caller stores the buffer's size in its
// first word before sending. The copied line gets no terminating NUL, so end it at the returned
// length.
#define EM_GETLINE 0x00C4
#define EM_LIMITTEXT 0x00C5
// The same message under a second name, so one case label serves both.
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_CANUNDO 0x00C6
#define EM_UNDO 0x00C7
#define EM_LINEFROMCHAR 0x00C9
#define EM_EMPTYUNDOBUFFER 0x00CD
#define EM_SETPASSWORDCHAR 0x00CC
#define EM_GETFIRSTVISIBLELINE 0x00CE
#define EM_SETREADONLY 0x00CF
#define EM_GETPASSWORDCHAR 0x00D2
#define EM_GETLIMITTEXT 0x00D5
#define EM_POSFROMCHAR 0x00D6

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
// In Windows this comes before the altered text is drawn and EN_CHANGE after it, though its number
// is the higher one.
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

// ---- list boxes -----------------------------------------------------------------------
#define LBS_NOTIFY 0x0001L
#define LBS_SORT 0x0002L
#define LBS_NOREDRAW 0x0004L
#define LBS_MULTIPLESEL 0x0008L
#define LBS_OWNERDRAWFIXED 0x0010L
#define LBS_OWNERDRAWVARIABLE 0x0020L
// For owner-drawn lists: without it the list keeps no text, and the lParam of LB_ADDSTRING is
// stored as the item's data. CBS_HASSTRINGS is the counterpart for combo boxes.
#define LBS_HASSTRINGS 0x0040L
#define LBS_USETABSTOPS 0x0080L
#define LBS_NOINTEGRALHEIGHT 0x0100L
#define LBS_WANTKEYBOARDINPUT 0x0400L
#define LBS_EXTENDEDSEL 0x0800L
#define LBS_DISABLENOSCROLL 0x1000L
#define LBS_NOSEL 0x4000L

#define LB_OKAY 0
// Failures are negative, so keep the result in a signed type. For LB_GETITEMDATA the answer is
// ambiguous, because an item's own data may be -1 as well.
#define LB_ERR (-1)
#define LB_ERRSPACE (-2)
#define LB_ADDSTRING 0x0180
// Puts the item at the given index even in a list with LBS_SORT; LB_ADDSTRING is the one that
// keeps the order.
#define LB_INSERTSTRING 0x0181
#define LB_DELETESTRING 0x0182
#define LB_RESETCONTENT 0x0184
#define LB_SETSEL 0x0185
// For single-selection lists; those with multiple selection use LB_SETSEL. An index of -1 clears
// the selection and by convention answers LB_ERR although nothing failed.
#define LB_SETCURSEL 0x0186
#define LB_GETSEL 0x0187
#define LB_GETCURSEL 0x0188
// Copies without knowing the buffer's size, so ask LB_GETTEXTLEN first and allow one more unit for
// the NUL.
#define LB_GETTEXT 0x0189
#define LB_GETTEXTLEN 0x018A
#define LB_GETCOUNT 0x018B
#define LB_SELECTSTRING 0x018C
#define LB_GETTOPINDEX 0x018E
// Matches items that begin with the text, so "ab" finds "abc"; LB_FINDSTRINGEXACT wants the whole
// item. Both ignore case in Windows.
#define LB_FINDSTRING 0x018F
#define LB_GETSELCOUNT 0x0190
#define LB_GETSELITEMS 0x0191
#define LB_SETTOPINDEX 0x0197
#define LB_GETITEMDATA 0x0199
#define LB_SETITEMDATA 0x019A
#define LB_SETITEMHEIGHT 0x01A0
#define LB_GETITEMHEIGHT 0x01A1
#define LB_FINDSTRINGEXACT 0x01A2

#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5

// ---- combo boxes ----------------------------------------------------------------------
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// The kind is a number in the low two bits: 3 contains the bits of both CBS_SIMPLE and
// CBS_DROPDOWN, so test (style & 3) == CBS_DROPDOWNLIST.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_OWNERDRAWFIXED 0x0010L
#define CBS_OWNERDRAWVARIABLE 0x0020L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L
#define CBS_HASSTRINGS 0x0200L
#define CBS_NOINTEGRALHEIGHT 0x0400L

#define CB_OKAY 0
#define CB_ERR (-1)
#define CB_ERRSPACE (-2)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDCONTROLRECT 0x0152
// By convention an index of -1 means the selection field, not a list item.
#define CB_SETITEMHEIGHT 0x0153
#define CB_GETITEMHEIGHT 0x0154
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158
#define CB_GETDROPPEDWIDTH 0x015F
#define CB_SETDROPPEDWIDTH 0x0160

#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
// The focus codes differ from the list box's: 4 is LBN_SETFOCUS there but CBN_KILLFOCUS here, so
// handlers cannot share them.
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10

// ---- scroll bars and progress bars ----------------------------------------------------
#define SBS_HORZ 0x0000L
#define SBS_VERT 0x0001L
#define SBM_SETPOS 0x00E0
#define SBM_GETPOS 0x00E1
#define SBM_SETRANGE 0x00E2
#define SBM_SETRANGEREDRAW 0x00E6
#define SBM_GETRANGE 0x00E3
#define SBM_ENABLE_ARROWS 0x00E4
#define SBM_SETSCROLLINFO 0x00E9
#define SBM_GETSCROLLINFO 0x00EA

#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
// Messages from WM_USER up are private to a window class: WM_USER + 1 is also DM_SETDEFID, so the
// receiving window decides the meaning. This one packs both limits into lParam as 16-bit words;
// ranges beyond that need PBM_SETRANGE32.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
// The top byte is set, while a colour made by RGB has zero there, so this never equals a real red,
// green and blue value.
#define CLR_DEFAULT 0xFF000000L
typedef struct {
    int iLow;
    int iHigh;
} PBRANGE, *PPBRANGE;

// ---- owner-drawn controls --------------------------------------------------------------
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
// Reaches the owner through the lParam of WM_DRAWITEM. itemAction says why drawing is asked for,
// itemState how the item must look afterwards. For an empty list, itemID is by convention -1,
// which in this unsigned field reads 0xFFFFFFFF; check it before asking for the item's text.
typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;
// Travels both ways: the control fills in the ids and the owner writes the sizes back before
// returning from WM_MEASUREITEM.
typedef struct tagMEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
} MEASUREITEMSTRUCT, *PMEASUREITEMSTRUCT, *LPMEASUREITEMSTRUCT;

// ---- dialogs --------------------------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_FIXEDSYS 0x08L
#define DS_NOFAILCREATE 0x10L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L
// A combination, 0x40 | 0x08 = 0x48, so compare all of the masked bits; a nonzero & is already met
// by DS_SETFONT alone.
#define DS_SHELLFONT (DS_SETFONT | DS_FIXEDSYS)

// Moves the focus the dialog's way, keeping the default button's look in step, which a bare
// SetFocus does not. With lParam true, wParam is the control's handle; otherwise it chooses the
// next or the previous control.
#define WM_NEXTDLGCTL 0x0028
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DM_REPOSITION (WM_USER + 2)
// Found in the high word of DM_GETDEFID's answer when there is a default button; the id is then in
// the low word.
#define DC_HASDEFID 0x534B

// The dialog's extra window bytes: the result of a dialog procedure's message, the
// procedure and a word for its user.
#define DWLP_MSGRESULT 0
// The offsets leave eight bytes for each value, enough for a 64-bit pointer: 0 to 7, 8 to 15 and
// 16 to 23. All of this lies within DLGWINDOWEXTRA, which a class using DefDlgProc has to reserve.
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DLGWINDOWEXTRA 30

// Returns nonzero for a message it handled and zero to leave it to the default handling. A
// message's own result goes into DWLP_MSGRESULT, apart from the few messages whose result is
// returned directly.
typedef INT_PTR(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Creates a modeless dialog from template `name` (MAKEINTRESOURCE(id)) of `module`; the
// procedure gets WM_INITDIALOG with `param`. Null when the module has no such template.
HWND CreateDialogParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
#define CreateDialogA(m, n, p, f) CreateDialogParamA(m, n, p, f, 0)
#define CreateDialogW(m, n, p, f) CreateDialogParamW(m, n, p, f, 0)
// Runs the dialog modally (the owner disabled meanwhile) until EndDialog; returns the
// result given there, -1 when the dialog could not be made.
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param);
// Avoid passing -1 to EndDialog, since the caller could not tell that result from a dialog that
// was never made.
INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param);
#define DialogBoxA(m, n, p, f) DialogBoxParamA(m, n, p, f, 0)
#define DialogBoxW(m, n, p, f) DialogBoxParamW(m, n, p, f, 0)
// Belongs to dialogs run by DialogBoxParam; a modeless one is ended with DestroyWindow.
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// For window procedures of dialog classes. A DLGPROC must not call it, because it calls the
// DLGPROC itself and the two would recurse.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Handles the dialog keys of a message meant for the dialog or one of its controls: Tab
// and Shift+Tab, the arrows within a group, Enter (the default button), Escape (IDCANCEL)
// and Alt+mnemonic. TRUE when the message was the dialog's.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
// Call it in the message loop before TranslateMessage and DispatchMessage, and skip both when it
// answers TRUE, or the message is handled twice.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg);

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size);
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
// A result of 0 may be the number or a failure; translated tells them apart. With isSigned the
// value is still returned as UINT, so -5 must be cast back to int.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks one button and clears the others with ids from first to last, so the ids of a group must
// lie together with no unrelated button between them.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
// Dialog units to pixels with the dialog's font.
BOOL MapDialogRect(HWND dialog, LPRECT rect);
// The average character width (low word) and height (high word) of the system font.
LONG GetDialogBaseUnits();

// Resource types are named by number, carried in the pointer like the ids from MAKEINTRESOURCE, so
// they must not be read as strings.
#define RT_DIALOGA MAKEINTRESOURCEA(5)
#define RT_DIALOGW MAKEINTRESOURCEW(5)
// Finds resource `name` (MAKEINTRESOURCE(id)) of `type` in `module` (null: the program).
// Dialog templates are the resources found this way; strings, versions and pictures have
// calls of their own. Null, with ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND, when there is none.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);

#ifdef UNICODE
#define RT_DIALOG RT_DIALOGW
#define FindResource FindResourceW
#define CreateDialogParam CreateDialogParamW
#define CreateDialog CreateDialogW
#define DialogBoxParam DialogBoxParamW
#define DialogBox DialogBoxW
#define DefDlgProc DefDlgProcW
#define IsDialogMessage IsDialogMessageW
#define GetDlgItemText GetDlgItemTextW
#define SetDlgItemText SetDlgItemTextW
#define SendDlgItemMessage SendDlgItemMessageW
#else
#define RT_DIALOG RT_DIALOGA
#define FindResource FindResourceA
#define CreateDialogParam CreateDialogParamA
#define CreateDialog CreateDialogA
#define DialogBoxParam DialogBoxParamA
#define DialogBox DialogBoxA
#define DefDlgProc DefDlgProcA
#define IsDialogMessage IsDialogMessageA
#define GetDlgItemText GetDlgItemTextA
#define SetDlgItemText SetDlgItemTextA
#define SendDlgItemMessage SendDlgItemMessageA
#endif

namespace orv {
// Registers the standard control and dialog classes; the window manager calls it before
// it looks up a class, so every module finds them by name.
void RegisterStandardClasses();
}  // namespace orv
