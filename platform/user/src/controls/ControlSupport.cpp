// The shared behaviour of the standard controls and the registration of their classes.
#include "ControlSupport.h"

#include <win/gdidraw.h>
#include "CommonControls.h"

#include <mutex>

namespace orv::controls {

// This is the base behaviour under the controls: messages a subclass does not take end here, and
// what is not handled here goes to DefWindowProcW. Font, text and enabled-state changes lead to a
// repaint, which runs the subclass's Paint between BeginPaint and EndPaint. The drawing helpers
// work on the DC they are given, and RegisterStandardClasses makes the window classes known, which
// must happen before a control can be created.
LRESULT Control::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETFONT:
            font_ = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) Redraw();
            return 0;
        case WM_GETFONT:
            // This is the font as it was set, so null while Font() falls back to the stock font.
            return reinterpret_cast<LRESULT>(font_);
        case WM_ENABLE:
            Redraw();
            return 0;
        case WM_SETTEXT: {
            // The default procedure stores the text first, since Text() reads it back from the
            // window.
            LRESULT result = Default(message, wParam, lParam);
            Redraw();
            return result;
        }
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased; Paint fills it, which avoids a flash
            // between the two.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window_, &ps);
            Paint(dc);
            EndPaint(window_, &ps);
            return 0;
        }
        default:
            return Default(message, wParam, lParam);
    }
}

// The id goes in the low word and the code in the high one: id 5 with code 0x0300 gives
// 0x03000005. Only the low 16 bits of an id survive.
void Control::Notify(int code) const {
    HWND parent = GetParent(window_);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(Id()), static_cast<WORD>(code)),
                     reinterpret_cast<LPARAM>(window_));
}

HFONT Control::Font() const { return font_ ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

std::u16string Control::Text() const {
    int length = GetWindowTextLengthW(window_);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int got = GetWindowTextW(window_, text.data(), length + 1);
    text.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return text;
}

// The parent may set the DC's colours itself while answering, so they are left alone when it gives
// a brush. The caller must not delete the returned brush, which is either the parent's or a shared
// system one.
HBRUSH Control::ParentColours(HDC dc, UINT message) const {
    HWND parent = GetParent(window_);
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                                  reinterpret_cast<LPARAM>(window_)))
                          : nullptr;
    if (brush) return brush;
    // What a window without its own colours gives: the window colour for text fields, the
    // face colour for the rest.
    bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
    return GetSysColorBrush(field ? COLOR_WINDOW : COLOR_BTNFACE);
}

void DrawLabel(HDC dc, const std::u16string& text, RECT* rect, UINT format, bool disabled) {
    int mode = SetBkMode(dc, TRANSPARENT);
    if (disabled) {
        // Embossed: the highlight one pixel down and right, the shadow on top.
        RECT shifted = *rect;
        OffsetRect(&shifted, 1, 1);
        // The order matters: the grey text must cover the highlight, leaving only its lower right
        // edge visible.
        COLORREF old = SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &shifted, format);
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), rect, format);
        SetTextColor(dc, old);
    } else {
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), rect, format);
    }
    SetBkMode(dc, mode);
}

// In "Save && E&xit" the doubled ampersand is skipped as a pair, then "&x" gives 'X'. Writing the
// bound as i + 1 < size ignores a trailing ampersand and keeps an empty text from wrapping below
// zero. Only a to z are upper-cased.
char16_t Mnemonic(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        char16_t c = text[i + 1];
        if (c == u'&') {
            ++i;
            continue;
        }
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
        return c;
    }
    return 0;
}

// Measures the font currently selected into the DC, so callers select theirs first. The result
// covers ascent and descent, without the external leading between lines.
int TextHeight(HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

// The extra bytes must hold at least a pointer, because ControlProc keeps the control object at
// offset 0 and takes the initial zero there to mean none exists yet. CS_GLOBALCLASS lets other
// modules create the controls by name.
void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style, int extra) {
    WNDCLASSW wc{};
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = extra;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = name;
    RegisterClassW(&wc);
}

void DrawScrollThumb(HDC dc, RECT thumb, bool vertical) {
    // The larger inset is across the track: a vertical thumb of 16 by 40 is drawn as 12 by 38.
    if (vertical) InflateRect(&thumb, -2, -1);
    else InflateRect(&thumb, -1, -2);
    FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNSHADOW));
}

}  // namespace orv::controls

namespace orv {

// A second thread calling during the first registration waits for it to finish, so the
// registration has run by the time any caller returns.
void RegisterStandardClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        controls::RegisterButton();
        controls::RegisterStatic();
        controls::RegisterEdit();
        controls::RegisterListBox();
        controls::RegisterComboBox();
        controls::RegisterScrollBar();
        controls::RegisterProgress();
        controls::RegisterDialog();
        controls::RegisterTabControl();
        controls::RegisterListView();
        controls::RegisterTreeView();
        controls::RegisterTrackbar();
        controls::RegisterUpDown();
        controls::RegisterStatusBar();
        controls::RegisterReBar();
        controls::RegisterToolTip();
        controls::RegisterRichEdit();
    });
}

}  // namespace orv
