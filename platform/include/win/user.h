// The window manager: windows, classes and window procedures, per-thread message queues,
// sent and posted messages, timers on the platform's clock, focus, capture and activation,
// painting into per-window back buffers, menus, modal loops, message boxes, string
// resources, cursors, system metrics and colours. Windows are drawn headless (tests; input
// injected as messages) or, when DISPLAY is set, as real X windows, one per visible
// top-level window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <win/gdi.h>
#include <win/msgbox.h>
#include <win/resources.h>
#include <win/types.h>


// ---- resources -------------------------------------------------------------------------

#define MAKEINTATOM(i) ((LPTSTR)((ULONG_PTR)((WORD)(i))))

// ---- cursors and icons -----------------------------------------------------------------

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
// The IDI_ and IDC_ ordinals overlap: 32512 is both IDI_APPLICATION and IDC_ARROW. An ordinal
// means something only together with the loader it is given to, LoadIcon or LoadCursor.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)
#define IDI_WARNING IDI_EXCLAMATION
#define IDI_ERROR IDI_HAND
#define IDI_INFORMATION IDI_ASTERISK

// The name is either a string pointer or an ordinal packed into the pointer by MAKEINTRESOURCE, so
// it must be told apart from text before anything reads through it.
HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The result is a count, not a success flag. By the Win32 contract each hide lowers it and each
// show raises it, and the cursor is displayed while it is zero or more, so hides and shows have to
// be paired.
int ShowCursor(BOOL show);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
HICON LoadIconA(HINSTANCE module, LPCSTR name);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// fIcon chooses between an icon (TRUE) and a cursor (FALSE), and the hotspot matters only for a
// cursor. Without hbmColor the image is monochrome and hbmMask is double height: the AND mask in
// the upper half, the XOR mask in the lower.
typedef struct _ICONINFO {
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
} ICONINFO, *PICONINFO;
HICON CreateIconIndirect(PICONINFO info);
BOOL DestroyCursor(HCURSOR cursor);
#define DI_MASK 0x0001
#define DI_IMAGE 0x0002
// DI_MASK | DI_IMAGE, 1 | 2 = 3: the mask first cuts the shape out, then the image fills it.
#define DI_NORMAL 0x0003
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker, UINT flags);

// ---- rectangles ------------------------------------------------------------------------

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT target, const RECT* source);
BOOL IsRectEmpty(const RECT* rect);
BOOL EqualRect(const RECT* a, const RECT* b);
// Rectangles are half-open: left and top belong to them, right and bottom do not. {0, 0, 10, 10}
// contains (9, 9) but not (10, 10), so adjoining rectangles never both claim a point.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Each side moves, so the width changes by twice dx: {10, 10, 20, 20} inflated by 2 and 3 becomes
// {8, 7, 22, 23}. Negative amounts shrink it.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT target, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT target, const RECT* a, const RECT* b);
// The result must itself be a rectangle, so b is cut off only when it spans a in full across one
// direction. {0, 0, 10, 10} less {5, 0, 10, 10} gives {0, 0, 5, 10}; less {5, 5, 10, 10} it stays
// whole.
BOOL SubtractRect(LPRECT target, const RECT* a, const RECT* b);

// ---- window messages -------------------------------------------------------------------

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
// A nonzero answer says the background has been erased. A zero answer leaves the work to the
// painter, who learns of it from fErase in PAINTSTRUCT.
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_WININICHANGE 0x001A
// The same number under two names, so a switch can hold a case for only one of them.
#define WM_SETTINGCHANGE WM_WININICHANGE
#define WM_ACTIVATEAPP 0x001C
#define WM_FONTCHANGE 0x001D
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_COPYDATA 0x004A
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002
// iContextType decides how the next two fields are read: for HELPINFO_WINDOW they are a control id
// and a window handle, for HELPINFO_MENUITEM a menu item id and a menu handle. MousePos is in
// screen coordinates.
typedef struct tagHELPINFO {
    UINT cbSize;
    int iContextType;
    int iCtrlId;
    HANDLE hItemHandle;
    DWORD_PTR dwContextId;
    POINT MousePos;
} HELPINFO, *LPHELPINFO;
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
// Carried by both style messages. During WM_STYLECHANGING the receiver may edit styleNew to alter
// what is applied; at WM_STYLECHANGED the change is already made. wParam tells whether the words
// are normal styles (GWL_STYLE) or extended ones (GWL_EXSTYLE).
typedef struct tagSTYLESTRUCT {
    DWORD styleOld;
    DWORD styleNew;
} STYLESTRUCT, *LPSTYLESTRUCT;
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
// WM_KEYFIRST and WM_KEYLAST are bounds for the first and last arguments of GetMessage and
// PeekMessage, not messages of their own. The range 0x0100 to 0x0109 takes in the WM_SYSKEY
// messages as well as the plain ones.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
#define WM_UNINITMENUPOPUP 0x0125
#define WM_CHANGEUISTATE 0x0127
#define WM_UPDATEUISTATE 0x0128
#define WM_QUERYUISTATE 0x0129
// The WM_CTLCOLOR messages run without a gap from 0x0132 to 0x0138, so a range test catches them
// all. The handler's result is the brush for the control's background, returned as an LRESULT.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
// The wheel messages give the pointer in screen coordinates, while the client-area move and button
// messages give it relative to the client area. Convert with ScreenToClient before hit-testing a
// wheel event.
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
// Equal to WM_MOUSEHWHEEL, so a filter from WM_MOUSEFIRST to WM_MOUSELAST covers both wheels. The
// WM_NCMOUSEMOVE group lies at 0x00A0 and is outside that range.
#define WM_MOUSELAST 0x020E
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DROPFILES 0x0233
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_DESTROYCLIPBOARD 0x0307
#define WM_DRAWCLIPBOARD 0x0308
#define WM_CHANGECBCHAIN 0x030D
#define WM_PRINT 0x0317
#define WM_PRINTCLIENT 0x0318
// Private messages have two ranges: from WM_USER up to 0x7FFF for the use of a window class, and
// from WM_APP up to 0xBFFF for the application. Ids from 0xC000 up are handed out by
// RegisterWindowMessage, so a fixed constant must stay below them.
#define WM_APP 0x8000
#define WM_USER 0x0400

// WM_ACTIVATE
#define WA_INACTIVE 0
// The state is in the low word of wParam; the high word tells whether the window is minimized.
// Compare LOWORD(wParam), since the whole value can be nonzero on deactivation.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_MOUSEACTIVATE
#define MA_ACTIVATE 1
// The "EAT" answers drop the mouse message that caused the question, so the click that activates
// the window does not also press something in it.
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
// WM_NCHITTEST
#define HTERROR (-2)
// Two of the hit codes are negative, so keep the result of WM_NCHITTEST in a signed type.
// HTTRANSPARENT passes the question on to a window of the same thread that lies underneath.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTBORDER 18
#define HTCLOSE 20
// mouse key states in wParam
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// One notch of a wheel. Finer wheels report less per message, so add the deltas up and act on each
// full 120; dividing every message by itself would lose the small ones.
#define WHEEL_DELTA 120
// The cast to short restores the sign: a high word of 0xFF88 is -120, one notch towards the user,
// and not 65416.
#define GET_WHEEL_DELTA_WPARAM(w) ((short)HIWORD(w))
#define GET_KEYSTATE_WPARAM(w) (LOWORD(w))
// The coordinates are signed 16-bit values. With the mouse captured, a point left of the client
// area may arrive as 0xFFFB, which must read as -5; LOWORD alone would give 65531.
#define GET_X_LPARAM(l) ((int)(short)LOWORD(l))
#define GET_Y_LPARAM(l) ((int)(short)HIWORD(l))
// The low word comes first. Going through DWORD makes the widening to a 64-bit parameter fill with
// zeros: a high word of 0x8000 gives 0x0000000080000000, where a direct step from a signed 32-bit
// value would set all the upper bits.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// WM_SYSCOMMAND
#define SC_SIZE 0xF000
// All these commands have their lowest four bits clear, because WM_SYSCOMMAND may use those bits
// of wParam for itself. Mask before comparing: 0xF012 & 0xFFF0 is SC_MOVE, 0xF010.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
// WM_GETDLGCODE
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// The same bit as DLGC_WANTALLKEYS. The distinction lies in the question: lParam of WM_GETDLGCODE
// can point to the message at hand, so a control may claim just that one key.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
// WM_SETICON
#define ICON_SMALL 0
#define ICON_BIG 1
// WM_PRINT
#define PRF_CHECKVISIBLE 0x00000001
#define PRF_NONCLIENT 0x00000002
#define PRF_CLIENT 0x00000004
#define PRF_ERASEBKGND 0x00000008
#define PRF_CHILDREN 0x00000010
// WM_PARENTNOTIFY and WM_NOTIFY
typedef struct tagNMHDR {
    // Notifications that carry more data put this header at their start. The receiver reads code
    // through an LPNMHDR first and only then casts to the larger record, as that code decides
    // which record it is.
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// Scroll-bar requests (WM_HSCROLL, WM_VSCROLL) and bars.
#define SB_LINEUP 0
// The horizontal and vertical requests share their numbers, so one handler can serve both; whether
// the message is WM_HSCROLL or WM_VSCROLL tells the direction.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
// The thumb position that comes with these two requests is only 16 bits wide, in the high word of
// wParam. For ranges beyond that, ask GetScrollInfo with SIF_TRACKPOS.
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
// From here on the numbers select a bar and have nothing to do with the requests above, though
// SB_HORZ equals SB_LINEUP.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
// A selector of its own and not a combination: SB_HORZ | SB_VERT would be 1, the vertical bar
// alone.
#define SB_BOTH 3
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// The sum is 0x0017. SIF_DISABLENOSCROLL is left out because it selects a behaviour, greying a
// needless bar instead of hiding it, and not a field.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)
// fMask says which fields count, for setting and for getting, and cbSize must be filled in before
// either. nMax is inclusive and the page takes up room: with nMin 0, nMax 99 and nPage 10 the last
// position the thumb reaches is 99 - 10 + 1 = 90.
typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO* LPCSCROLLINFO;
// Returns the position of the thumb, after any clamping to the range, so zero is an ordinary
// answer and no sign of failure.
int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
int SetScrollPos(HWND window, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND window, int bar);
BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
#define ESB_ENABLE_BOTH 0x0000
#define ESB_DISABLE_BOTH 0x0003
BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows);

// ---- window styles ---------------------------------------------------------------------

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// Both bits of WS_BORDER and WS_DLGFRAME together. A plain & also succeeds for a window that has
// just one of them; test (style & WS_CAPTION) == WS_CAPTION.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
// WS_MINIMIZEBOX is the same bit as WS_GROUP, and WS_MAXIMIZEBOX the same as WS_TABSTOP. They are
// box styles on a window with a title bar and navigation styles on a control in a dialog, so look
// at the kind of window before reading them.
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_SIZEBOX WS_THICKFRAME
#define WS_CHILDWINDOW WS_CHILD
// WS_OVERLAPPED is zero: it adds nothing here and cannot be found with &. The whole comes to
// 0x00CF0000.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended styles live in a word of their own and reuse the numbers of the normal ones:
// WS_EX_CONTROLPARENT and WS_TABSTOP are both 0x00010000. Pass them as exStyle, and read them with
// GWL_EXSTYLE, never mixed with WS_ bits.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_RTLREADING 0x00002000L
#define WS_EX_LEFTSCROLLBAR 0x00004000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_LAYOUTRTL 0x00400000L
#define WS_EX_NOACTIVATE 0x08000000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

// Class styles.
#define CS_VREDRAW 0x0001
// CS_HREDRAW and CS_VREDRAW invalidate the whole client area when its width or height changes. A
// window whose drawing depends on its size needs them, or must invalidate itself in WM_SIZE.
#define CS_HREDRAW 0x0002
// Without this style the second press of a double click arrives as another WM_LBUTTONDOWN, and
// WM_LBUTTONDBLCLK is not produced.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_GLOBALCLASS 0x4000

// The smallest int, -2147483648, used as a marker because no real position or size has that value.
// Arithmetic on x or width has to come after the marker is replaced.
#define CW_USEDEFAULT ((int)0x80000000)
#define HWND_DESKTOP ((HWND)0)
// The special handles with negative values pass through LONG_PTR so that the sign fills the full
// pointer width; otherwise a comparison of handles could miss them. Making HWND_MESSAGE the parent
// creates a message-only window.
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)0xffff)
// The same null value as HWND_DESKTOP. The place where it is passed decides: the insertAfter
// argument of SetWindowPos means the top of the order, a window argument of MapWindowPoints means
// the screen.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

// ---- classes and window procedures -----------------------------------------------------

typedef LRESULT(CALLBACK* WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    // Bytes reserved for each window, addressed by the nonnegative offsets of GetWindowLongPtr. A
    // pointer takes 8 bytes in a 64-bit build, so two of them at offsets 0 and 8 need 16 here.
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    // Either a brush or a system colour index plus one, cast to HBRUSH. The added one keeps
    // COLOR_SCROLLBAR, index 0, apart from null: COLOR_BTNFACE, 15, is given as 16. Null means the
    // class does not erase, and the window must paint its own background.
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;
typedef struct tagWNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;
// Not merely a longer WNDCLASSA: cbSize comes at the front and shifts every other field, so the
// two cannot be cast to one another. Set cbSize to the size of the record before registering.
typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;
typedef struct tagWNDCLASSEXW {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXW, *LPWNDCLASSEXW;

// The arguments of CreateWindowEx in reverse order, which puts cy before cx and y before x; fill
// it by field name and not by position. WM_NCCREATE and WM_CREATE receive a pointer to it in
// lParam.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef struct tagCREATESTRUCTW {
    // The last argument of CreateWindowExW, passed through untouched. A window procedure commonly
    // takes its object pointer from here in WM_NCCREATE and stores it under GWLP_USERDATA, so that
    // later messages can find it.
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Extra window and class memory. Besides the indices below, nonnegative byte offsets
// address cbWndExtra / cbClsExtra.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
// GWL_ID and GWLP_ID are one index, as are GWLP_USERDATA and GWL_USERDATA below; the value may be
// used with either spelling.
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA (-21)
#define DWLP_MSGRESULT 0
// The dialog slots are byte offsets into the window's extra memory, each 8 bytes wide: the message
// result at 0 to 7, the dialog procedure at 8 to 15, the user value from 16. A dialog class
// therefore needs at least 24 extra bytes.
#define DWLP_DLGPROC 8
#define DWLP_USER 16
// Class indices form a separate set for Get- and SetClassLongPtr. Some numbers recur, as -12 is
// both GCLP_HCURSOR and GWL_ID, so passing an index to the wrong family gives another field and no
// error.
#define GCL_STYLE (-26)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_WNDPROC (-24)
#define GCL_CBWNDEXTRA (-18)

// Zero means failure. A nonzero atom can stand in for the class name in later calls when wrapped
// in MAKEINTATOM, which is why class name arguments may not be plain string pointers.
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassW(const WNDCLASSW* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
ATOM RegisterClassExW(const WNDCLASSEXW* wc);
BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance);
BOOL UnregisterClassW(LPCWSTR name, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, LPWNDCLASSA wc);
BOOL GetClassInfoW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSW wc);
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR name, LPWNDCLASSEXA wc);
BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR name, LPWNDCLASSEXW wc);
// size counts characters and includes room for the terminator, while the result leaves the
// terminator out. A longer name is cut to fit.
int GetClassNameA(HWND window, LPSTR name, int size);
int GetClassNameW(HWND window, LPWSTR name, int size);
ULONG_PTR GetClassLongPtrA(HWND window, int index);
ULONG_PTR GetClassLongPtrW(HWND window, int index);
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value);
// Changes the class and so affects all of its windows, not just the one given. To alter a single
// window, use SetWindowLongPtr.
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value);

// For a child window the menu argument holds the control id cast to HMENU, the id GetDlgItem looks
// for. WM_NCCREATE and WM_CREATE run before this returns, so the window procedure works before the
// caller has the handle; if either refuses, the result is null.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// A macro that supplies 0 for the extended style, since it has no function behind it whose address
// could be taken. CreateWindow expands in two steps: to this name and then to CreateWindowExA.
#define CreateWindowA(c, n, s, x, y, w, h, p, m, i, a) CreateWindowExA(0, c, n, s, x, y, w, h, p, m, i, a)
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, a) CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, a)
// Must be called on the thread that created the window. Children go with it, and WM_NCDESTROY is
// the last message a window gets, which makes it the place to free per-window data.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowUnicode(HWND window);

LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Returns the previous value. When replacing GWLP_WNDPROC, keep that value and hand unhandled
// messages to it through CallWindowProc, or the window loses its former behaviour. A previous
// value of zero looks the same as failure.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// The result is a 32-bit LONG, enough for styles and ids. Pointers and handles, the indices spelt
// GWLP_, need the LongPtr forms, as their upper half would be lost here.
LONG GetWindowLongA(HWND window, int index);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG SetWindowLongW(HWND window, int index, LONG value);
WORD GetWindowWord(HWND window, int index);

// Call a replaced window procedure through this and not directly: the value SetWindowLongPtr gave
// back may be a token that stands for a procedure of the other character set.
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Window properties.
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data);
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data);
HANDLE GetPropA(HWND window, LPCSTR name);
HANDLE GetPropW(HWND window, LPCWSTR name);
HANDLE RemovePropA(HWND window, LPCSTR name);
HANDLE RemovePropW(HWND window, LPCWSTR name);

// ---- window text, tree and state -------------------------------------------------------

BOOL SetWindowTextA(HWND window, LPCSTR text);
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextA(HWND window, LPSTR text, int size);
int GetWindowTextW(HWND window, LPWSTR text, int size);
// Leaves the terminator out, so a buffer needs one more: for the text "Edit" this returns 4, and
// GetWindowText must be given a size of 5. The result may exceed the true length, but is not below
// it.
int GetWindowTextLengthA(HWND window);
int GetWindowTextLengthW(HWND window);

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// For a popup this answers the owner and not a parent. GetAncestor with GA_PARENT gives the true
// parent in the tree.
HWND GetParent(HWND window);
// Leaves the style bits as they are. A window that turns from popup to child, or back, needs its
// WS_POPUP and WS_CHILD bits changed as well.
HWND SetParent(HWND child, HWND parent);
HWND GetAncestor(HWND window, UINT flags);
HWND GetWindow(HWND window, UINT command);
HWND GetTopWindow(HWND window);
HWND GetNextWindow(HWND window, UINT command);
HWND GetDesktopWindow();
BOOL IsChild(HWND parent, HWND window);
// The callback returns TRUE to go on and FALSE to stop; one that forgets to return TRUE sees just
// the first window.
typedef BOOL(CALLBACK* WNDENUMPROC)(HWND window, LPARAM param);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
// Visits the whole subtree, grandchildren included, in contrast to GetDlgItem, which looks at
// direct children only.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
// The search starts behind `after`, so passing in the last result gives the next match; null
// starts with the first child. A null class or window name matches any.
HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName);
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);
HWND GetLastActivePopup(HWND window);
int GetDlgCtrlID(HWND window);
HWND GetDlgItem(HWND dialog, int id);

// Commands, not bits, so they must not be ORed together.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// Reports whether the window was visible before the call, and not whether the call worked.
BOOL ShowWindow(HWND window, int command);
// Needs WS_VISIBLE on the window and on all its parents, so a control in a hidden dialog counts as
// invisible although its own bit is set.
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
BOOL IsZoomed(HWND window);
// Answers whether the window was disabled before. Saving that lets nested callers restore the
// earlier state instead of enabling a window someone else had disabled.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// ---- geometry --------------------------------------------------------------------------

#define SWP_NOSIZE 0x0001
// The SWP_NO flags switch parts off. With flags of 0 the call moves, resizes, reorders and
// activates, so a caller who wants one effect has to name the others here.
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
// Forces WM_NCCALCSIZE even when the size stays the same. It is needed after a frame style is
// changed through SetWindowLongPtr, as the frame is otherwise not worked out anew.
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_DEFERERASE 0x2000
#define SWP_ASYNCWINDOWPOS 0x4000

// WM_WINDOWPOSCHANGING passes this record before the change and the receiver may edit it; in
// WM_WINDOWPOSCHANGED it reports what was done. Check flags first: with SWP_NOMOVE or SWP_NOSIZE
// the matching fields carry no request.
typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// Used by WM_NCCALCSIZE when wParam is TRUE. On entry rgrc[0] is the proposed window rectangle,
// rgrc[1] the old one and rgrc[2] the old client area; on return rgrc[0] must hold the new client
// area. With wParam FALSE, lParam points to a single RECT instead.
typedef struct tagNCCALCSIZE_PARAMS {
    RECT rgrc[3];
    PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002
// Set length before use. rcNormalPosition keeps the restored rectangle while the window is
// minimized or maximized, which makes this, and not GetWindowRect, the source for saving a
// window's position.
typedef struct tagWINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;


BOOL GetWindowRect(HWND window, LPRECT rect);    // screen coordinates
BOOL GetClientRect(HWND window, LPRECT rect);    // client coordinates: left and top are 0
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
HDWP BeginDeferWindowPos(int count);
// The handle returned may differ from the one passed in, so every call must use the latest. A null
// result means the batch is lost and EndDeferWindowPos must not be called.
HDWP DeferWindowPos(HDWP info, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL EndDeferWindowPos(HDWP info);
BOOL BringWindowToTop(HWND window);
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
// Turns a wanted client rectangle into the window rectangle around it. From {0, 0, w, h} the left
// and top usually come out negative, so the size is right - left by bottom - top. Scroll bars are
// not counted.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL ScreenToClient(HWND window, LPPOINT point);
// A RECT can be mapped as two points with a count of 2. A null window stands for the screen. The
// result packs the shift applied, x in the low word and y in the high one, so zero can mean that
// nothing had to move.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT point);
HWND ChildWindowFromPoint(HWND parent, POINT point);
#define CWP_ALL 0x0000
#define CWP_SKIPINVISIBLE 0x0001
#define CWP_SKIPDISABLED 0x0002
#define CWP_SKIPTRANSPARENT 0x0004
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags);

// ---- painting --------------------------------------------------------------------------

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// These are bits for ScrollWindowEx and unrelated to the ShowWindow commands with the same prefix:
// SW_INVALIDATE and SW_SHOWMINIMIZED are both 2.
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004
#define SW_SMOOTHSCROLL 0x0010

// Device contexts of windows: a window's context draws into the back buffer of its
// top-level window, offset and clipped to the window (the client area for GetDC, the
// whole window for GetWindowDC). GetDC and ReleaseDC are declared with the screen's.
#define DCX_WINDOW 0x00000001L
#define DCX_CACHE 0x00000002L
#define DCX_CLIPCHILDREN 0x00000008L
#define DCX_CLIPSIBLINGS 0x00000010L
#define DCX_PARENTCLIP 0x00000020L
#define DCX_EXCLUDERGN 0x00000040L
#define DCX_INTERSECTRGN 0x00000080L
HDC GetWindowDC(HWND window);
HDC GetDCEx(HWND window, HRGN clip, DWORD flags);
HWND WindowFromDC(HDC dc);
// Clears the update region, which is what stops WM_PAINT from coming back. A handler that paints
// without BeginPaint must validate by other means. Pair it with EndPaint, and not with ReleaseDC.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A null rectangle covers the whole client area. Nothing is drawn here: the area is added to the
// update region, and several calls can end in one WM_PAINT.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND window, HRGN region, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL ValidateRgn(HWND window, HRGN region);
// Ask before BeginPaint, which empties the update region; afterwards rcPaint is the place to look.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
int GetUpdateRgn(HWND window, HRGN region, BOOL erase);
// Sends WM_PAINT straight to the window procedure, past the queue, and does so only when the
// update region is not empty. The caller is therefore re-entered before this returns.
BOOL UpdateWindow(HWND window);
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
BOOL LockWindowUpdate(HWND window);
BOOL ScrollWindow(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip);
int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   LPRECT updateRect, UINT flags);
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, LPRECT updateRect);

// 3D edges and frames painted in the system colours.
#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define BDR_OUTER (BDR_RAISEDOUTER | BDR_SUNKENOUTER)
#define BDR_INNER (BDR_RAISEDINNER | BDR_SUNKENINNER)
// Each edge pairs one outer line with one inner line: raised is 1 | 4 = 5, sunken 2 | 8 = 0xA,
// etched 2 | 4 = 6 and bump 1 | 8 = 9. Two matching lines give a slope, two opposite ones a groove
// or a ridge.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800
#define BF_SOFT 0x1000
// With this flag DrawEdge shrinks the caller's rectangle to the space inside the edge, which is
// why it takes a writable LPRECT.
#define BF_ADJUST 0x2000
#define BF_FLAT 0x4000
#define BF_MONO 0x8000
BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
// The low state bits are read according to the type argument: 0 is a check box under DFC_BUTTON
// and an up arrow under DFC_SCROLL. The flags from DFCS_INACTIVE up can be added to either.
#define DFCS_BUTTONCHECK 0x0000
#define DFCS_BUTTONRADIO 0x0004
#define DFCS_BUTTONPUSH 0x0010
#define DFCS_SCROLLUP 0x0000
#define DFCS_SCROLLDOWN 0x0001
#define DFCS_SCROLLLEFT 0x0002
#define DFCS_SCROLLRIGHT 0x0003
#define DFCS_SCROLLCOMBOBOX 0x0005
#define DFCS_INACTIVE 0x0100
#define DFCS_PUSHED 0x0200
#define DFCS_CHECKED 0x0400
#define DFCS_FLAT 0x4000
BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);

// ---- messages and queues ---------------------------------------------------------------

typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002
// The queue-status bits move to the high word of PeekMessage's remove argument, where they can be
// ORed with PM_REMOVE in the low word without touching it.
#define PM_QS_INPUT (QS_INPUT << 16)
#define PM_QS_POSTMESSAGE ((QS_POSTMESSAGE | QS_HOTKEY | QS_TIMER) << 16)
#define PM_QS_PAINT (QS_PAINT << 16)
#define PM_QS_SENDMESSAGE (QS_SENDMESSAGE << 16)

// GetMessage returns 0 on WM_QUIT, -1 on a bad window, otherwise nonzero. Sent messages of
// other threads are served inside GetMessage, PeekMessage, WaitMessage,
// MsgWaitForMultipleObjects (which returns so that the caller's PeekMessage serves them)
// and inside a SendMessage that itself waits for another thread.
BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last);
// The result has three outcomes despite its type, so a loop should test for > 0: a bare while
// (GetMessage(...)) keeps running on -1 with a message that was never filled in. With first and
// last both 0 there is no filter.
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last);
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
// Leaves the message itself unchanged and posts a WM_CHAR for a key that types something. It has
// to come before DispatchMessage in the loop; without it, edit fields see key presses but no
// characters.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
// Returns before the message is handled, so a pointer in wParam or lParam must not refer to the
// caller's stack. Text messages that rely on the caller's buffer belong in SendMessage.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Such a message has a null hwnd, and DispatchMessage finds no window to give it to. The thread's
// own loop must pick it out; inside somebody else's modal loop it is dropped.
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002
#define SMTO_NOTIMEOUTIFNOTHUNG 0x0008
// Zero means timeout or failure, and the receiver's answer comes through result. That keeps an
// answer of 0 distinct from no answer at all.
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result);
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result);
BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL InSendMessage();
// Releases a sender waiting in another thread before the handler is finished. Anything lParam
// points to in the sender's memory must not be used after it.
BOOL ReplyMessage(LRESULT result);
DWORD GetQueueStatus(UINT flags);
BOOL GetInputState();
// Screen coordinates packed into a DWORD. Unpack them with GET_X_LPARAM and GET_Y_LPARAM, since
// positions on a monitor to the left or above are negative.
DWORD GetMessagePos();
LONG GetMessageTime();
// The same name gives the same id to each program that asks. As the id is known only at run time
// it cannot be a case label and has to be compared with if.
UINT RegisterWindowMessageA(LPCSTR name);
UINT RegisterWindowMessageW(LPCWSTR name);
#define BSF_QUERY 0x00000001
#define BSF_IGNORECURRENTTASK 0x00000002
#define BSF_NOHANG 0x00000008
#define BSF_POSTMESSAGE 0x00000010
#define BSF_FORCEIFHUNG 0x00000020
#define BSF_NOTIMEOUTIFNOTHUNG 0x00000040
#define BROADCAST_QUERY_DENY 0x424D5144
#define BSM_ALLCOMPONENTS 0x00000000
#define BSM_APPLICATIONS 0x00000008
long BroadcastSystemMessageA(DWORD flags, LPDWORD recipients, UINT message, WPARAM wParam, LPARAM lParam);
long BroadcastSystemMessageW(DWORD flags, LPDWORD recipients, UINT message, WPARAM wParam, LPARAM lParam);

// WM_COPYDATA: the data is copied into the receiving process; it is valid during the call.
typedef struct tagCOPYDATASTRUCT {
    // Free for the sender's use, often to say what kind of data follows. Pointers inside the block
    // at lpData are not followed, so the block must be self-contained, and cbData counts bytes
    // even for wide text.
    ULONG_PTR dwData;
    DWORD cbData;
    LPVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// ---- timers ----------------------------------------------------------------------------

typedef void(CALLBACK* TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);
// A timer fires on the platform's clock only while its thread pumps messages; at most one
// WM_TIMER per timer is pending. Setting an existing timer again replaces its period.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
// Needs the same pair of window and id that SetTimer was given. For a timer without a window, the
// id is the one SetTimer returned.
BOOL KillTimer(HWND window, UINT_PTR id);
#define USER_TIMER_MINIMUM 0x0000000A
// About 24.8 days in milliseconds: 2147483647 / 86400000.
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// ---- hooks -----------------------------------------------------------------------------

#define WH_MSGFILTER (-1)
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_KEYBOARD 2
#define WH_MOUSE 7
#define WH_CALLWNDPROCRET 12
// A hook procedure given a code below zero should do no work and hand the call to CallNextHookEx.
#define HC_ACTION 0
#define HC_NOREMOVE 3
// The codes a WH_MSGFILTER hook sees, naming the kind of loop that fetched the message.
// orv::RunModalLoop takes one as filterCode.
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
#define HCBT_ACTIVATE 5
#define HCBT_SETFOCUS 9
typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
ORV_DECLARE_HANDLE(HHOOK);
// The window procedure's arguments in reverse order. The layout differs from MSG, so a pointer to
// one must not be cast to the other.
typedef struct tagCWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;
typedef struct tagCWPRETSTRUCT {
    LRESULT lResult;
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
} CWPRETSTRUCT, *PCWPRETSTRUCT, *LPCWPRETSTRUCT;
typedef struct tagCBT_CREATEWNDA {
    CREATESTRUCTA* lpcs;
    HWND hwndInsertAfter;
} CBT_CREATEWNDA, *LPCBT_CREATEWNDA;
typedef struct tagCBT_CREATEWNDW {
    CREATESTRUCTW* lpcs;
    HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;
// Hooks are hooks of the calling thread (threadId 0 or the caller's id); module is unused.
HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);
HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Offers the message to the WH_MSGFILTER hooks. A nonzero answer means a hook has used it, and the
// loop must then neither translate nor dispatch it.
BOOL CallMsgFilterA(LPMSG msg, int code);
BOOL CallMsgFilterW(LPMSG msg, int code);

// ---- keyboard, focus, capture and activation -------------------------------------------

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
// The ten digits of the keypad take 0x60 to 0x69, so VK_NUMPAD0 + n reaches the others. The letter
// and main digit keys have no names here because their codes are the ASCII values of 'A' to 'Z'
// and '0' to '9'.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
// The sided codes are meant for the key state functions. Key messages carry the neutral VK_SHIFT,
// VK_CONTROL and VK_MENU.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// A key that stands for the characters it typed rather than a key of its own.
#define VK_PACKET 0xE7

// The top bit means the key is down, which makes the SHORT negative, so test < 0. The lowest bit
// is the toggle state of keys such as VK_CAPITAL. The answer fits the message being handled, while
// GetAsyncKeyState gives the state at this moment.
SHORT GetKeyState(int key);
SHORT GetAsyncKeyState(int key);
BOOL GetKeyboardState(PBYTE state);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF
// A request serves once: after WM_MOUSELEAVE has come it must be made again, usually at the next
// WM_MOUSEMOVE. Set cbSize first.
typedef struct tagTRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);

// Carets.
BOOL CreateCaret(HWND window, HBITMAP bitmap, int width, int height);
// There is one caret for the whole queue, so a window creates it on WM_SETFOCUS and destroys it on
// WM_KILLFOCUS.
BOOL DestroyCaret();
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);
BOOL ShowCaret(HWND window);
// Hiding adds up: after two calls it takes two of ShowCaret before the caret appears again.
BOOL HideCaret(HWND window);
UINT GetCaretBlinkTime();
BOOL SetCaretBlinkTime(UINT milliseconds);

// ---- menus -----------------------------------------------------------------------------

#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
// Several values serve twice: MF_CHANGE equals MF_HILITE, MF_APPEND equals MF_OWNERDRAW and
// MF_REMOVE equals MF_DEFAULT. The function called decides which is meant.
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
// Zero, and so the default: a position passed without MF_BYPOSITION is silently taken for a
// command id.
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MFT_STRING MF_STRING
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RADIOCHECK 0x00000200L
// MF_GRAYED | MF_DISABLED, 1 | 2 = 3. MFS_DISABLED is the same value, so in this form an item is
// not disabled without being grey.
#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_DEFAULT MF_DEFAULT
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
// The older request for type and text together. MIIM_FTYPE, MIIM_STRING and MIIM_BITMAP split it
// up, and the two styles are not to be combined in one fMask.
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// fMask selects the fields that are read or written, and the rest are ignored. To fetch text, call
// once with dwTypeData null to learn the length in cch, then again with a buffer and cch raised by
// one for the terminator, as cch then means the buffer's size.
typedef struct tagMENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOA, *LPMENUITEMINFOA;
typedef struct tagMENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
} MENUITEMINFOW, *LPMENUITEMINFOW;
typedef const MENUITEMINFOA* LPCMENUITEMINFOA;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Takes the submenus with it. A menu set on a window is destroyed along with that window, so
// destroying it by hand is for menus no window holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// id is as wide as a pointer because with MF_POPUP it carries the handle of the submenu instead of
// a command id.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// Takes the item out but leaves its submenu alive for further use, and the caller then has to
// destroy it. DeleteMenu destroys the submenu too.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
// A missing item gives 0xFFFFFFFF, which has all flags set, so check for it before testing bits
// such as MF_CHECKED.
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
int GetMenuStringA(HMENU menu, UINT id, LPSTR text, int size, UINT flags);
int GetMenuStringW(HMENU menu, UINT id, LPWSTR text, int size, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable);
BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
HMENU GetMenu(HWND window);
// The menu that was there before is not destroyed. Fetch it with GetMenu first if it is to be
// freed.
BOOL SetMenu(HWND window, HMENU menu);
BOOL DrawMenuBar(HWND window);
HMENU GetSystemMenu(HWND window, BOOL revert);
// Runs a menu loop for the popup menu: WM_ENTERMENULOOP, WM_INITMENUPOPUP, the choice (made
// by the user or, headless, by the script of orv::SetMenuScript) and WM_EXITMENULOOP.
// With TPM_RETURNCMD it returns the chosen id; otherwise it posts WM_COMMAND to the owner
// and returns nonzero when an item was chosen.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPVOID params);
BOOL EndMenu();

// Accelerators.
ORV_DECLARE_HANDLE(HACCEL);
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
// key is a virtual-key code when fVirt contains FVIRTKEY and a character code otherwise; the
// shift, control and alt bits go with the virtual-key form. cmd becomes the id in WM_COMMAND.
typedef struct tagACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
} ACCEL, *LPACCEL;
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count);
HACCEL CreateAcceleratorTableW(LPACCEL entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Belongs in the loop ahead of TranslateMessage and DispatchMessage. A nonzero result means the
// key has become a command, and passing the message on as well would handle it twice.
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg);
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg);

// ---- clipboard -------------------------------------------------------------------------

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_DIB 8
#define CF_UNICODETEXT 13
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Comes after OpenClipboard and before SetClipboardData: it drops the old contents and makes the
// window that opened the clipboard its owner.
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE data);  // takes a global memory block
// The block still belongs to the clipboard. Copy from it before CloseClipboard, and do not free
// it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HWND GetClipboardOwner();
// Registered formats share the ids of registered messages (0xC000 and up), as names do.
UINT RegisterClipboardFormatA(LPCSTR name);
UINT RegisterClipboardFormatW(LPCWSTR name);
// The formats held by ascending id, text in both forms; 0 after the last (or when closed).
UINT EnumClipboardFormats(UINT format);
int CountClipboardFormats();
// Returns the next window in the viewer chain. The caller must keep it, forward WM_DRAWCLIPBOARD
// to it, and give it to ChangeClipboardChain when leaving, or the viewers behind it are cut off.
HWND SetClipboardViewer(HWND viewer);
BOOL ChangeClipboardChain(HWND remove, HWND next);

// ---- system metrics and colours --------------------------------------------------------

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMENUCHECK 71
#define SM_CYMENUCHECK 72
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_MOUSEPRESENT 19
#define SM_CMOUSEBUTTONS 43
#define SM_MOUSEWHEELPRESENT 75
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_REMOTESESSION 0x1000
int GetSystemMetrics(int index);

#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_BTNHILIGHT COLOR_BTNHIGHLIGHT
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30
DWORD GetSysColor(int index);
// A shared brush that belongs to the system, so callers do not delete it.
HBRUSH GetSysColorBrush(int index);

#define SPI_GETWORKAREA 0x0030
#define SPI_GETNONCLIENTMETRICS 0x0029
#define SPI_GETICONTITLELOGFONT 0x001F
// The action decides what data must point to: a RECT for SPI_GETWORKAREA, a NONCLIENTMETRICS
// record for SPI_GETNONCLIENTMETRICS, a LOGFONT for SPI_GETICONTITLELOGFONT. The A and W forms
// need the record of their own character set.
BOOL SystemParametersInfoA(UINT action, UINT param, LPVOID data, UINT winIni);
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT winIni);

// The sizes and fonts of the non-client area, for SPI_GETNONCLIENTMETRICS.
// cbSize is the whole record, or the record without iPaddedBorderWidth as older callers give it.
typedef struct tagNONCLIENTMETRICSA {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTA lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTA lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTA lfMenuFont;
    LOGFONTA lfStatusFont;
    LOGFONTA lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSA, *LPNONCLIENTMETRICSA;
typedef struct tagNONCLIENTMETRICSW {
    UINT cbSize;
    int iBorderWidth;
    int iScrollWidth;
    int iScrollHeight;
    int iCaptionWidth;
    int iCaptionHeight;
    LOGFONTW lfCaptionFont;
    int iSmCaptionWidth;
    int iSmCaptionHeight;
    LOGFONTW lfSmCaptionFont;
    int iMenuWidth;
    int iMenuHeight;
    LOGFONTW lfMenuFont;
    LOGFONTW lfStatusFont;
    LOGFONTW lfMessageFont;
    int iPaddedBorderWidth;
} NONCLIENTMETRICSW, *LPNONCLIENTMETRICSW;
// Six 4-byte fields before the first font (24), five fonts of 92, two pairs of small sizes (16)
// and the last int (4) add up to 504. Callers state their layout in cbSize, so a change in size
// would break the check; the shorter form is 500.
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "NONCLIENTMETRICSW is 504 bytes");
// The same sum with fonts of 60 bytes, whose face name takes 32 bytes instead of 64: 24 + 300 + 16
// + 4 = 344, or 340 without the last field.
static_assert(sizeof(NONCLIENTMETRICSA) == 344, "NONCLIENTMETRICSA is 344 bytes");

#ifdef UNICODE
#define NONCLIENTMETRICS NONCLIENTMETRICSW
#else
#define NONCLIENTMETRICS NONCLIENTMETRICSA
#endif

UINT GetDoubleClickTime();
BOOL SetDoubleClickTime(UINT milliseconds);

// ---- the A/W names ---------------------------------------------------------------------

#ifdef UNICODE
#define LoadCursor LoadCursorW
// Plain macros, so they also rename members and variables of the same name in any code that
// includes this header. Files that share a class with a method called GetMessage, say, have to
// agree on UNICODE, or they refer to different methods.
#define LoadIcon LoadIconW
#define WNDCLASS WNDCLASSW
#define WNDCLASSEX WNDCLASSEXW
#define CREATESTRUCT CREATESTRUCTW
#define LPCREATESTRUCT LPCREATESTRUCTW
#define CBT_CREATEWND CBT_CREATEWNDW
#define MENUITEMINFO MENUITEMINFOW
#define LPMENUITEMINFO LPMENUITEMINFOW
#define RegisterClass RegisterClassW
#define RegisterClassEx RegisterClassExW
#define UnregisterClass UnregisterClassW
#define GetClassInfo GetClassInfoW
#define GetClassInfoEx GetClassInfoExW
#define GetClassName GetClassNameW
#define GetClassLongPtr GetClassLongPtrW
#define SetClassLongPtr SetClassLongPtrW
#define CreateWindowEx CreateWindowExW
#define CreateWindow CreateWindowW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW
#define CallWindowProc CallWindowProcW
#define DefWindowProc DefWindowProcW
#define SetProp SetPropW
#define GetProp GetPropW
#define RemoveProp RemovePropW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowTextLength GetWindowTextLengthW
#define FindWindow FindWindowW
#define FindWindowEx FindWindowExW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define SendMessage SendMessageW
#define SendMessageTimeout SendMessageTimeoutW
#define SendNotifyMessage SendNotifyMessageW
#define RegisterWindowMessage RegisterWindowMessageW
#define RegisterClipboardFormat RegisterClipboardFormatW
#define BroadcastSystemMessage BroadcastSystemMessageW
#define SetWindowsHookEx SetWindowsHookExW
#define CallMsgFilter CallMsgFilterW
#define AppendMenu AppendMenuW
#define InsertMenu InsertMenuW
#define ModifyMenu ModifyMenuW
#define InsertMenuItem InsertMenuItemW
#define GetMenuItemInfo GetMenuItemInfoW
#define SetMenuItemInfo SetMenuItemInfoW
#define GetMenuString GetMenuStringW
#define CreateAcceleratorTable CreateAcceleratorTableW
#define TranslateAccelerator TranslateAcceleratorW
#define SystemParametersInfo SystemParametersInfoW
#else
// The same names as in the branch above, in the same order. A function added to one branch needs
// its line in the other, or code builds in just one of the two settings.
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define WNDCLASS WNDCLASSA
#define WNDCLASSEX WNDCLASSEXA
#define CREATESTRUCT CREATESTRUCTA
#define LPCREATESTRUCT LPCREATESTRUCTA
#define CBT_CREATEWND CBT_CREATEWNDA
#define MENUITEMINFO MENUITEMINFOA
#define LPMENUITEMINFO LPMENUITEMINFOA
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define GetClassInfo GetClassInfoA
#define GetClassInfoEx GetClassInfoExA
#define GetClassName GetClassNameA
#define GetClassLongPtr GetClassLongPtrA
#define SetClassLongPtr SetClassLongPtrA
#define CreateWindowEx CreateWindowExA
#define CreateWindow CreateWindowA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define CallWindowProc CallWindowProcA
#define DefWindowProc DefWindowProcA
#define SetProp SetPropA
#define GetProp GetPropA
#define RemoveProp RemovePropA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define FindWindow FindWindowA
#define FindWindowEx FindWindowExA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define PostThreadMessage PostThreadMessageA
#define SendMessage SendMessageA
#define SendMessageTimeout SendMessageTimeoutA
#define SendNotifyMessage SendNotifyMessageA
#define RegisterWindowMessage RegisterWindowMessageA
#define RegisterClipboardFormat RegisterClipboardFormatA
#define BroadcastSystemMessage BroadcastSystemMessageA
#define SetWindowsHookEx SetWindowsHookExA
#define CallMsgFilter CallMsgFilterA
#define AppendMenu AppendMenuA
#define InsertMenu InsertMenuA
#define ModifyMenu ModifyMenuA
#define InsertMenuItem InsertMenuItemA
#define GetMenuItemInfo GetMenuItemInfoA
#define SetMenuItemInfo SetMenuItemInfoA
#define GetMenuString GetMenuStringA
#define CreateAcceleratorTable CreateAcceleratorTableA
#define TranslateAccelerator TranslateAcceleratorA
#define SystemParametersInfo SystemParametersInfoA
#endif

// ---- the platform's own additions ------------------------------------------------------

namespace orv {

// Modal loops on the calling thread. A loop dispatches messages (each offered first to the
// WH_MSGFILTER hooks with `filterCode`, then to `filter`, which answers true when it
// handled the message, as IsDialogMessage does) until it is ended or WM_QUIT comes (posted
// again for the loop outside). Loops nest. A loop ended from inside a deeper one returns as
// soon as the deeper ones have returned to it. `owner`, when given, is disabled for the
// loop's life and enabled again before it returns; `window`, when given, names the loop
// for EndModalLoop. Returns the result given to EndModalLoop, or -1 on WM_QUIT.
using ModalFilter = std::function<bool(MSG& msg)>;
// The default filter is an empty std::function, which throws when called and so has to be tested
// first. Since WM_QUIT is reported as -1, a caller that ends its loop with -1 cannot tell the two
// apart.
INT_PTR RunModalLoop(HWND window, HWND owner, int filterCode, ModalFilter filter = {});
// Ends the loop named by `window`; false when no loop of the calling thread has that name.
bool EndModalLoop(HWND window, INT_PTR result);
bool InModalLoop(HWND window);
int ModalDepth();

// Headless menu choices: given the menu and the owner, answers the chosen id (0: none).
using MenuScript = std::function<UINT(HMENU menu, HWND owner)>;
// As 0 stands for no choice, an item with the id 0 cannot be chosen through a script.
void SetMenuScript(MenuScript script);

// Input for the headless back end and for tests on either back end: turns a mouse or key
// event into the messages a real one would give (hit-testing, capture, focus, activation,
// key state, WM_CHAR through TranslateMessage). Points are in screen coordinates.
void InjectMouse(UINT message, POINT screen, WPARAM keys = 0, short wheel = 0);
// One call is one transition, so a full key press takes two: first with down true, then with down
// false.
void InjectKey(UINT vk, bool down, bool alt = false);
void InjectText(const std::u16string& text);  // WM_KEYDOWN/WM_CHAR/WM_KEYUP per character

// The back buffer of a top-level window as 32-bit top-down pixels (B, G, R, x), so tests
// and screenshots can look at what was painted; empty when the window has none.
struct WindowPixels {
    // The zero defaults describe the empty result, so test width or height before indexing. Rows
    // run from the top, and the pixel at (x, y) is pixels[y * width + x]: at width 100, (3, 2) is
    // element 203.
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
// The result owns its vector, so painting after the call does not alter it; capture again to see
// later changes.
WindowPixels CaptureWindow(HWND window);
// Writes the top-level window's back buffer as a PNG file.
bool SaveWindowImage(HWND window, const std::string& path);

// The display: X11 when DISPLAY is set and the connection opens, headless otherwise (also
// when ORV2_HEADLESS is set). The X window of a top-level window, 0 when it has none.
bool UsingX11();
// unsigned long is the type behind Xlib's Window, which spares users of this header from including
// the X headers, whose macros are many.
unsigned long X11WindowOf(HWND window);
}  // namespace orv
