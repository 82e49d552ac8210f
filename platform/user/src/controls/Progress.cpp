// The progress bar: a range, a position and a step, painted as a smooth bar or in blocks.
#include <win/gdidraw.h>
#include "ControlSupport.h"

#include <algorithm>

namespace orv::controls {
namespace {

// Turns progress bar messages into a few stored values and paints the bar from them. Handle
// unpacks each message; range changes go through SetRange and position changes through SetPos, and
// both keep the position inside the range and ask for a repaint. Paint works out the filled length
// afresh from the range, the position and the window style, so no drawing state has to be kept in
// step. Setters answer with the value they replaced.
class Progress : public Control {
public:
    Progress(HWND window, const CREATESTRUCTW*) : Control(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case PBM_SETRANGE: {
                // Taken before SetRange overwrites the limits; the reply packs the low limit in
                // the low word and the high limit in the high word.
                LRESULT old = MAKELRESULT(low_, high_);
                SetRange(LOWORD(lParam), HIWORD(lParam));
                return old;
            }
            case PBM_SETRANGE32: {
                LRESULT old = MAKELRESULT(low_, high_);
                SetRange(static_cast<int>(wParam), static_cast<int>(lParam));
                return old;
            }
            case PBM_GETRANGE: {
                if (lParam) {
                    auto* range = reinterpret_cast<PBRANGE*>(lParam);
                    range->iLow = low_;
                    range->iHigh = high_;
                }
                return wParam ? low_ : high_;
            }
            case PBM_SETPOS:
                return SetPos(static_cast<int>(wParam));
            case PBM_DELTAPOS:
                return SetPos(pos_ + static_cast<int>(wParam));
            case PBM_GETPOS:
                return pos_;
            case PBM_SETSTEP: {
                int old = step_;
                step_ = static_cast<int>(wParam);
                return old;
            }
            case PBM_STEPIT: {
                // Stepping past the end starts again from the beginning.
                int next = pos_ + step_;
                // With a range of 0 to 100 and a step of 10, position 95 gives 105, which wraps to
                // 5. A negative step wraps from the other end: 5 becomes -5, then 95.
                if (next > high_) next = low_ + (next - high_);
                if (next < low_) next = high_ - (low_ - next);
                return SetPos(next);
            }
            case PBM_SETBARCOLOR: {
                COLORREF old = colour_;
                colour_ = static_cast<COLORREF>(lParam);
                Redraw();
                return static_cast<LRESULT>(old);
            }
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    void SetRange(int low, int high) {
        low_ = low;
        high_ = high;
        // The limits are kept as given, possibly reversed, while std::clamp requires its lower
        // bound first; min and max put them in order.
        pos_ = std::clamp(pos_, std::min(low_, high_), std::max(low_, high_));
        Redraw();
    }

    LRESULT SetPos(int pos) {
        int old = pos_;
        pos_ = std::clamp(pos, std::min(low_, high_), std::max(low_, high_));
        if (pos_ != old) Redraw();
        return old;
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &client, BDR_SUNKENOUTER, BF_RECT);
        InflateRect(&client, -2, -2);
        bool vertical = Style() & PBS_VERTICAL;
        int span = vertical ? client.bottom - client.top : client.right - client.left;
        // An empty range shows an empty bar rather than dividing by zero.
        long long range = static_cast<long long>(high_) - low_;
        // Multiplying in 64 bits before dividing keeps precision and avoids int overflow: span
        // 200, range 0 to 100 and position 25 give 50 pixels.
        int filled = range > 0 ? static_cast<int>(span * (static_cast<long long>(pos_) - low_) / range) : 0;
        HBRUSH bar = colour_ == CLR_DEFAULT ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(colour_);
        if (Style() & PBS_SMOOTH) {
            RECT r = client;
            if (vertical) r.top = r.bottom - filled;
            else r.right = r.left + filled;
            FillRect(dc, &r, bar);
        } else {
            int thickness = vertical ? client.right - client.left : client.bottom - client.top;
            // A thickness of 16 gives blocks of 10, starting at 0, 12, 24 and so on. The floor of
            // 2 keeps the loop advancing in a very thin bar.
            int block = std::max(2, thickness * 2 / 3);
            for (int at = 0; at < filled; at += block + 2) {
                RECT r = client;
                // The last block is cut to fit: with 30 pixels filled, the one at 24 is 6 long.
                int size = std::min(block, filled - at);
                if (vertical) {
                    r.bottom = client.bottom - at;
                    r.top = r.bottom - size;
                } else {
                    r.left = client.left + at;
                    r.right = r.left + size;
                }
                FillRect(dc, &r, bar);
            }
        }
        // Only the brush from CreateSolidBrush is owned here; system colour brushes must not be
        // deleted.
        if (colour_ != CLR_DEFAULT) DeleteObject(bar);
    }

    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
    int step_ = 10;
    COLORREF colour_ = CLR_DEFAULT;
};

}  // namespace

void RegisterProgress() { RegisterControlClass(u"msctls_progress32", ControlProc<Progress>); }

}  // namespace orv::controls
