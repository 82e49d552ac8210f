// The class library's windows: the handle maps, the window procedure that leads every
// message into a message map, dialogs, frames, the program's message loop, menus and the
// device contexts of windows.
#include <afxwin.h>

#undef DefWindowProc  // the library's member, not the platform's function

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

namespace {

// Guards the map from Permanent(). It is held just for a lookup, insert or erase, not across a
// handler or a window call. It isn't recursive, so calling FromHandlePermanent, Attach or Detach
// while holding it would deadlock.
std::mutex g_lock;
// Windows owned by objects, for every thread (a window's messages come on its own thread,
// but FromHandle may be asked from anywhere).
std::map<HWND, CWnd*>& Permanent() {
    // Allocated once and not freed, so CWnd objects destroyed late in program exit can still look
    // themselves up.
    static auto* map = new std::map<HWND, CWnd*>;
    return *map;
}
// Wrappers for windows no object owns, one map per thread, null until FromHandle first needs it.
// DeleteTempMap empties it, so a pointer taken from here must not be kept beyond the current
// message.
thread_local std::map<HWND, CWnd*>* t_temporary = nullptr;
// The object whose window this thread is creating right now. CreateWith sets it and AfxWndProc
// takes it with the first message of a window it cannot find in the map.
thread_local CWnd* t_creating = nullptr;

// The message being handled, for Default().
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local CurrentMessage t_message{};

// The module whose templates dialogs use: the resource module when one is set, else the program.
HINSTANCE Resources() {
    HINSTANCE module = AfxGetResourceHandle();
    return module ? module : ::GetModuleHandleW(nullptr);
}
CWinApp* g_app = nullptr;

}  // namespace

struct AfxWindowAccess {
    static void SetSuper(CWnd* w, WNDPROC proc) { w->m_pfnSuper = proc; }
    static WNDPROC Super(CWnd* w) { return w->m_pfnSuper; }
};

// ---- handle maps and the window procedure -----------------------------------------------

CWnd* CWnd::FromHandlePermanent(HWND window) {
    std::lock_guard<std::mutex> guard(g_lock);
    // Finds owning objects only: a window that merely has a temporary wrapper gives null. The lock
    // ends on return, so the caller must know that the object outlives its use of the pointer.
    auto it = Permanent().find(window);
    return it == Permanent().end() ? nullptr : it->second;
}

// Prefers the owning object and otherwise hands out this thread's temporary wrapper. Two calls
// with one handle give the same wrapper until the map is cleared. A null handle gives null.
CWnd* CWnd::FromHandle(HWND window) {
    if (!window) return nullptr;
    if (CWnd* w = FromHandlePermanent(window)) return w;
    if (!t_temporary) t_temporary = new std::map<HWND, CWnd*>;
    // The reference is the map's own slot, inserted as null for a new handle, so assigning to temp
    // below also stores the wrapper.
    CWnd*& temp = (*t_temporary)[window];
    if (!temp) {
        temp = new CWnd;
        // Set directly and not through Attach: the wrapper stays out of the permanent map, and the
        // destructor therefore leaves the window alone.
        temp->m_hWnd = window;
    }
    return temp;
}

void CWnd::DeleteTempMap() {
    if (!t_temporary) return;
    for (auto& [handle, w] : *t_temporary) {
        w->m_hWnd = nullptr;  // a temporary object never destroys its window
        delete w;
    }
    t_temporary->clear();
}

// Fails for a null handle or an object that already holds a window. A handle already mapped to
// another object is mapped over to this one.
BOOL CWnd::Attach(HWND window) {
    if (!window || m_hWnd) return FALSE;
    m_hWnd = window;
    std::lock_guard<std::mutex> guard(g_lock);
    Permanent()[window] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window) {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = Permanent().find(window);
        // The entry goes only if it still names this object. If another object has attached the
        // same handle since, its entry must survive this call.
        if (it != Permanent().end() && it->second == this) Permanent().erase(it);
    }
    m_hWnd = nullptr;
    return window;
}

// Takes over an existing window. Attach comes first so that AfxWndProc finds the object as soon as
// the procedure is swapped, and m_pfnSuper is set before the swap so that unhandled messages
// already have somewhere to go.
BOOL CWnd::SubclassWindow(HWND window) {
    if (!Attach(window)) return FALSE;
    auto old = reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(window, GWLP_WNDPROC));
    // A window whose class already uses AfxWndProc keeps m_pfnSuper as it is. Storing AfxWndProc
    // there would make DefWindowProc call back into this object without end.
    if (old != AfxWndProc) {
        m_pfnSuper = old;
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    // An id with no control gives a null handle, which Attach refuses, so the result is FALSE.
    return parent && SubclassWindow(::GetDlgItem(parent->m_hWnd, static_cast<int>(id)));
}

HWND CWnd::UnsubclassWindow() {
    // The old procedure goes back before Detach, which clears the handle needed here. Without a
    // stored procedure nothing was swapped and the window only loses its object.
    if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

CWnd::~CWnd() {
    // Temporary wrappers and detached objects fail this test, so just the registered owner takes
    // its window down with it.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // The window goes while this object still owns it: its messages reach this class's
        // handlers (a derived class's part is gone already, so its own are not called) and
        // the window class's own procedure, which frees what the window holds.
        HWND window = m_hWnd;
        ::DestroyWindow(window);
        // A window that outlives the call (another thread's) lets go of this object.
        if (m_hWnd == window) UnsubclassWindow();
    }
}

// Finds the object that owns the window, lets its WindowProc answer, and releases the object after
// the window's last message. Calls can nest, since a handler may send further messages.
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = CWnd::FromHandlePermanent(window);
    // A new window gets its first messages inside CreateWindowEx, before the caller has the
    // handle, so the object is attached here. t_creating is cleared at once, so that another
    // window met during creation is not given the same object.
    if (!w && t_creating) {
        w = t_creating;
        t_creating = nullptr;
        w->Attach(window);
    }
    if (!w) return ::DefWindowProcW(window, message, wParam, lParam);
    // Handlers can cause nested messages that overwrite t_message. Without the restore below, a
    // later Default() in the outer handler would forward the inner message.
    CurrentMessage saved = t_message;
    t_message = {message, wParam, lParam};
    LRESULT result = w->WindowProc(message, wParam, lParam);
    t_message = saved;
    // WM_NCDESTROY is the last message a window gets. The handle is compared because a handler may
    // have detached the object meanwhile. PostNcDestroy comes last and w is not touched after it,
    // which leaves an override free to delete the object.
    if (message == WM_NCDESTROY && w->m_hWnd == window) {
        if (w->m_bToolTips) w->EnableToolTips(FALSE);  // the thread's tooltip forgets it
        w->Detach();
        w->PostNcDestroy();
    }
    return result;
}

namespace {

// Shared body of both CreateEx forms: the character type picks the ANSI or the wide creation
// function. The object is attached either by AfxWndProc during the call or by SubclassWindow after
// it.
template <class Char>
BOOL CreateWith(CWnd* self, DWORD exStyle, const Char* className, const Char* windowName, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU menu, LPVOID param) {
    t_creating = self;
    HWND window;
    if constexpr (sizeof(Char) == 1)
        window = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                   Resources(), param);
    else
        window = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                                   Resources(), param);
    // A class with its own procedure never picks the object up during creation, and neither may a
    // failed call. A pointer left here would be attached to the next unknown window that reaches
    // AfxWndProc.
    t_creating = nullptr;
    if (!window) return FALSE;
    // A control's class has its own procedure: the object takes it over after creation.
    if (!self->m_hWnd) self->SubclassWindow(window);
    return TRUE;
}

}  // namespace

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID param) {
    return CreateWith(this, exStyle, className, windowName, style, x, y, width, height, parent, menu, param);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, LPVOID param) {
    return CreateWith(this, exStyle, className, windowName, style, x, y, width, height, parent, menu, param);
}

// Without a window the result is FALSE and the platform isn't called.
BOOL CWnd::DestroyWindow() { return m_hWnd && ::DestroyWindow(m_hWnd); }

// The message map goes first, and the default procedure runs only when OnWndMsg reports the
// message unhandled. A handler that wants the default behaviour as well must call Default()
// itself.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window, such as an edit control, does its real work in the procedure it had
    // before. CallWindowProcW is used because that value need not be a plain function pointer.
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Repeats the current message with its original parameters, so a handler that changed its own
// arguments does not affect what the default procedure sees. It is meaningful only while a message
// is being handled.
LRESULT CWnd::Default() { return DefWindowProc(t_message.message, t_message.wParam, t_message.lParam); }

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the command id and the high word the notification code: wParam 0x03000064 is
    // id 100 with code 0x0300.
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr);
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (!header) return FALSE;
    // The sender's id is taken from the header, not from wParam.
    auto id = static_cast<UINT>(header->idFrom);
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), WM_NOTIFY, header->code, id);
    // A tooltip's request for text names the tool; handlers are entered for the tooltip, id 0.
    if (!e && (header->code == TTN_NEEDTEXTA || header->code == TTN_NEEDTEXTW))
        e = AfxFindMessageEntry(GetMessageMap(), WM_NOTIFY, header->code, 0);
    if (!e) return FALSE;
    switch (e->nSig) {
        // The two void forms count as handled whatever they do. Their answer is what they write to
        // result, which OnWndMsg has set to 0 beforehand.
        case AfxSig_vNMHDRpl:
            (this->*AfxFromPmsg<void (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(header, result);
            return TRUE;
        case AfxSig_vwNMHDRpl:
            (this->*AfxFromPmsg<void (CCmdTarget::*)(UINT, NMHDR*, LRESULT*)>(e->pfn))(id, header, result);
            return TRUE;
        case AfxSig_bNMHDRpl:
            // This form may decline: FALSE makes WindowProc pass the notification on to the
            // default procedure.
            return (this->*AfxFromPmsg<BOOL (CCmdTarget::*)(NMHDR*, LRESULT*)>(e->pfn))(header, result);
        default:
            return FALSE;
    }
}

// Looks the message up in the map, unpacks wParam and lParam as the entry's signature demands, and
// calls the handler. TRUE means handled with the answer in *result; FALSE sends the message to
// DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        // A command that nobody claims is reported as unhandled and goes on to the default
        // procedure.
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        *result = 0;
        return OnNotify(wParam, lParam, result);
    }
    // Common controls ask which text width to use in notifications. The answer follows the
    // program's build, so that its handlers get the structures they were compiled for.
    if (message == WM_NOTIFYFORMAT && lParam == NF_QUERY) {
        *result = AfxProgramIsUnicode() ? NFR_UNICODE : NFR_ANSI;
        return TRUE;
    }
    // Every WM_CTLCOLOR... goes to the one OnCtlColor handler with its kind.
    UINT lookup = (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) ? 0x0019 : message;
    const AFX_MSGMAP_ENTRY* e = AfxFindMessageEntry(GetMessageMap(), lookup, 0, 0);
    if (!e) return FALSE;
    // The coordinates are read as signed words: a low word of 0xFFFB is -5, as happens left of the
    // primary monitor. The point is built for every message but has a meaning only in the cases
    // that use it.
    auto point = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
    // Void handlers leave this at 0, which then becomes the message's answer.
    LRESULT r = 0;
    // Each case casts the stored pointer back to the handler's real type before calling it. The
    // signature in a map entry must therefore match its function exactly, and a new signature
    // needs a case here.
    switch (e->nSig) {
        case AfxSig_vv:
            (this->*e->pfn)();
            break;
        case AfxSig_bv:
            r = (this->*AfxFromPmsg<BOOL (CWnd::*)()>(e->pfn))();
            break;
        case AfxSig_uv:
            r = static_cast<LRESULT>((this->*AfxFromPmsg<UINT (CWnd::*)()>(e->pfn))());
            break;
        case AfxSig_vw:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT)>(e->pfn))(static_cast<UINT>(wParam));
            break;
        case AfxSig_vb:
            (this->*AfxFromPmsg<void (CWnd::*)(BOOL)>(e->pfn))(static_cast<BOOL>(wParam));
            break;
        case AfxSig_lwl:
            r = (this->*AfxFromPmsg<LRESULT (CWnd::*)(WPARAM, LPARAM)>(e->pfn))(wParam, lParam);
            break;
        case AfxSig_is:
            r = (this->*AfxFromPmsg<int (CWnd::*)(LPCREATESTRUCT)>(e->pfn))(reinterpret_cast<LPCREATESTRUCT>(lParam));
            break;
        // The two halves stay unsigned here, so a width of 40000 arrives as 40000. The next case
        // passes signed coordinates instead.
        case AfxSig_vwii:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, int, int)>(e->pfn))(static_cast<UINT>(wParam), LOWORD(lParam),
                                                                        HIWORD(lParam));
            break;
        case AfxSig_vii:
            (this->*AfxFromPmsg<void (CWnd::*)(int, int)>(e->pfn))(point.x, point.y);
            break;
        case AfxSig_vwp:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, CPoint)>(e->pfn))(static_cast<UINT>(wParam), point);
            break;
        case AfxSig_bwsp:
            // The high word is cast to short to keep its sign: 0xFF88 becomes -120.
            r = (this->*AfxFromPmsg<BOOL (CWnd::*)(UINT, short, CPoint)>(e->pfn))(
                LOWORD(wParam), static_cast<short>(HIWORD(wParam)), point);
            break;
        case AfxSig_vwww:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, UINT, UINT)>(e->pfn))(
                static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
            break;
        // The pointer passed may be a temporary wrapper, valid for the handler but not to be
        // stored.
        case AfxSig_vW:
            (this->*AfxFromPmsg<void (CWnd::*)(CWnd*)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)));
            break;
        case AfxSig_vWp:
            (this->*AfxFromPmsg<void (CWnd::*)(CWnd*, CPoint)>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                                                       point);
            break;
        case AfxSig_vwWb:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, CWnd*, BOOL)>(e->pfn))(
                LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)), HIWORD(wParam));
            break;
        case AfxSig_bD:
            r = (this->*AfxFromPmsg<BOOL (CWnd::*)(CDC*)>(e->pfn))(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));
            break;
        case AfxSig_hDWw:
            // The kind is the distance from the first message of the range: WM_CTLCOLOREDIT,
            // 0x0133, minus 0x0132 gives 1. The returned brush handle becomes the message's
            // answer.
            r = reinterpret_cast<LRESULT>((this->*AfxFromPmsg<HBRUSH (CWnd::*)(CDC*, CWnd*, UINT)>(e->pfn))(
                CDC::FromHandle(reinterpret_cast<HDC>(wParam)), FromHandle(reinterpret_cast<HWND>(lParam)),
                message - WM_CTLCOLORMSGBOX));
            break;
        case AfxSig_vwwW:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, UINT, CScrollBar*)>(e->pfn))(
                LOWORD(wParam), HIWORD(wParam),
                static_cast<CScrollBar*>(lParam ? FromHandle(reinterpret_cast<HWND>(lParam)) : nullptr));
            break;
        case AfxSig_vUPTR:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT_PTR)>(e->pfn))(static_cast<UINT_PTR>(wParam));
            break;
        case AfxSig_vwl:
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
            break;
        case AfxSig_vMMI:
            (this->*AfxFromPmsg<void (CWnd::*)(MINMAXINFO*)>(e->pfn))(reinterpret_cast<MINMAXINFO*>(lParam));
            break;
        case AfxSig_bWCDS:
            r = (this->*AfxFromPmsg<BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*)>(e->pfn))(
                FromHandle(reinterpret_cast<HWND>(wParam)), reinterpret_cast<COPYDATASTRUCT*>(lParam));
            break;
        case AfxSig_vbw:
            (this->*AfxFromPmsg<void (CWnd::*)(BOOL, UINT)>(e->pfn))(static_cast<BOOL>(wParam),
                                                                    static_cast<UINT>(lParam));
            break;
        case AfxSig_vOWNER:
            (this->*AfxFromPmsg<void (CWnd::*)(int, LPDRAWITEMSTRUCT)>(e->pfn))(
                static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
            // The handler returns nothing, so the sender is told here that the item has been dealt
            // with.
            r = TRUE;
            break;
        case AfxSig_vwls:
            // The text's width is the window's; both kinds of handler take it as a pointer.
            (this->*AfxFromPmsg<void (CWnd::*)(UINT, LPARAM)>(e->pfn))(static_cast<UINT>(wParam), lParam);
            break;
        case AfxSig_vs:
            (this->*AfxFromPmsg<void (CWnd::*)(LPARAM)>(e->pfn))(lParam);
            break;
        case AfxSig_bWww:
            r = (this->*AfxFromPmsg<BOOL (CWnd::*)(CWnd*, UINT, UINT)>(e->pfn))(
                FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam), HIWORD(lParam));
            break;
        case AfxSig_vMENU:
            (this->*AfxFromPmsg<void (CWnd::*)(CMenu*, UINT, BOOL)>(e->pfn))(
                CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), LOWORD(lParam), HIWORD(lParam));
            break;
        // An unknown signature leaves *result untouched and lets the default procedure have the
        // message.
        default:
            return FALSE;
    }
    *result = r;
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    // Bits are removed before others are added, so a bit named in both ends up set: 0110 with 0010
    // removed and 1000 added gives 1100. FALSE means that nothing had to change.
    DWORD style = GetStyle(), changed = (style & ~remove) | add;
    if (style == changed) return FALSE;
    ::SetWindowLong(m_hWnd, GWL_STYLE, static_cast<LONG>(changed));
    // With flags such as SWP_FRAMECHANGED the window recalculates its frame. Size, place and order
    // are held fixed, so the zeros are ignored.
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD style = GetExStyle(), changed = (style & ~remove) | add;
    if (style == changed) return FALSE;
    ::SetWindowLong(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
    if (flags) ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}

// A RECT is four LONGs in a row, so left/top and right/bottom can each be converted in place as a
// POINT.
void CWnd::ClientToScreen(LPRECT rect) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::ScreenToClient(LPRECT rect) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&rect->right));
}

void CWnd::CenterWindow(CWnd* alternate) {
    RECT area{}, r;
    // The window to centre over is the one given, else the parent of a child window or the owner
    // of any other.
    HWND over = alternate ? alternate->m_hWnd
                          : (GetStyle() & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    // A hidden or minimised window is no useful centre. The work area, which leaves out the
    // taskbar, takes its place, and the full screen serves if that query fails.
    if (over && ::IsWindowVisible(over) && !::IsIconic(over)) {
        ::GetWindowRect(over, &area);
    } else if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
        area = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    ::GetWindowRect(m_hWnd, &r);
    // Half the spare room goes before the window: 300 wide in an area from 0 to 1000 starts at
    // 350. A window wider than the area, say 1200, starts at -100.
    int x = area.left + ((area.right - area.left) - (r.right - r.left)) / 2;
    int y = area.top + ((area.bottom - area.top) - (r.bottom - r.top)) / 2;
    // So far x and y are screen coordinates, but a child is placed relative to its parent's client
    // area.
    if (GetStyle() & WS_CHILD) {
        POINT p{x, y};
        ::ScreenToClient(::GetParent(m_hWnd), &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

CMenu* CWnd::GetMenu() const { return CMenu::FromHandle(::GetMenu(m_hWnd)); }
BOOL CWnd::SetMenu(CMenu* menu) { return ::SetMenu(m_hWnd, menu ? menu->m_hMenu : nullptr); }

void CWnd::OnNcDestroy() { Default(); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {

// The class name in both widths, kept together so that the A and W functions return the same
// class.
struct ClassName {
    std::string narrow;
    std::u16string wide;
};

// One class per combination, named after it, as the library's windows need few.
const ClassName& RegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex lock;
    // Entries are not erased and map nodes do not move, so the name pointers handed to callers
    // stay valid until the program ends.
    static auto* names = new std::map<std::tuple<UINT, HCURSOR, HBRUSH, HICON>, ClassName>;
    std::lock_guard<std::mutex> guard(lock);
    auto key = std::make_tuple(classStyle, cursor, background, icon);
    auto it = names->find(key);
    if (it != names->end()) return it->second;
    // The map's size serves as a running number, unique because the lock is held: the first
    // combination, with style 3, is named Afx:0:3.
    std::string name = "Afx:" + std::to_string(names->size()) + ":" + std::to_string(classStyle);
    ClassName made{name, std::u16string(name.begin(), name.end())};
    WNDCLASSW wc{};
    wc.style = classStyle;
    // Windows of these classes start out with AfxWndProc, so they attach during creation and need
    // no subclassing.
    wc.lpfnWndProc = AfxWndProc;
    wc.hCursor = cursor;
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = made.wide.c_str();
    ::RegisterClassW(&wc);
    return names->emplace(key, std::move(made)).first->second;
}

}  // namespace

LPCSTR AfxRegisterWndClassA(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    return RegisterWndClass(classStyle, cursor, background, icon).narrow.c_str();
}

LPCWSTR AfxRegisterWndClassW(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    return RegisterWndClass(classStyle, cursor, background, icon).wide.c_str();
}

// ---- device contexts of windows -------------------------------------------------------------

CClientDC::CClientDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr) { Attach(::GetDC(m_hWnd)); }
// Detach empties the base object and yields the handle, because a DC from GetDC must be given back
// with ReleaseDC. A null window stands for the whole screen in both calls.
CClientDC::~CClientDC() { ::ReleaseDC(m_hWnd, Detach()); }
CWindowDC::CWindowDC(CWnd* window) : m_hWnd(window ? window->m_hWnd : nullptr) { Attach(::GetWindowDC(m_hWnd)); }
CWindowDC::~CWindowDC() { ::ReleaseDC(m_hWnd, Detach()); }
// Unlike the two classes above, this one needs a real window, and it belongs in a WM_PAINT
// handler. BeginPaint validates the update region; without it the window would go on receiving
// WM_PAINT.
CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) { Attach(::BeginPaint(m_hWnd, &m_ps)); }
CPaintDC::~CPaintDC() {
    // The handle leaves the base object first, as EndPaint is what releases the DC, using the m_ps
    // that BeginPaint filled.
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
}

// ---- menus ------------------------------------------------------------------------------------

namespace {
thread_local std::map<HMENU, CMenu*>* t_menus = nullptr;
}

// Gives one wrapper per menu handle and thread, and null for a null handle. Idle processing does
// not clear this map, unlike the one for windows.
CMenu* CMenu::FromHandle(HMENU menu) {
    if (!menu) return nullptr;
    if (!t_menus) t_menus = new std::map<HMENU, CMenu*>;
    CMenu*& wrapper = (*t_menus)[menu];
    if (!wrapper) {
        // Wrappers of menus met without an owner live as long as the thread and never
        // destroy their menu.
        wrapper = new CMenu;
        wrapper->m_hMenu = menu;
    }
    return wrapper;
}

BOOL CMenu::Attach(HMENU menu) {
    if (!menu || m_hMenu) return FALSE;
    m_hMenu = menu;
    return TRUE;
}

HMENU CMenu::Detach() {
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    return menu;
}

BOOL CMenu::DestroyMenu() {
    if (!m_hMenu) return FALSE;
    if (t_menus) {
        auto it = t_menus->find(m_hMenu);
        // A wrapper made by FromHandle does not own its menu, so it refuses to destroy it.
        if (it != t_menus->end() && it->second == this) return FALSE;
    }
    // Detach clears the member before the handle is destroyed, so the object is left empty and can
    // take another menu.
    return ::DestroyMenu(Detach());
}

// ---- dialogs -----------------------------------------------------------------------------------


INT_PTR CALLBACK AfxDlgProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
    // Other messages have already been through AfxWndProc and the message map by the time the
    // dialog manager asks here. FALSE leaves them to its default handling.
    if (message != WM_INITDIALOG) return FALSE;
    // The object comes as the creation parameter; it takes the dialog over before its
    // first own message.
    auto* dialog = reinterpret_cast<CDialog*>(lParam);
    if (!dialog) return TRUE;
    // Attached here, the object does not see what the window got before WM_INITDIALOG, such as
    // WM_CREATE. OnInitDialog is therefore the place for set-up.
    if (!dialog->m_hWnd) dialog->SubclassWindow(window);
    // The answer goes to the dialog manager: TRUE lets it put the focus on the default control,
    // FALSE means the override has set it.
    return dialog->OnInitDialog();
}

INT_PTR CDialog::DoModal() {
    HWND parent = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // Without a given parent the program's main window is used, which keeps it disabled while the
    // dialog is open.
    if (!parent && g_app && g_app->m_pMainWnd) parent = g_app->m_pMainWnd->m_hWnd;
    INT_PTR result = ::DialogBoxParamW(Resources(), MAKEINTRESOURCEW(m_nIDTemplate), parent, AfxDlgProc,
                                       reinterpret_cast<LPARAM>(this));
    // Normally WM_NCDESTROY has already let go of the handle. If it is still held, it is dropped
    // so that the object can be run again.
    if (m_hWnd) Detach();
    return result;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_nIDTemplate = templateId;
    // A null parent keeps the one the object already has.
    if (parent) m_pParentWnd = parent;
    HWND window = ::CreateDialogParamW(Resources(), MAKEINTRESOURCEW(templateId),
                                       m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr, AfxDlgProc,
                                       reinterpret_cast<LPARAM>(this));
    return window != nullptr;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

BOOL CDialog::OnInitDialog() {
    // Copies the members into the controls. An override that needs filled or subclassed controls
    // should call this version first.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // A failed check has already told the user and set the focus, and the dialog stays open for a
    // correction.
    if (UpdateData(TRUE)) EndDialog(IDOK);
}

// Closes without UpdateData, so the members keep the values they had before the user's edits.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // A modeless dialog takes its keys here; a modal one in the dialog manager's loop.
    return m_hWnd && ::IsDialogMessageW(m_hWnd, msg);
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

// ---- frames, threads and the program -----------------------------------------------------------

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

void CFrameWnd::OnNcDestroy() {
    // The main window's end is the program's end.
    if (g_app && g_app->m_pMainWnd == this) {
        // Cleared before the quit message is posted, so that nothing finds a main window that no
        // longer exists.
        g_app->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    Default();
}

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

int CWinThread::Run() {
    // Counts the idle calls made since the last message. OnIdle runs while the queue is empty and
    // it returns TRUE; after FALSE the loop blocks in GetMessageW until something arrives.
    LONG idle = 0;
    MSG msg;
    for (;;) {
        while (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && OnIdle(idle)) ++idle;
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // Zero means WM_QUIT, whose wParam is the value given to PostQuitMessage and becomes the
        // exit code.
        if (got == 0) {
            m_nExitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) continue;
        // TRUE means the message was used up, for example as a dialog key, and must not be
        // dispatched as well.
        if (!PreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        idle = 0;
    }
    return ExitInstance();
}

int CWinThread::ExitInstance() { return m_nExitCode; }

BOOL CWinThread::OnIdle(LONG count) {
    // Temporary wrappers are dropped once the queue is empty, when no handler started by this loop
    // is still using them. An override that keeps idling with TRUE gets past count 1, and later
    // calls leave the maps alone.
    if (count <= 1) {
        CWnd::DeleteTempMap();
        CGdiObject::DeleteTempMap();
        CDC::DeleteTempMap();
    }
    return FALSE;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) { return AfxPreTranslateMessage(msg); }

BOOL AfxPreTranslateMessage(MSG* msg) {
    // Offers the message to the target window and then to each parent up to its top-level window;
    // the first to return TRUE ends the walk. A thread message has no window and skips the loop.
    for (HWND w = msg->hwnd; w; w = ::GetParent(w)) {
        CWnd* window = CWnd::FromHandlePermanent(w);
        if (window) window->FilterToolTipMessage(msg);
        if (window && window->PreTranslateMessage(msg)) return TRUE;
        // GetParent returns the owner of a window that is no child. Stopping here keeps keys typed
        // in a dialog from reaching the frame that owns it.
        if (!(::GetWindowLongW(w, GWL_STYLE) & WS_CHILD)) break;
    }
    return FALSE;
}

CWinApp::CWinApp(LPCTSTR appName) : m_hInstance(::GetModuleHandleW(nullptr)), m_pszAppName(appName) {
    m_bAutoDelete = FALSE;
    // Makes the object known to AfxGetApp, AfxWinMain and the dialogs. The program object must
    // therefore be constructed before AfxWinMain runs, as a global one is.
    g_app = this;
}

CWinApp::~CWinApp() {
    if (g_app == this) g_app = nullptr;
}

CWinApp* AfxGetApp() { return g_app; }

int AfxWinMain() {
    CWinApp* app = g_app;
    if (!app) return -1;
    // When InitInstance refuses, no message loop runs, but ExitInstance still does and supplies
    // the exit code.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

// ---- dialog data exchange -----------------------------------------------------------------------

namespace {

// Stops an exchange whose check failed; it never leaves UpdateData.
struct ExchangeFailed {};

template <class Str>
Str ControlText(HWND control) {
    int length = ::GetWindowTextLengthW(control);
    // One extra unit makes room for the terminator that GetWindowTextW writes. The resize below
    // cuts to the count really copied, as the reported length may be larger than the text.
    std::u16string text(static_cast<size_t>(length) + 1, 0);
    text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(control, text.data(), length + 1))));
    if constexpr (std::is_same_v<Str, CStringW>)
        return CStringW(text.c_str());
    else
        return CStringA(orv::WideToAnsi(text).c_str());
}

void SetControlText(HWND control, const CStringA& text) { ::SetWindowTextA(control, text.GetString()); }
void SetControlText(HWND control, const CStringW& text) { ::SetWindowTextW(control, text.GetString()); }

template <class T>
void NumberText(CDataExchange* dx, int id, T& value, const char* prompt) {
    HWND control = dx->PrepareEditCtrl(id);
    // FALSE means from the variable to the control, TRUE from the control to the variable.
    if (!dx->m_bSaveAndValidate) {
        std::string text;
        if constexpr (std::is_floating_point_v<T>) {
            char buffer[64];
            // Fifteen significant digits show 0.1 as 0.1; seventeen would show
            // 0.10000000000000001.
            std::snprintf(buffer, sizeof buffer, "%.15g", value);
            text = buffer;
        } else {
            text = std::to_string(value);
        }
        ::SetWindowTextA(control, text.c_str());
        return;
    }
    std::string text = ControlText<CStringA>(control).GetString();
    // Trims blanks at both ends: for two spaces, +42 and a space, start is 2 and end is 4, leaving
    // +42. Text of blanks alone becomes empty and fails below.
    size_t start = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    text = start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
    // from_chars does not accept a leading plus sign, so it is taken off here.
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    T parsed{};
    auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // The whole text must be a number that fits T: 12x stops early, and an overlarge number
    // reports an error. So does -1 for an unsigned T. Fail throws, so value keeps its old content.
    if (text.empty() || error != std::errc() || ptr != text.data() + text.size()) dx->Fail(prompt);
    value = parsed;
}

}  // namespace

HWND CDataExchange::PrepareCtrl(int id) {
    HWND control = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    // Remembered for Fail and DDV_MaxChars, which act on the control prepared last. A check must
    // therefore follow directly after the exchange of its own value.
    m_hWndLastControl = control;
    return control;
}

// Shows the text, puts the user back into the control with everything selected, and throws. It
// does not return, and callers rely on that. UpdateData catches the exception, so exchanges must
// run beneath it.
void CDataExchange::Fail(const char* text) {
    if (text) ::MessageBoxA(m_pDlgWnd->m_hWnd, text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    if (m_hWndLastControl) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessageW(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw ExchangeFailed{};
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        // Fields exchanged before the failing one have already been stored, so after FALSE the
        // members may be a mixture of old and new values.
        DoDataExchange(&dx);
    } catch (const ExchangeFailed&) {
        return FALSE;
    }
    return TRUE;
}

void DDX_Text(CDataExchange* dx, int id, CStringA& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) value = ControlText<CStringA>(control);
    else SetControlText(control, value);
}
void DDX_Text(CDataExchange* dx, int id, CStringW& value) {
    HWND control = dx->PrepareEditCtrl(id);
    if (dx->m_bSaveAndValidate) value = ControlText<CStringW>(control);
    else SetControlText(control, value);
}
void DDX_Text(CDataExchange* dx, int id, int& value) { NumberText(dx, id, value, "Enter a whole number."); }
void DDX_Text(CDataExchange* dx, int id, long& value) { NumberText(dx, id, value, "Enter a whole number."); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { NumberText(dx, id, value, "Enter a positive whole number."); }
void DDX_Text(CDataExchange* dx, int id, double& value) { NumberText(dx, id, value, "Enter a number."); }

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    // The button's state is stored as it is: 0 unchecked, 1 checked, 2 for the undetermined state
    // of a three-state box.
    if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, BM_GETCHECK, 0, 0));
    else ::SendMessageW(control, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
    HWND first = dx->PrepareCtrl(id);
    // Stays -1 when no button of the group is checked. Writing -1 back matches no index and clears
    // them all.
    if (dx->m_bSaveAndValidate) value = -1;
    int index = 0;
    for (HWND w = first; w; w = ::GetWindow(w, GW_HWNDNEXT)) {
        // The group runs from the first button to the next control with WS_GROUP, so the
        // template's control order and group marks decide which buttons belong.
        if (w != first && (::GetWindowLongW(w, GWL_STYLE) & WS_GROUP)) break;
        // Other controls in the group are passed over without using up an index: in radio, label,
        // radio the second button is index 1.
        if (!(::SendMessageW(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)) continue;
        if (dx->m_bSaveAndValidate) {
            if (::SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
        } else {
            ::SendMessageW(w, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++index;
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    // No selection reads as CB_ERR, which is -1, and writing -1 clears the selection.
    if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, CB_GETCURSEL, 0, 0));
    else ::SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

template <class Str>
static void CBString(CDataExchange* dx, int id, Str& value) {
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = ControlText<Str>(control);
        return;
    }
    // The search message is sent in its wide form, so narrow text is converted first. As the match
    // is by prefix, writing Re to a list that holds Red selects Red.
    std::u16string wide;
    if constexpr (std::is_same_v<Str, CStringW>) wide = value.GetString();
    else wide = orv::AnsiToWide(value.GetString());
    // The item that starts with the text is selected; without one the text stands as typed.
    if (::SendMessageW(control, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(wide.c_str())) ==
        CB_ERR)
        ::SetWindowTextW(control, wide.c_str());
}
void DDX_CBString(CDataExchange* dx, int id, CStringA& value) { CBString(dx, id, value); }
void DDX_CBString(CDataExchange* dx, int id, CStringW& value) { CBString(dx, id, value); }

void DDX_LBIndex(CDataExchange* dx, int id, int& value) {
    HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessageW(control, LB_GETCURSEL, 0, 0));
    else ::SendMessageW(control, LB_SETCURSEL, static_cast<WPARAM>(value), 0);
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // The first exchange, normally from OnInitDialog, connects the object to its control. In later
    // ones the handle is set and nothing happens, so the line can stay in DoDataExchange.
    if (!control.m_hWnd) control.SubclassWindow(dx->PrepareCtrl(id));
}

void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
    // Both bounds are allowed: with 1 to 10, 10 passes and 11 fails. The value has already been
    // stored by the exchange before it; a failure here only stops UpdateData.
    if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
    std::string text = "Enter a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
    dx->Fail(text.c_str());
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum) {
    if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
    std::string text = "Enter a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ".";
    dx->Fail(text.c_str());
}

void DDV_MinMaxDouble(CDataExchange* dx, const double& value, double minimum, double maximum) {
    // A NaN fails both comparisons and is refused like a number out of range.
    if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
    char text[128];
    std::snprintf(text, sizeof text, "Enter a number from %g to %g.", minimum, maximum);
    dx->Fail(text);
}

void DDV_MaxChars(CDataExchange* dx, const CStringA& value, int count) {
    if (dx->m_bSaveAndValidate && value.GetLength() > count) {
        dx->Fail(("Enter no more than " + std::to_string(count) + " characters.").c_str());
    }
    // When the controls are being filled, the limit goes to the edit control itself, which then
    // stops typing at count. This acts on the control prepared last.
    if (!dx->m_bSaveAndValidate && dx->m_hWndLastControl)
        ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
}

void DDV_MaxChars(CDataExchange* dx, const CStringW& value, int count) {
    // The length is counted in UTF-16 units here and in bytes in the narrow form above.
    if (dx->m_bSaveAndValidate && value.GetLength() > count) {
        dx->Fail(("Enter no more than " + std::to_string(count) + " characters.").c_str());
    }
    if (!dx->m_bSaveAndValidate && dx->m_hWndLastControl)
        ::SendMessageW(dx->m_hWndLastControl, EM_LIMITTEXT, static_cast<WPARAM>(count), 0);
}
