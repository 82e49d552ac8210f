// Message queues: sent messages that block the sender, posted messages, WM_PAINT and
// WM_TIMER made on demand, hooks, modal loops and the part the window manager plays in
// the kernel's message waits.
#include <time.h>

#include <algorithm>
#include <cstring>

#include "ControlSupport.h"
#include <win/messagewait.h>
#include <win/sync.h>
#include <win/time.h>
#include <win/user.h>
#include <win/chartext.h>
#include <win/error.h>
#include "WindowTable.h"

using namespace orv::user;

namespace orv::user {
void RegisterSystemClasses();
bool NextPaintWindow(Queue& q, HWND filter, HWND* window);  // with the lock held
void PresentWindow(HWND window);
bool TakeTranslation(Queue& q, const MSG& msg, std::u16string* text);
bool TakeRawInput(const MSG& msg);
// Input the display posts in raw form, turned into messages by the thread that takes it.
extern const UINT kRawInput = 0x0049;
}  // namespace orv::user

namespace orv::user {
// The clock of the timers: the platform's, which a test may hold still, and on a display
// the real one, since the user's input and the time between it pass there whatever a test
// does with the platform's clock.
ULONGLONG TimerTicks() {
    if (!CurrentDisplay()) return GetTickCount64();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Whole seconds become milliseconds and the nanosecond part is cut down to them: 12 s and
    // 345678901 ns give 12345.
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}
}  // namespace orv::user

namespace {

constexpr UINT kQuitFilterAll = 0;

// The keyboard and mouse ranges only. kRawInput (0x0049) lies outside both, so raw input does not
// count as input here until TakeRawInput has dealt with it.
bool IsInputMessage(UINT m) {
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST);
}

// Both bounds zero mean no filter. A reversed pair such as 0x200 to 0x100 takes 0x0F and 0x250 and
// the two bounds themselves, and rejects 0x180.
bool InRange(UINT message, UINT first, UINT last) {
    if (first == 0 && last == 0) return true;
    if (first <= last) return message >= first && message <= last;
    return message >= first || message <= last;  // a reversed range means "outside"
}

// Call with the lock held, as it walks the window table. A null filter takes everything, -1 only
// messages that have no window, and any other filter takes that window and its descendants.
bool MatchesWindow(HWND filter, HWND window) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return window == nullptr;
    // Compared before the table is consulted, so a message for a window that is already gone still
    // matches a filter naming that very window. Its former ancestors no longer match, since Find
    // then ends the walk.
    if (window == filter) return true;
    Window* w = Find(window);
    while (w && w->parent) {
        if (w->parent == filter) return true;
        w = Find(w->parent);
    }
    return false;
}

// Which QS_ bits the calling thread's queue has; with the lock held.
DWORD QueueBits(Queue& q) {
    // The bits are worked out afresh from the queue's contents at each call, so nothing has to be
    // kept in step when a message is added or taken.
    DWORD bits = 0;
    if (!q.sent.empty()) bits |= QS_SENDMESSAGE;
    // Raw input falls through to the last branch and counts as a posted message, which is enough
    // to wake the thread so that Peek can turn it into real input.
    for (const MSG& m : q.posted) {
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) bits |= QS_KEY;
        else if (m.message == WM_MOUSEMOVE) bits |= QS_MOUSEMOVE;
        else if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) bits |= QS_MOUSEBUTTON;
        else bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    }
    // Quit is a flag and not an entry in `posted`, so it needs its own test or a thread would
    // sleep through PostQuitMessage.
    if (q.quit) bits |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.timers.empty() || q.caretDue) {
        ULONGLONG now = TimerTicks();
        for (const Timer& t : q.timers)
            if (t.due <= now) {
                bits |= QS_TIMER;
                break;
            }
        // A caret that is due counts as a timer, so the wait ends and Peek gets to call
        // BlinkCaretIfDue.
        if (CaretDueIn(q, now) == 0) bits |= QS_TIMER;
    }
    HWND paint;
    if (NextPaintWindow(q, nullptr, &paint)) bits |= QS_PAINT;
    return bits;
}

// Asked by the kernel's wait whether the calling thread has anything the mask names. It takes the
// window manager's lock itself, and that lock is a plain mutex, so a wait must not be entered
// while holding it.
bool WaitHook(DWORD wakeMask) {
    std::lock_guard<std::mutex> guard(Lock());
    return (QueueBits(CurrentQueue()) & wakeMask) != 0;
}

// Milliseconds until the wait must end for a timer or the caret: with timers due at 1500 and 1200
// and the clock at 1000 the timers give 200. An overdue timer gives 0, not a wrapped unsigned
// difference.
DWORD NextTimerDue() {
    std::lock_guard<std::mutex> guard(Lock());
    ULONGLONG now = TimerTicks(), due = INFINITE;
    for (const Timer& t : CurrentQueue().timers) due = std::min(due, t.due > now ? t.due - now : 0);
    due = std::min(due, CaretDueIn(CurrentQueue(), now));
    return static_cast<DWORD>(due);
}

// The calling thread's queue, with the two wait hooks installed the first time any thread comes
// through here. Every caller holds the lock, so the hook setters run with it held too.
Queue& ReadyQueue() {
    static std::once_flag once;
    std::call_once(once, [] {
        orv::SetMessageWaitHook(WaitHook);
        orv::SetMessageTimerHook(NextTimerDue);
    });
    return CurrentQueue();
}

// A message's text parameters in the form the receiving procedure expects.
struct Converted {
    std::string ansi;
    std::u16string wide;
    CREATESTRUCTA csA{};
    CREATESTRUCTW csW{};
    std::string classA;
    std::u16string classW;
};

// Messages whose parameters depend on the character form. CallProc sends all others straight to
// the procedure, whatever form the sender used.
bool TextMessage(UINT m) {
    return m == WM_SETTEXT || m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_CREATE || m == WM_NCCREATE ||
           orv::controls::IsControlTextMessage(m);
}

// `toUnicode` is the form of the receiving procedure; the sender uses the other one. Text going in
// is converted before the call, text coming out after it.
LRESULT CallConverted(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool toUnicode) {
    // Owns the converted strings. lParam or the copied structure points into it, so it has to
    // outlive the call to the procedure.
    Converted c;
    switch (message) {
        case WM_SETTEXT:
            if (!lParam) break;
            if (toUnicode) {
                c.wide = orv::AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
                lParam = reinterpret_cast<LPARAM>(c.wide.c_str());
            } else {
                c.ansi = orv::WideToAnsi(reinterpret_cast<LPCWSTR>(lParam));
                lParam = reinterpret_cast<LPARAM>(c.ansi.c_str());
            }
            break;
        case WM_GETTEXTLENGTH: {
            // The length in the sender's form: a character of the other form may take more
            // bytes or units than in the procedure's (up to four bytes for two units).
            LRESULT length = proc(window, WM_GETTEXTLENGTH, 0, 0);
            // Zero or a negative answer needs no conversion and is passed back as it came.
            if (length <= 0) return length;
            // Twice the reported length plus a terminator: a length of 3 gives room for 7. The
            // text is then fetched and converted, because only the converted text tells its true
            // length in the other form.
            const size_t room = static_cast<size_t>(length) * 2 + 1;
            if (toUnicode) {
                std::u16string buffer(room, u'\0');
                proc(window, WM_GETTEXT, room, reinterpret_cast<LPARAM>(buffer.data()));
                return static_cast<LRESULT>(orv::WideToAnsi(buffer.c_str()).size());
            }
            std::string buffer(room, '\0');
            proc(window, WM_GETTEXT, room, reinterpret_cast<LPARAM>(buffer.data()));
            return static_cast<LRESULT>(orv::AnsiToWide(buffer.c_str()).size());
        }
        case WM_GETTEXT: {
            // With no buffer, or one of size zero, there is nothing to convert into, and `wParam -
            // 1` further down would wrap round.
            if (!lParam || wParam == 0) return proc(window, message, wParam, lParam);
            // Ask in the procedure's form with room for the whole text, then give back as much
            // as the caller's buffer holds.
            LRESULT length = proc(window, WM_GETTEXTLENGTH, 0, 0);
            if (length < 0) length = 0;
            size_t room = static_cast<size_t>(length) * 2 + 1;
            if (toUnicode) {
                std::u16string buffer(room, u'\0');
                proc(window, message, room, reinterpret_cast<LPARAM>(buffer.data()));
                std::string out = orv::WideToAnsi(buffer.c_str());
                // One byte of the caller's buffer is kept for the terminator, hence `wParam - 1`.
                // The count returned leaves the terminator out.
                size_t n = orv::WholeCharacters(out.data(), out.size(), static_cast<size_t>(wParam - 1));
                std::memcpy(reinterpret_cast<char*>(lParam), out.data(), n);
                reinterpret_cast<char*>(lParam)[n] = 0;
                return static_cast<LRESULT>(n);
            }
            std::string buffer(room, '\0');
            proc(window, message, room, reinterpret_cast<LPARAM>(buffer.data()));
            std::u16string out = orv::AnsiToWide(buffer.c_str());
            size_t n = std::min(out.size(), static_cast<size_t>(wParam - 1));
            // With room for 3 units and a text of one letter and one surrogate pair, n starts at 2
            // and would end on the high half; it drops to 1.
            if (n > 0 && n < out.size() && out[n - 1] >= 0xD800 && out[n - 1] <= 0xDBFF) --n;  // no half pair
            std::copy_n(out.data(), n, reinterpret_cast<char16_t*>(lParam));
            reinterpret_cast<char16_t*>(lParam)[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_CREATE:
        case WM_NCCREATE:
            if (!lParam) break;
            if (toUnicode) {
                auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
                // The two structures have the same layout and differ only in what their text
                // pointers point to, so a plain copy carries every field and just the name and
                // class are replaced. The procedure gets the copy: what it writes there does not
                // reach the sender's structure.
                std::memcpy(&c.csW, cs, sizeof(c.csW));
                if (!IS_INTRESOURCE(cs->lpszName)) {
                    c.wide = orv::AnsiToWide(cs->lpszName ? cs->lpszName : "");
                    c.csW.lpszName = c.wide.c_str();
                }
                // A class may be given as an atom in the pointer's low word. That is a number, not
                // an address, so it must pass through unconverted; the same test leaves a null
                // name null.
                if (!IS_INTRESOURCE(cs->lpszClass)) {
                    c.classW = orv::AnsiToWide(cs->lpszClass);
                    c.csW.lpszClass = c.classW.c_str();
                }
                return proc(window, message, wParam, reinterpret_cast<LPARAM>(&c.csW));
            } else {
                auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
                std::memcpy(&c.csA, cs, sizeof(c.csA));
                if (!IS_INTRESOURCE(cs->lpszName)) {
                    c.ansi = orv::WideToAnsi(cs->lpszName ? cs->lpszName : u"");
                    c.csA.lpszName = c.ansi.c_str();
                }
                if (!IS_INTRESOURCE(cs->lpszClass)) {
                    c.classA = orv::WideToAnsi(cs->lpszClass);
                    c.csA.lpszClass = c.classA.c_str();
                }
                return proc(window, message, wParam, reinterpret_cast<LPARAM>(&c.csA));
            }
        default:
            if (orv::controls::IsControlTextMessage(message))
                return orv::controls::CallControlConverted(proc, window, message, wParam, lParam, toUnicode);
            break;
    }
    return proc(window, message, wParam, lParam);
}

}  // namespace

namespace orv::user {

// The common way into a window procedure, for sent and dispatched messages alike. Call it without
// the lock: the hook functions take it, and the procedure may call back into anything here.
LRESULT CallProc(HWND window, WNDPROC proc, bool procUnicode, UINT message, WPARAM wParam, LPARAM lParam,
                 bool senderUnicode) {
    if (!proc) return 0;
    // The hooks get the parameters as the sender gave them, before any text conversion.
    if (HasHooks(WH_CALLWNDPROC)) {
        CWPSTRUCT info{lParam, wParam, message, window};
        CallHooks(WH_CALLWNDPROC, HC_ACTION, 1, reinterpret_cast<LPARAM>(&info));
    }
    LRESULT result = (procUnicode != senderUnicode && TextMessage(message))
                         ? CallConverted(proc, window, message, wParam, lParam, procUnicode)
                         : proc(window, message, wParam, lParam);
    // Asked afresh after the call, since the procedure may have set or removed hooks meanwhile.
    if (HasHooks(WH_CALLWNDPROCRET)) {
        CWPRETSTRUCT info{result, lParam, wParam, message, window};
        CallHooks(WH_CALLWNDPROCRET, HC_ACTION, 1, reinterpret_cast<LPARAM>(&info));
    }
    return result;
}

// Runs the messages other threads have sent to this one, oldest first, until none are left, and
// tells whether there were any. The lock is dropped around each procedure, which may itself send,
// wait and re-enter this function.
bool ServeSentMessages() {
    bool served = false;
    for (;;) {
        std::shared_ptr<SentMessage> m;
        WNDPROC proc = nullptr;
        bool unicode = false;
        {
            std::lock_guard<std::mutex> guard(Lock());
            Queue& q = ReadyQueue();
            if (q.sent.empty()) return served;
            m = q.sent.front();
            q.sent.pop_front();
            Window* w = Find(m->window);
            // The window went away while the message was queued. It is marked done without a call,
            // so that the sender is released and does not wait for good.
            if (!w) {
                m->done = true;
            } else {
                proc = w->proc;
                unicode = w->unicode;
                // `serving` works as a stack: a procedure that waits may serve another message
                // inside this one, and the back is the innermost. ReplyMessage and InSendMessage
                // go by it.
                q.serving.push_back(m);
            }
        }
        if (proc) {
            LRESULT result = CallProc(m->window, proc, unicode, m->message, m->wParam, m->lParam, m->unicode);
            std::lock_guard<std::mutex> guard(Lock());
            Queue& q = CurrentQueue();
            std::erase(q.serving, m);
            // An answer already given through ReplyMessage stands; what the procedure returns
            // afterwards is dropped.
            if (!m->replied) m->result = result;
            m->done = true;
        }
        // Null for a notify message and for a sender that has timed out; nobody waits for either.
        if (m->replyEvent) SetEvent(m->replyEvent);
        served = true;
    }
}

// Waits for a message sent to another thread, serving what is sent to this one meanwhile
// (unless `block`). False on time-out.
static bool AwaitReply(const std::shared_ptr<SentMessage>& m, DWORD timeout, bool block) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(Lock());
            // `done` decides, not the event. The thread has one reply event for all its sends, so
            // a signal may belong to an outer send or be left over from an earlier one. Looking at
            // `done` on each round also finds an outer reply whose signal a nested wait used up.
            if (m->done) return true;
        }
        DWORD left = INFINITE;
        if (timeout != INFINITE) {
            // The time left is worked out again on each round, since serving other messages uses
            // some of it: after 120 ms of a 500 ms limit, 380 are left to wait.
            ULONGLONG spent = GetTickCount64() - start;
            if (spent >= timeout) return false;
            left = static_cast<DWORD>(timeout - spent);
        }
        // Blocking waits on the reply alone. Otherwise a message sent to this thread ends the wait
        // as well, so two threads that send to each other do not lock up.
        DWORD r = block ? WaitForSingleObject(m->replyEvent, left)
                        : MsgWaitForMultipleObjects(1, &m->replyEvent, FALSE, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 + 1) ServeSentMessages();
        else if (r == WAIT_FAILED) return false;
    }
}

LRESULT SendCore(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode, UINT flags, DWORD timeout,
                 bool* ok, bool notify);

// A send without a time limit. A failure is not told apart from an answer of 0 here; SendCore
// leaves the last error for a window that does not exist.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    bool ok = false;
    return SendCore(window, message, wParam, lParam, unicode, 0, INFINITE, &ok, false);
}

// Carries out every kind of send. A window of the calling thread has its procedure called
// directly, one of another thread gets a SentMessage in that thread's queue, and one of another
// process goes to SendRemote. `ok` tells an answer from a failure, as the result may be 0 in both
// cases.
LRESULT SendCore(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode, UINT flags, DWORD timeout,
                 bool* ok, bool notify) {
    *ok = false;
    if (window == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            // The list is copied so that the sends run without the lock. A window may be destroyed
            // by the time its turn comes, hence the IsWindow test before each.
            std::lock_guard<std::mutex> guard(Lock());
            tops = TopLevelWindows();
        }
        for (HWND h : tops)
            if (IsWindow(h)) SendCore(h, message, wParam, lParam, unicode, flags, timeout, ok, notify);
        *ok = true;
        // A broadcast succeeds as a whole; what the single windows answered, or whether they timed
        // out, is not passed on.
        return 1;
    }
    if (window && !IsLocalHandle(window)) return SendRemote(window, message, wParam, lParam, flags, timeout, ok);
    // Within this process no thread is taken for hung: the flag lifts the time-out.
    if (flags & SMTO_NOTIMEOUTIFNOTHUNG) timeout = INFINITE;
    std::shared_ptr<SentMessage> m;
    WNDPROC proc = nullptr;
    bool procUnicode = false;
    HANDLE reply = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        // One event per thread, made at its first send and kept in the queue for later ones.
        reply = ReadyQueue().replyEvent;
    }
    if (!reply) {
        // Made outside the lock: the kernel's wait engine calls into the window manager.
        reply = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // Only the calling thread fills in its own queue's event, so dropping the lock while it
        // was created leaves no chance of two being made.
        std::lock_guard<std::mutex> guard(Lock());
        CurrentQueue().replyEvent = reply;
    }
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& mine = ReadyQueue();
        Window* w = Find(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A thread cannot wait for itself to serve its queue, so a window of its own is called
        // directly. Only the procedure and its form are read here; the call waits until the lock
        // is released.
        if (w->thread == mine.thread) {
            proc = w->proc;
            procUnicode = w->unicode;
        } else {
            auto target = QueueOf(w->thread);
            if (!target) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            // Shared by sender and receiver. A sender that times out lets go of its part, and the
            // receiver can still finish with the message.
            m = std::make_shared<SentMessage>();
            m->window = window;
            m->message = message;
            m->wParam = wParam;
            m->lParam = lParam;
            m->unicode = unicode;
            m->notify = notify;
            // Without an event the receiver signals nobody, which is what a notify message wants.
            if (!notify) m->replyEvent = mine.replyEvent;
            target->sent.push_back(m);
        }
    }
    // No message was queued, so the window belongs to this thread.
    if (!m) {
        *ok = true;
        return CallProc(window, proc, procUnicode, message, wParam, lParam, unicode);
    }
    // Done after the lock is released, as a thread that wakes runs WaitHook, which needs the lock.
    WakeQueues();
    if (notify) {
        *ok = true;
        return 0;
    }
    if (!AwaitReply(m, timeout, (flags & SMTO_BLOCK) != 0)) {
        // The receiver may still serve it later; it then answers nobody.
        std::lock_guard<std::mutex> guard(Lock());
        // The answer may have come between the end of the wait and taking the lock. It then counts
        // as received, and no time-out is reported.
        if (!m->done) {
            m->replyEvent = nullptr;
            SetLastError(ERROR_TIMEOUT);
            return 0;
        }
    }
    std::lock_guard<std::mutex> guard(Lock());
    *ok = true;
    return m->result;
}

// Puts a message in the queue of the window's thread and returns without waiting. The parameters
// travel unchanged, with no text conversion, which is why the A and W forms share this function.
BOOL Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == HWND_BROADCAST) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> guard(Lock());
            tops = TopLevelWindows();
        }
        for (HWND h : tops) Post(h, message, wParam, lParam);
        // TRUE even if a window vanished while the others were being served; the single results
        // are not looked at.
        return TRUE;
    }
    if (window && !IsLocalHandle(window)) return PostRemote(window, message, wParam, lParam);
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& mine = ReadyQueue();
        std::shared_ptr<Queue> target;
        // Without a window the message goes to the calling thread itself, as with
        // PostThreadMessage on its own id.
        if (!window) {
            target = QueueOf(mine.thread);
        } else {
            Window* w = Find(window);
            if (!w) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return FALSE;
            }
            target = QueueOf(w->thread);
        }
        if (!target) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        // The time is that of posting, not of taking. The position is the one the receiving queue
        // last recorded.
        MSG msg{window, message, wParam, lParam, GetTickCount(), target->lastPos};
        target->posted.push_back(msg);
    }
    WakeQueues();
    return TRUE;
}

// Looks at the calling thread's hooks only. It takes the lock, so it must not be called with the
// lock held.
bool HasHooks(int type) {
    std::lock_guard<std::mutex> guard(Lock());
    for (const Hook& h : ReadyQueue().hooks)
        if (h.type == type) return true;
    return false;
}

// Calls just the newest hook of the type, as SetHook puts new ones in front; that hook passes the
// call on through CallNextHookEx if it wants the older ones to run. The procedure is called after
// the lock is released, because it may set or remove hooks.
LRESULT CallHooks(int type, int code, WPARAM wParam, LPARAM lParam) {
    HOOKPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        for (const Hook& h : ReadyQueue().hooks)
            if (h.type == type) {
                proc = h.proc;
                break;
            }
    }
    return proc ? proc(code, wParam, lParam) : 0;
}

}  // namespace orv::user

// ---- sending and posting ---------------------------------------------------------------

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam, false);
}
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Send(window, message, wParam, lParam, true);
}

static LRESULT SendTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           DWORD_PTR* result, bool unicode) {
    bool ok = false;
    LRESULT r = SendCore(window, message, wParam, lParam, unicode, flags, timeout, &ok, false);
    // On failure the caller's result is set to 0, so it never keeps an old value.
    if (result) *result = ok ? static_cast<DWORD_PTR>(r) : 0;
    return ok ? 1 : 0;
}
LRESULT SendMessageTimeoutA(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result) {
    return SendTimeout(window, message, wParam, lParam, flags, timeout, result, false);
}
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                            DWORD_PTR* result) {
    return SendTimeout(window, message, wParam, lParam, flags, timeout, result, true);
}

// Waits for nobody when the window belongs to another thread of this process. For a window of the
// calling thread the procedure has already run when this returns.
static BOOL SendNotify(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    bool ok = false;
    SendCore(window, message, wParam, lParam, unicode, 0, INFINITE, &ok, true);
    return ok ? TRUE : FALSE;
}
BOOL SendNotifyMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotify(window, message, wParam, lParam, false);
}
BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendNotify(window, message, wParam, lParam, true);
}

// True only while a message from another thread is being served and has not been answered yet. A
// send within one thread never enters `serving`, so it gives FALSE.
BOOL InSendMessage() {
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = ReadyQueue();
    return !q.serving.empty() && !q.serving.back()->replied;
}

// Frees the sender while the procedure is still running. ServeSentMessages later keeps this result
// and signals the event again, an extra signal that AwaitReply tolerates by checking `done`. A
// second call for the same message gives FALSE.
BOOL ReplyMessage(LRESULT result) {
    std::shared_ptr<SentMessage> m;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        if (q.serving.empty() || q.serving.back()->replied) return FALSE;
        m = q.serving.back();
        m->result = result;
        m->replied = true;
        m->done = true;
    }
    if (m->replyEvent) SetEvent(m->replyEvent);
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Post(window, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        // Called for the hook set-up it does on first use; the queue it returns is not needed
        // here.
        ReadyQueue();
        auto target = QueueOf(threadId);
        if (!target) {
            SetLastError(ERROR_INVALID_THREAD_ID);
            return FALSE;
        }
        target->posted.push_back(MSG{nullptr, message, wParam, lParam, GetTickCount(), target->lastPos});
    }
    WakeQueues();
    return TRUE;
}
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageW(threadId, message, wParam, lParam);
}

// Sets a flag rather than queueing a message, so that Peek can hand out WM_QUIT after the posted
// messages that match. A second call before it is taken replaces the exit code.
void PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        q.quit = true;
        q.quitCode = exitCode;
    }
    WakeQueues();
}

// ---- receiving ---------------------------------------------------------------------

static BOOL Peek(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    RegisterSystemClasses();
    // The high word may limit the search to certain kinds of message; zero means all kinds.
    UINT kinds = remove >> 16;
    // Sent messages come before anything queued and run right here; they are never handed to the
    // caller through `msg`.
    if (!kinds || (kinds & QS_SENDMESSAGE)) ServeSentMessages();
    // Raw input is turned into messages one item at a time, outside the lock, before the search
    // below, so that the search sees what it became.
    for (;;) {
        MSG raw{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            Queue& q = ReadyQueue();
            auto it = std::find_if(q.posted.begin(), q.posted.end(), [](const MSG& m) { return m.message == kRawInput; });
            // The first raw item is looked at and no other. When it is a key that has to wait, the
            // raw input behind it waits too and the order of arrival is kept.
            if (it == q.posted.end()) break;
            // A key goes to the window that has the focus once the keys typed before it were
            // taken, as a key a window's answer to them moved the focus for (a label editor
            // that a key opens) must reach that window: it waits while keys are queued.
            if (IsRawKey(*it) && std::any_of(q.posted.begin(), q.posted.end(), [](const MSG& m) {
                    return m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST;
                }))
                break;
            raw = *it;
            // Removed before the lock is released, so a nested Peek cannot take the same item
            // again.
            q.posted.erase(it);
        }
        InputArrival arrival(raw.time);
        TakeRawInput(raw);
    }
    BlinkCaretIfDue();
    bool taken = (remove & PM_REMOVE) != 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        // The sources are tried in a fixed order, each only if the one before gave nothing: posted
        // messages, quit, paint, timers. Paint and timer messages are therefore held off as long
        // as a matching posted message is there.
        bool wantPosted = !kinds || (kinds & (QS_POSTMESSAGE | QS_INPUT));
        for (auto it = q.posted.begin(); wantPosted && it != q.posted.end(); ++it) {
            if (it->message == kRawInput) continue;  // input held back until the keys before it were taken
            if (!InRange(it->message, first, last) || !MatchesWindow(window, it->hwnd)) continue;
            // With kinds of QS_POSTMESSAGE alone, a queued WM_KEYDOWN is passed over here; with
            // QS_KEY alone, the next line passes over a posted WM_USER.
            if (kinds && !(kinds & QS_INPUT) && IsInputMessage(it->message)) continue;
            if (kinds && !(kinds & QS_POSTMESSAGE) && !IsInputMessage(it->message)) continue;
            *msg = *it;
            if (taken) q.posted.erase(it);
            found = true;
            break;
        }
        // Quit has no window, so a filter naming a real window does not see it. The flag stays set
        // until a call whose filters let it through.
        if (!found && q.quit && (!kinds || (kinds & QS_POSTMESSAGE)) && InRange(WM_QUIT, first, last) &&
            (!window || window == reinterpret_cast<HWND>(-1))) {
            *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), q.lastPos};
            // Cleared only on removal: a look without PM_REMOVE finds the same quit again.
            if (taken) q.quit = false;
            found = true;
        }
        // WM_PAINT is made from the state of the windows and is not stored anywhere. Removing it
        // changes nothing here; Dispatch sees to it that a window whose procedure did not validate
        // is not asked again and again.
        HWND paint = nullptr;
        if (!found && (!kinds || (kinds & QS_PAINT)) && InRange(WM_PAINT, first, last) &&
            NextPaintWindow(q, window, &paint)) {
            *msg = MSG{paint, WM_PAINT, 0, 0, GetTickCount(), q.lastPos};
            found = true;
        }
        if (!found && (!kinds || (kinds & QS_TIMER)) && InRange(WM_TIMER, first, last)) {
            ULONGLONG now = TimerTicks();
            for (Timer& t : q.timers) {
                // A timer of 100 ms that was due at 1000 and is taken at 1350 gives one message
                // and is next due at 1450. Without PM_REMOVE it stays due.
                if (t.due > now || !MatchesWindow(window, t.window)) continue;
                *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), GetTickCount(), q.lastPos};
                // One WM_TIMER stands for every period that passed.
                if (taken) t.due = now + t.elapse;
                found = true;
                break;
            }
        }
        // Time, position and key state follow the messages taken, not those merely looked at, so
        // they agree with what the program is handling.
        if (found && taken) {
            q.lastTime = msg->time;
            q.lastPos = msg->pt;
            TrackKeyState(q, *msg);
            // What the display found this very press types; a press that is never
            // translated leaves nothing behind for a later press of the same key.
            if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
                q.keyChars.clear();
                // Zero means the display said nothing about this press, and TranslateMessage then
                // works the character out itself.
                q.keyCharVk = TakeTranslation(q, *msg, &q.keyChars) ? static_cast<UINT>(msg->wParam) : 0;
            }
        }
    }
    // Runs without the lock, on the caller's own structure: a hook may change the message, and Get
    // tests for WM_QUIT only after that.
    if (found && taken && HasHooks(WH_GETMESSAGE))
        CallHooks(WH_GETMESSAGE, HC_ACTION, PM_REMOVE, reinterpret_cast<LPARAM>(msg));
    return found ? TRUE : FALSE;
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    return Peek(msg, window, first, last, remove);
}
BOOL PeekMessageW(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
    return Peek(msg, window, first, last, remove);
}

// The value has three states: -1 for an error, 0 for WM_QUIT, 1 for anything else. A loop that
// only tests for non-zero would go on after an error.
static BOOL Get(LPMSG msg, HWND window, UINT first, UINT last) {
    if (!msg) return -1;
    if (window && window != reinterpret_cast<HWND>(-1) && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // Waking up does not mean there is something to return: the wait also ends for sent messages,
    // which Peek serves without returning them, and for a caret that has to blink.
    for (;;) {
        if (Peek(msg, window, first, last, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) { return Get(msg, window, first, last); }
BOOL GetMessageW(LPMSG msg, HWND window, UINT first, UINT last) { return Get(msg, window, first, last); }

BOOL WaitMessage() {
    // QS_ALLINPUT covers sent messages, so one already waiting would end the wait at once with
    // nothing for the caller to take.
    ServeSentMessages();
    return MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT) != WAIT_FAILED;
}

DWORD GetQueueStatus(UINT flags) {
    std::lock_guard<std::mutex> guard(Lock());
    DWORD bits = QueueBits(ReadyQueue()) & flags;
    // Both halves carry what is waiting now, so the low word does not tell new arrivals from old
    // ones.
    return MAKELONG(bits, bits);
}

BOOL GetInputState() {
    std::lock_guard<std::mutex> guard(Lock());
    return (QueueBits(ReadyQueue()) & (QS_INPUT)) != 0;
}

DWORD GetMessagePos() {
    std::lock_guard<std::mutex> guard(Lock());
    POINT p = ReadyQueue().lastPos;
    // Each coordinate is cut to 16 bits, x in the low word. A position of -5 becomes 0xFFFB, so
    // callers must read the halves as signed.
    return static_cast<DWORD>(MAKELONG(p.x, p.y));
}

LONG GetMessageTime() {
    std::lock_guard<std::mutex> guard(Lock());
    return static_cast<LONG>(ReadyQueue().lastTime);
}

static LRESULT Dispatch(const MSG* msg, bool unicode) {
    if (!msg) return 0;
    // A timer with a procedure of its own bypasses the window's procedure entirely, and works
    // without a window as well.
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only for a timer that still exists with that procedure.
        bool live = false;
        {
            std::lock_guard<std::mutex> guard(Lock());
            for (const Timer& t : ReadyQueue().timers)
                live = live || (t.window == msg->hwnd && t.id == msg->wParam &&
                                reinterpret_cast<LPARAM>(t.proc) == msg->lParam);
        }
        // Called without the lock, as the timer procedure may well set or kill timers.
        if (live)
            reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // A message posted to the thread has no procedure to go to; the program's loop has to handle
    // it before dispatching.
    if (!msg->hwnd) return 0;
    WNDPROC proc = nullptr;
    bool procUnicode = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(msg->hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // A window's procedure runs only on the thread that owns the window, so a message taken
        // elsewhere is refused.
        if (w->thread != GetCurrentThreadId()) {
            SetLastError(ERROR_MESSAGE_SYNC_ONLY);
            return 0;
        }
        proc = w->proc;
        procUnicode = w->unicode;
    }
    LRESULT result = CallProc(msg->hwnd, proc, procUnicode, msg->message, msg->wParam, msg->lParam, unicode);
    if (msg->message == WM_PAINT) {
        // A procedure that neither painted nor validated would be asked again at once;
        // the platform validates for it.
        bool stillDirty = false;
        {
            std::lock_guard<std::mutex> guard(Lock());
            // Looked up again because the procedure may have destroyed the window; the earlier
            // pointer must not be used after the lock was released.
            Window* w = Find(msg->hwnd);
            stillDirty = w && (w->update || w->internalPaint);
            if (w) w->internalPaint = false;
        }
        if (stillDirty) ValidateRect(msg->hwnd, nullptr);
        // Comes after the validation, and also when the procedure did all its painting itself.
        PresentWindow(msg->hwnd);
    }
    return result;
}

LRESULT DispatchMessageA(const MSG* msg) { return Dispatch(msg, false); }
LRESULT DispatchMessageW(const MSG* msg) { return Dispatch(msg, true); }

// Characters of the keys a US keyboard gives with and without Shift.
static char16_t CharOfKey(UINT vk, bool shift, bool caps) {
    // Shift and Caps Lock cancel each other for letters only: both together give 'a' (65 + 32 =
    // 97), either alone gives 'A'.
    if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>((shift != caps) ? vk : vk + 32);
    static const char kDigits[] = ")!@#$%^&*(";
    if (vk >= '0' && vk <= '9') return static_cast<char16_t>(shift ? kDigits[vk - '0'] : vk);
    // The numeric keypad gives its digits whatever the state of Shift.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>('0' + vk - VK_NUMPAD0);
    switch (vk) {
        case VK_SPACE: return u' ';
        case VK_RETURN: return u'\r';
        case VK_TAB: return u'\t';
        case VK_BACK: return 8;
        case VK_ESCAPE: return 27;
        case VK_MULTIPLY: return u'*';
        case VK_ADD: return u'+';
        case VK_SUBTRACT: return u'-';
        case VK_DECIMAL: return u'.';
        case VK_DIVIDE: return u'/';
        case 0xBA: return shift ? u':' : u';';
        case 0xBB: return shift ? u'+' : u'=';
        case 0xBC: return shift ? u'<' : u',';
        case 0xBD: return shift ? u'_' : u'-';
        case 0xBE: return shift ? u'>' : u'.';
        case 0xBF: return shift ? u'?' : u'/';
        case 0xC0: return shift ? u'~' : u'`';
        case 0xDB: return shift ? u'{' : u'[';
        case 0xDC: return shift ? u'|' : u'\\';
        case 0xDD: return shift ? u'}' : u']';
        case 0xDE: return shift ? u'"' : u'\'';
        // Zero means that the key types nothing, as with arrows and function keys.
        default: return 0;
    }
}

// Turns a key press into the characters it types and returns TRUE only if there were any. Peek
// must have taken the press with PM_REMOVE for the display's characters to be there.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    std::u16string text;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        // The display's word on what a key types is final, nothing included: the key's
        // character on an American keyboard is a guess only for keys made in the program.
        const bool fromDisplay = q.keyCharVk && q.keyCharVk == msg->wParam;
        if (fromDisplay) text = std::move(q.keyChars);
        // The display's characters serve one translation and are dropped even when they belong to
        // another key, so they cannot show up under a later press.
        q.keyCharVk = 0;
        q.keyChars.clear();
        if (!fromDisplay) {
            // In the key table the high bit means the key is down and the low bit that it is
            // toggled on, so Shift is tested with 0x80 and Caps Lock with 0x01.
            bool shift = (q.keys[VK_SHIFT] & 0x80) != 0;
            bool caps = (q.keys[VK_CAPITAL] & 0x01) != 0;
            bool control = (q.keys[VK_CONTROL] & 0x80) != 0;
            char16_t ch = CharOfKey(static_cast<UINT>(msg->wParam), shift, caps);
            if (control && ch) {
                // Control with a letter gives the control character, as keyboards do.
                char16_t upper = (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - 32) : ch;
                // Control with C goes from 'c' to 'C' to 67 - 65 + 1 = 3. Control with a digit
                // gives no character at all.
                ch = (upper >= u'A' && upper <= u'Z') ? static_cast<char16_t>(upper - u'A' + 1) : 0;
            }
            if (ch) text.assign(1, ch);
        }
    }
    if (text.empty()) return FALSE;
    const UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    {
        // The characters come before any input still queued behind their key: keys typed
        // ahead (letters, then Enter) reach the window in the order they were typed. A
        // character beyond the 16-bit range comes as its two halves, the high one first.
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        Window* w = Find(msg->hwnd);
        // Inserting works only in the calling thread's own queue. No wake-up is needed then, as
        // the thread that would be woken is the one running this.
        if (w && QueueOf(w->thread).get() == &q) {
            // With no input queued this is the end of the queue and the characters are simply
            // appended. Other posted messages ahead of the first input stay ahead.
            auto at = std::find_if(q.posted.begin(), q.posted.end(),
                                   [](const MSG& m) { return IsInputMessage(m.message); });
            // Moving past each inserted character keeps a text of several in order; inserting at
            // the same place each time would reverse it.
            for (char16_t ch : text)
                at = std::next(q.posted.insert(at, MSG{msg->hwnd, charMessage, ch, msg->lParam, GetTickCount(), q.lastPos}));
            return TRUE;
        }
    }
    // Reached when the window belongs to another thread, is gone, or was never named. The
    // characters then go to the back of whichever queue PostMessageW picks.
    for (char16_t ch : text) PostMessageW(msg->hwnd, charMessage, ch, msg->lParam);
    return TRUE;
}

// ---- registered messages -----------------------------------------------------------

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Created once and never destroyed, so it stays usable while other static objects are being
    // torn down. The window manager's lock guards it.
    static auto* names = new std::map<std::u16string, UINT>;
    std::lock_guard<std::mutex> guard(Lock());
    std::u16string key = UpperKey(name);
    auto it = names->find(key);
    if (it != names->end()) return it->second;
    // Registered messages of one session agree across processes: the number is made from
    // the name, so two processes that register the same name get the same message.
    uint32_t hash = 2166136261u;
    for (char16_t c : key) hash = (hash ^ c) * 16777619u;
    // The first try falls between 0xC000 and 0xFFFE; only the step below can reach 0xFFFF.
    UINT id = 0xC000 + hash % 0x3FFF;
    for (;;) {
        bool taken = false;
        // When another name already holds the number, the next free one is taken, going from
        // 0xFFFF back to 0xC000. Messages must stay distinct within the process.
        for (auto& [k, v] : *names) taken = taken || v == id;
        if (!taken) break;
        id = id == 0xFFFF ? 0xC000 : id + 1;
    }
    (*names)[key] = id;
    return id;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    // A null name is passed on, not converted, so that the W form sets the error.
    if (!name) return RegisterWindowMessageW(nullptr);
    return RegisterWindowMessageW(orv::AnsiToWide(name).c_str());
}

static long Broadcast(DWORD flags, UINT message, WPARAM wParam, LPARAM lParam, bool unicode) {
    std::vector<HWND> tops;
    {
        std::lock_guard<std::mutex> guard(Lock());
        tops = TopLevelWindows();
    }
    for (HWND h : tops) {
        if (!IsWindow(h)) continue;
        // A posted message brings no answer, so BSF_QUERY has no effect together with it.
        if (flags & BSF_POSTMESSAGE) {
            Post(h, message, wParam, lParam);
            continue;
        }
        DWORD_PTR result = 0;
        // The limit of 5 seconds applies to each window separately, so several slow ones add up.
        SendTimeout(h, message, wParam, lParam, (flags & BSF_NOHANG) ? SMTO_ABORTIFHUNG : 0,
                    (flags & BSF_NOHANG) ? 5000 : INFINITE, &result, unicode);
        // The first refusal ends the broadcast and the remaining windows are not asked. A window
        // that timed out leaves 0 in `result`, which is not a refusal.
        if ((flags & BSF_QUERY) && result == static_cast<DWORD_PTR>(BROADCAST_QUERY_DENY)) return 0;
    }
    return 1;
}
long BroadcastSystemMessageA(DWORD flags, LPDWORD, UINT message, WPARAM wParam, LPARAM lParam) {
    return Broadcast(flags, message, wParam, lParam, false);
}
long BroadcastSystemMessageW(DWORD flags, LPDWORD, UINT message, WPARAM wParam, LPARAM lParam) {
    return Broadcast(flags, message, wParam, lParam, true);
}

// ---- timers ------------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    // Too short and too long periods are brought into the range and not refused: an elapse of 0
    // becomes USER_TIMER_MINIMUM.
    elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = ReadyQueue();
    if (window) {
        Window* w = Find(window);
        // Timers live in the calling thread's queue, so it can only serve windows of its own.
        if (!w || w->thread != q.thread) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    } else {
        // A timer without a window gets an id of its own unless it names one of its timers.
        bool known = false;
        for (const Timer& t : q.timers) known = known || (!t.window && t.id == id);
        if (!known) {
            // Shared by all threads and changed only under the lock. The first id handed out is
            // 0x7F01, and the caller must keep the returned id, since the one it passed in is not
            // used.
            static UINT_PTR next = 0x7F00;
            id = ++next;
        }
    }
    ULONGLONG due = TimerTicks() + elapse;
    // Setting an existing timer again changes its period and procedure and starts the period over,
    // without adding a second one.
    for (Timer& t : q.timers)
        if (t.window == window && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = due;
            return window ? 1 : id;
        }
    q.timers.push_back(Timer{window, id, elapse, proc, due});
    // A window's timer may have the id 0, so success is reported as 1; without a window the caller
    // needs the id itself.
    return window ? 1 : id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = ReadyQueue();
    size_t before = q.timers.size();
    std::erase_if(q.timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    // A WM_TIMER already taken from the queue is not taken back; one not yet made never is.
    std::erase_if(q.posted, [&](const MSG& m) { return m.message == WM_TIMER && m.hwnd == window && m.wParam == id; });
    // Success depends on the timer itself, not on whether a posted WM_TIMER was removed with it.
    if (q.timers.size() == before) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// ---- hooks -------------------------------------------------------------------------

static HHOOK SetHook(int type, HOOKPROC proc, DWORD threadId, bool unicode) {
    // Only the calling thread can be hooked. A thread id of 0 is accepted, but it too hooks just
    // this thread's queue.
    if (!proc || (threadId && threadId != GetCurrentThreadId())) {
        SetLastError(proc ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    static uintptr_t next = 0x1000;
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = ReadyQueue();
    // Handles run 0x1004, 0x1008 and so on and are not given out again after a hook is removed.
    HHOOK handle = reinterpret_cast<HHOOK>(next += 4);
    // Put in front so that the newest hook runs first. CallHooks and CallNextHookEx both rely on
    // this order.
    q.hooks.insert(q.hooks.begin(), Hook{handle, type, proc, unicode});
    return handle;
}
HHOOK SetWindowsHookExA(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    return SetHook(type, proc, threadId, false);
}
HHOOK SetWindowsHookExW(int type, HOOKPROC proc, HINSTANCE, DWORD threadId) {
    return SetHook(type, proc, threadId, true);
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    std::lock_guard<std::mutex> guard(Lock());
    Queue& q = ReadyQueue();
    size_t before = q.hooks.size();
    // Searches the calling thread's hooks only, so a hook has to be removed by the thread that set
    // it.
    std::erase_if(q.hooks, [hook](const Hook& h) { return h.handle == hook; });
    if (q.hooks.size() == before) {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Finds the calling hook by its handle and goes on to the next older one of the same type. With a
// message hook, a keyboard hook and an older message hook in the list, the first passes on to the
// third. A hook that has already removed itself is not found, and the chain ends with 0.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    HOOKPROC next = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Queue& q = ReadyQueue();
        auto it = std::find_if(q.hooks.begin(), q.hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
        if (it == q.hooks.end()) return 0;
        int type = it->type;
        for (++it; it != q.hooks.end(); ++it)
            if (it->type == type) {
                next = it->proc;
                break;
            }
    }
    return next ? next(code, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(LPMSG msg, int code) {
    // A non-zero answer from the hook means it has dealt with the message, and the caller should
    // not process it further.
    if (!msg || !HasHooks(WH_MSGFILTER)) return FALSE;
    return CallHooks(WH_MSGFILTER, code, 0, reinterpret_cast<LPARAM>(msg)) ? TRUE : FALSE;
}
BOOL CallMsgFilterA(LPMSG msg, int code) { return CallMsgFilterW(msg, code); }

// ---- modal loops -------------------------------------------------------------------

namespace orv::user {
// Lives on the stack of RunModalLoop, while the queue keeps a pointer to it. It must be taken out
// of the queue before that function returns. Once it is registered, `ended`, `result` and
// `reenable` can be changed by EndModalLoop under the lock.
struct ModalLoopState {
    HWND window = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;    // disabled by the loop while it runs,
    bool reenable = false;   // and to be enabled again when it ends
};
}  // namespace orv::user

namespace orv {

// Runs a message loop of its own until EndModalLoop names the window or the program quits. Loops
// nest: each adds itself to the thread's list and removes only itself.
INT_PTR RunModalLoop(HWND window, HWND owner, int filterCode, ModalFilter filter) {
    ModalLoopState loop;
    loop.window = window;
    loop.owner = owner;
    // An owner that was already disabled, by an outer loop for instance, must not be enabled when
    // this one ends.
    loop.reenable = owner && IsWindowEnabled(owner);
    {
        std::lock_guard<std::mutex> guard(Lock());
        ReadyQueue().loops.push_back(&loop);
    }
    if (loop.reenable) EnableWindow(owner, FALSE);
    MSG msg{};
    for (;;) {
        {
            // Looked at before every wait, because a procedure called by the last dispatch may
            // have ended the loop.
            std::lock_guard<std::mutex> guard(Lock());
            if (loop.ended) break;
        }
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // Taking WM_QUIT cleared the queue's flag, so without setting it again the outer loop
            // would never learn that the program is to end.
            PostQuitMessage(static_cast<int>(msg.wParam));  // the loop outside sees it too
            loop.result = -1;
            break;
        }
        // The hooks see a message first, then the caller's filter; one that either of them claims
        // is neither translated nor dispatched.
        if (CallMsgFilterW(&msg, filterCode)) continue;
        if (filter && filter(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    bool reenable = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::erase(CurrentQueue().loops, &loop);
        // Read under the lock at the end and not taken from the start: EndModalLoop clears it when
        // it has already enabled the owner.
        reenable = loop.reenable;
    }
    // The owner comes back before the loop's window goes, so activation can return to it.
    if (reenable) EnableWindow(owner, TRUE);
    return loop.result;
}

// Marks the loop as ended and wakes it; RunModalLoop itself returns later, on its own thread.
// False when the window has no loop running.
bool EndModalLoop(HWND window, INT_PTR result) {
    DWORD thread = 0;
    HWND owner = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return false;
        auto queue = QueueOf(w->thread);
        if (!queue) return false;
        auto it = std::find_if(queue->loops.begin(), queue->loops.end(),
                               [window](ModalLoopState* l) { return l->window == window; });
        if (it == queue->loops.end()) return false;
        (*it)->ended = true;
        (*it)->result = result;
        thread = queue->thread;
        // Ended on its own thread (EndDialog), the owner is enabled now: the window hidden
        // next hands the activation to it, and it gives the focus back to the control that
        // had it. Still disabled then, it could take neither.
        if (thread == GetCurrentThreadId() && (*it)->reenable) {
            // Clearing the flag hands the duty over, so the owner is enabled exactly once. When
            // called from another thread this is left to the loop.
            owner = (*it)->owner;
            (*it)->reenable = false;
        }
    }
    // Outside the lock, as enabling a window can run window procedures that need it.
    if (owner) EnableWindow(owner, TRUE);
    PostThreadMessageW(thread, WM_NULL, 0, 0);  // wakes the loop's GetMessage
    return true;
}

// Counts only loops of the calling thread, and leaves out one that has been ended but has not
// returned yet.
bool InModalLoop(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    for (ModalLoopState* l : ReadyQueue().loops)
        if (l->window == window && !l->ended) return true;
    return false;
}

// Unlike InModalLoop, this still counts a loop that has ended until RunModalLoop takes it off the
// list.
int ModalDepth() {
    std::lock_guard<std::mutex> guard(Lock());
    return static_cast<int>(ReadyQueue().loops.size());
}

}  // namespace orv
