// The text an input method composes, shown at the caret of the window that takes it: a small
// frameless window over the caret, in the font of the focus window, underlined as composing
// text is, with a caret of its own. The method's own candidate list opens below it. The
// controls know nothing of it: what the method commits reaches them as typed characters.
#include <win/gdidraw.h>

#include <algorithm>
#include <mutex>

#include "WindowTable.h"

namespace orv::user {
namespace {
namespace composition {

constexpr char16_t kClass[] = u"OrvComposition";

// One composition a thread at most: the one of its focus window.
struct State {
    HWND window = nullptr;
    std::u16string text;
    size_t caret = 0;
    HFONT font = nullptr;  // the focus window's, which it keeps alive
};
thread_local State t_state;

HFONT FontOf(const State& s) {
    return s.font ? s.font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_GETMINMAXINFO:
            // As small as a letter of the text: no window's least size.
            reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{1, 1};
            return 0;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            const State& s = t_state;
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            RECT r{};
            GetClientRect(window, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
            HGDIOBJ old = SelectObject(dc, FontOf(s));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            TextOutW(dc, 1, 1, s.text.c_str(), static_cast<int>(s.text.size()));
            SIZE before{};
            GetTextExtentPoint32W(dc, s.text.c_str(), static_cast<int>(std::min(s.caret, s.text.size())), &before);
            SelectObject(dc, old);
            // Composing text is underlined from end to end; the caret stands where the method
            // says the next letter goes.
            RECT line{1, r.bottom - 2, r.right - 1, r.bottom - 1};
            FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWTEXT));
            RECT bar{1 + before.cx, 1, 2 + before.cx, r.bottom - 3};
            FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
            EndPaint(window, &ps);
            return 0;
        }
        case WM_NCDESTROY:
            if (t_state.window == window) t_state.window = nullptr;
            break;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterOnce() {
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Procedure;
        wc.lpszClassName = kClass;
        return RegisterClassW(&wc);
    }();
    return atom != 0;
}

// The caret of this thread on the screen, and its height; at the focus window's corner where
// it has none.
RECT CaretOnScreen(HWND focus) {
    HWND owner = nullptr;
    POINT at{};
    SIZE size{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        const Queue& q = CurrentQueue();
        owner = q.caret;
        at = q.caretPos;
        size = q.caretSize;
    }
    if (!owner) {
        owner = focus;
        at = POINT{0, 0};
        size = SIZE{1, 0};
    }
    ClientToScreen(owner, &at);
    return RECT{at.x, at.y, at.x + size.cx, at.y + size.cy};
}

void Place(State& s) {
    HWND focus = GetFocus();
    if (!s.window || !focus) return;
    HDC dc = GetDC(s.window);
    HGDIOBJ old = SelectObject(dc, FontOf(s));
    SIZE extent{};
    GetTextExtentPoint32W(dc, s.text.c_str(), static_cast<int>(s.text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(s.window, dc);
    const RECT caret = CaretOnScreen(focus);
    // The border, the text and a pixel either side, and room for the caret after the text.
    const int width = extent.cx + 5, height = std::max<int>(metrics.tmHeight, caret.bottom - caret.top) + 4;
    // Over the caret, the text lined up with the field's; kept on the screen.
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const int x = std::clamp<int>(caret.left - 1, 0, std::max(0, screenWidth - width));
    const int y = std::clamp<int>(caret.top - 1, 0, std::max(0, screenHeight - height));
    SetWindowPos(s.window, HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(s.window, nullptr, FALSE);
}

}  // namespace composition
}  // namespace

void ShowComposition(std::u16string text, size_t caret) {
    composition::State& s = composition::t_state;
    if (text.empty()) {
        if (s.window) DestroyWindow(s.window);
        s = composition::State{};
        return;
    }
    HWND focus = GetFocus();
    if (!focus || !composition::RegisterOnce()) return;
    s.text = std::move(text);
    s.caret = std::min(caret, s.text.size());
    s.font = reinterpret_cast<HFONT>(SendMessageW(focus, WM_GETFONT, 0, 0));
    if (!s.window)
        s.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, composition::kClass, u"",
                                   WS_POPUP | WS_BORDER, 0, 0, 1, 1, GetAncestor(focus, GA_ROOT), nullptr, nullptr,
                                   nullptr);
    // Its text is the composition's, for whatever reads windows (a screen reader, a test).
    SetWindowTextW(s.window, s.text.c_str());
    composition::Place(s);
}

void FollowCaretWithComposition(HWND moved) {
    composition::State& s = composition::t_state;
    if (s.window && !s.text.empty() && moved != s.window) composition::Place(s);
}

}  // namespace orv::user
