// The window manager's state: classes, windows and the per-thread message queues, all
// guarded by one lock. Window procedures, hooks and timer procedures are never called with
// the lock held.
#pragma once

#include <win/user.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orv::user {

std::mutex& Lock();

struct WindowClass {
    std::u16string name;  // upper-cased for lookup in `key`
    std::u16string key;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;
    bool unicode = false;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::u16string menuName;
    std::vector<BYTE> extra;
};

struct ScrollBarState {
    SCROLLINFO info{sizeof(SCROLLINFO), 0, 0, 100, 0, 0, 0};
    bool shown = false;
    bool disabled = false;
    bool tracking = false;  // the thumb is being dragged; it shows at info.nTrackPos
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    bool unicode = false;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;  // null for a top-level window
    HWND owner = nullptr;
    std::vector<HWND> children;  // z-order, topmost first
    RECT rect{};                 // in the parent's client coordinates (screen for top level)
    RECT client{};               // in the same coordinates as `rect`
    std::u16string text;
    HFONT font = nullptr;
    HICON icons[2] = {nullptr, nullptr};
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
    std::vector<BYTE> extra;
    std::map<std::u16string, HANDLE> props;
    DWORD thread = 0;
    bool destroying = false;
    bool redraw = true;
    int showState = SW_SHOWNORMAL;  // SW_SHOWNORMAL, SW_SHOWMINIMIZED or SW_SHOWMAXIMIZED
    RECT normalRect{};              // the restored rectangle while minimised or maximised
    // Painting: the update region in client coordinates (null: nothing to paint).
    HRGN update = nullptr;
    bool erase = false;
    bool internalPaint = false;
    bool painting = false;
    bool frameDirty = true;  // the non-client area waits for WM_NCPAINT
    HBITMAP backBuffer = nullptr;  // top-level windows only
    void* backBits = nullptr;
    SIZE backSize{};
    ScrollBarState scroll[2];
    unsigned long xwindow = 0;  // the X window of a top-level window, when there is a display
    unsigned long xPlaceRequest = 0;  // the number of the last request that placed or sized the X window
    // Where the X window lies on the screen (the displayed part, see DisplayedRect): as last
    // asked of the X server, or told by it. The window manager frames and moves it.
    RECT xPlace{};
    RECT xTold{};                   // the place the X server told last,
    unsigned long xToldSerial = 0;  // with the number of the last request it had served then
    RECT caret{};  // the caret the display draws over the back buffer (its coordinates); empty: none
    // Where the caret of a window within lies in the back buffer, shown or blinked away: an
    // input method puts its candidates there.
    RECT caretPlace{};
};

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool unicode = false;  // how the sender passed text
    LRESULT result = 0;
    bool done = false;
    bool replied = false;
    bool notify = false;    // SendNotifyMessage: nobody waits
    HANDLE replyEvent = nullptr;  // the sender's, set when done
};

struct Timer {
    HWND window = nullptr;
    UINT_PTR id = 0;
    UINT elapse = 0;
    TIMERPROC proc = nullptr;
    ULONGLONG due = 0;
};

struct Hook {
    HHOOK handle = nullptr;
    int type = 0;
    HOOKPROC proc = nullptr;
    bool unicode = false;
};

struct ModalLoopState;

struct Queue {
    DWORD thread = 0;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<std::shared_ptr<SentMessage>> serving;  // being served, innermost last
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::vector<Hook> hooks;  // newest first
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND trackLeave = nullptr;  // TrackMouseEvent(TME_LEAVE)
    BYTE keys[256] = {};       // as of the last input message taken from the queue
    BYTE asyncKeys[256] = {};  // as of the last input event
    DWORD lastTime = 0;
    POINT lastPos{};
    HANDLE replyEvent = nullptr;
    std::vector<ModalLoopState*> loops;  // innermost last
    UINT keyCharVk = 0;       // the key of the press last taken that the display said what it types
    std::u16string keyChars;  // what it types (none for a key that types nothing)
    HWND caret = nullptr;
    POINT caretPos{};
    SIZE caretSize{};
    int caretHidden = 1;
    bool caretOn = false;      // in the blink's shown half
    ULONGLONG caretDue = 0;    // when it blinks next (TimerTicks); 0: it does not blink
    HWND caretTop = nullptr;   // the top-level window whose `caret` shows it now
};

// The clock of timers and of the caret's blink.
ULONGLONG TimerTicks();
// The caret's blink when it is due, and when that is (INFINITE: never); with the lock held
// for the second.
void BlinkCaretIfDue();
ULONGLONG CaretDueIn(const Queue& q, ULONGLONG now);

// Whether a message is a key the display posted, waiting to become key messages.
bool IsRawKey(const MSG& msg);
// The text an input method composes for this thread's focus window, shown at its caret until
// it is committed or dropped (an empty text); `caret` counts UTF-16 units into it.
void ShowComposition(std::u16string text, size_t caret);
// The caret or the top-level window `moved` moved: a composition shown follows it.
void FollowCaretWithComposition(HWND moved = nullptr);

// Windows by handle. Handles carry the process id in their upper half, so a handle of
// another process is told apart (and sent to that process) without a lookup.
Window* Find(HWND handle);  // with the lock held
std::shared_ptr<Window> FindShared(HWND handle);
std::shared_ptr<Window> FindSharedLocked(HWND handle);  // with the lock held
HWND NewHandle();
void AddWindow(std::shared_ptr<Window> window);
void RemoveWindow(HWND handle);
std::vector<HWND> TopLevelWindows();  // z-order, topmost first
std::vector<HWND>& TopLevelOrder();
bool IsLocalHandle(HWND handle);
DWORD ProcessOfHandle(HWND handle);

// The calling thread's queue (made on first use) and the queue of another thread.
Queue& CurrentQueue();  // with the lock held
std::shared_ptr<Queue> QueueOf(DWORD thread);
// Wakes the message waits of the process after a change to a queue; call without the lock.
void WakeQueues();

// Messages.
LRESULT CallProc(HWND window, WNDPROC proc, bool procUnicode, UINT message, WPARAM wParam, LPARAM lParam,
                 bool senderUnicode);
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode);
BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Serves the sent messages waiting for the calling thread; true when one was served.
bool ServeSentMessages();
LRESULT CallHooks(int type, int code, WPARAM wParam, LPARAM lParam);
bool HasHooks(int type);

// Geometry and painting helpers used across files.
POINT ClientOrigin(const Window& w);  // the client area's top-left in screen coordinates
POINT WindowOrigin(const Window& w);  // the window's top-left in screen coordinates
HWND TopLevelOf(HWND window);  // with the lock held
bool IsDescendant(HWND ancestor, HWND window);  // with the lock held
void SetKey(BYTE* keys, UINT vk, bool down);
// Brings the thread's key state up to an input message it takes from its queue.
void TrackKeyState(Queue& q, const MSG& msg);
// While it lives, the input this thread takes came from the display at `time`: two presses
// are a double click by the user's time between them, not by how soon the thread took each.
class InputArrival {
public:
    explicit InputArrival(DWORD time);
    ~InputArrival();
};
bool EnsureBackBuffer(Window& top);
bool RectIntersectsWindow(const Window& child, const RECT& parentArea);
void InvalidateTree(HWND window, const RECT* clientRect, bool erase, bool children);
// Clears focus, capture and activation that point at a window going away; answers the
// window that is to be active next.
HWND OnWindowGone(HWND window);
void ForgetLockedWindow(HWND window);  // with the lock held

// The non-client scroll bars (WS_VSCROLL, WS_HSCROLL): a bar's rectangle in the coordinates
// of `rect`, drawing one, and the mouse loop that a press on one starts.
RECT WindowScrollBarRect(const Window& w, bool vertical);
void PaintWindowScrollBar(HDC dc, const RECT& bar, const ScrollBarState& state, bool vertical);
void TrackWindowScrollBar(HWND window, bool vertical, POINT screen);
// What the display shows of a top-level window: the client area with its scroll bars, in
// the coordinates of `rect`.
RECT DisplayedRect(const Window& w);

// The popup menu loop on a display (TrackPopupMenu without a test's script), and EndMenu.
UINT RunPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);
void EndPopupMenus();

// The display back end.
struct Display {
    virtual ~Display() = default;
    virtual void Show(HWND top, bool shown) = 0;
    virtual void Moved(HWND top) = 0;
    virtual void TextChanged(HWND top) = 0;
    virtual void Present(HWND top) = 0;  // the back buffer changed
    // A part of the back buffer (its coordinates) changed, or the caret over it.
    virtual void PresentArea(HWND top, const RECT& area) = 0;
    virtual void Destroyed(HWND top) = 0;
    // The caret within `top` moved (its `caretPlace`).
    virtual void CaretPlaced(HWND) {}
    // The size of the screen the windows are shown on; zero when the back end has none.
    virtual SIZE ScreenSize() const { return SIZE{0, 0}; }
    // The part of the screen the desktop leaves to windows (its panels kept out).
    virtual RECT WorkArea() const {
        const SIZE s = ScreenSize();
        return RECT{0, 0, s.cx, s.cy};
    }
};
Display* CurrentDisplay();  // null when headless

// Windows of other processes.
HWND FindLocalWindow(const std::u16string* className, const std::u16string* windowName);
HWND FindRemoteWindow(const std::u16string* className, const std::u16string* windowName);
LRESULT SendRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout, bool* ok);
// Posts a message that carries no pointer (or WM_QUIT) to a window of another process.
BOOL PostRemote(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Starts answering other processes about this process's windows (once).
void ServeWindowsToOtherProcesses();

std::u16string Widen(LPCSTR text);
std::u16string Widen(LPCWSTR text);
std::u16string UpperKey(const std::u16string& text);
// A class name or atom as a lookup key ("#123" for an atom).
std::u16string ClassKey(LPCSTR name);
std::u16string ClassKey(LPCWSTR name);

}  // namespace orv::user
