// The scroll-bar control: a range, a page and a position; arrows, page areas and a thumb
// that tell the parent what the user asks for (WM_HSCROLL or WM_VSCROLL).
#include <win/gdidraw.h>
#include "ControlSupport.h"

#include <algorithm>

namespace orv::controls {
namespace {

// Draws a stand-alone scroll bar and turns mouse and keyboard input into WM_HSCROLL or WM_VSCROLL
// messages for the parent. Input never changes info_.nPos here: Tell reports the request, and the
// parent answers with SBM_SETPOS or SBM_SETSCROLLINFO, which pass through Clamp. A thumb drag
// spans several messages: MouseDown sets tracking_, mouse moves update nTrackPos and the button's
// release ends it. Painting and hit testing use the same geometry helpers, so the two must stay in
// step.
class ScrollBar : public Control {
public:
    ScrollBar(HWND window, const CREATESTRUCTW*) : Control(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case SBM_SETPOS: {
                int old = info_.nPos;
                info_.nPos = static_cast<int>(wParam);
                Clamp(lParam != 0);
                return old;
            }
            case SBM_GETPOS:
                return info_.nPos;
            case SBM_SETRANGE:
            case SBM_SETRANGEREDRAW: {
                int old = info_.nPos;
                info_.nMin = static_cast<int>(wParam);
                info_.nMax = static_cast<int>(lParam);
                Clamp(message == SBM_SETRANGEREDRAW);
                return old;
            }
            case SBM_GETRANGE:
                if (wParam) *reinterpret_cast<LPINT>(wParam) = info_.nMin;
                if (lParam) *reinterpret_cast<LPINT>(lParam) = info_.nMax;
                return 0;
            case SBM_ENABLE_ARROWS:
                disabled_ = wParam == ESB_DISABLE_BOTH;
                Redraw();
                return TRUE;
            case SBM_SETSCROLLINFO: {
                const auto* in = reinterpret_cast<const SCROLLINFO*>(lParam);
                if (!in) return info_.nPos;
                if (in->fMask & SIF_RANGE) {
                    info_.nMin = in->nMin;
                    info_.nMax = in->nMax;
                }
                if (in->fMask & SIF_PAGE) info_.nPage = in->nPage;
                if (in->fMask & SIF_POS) info_.nPos = in->nPos;
                // One clamp after all the fields are in, so a call that sets range and position
                // together is judged by the new range and not by the old one.
                Clamp(wParam != 0);
                return info_.nPos;
            }
            case SBM_GETSCROLLINFO: {
                auto* out = reinterpret_cast<SCROLLINFO*>(lParam);
                if (!out) return FALSE;
                if (out->fMask & SIF_RANGE) {
                    out->nMin = info_.nMin;
                    out->nMax = info_.nMax;
                }
                if (out->fMask & SIF_PAGE) out->nPage = info_.nPage;
                if (out->fMask & SIF_POS) out->nPos = info_.nPos;
                // nTrackPos has a meaning only during a drag; at other times the settled position
                // is given instead.
                if (out->fMask & SIF_TRACKPOS) out->nTrackPos = tracking_ ? info_.nTrackPos : info_.nPos;
                return TRUE;
            }
            case WM_GETDLGCODE:
                // Keeps the dialog manager from using the arrow keys to move the focus, so that
                // they reach WM_KEYDOWN below.
                return DLGC_WANTARROWS;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:  // each of quick clicks on an arrow scrolls once
                if (disabled_) return 0;
                // Capture is taken first so that moves and the release arrive here even after the
                // pointer has left the bar.
                SetCapture(window_);
                MouseDown(Along(lParam));
                return 0;
            case WM_MOUSEMOVE:
                if (tracking_) {
                    info_.nTrackPos = PositionAt(Along(lParam) - grab_);
                    Tell(SB_THUMBTRACK, info_.nTrackPos);
                }
                return 0;
            case WM_LBUTTONUP:
                // Having the capture shows that the press began on this bar; a release after a
                // press elsewhere, or on a disabled bar, tells the parent nothing.
                if (GetCapture() == window_) {
                    ReleaseCapture();
                    if (tracking_) {
                        tracking_ = false;
                        Tell(SB_THUMBPOSITION, info_.nTrackPos);
                    }
                    Tell(SB_ENDSCROLL, 0);
                }
                return 0;
            case WM_KEYDOWN: {
                int code = -1;
                switch (wParam) {
                    case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
                    case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
                    case VK_PRIOR: code = SB_PAGEUP; break;
                    case VK_NEXT: code = SB_PAGEDOWN; break;
                    case VK_HOME: code = SB_TOP; break;
                    case VK_END: code = SB_BOTTOM; break;
                    default: return Default(message, wParam, lParam);
                }
                // A key press is a complete scroll, so SB_ENDSCROLL follows at once, as it does
                // when the mouse button is released.
                Tell(code, 0);
                Tell(SB_ENDSCROLL, 0);
                return 0;
            }
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    bool Vertical() const { return Style() & SBS_VERT; }
    // The last position at which a full page still fits: with a range of 0 to 100 and a page of 10
    // it is 100 - 9 = 91. A page of 0 takes nothing off. The result is never below nMin, even for
    // a reversed range or an oversized page, and std::clamp in Clamp and PositionAt depends on
    // that order of bounds.
    int MaxPos() const {
        int page = info_.nPage ? static_cast<int>(info_.nPage) - 1 : 0;
        return std::max(info_.nMin, info_.nMax - page);
    }
    void Clamp(bool redraw) {
        info_.nPos = std::clamp(info_.nPos, info_.nMin, MaxPos());
        if (redraw) Redraw();
    }

    // The geometry along the bar: arrow, track, thumb.
    int Length() const {
        RECT r;
        GetClientRect(window_, &r);
        return Vertical() ? r.bottom : r.right;
    }
    // An arrow is as long as the bar is thick, but at most half the bar's length. A bar 20 long
    // and 16 thick gets two arrows of 10 and no track.
    int Arrow() const {
        RECT r;
        GetClientRect(window_, &r);
        return std::min(Vertical() ? r.right : r.bottom, Length() / 2);
    }
    int Track() const { return std::max(0, Length() - 2 * Arrow()); }
    // The thumb takes the share of the track that the page has of the range. A bar 200 long and 16
    // thick has a track of 168; with a range of 0 to 100 and a page of 10 the thumb is 168 * 10 /
    // 101 = 16. Without a page it is as long as an arrow. It stays at least 8 long, or fills the
    // track when that is shorter.
    int ThumbSize() const {
        long long span = static_cast<long long>(info_.nMax) - info_.nMin + 1;
        int size = info_.nPage && span > 0 ? static_cast<int>(Track() * static_cast<long long>(info_.nPage) / span)
                                           : Arrow();
        return std::clamp(size, std::min(8, Track()), Track());
    }
    // Maps a position to the thumb's near edge, measured from the start of the bar. With the bar
    // above, room is 168 - 16 = 152, so position 46 lands at 16 + 152 * 46 / 91 = 92 and position
    // 91 at 168, where the thumb touches the far arrow. The product is 64 bits wide because large
    // ranges would overflow an int.
    int ThumbAt(int pos) const {
        int room = Track() - ThumbSize();
        int range = MaxPos() - info_.nMin;
        return Arrow() + (range > 0 ? static_cast<int>(static_cast<long long>(room) * (pos - info_.nMin) / range) : 0);
    }
    // Maps a thumb edge to a position, the reverse of ThumbAt. Adding room / 2 rounds to the
    // nearest position: edge 92 gives (76 * 91 + 76) / 152 = 46. A thumb that fills the track
    // leaves no room to divide by, so the answer is then nMin.
    int PositionAt(int offset) const {
        int room = Track() - ThumbSize();
        int range = MaxPos() - info_.nMin;
        if (room <= 0) return info_.nMin;
        return std::clamp(info_.nMin + static_cast<int>((static_cast<long long>(offset - Arrow()) * range +
                                                         room / 2) / room),
                          info_.nMin, MaxPos());
    }
    int Along(LPARAM lParam) const { return Vertical() ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam); }

    // The arrows are tested before the thumb, so what remains lies on the track, where the side of
    // the thumb decides between page up and page down.
    void MouseDown(int at) {
        int thumb = ThumbAt(info_.nPos);
        if (at < Arrow()) Tell(SB_LINEUP, 0);
        else if (at >= Length() - Arrow()) Tell(SB_LINEDOWN, 0);
        else if (at < thumb) Tell(SB_PAGEUP, 0);
        else if (at >= thumb + ThumbSize()) Tell(SB_PAGEDOWN, 0);
        else {
            tracking_ = true;
            grab_ = at - thumb + Arrow();
            info_.nTrackPos = info_.nPos;
        }
    }

    // Only the low 16 bits of pos fit into the message: 70000 arrives as 4464. During a drag the
    // parent can read the full value with SBM_GETSCROLLINFO and SIF_TRACKPOS.
    void Tell(int code, int pos) const {
        HWND parent = GetParent(window_);
        if (parent)
            SendMessageW(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                         reinterpret_cast<LPARAM>(window_));
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_SCROLLBAR));
        bool vertical = Vertical();
        int arrow = Arrow();
        RECT first = client, last = client;
        if (vertical) {
            first.bottom = arrow;
            last.top = client.bottom - arrow;
        } else {
            first.right = arrow;
            last.left = client.right - arrow;
        }
        UINT inactive = disabled_ || !IsWindowEnabled(window_) ? DFCS_INACTIVE : 0;
        DrawFrameControl(dc, &first, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | inactive);
        DrawFrameControl(dc, &last, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | inactive);
        // An inactive bar, or one whose range has a single value, shows its arrows but no thumb.
        if (inactive || info_.nMax <= info_.nMin) return;
        int at = ThumbAt(tracking_ ? info_.nTrackPos : info_.nPos);
        RECT thumb = client;
        if (vertical) {
            thumb.top = at;
            thumb.bottom = at + ThumbSize();
        } else {
            thumb.left = at;
            thumb.right = at + ThumbSize();
        }
        DrawScrollThumb(dc, thumb, vertical);
    }

    SCROLLINFO info_{sizeof(SCROLLINFO), SIF_ALL, 0, 100, 0, 0, 0};
    bool tracking_ = false;
    bool disabled_ = false;
    int grab_ = 0;
};

}  // namespace

void RegisterScrollBar() { RegisterControlClass(u"ScrollBar", ControlProc<ScrollBar>); }

}  // namespace orv::controls
