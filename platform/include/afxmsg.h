// Message maps: each class that handles messages keeps a static table of entries, one
// per message, command or notification it handles, and a link to its base class's
// table. Dispatch walks the tables from the most derived class to CCmdTarget and calls
// the first entry that matches; the entry's signature says how the message's wParam and
// lParam become the handler's arguments. The ON_ macros check each handler's type.
#pragma once

#include <win/controls.h>
#include <bit>

#include <win/types.h>

class CCmdTarget;
class CWnd;

typedef void (CCmdTarget::*AFX_PMSG)();

// How a handler is called. The letters after AfxSig_ give the result type, then the
// argument types: v void, b BOOL, i int, u UINT, w UINT from wParam, l LPARAM, p CPoint,
// W CWnd*, D CDC*, h HBRUSH, s a structure pointer.
enum AfxSig : UINT {
    AfxSig_end = 0,
    AfxSig_vv,        // void ()
    AfxSig_bv,        // BOOL ()
    AfxSig_uv,        // UINT ()
    AfxSig_vw,        // void (UINT): command ranges, OnSysColorChange-like messages
    AfxSig_bw,        // BOOL (UINT): ON_COMMAND_EX
    AfxSig_vb,        // void (BOOL)
    AfxSig_lwl,       // LRESULT (WPARAM, LPARAM)
    AfxSig_is,        // int (LPCREATESTRUCT)
    AfxSig_vwii,      // void (UINT, int, int)
    AfxSig_vii,       // void (int, int)
    AfxSig_vwp,       // void (UINT, CPoint)
    AfxSig_bwsp,      // BOOL (UINT, short, CPoint)
    AfxSig_vwww,      // void (UINT, UINT, UINT)
    AfxSig_vW,        // void (CWnd*)
    AfxSig_vWp,       // void (CWnd*, CPoint)
    AfxSig_vwWb,      // void (UINT, CWnd*, BOOL)
    AfxSig_bD,        // BOOL (CDC*)
    AfxSig_hDWw,      // HBRUSH (CDC*, CWnd*, UINT)
    AfxSig_vwwW,      // void (UINT, UINT, CScrollBar*)
    AfxSig_vUPTR,     // void (UINT_PTR)
    AfxSig_vwl,       // void (UINT, LPARAM)
    AfxSig_vMMI,      // void (MINMAXINFO*)
    AfxSig_bWCDS,     // BOOL (CWnd*, COPYDATASTRUCT*)
    AfxSig_vbw,       // void (BOOL, UINT)
    AfxSig_vOWNER,    // void (int, LPDRAWITEMSTRUCT)
    AfxSig_vwls,      // void (UINT, LPCTSTR)
    AfxSig_vs,        // void (LPCTSTR)
    AfxSig_bWww,      // BOOL (CWnd*, UINT, UINT)
    AfxSig_vMENU,     // void (CMenu*, UINT, BOOL)
    AfxSig_vNMHDRpl,  // void (NMHDR*, LRESULT*): ON_NOTIFY
    AfxSig_vwNMHDRpl, // void (UINT, NMHDR*, LRESULT*): ON_NOTIFY_RANGE
    AfxSig_bNMHDRpl,  // BOOL (NMHDR*, LRESULT*): ON_NOTIFY_EX
    AfxSig_cmdui,     // void (CCmdUI*): ON_UPDATE_COMMAND_UI
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;            // the message; 0xC000 for a registered message
    UINT nCode;               // the notification code of WM_COMMAND and WM_NOTIFY
    UINT nID;                 // the first control or command id
    UINT nLastID;             // the last id of a range (nID otherwise)
    AfxSig nSig;              // how the handler is called
    AFX_PMSG pfn;             // the handler
    const UINT* pnRegistered; // the variable that holds a registered message's number
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Finds the entry for a message (and for WM_COMMAND / WM_NOTIFY, its code and id) in a
// class's table or its bases'; null when none handles it.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id);

#define DECLARE_MESSAGE_MAP()                              \
protected:                                                 \
    static const AFX_MSGMAP* GetThisMessageMap();          \
    const AFX_MSGMAP* GetMessageMap() const override;      \
                                                           \
private:

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
        typedef theClass ThisClass;                                                      \
        typedef baseClass TheBaseClass;                                                  \
        (void)sizeof(ThisClass*);                                                        \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                    \
    {0, 0, 0, 0, AfxSig_end, nullptr, nullptr}                                               \
    };                                                                                       \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, _messageEntries}; \
    return &messageMap;                                                                      \
    }

// Member-function pointers of every signature have one size and layout; the table keeps
// them in one type and the dispatcher turns them back by the entry's signature.
template <class T>
inline AFX_PMSG AfxToPmsg(T handler) {
    static_assert(sizeof(T) == sizeof(AFX_PMSG));
    return std::bit_cast<AFX_PMSG>(handler);
}
template <class T>
inline T AfxFromPmsg(AFX_PMSG handler) {
    return std::bit_cast<T>(handler);
}

// A handler of the given type, checked, as the table stores it.
#define AFX_HANDLER(type, handler) AfxToPmsg(static_cast<type>(handler))

// ---- commands and control notifications ------------------------------------------------
#define ON_COMMAND(id, handler) \
    {0x0111, 0, (UINT)(id), (UINT)(id), AfxSig_vv, AFX_HANDLER(void (CCmdTarget::*)(), &ThisClass::handler), nullptr},
#define ON_COMMAND_EX(id, handler) \
    {0x0111, 0, (UINT)(id), (UINT)(id), AfxSig_bw, AFX_HANDLER(BOOL (CCmdTarget::*)(UINT), &ThisClass::handler), nullptr},
#define ON_COMMAND_RANGE(first, last, handler)                                                                  \
    {0x0111, 0, (UINT)(first), (UINT)(last), AfxSig_vw, AFX_HANDLER(void (CCmdTarget::*)(UINT), &ThisClass::handler), \
     nullptr},
#define ON_UPDATE_COMMAND_UI(id, handler)                                                                     \
    {0x0111, (UINT)-1, (UINT)(id), (UINT)(id), AfxSig_cmdui,                                                  \
     AFX_HANDLER(void (CCmdTarget::*)(CCmdUI*), &ThisClass::handler), nullptr},
#define ON_CONTROL(code, id, handler) \
    {0x0111, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_vv, AFX_HANDLER(void (CCmdTarget::*)(), &ThisClass::handler), nullptr},
#define ON_CONTROL_RANGE(code, first, last, handler)                                       \
    {0x0111, (UINT)(code), (UINT)(first), (UINT)(last), AfxSig_vw,                         \
     AFX_HANDLER(void (CCmdTarget::*)(UINT), &ThisClass::handler), nullptr},
#define ON_BN_CLICKED(id, handler) ON_CONTROL(0, id, handler)
#define ON_BN_DOUBLECLICKED(id, handler) ON_CONTROL(5, id, handler)
#define ON_BN_SETFOCUS(id, handler) ON_CONTROL(6, id, handler)
#define ON_BN_KILLFOCUS(id, handler) ON_CONTROL(7, id, handler)
#define ON_EN_CHANGE(id, handler) ON_CONTROL(0x0300, id, handler)
#define ON_EN_UPDATE(id, handler) ON_CONTROL(0x0400, id, handler)
#define ON_EN_SETFOCUS(id, handler) ON_CONTROL(0x0100, id, handler)
#define ON_EN_KILLFOCUS(id, handler) ON_CONTROL(0x0200, id, handler)
#define ON_EN_MAXTEXT(id, handler) ON_CONTROL(0x0501, id, handler)
#define ON_LBN_SELCHANGE(id, handler) ON_CONTROL(1, id, handler)
#define ON_LBN_DBLCLK(id, handler) ON_CONTROL(2, id, handler)
#define ON_CBN_SELCHANGE(id, handler) ON_CONTROL(1, id, handler)
#define ON_CBN_DBLCLK(id, handler) ON_CONTROL(2, id, handler)
#define ON_CBN_SETFOCUS(id, handler) ON_CONTROL(3, id, handler)
#define ON_CBN_KILLFOCUS(id, handler) ON_CONTROL(4, id, handler)
#define ON_CBN_EDITCHANGE(id, handler) ON_CONTROL(5, id, handler)
#define ON_CBN_EDITUPDATE(id, handler) ON_CONTROL(6, id, handler)
#define ON_CBN_DROPDOWN(id, handler) ON_CONTROL(7, id, handler)
#define ON_CBN_CLOSEUP(id, handler) ON_CONTROL(8, id, handler)
#define ON_CBN_SELENDOK(id, handler) ON_CONTROL(9, id, handler)
#define ON_CBN_SELENDCANCEL(id, handler) ON_CONTROL(10, id, handler)
#define ON_STN_CLICKED(id, handler) ON_CONTROL(0, id, handler)
#define ON_NOTIFY(code, id, handler)                                         \
    {0x004E, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_vNMHDRpl,          \
     AFX_HANDLER(void (CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::handler), nullptr},
#define ON_NOTIFY_RANGE(code, first, last, handler)                          \
    {0x004E, (UINT)(code), (UINT)(first), (UINT)(last), AfxSig_vwNMHDRpl,    \
     AFX_HANDLER(void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*), &ThisClass::handler), nullptr},
#define ON_NOTIFY_EX(code, id, handler)                                      \
    {0x004E, (UINT)(code), (UINT)(id), (UINT)(id), AfxSig_bNMHDRpl,          \
     AFX_HANDLER(BOOL (CCmdTarget::*)(NMHDR*, LRESULT*), &ThisClass::handler), nullptr},

// ---- any message ----------------------------------------------------------------------
#define ON_MESSAGE(message, handler)                      \
    {(UINT)(message), 0, 0, 0, AfxSig_lwl,                \
     AFX_HANDLER(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), &ThisClass::handler), nullptr},
#define ON_REGISTERED_MESSAGE(variable, handler)          \
    {0xC000, 0, 0, 0, AfxSig_lwl,                         \
     AFX_HANDLER(LRESULT (CCmdTarget::*)(WPARAM, LPARAM), &ThisClass::handler), &(variable)},
#define ON_THREAD_MESSAGE(message, handler)               \
    {(UINT)(message), 0, 0, 0, AfxSig_vwl,                \
     AFX_HANDLER(void (CCmdTarget::*)(WPARAM, LPARAM), &ThisClass::handler), nullptr},

// ---- window messages with their usual handlers -----------------------------------------
#define AFX_ON_WM(message, sig, type, handler) \
    {(UINT)(message), 0, 0, 0, sig, AFX_HANDLER(type, &ThisClass::handler), nullptr},
#define ON_WM_CREATE() AFX_ON_WM(0x0001, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_DESTROY() AFX_ON_WM(0x0002, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_MOVE() AFX_ON_WM(0x0003, AfxSig_vii, void (CWnd::*)(int, int), OnMove)
#define ON_WM_SIZE() AFX_ON_WM(0x0005, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_ACTIVATE() AFX_ON_WM(0x0006, AfxSig_vwWb, void (CWnd::*)(UINT, CWnd*, BOOL), OnActivate)
#define ON_WM_SETFOCUS() AFX_ON_WM(0x0007, AfxSig_vW, void (CWnd::*)(CWnd*), OnSetFocus)
#define ON_WM_KILLFOCUS() AFX_ON_WM(0x0008, AfxSig_vW, void (CWnd::*)(CWnd*), OnKillFocus)
#define ON_WM_PAINT() AFX_ON_WM(0x000F, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_CLOSE() AFX_ON_WM(0x0010, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_QUERYENDSESSION() AFX_ON_WM(0x0011, AfxSig_bv, BOOL (CWnd::*)(), OnQueryEndSession)
#define ON_WM_ERASEBKGND() AFX_ON_WM(0x0014, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_SYSCOLORCHANGE() AFX_ON_WM(0x0015, AfxSig_vv, void (CWnd::*)(), OnSysColorChange)
#define ON_WM_ENDSESSION() AFX_ON_WM(0x0016, AfxSig_vb, void (CWnd::*)(BOOL), OnEndSession)
#define ON_WM_SHOWWINDOW() AFX_ON_WM(0x0018, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_SETTINGCHANGE() AFX_ON_WM(0x001A, AfxSig_vwls, void (CWnd::*)(UINT, LPCTSTR), OnSettingChange)
#define ON_WM_DEVMODECHANGE() AFX_ON_WM(0x001B, AfxSig_vs, void (CWnd::*)(LPTSTR), OnDevModeChange)
#define ON_WM_SETCURSOR() AFX_ON_WM(0x0020, AfxSig_bWww, BOOL (CWnd::*)(CWnd*, UINT, UINT), OnSetCursor)
#define ON_WM_GETMINMAXINFO() AFX_ON_WM(0x0024, AfxSig_vMMI, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
#define ON_WM_DRAWITEM() AFX_ON_WM(0x002B, AfxSig_vOWNER, void (CWnd::*)(int, LPDRAWITEMSTRUCT), OnDrawItem)
#define ON_WM_COPYDATA() AFX_ON_WM(0x004A, AfxSig_bWCDS, BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*), OnCopyData)
#define ON_WM_CONTEXTMENU() AFX_ON_WM(0x007B, AfxSig_vWp, void (CWnd::*)(CWnd*, CPoint), OnContextMenu)
#define ON_WM_NCDESTROY() AFX_ON_WM(0x0082, AfxSig_vv, void (CWnd::*)(), OnNcDestroy)
#define ON_WM_NCPAINT() AFX_ON_WM(0x0085, AfxSig_vv, void (CWnd::*)(), OnNcPaint)
#define ON_WM_GETDLGCODE() AFX_ON_WM(0x0087, AfxSig_uv, UINT (CWnd::*)(), OnGetDlgCode)
#define ON_WM_KEYDOWN() AFX_ON_WM(0x0100, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_WM(0x0101, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnKeyUp)
#define ON_WM_CHAR() AFX_ON_WM(0x0102, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnChar)
#define ON_WM_SYSKEYDOWN() AFX_ON_WM(0x0104, AfxSig_vwww, void (CWnd::*)(UINT, UINT, UINT), OnSysKeyDown)
#define ON_WM_SYSCOMMAND() AFX_ON_WM(0x0112, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_TIMER() AFX_ON_WM(0x0113, AfxSig_vUPTR, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_HSCROLL() AFX_ON_WM(0x0114, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnHScroll)
#define ON_WM_VSCROLL() AFX_ON_WM(0x0115, AfxSig_vwwW, void (CWnd::*)(UINT, UINT, CScrollBar*), OnVScroll)
#define ON_WM_INITMENUPOPUP() AFX_ON_WM(0x0117, AfxSig_vMENU, void (CWnd::*)(CMenu*, UINT, BOOL), OnInitMenuPopup)
#define ON_WM_CTLCOLOR() AFX_ON_WM(0x0019, AfxSig_hDWw, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
#define ON_WM_MOUSEMOVE() AFX_ON_WM(0x0200, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_WM(0x0201, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_WM(0x0202, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_WM(0x0203, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_WM(0x0204, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_WM(0x0205, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnRButtonUp)
#define ON_WM_MBUTTONDOWN() AFX_ON_WM(0x0207, AfxSig_vwp, void (CWnd::*)(UINT, CPoint), OnMButtonDown)
#define ON_WM_MOUSEWHEEL() AFX_ON_WM(0x020A, AfxSig_bwsp, BOOL (CWnd::*)(UINT, short, CPoint), OnMouseWheel)
#define ON_WM_ENTERMENULOOP() AFX_ON_WM(0x0211, AfxSig_vb, void (CWnd::*)(BOOL), OnEnterMenuLoop)
#define ON_WM_EXITMENULOOP() AFX_ON_WM(0x0212, AfxSig_vb, void (CWnd::*)(BOOL), OnExitMenuLoop)
#define ON_WM_MOUSELEAVE() AFX_ON_WM(0x02A3, AfxSig_vv, void (CWnd::*)(), OnMouseLeave)
