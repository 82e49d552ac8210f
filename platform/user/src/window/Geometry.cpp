// Creating and destroying windows, showing them, and their rectangles: SetWindowPos and
// DeferWindowPos with the messages that go with them, coordinate mapping, rectangles.
#include <win/error.h>
#include <win/sync.h>
#include <algorithm>

#include "WindowTable.h"

using namespace orv::user;

namespace orv::user {
// Create calls this with Lock() held and takes a null result as an unknown class.
std::shared_ptr<WindowClass> LookupClass(const std::u16string& key);
void RegisterSystemClasses();
}  // namespace orv::user

namespace {

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared.
// Testing for any bit would give a caption to a window that only has a border.
bool HasCaption(DWORD style) { return (style & WS_CAPTION) == WS_CAPTION; }

// The non-client insets a style gives, as AdjustWindowRectEx adds them.
RECT Insets(DWORD style, DWORD exStyle, bool menu) {
    // One frame kind counts, chosen in the order sizing, dialog, plain border; the client and
    // static edges then add to it. As WS_CAPTION contains WS_DLGFRAME, a captioned window without
    // a sizing frame takes the dialog frame's width.
    int edge = 0;
    if (style & WS_THICKFRAME) edge = GetSystemMetrics(SM_CXFRAME);
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) edge = GetSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER) edge = GetSystemMetrics(SM_CXBORDER);
    if (exStyle & WS_EX_CLIENTEDGE) edge += GetSystemMetrics(SM_CXEDGE);
    if (exStyle & WS_EX_STATICEDGE) edge += GetSystemMetrics(SM_CXBORDER);
    // The edge goes on all four sides, then the caption and menu push down the top alone. With a
    // dialog frame of 3 and a caption of 19, the insets are 3 left, 22 top, 3 right and 3 bottom.
    RECT r{edge, edge, edge, edge};
    if (HasCaption(style))
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
    if (menu) r.top += GetSystemMetrics(SM_CYMENU);
    if (style & WS_VSCROLL) r.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) r.bottom += GetSystemMetrics(SM_CYHSCROLL);
    return r;
}

// Derives the client rectangle from the window rectangle and the styles, in the same coordinates
// as `rect` and not relative to the window's corner. This is the starting value; the answer to
// WM_NCCALCSIZE replaces it in Create and SetWindowPos.
void ClientFromWindow(Window& w) {
    RECT in = Insets(w.style, w.exStyle, w.menu && !(w.style & WS_CHILD));
    // The max keeps a window smaller than its frame from getting an inverted client area. A window
    // 4 wide with edges of 3 would have its client run from 3 to 1; it becomes 3 to 3, which is
    // empty.
    w.client = {w.rect.left + in.left, w.rect.top + in.top, std::max(w.rect.left + in.left, w.rect.right - in.right),
                std::max(w.rect.top + in.top, w.rect.bottom - in.bottom)};
}

struct Created {
    HWND handle = nullptr;
    bool unicode = false;
};

// Creates the window in two stages: the Window is filled in and entered in the table under Lock(),
// then the hook and the creation messages run with the lock released. Window procedures call back
// into functions that take the same std::mutex, which is not recursive, so sending under the lock
// would deadlock. The order WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE is what
// programs rely on.
template <class CS, class STR>
HWND Create(DWORD exStyle, STR className, STR windowName, DWORD style, int x, int y, int width, int height,
            HWND parent, HMENU menu, HINSTANCE instance, LPVOID param, bool unicode) {
    RegisterSystemClasses();
    // A child of the desktop is a window of its own that no other window lists (a hidden
    // helper control, for one).
    const bool ofDesktop = parent == GetDesktopWindow();
    // Both special parents become null here, so `ofDesktop` is what still lets a WS_CHILD window
    // of the desktop past the check for a missing parent below.
    if (parent == HWND_MESSAGE || ofDesktop) parent = nullptr;
    if (!className) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if ((style & WS_CHILD) && !parent && !ofDesktop) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    auto w = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> guard(Lock());
        w->cls = LookupClass(ClassKey(className));
        if (!w->cls) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        // `p` is a bare pointer into the table and is used only until the lock is released.
        Window* p = parent ? Find(parent) : nullptr;
        if (parent && !p) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        w->handle = NewHandle();
        w->proc = w->cls->proc;
        w->unicode = w->cls->unicode;
        // WS_VISIBLE is held back until the end, so that ShowWindow finds the window hidden and
        // goes through the full showing sequence.
        w->style = style & ~WS_VISIBLE;
        // An overlapped window has neither bit (WS_OVERLAPPED is zero), and it gets a caption even
        // when the program did not ask for one.
        if (!(style & (WS_CHILD | WS_POPUP))) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
        w->exStyle = exStyle;
        // The `menu` argument has two meanings: for a child it is the control's id, otherwise a
        // menu handle.
        if (style & WS_CHILD) {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            // The owner of a popup is always a top-level window.
            Window* o = p;
            while (o && o->parent) o = Find(o->parent);
            w->owner = o ? o->handle : nullptr;
            w->menu = menu;
        }
        w->instance = instance;
        w->extra.assign(static_cast<size_t>(w->cls->wndExtra), 0);
        w->thread = GetCurrentThreadId();
        // A null name counts as an integer resource too, so it gives an empty text and is not read
        // as a pointer.
        w->text = IS_INTRESOURCE(windowName) ? std::u16string() : Widen(windowName);
        // A default `x` sets both coordinates and a default `width` both sizes; the `y` and
        // `height` passed along with them are ignored.
        if (x == CW_USEDEFAULT) x = y = (style & WS_CHILD) ? 0 : 40;
        if (width == CW_USEDEFAULT) {
            width = (style & WS_CHILD) ? 0 : 640;
            height = (style & WS_CHILD) ? 0 : 480;
        }
        width = std::max(width, 0);
        height = std::max(height, 0);
        w->rect = {x, y, x + width, y + height};
        ClientFromWindow(*w);
        // A window created maximized or minimized is restored to this rectangle.
        w->normalRect = w->rect;
        // From here Find knows the handle, which the messages below need in order to reach the
        // window.
        AddWindow(w);
        // New children go to the bottom, as they are created in tab order. A popup made with a
        // parent is owned by its top-level window and lists among the top-level windows only:
        // whoever walks the children (Tab, EnumChildWindows) never meets it.
        if (p && w->parent) p->children.push_back(w->handle);
    }
    // Any message below may destroy the window, so the code from here on goes by the handle and
    // looks it up again each time it needs the entry.
    HWND handle = w->handle;
    if (!(style & WS_CHILD)) ServeWindowsToOtherProcesses();
    // CREATESTRUCT lists its fields nearly in the reverse of the argument order. The sizes are the
    // resolved ones, with defaults filled in, while the style is the caller's and still has
    // WS_VISIBLE.
    CS cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className, exStyle};
    if (HasHooks(WH_CBT)) {
        // Laid out as CBT_CREATEWND: the creation structure, then the window to insert after. A
        // nonzero answer from the hook cancels the creation.
        struct {
            CS* lpcs;
            HWND after;
        } cbt{&cs, HWND_TOP};
        if (CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(&cbt))) {
            DestroyWindow(handle);
            return nullptr;
        }
    }
    // WM_GETMINMAXINFO before creation for windows that can be sized by the user.
    if (!(style & WS_CHILD) && (style & WS_THICKFRAME)) {
        MINMAXINFO info{};
        info.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        info.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        info.ptMaxSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
        Send(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info), unicode);
    }
    // The window is already in the table, so a refusal has to go through DestroyWindow. The error
    // is set after it, as the destruction may change the last error.
    if (!Send(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs), unicode)) {
        DestroyWindow(handle);
        SetLastError(ERROR_CANNOT_CREATE_WINDOW);
        return nullptr;
    }
    {
        // The rectangle goes in as the window's and comes back as the client's. It is read and
        // written under separate locks because the message between them must be sent without one.
        NCCALCSIZE_PARAMS calc{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* cw = Find(handle);
            // The procedure may have destroyed the window while handling WM_NCCREATE.
            if (!cw) return nullptr;
            calc.rgrc[0] = cw->rect;
        }
        Send(handle, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc.rgrc[0]), unicode);
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* cw = Find(handle)) cw->client = calc.rgrc[0];
    }
    // Only -1 refuses here, whereas WM_NCCREATE refuses with zero.
    if (Send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), unicode) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_CANNOT_CREATE_WINDOW);
        return nullptr;
    }
    // A procedure can destroy its window in WM_CREATE and still return success; without this test
    // a dead handle would be returned.
    if (!IsWindow(handle)) return nullptr;
    RECT client{};
    GetClientRect(handle, &client);
    Send(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom), unicode);
    {
        RECT r{};
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* cw = Find(handle)) r = cw->client;
        (void)r;
    }
    // WM_MOVE carries the corner of the client area, not of the frame: in the parent's client
    // coordinates for a child, on the screen for a top-level window.
    POINT origin{0, 0};
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* cw = Find(handle)) origin = {cw->client.left, cw->client.top};
    }
    Send(handle, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y), unicode);
    if ((style & WS_CHILD) && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, GetDlgCtrlID(handle)),
                     reinterpret_cast<LPARAM>(handle));
    // Showing comes last, so a program sees WM_SHOWWINDOW only after its WM_CREATE has finished.
    // The caller's `style` is tested because the stored one had the bit removed.
    if (style & WS_VISIBLE) {
        if (style & WS_MAXIMIZE) ShowWindow(handle, SW_SHOWMAXIMIZED);
        else if (style & WS_MINIMIZE) ShowWindow(handle, SW_SHOWMINIMIZED);
        else ShowWindow(handle, SW_SHOW);
    }
    return handle;
}

}  // namespace

// The structure type and the flag go together: CREATESTRUCTA holds the narrow strings as passed,
// and `false` marks the messages that carry it as narrow.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return Create<CREATESTRUCTA>(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                                 param, false);
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return Create<CREATESTRUCTW>(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance,
                                 param, true);
}

// Destroys in three stages: the relations are copied under the lock, the messages are sent without
// it, then the queue and the table are cleared under it again. Owned windows go first. WM_DESTROY
// reaches the window before its children are destroyed and WM_NCDESTROY after, so a procedure can
// still use its children in the first and has none left in the second.
BOOL DestroyWindow(HWND handle) {
    std::vector<HWND> children;
    std::vector<HWND> owned;
    HWND parent = nullptr;
    DWORD exStyle = 0;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the creating thread may destroy a window; the cleanup below works on the current
        // thread's queue.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A procedure may call DestroyWindow again from WM_DESTROY, or a parent and an owned
        // window may reach each other. The second call reports success and leaves the work to the
        // first.
        if (w->destroying) return TRUE;
        w->destroying = true;
        // A copy is needed, as each child erases itself from the parent's list while it is being
        // destroyed.
        children = w->children;
        parent = (w->style & WS_CHILD) ? w->parent : nullptr;
        exStyle = w->exStyle;
        for (HWND h : TopLevelWindows())
            if (Window* o = Find(h); o && o->owner == handle) owned.push_back(h);
    }
    if (HasHooks(WH_CBT)) CallHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(handle), 0);
    for (HWND h : owned) DestroyWindow(h);
    if (parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, GetDlgCtrlID(handle)),
                     reinterpret_cast<LPARAM>(handle));
    if (IsWindowVisible(handle))
        SetWindowPos(handle, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HWND nextActive = OnWindowGone(handle);
    SendMessageW(handle, WM_DESTROY, 0, 0);
    for (HWND c : children) DestroyWindow(c);
    SendMessageW(handle, WM_NCDESTROY, 0, 0);
    // These references keep the messages alive after they leave the queue, so that their events
    // can be signalled once the lock is released.
    std::vector<std::shared_ptr<SentMessage>> pending;
    std::shared_ptr<Window> gone;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        // The handlers above ran without the lock, so the window may have left the table already.
        if (!w) return TRUE;
        // Keeps the Window alive past RemoveWindow; its bitmap and region handles are still to be
        // deleted below.
        gone = FindSharedLocked(handle);
        if (Window* p = w->parent ? Find(w->parent) : nullptr) std::erase(p->children, handle);
        Queue& q = CurrentQueue();
        // A key the display gave the window and not yet taken still happened: it goes where
        // the focus is when it is taken (a key's release after the press closed the window).
        for (MSG& m : q.posted)
            if (m.hwnd == handle && IsRawKey(m)) m.hwnd = nullptr;
        // Runs after the raw keys were detached above; in the other order they would be dropped
        // with the window's other messages.
        std::erase_if(q.posted, [handle](const MSG& m) { return m.hwnd == handle; });
        std::erase_if(q.timers, [handle](const Timer& t) { return t.window == handle; });
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->window == handle) {
                pending.push_back(*it);
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
        // Marked before any event is set, so a sender that wakes finds its message done and does
        // not wait for an answer from a window that no longer exists.
        for (auto& m : pending) m->done = true;
        RemoveWindow(handle);
    }
    for (auto& m : pending)
        if (m->replyEvent) SetEvent(m->replyEvent);
    // Activation waits until the window has left the table. The chosen successor may itself have
    // been destroyed by the messages in between, hence the check.
    if (nextActive && IsWindow(nextActive)) SetActiveWindow(nextActive);
    if (gone) {
        if (Display* d = CurrentDisplay(); d && !gone->parent) d->Destroyed(handle);
        if (gone->update) DeleteObject(gone->update);
        if (gone->backBuffer) DeleteObject(gone->backBuffer);
    }
    WakeQueues();
    return TRUE;
}

// ---- showing -----------------------------------------------------------------------

BOOL ShowWindow(HWND handle, int command) {
    // The result is whether the window was visible before the call, not whether the call
    // succeeded.
    bool wasVisible;
    DWORD style;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        style = w->style;
    }
    UINT flags = SWP_NOSIZE | SWP_NOMOVE;
    bool activate = !(style & WS_CHILD);
    switch (command) {
        case SW_HIDE:
            if (!wasVisible) return FALSE;
            SendMessageW(handle, WM_SHOWWINDOW, FALSE, 0);
            SetWindowPos(handle, nullptr, 0, 0, 0, 0, flags | SWP_HIDEWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
            // Input must not stay in a hidden window: an active window hands over to its owner,
            // while a hidden part that merely contains the focus gives it up.
            if (GetActiveWindow() == handle || IsChild(handle, GetFocus())) {
                HWND owner = GetWindow(handle, GW_OWNER);
                if (GetActiveWindow() == handle) SetActiveWindow(owner);
                else SetFocus(nullptr);
            }
            return wasVisible;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE: {
            {
                std::lock_guard<std::mutex> guard(Lock());
                Window* w = Find(handle);
                // The normal rectangle is saved only when leaving the normal state. A window at
                // {10, 10, 210, 110} that is maximized and then minimized skips the second save,
                // so restoring still gives 200 by 100 and not the maximized size.
                if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
                w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
                w->showState = SW_SHOWMINIMIZED;
            }
            if (!wasVisible) SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
            // Minimizing changes the state but not the rectangle, so the program learns of it from
            // the WM_SIZE sent below.
            SetWindowPos(handle, nullptr, 0, 0, 0, 0, flags | SWP_SHOWWINDOW | SWP_NOZORDER | SWP_NOACTIVATE);
            RECT client{};
            GetClientRect(handle, &client);
            SendMessageW(handle, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(client.right, client.bottom));
            return wasVisible;
        }
        case SW_SHOWMAXIMIZED: {
            RECT area{0, 0, GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
            {
                std::lock_guard<std::mutex> guard(Lock());
                Window* w = Find(handle);
                if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normalRect = w->rect;
                // The bits change before SetWindowPos, which reads them to decide whether the
                // maximized size limits the window.
                w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
                w->showState = SW_SHOWMAXIMIZED;
            }
            if (!wasVisible) SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
            SetWindowPos(handle, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                         SWP_SHOWWINDOW);
            return wasVisible;
        }
        case SW_RESTORE:
        case SW_SHOWNORMAL:
        case SW_SHOWDEFAULT: {
            RECT normal{};
            bool restore = false;
            {
                std::lock_guard<std::mutex> guard(Lock());
                Window* w = Find(handle);
                // Read before the bits are cleared: only a window that was minimized or maximized
                // goes back to its normal rectangle, any other is shown where it stands.
                restore = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) != 0;
                w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                w->showState = SW_SHOWNORMAL;
                normal = w->normalRect;
            }
            if (!wasVisible) SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
            if (restore)
                SetWindowPos(handle, HWND_TOP, normal.left, normal.top, normal.right - normal.left,
                             normal.bottom - normal.top, SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
            else
                SetWindowPos(handle, HWND_TOP, 0, 0, 0, 0, flags | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
            return wasVisible;
        }
        case SW_SHOWNOACTIVATE:
        case SW_SHOWNA:
            activate = false;
            [[fallthrough]];
        case SW_SHOW:
        default:
            if (!wasVisible) SendMessageW(handle, WM_SHOWWINDOW, TRUE, 0);
            // A window shown without activation also keeps its place in the order. That covers
            // every child, for which `activate` starts out false.
            SetWindowPos(handle, activate ? HWND_TOP : nullptr, 0, 0, 0, 0,
                         flags | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE | SWP_NOZORDER));
            return wasVisible;
    }
}

// ---- positions ---------------------------------------------------------------------

BOOL SetWindowPos(HWND handle, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    // This copy is what the program may edit in WM_WINDOWPOSCHANGING. Order, showing and hiding
    // follow the edited flags in `pos`; repainting and activation follow the caller's `flags`.
    WINDOWPOS pos{handle, insertAfter, x, y, width, height, flags};
    RECT oldRect{}, oldClient{};
    DWORD style = 0;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        oldRect = w->rect;
        oldClient = w->client;
        style = w->style;
        parent = w->parent;
        // The ignored arguments are replaced with the present values, so that the target rectangle
        // can be built the same way in every case.
        if (flags & SWP_NOMOVE) {
            pos.x = oldRect.left;
            pos.y = oldRect.top;
        }
        if (flags & SWP_NOSIZE) {
            pos.cx = oldRect.right - oldRect.left;
            pos.cy = oldRect.bottom - oldRect.top;
        }
    }
    if (!(flags & SWP_NOSIZE) && !(style & WS_MINIMIZE)) {
        MINMAXINFO info{};
        info.ptMinTrackSize = {(style & WS_CHILD) ? 0 : GetSystemMetrics(SM_CXMINTRACK),
                               (style & WS_CHILD) ? 0 : GetSystemMetrics(SM_CYMINTRACK)};
        info.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        info.ptMaxSize = {GetSystemMetrics(SM_CXMAXIMIZED), GetSystemMetrics(SM_CYMAXIMIZED)};
        SendMessageW(handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        // The tracking limits hold a window a person sizes or moves by its frame: an overlapped
        // window, or one with a sizing border. A pop-up without one (a dropped list, a tip, a
        // menu, a dialog) takes the size its program gives it.
        if ((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) {
            if (style & WS_MAXIMIZE) {
                pos.cx = std::min<int>(pos.cx, info.ptMaxSize.x);
                pos.cy = std::min<int>(pos.cy, info.ptMaxSize.y);
            }
            // The upper bound is raised to the lower one because std::clamp is undefined when they
            // cross. If a program answers a minimum of 120 and a maximum of 100, the width becomes
            // 120.
            pos.cx = std::clamp<int>(pos.cx, info.ptMinTrackSize.x, std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
            pos.cy = std::clamp<int>(pos.cy, info.ptMinTrackSize.y, std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
        }
    }
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(handle, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // Comes after the message, since a handler may have put in a negative size.
    pos.cx = std::max(pos.cx, 0);
    pos.cy = std::max(pos.cy, 0);
    bool moved = false, sized = false, shown = false, hidden = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        if (!w) return FALSE;
        RECT target{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        moved = target.left != oldRect.left || target.top != oldRect.top;
        sized = (target.right - target.left) != (oldRect.right - oldRect.left) ||
                (target.bottom - target.top) != (oldRect.bottom - oldRect.top);
        w->rect = target;
        ClientFromWindow(*w);
        if (!(pos.flags & SWP_NOZORDER)) {
            // The front of the list is the top of the order. A child is ordered among its parent's
            // children, any other window among the top-level ones.
            std::vector<HWND>& siblings = w->parent ? Find(w->parent)->children : TopLevelOrder();
            // The window leaves the list before the position is sought, as erasing would
            // invalidate the iterator. Moving C behind A in A, B, C leaves A, B, finds the place
            // before B and gives A, C, B.
            std::erase(siblings, handle);
            auto at = siblings.begin();
            if (pos.hwndInsertAfter == HWND_BOTTOM) at = siblings.end();
            else if (pos.hwndInsertAfter && pos.hwndInsertAfter != HWND_TOP && pos.hwndInsertAfter != HWND_TOPMOST &&
                     pos.hwndInsertAfter != HWND_NOTOPMOST) {
                auto it = std::find(siblings.begin(), siblings.end(), pos.hwndInsertAfter);
                // A window to insert after that is not in this list puts the moved one on top.
                at = it == siblings.end() ? siblings.begin() : it + 1;
            }
            siblings.insert(at, handle);
            if (pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
            if (pos.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
        }
        // `shown` and `hidden` record a real change only; showing a visible window sets neither.
        if ((pos.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((pos.flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        if (!w->parent && sized) EnsureBackBuffer(*w);
    }
    // The flags are rewritten to what really happened, as a handler may have moved a window whose
    // caller asked for no move, or the limits may have undone a resize. WM_WINDOWPOSCHANGED then
    // reports the outcome.
    if (moved) pos.flags &= ~SWP_NOMOVE;
    else pos.flags |= SWP_NOMOVE;
    if (sized) pos.flags &= ~SWP_NOSIZE;
    else pos.flags |= SWP_NOSIZE;
    if (sized || moved || (flags & SWP_FRAMECHANGED)) {
        // The three rectangles go in as the new window, old window and old client area; the first
        // comes back as the new client area.
        NCCALCSIZE_PARAMS calc{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            if (Window* w = Find(handle)) calc.rgrc[0] = w->rect;
        }
        calc.rgrc[1] = oldRect;
        calc.rgrc[2] = oldClient;
        calc.lppos = &pos;
        SendMessageW(handle, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&calc));
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(handle)) w->client = calc.rgrc[0];
    }
    if (!(flags & SWP_NOREDRAW) && (sized || moved || shown || hidden || (flags & SWP_FRAMECHANGED))) {
        // What the window covered and covers now is painted again.
        if (parent) {
            RECT parentClient{};
            {
                std::lock_guard<std::mutex> guard(Lock());
                if (Window* p = Find(parent)) parentClient = {0, 0, p->client.right - p->client.left,
                                                              p->client.bottom - p->client.top};
            }
            (void)parentClient;
            // A child's old rectangle is already in the parent's client coordinates, so it can be
            // passed on unchanged.
            InvalidateTree(parent, &oldRect, true, true);
        }
        if (!hidden) InvalidateTree(handle, nullptr, true, true);
    }
    // The display is told of windows without a parent only; children are drawn within those.
    if (Display* d = CurrentDisplay(); d && !parent) {
        if (shown || hidden) d->Show(handle, shown);
        if (sized || moved) d->Moved(handle);
        // A moved window carries its caret along, so the composition window has to follow. Placing
        // that one calls SetWindowPos again and comes back here, where FollowCaretWithComposition
        // ignores the composition's own window; otherwise the two would call each other without
        // end.
        if (sized || moved) FollowCaretWithComposition(handle);
    }
    if (shown && !(style & WS_CHILD) && !(flags & SWP_NOACTIVATE)) SetActiveWindow(handle);
    // A window that was visible already is activated when its place in the order is set, so
    // BringWindowToTop activates and MoveWindow does not.
    if (!(flags & SWP_NOACTIVATE) && !shown && !(style & WS_CHILD) && !(flags & SWP_HIDEWINDOW) &&
        (style & WS_VISIBLE) && !(flags & SWP_NOZORDER))
        SetActiveWindow(handle);
    if (shown || hidden || sized || moved || !(flags & SWP_NOZORDER))
        SendMessageW(handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {
// The batch behind an HDWP, allocated by BeginDeferWindowPos. EndDeferWindowPos deletes it, as
// does a DeferWindowPos that fails, and the handle must not be used after either.
struct DeferList {
    std::vector<WINDOWPOS> positions;
};
DeferList* ListOf(HDWP info) { return reinterpret_cast<DeferList*>(info); }
}  // namespace

HDWP BeginDeferWindowPos(int count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new DeferList;
    // The count is only a hint. The cap keeps a huge one from reserving memory, and the vector
    // grows past it when needed.
    list->positions.reserve(static_cast<size_t>(std::min(count, 1024)));
    return reinterpret_cast<HDWP>(list);
}

HDWP DeferWindowPos(HDWP handle, HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    DeferList* info = ListOf(handle);
    if (!info) return nullptr;
    if (!IsWindow(window)) {
        delete info;  // as the platform does: a failed DeferWindowPos ends the whole batch
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // A window named twice keeps its first place in the batch but takes the later values, so it is
    // positioned once.
    for (WINDOWPOS& p : info->positions)
        if (p.hwnd == window) {
            p = {window, insertAfter, x, y, width, height, flags};
            return handle;
        }
    info->positions.push_back({window, insertAfter, x, y, width, height, flags});
    return handle;
}

BOOL EndDeferWindowPos(HDWP handle) {
    DeferList* info = ListOf(handle);
    if (!info) return FALSE;
    BOOL ok = TRUE;
    // Applied in the order added. A window that fails, perhaps destroyed by an earlier handler,
    // turns the result to FALSE but does not stop the rest.
    for (const WINDOWPOS& p : info->positions)
        ok &= SetWindowPos(p.hwnd, p.hwndInsertAfter, p.x, p.y, p.cx, p.cy, p.flags) ? TRUE : FALSE;
    delete info;
    return ok;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) {
        if (window == GetDesktopWindow()) {
            *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A child's `rect` is relative to its parent, so only its size is used and the corner is
    // mapped to the screen. A child at {10, 20, 60, 50} in a client area that starts at (100, 100)
    // gives {110, 120, 160, 150}.
    POINT o = WindowOrigin(*w);
    *rect = {o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
    return TRUE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!rect) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) {
        if (window == GetDesktopWindow()) {
            *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            return TRUE;
        }
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
    return TRUE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    if (!placement) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return FALSE;
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    // Minimized is tested before maximized.
    placement->showCmd = (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    if (!placement) return FALSE;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return FALSE;
        // Stored in every case, so a minimized or maximized window takes it up when restored; only
        // a window in its normal state is moved at once.
        w->normalRect = placement->rcNormalPosition;
    }
    const RECT& r = placement->rcNormalPosition;
    if (!IsIconic(window) && !IsZoomed(window))
        SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (placement->showCmd != SW_HIDE || IsWindowVisible(window)) ShowWindow(window, static_cast<int>(placement->showCmd));
    return TRUE;
}

namespace orv::user {

// Chooses the part of a window that is shown: the whole rectangle for a pop-up without a caption,
// otherwise the client area with its scroll bars, leaving out the frame. Dialogs (class #32770)
// count as framed even without a caption.
RECT DisplayedRect(const Window& w) {
    // A pop-up with no caption (a list dropped from a combo box) has no window manager's
    // frame around it: its own border shows.
    if (!(w.style & WS_CHILD) && (w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION &&
        !(w.cls && w.cls->name == u"#32770"))
        return w.rect;
    RECT r = w.client;
    // Bounded by the window's own edge: with a client right of 300, a bar of 17 and a window right
    // of 310, the result is 310.
    if (w.style & WS_VSCROLL) r.right = std::min<LONG>(w.rect.right, r.right + GetSystemMetrics(SM_CXVSCROLL));
    if (w.style & WS_HSCROLL) r.bottom = std::min<LONG>(w.rect.bottom, r.bottom + GetSystemMetrics(SM_CYHSCROLL));
    return r;
}

}  // namespace orv::user

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // Scroll bars are left out, as callers of this function add their room themselves. With insets
    // of 3, 22, 3 and 3, a client of {0, 0, 200, 100} becomes {-3, -22, 203, 103}.
    RECT in = Insets(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu);
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) { return AdjustWindowRectEx(rect, style, menu, 0); }

// Gives the screen position of a client area; no window or the desktop means the screen itself. It
// takes the lock, so a caller must not hold it.
static bool Origin(HWND window, POINT& origin) {
    if (!window || window == GetDesktopWindow()) {
        origin = {0, 0};
        return true;
    }
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return false;
    origin = ClientOrigin(*w);
    return true;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    POINT o;
    if (!point || !Origin(window, o)) return FALSE;
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, LPPOINT point) {
    POINT o;
    if (!point || !Origin(window, o)) return FALSE;
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a, b;
    if (!Origin(from, a) || !Origin(to, b)) return 0;
    // The shift between the two client corners. From (100, 50) to (80, 20) it is (20, 30), so the
    // point (5, 5) becomes (25, 35).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Zero is also the right answer when both corners coincide, so the last error is cleared for
    // callers who use it to tell that from a failure.
    SetLastError(0);
    return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

namespace {
// The topmost visible, enabled-or-not window of `list` under the point (screen
// coordinates), other than those in `passed`.
HWND HitChild(const std::vector<HWND>& list, POINT p, UINT skip, const std::vector<HWND>& passed = {}) {
    // The list runs from the top down, so the first hit is the topmost window. The caller holds
    // the lock for Find and WindowOrigin.
    for (HWND h : list) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if ((skip & CWP_SKIPDISABLED) && (w->style & WS_DISABLED)) continue;
        if (std::find(passed.begin(), passed.end(), h) != passed.end()) continue;
        POINT o = WindowOrigin(*w);
        RECT r{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
        if (PtInRect(&r, p)) return h;
    }
    return nullptr;
}
}  // namespace

// A window of this thread that answers HTTRANSPARENT (a group box, a static) lets the
// point through to the windows beneath it, as clicks inside a group box reach the
// controls it frames.
HWND WindowFromPoint(POINT point) {
    // Windows that answered HTTRANSPARENT so far. After each one the search starts again from the
    // top-level windows and passes over them.
    std::vector<HWND> passed;
    for (;;) {
        HWND found = nullptr;
        bool ours = false;
        {
            std::lock_guard<std::mutex> guard(Lock());
            found = HitChild(TopLevelWindows(), point, 0, passed);
            // Goes down to the deepest child under the point. A disabled child ends the descent,
            // and its parent gets the point.
            while (found) {
                Window* w = Find(found);
                HWND deeper = HitChild(w->children, point, 0, passed);
                if (!deeper || (Find(deeper)->style & WS_DISABLED)) break;
                found = deeper;
            }
            Window* w = found ? Find(found) : nullptr;
            ours = w && w->thread == GetCurrentThreadId();
        }
        // The limit ends the search after 64 transparent answers. The question below is sent with
        // the lock released, as the procedure may call back into this code.
        if (!found || !ours || passed.size() >= 64) return found;
        if (SendMessageW(found, WM_NCHITTEST, 0, MAKELPARAM(point.x, point.y)) != HTTRANSPARENT) return found;
        passed.push_back(found);
    }
}

// Looks at direct children only and does not descend. A point outside the client area gives null;
// one inside it that meets no child gives the parent itself.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* p = Find(parent);
    if (!p) return nullptr;
    POINT o = ClientOrigin(*p);
    POINT screen{point.x + o.x, point.y + o.y};
    RECT client{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
    if (!PtInRect(&client, point)) return nullptr;
    HWND child = HitChild(p->children, screen, flags);
    return child ? child : parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) { return ChildWindowFromPointEx(parent, point, CWP_ALL); }

// ---- rectangles --------------------------------------------------------------------

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = {left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT target, const RECT* source) {
    if (!target || !source) return FALSE;
    *target = *source;
    return TRUE;
}
// A null or inverted rectangle counts as empty as well.
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// The right and bottom edges are outside: {0, 0, 10, 10} holds (9, 9) but not (10, 10), so two
// adjoining rectangles never claim the same point.
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL OffsetRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}
// Negative amounts shrink the rectangle and can invert it: a width of 10 inflated by -6 ends at
// -2, which IsRectEmpty reports as empty.
BOOL InflateRect(LPRECT r, int dx, int dy) {
    if (!r) return FALSE;
    r->left -= dx;
    r->right += dx;
    r->top -= dy;
    r->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT target, const RECT* a, const RECT* b) {
    if (!target || !a || !b) return FALSE;
    // Built apart from `target`, which may be the same rectangle as `a` or `b`. Rectangles that
    // only touch give an empty result.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *target = {0, 0, 0, 0};
        return FALSE;
    }
    *target = r;
    return TRUE;
}
BOOL UnionRect(LPRECT target, const RECT* a, const RECT* b) {
    if (!target || !a || !b) return FALSE;
    // An empty rectangle is left out altogether; otherwise {0, 0, 0, 0} would stretch the union to
    // the origin.
    if (IsRectEmpty(a)) *target = IsRectEmpty(b) ? RECT{0, 0, 0, 0} : *b;
    else if (IsRectEmpty(b)) *target = *a;
    else
        *target = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                   std::max(a->bottom, b->bottom)};
    return !IsRectEmpty(target);
}
BOOL SubtractRect(LPRECT target, const RECT* a, const RECT* b) {
    if (!target || !a || !b) return FALSE;
    RECT r = *a, i;
    if (IntersectRect(&i, a, b)) {
        // The rest must be a rectangle, so `a` is cut only where the overlap spans its full height
        // or width and reaches an edge. Taking {6, 0, 20, 10} from {0, 0, 10, 10} leaves {0, 0, 6,
        // 10}; an overlap at a corner or in the middle leaves `a` whole.
        if (i.top == r.top && i.bottom == r.bottom) {
            if (i.left == r.left) r.left = i.right;
            else if (i.right == r.right) r.right = i.left;
        } else if (i.left == r.left && i.right == r.right) {
            if (i.top == r.top) r.top = i.bottom;
            else if (i.bottom == r.bottom) r.bottom = i.top;
        }
    }
    *target = IsRectEmpty(&r) ? RECT{0, 0, 0, 0} : r;
    return !IsRectEmpty(&r);
}

namespace orv::user {

// A child's rectangle is relative to its parent's client area, so the parent's client origin is
// added, not its window origin. The caller holds the lock, here and in the functions below.
POINT WindowOrigin(const Window& w) {
    POINT o{w.rect.left, w.rect.top};
    if (w.parent)
        if (Window* p = Find(w.parent)) {
            POINT base = ClientOrigin(*p);
            o.x += base.x;
            o.y += base.y;
        }
    return o;
}

// Climbs the parents by recursion, adding each client corner. A child's client at (12, 22) in a
// top-level client at (103, 122) starts at (115, 144) on the screen.
POINT ClientOrigin(const Window& w) {
    POINT o{w.client.left, w.client.top};
    if (w.parent)
        if (Window* p = Find(w.parent)) {
            POINT base = ClientOrigin(*p);
            o.x += base.x;
            o.y += base.y;
        }
    return o;
}

// A window is not its own descendant. Only parents are followed, so a pop-up does not count as a
// descendant of its owner.
bool IsDescendant(HWND ancestor, HWND window) {
    Window* w = Find(window);
    while (w && w->parent) {
        if (w->parent == ancestor) return true;
        w = Find(w->parent);
    }
    return false;
}

// Returns the window itself if it has no parent, and null for an unknown handle.
HWND TopLevelOf(HWND window) {
    Window* w = Find(window);
    while (w && w->parent) w = Find(w->parent);
    return w ? w->handle : nullptr;
}

}  // namespace orv::user
