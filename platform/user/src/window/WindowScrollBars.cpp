// The scroll bars of a window's non-client area (WS_HSCROLL, WS_VSCROLL): their range, page
// and position (SetScrollInfo and the rest), how they are drawn, and the loop that follows the
// mouse from a press on one: the arrows and the track repeat while held, the thumb is dragged
// (SB_THUMBTRACK) and dropped (SB_THUMBPOSITION), and every press ends with SB_ENDSCROLL.
#include <win/gdidraw.h>
#include <win/sync.h>
#include <algorithm>

#include "ControlSupport.h"
#include "WindowTable.h"

using namespace orv::user;

namespace orv::user {

void PresentWindow(HWND window);

namespace {

ScrollBarState* BarOf(Window* w, int bar) { return (w && (bar == SB_HORZ || bar == SB_VERT)) ? &w->scroll[bar] : nullptr; }

void Normalise(SCROLLINFO& s) {
    if (s.nMax < s.nMin) s.nMax = s.nMin;
    UINT range = static_cast<UINT>(s.nMax - s.nMin + 1);
    if (s.nPage > range) s.nPage = range;
    int maxPos = s.nMax - std::max<int>(static_cast<int>(s.nPage) - 1, 0);
    s.nPos = std::clamp(s.nPos, s.nMin, std::max(s.nMin, maxPos));
    s.nTrackPos = std::clamp(s.nTrackPos, s.nMin, std::max(s.nMin, maxPos));
}

// The parts of a bar along its length: two arrows, the track between them and the thumb
// on the track. Offsets count from the bar's start (top or left).
struct BarLayout {
    int length = 0;
    int arrow = 0;
    int thumbAt = 0;    // 0 with no thumb
    int thumbSize = 0;  // 0 with no thumb
    int minPos = 0, maxPos = 0;
};

BarLayout LayoutOf(const RECT& r, bool vertical, const SCROLLINFO& info, int pos, bool disabled) {
    BarLayout l;
    l.length = vertical ? r.bottom - r.top : r.right - r.left;
    int thickness = vertical ? r.right - r.left : r.bottom - r.top;
    l.arrow = std::max(0, std::min(thickness, l.length / 2));
    int track = l.length - 2 * l.arrow;
    l.minPos = info.nMin;
    l.maxPos = std::max(info.nMin, info.nMax - std::max<int>(static_cast<int>(info.nPage) - 1, 0));
    long long range = static_cast<long long>(info.nMax) - info.nMin + 1;
    // Nothing to scroll, no room or a disabled bar: no thumb.
    if (disabled || track < 8 || info.nMax <= info.nMin || (info.nPage && info.nPage >= range)) return l;
    int size = info.nPage ? static_cast<int>(track * static_cast<long long>(info.nPage) / range) : thickness;
    l.thumbSize = std::clamp(size, 8, track);
    long long span = static_cast<long long>(l.maxPos) - l.minPos;
    int room = track - l.thumbSize;
    l.thumbAt = l.arrow + (span > 0 ? static_cast<int>(room * (static_cast<long long>(std::clamp(pos, l.minPos, l.maxPos)) -
                                                                 l.minPos) / span)
                                    : 0);
    return l;
}

// The position whose thumb starts `offset` along the bar.
int PositionAt(const BarLayout& l, int offset) {
    int room = l.length - 2 * l.arrow - l.thumbSize;
    if (room <= 0) return l.minPos;
    long long span = static_cast<long long>(l.maxPos) - l.minPos;
    long long pos = l.minPos + ((static_cast<long long>(offset) - l.arrow) * span + room / 2) / room;
    return static_cast<int>(std::clamp<long long>(pos, l.minPos, l.maxPos));
}

enum class Part { None, LineUp, LineDown, PageUp, PageDown, Thumb };

Part PartAt(const BarLayout& l, int at) {
    if (at < 0 || at >= l.length) return Part::None;
    if (at < l.arrow) return Part::LineUp;
    if (at >= l.length - l.arrow) return Part::LineDown;
    if (!l.thumbSize) return Part::None;
    if (at < l.thumbAt) return Part::PageUp;
    if (at >= l.thumbAt + l.thumbSize) return Part::PageDown;
    return Part::Thumb;
}

WORD CodeOf(Part p) {
    switch (p) {
        case Part::LineUp: return SB_LINEUP;
        case Part::LineDown: return SB_LINEDOWN;
        case Part::PageUp: return SB_PAGEUP;
        case Part::PageDown: return SB_PAGEDOWN;
        default: return SB_ENDSCROLL;
    }
}

// Draws the bars again at once, without touching the client area; a window that is hidden,
// has its drawing switched off (WM_SETREDRAW) or belongs to another thread has its frame
// drawn with its next paint.
void RedrawBars(HWND window) {
    bool now = false;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return;
        now = w->redraw && w->thread == GetCurrentThreadId();
    }
    now = now && IsWindowVisible(window);
    if (!now) {
        std::lock_guard<std::mutex> guard(Lock());
        if (Window* w = Find(window)) w->frameDirty = true;
        return;
    }
    SendMessageW(window, WM_NCPAINT, 1, 0);
    PresentWindow(window);
}

// The bar's rectangle in screen coordinates and its state; false when the window has gone
// or shows no such bar.
bool BarOnScreen(HWND window, bool vertical, RECT& r, ScrollBarState& state) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w || !(w->style & (vertical ? WS_VSCROLL : WS_HSCROLL))) return false;
    r = WindowScrollBarRect(*w, vertical);
    POINT o = WindowOrigin(*w);
    OffsetRect(&r, o.x - w->rect.left, o.y - w->rect.top);
    state = w->scroll[vertical ? SB_VERT : SB_HORZ];
    return true;
}

void SetTracking(HWND window, bool vertical, bool tracking, int pos) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        ScrollBarState* s = BarOf(Find(window), vertical ? SB_VERT : SB_HORZ);
        if (!s) return;
        s->tracking = tracking;
        s->info.nTrackPos = pos;
    }
    RedrawBars(window);
}

constexpr UINT_PTR kRepeatTimer = 0xFFF1;
constexpr UINT kLastNonClientMouse = 0x00A9;  // the middle button's non-client double click
constexpr UINT kFirstRepeat = 400, kNextRepeat = 50;
constexpr int kDragSlack = 150;  // pixels to the side of a bar that a drag may stray

}  // namespace

RECT WindowScrollBarRect(const Window& w, bool vertical) {
    // In the window's own coordinates (the same as `rect`): beside and below the client area.
    const RECT& c = w.client;
    int sb = GetSystemMetrics(vertical ? SM_CXVSCROLL : SM_CYHSCROLL);
    if (!(w.style & (vertical ? WS_VSCROLL : WS_HSCROLL))) return RECT{};
    return vertical ? RECT{c.right, c.top, c.right + sb, c.bottom} : RECT{c.left, c.bottom, c.right, c.bottom + sb};
}

void PaintWindowScrollBar(HDC dc, const RECT& r, const ScrollBarState& s, bool vertical) {
    if (IsRectEmpty(&r)) return;
    FillRect(dc, &r, GetSysColorBrush(COLOR_SCROLLBAR));
    BarLayout l = LayoutOf(r, vertical, s.info, s.tracking ? s.info.nTrackPos : s.info.nPos, s.disabled);
    RECT a = vertical ? RECT{r.left, r.top, r.right, r.top + l.arrow} : RECT{r.left, r.top, r.left + l.arrow, r.bottom};
    RECT b = vertical ? RECT{r.left, r.bottom - l.arrow, r.right, r.bottom}
                      : RECT{r.right - l.arrow, r.top, r.right, r.bottom};
    UINT inactive = (s.disabled || s.info.nMax <= s.info.nMin) ? DFCS_INACTIVE : 0;
    DrawFrameControl(dc, &a, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
    DrawFrameControl(dc, &b, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
    if (!l.thumbSize) return;
    RECT t = vertical ? RECT{r.left, r.top + l.thumbAt, r.right, r.top + l.thumbAt + l.thumbSize}
                      : RECT{r.left + l.thumbAt, r.top, r.left + l.thumbAt + l.thumbSize, r.bottom};
    orv::controls::DrawScrollThumb(dc, t, vertical);
}

void TrackWindowScrollBar(HWND window, bool vertical, POINT screen) {
    RECT bar;
    ScrollBarState state;
    if (!BarOnScreen(window, vertical, bar, state) || state.disabled) return;
    const UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    auto along = [&](POINT p) { return vertical ? p.y - bar.top : p.x - bar.left; };
    BarLayout layout = LayoutOf(bar, vertical, state.info, state.info.nPos, false);
    Part pressed = PartAt(layout, along(screen));
    if (pressed == Part::None) return;
    int grab = along(screen) - layout.thumbAt;
    int trackPos = state.info.nPos;
    HWND previousCapture = GetCapture();
    SetCapture(window);
    if (pressed == Part::Thumb) {
        SetTracking(window, vertical, true, trackPos);
    } else {
        SendMessageW(window, message, CodeOf(pressed), 0);
        SetTimer(window, kRepeatTimer, kFirstRepeat, nullptr);
    }
    POINT last = screen;
    // The loop runs until the button comes up, the capture goes elsewhere, the window goes
    // or WM_QUIT comes (posted again for the loop outside).
    // Under capture the mouse arrives as client messages; input queued before the capture
    // was taken still comes as non-client ones.
    MSG msg{};
    for (;;) {
        if (!IsWindow(window) || GetCapture() != window) break;
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        bool ours = msg.hwnd == window;
        bool move = ours && (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE);
        bool up = ours && (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP);
        if (move || up) {
            last = POINT{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            if (msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONUP) ClientToScreen(window, &last);
            if (pressed == Part::Thumb) {
                // Far to the side of the bar the thumb goes back where it was.
                int aside = vertical ? std::max(bar.left - last.x, last.x - bar.right)
                                     : std::max(bar.top - last.y, last.y - bar.bottom);
                int pos = aside <= kDragSlack ? PositionAt(layout, along(last) - grab) : state.info.nPos;
                if (pos != trackPos) {
                    trackPos = pos;
                    SetTracking(window, vertical, true, trackPos);
                    SendMessageW(window, message, MAKEWPARAM(SB_THUMBTRACK, static_cast<WORD>(trackPos)), 0);
                }
            }
            if (up) break;
            continue;
        }
        if (ours && msg.message == WM_TIMER && msg.wParam == kRepeatTimer) {
            SetTimer(window, kRepeatTimer, kNextRepeat, nullptr);
            // Repeats only while the mouse stays on the part pressed; a page repeats until
            // the thumb reaches the mouse.
            ScrollBarState now;
            RECT current;
            if (!BarOnScreen(window, vertical, current, now)) break;
            BarLayout l = LayoutOf(current, vertical, now.info, now.info.nPos, now.disabled);
            if (PartAt(l, along(last)) == pressed) SendMessageW(window, message, CodeOf(pressed), 0);
            continue;
        }
        // The button came up somewhere else.
        if (GetKeyState(VK_LBUTTON) >= 0) break;
        // Keys and clicks elsewhere wait; everything else (paints, timers, sent work) goes on.
        if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
            (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST) ||
            (msg.message >= WM_NCMOUSEMOVE && msg.message <= kLastNonClientMouse))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (pressed != Part::Thumb) KillTimer(window, kRepeatTimer);
    if (IsWindow(window)) {
        if (pressed == Part::Thumb) {
            SendMessageW(window, message, MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(trackPos)), 0);
            SetTracking(window, vertical, false, trackPos);
        }
        SendMessageW(window, message, SB_ENDSCROLL, 0);
    }
    if (GetCapture() == window) {
        if (previousCapture && IsWindow(previousCapture)) SetCapture(previousCapture);
        else ReleaseCapture();
    }
}

}  // namespace orv::user

// ---- the window's scroll-bar functions ---------------------------------------------

int SetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info) return 0;
    int pos;
    {
        std::lock_guard<std::mutex> guard(Lock());
        ScrollBarState* s = BarOf(Find(window), bar);
        if (!s) return 0;
        if (info->fMask & SIF_RANGE) {
            s->info.nMin = info->nMin;
            s->info.nMax = info->nMax;
        }
        if (info->fMask & SIF_PAGE) s->info.nPage = info->nPage;
        if (info->fMask & SIF_POS) s->info.nPos = info->nPos;
        Normalise(s->info);
        pos = s->info.nPos;
    }
    if (redraw) RedrawBars(window);
    return pos;
}

BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    ScrollBarState* s = BarOf(Find(window), bar);
    if (!s) return FALSE;
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->info.nMin;
        info->nMax = s->info.nMax;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->info.nPage;
    if (info->fMask & SIF_POS) info->nPos = s->info.nPos;
    // Outside a drag the track position is the position.
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->tracking ? s->info.nTrackPos : s->info.nPos;
    return TRUE;
}

int SetScrollPos(HWND window, int bar, int pos, BOOL redraw) {
    int old = GetScrollPos(window, bar);
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(window, bar, &info, redraw);
    return old;
}

int GetScrollPos(HWND window, int bar) {
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(window, bar, &info) ? info.nPos : 0;
}

BOOL SetScrollRange(HWND window, int bar, int minPos, int maxPos, BOOL redraw) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, minPos, maxPos, 0, 0, 0};
    return SetScrollInfo(window, bar, &info, redraw) >= 0;
}

BOOL GetScrollRange(HWND window, int bar, LPINT minPos, LPINT maxPos) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, 0, 0, 0, 0, 0};
    if (!GetScrollInfo(window, bar, &info)) return FALSE;
    if (minPos) *minPos = info.nMin;
    if (maxPos) *maxPos = info.nMax;
    return TRUE;
}

BOOL ShowScrollBar(HWND window, int bar, BOOL show) {
    DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    DWORD bits = bar == SB_HORZ ? WS_HSCROLL : bar == SB_VERT ? WS_VSCROLL : bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : 0;
    DWORD next = show ? (style | bits) : (style & ~bits);
    if (next == style) return TRUE;
    SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(next));
    return SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL EnableScrollBar(HWND window, UINT bar, UINT arrows) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return FALSE;
        for (int b = 0; b < 2; ++b)
            if (bar == SB_BOTH || static_cast<int>(bar) == b) w->scroll[b].disabled = arrows == ESB_DISABLE_BOTH;
    }
    RedrawBars(window);
    return TRUE;
}
