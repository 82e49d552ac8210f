// Scrolling by whole lines, shared by the list view and the tree view.
#include "CommonControls.h"

#include <algorithm>

namespace orv::controls {

namespace {
// Keeps a list scrolled to a whole line: top_ is the first line shown, counted along the vertical
// or, when sideways_ is set, the horizontal direction. Scroll messages, the wheel and
// EnsureLineVisible end in ScrollTo, which limits the target, updates the window's scroll bar and
// redraws. UpdateScrollBar must also run when the line count or the size changes, since it brings
// top_ back into range.
constexpr DWORD kNoScroll = 0x2000;  // LVS_NOSCROLL and TVS_NOSCROLL alike
constexpr int kWheelLines = 3;
}  // namespace

LRESULT ScrollingList::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_VSCROLL:
        case WM_HSCROLL:
            if ((message == WM_HSCROLL) != sideways_) break;  // not the bar of the lines
            OnScroll(LOWORD(wParam));
            return 0;
        case WM_MOUSEWHEEL:
            // The delta is signed and positive when the wheel turns away from the user: 240 gives
            // 2 * 3 = 6 lines towards the start.
            ScrollTo(top_ - static_cast<short>(HIWORD(wParam)) / WHEEL_DELTA * kWheelLines);
            return 0;
        default:
            break;
    }
    return CommonControl::Handle(message, wParam, lParam);
}

// Counts whole lines only: 105 pixels at 20 a line give 5. The result is at least 1, so that
// paging always moves, even in an empty client area.
int ScrollingList::PerPage() const {
    RECT client;
    GetClientRect(window_, &client);
    const int span = sideways_ ? client.right : client.bottom - headerHeight_;
    return std::max(1, span / std::max(1, lineSize_));
}

void ScrollingList::UpdateScrollBar() {
    const int count = LineCount();
    // Done before the style test, because top_ must be valid without a bar too. With 30 lines and
    // 10 to a page, a top_ of 25 becomes 20.
    top_ = std::clamp(top_, 0, std::max(0, count - PerPage()));
    if (Style() & kNoScroll) return;
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count - 1),
                    static_cast<UINT>(PerPage()), top_, 0};
    SetScrollInfo(window_, sideways_ ? SB_HORZ : SB_VERT, &info, TRUE);
}

void ScrollingList::SetSideways(bool sideways) {
    if (sideways == sideways_) return;
    if (!(Style() & kNoScroll)) {
        // The bar of the other direction goes away.
        SCROLLINFO none{sizeof none, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
        // Must run before sideways_ changes, as the flag selects the bar; an empty range hides it.
        SetScrollInfo(window_, sideways_ ? SB_HORZ : SB_VERT, &none, TRUE);
    }
    sideways_ = sideways;
    top_ = 0;
}

void ScrollingList::ScrollTo(int top) {
    top = std::clamp(top, 0, std::max(0, LineCount() - PerPage()));
    if (top == top_) return;
    top_ = top;
    UpdateScrollBar();
    Redraw();
}

void ScrollingList::EnsureLineVisible(int line) {
    if (line < top_) ScrollTo(line);
    else if (line >= top_ + PerPage()) ScrollTo(line - PerPage() + 1);
}

void ScrollingList::OnScroll(UINT code) {
    // The scroll message carries only 16 bits of the thumb position, so the full one is read from
    // the bar.
    SCROLLINFO info{sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window_, sideways_ ? SB_HORZ : SB_VERT, &info);
    switch (code) {
        case SB_LINEUP: ScrollTo(top_ - 1); break;
        case SB_LINEDOWN: ScrollTo(top_ + 1); break;
        case SB_PAGEUP: ScrollTo(top_ - PerPage()); break;
        case SB_PAGEDOWN: ScrollTo(top_ + PerPage()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: ScrollTo(info.nTrackPos); break;
        case SB_TOP: ScrollTo(0); break;
        case SB_BOTTOM: ScrollTo(LineCount()); break;
        default: break;
    }
}

}  // namespace orv::controls
