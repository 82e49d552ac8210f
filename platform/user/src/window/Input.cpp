// Focus, capture and activation with their messages; the key state; input turned into
// messages (from tests or the X back end); carets and cursors; and the default handling
// of messages (DefWindowProc).
#include <win/error.h>
#include <win/chartext.h>
#include <win/codepage.h>
#include <win/time.h>
#include <win/gdidraw.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Icons.h"
#include "WindowTable.h"

using namespace orv::user;

namespace orv::user {
void PaintNonClient(HWND window);
LRESULT NonClientHitTest(HWND window, POINT screen);
void NonClientMouse(HWND window, UINT message, WPARAM hit, POINT screen);
// Takes no lock itself, so the caller must hold Lock(), which also guards the table it reads.
bool TakeTranslation(Queue& q, const MSG& msg, std::u16string* text);
}  // namespace orv::user

namespace {

// Takes Lock(), a plain mutex that cannot be taken twice by one thread. Code that already holds it
// must call TopLevelOf directly.
HWND TopOf(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    return TopLevelOf(window);
}

}  // namespace

// ---- focus, capture and activation -----------------------------------------------

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(Lock());
    return CurrentQueue().focus;
}

// State is read and changed under Lock(), while hooks and messages run outside it, because their
// handlers call back into functions that take the same lock. Anything may have changed after such
// a call, which is why the state is looked at again between steps.
HWND SetFocus(HWND window) {
    HWND old;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        old = q.focus;
        if (window) {
            Window* w = Find(window);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A window of another thread is refused without an error code, as focus belongs to the
            // calling thread's queue.
            if (w->thread != q.thread) return nullptr;
            // Walks from the window up through its parents. A disabled window anywhere on the way
            // refuses the focus, but a minimized one does so only when it is the target itself.
            for (Window* a = w; a; a = a->parent ? Find(a->parent) : nullptr)
                if (a->style & (WS_DISABLED | WS_MINIMIZE)) {
                    if (a == w || (a->style & WS_DISABLED)) return nullptr;
                }
        }
        if (old == window) return old;
    }
    // A nonzero answer from a hook vetoes the change before any state or message has been touched.
    if (window && HasHooks(WH_CBT) &&
        CallHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(old)))
        return nullptr;
    // Focus into another top-level window activates it first.
    if (window) {
        // Activation may come back here through DefWindowProc's WM_ACTIVATE. That nested call
        // finds the top-level window already active, since SetActiveWindow records it before
        // sending, so the recursion ends.
        HWND top = TopOf(window);
        if (top != GetActiveWindow()) SetActiveWindow(top);
    }
    {
        std::lock_guard<std::mutex> guard(Lock());
        CurrentQueue().focus = window;
    }
    // The hook or the activation above may have destroyed the old window, so it is checked again.
    // The new focus is already recorded when this is sent, and a handler that asks GetFocus sees
    // it.
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    {
        std::lock_guard<std::mutex> guard(Lock());
        if (CurrentQueue().focus != window) return old;  // WM_KILLFOCUS moved it on
    }
    if (window) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> guard(Lock());
    return CurrentQueue().active;
}

// Foreground means the calling thread's active window here; windows of other threads or programs
// are not considered.
HWND GetForegroundWindow() { return GetActiveWindow(); }

// Deactivates the old window, records the new one, then activates it. As in SetFocus, Lock() is
// held only around the state and never while a hook or handler runs.
HWND SetActiveWindow(HWND window) {
    HWND old;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        old = q.active;
        if (window) {
            // A child may be passed: its top-level window is the one activated and the one named
            // in the messages.
            window = TopLevelOf(window);
            Window* w = Find(window);
            if (!w || w->thread != q.thread) return nullptr;
        }
        if (old == window) return old;
        // A window already gone gets no deactivation messages, and the new one is then treated as
        // the first to become active.
        if (old && !Find(old)) old = nullptr;
    }
    if (window && HasHooks(WH_CBT) && CallHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(window), 0))
        return nullptr;
    if (old) {
        // The old window hears of its deactivation while it is still recorded as active.
        // WM_ACTIVATE names the window taking over, or null when there is none.
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old)), reinterpret_cast<LPARAM>(window));
    }
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        // Recorded before the activation messages, so that handlers and a nested SetFocus see the
        // new window as active.
        q.active = window;
        if (window) {
            auto& order = TopLevelOrder();
            // Moves the window to the front of the top-level order. With A, B, C and C activated,
            // the order becomes C, A, B.
            std::erase(order, window);
            order.insert(order.begin(), window);
        }
    }
    if (!window) {
        SetFocus(nullptr);
        return old;
    }
    // Sent only when no window of the thread was active before, not on a switch between two of its
    // windows.
    if (!old) SendMessageW(window, WM_ACTIVATEAPP, TRUE, 0);
    SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(window)), reinterpret_cast<LPARAM>(old));
    // DefWindowProc's WM_ACTIVATE gives the window the focus; a handler may have set it.
    HWND focus = GetFocus();
    if (!focus || TopOf(focus) != window) {
        // No focus was set in the new window, for instance because it is minimized. A focus left
        // in another top-level window is dropped, so keys fall to the active window. It is tested
        // again under the lock because the check above ran without holding it throughout.
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (q.focus && TopLevelOf(q.focus) != window) q.focus = nullptr;
    }
    return old;
}

// TRUE says only that the window exists. SetActiveWindow may still refuse it, through a hook or
// because another thread owns it.
BOOL SetForegroundWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    SetActiveWindow(window);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> guard(Lock());
    return CurrentQueue().capture;
}

// The new capture is recorded before the old holder is told, so its handler already sees the
// change. Setting the same window again sends nothing.
HWND SetCapture(HWND window) {
    HWND old;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        old = q.capture;
        q.capture = window;
    }
    if (old && old != window) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        old = q.capture;
        // Cleared before the message goes out, so a handler that calls ReleaseCapture again finds
        // no capture and does not cause another round.
        q.capture = nullptr;
    }
    if (old) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

// A thread tracks one window at a time, and a later request replaces the earlier. The request is
// used up when WM_MOUSELEAVE is posted, so a window must ask again after each leave.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT)) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = CurrentQueue();
    if (track->dwFlags & TME_CANCEL) {
        if (q.trackLeave == track->hwndTrack) q.trackLeave = nullptr;
    } else if (track->dwFlags & TME_LEAVE) {
        q.trackLeave = track->hwndTrack;
    }
    return TRUE;
}

namespace orv::user {
// Clears what the calling thread's queue remembers of a window that is going away. It returns the
// window to activate next instead of activating it, as that sends messages and Lock() is held
// here. The window must still be in the table, or its owner cannot be found.
HWND OnWindowGone(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = CurrentQueue();
    ForgetLockedWindow(window);
    // Focus inside a child counts too, since the children go with their parent.
    if (q.focus == window || (q.focus && IsDescendant(window, q.focus))) q.focus = nullptr;
    // The caret goes with its window; the window's paint or its going takes its pixels away.
    if (q.caret == window || (q.caret && IsDescendant(window, q.caret))) {
        q.caret = nullptr;
        q.caretOn = false;
        q.caretDue = 0;
        // The top-level window keeps the rectangle where the caret was drawn. It is emptied so
        // that later presentation does not show a caret that no longer exists.
        if (Window* t = q.caretTop ? Find(q.caretTop) : nullptr) t->caret = RECT{};
        q.caretTop = nullptr;
    }
    if (q.capture == window) q.capture = nullptr;
    if (q.trackLeave == window) q.trackLeave = nullptr;
    if (q.active == window) {
        q.active = nullptr;
        // Activation goes to the owner, or to the next visible top-level window.
        Window* w = Find(window);
        // The owner comes first, as when a dialog closes. Otherwise it is the first visible
        // top-level window of the same thread that is not itself being destroyed.
        HWND next = w && w->owner && Find(w->owner) ? w->owner : nullptr;
        if (!next)
            for (HWND h : TopLevelWindows())
                if (Window* o = Find(h); o && h != window && o->thread == q.thread && (o->style & WS_VISIBLE) &&
                                         !o->destroying) {
                    next = h;
                    break;
                }
        return next;
    }
    return nullptr;
}
}  // namespace orv::user

// ---- the key state ---------------------------------------------------------------

SHORT GetKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    std::lock_guard<std::mutex> guard(Lock());
    BYTE s = CurrentQueue().keys[key];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

// Reads the table set as input is injected, which may run ahead of the messages. Only the down bit
// is reported, without the toggle.
SHORT GetAsyncKeyState(int key) {
    if (key < 0 || key > 255) return 0;
    std::lock_guard<std::mutex> guard(Lock());
    return (CurrentQueue().asyncKeys[key] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

BOOL GetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    // The caller's buffer must have room for 256 bytes, one for each virtual key.
    std::memcpy(state, CurrentQueue().keys, 256);
    return TRUE;
}

// ---- injected input --------------------------------------------------------------

namespace {

// Built from the asynchronous table, so a button that DeliverMouse has just recorded is included.
// The caller holds Lock().
WPARAM MouseKeys(const Queue& q) {
    WPARAM keys = 0;
    if (q.asyncKeys[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
    if (q.asyncKeys[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
    if (q.asyncKeys[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
    if (q.asyncKeys[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
    if (q.asyncKeys[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
    return keys;
}

// One key press and the text it types. Empty text is a real answer, a press that types nothing,
// and differs from having no entry.
struct Translation {
    UINT vk;
    std::u16string text;
};
// Waiting translations by thread, oldest first, guarded by Lock(). The table is never destroyed.
std::map<DWORD, std::deque<Translation>>& Translations() {
    static auto* table = new std::map<DWORD, std::deque<Translation>>;
    return *table;
}

}  // namespace

namespace orv::user {

// Works on either key table, with bit 0x80 for down and 0x01 for the toggle. From 0, a press gives
// 0x81, a repeat leaves it, the release gives 0x01, and the next press and release give 0x80 and
// 0.
void SetKey(BYTE* keys, UINT vk, bool down) {
    vk &= 0xFF;
    if (down) {
        if (!(keys[vk] & 0x80)) keys[vk] ^= 0x01;  // the toggle changes on each press
        keys[vk] |= 0x80;
    } else {
        keys[vk] &= ~0x80;
    }
    // The common key is down while either side is: with both Shift keys held, releasing the left
    // one leaves VK_SHIFT down. Only the down bit is derived; the toggle of the common key is left
    // alone.
    auto sideOf = [&](UINT l, UINT r, UINT both) {
        if (vk == l || vk == r) {
            if ((keys[l] | keys[r]) & 0x80) keys[both] |= 0x80;
            else keys[both] &= ~0x80;
        }
    };
    sideOf(VK_LSHIFT, VK_RSHIFT, VK_SHIFT);
    sideOf(VK_LCONTROL, VK_RCONTROL, VK_CONTROL);
    sideOf(VK_LMENU, VK_RMENU, VK_MENU);
}

// Brings the synchronous table up to a message, as GetKeyState reports it. The caller holds
// Lock().
void TrackKeyState(Queue& q, const MSG& msg) {
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && msg.wParam != VK_MENU) {
        // The context bit tells whether Alt was down with the key.
        bool alt = (msg.lParam & (1 << 29)) != 0;
        // Corrects Alt when this queue has not seen its press or release. VK_MENU itself is left
        // out above because the switch below records it from its own message.
        if (alt != ((q.keys[VK_MENU] & 0x80) != 0)) SetKey(q.keys, VK_MENU, alt);
    }
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: SetKey(q.keys, static_cast<UINT>(msg.wParam), true); break;
        case WM_KEYUP:
        case WM_SYSKEYUP: SetKey(q.keys, static_cast<UINT>(msg.wParam), false); break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        // Presses on the frame count as well, as the button is just as much down there as in the
        // client area.
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK: SetKey(q.keys, VK_LBUTTON, true); break;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP: SetKey(q.keys, VK_LBUTTON, false); break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: SetKey(q.keys, VK_RBUTTON, true); break;
        case WM_RBUTTONUP: SetKey(q.keys, VK_RBUTTON, false); break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: SetKey(q.keys, VK_MBUTTON, true); break;
        case WM_MBUTTONUP: SetKey(q.keys, VK_MBUTTON, false); break;
        default: break;
    }
}

// What the X back end found a key press types (nothing, a character, or the several a
// compose sequence or an input method gave), handed to TranslateMessage.
void AddTranslation(DWORD thread, UINT vk, std::u16string text) {
    std::lock_guard<std::mutex> guard(Lock());
    auto& list = Translations()[thread];
    list.push_back({vk, std::move(text)});
    // Presses whose text is never asked for would pile up, so only the newest 64 are kept for a
    // thread.
    if (list.size() > 64) list.pop_front();
}

bool TakeTranslation(Queue& q, const MSG& msg, std::u16string* text) {
    auto it = Translations().find(q.thread);
    if (it == Translations().end()) return false;
    auto& list = it->second;
    for (auto t = list.begin(); t != list.end(); ++t)
        if (t->vk == msg.wParam) {
            *text = std::move(t->text);
            // Drops the match and everything ahead of it, since those older presses were passed
            // over. From A, B, C, taking B leaves C. Without a match the list stays as it is and
            // the result is false.
            list.erase(list.begin(), t + 1);
            return true;
        }
    return false;
}

// When the input being taken came from the display; unset for input made in the program.
thread_local std::optional<DWORD> t_arrival;

// Holds the display's time for as long as the object lives. The end of one clears the time
// outright and does not bring back an earlier one, so they are not to be nested.
InputArrival::InputArrival(DWORD time) { t_arrival = time; }
InputArrival::~InputArrival() { t_arrival.reset(); }

// Turns a mouse event at a screen point into its message for the window under it (or the
// capture), with the messages that come first: leaving, activation, the cursor.
// A second press of the same button on the same window, soon and near the first, is a
// double click for windows whose class asks for them (CS_DBLCLKS).
UINT DoubleClick(UINT message, HWND target, POINT screen) {
    struct Press {
        UINT message = 0;
        HWND window = nullptr;
        DWORD time = 0;
        POINT at{};
    };
    thread_local Press last;
    // Moves and releases pass through without touching the remembered press, so they do not break
    // up a double click.
    if (message != WM_LBUTTONDOWN && message != WM_RBUTTONDOWN && message != WM_MBUTTONDOWN) return message;
    // The display's own time is preferred, so a program slow to take its input does not stretch
    // the gap between two presses.
    DWORD now = t_arrival ? *t_arrival : GetTickCount();
    // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // Each axis may differ by up to 2 pixels.
    bool twice = last.message == message && last.window == target && now - last.time <= GetDoubleClickTime() &&
                 std::abs(screen.x - last.at.x) <= 2 && std::abs(screen.y - last.at.y) <= 2 &&
                 (GetClassLongPtrW(target, GCL_STYLE) & CS_DBLCLKS);
    if (twice) {
        // Forgotten after a double click, so a third quick press is a single one and starts a new
        // pair.
        last = Press{};
        // The double click lies two above the press for each button: 0x201 becomes 0x203, and
        // 0x204 becomes 0x206.
        return message + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN);
    }
    last = Press{message, target, now, screen};
    return message;
}

// The pointer went off the thread's windows to `screen`, where no window of it lies: the
// cursor's place says so (a tooltip asks it whether the pointer still rests on its tool),
// and a window that tracks the pointer's leaving hears of it. Nothing else is told: off our
// windows the pointer belongs to no window of ours.
void PointerLeft(POINT screen) {
    HWND leave = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        q.lastPos = screen;
        // Takes the tracked window and clears the request in one step. Under capture the request
        // stays, because the capturing window goes on receiving the mouse outside its bounds.
        if (!q.capture) std::swap(leave, q.trackLeave);
    }
    if (leave) PostMessageW(leave, WM_MOUSELEAVE, 0, 0);
}

// Records the button, picks the target, reports a leave, hit-tests, activates on a press, sets the
// cursor and last posts the message. Questions that need an answer are sent and the input itself
// is posted. Since each handler may take or release the capture, GetCapture is asked afresh at
// each step.
void DeliverMouse(UINT message, POINT screen, WPARAM extraKeys, short wheel) {
    HWND target = nullptr;
    POINT client = screen;
    HWND leave = nullptr;
    WPARAM keys = 0;
    LRESULT hit = HTCLIENT;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        switch (message) {
            // The button is recorded before the key flags are built, so a press carries its own
            // MK_ flag and a release no longer does.
            case WM_LBUTTONDOWN: SetKey(q.asyncKeys, VK_LBUTTON, true); break;
            case WM_LBUTTONUP: SetKey(q.asyncKeys, VK_LBUTTON, false); break;
            case WM_RBUTTONDOWN: SetKey(q.asyncKeys, VK_RBUTTON, true); break;
            case WM_RBUTTONUP: SetKey(q.asyncKeys, VK_RBUTTON, false); break;
            case WM_MBUTTONDOWN: SetKey(q.asyncKeys, VK_MBUTTON, true); break;
            case WM_MBUTTONUP: SetKey(q.asyncKeys, VK_MBUTTON, false); break;
            default: break;
        }
        keys = MouseKeys(q) | extraKeys;
        q.lastPos = screen;
        target = q.capture;
        // Only a candidate so far: without capture the target is not known yet, and the pointer
        // may still be over the tracked window. The test after WindowFromPoint decides.
        if (q.trackLeave && q.trackLeave != target) leave = q.trackLeave;
    }
    if (!target) target = WindowFromPoint(screen);
    if (leave && leave != target) {
        {
            std::lock_guard<std::mutex> guard(Lock());
            CurrentQueue().trackLeave = nullptr;
        }
        PostMessageW(leave, WM_MOUSELEAVE, 0, 0);
    }
    if (!target) return;
    // A window with the capture gets everything as client input, wherever the pointer is, so it is
    // not hit-tested and hit stays HTCLIENT.
    if (GetCapture() != target) hit = SendMessageW(target, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
    bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
    // Only a press on a window that is not in the active top-level one raises the question of
    // activation.
    if (down) {
        HWND top = TopOf(target);
        if (top && top != GetActiveWindow()) {
            LRESULT r = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top),
                                     MAKELPARAM(hit, message));
            // MA_ACTIVATE activates and lets the press through, MA_ACTIVATEANDEAT activates and
            // drops it, MA_NOACTIVATE only lets it through, and MA_NOACTIVATEANDEAT does neither.
            // A dropped press stays recorded in the asynchronous key state.
            if (r != MA_NOACTIVATE && r != MA_NOACTIVATEANDEAT) SetActiveWindow(top);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT) return;
        }
    }
    // The cursor is left alone during a capture, so the capturing window keeps the one it chose
    // throughout a drag.
    if (message != WM_MOUSEWHEEL && GetCapture() != target)
        SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(hit, message));
    // The wheel amount goes into the high word as a signed 16-bit value, so -120 travels as
    // 0xFF88. The point stays in screen coordinates, unlike that of the other client messages.
    if (message == WM_MOUSEWHEEL) {
        // The wheel scrolls what is under the pointer, as on the desktops around it, whatever
        // has the focus; a window that takes no input (the owner of a modal dialog) is left
        // still. What does not scroll passes it up to its parent.
        if (IsWindowEnabled(target) && IsWindowEnabled(TopOf(target)))
            PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(keys, static_cast<WORD>(wheel)),
                         MAKELPARAM(screen.x, screen.y));
        return;
    }
    // The frame's messages lie in the same order as the client's, so one offset converts them:
    // 0x201 - 0x200 + 0xA0 is 0xA1, WM_NCLBUTTONDOWN. They carry the hit code and the screen
    // point.
    if (hit != HTCLIENT && GetCapture() != target) {
        // Non-client: WM_NC* with the hit code.
        PostMessageW(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                     MAKELPARAM(screen.x, screen.y));
        return;
    }
    ScreenToClient(target, &client);
    // Presses on the frame have returned above, so they neither become double clicks through this
    // call nor count as a first press.
    PostMessageW(target, DoubleClick(message, target, screen), keys, MAKELPARAM(client.x, client.y));
}

}  // namespace orv::user

namespace orv {

void InjectMouse(UINT message, POINT screen, WPARAM keys, short wheel) {
    user::DeliverMouse(message, screen, keys, wheel);
}

// Updates the asynchronous key state at once and posts the message to the focus window, or to the
// active one when none has the focus. Without either, the state still changes but no message is
// made.
void InjectKey(UINT vk, bool down, bool alt) {
    HWND target;
    bool altDown;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        // With `alt`, Alt goes down or up together with the key. It is recorded first, as altDown
        // is read after both changes.
        if (alt) SetKey(q.asyncKeys, VK_MENU, down);
        SetKey(q.asyncKeys, vk, down);
        altDown = (q.asyncKeys[VK_MENU] & 0x80) != 0;
        target = q.focus ? q.focus : q.active;
    }
    if (!target) return;
    // Alt itself and F10 are system keys even when Alt is not held, as Windows treats them.
    bool sys = altDown || vk == VK_MENU || vk == VK_F10;
    UINT message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The low word is a repeat count of 1, bit 29 says Alt is down, and bits 30 and 31 mark a
    // release. A press with Alt gives 0x20000001 and a release without it 0xC0000001.
    LPARAM lParam = 1 | (altDown ? (1 << 29) : 0) | (down ? 0 : (3u << 30));
    PostMessageW(target, message, vk, lParam);
}

// Posts characters directly without changing the asynchronous key state. Text outside the basic
// plane arrives as two WM_CHAR messages, one for each UTF-16 unit.
void InjectText(const std::u16string& text) {
    HWND target;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        target = q.focus ? q.focus : q.active;
    }
    if (!target) return;
    for (char16_t c : text) {
        // Letters and digits have a virtual key equal to their upper-case code, and other
        // characters get none. "a!" posts key down 0x41, the character 'a', key up 0x41, and then
        // only the character '!'.
        UINT vk = (c >= u'a' && c <= u'z') ? c - 32 : (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ? c : 0;
        if (vk) PostMessageW(target, WM_KEYDOWN, vk, 1);
        PostMessageW(target, WM_CHAR, c, 1);
        if (vk) PostMessageW(target, WM_KEYUP, vk, 1 | (3u << 30));
    }
}

}  // namespace orv

// ---- carets ----------------------------------------------------------------------

// The caret is its thread's: one window at a time has it. On a display it blinks on the
// timers' clock, drawn by the display over what its window painted (the back buffer keeps
// the window's own pixels), so that neither a blink nor hiding it while the window paints
// costs a paint; the thread wakes for nothing but the blink, and only while a caret is
// shown. Headless, only its state is kept.

namespace {

// One blink time in milliseconds for the carets of all threads.
UINT g_caretBlink = 530;  // guarded by Lock()

// Where the caret shows, in its top-level window's back buffer: clipped to its window's
// client area and those of the windows around it, empty where any of them is hidden.
RECT CaretAreaLocked(const Queue& q, HWND* topOut) {
    *topOut = nullptr;
    Window* w = q.caret ? Find(q.caret) : nullptr;
    Window* top = w ? Find(TopLevelOf(q.caret)) : nullptr;
    if (!top) return RECT{};
    // Positions are taken relative to the top-level window's own corner, where its back buffer
    // begins, and not to the screen.
    POINT base = WindowOrigin(*top);
    auto clientIn = [&](const Window& a) {
        POINT o = ClientOrigin(a);
        return RECT{o.x - base.x, o.y - base.y, o.x - base.x + a.client.right - a.client.left,
                    o.y - base.y + a.client.bottom - a.client.top};
    };
    RECT client = clientIn(*w);
    // With the window at (100, 100), its client area at (108, 130) and a 1 x 16 caret at (5, 7),
    // the client begins at (8, 30) and the caret covers (13, 37) to (14, 53).
    RECT area{client.left + q.caretPos.x, client.top + q.caretPos.y, client.left + q.caretPos.x + q.caretSize.cx,
              client.top + q.caretPos.y + q.caretSize.cy};
    // The first round clips to the caret's own window and the later ones to its parents. The early
    // return leaves *topOut null, so the caller can tell there is nothing to show.
    for (const Window* a = w; a; a = a->parent ? Find(a->parent) : nullptr) {
        RECT c = clientIn(*a);
        if (!(a->style & WS_VISIBLE) || !IntersectRect(&area, &area, &c)) return RECT{};
    }
    *topOut = top->handle;
    return area;
}

// Brings what the display shows of the caret up to its state: away from where it was
// drawn, onto where it is now when it is in its shown half.
void ShowCaretState() {
    // Without a display there is nothing to present. With one, the areas are worked out under
    // Lock() and handed to it after the lock is released, so the caller must not hold it.
    Display* d = CurrentDisplay();
    if (!d) return;
    HWND oldTop = nullptr, newTop = nullptr, placedTop = nullptr;
    RECT oldArea{}, newArea{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        // Where the caret lies whatever its blink: an input method's candidates stay there.
        if (q.caret) {
            const RECT place = CaretAreaLocked(q, &placedTop);
            Window* t = placedTop ? Find(placedTop) : nullptr;
            // placedTop survives only when the place has changed, so the display and the input
            // method are not told again on each blink.
            if (t && !EqualRect(&t->caretPlace, &place)) t->caretPlace = place;
            else placedTop = nullptr;
        }
        if (Window* t = q.caretTop ? Find(q.caretTop) : nullptr) {
            oldTop = q.caretTop;
            oldArea = t->caret;
            // The old rectangle is cleared first and set anew only if the caret is still visible.
            // Presenting the old area then brings back the window's own pixels.
            t->caret = RECT{};
        }
        q.caretTop = nullptr;
        if (q.caret && q.caretHidden == 0 && q.caretOn) {
            newArea = CaretAreaLocked(q, &newTop);
            if (Window* t = newTop ? Find(newTop) : nullptr; t && !IsRectEmpty(&newArea)) {
                t->caret = newArea;
                q.caretTop = newTop;
            } else {
                newTop = nullptr;
            }
        }
    }
    if (placedTop) {
        d->CaretPlaced(placedTop);
        FollowCaretWithComposition();
    }
    // Nothing moved and nothing was switched, so presenting the same pixels again is spared.
    if (oldTop && newTop == oldTop && EqualRect(&oldArea, &newArea)) return;
    if (oldTop && !IsRectEmpty(&oldArea)) d->PresentArea(oldTop, oldArea);
    if (newTop) d->PresentArea(newTop, newArea);
}

// The caret starts a shown half now (as it does when shown or moved); with the lock held.
void RestartBlinkLocked(Queue& q) {
    bool blinks = q.caret && q.caretHidden == 0 && CurrentDisplay();
    q.caretOn = blinks;
    q.caretDue = blinks ? TimerTicks() + g_caretBlink : 0;
}

}  // namespace

namespace orv::user {

// How long the thread may sleep before the next blink. Due at 10530, it gives 130 at tick 10400
// and 0 at 10600; the test keeps the unsigned subtraction from wrapping.
ULONGLONG CaretDueIn(const Queue& q, ULONGLONG now) {
    if (!q.caretDue) return INFINITE;
    return q.caretDue > now ? q.caretDue - now : 0;
}

void BlinkCaretIfDue() {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (!q.caretDue) return;
        ULONGLONG now = TimerTicks();
        if (now < q.caretDue) return;
        q.caretOn = !q.caretOn;
        // Counted from now and not from the missed due time, so a thread that was busy for several
        // periods flips the caret once instead of catching up.
        q.caretDue = now + g_caretBlink;
    }
    ShowCaretState();
}

}  // namespace orv::user

// Replaces whatever caret the thread had. The bitmap is not used, so the caret is a plain block of
// the given size, and the position stays as it was until SetCaretPos.
BOOL CreateCaret(HWND window, HBITMAP, int width, int height) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        Window* w = Find(window);
        if (!w || w->thread != q.thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        q.caret = window;
        q.caretSize = {std::max(width, 1), std::max(height, 1)};
        // A new caret is hidden once, so one ShowCaret makes it appear.
        q.caretHidden = 1;
        q.caretOn = false;
        q.caretDue = 0;
    }
    ShowCaretState();  // a caret of another window goes
    return TRUE;
}
BOOL DestroyCaret() {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (!q.caret) return FALSE;
        q.caret = nullptr;
        q.caretOn = false;
        q.caretDue = 0;
    }
    // The caret is already gone from the queue, so this only presents the area it was last drawn
    // in.
    ShowCaretState();
    return TRUE;
}
BOOL SetCaretPos(int x, int y) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (!q.caret) return FALSE;
        q.caretPos = {x, y};
        // Each move begins a shown half, so the caret stays visible while someone types. A hidden
        // caret takes the new position but does not start to blink.
        RestartBlinkLocked(q);
    }
    ShowCaretState();
    return TRUE;
}
BOOL GetCaretPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    *point = CurrentQueue().caretPos;
    return TRUE;
}
BOOL ShowCaret(HWND window) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (!q.caret || (window && window != q.caret)) return FALSE;
        // Hiding nests: after two calls of HideCaret the caret needs two of ShowCaret. The count
        // does not fall below 0, so extra calls cannot be saved up against a later hide.
        if (q.caretHidden > 0) --q.caretHidden;
        if (q.caretHidden > 0) return TRUE;
        RestartBlinkLocked(q);
    }
    ShowCaretState();
    return TRUE;
}
BOOL HideCaret(HWND window) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = CurrentQueue();
        if (!q.caret || (window && window != q.caret)) return FALSE;
        ++q.caretHidden;
        // With the count above 0 this switches the caret off and cancels the pending blink.
        RestartBlinkLocked(q);
    }
    ShowCaretState();
    return TRUE;
}
UINT GetCaretBlinkTime() {
    std::lock_guard<std::mutex> guard(Lock());
    return g_caretBlink;
}
BOOL SetCaretBlinkTime(UINT milliseconds) {
    std::lock_guard<std::mutex> guard(Lock());
    // A zero would make the caret due again at once without end, so 1 ms is the least. A blink
    // already scheduled keeps its time, and the new value counts from the next one.
    g_caretBlink = std::max<UINT>(milliseconds, 1);
    return TRUE;
}

// ---- cursors and icons -------------------------------------------------------------

namespace {
// The cursor is shared by the whole process, unlike focus, capture and caret, which belong to each
// thread's queue. Both values are guarded by Lock().
HCURSOR g_cursor = nullptr;
int g_cursorCount = 0;
}  // namespace

// Standard cursors and icons are their resource numbers; the X back end maps them to
// the display's cursors. A module's icons come from its icon table; a module without the
// number still shows the system's icons of that number, which dialog templates name.
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return reinterpret_cast<HCURSOR>(const_cast<LPSTR>(name)); }
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) { return reinterpret_cast<HCURSOR>(const_cast<LPWSTR>(name)); }

namespace {

HICON LoadIconNumber(HINSTANCE module, const void* name) {
    const auto number = reinterpret_cast<uintptr_t>(name);
    if (!IS_INTRESOURCE(name)) {  // icons are carried by number only
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Without a module the number itself becomes the handle. Such a handle must never be
    // dereferenced, and FindIcon and DestroyPixelIcon only compare it with the listed addresses.
    if (!module) return reinterpret_cast<HICON>(number);
    // The module's own table is asked first, so a module can supply its own icon under a system
    // number. Without an entry, 32513 falls back to the system icon while 7 gives null.
    if (HICON icon = orv::user::LoadModuleIcon(module, static_cast<UINT>(number))) return icon;
    const bool system = number >= 32512 && number <= 32518;  // IDI_APPLICATION ... IDI_SHIELD
    return system ? reinterpret_cast<HICON>(number) : nullptr;
}

}  // namespace

HICON LoadIconA(HINSTANCE module, LPCSTR name) { return LoadIconNumber(module, name); }
HICON LoadIconW(HINSTANCE module, LPCWSTR name) { return LoadIconNumber(module, name); }
BOOL DestroyIcon(HICON icon) {
    // The result is not needed: a system icon's number is not in the list, and there is nothing to
    // free for it.
    orv::user::DestroyPixelIcon(icon);
    return TRUE;  // the shared icons of LoadIcon are never freed
}
BOOL DestroyCursor(HCURSOR) { return TRUE; }

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> guard(Lock());
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> guard(Lock());
    return g_cursor;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> guard(Lock());
    // Returns the count after the change, so calls have to be paired as on Windows.
    return show ? ++g_cursorCount : --g_cursorCount;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    *point = CurrentQueue().lastPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> guard(Lock());
    // Only the remembered position changes. No mouse message is made, and GetCursorPos reports
    // this point until the next input overwrites it.
    CurrentQueue().lastPos = {x, y};
    return TRUE;
}

// ---- default handling --------------------------------------------------------------

namespace {

// Works on the window's stored UTF-16 text, converting for ANSI callers. DefProc calls it with
// Lock() held, so it must not send messages.
LRESULT DefText(Window& w, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    switch (message) {
        case WM_SETTEXT:
            w.text = lParam ? (unicode ? Widen(reinterpret_cast<LPCWSTR>(lParam)) : Widen(reinterpret_cast<LPCSTR>(lParam)))
                            : std::u16string();
            return TRUE;
        case WM_GETTEXTLENGTH:
            // ANSI callers get the length in bytes after conversion, which can differ from the
            // number of UTF-16 units. Neither count includes the terminator.
            return unicode ? static_cast<LRESULT>(w.text.size()) : static_cast<LRESULT>(orv::WideToAnsi(w.text).size());
        case WM_GETTEXT: {
            if (!lParam || wParam == 0) return 0;
            // wParam counts the terminator, so one place is kept for it. "Hello" read with wParam
            // 4 gives "Hel" and returns 3.
            size_t room = wParam - 1;
            if (unicode) {
                size_t n = std::min(room, w.text.size());
                std::copy_n(w.text.data(), n, reinterpret_cast<char16_t*>(lParam));
                reinterpret_cast<char16_t*>(lParam)[n] = 0;
                return static_cast<LRESULT>(n);
            }
            std::string ansi = orv::WideToAnsi(w.text);
            // Never cut a character in two.
            const size_t cut = orv::WholeCharacters(ansi.data(), ansi.size(), room);
            std::memcpy(reinterpret_cast<char*>(lParam), ansi.data(), cut);
            reinterpret_cast<char*>(lParam)[cut] = 0;
            return static_cast<LRESULT>(cut);
        }
        default: return 0;
    }
}

// Serves both the A and W entry points; `unicode` matters only where a message carries text.
// Lock() is held just around access to the window's fields, since most branches call functions
// that take it themselves.
LRESULT DefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    switch (message) {
        case WM_NCCREATE: {
            LPCVOID name = unicode ? static_cast<LPCVOID>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpszName)
                                   : static_cast<LPCVOID>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpszName);
            if (lParam && name && !IS_INTRESOURCE(name)) {
                std::lock_guard<std::mutex> guard(Lock());
                if (Window* w = Find(window))
                    w->text = unicode ? Widen(static_cast<LPCWSTR>(name)) : Widen(static_cast<LPCSTR>(name));
            }
            return TRUE;
        }
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            LRESULT r;
            HWND top = nullptr;
            {
                std::lock_guard<std::mutex> guard(Lock());
                Window* w = Find(window);
                if (!w) return 0;
                r = DefText(*w, message, wParam, lParam, unicode);
                // A child's new text is only stored here, as it has no caption in a frame to
                // repaint.
                if (message == WM_SETTEXT && !w->parent) {
                    top = window;
                    w->frameDirty = true;
                }
            }
            // A new caption repaints the frame it lies in, not the client area and the
            // children: the frame, marked above, is drawn with the window's next paint.
            if (top) {
                if (Display* d = CurrentDisplay()) d->TextChanged(top);
                RedrawWindow(top, nullptr, nullptr, RDW_INTERNALPAINT);
            }
            return r;
        }
        case WM_SETFONT: {
            std::lock_guard<std::mutex> guard(Lock());
            if (Window* w = Find(window)) w->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        }
        case WM_GETFONT: {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(window);
            return w ? reinterpret_cast<LRESULT>(w->font) : 0;
        }
        case WM_SETICON: {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(window);
            if (!w) return 0;
            // Slot 1 is the big icon, and any other kind goes to slot 0. The previous handle is
            // returned and not destroyed, so it remains the sender's to free.
            HICON& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
            HICON old = slot;
            slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(old);
        }
        case WM_GETICON: {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(window);
            return w ? reinterpret_cast<LRESULT>(w->icons[wParam == ICON_BIG ? 1 : 0]) : 0;
        }
        case WM_SETREDRAW: {
            std::lock_guard<std::mutex> guard(Lock());
            if (Window* w = Find(window)) w->redraw = wParam != 0;
            return 0;
        }
        case WM_NCCALCSIZE: {
            // The client area follows the style's frame; the message may change it.
            auto* r = reinterpret_cast<RECT*>(lParam);
            if (!r) return 0;
            DWORD style, exStyle;
            bool menu;
            {
                std::lock_guard<std::mutex> guard(Lock());
                Window* w = Find(window);
                if (!w) return 0;
                style = w->style;
                exStyle = w->exStyle;
                // The menu field takes up room only in a window that is not a child.
                menu = w->menu && !(w->style & WS_CHILD);
            }
            RECT frame{0, 0, 0, 0};
            // Growing an empty rectangle gives the frame's thickness on each side, negative at the
            // left and top. With {-8, -31, 8, 8}, a window {100, 100, 500, 400} gets the client
            // area {108, 131, 492, 392}.
            AdjustWindowRectEx(&frame, style, menu, exStyle);
            r->left -= frame.left;
            r->top -= frame.top;
            r->right -= frame.right;
            r->bottom -= frame.bottom;
            if (style & WS_VSCROLL) r->right -= GetSystemMetrics(SM_CXVSCROLL);
            if (style & WS_HSCROLL) r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
            // A window smaller than its frame and scroll bars would end up with its edges crossed;
            // its client area becomes empty instead.
            r->right = std::max(r->right, r->left);
            r->bottom = std::max(r->bottom, r->top);
            return 0;
        }
        case WM_NCHITTEST: return NonClientHitTest(window, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_NCPAINT: PaintNonClient(window); return 0;
        case WM_NCACTIVATE:
            // Activation changes the frame only, so neither the client area's children nor an
            // immediate paint is asked for. TRUE lets the change go ahead.
            RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
            return TRUE;
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            NonClientMouse(window, message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair does the real work: it marks the window's update region as painted. Without
            // it WM_PAINT would keep coming back.
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = reinterpret_cast<HBRUSH>(GetClassLongPtrW(window, GCLP_HBRBACKGROUND));
            // Without a class brush nothing is filled, and 0 tells the sender that the background
            // has not been erased.
            if (!brush) return 0;
            // A class brush may be a system colour index plus one.
            if (reinterpret_cast<uintptr_t>(brush) <= COLOR_MENUBAR + 1)
                brush = GetSysColorBrush(static_cast<int>(reinterpret_cast<uintptr_t>(brush)) - 1);
            RECT r;
            GetClientRect(window, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
            return 1;
        }
        case WM_PRINTCLIENT:
        case WM_PRINT: return 0;
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            // Edit fields and list boxes get the window colour and the rest the button face. The
            // text background matches the returned brush, so no box shows behind the letters. The
            // brush belongs to the system and must not be deleted.
            bool window_ = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(window_ ? COLOR_WINDOW : COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(window_ ? COLOR_WINDOW : COLOR_BTNFACE));
        }
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are reserved for the system's use and are masked off, so 0xF063 is
            // still recognised as SC_CLOSE, 0xF060.
            switch (wParam & 0xFFF0) {
                // Goes through WM_CLOSE and does not destroy the window directly, so that its
                // procedure can ask the user or refuse.
                case SC_CLOSE: SendMessageW(window, WM_CLOSE, 0, 0); return 0;
                case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); return 0;
                case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); return 0;
                case SC_RESTORE: ShowWindow(window, SW_RESTORE); return 0;
                default: return 0;
            }
        case WM_WINDOWPOSCHANGED: {
            auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!pos) return 0;
            RECT client{}, inParent{};
            GetClientRect(window, &client);
            {
                std::lock_guard<std::mutex> guard(Lock());
                if (Window* w = Find(window)) inParent = w->client;
            }
            // WM_MOVE and WM_SIZE come from here, so a window that handles WM_WINDOWPOSCHANGED
            // without passing it on does not get them from this code. The position is that of the
            // client area in its parent, and the size is the client size.
            if (!(pos->flags & SWP_NOMOVE)) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(inParent.left, inParent.top));
            if (!(pos->flags & SWP_NOSIZE)) {
                WPARAM kind = IsZoomed(window) ? SIZE_MAXIMIZED : IsIconic(window) ? SIZE_MINIMIZED : SIZE_RESTORED;
                SendMessageW(window, WM_SIZE, kind, MAKELPARAM(client.right, client.bottom));
            }
            return 0;
        }
        case WM_ACTIVATE:
            // The high word is nonzero for a minimized window, which gets no focus. Focus already
            // inside the window is kept, so a handler that chose a child is not overruled.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
                HWND focus = GetFocus();
                if (!focus || TopOf(focus) != window) SetFocus(window);
            }
            return 0;
        case WM_MOUSEACTIVATE: {
            HWND parent = GetParent(window);
            if (parent && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) {
                // The parent is asked first, and any nonzero answer from it decides. A child
                // thereby follows its dialog or frame in whether a click activates.
                LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return MA_ACTIVATE;
        }
        case WM_SETCURSOR: {
            // wParam names the window under the pointer. When a child passes the message up it
            // does not match the parent, so the parent's class cursor is not forced onto the
            // child.
            if (LOWORD(lParam) == HTCLIENT && reinterpret_cast<HWND>(wParam) == window) {
                HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR));
                if (cursor) {
                    SetCursor(cursor);
                    return TRUE;
                }
            }
            HWND parent = (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) ? GetParent(window) : nullptr;
            // A parent that answers nonzero has set the cursor and ends the matter. Otherwise the
            // frame gets standard cursor 32512, while a client area without a class cursor keeps
            // the one in use.
            if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
            if (LOWORD(lParam) != HTCLIENT) SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
            return FALSE;
        }
        case WM_MOUSEWHEEL:
        case WM_CONTEXTMENU:
        case WM_HELP: {
            // Children pass these up to their parents.
            if (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) {
                HWND parent = GetParent(window);
                if (parent) return SendMessageW(parent, message, wParam, lParam);
            }
            return 0;
        }
        case WM_RBUTTONUP: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            // WM_RBUTTONUP carries client coordinates but WM_CONTEXTMENU needs screen ones. The
            // point is read as signed, since it can be negative under capture.
            ClientToScreen(window, &p);
            SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(p.x, p.y));
            return 0;
        }
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                // Alt+F4 in a child closes the top-level window around it. The command is posted,
                // so the key message is finished before the window can be destroyed.
                HWND top = TopOf(window);
                PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            // Shift+F10 asks the focused window for its context menu, as the menu key does
            // when it comes up: at (-1, -1), which the window places at what it has chosen.
            if (wParam == VK_F10 && GetKeyState(VK_SHIFT) < 0)
                SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(-1, -1));
            return 0;
        case WM_KEYUP:
            if (wParam == VK_APPS)
                SendMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), MAKELPARAM(-1, -1));
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_F10) return 0;
            if (wParam == VK_F1) {
                // The structure lives on this stack frame, which is why WM_HELP is sent and not
                // posted. A child's default handling passes the same pointer up to its parent.
                HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, GetDlgCtrlID(window), window, 0, {}};
                SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
            }
            return 0;
        case WM_QUERYENDSESSION: return TRUE;
        case WM_GETMINMAXINFO:
        case WM_SHOWWINDOW:
        default: return 0;
    }
}

}  // namespace

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefProc(window, message, wParam, lParam, false);
}
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefProc(window, message, wParam, lParam, true);
}

// Calls the procedure as it is, without converting text between ANSI and Unicode; the W form does
// the same. A null procedure gives 0.
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}
