// The combo box: a drop-down (an edit field over a list) or a drop-down list (a closed
// field showing the selection). The items live in the list, a "ComboLBox" popup that is
// shown below the box while it is dropped down.
#include <win/gdidraw.h>
#include "ControlSupport.h"

#include <algorithm>

namespace orv::controls {
namespace {

// Joins a field, an arrow button and a popup list into one control. CB_ messages are mostly passed
// on to the list, which owns the items and the selection; ShowSelection then copies the selected
// text into the box and the edit field. Mouse and keyboard input goes through Drop, Close and
// Choose, which also tell the parent. Drop records the selection so that a cancelling Close can
// put it back. WM_CREATE must make the list before any other message needs it.
constexpr int kEditId = 1001;

// edit_ tells the two kinds apart at run time: when it is null, the box itself takes the keys,
// holds the text and paints the field.
class ComboBox : public Control {
public:
    ComboBox(HWND window, const CREATESTRUCTW* create) : Control(window), droppedHeight_(create->cy) {}

    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE: {
                DWORD style = Style();
                // The scroll bars a template asks for belong to the list, not to the box.
                if (style & (WS_VSCROLL | WS_HSCROLL)) {
                    // SWP_FRAMECHANGED below makes the system work out the frame again; without it
                    // the client area would still leave room for the removed bars.
                    SetWindowLongW(window_, GWL_STYLE, static_cast<LONG>(style & ~(WS_VSCROLL | WS_HSCROLL)));
                    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                }
                DWORD listStyle = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY;
                if (style & CBS_SORT) listStyle |= LBS_SORT;
                // The list is a popup owned by the box, not a child, so it can extend beyond the
                // box and its parent. Its starting size is a placeholder: Drop sets the real one
                // each time it opens.
                list_ = CreateWindowExW(WS_EX_TOOLWINDOW, u"ComboLBox", u"", listStyle, 0, 0, 10, 10, window_, nullptr,
                                        nullptr, window_);
                // Nothing works without the list, so -1 makes the creation of the box fail.
                if (!list_) return -1;
                if (Type() != CBS_DROPDOWNLIST) {
                    edit_ = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 10, 10,
                                            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr,
                                            nullptr);
                }
                Layout();
                return 0;
            }
            case WM_DESTROY:
                // The list is destroyed here by hand because it is not a child. The edit field is
                // one and goes with the box.
                if (list_) DestroyWindow(list_);
                list_ = nullptr;
                return Default(message, wParam, lParam);
            case WM_SETFONT:
                if (edit_) SendMessageW(edit_, WM_SETFONT, wParam, lParam);
                SendMessageW(list_, WM_SETFONT, wParam, 0);
                Control::Handle(message, wParam, lParam);
                // Runs after the base class has handled the font, since the height of the box is
                // measured from it.
                Layout();
                return 0;
            case WM_SIZE:
                // Only the edit field is fitted here. Calling Layout instead would set the size of
                // the box from within its own size message.
                LayoutEdit();
                return 0;
            case CB_ADDSTRING: return List(LB_ADDSTRING, wParam, lParam);
            case CB_INSERTSTRING: return List(LB_INSERTSTRING, wParam, lParam);
            case CB_DELETESTRING: {
                LRESULT left = List(LB_DELETESTRING, wParam, lParam);
                // The deleted item may have been the selected one, so the shown text is read again
                // from the list.
                ShowSelection();
                return left;
            }
            case CB_RESETCONTENT:
                List(LB_RESETCONTENT, 0, 0);
                ShowSelection();
                return CB_OKAY;
            case CB_GETCOUNT: return List(LB_GETCOUNT, 0, 0);
            case CB_GETLBTEXT: return List(LB_GETTEXT, wParam, lParam);
            case CB_GETLBTEXTLEN: return List(LB_GETTEXTLEN, wParam, 0);
            case CB_GETITEMDATA: return List(LB_GETITEMDATA, wParam, 0);
            case CB_SETITEMDATA: return List(LB_SETITEMDATA, wParam, lParam);
            case CB_FINDSTRING: return List(LB_FINDSTRING, wParam, lParam);
            case CB_FINDSTRINGEXACT: return List(LB_FINDSTRINGEXACT, wParam, lParam);
            case CB_GETITEMHEIGHT: return List(LB_GETITEMHEIGHT, 0, 0);
            case CB_SETITEMHEIGHT: return List(LB_SETITEMHEIGHT, 0, lParam);
            case CB_GETCURSEL: return List(LB_GETCURSEL, 0, 0);
            case CB_SETCURSEL: {
                // A selection made by the program is shown but not announced: CBN_SELCHANGE is
                // kept for choices of the user.
                LRESULT result = List(LB_SETCURSEL, wParam, 0);
                ShowSelection();
                return result;
            }
            case CB_SELECTSTRING: {
                LRESULT found = List(LB_FINDSTRING, wParam, lParam);
                if (found != CB_ERR) {
                    List(LB_SETCURSEL, static_cast<WPARAM>(found), 0);
                    ShowSelection();
                }
                return found;
            }
            case CB_SHOWDROPDOWN:
                Drop(wParam != 0);
                return TRUE;
            case CB_GETDROPPEDSTATE:
                return dropped_;
            case CB_GETDROPPEDCONTROLRECT: {
                if (auto* r = reinterpret_cast<RECT*>(lParam)) {
                    GetWindowRect(window_, r);
                    // Reports the box and its open list together, using the full height given at
                    // creation, even if Drop would show a shorter list.
                    r->bottom = r->top + droppedHeight_;
                }
                return TRUE;
            }
            case CB_GETDROPPEDWIDTH: {
                RECT r;
                GetWindowRect(window_, &r);
                // Zero means that no width was set, and the list is then as wide as the box.
                return droppedWidth_ ? droppedWidth_ : r.right - r.left;
            }
            case CB_SETDROPPEDWIDTH:
                droppedWidth_ = static_cast<int>(wParam);
                return droppedWidth_;
            case CB_LIMITTEXT:
                if (edit_) SendMessageW(edit_, EM_LIMITTEXT, wParam, 0);
                return TRUE;
            case CB_GETEDITSEL:
                return edit_ ? SendMessageW(edit_, EM_GETSEL, wParam, lParam) : CB_ERR;
            case CB_SETEDITSEL:
                // Both halves are widened as signed numbers so that -1 keeps its meaning: a low
                // word of 0 and a high word of 0xFFFF become 0 and -1, which selects the whole
                // text.
                return edit_ ? (SendMessageW(edit_, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                                             static_cast<LPARAM>(static_cast<short>(HIWORD(lParam)))),
                                TRUE)
                             : CB_ERR;
            case WM_SETTEXT:
                if (edit_) SendMessageW(edit_, WM_SETTEXT, wParam, lParam);
                return Default(message, wParam, lParam);
            case WM_GETTEXT:
            case WM_GETTEXTLENGTH:
                // The edit field holds what the user typed, which may match no item; the window
                // text of the box does not follow the typing.
                if (edit_) return SendMessageW(edit_, message, wParam, lParam);
                return Default(message, wParam, lParam);
            case WM_COMMAND:
                FromChild(HIWORD(wParam), reinterpret_cast<HWND>(lParam));
                return 0;
            case WM_GETDLGCODE: {
                LRESULT code = DLGC_WANTARROWS | DLGC_WANTCHARS;
                auto* msg = reinterpret_cast<const MSG*>(lParam);
                // While the list is open, Enter and Escape must reach Key to close it. Unclaimed,
                // the dialog would use them for its default or cancel button. The message pointer
                // may be null when only the general code is asked for.
                if (dropped_ && msg && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE))
                    code |= DLGC_WANTMESSAGE;
                return code;
            }
            case WM_SETFOCUS:
                if (edit_) {
                    // Moving the focus on sends this box a WM_KILLFOCUS that names edit_, which
                    // the handler below ignores because the focus stays within the control.
                    SetFocus(edit_);
                    SendMessageW(edit_, EM_SETSEL, 0, -1);
                }
                Redraw();
                Notify(CBN_SETFOCUS);
                return 0;
            case WM_KILLFOCUS: {
                HWND to = reinterpret_cast<HWND>(wParam);
                if (to == edit_ || to == list_) return 0;
                // Leaving the box with the list open counts as a cancel, so the selection from
                // before the drop returns.
                if (dropped_) Close(false);
                Redraw();
                Notify(CBN_KILLFOCUS);
                return 0;
            }
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:  // a click soon after the one that opened and closed the list opens it
                SetFocus(edit_ ? edit_ : window_);
                Drop(!dropped_);
                return 0;
            case WM_KEYDOWN:
                return Key(static_cast<UINT>(wParam)) ? 0 : Default(message, wParam, lParam);
            case WM_SYSKEYDOWN:
                if (wParam == VK_DOWN || wParam == VK_UP) {
                    Drop(!dropped_);
                    return 0;
                }
                return Default(message, wParam, lParam);
            case WM_CHAR:
                if (Type() == CBS_DROPDOWNLIST && wParam >= 0x20) {
                    char16_t text[2] = {static_cast<char16_t>(wParam), 0};
                    // The search starts after the current item, so pressing the same letter again
                    // steps through the items that begin with it. With no selection the index is
                    // -1 and the search covers the list from the top.
                    LRESULT found = List(LB_FINDSTRING, static_cast<WPARAM>(List(LB_GETCURSEL, 0, 0)),
                                         reinterpret_cast<LPARAM>(text));
                    if (found != CB_ERR) Choose(static_cast<int>(found));
                }
                return 0;
            default:
                return Control::Handle(message, wParam, lParam);
        }
    }

private:
    // The low two bits hold the kind. Anything but CBS_DROPDOWNLIST gets an edit field.
    DWORD Type() const { return Style() & 3; }
    LRESULT List(UINT message, WPARAM wParam, LPARAM lParam) const { return SendMessageW(list_, message, wParam, lParam); }

    // Height of the closed box: one line of text in the current font plus 8 for border and
    // margins, so 24 for text 16 high.
    int FieldHeight() const {
        HDC dc = GetDC(window_);
        HGDIOBJ old = SelectObject(dc, Font());
        int h = TextHeight(dc);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        return h + 8;
    }

    // The closed box is one field high; the height it was made with is the dropped extent.
    void Layout() {
        // The width is kept and only the height changes. droppedHeight_ is not touched, so the
        // extent for the open list survives the shrinking.
        RECT r;
        GetWindowRect(window_, &r);
        SetWindowPos(window_, nullptr, 0, 0, r.right - r.left, FieldHeight(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        LayoutEdit();
    }

    void LayoutEdit() {
        if (!edit_) return;
        RECT client;
        GetClientRect(window_, &client);
        int button = GetSystemMetrics(SM_CXVSCROLL);
        // Leaves 3 pixels on each side and room for the arrow button: a client area of 120 by 24
        // with a button 17 wide gives a field of 97 by 18. A very small box gives 0 rather than a
        // negative size.
        MoveWindow(edit_, 3, 3, std::max(0, static_cast<int>(client.right) - button - 6),
                   std::max(0, static_cast<int>(client.bottom) - 6), TRUE);
    }

    // Copies the selection of the list into the visible text. With nothing selected the text
    // becomes empty, which also clears what was typed in the edit field.
    void ShowSelection() {
        int current = static_cast<int>(List(LB_GETCURSEL, 0, 0));
        std::u16string text;
        if (current >= 0) {
            // LB_GETTEXT writes a terminating null as well, so the buffer gets one extra place,
            // removed afterwards: "abc" needs 4 and ends up as 3.
            text.resize(static_cast<size_t>(List(LB_GETTEXTLEN, static_cast<WPARAM>(current), 0)) + 1);
            List(LB_GETTEXT, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(text.data()));
            text.resize(text.size() - 1);
        }
        if (edit_) {
            SendMessageW(edit_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
            SendMessageW(edit_, EM_SETSEL, 0, -1);
        }
        // Goes straight to the default handling, as the WM_SETTEXT case of this class would send
        // the text to the edit field a second time.
        Default(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        Redraw();
    }

    // The user chose an item: shown at once, and the parent hears of it.
    void Choose(int index) {
        // With the list closed, choosing the current item again is no change and the parent is not
        // told.
        if (index == static_cast<int>(List(LB_GETCURSEL, 0, 0)) && !dropped_) return;
        List(LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        ShowSelection();
        Notify(CBN_SELCHANGE);
    }

    // Returns true when the key is used up. Choosing with the arrow keys works with the list open
    // or closed and leaves it as it is.
    bool Key(UINT vk) {
        if (vk == VK_F4) {
            Drop(!dropped_);
            return true;
        }
        if (dropped_ && (vk == VK_RETURN || vk == VK_ESCAPE)) {
            Close(vk == VK_RETURN);
            return true;
        }
        int count = static_cast<int>(List(LB_GETCOUNT, 0, 0));
        int current = static_cast<int>(List(LB_GETCURSEL, 0, 0));
        int next;
        switch (vk) {
            case VK_UP: next = current - 1; break;
            case VK_DOWN: next = current + 1; break;
            case VK_HOME: next = 0; break;
            case VK_END: next = count - 1; break;
            case VK_PRIOR: next = current - 8; break;
            case VK_NEXT: next = current + 8; break;
            default: return false;
        }
        // Must come before the clamp, whose upper bound would be -1 for an empty list, below its
        // lower bound.
        if (count == 0) return true;
        // With nothing selected, whichever key it was picks the first item. Otherwise the ends
        // hold: in a list of 10, page down from item 5 asks for 13 and gets 9.
        next = std::clamp(current < 0 ? 0 : next, 0, count - 1);
        if (next != current) Choose(next);
        return true;
    }

    void Drop(bool on) {
        if (on == dropped_) return;
        if (!on) {
            // Closing by a second click on the box, by F4 or by CB_SHOWDROPDOWN keeps the current
            // selection.
            Close(true);
            return;
        }
        // Sent before anything is measured, so a parent that fills the list on this notice gets it
        // sized for the new items.
        Notify(CBN_DROPDOWN);
        RECT r;
        GetWindowRect(window_, &r);
        int width = droppedWidth_ ? droppedWidth_ : r.right - r.left;
        // As long as its items, within the height the box was made with, and one item at least:
        // whole items only, inside its border, none cut at the foot.
        const int item = std::max(1, static_cast<int>(List(LB_GETITEMHEIGHT, 0, 0)));
        // An empty list still counts as one row, which also keeps the bounds of the clamp below in
        // order.
        const int items = std::max(1, static_cast<int>(List(LB_GETCOUNT, 0, 0)));
        // For a creation height of 120 and a box of 24, the room is 120 - 24 - 2 = 94. Items 16
        // high then give 5 whole rows and a list of 5 * 16 + 2 = 82, the 2 being the border.
        const int room = droppedHeight_ - (r.bottom - r.top) - 2;
        const int rows = std::clamp(room / item, 1, items);
        int height = rows * item + 2;
        // Below the box, or above it where the screen ends first.
        const int top = r.bottom + height > GetSystemMetrics(SM_CYSCREEN) && r.top - height >= 0 ? r.top - height
                                                                                                : r.bottom;
        // Shown without activation, so the focus and the keys stay with the box or its edit field.
        SetWindowPos(list_, HWND_TOPMOST, r.left, top, width, height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
        dropped_ = true;
        // Read after CBN_DROPDOWN, so a selection the parent made in that handler is the one a
        // cancel returns to.
        selectionAtDrop_ = static_cast<int>(List(LB_GETCURSEL, 0, 0));
        // Mouse input now goes to the list even when the pointer is outside it.
        SetCapture(list_);
    }

    void Close(bool accept) {
        if (!dropped_) return;
        // Cleared first, so a nested call made while the capture is released or the list hidden
        // returns at once and the parent is not told twice.
        dropped_ = false;
        // If another window has taken the capture meanwhile, it keeps it.
        if (GetCapture() == list_) ReleaseCapture();
        ShowWindow(list_, SW_HIDE);
        // Undoes arrow key choices: opened at item 2, moved to 4 and cancelled, the box shows 2
        // again. The parent gets CBN_SELENDCANCEL for this, not another CBN_SELCHANGE.
        if (!accept && List(LB_GETCURSEL, 0, 0) != selectionAtDrop_) {
            List(LB_SETCURSEL, static_cast<WPARAM>(selectionAtDrop_), 0);
            ShowSelection();
        }
        Notify(accept ? CBN_SELENDOK : CBN_SELENDCANCEL);
        Notify(CBN_CLOSEUP);
    }

    // Notification codes of different controls overlap, so the sender is checked before the code.
    // A choice in the list is shown first, then announced, and closes the list last.
    void FromChild(WORD code, HWND child) {
        if (child == list_ && code == LBN_SELCHANGE) {
            ShowSelection();
            Notify(CBN_SELCHANGE);
            Close(true);
        } else if (child == edit_) {
            if (code == EN_CHANGE) Notify(CBN_EDITCHANGE);
            else if (code == EN_UPDATE) Notify(CBN_EDITUPDATE);
            else if (code == EN_KILLFOCUS && GetFocus() != window_) Notify(CBN_KILLFOCUS);
        }
    }

    void Paint(HDC dc) override {
        RECT client;
        GetClientRect(window_, &client);
        bool enabled = IsWindowEnabled(window_);
        FillRect(dc, &client, ParentColours(dc, WM_CTLCOLOREDIT));
        DrawEdge(dc, &client, EDGE_SUNKEN, BF_RECT);
        int button = GetSystemMetrics(SM_CXVSCROLL);
        // The arrow button lies inside the 2 pixel sunken edge: with a client width of 120 and a
        // button of 17 it covers 101 to 118.
        RECT arrow{client.right - 2 - button, client.top + 2, client.right - 2, client.bottom - 2};
        DrawFrameControl(dc, &arrow, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (dropped_ ? DFCS_PUSHED : 0) |
                                                     (enabled ? 0 : DFCS_INACTIVE));
        // An edit field paints its own text; only the border and the arrow are drawn here for it.
        if (edit_) return;
        RECT field{client.left + 3, client.top + 3, arrow.left - 1, client.bottom - 3};
        bool focused = GetFocus() == window_;
        // The highlight marks the focus on a closed box only. While the list is open the field is
        // drawn plain.
        if (focused && !dropped_) FillRect(dc, &field, GetSysColorBrush(COLOR_HIGHLIGHT));
        HGDIOBJ oldFont = SelectObject(dc, Font());
        COLORREF old = SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT
                                                   : focused && !dropped_ ? COLOR_HIGHLIGHTTEXT
                                                                          : COLOR_WINDOWTEXT));
        RECT text = field;
        text.left += 2;
        std::u16string shown = Text();
        int mode = SetBkMode(dc, TRANSPARENT);
        // DT_NOPREFIX shows an ampersand in an item as it is, instead of underlining the next
        // letter.
        DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        SetBkMode(dc, mode);
        SetTextColor(dc, old);
        if (focused && !dropped_) DrawFocusRect(dc, &field);
        SelectObject(dc, oldFont);
    }

    HWND list_ = nullptr;
    HWND edit_ = nullptr;
    // Height given at creation, covering box and open list together. It limits the number of rows
    // in Drop.
    int droppedHeight_;
    int droppedWidth_ = 0;
    bool dropped_ = false;
    // Selection of the list when it was last opened, or -1 for none; used only by a cancelling
    // Close.
    int selectionAtDrop_ = -1;
};

}  // namespace

void RegisterComboBox() { RegisterControlClass(u"ComboBox", ControlProc<ComboBox>); }

}  // namespace orv::controls
