// The tooltip: a list of tools (a window, or a rectangle of one) with their texts. Mouse
// messages relayed to it (TTM_RELAYEVENT) tell it which tool is under the mouse; after the
// initial delay it shows that tool's text in a small popup beside the mouse. A tool whose
// text is LPSTR_TEXTCALLBACK asks its window each time with TTN_NEEDTEXT (TTN_GETDISPINFO).
#include <win/handles.h>
#include <win/codepage.h>
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// The show and pop timers act once: WM_TIMER kills them at their first tick. The leave timer keeps
// ticking until Pop stops it.
constexpr UINT_PTR kShowTimer = 1;
constexpr UINT_PTR kPopTimer = 2;
// While a tool is under the pointer (its tip shown or to come) the tooltip looks this often
// whether the pointer still rests there: leaving a window, or the windows of the program,
// relays no mouse message to it.
constexpr UINT_PTR kLeaveTimer = 3;
constexpr UINT kLeaveCheckMs = 100;

// A tool is identified by window and id together. Its text comes from one of three places: the
// callback, a string resource (module and textId), or text itself. With TTF_IDISHWND in flags, id
// is a window handle and that window's area counts instead of rect.
struct Tool {
    UINT flags = 0;
    HWND window = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE module = nullptr;
    bool callback = false;
    std::u16string text;
    UINT textId = 0;
    LPARAM data = 0;
};

// There are three states. With current_ at -1 the tooltip is idle; with a tool in current_ and
// shown_ false it waits for the show timer; with shown_ true the popup is up. Relay starts the
// wait, Show ends it, and Pop leads back to idle from either.
class ToolTip : public CommonControl {
public:
    ToolTip(HWND window, const CREATESTRUCTW*) : CommonControl(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE:
                // The owner is the window the tooltip serves; the style keeps it a frameless popup.
                SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>((Style() & ~(WS_CAPTION | WS_THICKFRAME | WS_CHILD)) | WS_POPUP));
                return 0;
            case TTM_ADDTOOLA:
            case TTM_ADDTOOLW: {
                auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
                if (!info || !info->hwnd) return FALSE;
                // Adding a tool with a known window and id replaces the old entry in its place, so
                // the pair stays unique in this list and other indices do not move.
                int at = Find(info->hwnd, info->uId);
                Tool tool;
                Read(tool, info, message == TTM_ADDTOOLW);
                if (at >= 0) tools_[static_cast<size_t>(at)] = tool;
                else tools_.push_back(tool);
                return TRUE;
            }
            case TTM_DELTOOLA:
            case TTM_DELTOOLW: {
                auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at < 0) return 0;
                // Pop needs the tool's entry to tell its window, so it runs before the erase. If a
                // later tool is current, its index moves down by one to stay on the same tool.
                if (current_ == at) Pop();
                tools_.erase(tools_.begin() + at);
                if (current_ > at) --current_;
                return 0;
            }
            case TTM_NEWTOOLRECTA:
            case TTM_NEWTOOLRECTW: {
                auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at >= 0) tools_[static_cast<size_t>(at)].rect = info->rect;
                return 0;
            }
            case TTM_GETTOOLCOUNT:
                return static_cast<LRESULT>(tools_.size());
            case TTM_GETTOOLINFOA:
            case TTM_GETTOOLINFOW: {
                auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at < 0) return FALSE;
                Write(tools_[static_cast<size_t>(at)], info, message == TTM_GETTOOLINFOW);
                return TRUE;
            }
            case TTM_SETTOOLINFOA:
            case TTM_SETTOOLINFOW: {
                auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at >= 0) Read(tools_[static_cast<size_t>(at)], info, message == TTM_SETTOOLINFOW);
                return 0;
            }
            case TTM_UPDATETIPTEXTA:
            case TTM_UPDATETIPTEXTW: {
                auto* info = reinterpret_cast<const TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at < 0) return 0;
                Tool& tool = tools_[static_cast<size_t>(at)];
                ReadText(tool, info, message == TTM_UPDATETIPTEXTW);
                // Calling Show again measures and places the popup for the new text and restarts
                // its display time.
                if (at == current_ && shown_) Show();
                return 0;
            }
            case TTM_ENUMTOOLSA:
            case TTM_ENUMTOOLSW: {
                auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
                if (!info || wParam >= tools_.size()) return FALSE;
                Write(tools_[wParam], info, message == TTM_ENUMTOOLSW);
                return TRUE;
            }
            case TTM_GETCURRENTTOOLA:
            case TTM_GETCURRENTTOOLW: {
                if (current_ < 0) return FALSE;
                auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
                if (info) Write(tools_[static_cast<size_t>(current_)], info, message == TTM_GETCURRENTTOOLW);
                return TRUE;
            }
            case TTM_HITTESTA:
            case TTM_HITTESTW: {
                auto* hit = reinterpret_cast<TTHITTESTINFOW*>(lParam);
                if (!hit) return FALSE;
                // The caller's point is in client coordinates of hit->hwnd, while ToolAt expects
                // screen coordinates.
                POINT screen = hit->pt;
                ClientToScreen(hit->hwnd, &screen);
                int at = ToolAt(hit->hwnd, screen);
                if (at < 0) return FALSE;
                Write(tools_[static_cast<size_t>(at)], &hit->ti, message == TTM_HITTESTW);
                return TRUE;
            }
            case TTM_GETTEXTA:
            case TTM_GETTEXTW: {
                auto* info = reinterpret_cast<TTTOOLINFOW*>(lParam);
                int at = info ? Find(info->hwnd, info->uId) : -1;
                if (at < 0 || !info->lpszText) return 0;
                // wParam is the size of the caller's buffer, taken as 80 when it is 0. For a
                // callback tool TextOf asks the tool's window first.
                TextOut(TextOf(at), info->lpszText, wParam ? static_cast<int>(wParam) : 80, message == TTM_GETTEXTW);
                return 0;
            }
            case TTM_RELAYEVENT:
                Relay(reinterpret_cast<const MSG*>(lParam));
                return 0;
            case TTM_ACTIVATE:
                active_ = wParam != 0;
                // Switching off also ends a wait in progress, and Relay ignores messages until the
                // tooltip is active again.
                if (!active_) Pop();
                return 0;
            case TTM_SETMAXTIPWIDTH: {
                int old = maxWidth_;
                // A positive width makes Show and Paint wrap the text; 0 or a negative value keeps
                // it on one line.
                maxWidth_ = static_cast<int>(lParam);
                return old;
            }
            case TTM_GETMAXTIPWIDTH:
                return maxWidth_;
            case TTM_SETDELAYTIME: {
                // The low word is read as signed, so a negative value restores the defaults of 500
                // and 5000. TTDT_AUTOMATIC sets both times: 200 gives an initial delay of 200 and
                // a display time of 2000.
                int ms = static_cast<int>(static_cast<short>(LOWORD(lParam)));
                if (wParam == TTDT_INITIAL || wParam == TTDT_AUTOMATIC) initial_ = ms < 0 ? 500 : ms;
                if (wParam == TTDT_AUTOPOP || wParam == TTDT_AUTOMATIC) autoPop_ = ms < 0 ? 5000 : (wParam == TTDT_AUTOMATIC ? ms * 10 : ms);
                return 0;
            }
            case TTM_GETDELAYTIME:
                return wParam == TTDT_AUTOPOP ? autoPop_ : initial_;
            case TTM_POP:
                Pop();
                return 0;
            case TTM_POPUP:
                if (current_ >= 0) Show();
                return 0;
            case TTM_UPDATE:
                if (shown_) Show();
                return 0;
            case TTM_SETTIPBKCOLOR:
                // CLR_DEFAULT is kept as it is and looked up when the colour is needed, so the tip
                // follows a change of the system colours.
                background_ = static_cast<COLORREF>(wParam);
                return 0;
            case TTM_SETTIPTEXTCOLOR:
                foreground_ = static_cast<COLORREF>(wParam);
                return 0;
            case TTM_GETTIPBKCOLOR:
                return background_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : background_;
            case TTM_GETTIPTEXTCOLOR:
                return foreground_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : foreground_;
            case TTM_WINDOWFROMPOINT:
                return reinterpret_cast<LRESULT>(WindowFromPoint(*reinterpret_cast<POINT*>(lParam)));
            case WM_TIMER:
                if (wParam == kLeaveTimer) {
                    // This tick covers both the wait and the shown tip, so leaving the tool
                    // cancels a tip that has not appeared yet.
                    if (current_ >= 0 && !PointerOnTool(current_)) Pop();
                    return 0;
                }
                // A timer set by SetTimer repeats, so the show and pop timers are stopped here
                // before they are acted on.
                KillTimer(window_, wParam);
                if (wParam == kShowTimer && current_ >= 0) {
                    // The pointer may have left during the delay without a relayed message, so it
                    // is looked at again before the tip appears.
                    if (PointerOnTool(current_)) Show();
                    else Pop();
                } else if (wParam == kPopTimer) {
                    Pop();
                }
                return 0;
            case WM_NCHITTEST:
                // The popup lets the mouse through to windows of the same thread beneath it, so it
                // does not catch the mouse meant for the tool.
                return HTTRANSPARENT;
            case WM_MOUSEACTIVATE:
                return MA_NOACTIVATE;
            case WM_GETTEXT:
            case WM_GETTEXTLENGTH:
                return CommonControl::Handle(message, wParam, lParam);
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    // The index found holds only until tools_ changes; -1 means there is no such tool.
    int Find(HWND window, UINT_PTR id) const {
        for (size_t i = 0; i < tools_.size(); ++i)
            if (tools_[i].window == window && tools_[i].id == id) return static_cast<int>(i);
        return -1;
    }

    void ReadText(Tool& tool, const TTTOOLINFOW* info, bool wide) {
        // The earlier source of the text is wiped first, so that no two sources remain set. A null
        // text leaves the tool with none, and Show then puts up no popup. A pointer value below
        // 65536 is a resource number, not an address, and must not be read as text.
        tool.callback = IsTextCallback(info->lpszText);
        tool.module = info->hinst;
        tool.textId = 0;
        tool.text.clear();
        if (tool.callback || !info->lpszText) return;
        if (IS_INTRESOURCE(info->lpszText)) tool.textId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info->lpszText));
        else tool.text = TextIn(info->lpszText, wide);
    }

    void Read(Tool& tool, const TTTOOLINFOW* info, bool wide) {
        tool.flags = info->uFlags;
        tool.window = info->hwnd;
        tool.id = info->uId;
        tool.rect = info->rect;
        // Callers may pass a shorter structure that ends before lParam. The offset of lpReserved
        // is where lParam ends, so a cbSize at least that large includes the field.
        tool.data = info->cbSize >= offsetof(TTTOOLINFOW, lpReserved) ? info->lParam : 0;
        ReadText(tool, info, wide);
    }

    void Write(const Tool& tool, TTTOOLINFOW* info, bool wide) {
        info->uFlags = tool.flags;
        info->hwnd = tool.window;
        info->uId = tool.id;
        info->rect = tool.rect;
        info->hinst = tool.module;
        if (info->cbSize >= offsetof(TTTOOLINFOW, lpReserved)) info->lParam = tool.data;
        // A callback tool hands back the callback marker and its window is not asked. Otherwise
        // text is copied only if the caller supplied a real buffer, which is taken to hold 80
        // characters.
        if (tool.callback) info->lpszText = LPSTR_TEXTCALLBACKW;
        else if (info->lpszText && !IsTextCallback(info->lpszText) && !IS_INTRESOURCE(info->lpszText))
            TextOut(tool.text, info->lpszText, 80, wide);
    }

    // The tool under a point of the screen, looking at the tools of `window` and its tools
    // that are windows.
    int ToolAt(HWND window, POINT screen) const {
        // The first match in list order wins, so where tools overlap, the one added earlier is
        // found.
        for (size_t i = 0; i < tools_.size(); ++i) {
            const Tool& tool = tools_[i];
            if (tool.flags & TTF_IDISHWND) {
                // The tool's window must be visible and contain the point. The message may have
                // come from that window, from the tool's owner window or from a child of the
                // tool's window.
                auto part = reinterpret_cast<HWND>(tool.id);
                RECT r;
                if (IsWindow(part) && IsWindowVisible(part) && GetWindowRect(part, &r) && PtInRect(&r, screen) &&
                    (window == part || window == tool.window || IsChild(part, window)))
                    return static_cast<int>(i);
            } else if (tool.window == window) {
                // The rectangle is in client coordinates of the tool's window, so the point is
                // converted before the test.
                POINT p = screen;
                ScreenToClient(tool.window, &p);
                if (PtInRect(&tool.rect, p)) return static_cast<int>(i);
            }
        }
        return -1;
    }

    void Relay(const MSG* msg) {
        if (!msg || !active_) return;
        switch (msg->message) {
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_LBUTTONUP:
            case WM_RBUTTONUP:
                // A click hides the tip and forgets the tool, so the next move over the same tool
                // starts the full delay again.
                Pop();
                return;
            case WM_MOUSEMOVE:
                break;
            default:
                return;
        }
        // The mouse position in the message is relative to msg->hwnd. It is kept in screen
        // coordinates, which Show uses to place the popup.
        POINT screen{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
        ClientToScreen(msg->hwnd, &screen);
        cursor_ = screen;
        int at = ToolAt(msg->hwnd, screen);
        // Moving about within one tool does not restart the delay, but cursor_ has already been
        // updated, so the tip appears beside the latest position.
        if (at == current_) return;
        // Pop comes before the assignment: it tells the window of the old tool and then sets
        // current_ to -1, which would wipe out the new tool.
        Pop();
        current_ = at;
        if (at < 0) return;
        SetTimer(window_, kShowTimer, static_cast<UINT>(initial_), nullptr);
        // The leave check starts together with the delay, not when the tip appears.
        SetTimer(window_, kLeaveTimer, kLeaveCheckMs, nullptr);
    }

    // Whether the pointer (where the thread last knew it) rests on tool `at`: over its
    // window or rectangle, with no other window of the program over it there.
    bool PointerOnTool(int at) const {
        const Tool& tool = tools_[static_cast<size_t>(at)];
        POINT screen{};
        GetCursorPos(&screen);
        if (screen.x == cursor_.x && screen.y == cursor_.y) return true;  // where the last relayed move found the tool
        // Beyond the rectangle, the window under the pointer must belong to the tool, so a window
        // lying over the tool ends the tip. The popup itself does not count as covering it.
        HWND under = WindowFromPoint(screen);
        if (!under) return false;
        if (tool.flags & TTF_IDISHWND) {
            auto part = reinterpret_cast<HWND>(tool.id);
            RECT r{};
            return IsWindow(part) && GetWindowRect(part, &r) && PtInRect(&r, screen) &&
                   (under == part || IsChild(part, under) || under == window_);
        }
        if (under != tool.window && under != window_ && !IsChild(tool.window, under)) return false;
        ScreenToClient(tool.window, &screen);
        return PtInRect(&tool.rect, screen) != FALSE;
    }

    // The tool's text, asked of its window when it has none of its own.
    std::u16string TextOf(int at) {
        Tool& tool = tools_[static_cast<size_t>(at)];
        if (!tool.callback) {
            // With neither a callback nor a resource number, the stored text is the answer, even
            // if it is empty.
            if (!tool.textId) return tool.text;
            char16_t buffer[512] = {};
            LoadStringW(tool.module, tool.textId, buffer, 512);
            return buffer;
        }
        // The window is asked whether it wants Unicode or ANSI notifications. If it gives neither
        // answer, the kind of window decides.
        LRESULT format = SendMessageW(tool.window, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(window_), NF_QUERY);
        bool wide = format == NFR_UNICODE || (format != NFR_ANSI && IsWindowUnicode(tool.window));
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = window_;
        info.hdr.idFrom = tool.id;
        info.hdr.code = wide ? TTN_GETDISPINFOW : TTN_GETDISPINFOA;
        info.uFlags = tool.flags;
        info.lParam = tool.data;
        SendMessageW(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&info));
        if (!Live(at, tool.window, tool.id)) return {};
        std::u16string text;
        // The window can answer with a pointer to its text, with a resource number, or by filling
        // szText. The structure starts zeroed, so a window that does nothing yields an empty text.
        if (info.lpszText && !IsTextCallback(info.lpszText)) {
            if (IS_INTRESOURCE(info.lpszText)) {
                char16_t buffer[512] = {};
                LoadStringW(info.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(info.lpszText)), buffer, 512);
                text = buffer;
            } else {
                text = TextIn(info.lpszText, wide);
            }
        } else if (wide) {
            // szText holds 80 characters, and a handler may fill them without a terminator, so the
            // last one is set to zero before reading.
            info.szText[79] = 0;
            text = info.szText;
        } else {
            // An ANSI handler has written bytes into the same memory, so the buffer is read
            // through the ANSI structure. The members before szText have the same size in both, so
            // it starts at the same place.
            auto* narrow = reinterpret_cast<NMTTDISPINFOA*>(&info);
            narrow->szText[79] = 0;
            text = AnsiToWide(narrow->szText);
        }
        // When TTF_DI_SETITEM is found in uFlags the answer is stored and the callback switched
        // off, so later calls return the text without asking again.
        if (info.uFlags & TTF_DI_SETITEM) {
            Tool& again = tools_[static_cast<size_t>(at)];
            again.callback = false;
            again.text = text;
        }
        return text;
    }

    // The index alone proves nothing, because after a deletion it may belong to another tool;
    // window and id must match as well.
    bool Live(int at, HWND window, UINT_PTR id) const {
        return at >= 0 && at < static_cast<int>(tools_.size()) && tools_[static_cast<size_t>(at)].window == window &&
               tools_[static_cast<size_t>(at)].id == id;
    }

    void Show() {
        if (current_ < 0) return;
        std::u16string text = TextOf(current_);
        // Asking for the text can run code of the tool's window, which may have popped the tip
        // meanwhile, so current_ is checked again. An empty text means no popup, and Pop also
        // stops the leave timer.
        if (text.empty() || current_ < 0) {
            Pop();
            return;
        }
        // Paint draws from the window's text, so repainting does not ask the tool again.
        SetWindowTextW(window_, text.c_str());
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        // DT_CALCRECT draws nothing and shrinks or grows r to fit the text. The width given here
        // is the wrapping limit, or simply ample room for a single line.
        RECT r{0, 0, maxWidth_ > 0 ? maxWidth_ : 4096, 0};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_CALCRECT | (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0));
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        // The margins are twice the insets Paint uses, 4 at the sides and 2 above and below: text
        // of 90 by 13 gives a popup of 98 by 17.
        int width = r.right + 8, height = r.bottom + 4;
        int x = cursor_.x, y = cursor_.y + 20;
        const Tool& tool = tools_[static_cast<size_t>(current_)];
        if (tool.flags & TTF_CENTERTIP) {
            RECT area;
            if (tool.flags & TTF_IDISHWND) GetWindowRect(reinterpret_cast<HWND>(tool.id), &area);
            else area = tool.rect, MapWindowPoints(tool.window, nullptr, reinterpret_cast<POINT*>(&area), 2);
            // For a tool from 100 to 200 and a popup 60 wide this gives (300 - 60) / 2 = 120, so
            // the popup spans 120 to 180.
            x = (area.left + area.right - width) / 2;
            y = area.bottom + 2;
        }
        int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
        // On a screen 1024 wide, a popup 98 wide wanted at 1000 moves to 926. The max keeps the
        // bounds in order for a popup wider than the screen, which then starts at 0.
        x = std::clamp(x, 0, std::max(0, screenWidth - width));
        // A popup that would run off the bottom goes above the pointer: with the pointer at 760 on
        // a screen 768 high and a height of 17, it lands at 741.
        if (y + height > screenHeight) y = cursor_.y - height - 2;
        // The popup must not take the activation from the window the user is working in.
        SetWindowPos(window_, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        shown_ = true;
        NMHDR header{};
        header.hwndFrom = window_;
        header.idFrom = tool.id;
        header.code = TTN_SHOW;
        SendMessageW(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&header));
        Redraw();
        // Setting the timer again restarts it, so each Show gives the full display time. With
        // autoPop_ at 0 the tip has no time limit and stays until something else calls Pop.
        if (autoPop_ > 0) SetTimer(window_, kPopTimer, static_cast<UINT>(autoPop_), nullptr);
    }

    void Pop() {
        // The timers are stopped whether or not the tip is up, since Pop also cancels a wait.
        // Killing a timer that is not running does no harm.
        KillTimer(window_, kShowTimer);
        KillTimer(window_, kPopTimer);
        KillTimer(window_, kLeaveTimer);
        if (shown_) {
            ShowWindow(window_, SW_HIDE);
            // shown_ is cleared before the notification, so a Pop called from its handler does not
            // send TTN_POP a second time. A tool whose tip never appeared gets no TTN_POP.
            shown_ = false;
            if (current_ >= 0) {
                const Tool& tool = tools_[static_cast<size_t>(current_)];
                NMHDR header{};
                header.hwndFrom = window_;
                header.idFrom = tool.id;
                header.code = TTN_POP;
                SendMessageW(tool.window, WM_NOTIFY, tool.id, reinterpret_cast<LPARAM>(&header));
            }
        }
        current_ = -1;
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        // The brush is made for this one painting and must be deleted again; the brush from
        // GetSysColorBrush belongs to the system and must not be.
        HBRUSH brush = CreateSolidBrush(background_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOBK) : background_);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        FrameRect(dc, &client, GetSysColorBrush(COLOR_WINDOWFRAME));
        HGDIOBJ old = SelectObject(dc, Font());
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, foreground_ == CLR_DEFAULT ? GetSysColor(COLOR_INFOTEXT) : foreground_);
        RECT text = client;
        InflateRect(&text, -4, -2);
        std::u16string s = Text();
        // The wrapping and prefix flags must match those Show measured with, or the text would not
        // fit the popup.
        DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &text,
                  (maxWidth_ > 0 ? DT_WORDBREAK : DT_SINGLELINE) | ((Style() & TTS_NOPREFIX) ? DT_NOPREFIX : 0));
        SelectObject(dc, old);
    }

    // The order counts, as ToolAt takes the first match, and current_ is an index into this list.
    std::vector<Tool> tools_;
    int current_ = -1;
    bool shown_ = false;
    bool active_ = true;
    int maxWidth_ = -1;
    int initial_ = 500;
    int autoPop_ = 5000;
    // The position of the last relayed mouse move, in screen coordinates; PointerOnTool takes a
    // pointer still at this spot as resting on the tool.
    POINT cursor_{};
    COLORREF background_ = CLR_DEFAULT;
    COLORREF foreground_ = CLR_DEFAULT;
};

}  // namespace

// CS_SAVEBITS has the system keep the screen contents under the popup, so the windows beneath need
// not repaint when a short-lived tip goes away.
void RegisterToolTip() { RegisterControlClass(u"tooltips_class32", ControlProc<ToolTip>, CS_SAVEBITS); }

}  // namespace orv::controls
