// The standard controls' messages that carry text, converted between 8-bit senders and the
// controls' UTF-16 procedures (and back), as the window manager does for WM_SETTEXT.
#include <win/codepage.h>
#include "ControlSupport.h"

#include <cstring>

namespace orv::controls {

namespace {

bool TakesText(UINT m) {
    switch (m) {
        case LB_ADDSTRING: case LB_INSERTSTRING: case LB_FINDSTRING: case LB_FINDSTRINGEXACT: case LB_SELECTSTRING:
        case CB_ADDSTRING: case CB_INSERTSTRING: case CB_FINDSTRING: case CB_FINDSTRINGEXACT: case CB_SELECTSTRING:
        case EM_REPLACESEL:
            return true;
        default:
            return false;
    }
}

// The message that gives an item's length for one that gives its text.
UINT LengthMessage(UINT m) {
    switch (m) {
        case LB_GETTEXT: case LB_GETTEXTLEN: return LB_GETTEXTLEN;
        case CB_GETLBTEXT: case CB_GETLBTEXTLEN: return CB_GETLBTEXTLEN;
        default: return 0;
    }
}

}  // namespace

bool IsControlTextMessage(UINT message) { return TakesText(message) || LengthMessage(message) != 0; }

LRESULT CallControlConverted(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool toUnicode) {
    if (TakesText(message)) {
        if (!lParam) return proc(window, message, wParam, lParam);
        if (toUnicode) {
            std::u16string wide = orv::AnsiToWide(reinterpret_cast<LPCSTR>(lParam));
            return proc(window, message, wParam, reinterpret_cast<LPARAM>(wide.c_str()));
        }
        std::string ansi = orv::WideToAnsi(reinterpret_cast<LPCWSTR>(lParam));
        return proc(window, message, wParam, reinterpret_cast<LPARAM>(ansi.c_str()));
    }
    // The item's text in the procedure's form, then given in the sender's; lengths are the
    // sender's too, so that its buffer has room.
    LRESULT length = proc(window, LengthMessage(message), wParam, 0);
    if (length < 0) return length;
    if (toUnicode) {
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        proc(window, message == LB_GETTEXTLEN ? LB_GETTEXT : message == CB_GETLBTEXTLEN ? CB_GETLBTEXT : message,
             wParam, reinterpret_cast<LPARAM>(text.data()));
        std::string out = orv::WideToAnsi(text.c_str());
        if (message == LB_GETTEXT || message == CB_GETLBTEXT) {
            if (lParam) std::memcpy(reinterpret_cast<char*>(lParam), out.c_str(), out.size() + 1);
        }
        return static_cast<LRESULT>(out.size());
    }
    std::string text(static_cast<size_t>(length) + 1, '\0');
    proc(window, message == LB_GETTEXTLEN ? LB_GETTEXT : message == CB_GETLBTEXTLEN ? CB_GETLBTEXT : message, wParam,
         reinterpret_cast<LPARAM>(text.data()));
    std::u16string out = orv::AnsiToWide(text.c_str());
    if ((message == LB_GETTEXT || message == CB_GETLBTEXT) && lParam)
        std::copy(out.c_str(), out.c_str() + out.size() + 1, reinterpret_cast<char16_t*>(lParam));
    return static_cast<LRESULT>(out.size());
}

}  // namespace orv::controls
