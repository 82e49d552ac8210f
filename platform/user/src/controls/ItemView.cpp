// The keys, focus, mouse presses, context menu, label editing and drag images that the list
// view and the tree view share.
#include "CommonControls.h"
#include <win/gdibitmap.h>
#include <win/gdidraw.h>

#include <cstdlib>

namespace orv::controls {

// Turns raw mouse, key and focus messages into item actions, leaving what a press, click, drag or
// key means to calls such as Press, Clicked, NotifyDrag and OnKey. A press starts in ButtonDown
// and ends either in PointerMoved as a drag or in ButtonUp as a click or context menu; pressed_
// carries it from one to the other, and loss of the capture cancels it. Label editing takes
// PrepareEdit first, then OpenEditor, and a new press closes an open editor before anything else.
LRESULT ItemView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_SETFONT: {
            LRESULT result = ScrollingList::Handle(message, wParam, lParam);
            Changed();
            return result;
        }
        case WM_SIZE:
            Changed();
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:  // a right click soon after the last (its menu just closed) is one of its own
            ButtonDown(message != WM_LBUTTONDOWN, p, wParam);
            return 0;
        case WM_MOUSEMOVE:
            PointerMoved(p);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            ButtonUp(message == WM_RBUTTONUP, p);
            return 0;
        case WM_CAPTURECHANGED:
            pressed_ = false;
            return 0;
        case WM_KEYDOWN:
            OnKey(static_cast<UINT>(wParam));
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            Redraw();
            SendNotify(message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            return 0;
        case WM_DESTROY:
            // The editor closes while the items still exist; only then are they removed and the
            // message passed on.
            editor_.End(true);
            RemoveAll();
            return ScrollingList::Handle(message, wParam, lParam);
        default:
            return ScrollingList::Handle(message, wParam, lParam);
    }
}

void ItemView::ButtonDown(bool right, POINT p, WPARAM keys) {
    if (editor_.Active()) editor_.End(false);
    SetFocus(window_);
    pressed_ = Press(right, p, keys);
    if (!pressed_) return;
    pressedRight_ = right;
    pressAt_ = p;
    // With the capture, the release arrives here even when the pointer has left the window.
    SetCapture(window_);
}

// Sets neither pressed_ nor the capture, so after a finished first click the next release makes no
// second click.
void ItemView::SecondPress(POINT p, WPARAM keys) {
    if (editor_.Active()) editor_.End(false);
    SetFocus(window_);
    Press(false, p, keys);
}

void ItemView::PointerMoved(POINT p) {
    if (!pressed_ || !PressOnItem()) return;
    // Movement of up to kDrag on both axes still counts as a click.
    if (std::abs(p.x - pressAt_.x) <= kDrag && std::abs(p.y - pressAt_.y) <= kDrag) return;
    // The parent takes the mouse for the drag itself.
    pressed_ = false;
    if (GetCapture() == window_) ReleaseCapture();
    NotifyDrag(pressedRight_);
}

void ItemView::ButtonUp(bool right, POINT p) {
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (GetCapture() == window_) ReleaseCapture();
    if (!wasPressed || NotifyClick(right, p)) return;
    if (!right) {
        Clicked(p);
        return;
    }
    POINT screen = p;
    ClientToScreen(window_, &screen);
    SendMessageW(window_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window_), MAKELPARAM(screen.x, screen.y));
}

HWND ItemView::PrepareEdit() {
    editor_.End(false);
    // Read before SetFocus changes it; the result can serve as OpenEditor's returnTo.
    const HWND before = GetFocus();
    SetFocus(window_);
    return before;
}

HWND ItemView::OpenEditor(const RECT& rect, const std::u16string& label, HWND returnTo) {
    // The callback holds this, so the view must outlive the editor; WM_DESTROY ends it for that
    // reason.
    return editor_.Begin(window_, rect, label, Font(), [this](const std::u16string* typed) { EndEdit(typed); },
                         returnTo);
}

int ItemView::TextWidth(const std::u16string& text) const {
    HDC dc = GetDC(window_);
    HGDIOBJ old = SelectObject(dc, Font());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    return size.cx;
}

HIMAGELIST ItemView::DragImageOf(int width, int height, const std::function<void(HDC)>& draw) const {
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (!list) return nullptr;
    HDC screen = GetDC(window_);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all{0, 0, width, height};
    // A new bitmap has undefined content, so it is filled before draw paints on it.
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    draw(dc);
    // The bitmap must leave the DC before ImageList_Add can use it. The list takes a copy, so the
    // bitmap is deleted here, while the caller owns the returned list.
    SelectObject(dc, old);
    ImageList_Add(list, bitmap, nullptr);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(window_, screen);
    return list;
}

}  // namespace orv::controls
