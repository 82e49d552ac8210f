// The trackbar: a thumb that slides along a channel between a minimum and a maximum, with
// tick marks. Moves by mouse or key are told to the parent with WM_HSCROLL (WM_VSCROLL for
// a vertical bar) and a TB_ code; TBM_SETPOS tells nobody.
#include <win/gdidraw.h>
#include "CommonControls.h"

#include <algorithm>
#include <vector>

namespace orv::controls {
namespace {

// The thumb is centred on its position, so half of this length, 5 pixels, lies on either side of
// it.
constexpr int kThumbLength = 10;
// The gap between the channel and each end of the window. It must stay larger than half the thumb:
// at 8 against 5, the thumb stands at the minimum or maximum with 3 pixels to spare.
constexpr int kTrackMargin = 8;

// Keeps one position within a range and converts it to and from pixels along the channel. Keys and
// clicks beside the thumb go through Move, which clamps, redraws and tells the parent; a drag sets
// pos_ from PosAt and tells the parent itself; the TBM_ messages go through Clamp, which is
// silent. Painting and hit testing both use ThumbRect, so the thumb is grabbed exactly where it is
// drawn.
class Trackbar : public CommonControl {
public:
    Trackbar(HWND window, const CREATESTRUCTW*) : CommonControl(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case TBM_GETPOS: return pos_;
            case TBM_GETRANGEMIN: return min_;
            case TBM_GETRANGEMAX: return max_;
            case TBM_SETPOS:
                SetPos(static_cast<int>(lParam), wParam != 0);
                return 0;
            case TBM_SETRANGE:
                // The casts to short keep negative limits: a low word of 0xFFF6 is read as -10,
                // not 65526. TBM_SETRANGEMIN and TBM_SETRANGEMAX take a full int instead.
                min_ = static_cast<short>(LOWORD(lParam));
                max_ = static_cast<short>(HIWORD(lParam));
                Clamp(wParam != 0);
                return 0;
            case TBM_SETRANGEMIN:
                min_ = static_cast<int>(lParam);
                Clamp(wParam != 0);
                return 0;
            case TBM_SETRANGEMAX:
                max_ = static_cast<int>(lParam);
                Clamp(wParam != 0);
                return 0;
            case TBM_SETTICFREQ:
                // Paint steps through the range by this amount, so it must be at least 1 or the
                // loop there would never end.
                frequency_ = std::max(1, static_cast<int>(wParam));
                Redraw();
                return 0;
            case TBM_SETTIC:
                if (static_cast<int>(lParam) < min_ || static_cast<int>(lParam) > max_) return FALSE;
                ticks_.push_back(static_cast<int>(lParam));
                Redraw();
                return TRUE;
            case TBM_CLEARTICS:
                ticks_.clear();
                if (wParam) Redraw();
                return 0;
            case TBM_GETNUMTICS:
                // The ticks at both ends are drawn without being stored in ticks_, hence the 2
                // added.
                return (Style() & TBS_NOTICKS) ? 0 : static_cast<LRESULT>(ticks_.size()) + 2;
            case TBM_SETPAGESIZE: {
                int old = page_;
                page_ = static_cast<int>(lParam);
                return old;
            }
            case TBM_GETPAGESIZE: return page_;
            case TBM_SETLINESIZE: {
                int old = line_;
                line_ = static_cast<int>(lParam);
                return old;
            }
            case TBM_GETLINESIZE: return line_;
            case TBM_SETSEL:
                selStart_ = static_cast<short>(LOWORD(lParam));
                selEnd_ = static_cast<short>(HIWORD(lParam));
                if (wParam) Redraw();
                return 0;
            case TBM_SETSELSTART: selStart_ = static_cast<int>(lParam); if (wParam) Redraw(); return 0;
            case TBM_SETSELEND: selEnd_ = static_cast<int>(lParam); if (wParam) Redraw(); return 0;
            case TBM_GETSELSTART: return selStart_;
            case TBM_GETSELEND: return selEnd_;
            case TBM_CLEARSEL: selStart_ = selEnd_ = -1; if (wParam) Redraw(); return 0;
            case TBM_GETTHUMBRECT:
                if (lParam) *reinterpret_cast<RECT*>(lParam) = ThumbRect();
                return 0;
            case TBM_GETCHANNELRECT:
                if (lParam) *reinterpret_cast<RECT*>(lParam) = Channel();
                return 0;
            case WM_GETDLGCODE:
                // Without this answer a dialog would take the arrow keys to move the focus between
                // its controls.
                return DLGC_WANTARROWS;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {  // each of quick clicks beside the thumb moves it a page
                SetFocus(window_);
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                RECT thumb = ThumbRect();
                if (PtInRect(&thumb, p)) {
                    // The capture keeps mouse moves coming while the pointer is outside the
                    // window, so the drag goes on until the button is released.
                    dragging_ = true;
                    SetCapture(window_);
                } else {
                    bool before = Vertical() ? p.y < thumb.top : p.x < thumb.left;
                    // With a page of 20 and the thumb at 50, a press before the thumb goes to 30
                    // and one after it to 70. TB_ENDTRACK follows even when the thumb was already
                    // at the limit and Move told nothing.
                    Move(pos_ + (before ? -page_ : page_), before ? TB_PAGEUP : TB_PAGEDOWN);
                    Tell(TB_ENDTRACK);
                }
                return 0;
            }
            case WM_MOUSEMOVE:
                if (dragging_) {
                    int at = PosAt(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                    // Several pixels can stand for the same position; moves among them neither
                    // redraw nor notify.
                    if (at != pos_) {
                        pos_ = at;
                        Redraw();
                        Tell(TB_THUMBTRACK, pos_);
                    }
                }
                return 0;
            case WM_LBUTTONUP:
                if (dragging_) {
                    // Cleared first because ReleaseCapture sends WM_CAPTURECHANGED before it
                    // returns. The parent then gets the final position, followed by the end of
                    // tracking.
                    dragging_ = false;
                    ReleaseCapture();
                    Tell(TB_THUMBPOSITION, pos_);
                    Tell(TB_ENDTRACK);
                }
                return 0;
            case WM_CAPTURECHANGED:
                // When another window takes the capture the drag just stops: the thumb stays at
                // the last position tracked and no notification is sent.
                dragging_ = false;
                return 0;
            case WM_KEYDOWN: {
                // The style swaps the arrow keys and their codes together. At 50 with a line of 1,
                // VK_LEFT gives 49 with TB_LINEUP, or 51 with TB_LINEDOWN when the style is set.
                // Page, Home and End keys are not affected.
                bool down = Style() & TBS_DOWNISLEFT;
                switch (wParam) {
                    case VK_LEFT: case VK_UP: Move(pos_ + (down ? line_ : -line_), down ? TB_LINEDOWN : TB_LINEUP); break;
                    case VK_RIGHT: case VK_DOWN: Move(pos_ + (down ? -line_ : line_), down ? TB_LINEUP : TB_LINEDOWN); break;
                    case VK_PRIOR: Move(pos_ - page_, TB_PAGEUP); break;
                    case VK_NEXT: Move(pos_ + page_, TB_PAGEDOWN); break;
                    case VK_HOME: Move(min_, TB_TOP); break;
                    case VK_END: Move(max_, TB_BOTTOM); break;
                    default: return 0;
                }
                return 0;
            }
            case WM_KEYUP:
                // These are the keys WM_KEYDOWN acts on. A key held down repeats its moves, but
                // tracking ends once, on release.
                if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR ||
                    wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END)
                    Tell(TB_ENDTRACK);
                return 0;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                Redraw();
                return 0;
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    bool Vertical() const { return Style() & TBS_VERT; }

    void Clamp(bool redraw) {
        // std::clamp needs its lower bound first, and the limits can be reversed while a caller
        // sets them one by one. With 0 to 100, a new minimum of 200 gives the bounds 100 and 200,
        // so a position of 50 becomes 100.
        pos_ = std::clamp(pos_, std::min(min_, max_), std::max(min_, max_));
        if (redraw) Redraw();
    }

    void SetPos(int pos, bool redraw) {
        pos_ = pos;
        Clamp(redraw);
    }

    // Does nothing when the clamped position is the current one, so pressing a key at the end of
    // the range sends no code.
    void Move(int pos, int code) {
        pos = std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
        if (pos == pos_) return;
        pos_ = pos;
        Redraw();
        Tell(code);
    }

    // The position travels in the high word, which holds 16 bits, and is passed only with the two
    // thumb codes; with the others it is 0 and the parent asks with TBM_GETPOS.
    void Tell(int code, int pos = 0) const {
        HWND parent = GetParent(window_);
        if (parent)
            SendMessageW(parent, Vertical() ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                         reinterpret_cast<LPARAM>(window_));
    }

    RECT Channel() const {
        RECT client;
        GetClientRect(window_, &client);
        if (Vertical()) {
            int x = client.right / 2;
            return RECT{x - 2, kTrackMargin, x + 2, client.bottom - kTrackMargin};
        }
        int y = client.bottom / 2;
        return RECT{kTrackMargin, y - 2, client.right - kTrackMargin, y + 2};
    }

    // Pixels from the start of the channel. On a channel of 200 pixels with a range of 0 to 100,
    // position 25 gives 200 * 25 / 100 = 50. An empty or reversed range gives 0, which also avoids
    // dividing by zero. The 64-bit arithmetic keeps wide ranges from overflowing.
    int Offset(int pos) const {
        RECT c = Channel();
        int span = Vertical() ? c.bottom - c.top : c.right - c.left;
        long long range = static_cast<long long>(max_) - min_;
        return range > 0 ? static_cast<int>(span * (static_cast<long long>(pos) - min_) / range) : 0;
    }

    // The inverse of Offset, rounded to the nearest position by adding half the span. With 200
    // pixels for 0 to 100, pixel 51 gives (5100 + 100) / 200 = 26 and pixel 50 gives 25. A pointer
    // beyond the channel counts as being at its end.
    int PosAt(POINT p) const {
        RECT c = Channel();
        int span = Vertical() ? c.bottom - c.top : c.right - c.left;
        int along = Vertical() ? p.y - c.top : p.x - c.left;
        // A window no longer than its two margins has no channel to divide by.
        if (span <= 0) return min_;
        long long range = static_cast<long long>(max_) - min_;
        int pos = static_cast<int>(min_ + (range * std::clamp(along, 0, span) + span / 2) / span);
        return std::clamp(pos, std::min(min_, max_), std::max(min_, max_));
    }

    RECT ThumbRect() const {
        RECT client;
        GetClientRect(window_, &client);
        RECT c = Channel();
        int at = Offset(pos_);
        if (Vertical()) {
            int y = c.top + at;
            return RECT{client.right / 2 - 9, y - kThumbLength / 2, client.right / 2 + 9, y + kThumbLength / 2};
        }
        int x = c.left + at;
        return RECT{x - kThumbLength / 2, client.bottom / 2 - 9, x + kThumbLength / 2, client.bottom / 2 + 9};
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, ParentColours(dc, WM_CTLCOLORSTATIC));
        RECT c = Channel();
        DrawEdge(dc, &c, EDGE_SUNKEN, BF_RECT);
        if (!(Style() & TBS_NOTICKS) && max_ > min_) {
            auto tick = [&](int pos, int size) {
                int at = Offset(pos);
                // Ticks begin 10 pixels from the centre line, just past the thumb, which reaches
                // 9.
                RECT t = Vertical() ? RECT{c.right + 8, c.top + at, c.right + 8 + size, c.top + at + 1}
                                    : RECT{c.left + at, c.bottom + 8, c.left + at + 1, c.bottom + 8 + size};
                FillRect(dc, &t, GetSysColorBrush(COLOR_BTNTEXT));
            };
            if (Style() & TBS_AUTOTICKS) {
                // The counter is wider than int so that the last step cannot overflow when max_ is
                // near the largest int.
                for (long long p = min_; p <= max_; p += frequency_) tick(static_cast<int>(p), 3);
            }
            for (int t : ticks_) tick(t, 3);
            // The end ticks come last and are one pixel longer, so they show over any shorter tick
            // at the same place.
            tick(min_, 4);
            tick(max_, 4);
        }
        if (!(Style() & TBS_NOTHUMB)) {
            RECT thumb = ThumbRect();
            FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
            DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
        }
        if (GetFocus() == window_) DrawFocusRect(dc, &client);
    }

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
    int page_ = 20;
    int line_ = 1;
    int frequency_ = 1;
    // -1 in both stands for no selection, which is also what TBM_CLEARSEL puts back.
    int selStart_ = -1;
    int selEnd_ = -1;
    std::vector<int> ticks_;
    // True from a press on the thumb until the button is released or the capture is lost.
    bool dragging_ = false;
};

}  // namespace

void RegisterTrackbar() { RegisterControlClass(u"msctls_trackbar32", ControlProc<Trackbar>); }

}  // namespace orv::controls
