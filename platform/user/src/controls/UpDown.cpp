// The up-down control: two arrows that step a position within a range, usually beside an
// edit (its buddy) that shows the position. A step asks the parent with UDN_DELTAPOS (a
// nonzero answer refuses it), sets the buddy's text with UDS_SETBUDDYINT, and tells the
// parent with WM_VSCROLL (WM_HSCROLL with UDS_HORZ) and SB_THUMBPOSITION.
#include "CommonControls.h"

#include <algorithm>
#include <cstdlib>

namespace orv::controls {
namespace {

// With UDS_ARROWKEYS the buddy's Up and Down step its up-down. The buddy keeps a
// procedure in front of its own for as long as it lives; it finds its up-down through a
// property, so a buddy handed to another up-down, or one whose up-down is gone, follows
// that at once.
constexpr const char16_t* kArrowsOf = u"orv.updown";
// Holds the procedure the buddy had before BuddyProc. Its presence also marks the buddy as already
// hooked.
constexpr const char16_t* kBuddyProc = u"orv.updown.proc";

LRESULT CALLBACK BuddyProc(HWND buddy, UINT message, WPARAM wParam, LPARAM lParam) {
    auto own = reinterpret_cast<WNDPROC>(GetPropW(buddy, kBuddyProc));
    if (!own) return DefWindowProcW(buddy, message, wParam, lParam);
    auto arrows = static_cast<HWND>(GetPropW(buddy, kArrowsOf));
    // The link must hold from both ends: the property names a living up-down with UDS_ARROWKEYS,
    // and that up-down still names this window as its buddy. Otherwise the keys go to the buddy's
    // own procedure.
    const bool stepping = arrows && IsWindow(arrows) && (GetWindowLongW(arrows, GWL_STYLE) & UDS_ARROWKEYS) &&
                          reinterpret_cast<HWND>(SendMessageW(arrows, UDM_GETBUDDY, 0, 0)) == buddy;
    switch (message) {
        case WM_GETDLGCODE:
            // In a dialog the arrow keys would otherwise move the focus between controls and not
            // arrive here as WM_KEYDOWN.
            return CallWindowProcW(own, buddy, message, wParam, lParam) | (stepping ? DLGC_WANTARROWS : 0);
        case WM_KEYDOWN:
            if (stepping && (wParam == VK_UP || wParam == VK_DOWN)) {
                // A disabled up-down does not step, but the key is swallowed all the same, so the
                // buddy does not act on it.
                if (IsWindowEnabled(arrows)) SendMessageW(arrows, WM_KEYDOWN, wParam, lParam);
                return 0;
            }
            break;
        case WM_NCDESTROY:
            // `own` was read on entry, so the last call below still works once the properties are
            // gone.
            RemovePropW(buddy, kArrowsOf);
            RemovePropW(buddy, kBuddyProc);
            // Restored only while BuddyProc is still the front procedure; if something else was
            // put in front later, writing `own` here would cut it out of the chain.
            if (GetWindowLongPtrW(buddy, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&BuddyProc))
                SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
            return CallWindowProcW(own, buddy, message, wParam, lParam);
        default:
            break;
    }
    return CallWindowProcW(own, buddy, message, wParam, lParam);
}

void HookBuddy(HWND buddy, HWND arrows) {
    // Set on every call, so the latest up-down takes over a buddy that is already hooked.
    SetPropW(buddy, kArrowsOf, arrows);
    // Hooking twice could save BuddyProc as its own predecessor, and it would then call itself
    // without end.
    if (GetPropW(buddy, kBuddyProc)) return;
    const LONG_PTR own = GetWindowLongPtrW(buddy, GWLP_WNDPROC);
    // Saved before the swap: without this property BuddyProc passes everything to DefWindowProcW
    // and the buddy would lose its own behaviour.
    if (!own || !SetPropW(buddy, kBuddyProc, reinterpret_cast<HANDLE>(own))) return;
    SetWindowLongPtrW(buddy, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BuddyProc));
}

class UpDown : public CommonControl {
public:
    UpDown(HWND window, const CREATESTRUCTW*) : CommonControl(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE: {
                LRESULT r = CommonControl::Handle(message, wParam, lParam);
                // Takes the sibling just before this window in the z-order, so the intended buddy
                // has to be created first.
                if (Style() & UDS_AUTOBUDDY) SetBuddy(GetWindow(window_, GW_HWNDPREV));
                return r;
            }
            case UDM_SETRANGE:
                // The low word carries the upper end and the high word the lower end. The casts to
                // short keep the sign: 0xFFFF becomes -1.
                low_ = static_cast<short>(HIWORD(lParam));
                high_ = static_cast<short>(LOWORD(lParam));
                return 0;
            case UDM_GETRANGE:
                return MAKELRESULT(static_cast<WORD>(high_), static_cast<WORD>(low_));
            case UDM_SETRANGE32:
                low_ = static_cast<int>(wParam);
                high_ = static_cast<int>(lParam);
                return 0;
            case UDM_GETRANGE32:
                if (wParam) *reinterpret_cast<int*>(wParam) = low_;
                if (lParam) *reinterpret_cast<int*>(lParam) = high_;
                return 0;
            case UDM_SETPOS:
            case UDM_SETPOS32: {
                int old = pos_;
                // Out-of-range values are pulled to the nearer end: with the initial range, 150
                // becomes 100. Unlike Step, this sends the parent neither UDN_DELTAPOS nor a
                // scroll message.
                pos_ = Clamp(message == UDM_SETPOS ? static_cast<short>(LOWORD(lParam)) : static_cast<int>(lParam));
                ShowInBuddy();
                return old;
            }
            case UDM_GETPOS: {
                // The user may have typed since the last step, so the text is read first. If it is
                // unusable, the low word is the last good position and the high word is 1.
                bool ok = ReadBuddy();
                return MAKELRESULT(static_cast<WORD>(pos_), ok ? 0 : 1);
            }
            case UDM_GETPOS32: {
                bool ok = ReadBuddy();
                if (lParam) *reinterpret_cast<BOOL*>(lParam) = !ok;
                return pos_;
            }
            case UDM_SETBUDDY: {
                HWND old = buddy_;
                SetBuddy(reinterpret_cast<HWND>(wParam));
                return reinterpret_cast<LRESULT>(old);
            }
            case UDM_GETBUDDY:
                return reinterpret_cast<LRESULT>(buddy_);
            case UDM_SETBASE: {
                // Zero reports a refused base; a successful change returns the old base, which is
                // 10 or 16.
                if (wParam != 10 && wParam != 16) return 0;
                int old = base_;
                base_ = static_cast<int>(wParam);
                ShowInBuddy();
                return old;
            }
            case UDM_GETBASE:
                return base_;
            case UDM_SETACCEL:
                return TRUE;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {  // each of quick clicks steps once
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                RECT client;
                GetClientRect(window_, &client);
                // With UDS_HORZ the right half steps up, otherwise the upper half does. In a
                // control 32 wide, x = 16 steps up and x = 15 steps down.
                bool up = (Style() & UDS_HORZ) ? p.x >= client.right / 2 : p.y < client.bottom / 2;
                pressed_ = up ? 1 : 2;
                Redraw();
                Step(up ? 1 : -1);
                // With the capture, the button's release arrives here even outside the control, so
                // the arrow does not stay drawn as pushed.
                SetCapture(window_);
                return 0;
            }
            case WM_LBUTTONUP:
                if (GetCapture() == window_) ReleaseCapture();
                pressed_ = 0;
                Redraw();
                return 0;
            case WM_KEYDOWN:
                if (wParam == VK_UP || wParam == VK_RIGHT) Step(1);
                else if (wParam == VK_DOWN || wParam == VK_LEFT) Step(-1);
                return 0;
            default:
                return CommonControl::Handle(message, wParam, lParam);
        }
    }

private:
    // The ends may be reversed, as they are initially, and std::clamp needs them in ascending
    // order.
    int Clamp(int pos) const { return std::clamp(pos, std::min(low_, high_), std::max(low_, high_)); }

    // The buddy's text as the position; false when it is no number in the range.
    bool ReadBuddy() {
        // With no text to consult, the stored position counts as valid.
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return true;
        char16_t text[64] = {};
        GetWindowTextW(buddy_, text, 64);
        // Commas, spaces and non-ASCII characters are dropped, so "1,234" reads as 1234.
        std::string digits;
        for (char16_t* c = text; *c; ++c)
            if (*c != u',' && *c != u' ' && *c < 128) digits.push_back(static_cast<char>(*c));
        // strtol would turn an empty string into 0 without complaint.
        if (digits.empty()) return false;
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, base_);
        // Leftover characters refuse the whole text: "12a" fails in base 10. On failure pos_ keeps
        // its earlier value.
        if (*end || value < std::min(low_, high_) || value > std::max(low_, high_)) return false;
        pos_ = static_cast<int>(value);
        return true;
    }

    void ShowInBuddy() {
        if (!buddy_ || !(Style() & UDS_SETBUDDYINT)) return;
        char text[32];
        if (base_ == 16) std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(pos_));
        else std::snprintf(text, sizeof text, "%d", pos_);
        SetWindowTextA(buddy_, text);
    }

    void SetBuddy(HWND buddy) {
        buddy_ = buddy;
        if (!buddy_) return;
        if (Style() & UDS_ARROWKEYS) HookBuddy(buddy_, window_);
        if (Style() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT)) {
            RECT r;
            GetWindowRect(buddy_, &r);
            // SetWindowPos places a child in its parent's client coordinates, while GetWindowRect
            // gives screen coordinates.
            MapWindowPoints(nullptr, GetParent(buddy_), reinterpret_cast<POINT*>(&r), 2);
            RECT mine;
            GetWindowRect(window_, &mine);
            int width = mine.right - mine.left;
            if (width <= 0) width = GetSystemMetrics(SM_CXVSCROLL);
            // The up-down takes its width out of the buddy's. For a buddy from 10 to 110 and a
            // width of 16, right alignment leaves the buddy 84 wide and puts the up-down at 94;
            // left alignment moves the buddy to 26 and puts the up-down at 10.
            int x = (Style() & UDS_ALIGNRIGHT) ? r.right - width : r.left;
            if (Style() & UDS_ALIGNRIGHT) SetWindowPos(buddy_, nullptr, 0, 0, r.right - r.left - width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
            else SetWindowPos(buddy_, nullptr, r.left + width, r.top, r.right - r.left - width, r.bottom - r.top, SWP_NOZORDER);
            SetWindowPos(window_, nullptr, x, r.top, width, r.bottom - r.top, SWP_NOZORDER);
        }
        ShowInBuddy();
    }

    void Step(int direction) {
        // The result is ignored on purpose of stepping from the last good position when the text
        // is unusable.
        ReadBuddy();
        // Up means towards high_. In the initial range of 100 to 0, an up step therefore takes 5
        // to 4.
        if (low_ > high_) direction = -direction;
        NMUPDOWN note{};
        note.iPos = pos_;
        note.iDelta = direction;
        if (SendNotify(&note.hdr, UDN_DELTAPOS)) return;
        // The delta is read back from the record, so the parent can change the step size while
        // answering; a change to iPos has no effect.
        int next = pos_ + note.iDelta;
        int lo = std::min(low_, high_), hi = std::max(low_, high_);
        if (next < lo || next > hi) {
            // Wrapping jumps to the opposite end and drops the excess: in 0 to 10, a step of 5
            // from 9 gives 0, not 3.
            if (!(Style() & UDS_WRAP)) next = std::clamp(next, lo, hi);
            else next = next < lo ? hi : lo;
        }
        // At the end of the range without UDS_WRAP nothing moves, so the parent gets no scroll
        // message.
        if (next == pos_) return;
        pos_ = next;
        // The buddy is updated first, so a parent that reads it while handling the scroll message
        // finds the new position. That message carries only the low 16 bits; UDM_GETPOS32 gives
        // the full value.
        ShowInBuddy();
        HWND parent = GetParent(window_);
        if (parent)
            SendMessageW(parent, (Style() & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL,
                         MAKEWPARAM(SB_THUMBPOSITION, static_cast<WORD>(pos_)), reinterpret_cast<LPARAM>(window_));
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        bool horizontal = Style() & UDS_HORZ;
        RECT first = client, second = client;
        if (horizontal) first.right = second.left = client.right / 2;
        else first.bottom = second.top = client.bottom / 2;
        UINT a = horizontal ? DFCS_SCROLLLEFT : DFCS_SCROLLUP, b = horizontal ? DFCS_SCROLLRIGHT : DFCS_SCROLLDOWN;
        bool enabled = IsWindowEnabled(window_);
        // pressed_ records the step's direction, not the half: up is the first half when vertical
        // but the second when horizontal, hence the swapped numbers.
        DrawFrameControl(dc, &first, DFC_SCROLL, a | (pressed_ == (horizontal ? 2 : 1) ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
        DrawFrameControl(dc, &second, DFC_SCROLL, b | (pressed_ == (horizontal ? 1 : 2) ? DFCS_PUSHED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    }

    int low_ = 100;  // a new control counts down from 100 to 0, as the platform's does
    int high_ = 0;
    int pos_ = 0;
    int base_ = 10;
    // 0 for neither arrow, 1 for the one that steps up, 2 for the one that steps down.
    int pressed_ = 0;
    HWND buddy_ = nullptr;
};

}  // namespace

void RegisterUpDown() { RegisterControlClass(u"msctls_updown32", ControlProc<UpDown>); }

}  // namespace orv::controls
