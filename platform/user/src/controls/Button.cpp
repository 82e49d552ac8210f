// The button control: push and default push buttons, check boxes (two and three states),
// radio buttons, group boxes and owner-drawn buttons. A push button may carry an icon: alone
// and centred (BS_ICON), or left of its text.
#include <win/gdidraw.h>
#include "ControlSupport.h"
#include "Icons.h"

namespace orv::controls {
namespace {

// Runs and draws the button kinds from one window procedure, reading the type bits of the window
// style at each use, so a changed style applies from the next message on. Mouse, space bar and
// BM_CLICK input end in Click, which updates the automatic kinds and then notifies the parent.
// SetPushed and SetCheck change the state and redraw only on a real change, and Paint builds the
// picture from that state. A mouse press holds the capture and sets tracking_; a press of the
// space bar sets pushed_ alone, and the two are cancelled in different places.
class Button : public Control {
public:
    Button(HWND window, const CREATESTRUCTW*) : Control(window) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_GETDLGCODE:
                return DialogCode();
            case BM_GETCHECK:
                return check_;
            case BM_SETCHECK:
                SetCheck(static_cast<int>(wParam));
                return 0;
            case BM_GETSTATE:
                // The check state fills the low bits and the flags sit above it: a checked button
                // held down with the focus gives 1 | 4 | 8 = 13.
                return check_ | (pushed_ ? BST_PUSHED : 0) | (GetFocus() == window_ ? BST_FOCUS : 0);
            case BM_SETSTATE:
                SetPushed(wParam != 0);
                return 0;
            case BM_SETSTYLE:
                // Only the low word, which holds the button styles, is replaced. The high word
                // keeps window styles such as WS_GROUP and WS_TABSTOP, on which the radio group
                // code depends.
                SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>((Style() & ~0xFFFFu) | (wParam & 0xFFFF)));
                if (LOWORD(lParam)) Redraw();
                return 0;
            case BM_SETIMAGE: {
                if (wParam != IMAGE_ICON) return 0;
                HANDLE old = icon_;
                // The former icon goes back to the caller. Nothing in this class destroys an icon,
                // so its lifetime stays with whoever set it.
                icon_ = reinterpret_cast<HICON>(lParam);
                Redraw();
                return reinterpret_cast<LRESULT>(old);
            }
            case BM_GETIMAGE:
                return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon_) : 0;
            case BM_CLICK:
                if (IsWindowEnabled(window_)) Click();
                return 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                if (Type() == BS_GROUPBOX) return 0;
                // Only kinds that report double clicks stop here. For the others the second press
                // is an ordinary one, so two fast clicks on a plain check box toggle it twice.
                if (message == WM_LBUTTONDBLCLK && (Style() & BS_NOTIFY || IsRadio() || Type() == BS_OWNERDRAW)) {
                    Notify(BN_DOUBLECLICKED);
                    return 0;
                }
                SetFocus(window_);
                // The capture keeps mouse messages coming after the pointer leaves the button, so
                // the release is seen wherever it happens.
                SetCapture(window_);
                tracking_ = true;
                SetPushed(true);
                return 0;
            case WM_MOUSEMOVE:
                // While the mouse button is held, the face pops up when the pointer leaves and
                // sinks again when it returns.
                if (tracking_) SetPushed(Inside(lParam));
                return 0;
            case WM_LBUTTONUP: {
                if (!tracking_) return 0;
                // Decided before SetPushed(false) below clears pushed_, which would make the
                // answer false every time.
                bool click = pushed_ && Inside(lParam);
                // Cleared before ReleaseCapture, which raises WM_CAPTURECHANGED: that handler then
                // finds no press left to cancel.
                tracking_ = false;
                SetPushed(false);
                ReleaseCapture();
                // Comes last, so a parent that reacts to BN_CLICKED, perhaps by opening a dialog,
                // finds the button released and the capture free.
                if (click) Click();
                return 0;
            }
            case WM_CAPTURECHANGED:
                // Another window took the capture in mid-press: the press is dropped without a
                // click.
                if (tracking_) {
                    tracking_ = false;
                    SetPushed(false);
                }
                return 0;
            case WM_KEYDOWN:
                if (wParam == VK_SPACE && Type() != BS_GROUPBOX) {
                    // Auto-repeat sends this again and again while the key is held; SetPushed
                    // ignores the repeats.
                    SetPushed(true);
                    return 0;
                }
                return Default(message, wParam, lParam);
            case WM_KEYUP:
                // The click needs a press that is still in force. If the key went down in another
                // window, or the focus left in between, pushed_ is false and nothing is clicked.
                if (wParam == VK_SPACE && pushed_) {
                    SetPushed(false);
                    Click();
                    return 0;
                }
                return Default(message, wParam, lParam);
            case WM_SETFOCUS:
                Redraw();
                if (Style() & BS_NOTIFY) Notify(BN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS:
                // Cancels a press of the space bar, whose key-up will now go elsewhere. A mouse
                // press is left alone, as its capture still brings the release here.
                if (pushed_ && !tracking_) SetPushed(false);
                // A push button that was the default only while it had the focus gives the
                // frame back: the dialog draws it where Enter presses now.
                if (Type() == BS_DEFPUSHBUTTON)
                    if (HWND dialog = GetParent(window_)) {
                        const LRESULT id = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                        // If the dialog names this very button, it is the real default and keeps
                        // its frame.
                        if (HIWORD(id) == DC_HASDEFID && LOWORD(id) != Id())
                            SendMessageW(dialog, DM_SETDEFID, LOWORD(id), 0);
                    }
                Redraw();
                if (Style() & BS_NOTIFY) Notify(BN_KILLFOCUS);
                return 0;
            case WM_NCHITTEST:
                // Mouse input passes through a group box to what lies beneath it, so the controls
                // it surrounds can be clicked.
                return Type() == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    DWORD Type() const { return Style() & BS_TYPEMASK; }
    bool IsRadio() const { return Type() == BS_RADIOBUTTON || Type() == BS_AUTORADIOBUTTON; }
    bool IsCheck() const {
        DWORD t = Type();
        return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
    }
    bool IsPush() const { return Type() == BS_PUSHBUTTON || Type() == BS_DEFPUSHBUTTON; }

    // Tells the dialog manager how to treat the button. CheckInGroup also relies on this answer,
    // asking its siblings for DLGC_RADIOBUTTON, so the radio kinds must keep that flag.
    LRESULT DialogCode() const {
        switch (Type()) {
            case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
            case BS_GROUPBOX: return DLGC_STATIC;
            default: return DLGC_BUTTON;
        }
    }

    // Takes client coordinates. They are read as signed values because a captured pointer can be
    // left of or above the button. The right and bottom edges are outside: at a width of 80, x =
    // 79 is in and x = 80 is not.
    bool Inside(LPARAM lParam) const {
        RECT r;
        GetClientRect(window_, &r);
        return PtInRect(&r, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    }

    // Kinds without a check mark ignore the call, so check_ stays BST_UNCHECKED for a button that
    // has been a push button throughout.
    void SetCheck(int check) {
        if (!IsCheck() && !IsRadio()) return;
        // A two-state button has no third state to show, so a request for it becomes a plain
        // check.
        if (check == BST_INDETERMINATE && Type() != BS_3STATE && Type() != BS_AUTO3STATE) check = BST_CHECKED;
        check &= 3;
        if (check_ == check) return;
        check_ = check;
        // A checked radio button is in the tab order; an unchecked one of a group is not.
        if (IsRadio()) {
            DWORD style = Style();
            SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>(check ? style | WS_TABSTOP : style & ~WS_TABSTOP));
        }
        Redraw();
    }

    void SetPushed(bool on) {
        if (pushed_ == on) return;
        pushed_ = on;
        Redraw();
    }

    // What a click does: the automatic kinds change their state first, then the parent
    // hears BN_CLICKED.
    void Click() {
        // The three-state kind steps 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
        // Kinds that are not automatic keep their state, and the parent must set it on BN_CLICKED.
        switch (Type()) {
            case BS_AUTOCHECKBOX: SetCheck(check_ ? BST_UNCHECKED : BST_CHECKED); break;
            case BS_AUTO3STATE: SetCheck((check_ + 1) % 3); break;
            case BS_AUTORADIOBUTTON: CheckInGroup(); break;
            default: break;
        }
        Notify(BN_CLICKED);
    }

    // Checks this automatic radio button and clears the others of its group.
    void CheckInGroup() {
        HWND parent = GetParent(window_);
        SetCheck(BST_CHECKED);
        if (!parent) return;
        HWND first = window_;
        // The group starts at the nearest sibling at or before this one with WS_GROUP.
        while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP)) {
            HWND previous = GetWindow(first, GW_HWNDPREV);
            // With no WS_GROUP before this button, the group starts at the first sibling.
            if (!previous) break;
            first = previous;
        }
        for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
            // The next WS_GROUP opens another group. The first window is exempt, as its own flag
            // marks the start of this one.
            if (w != first && (GetWindowLongW(w, GWL_STYLE) & WS_GROUP)) break;
            if (w == window_) continue;
            // The style bits alone are not enough: a sibling of another class may have the same
            // low bits with another meaning, so it must also answer as a radio button. Clearing it
            // through BM_SETCHECK also takes it out of the tab order.
            if (SendMessageW(w, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON &&
                (GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        HBRUSH background = ParentColours(dc, IsPush() ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
        HGDIOBJ oldFont = SelectObject(dc, Font());
        bool enabled = IsWindowEnabled(window_);
        bool focused = GetFocus() == window_;
        std::u16string text = Text();

        if (Type() == BS_OWNERDRAW) {
            // The parent does the drawing. It is asked for the entire button each time, with the
            // pushed, focus and disabled states passed as flags.
            DRAWITEMSTRUCT item{ODT_BUTTON, static_cast<UINT>(Id()), 0, ODA_DRAWENTIRE,
                                (pushed_ ? ODS_SELECTED : 0u) | (focused ? ODS_FOCUS : 0u) | (enabled ? 0u : ODS_DISABLED),
                                window_, dc, client, 0};
            SendMessageW(GetParent(window_), WM_DRAWITEM, static_cast<WPARAM>(Id()), reinterpret_cast<LPARAM>(&item));
        } else if (Type() == BS_GROUPBOX) {
            FillRect(dc, &client, background);
            int h = TextHeight(dc);
            RECT frame = client;
            // The top line runs through the middle of the caption: with text 16 high the frame
            // starts 8 down.
            frame.top += h / 2;
            DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
            if (!text.empty()) {
                RECT label{client.left + 8, client.top, client.right - 8, client.top + h};
                // This pass only measures, shrinking the rectangle to the text. The background is
                // then cleared 2 pixels wider on each side, so the etched line stops short of the
                // letters.
                DrawLabel(dc, text, &label, DT_SINGLELINE | DT_LEFT | DT_CALCRECT, false);
                InflateRect(&label, 2, 0);
                FillRect(dc, &label, background);
                InflateRect(&label, -2, 0);
                DrawLabel(dc, text, &label, DT_SINGLELINE | DT_LEFT, !enabled);
            }
        } else if (IsPush() || (Style() & BS_PUSHLIKE)) {
            RECT face = client;
            bool isDefault = Type() == BS_DEFPUSHBUTTON;
            if (isDefault) {
                FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
                // The face shrinks by one pixel on each side so that it does not cover the default
                // frame.
                InflateRect(&face, -1, -1);
            }
            // A push-like check box or radio button stays sunken while checked, even when nobody
            // is pressing it.
            DrawFrameControl(dc, &face, DFC_BUTTON,
                             DFCS_BUTTONPUSH | (pushed_ || check_ == BST_CHECKED ? DFCS_PUSHED : 0));
            RECT label = face;
            // The label or icon moves with the face, but only during a press, not for a button
            // that is merely checked.
            if (pushed_) OffsetRect(&label, 1, 1);
            if (icon_) DrawIconAndLabel(dc, text, label, enabled);
            else DrawLabel(dc, text, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER, !enabled);
            if (focused) {
                RECT focus = face;
                InflateRect(&focus, -4, -4);
                DrawFocusRect(dc, &focus);
            }
        } else {
            FillRect(dc, &client, background);
            int box = 13;
            // The mark is centred vertically: in a client area 20 high it runs from (20 - 13) / 2
            // = 3 to 16.
            RECT mark{client.left, (client.top + client.bottom - box) / 2, client.left + box, 0};
            mark.bottom = mark.top + box;
            RECT label{client.left + box + 4, client.top, client.right, client.bottom};
            if (Style() & BS_LEFTTEXT) {
                // Mirrors the layout: at a width of 100 the mark covers 87 to 100 and the text
                // ends at 83, keeping the gap of 4.
                OffsetRect(&mark, client.right - box - mark.left, 0);
                label = RECT{client.left, client.top, client.right - box - 4, client.bottom};
            }
            UINT state = IsRadio() ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
            if (check_ == BST_CHECKED) state |= DFCS_CHECKED;
            // The third state is shown as a greyed check mark, even when the button is enabled.
            if (check_ == BST_INDETERMINATE) state |= DFCS_CHECKED | DFCS_INACTIVE;
            if (!enabled) state |= DFCS_INACTIVE;
            if (pushed_) state |= DFCS_PUSHED;
            DrawFrameControl(dc, &mark, DFC_BUTTON, state);
            UINT format = DT_SINGLELINE | DT_VCENTER | ((Style() & BS_MULTILINE) ? DT_WORDBREAK : 0);
            DrawLabel(dc, text, &label, format, !enabled);
            if (focused && !text.empty()) {
                RECT focus = label;
                DrawLabel(dc, text, &focus, format | DT_CALCRECT, false);
                int h = focus.bottom - focus.top;
                // Measuring leaves the rectangle at the top of the label, so it is centred again
                // to match the text, with a pixel to spare above and below. For text 16 high in a
                // label from 0 to 20 it runs from 1 to 19.
                focus.top = (label.top + label.bottom - h) / 2 - 1;
                focus.bottom = focus.top + h + 2;
                InflateRect(&focus, 1, 0);
                DrawFocusRect(dc, &focus);
            }
        }
        SelectObject(dc, oldFont);
    }

    // The icon centred in `area`, or with the text beside it and the two centred together; the
    // text of an icon-only button still gives its mnemonic.
    void DrawIconAndLabel(HDC dc, const std::u16string& text, RECT area, bool enabled) {
        constexpr int kGap = 4;
        const SIZE icon = orv::user::IconSize(icon_);
        const bool withText = !(Style() & BS_ICON) && !text.empty();
        RECT measured = area;
        if (withText) DrawLabel(dc, text, &measured, DT_SINGLELINE | DT_CALCRECT, false);
        const int textWidth = withText ? measured.right - measured.left : 0;
        const int width = icon.cx + (withText ? kGap + textWidth : 0);
        // With an area 100 wide from 0, an icon of 16 and text of 40, the width is 16 + 4 + 40 =
        // 60. The icon then starts at 20 and the text at 40.
        const int x = (area.left + area.right - width) / 2, y = (area.top + area.bottom - icon.cy) / 2;
        // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, which is
        // what the centring above assumes.
        if (enabled) DrawIconEx(dc, x, y, icon_, 0, 0, 0, nullptr, DI_NORMAL);
        else orv::user::DrawIconGreyed(dc, x, y, icon_);
        if (!withText) return;
        RECT label{x + icon.cx + kGap, area.top, area.right, area.bottom};
        DrawLabel(dc, text, &label, DT_SINGLELINE | DT_LEFT | DT_VCENTER, !enabled);
    }

    // One of the BST_ check values; changed only through SetCheck.
    int check_ = BST_UNCHECKED;
    HICON icon_ = nullptr;
    // The button looks pressed now. During a mouse press this follows the pointer, while tracking_
    // stays true until the release or the loss of the capture.
    bool pushed_ = false;
    bool tracking_ = false;
};

}  // namespace

void RegisterButton() { RegisterControlClass(u"Button", ControlProc<Button>); }

}  // namespace orv::controls
