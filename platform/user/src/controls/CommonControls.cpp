// The common controls' shared parts: text forms, notifications, the label editor and the
// registration of their classes.
#include "CommonControls.h"

#include <win/error.h>
#include <win/codepage.h>
#include <win/gdidraw.h>

#include "ControlSupport.h"

#include <algorithm>

namespace orv::controls {

// These helpers sit between controls that keep UTF-16 text and messages or parents that may use
// the 8-bit form. TextIn and TextOut convert at that border, while CommonControl asks its parent
// which form it wants and sends WM_NOTIFY accordingly. LabelEditor puts a subclassed edit field
// over an item: Begin creates it, FieldProc watches its keys and focus, and End reports the
// outcome once through the callback. A null pointer or the callback marker reads as empty text
// here, so a caller that must tell them apart has to test first.
std::u16string TextIn(const void* text, bool wide) {
    if (!text || IsTextCallback(text)) return {};
    if (wide) return std::u16string(static_cast<const char16_t*>(text));
    return AnsiToWide(std::string(static_cast<const char*>(text)));
}

// The last place in the buffer is reserved for the terminator: "Hello" into a size of 4 copies
// "Hel", writes the zero at index 3 and answers 3. For 8-bit callers the size counts bytes, so the
// cut is made after conversion.
int TextOut(const std::u16string& text, void* buffer, int size, bool wide) {
    if (!buffer || size <= 0) return 0;
    if (wide) {
        auto n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
        std::copy_n(text.data(), n, static_cast<char16_t*>(buffer));
        static_cast<char16_t*>(buffer)[n] = 0;
        return n;
    }
    std::string narrow = WideToAnsi(text);
    auto n = static_cast<int>(std::min<size_t>(narrow.size(), static_cast<size_t>(size - 1)));
    std::copy_n(narrow.data(), n, static_cast<char*>(buffer));
    static_cast<char*>(buffer)[n] = 0;
    return n;
}

// The pointer leads into this object's own copy, so it holds only until the next Set or the end of
// the object, which must therefore outlive the notification that carries it.
void* NotifyText::Set(const std::u16string* text) {
    if (!text) return nullptr;
    if (wide_) {
        wideText_ = *text;
        return wideText_.data();
    }
    narrowText_ = WideToAnsi(*text);
    return narrowText_.data();
}

// A subclass that handles WM_CREATE itself must still pass it on here, or the parent is not asked
// for its form at creation.
LRESULT CommonControl::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            QueryFormat();
            return Control::Handle(message, wParam, lParam);
        case WM_NOTIFYFORMAT:
            // NF_REQUERY comes from a parent whose preference changed, so it is asked again before
            // answering. Any other query is about the control itself, which takes UTF-16.
            if (lParam == NF_REQUERY) {
                QueryFormat();
                return unicode_ ? NFR_UNICODE : NFR_ANSI;
            }
            return NFR_UNICODE;
        case CCM_SETUNICODEFORMAT: {
            bool old = unicode_;
            unicode_ = wParam != 0;
            return old;
        }
        case CCM_GETUNICODEFORMAT:
            return unicode_;
        default:
            return Control::Handle(message, wParam, lParam);
    }
}

// An answer that is neither form, such as 0 from a parent that ignores the message, falls back to
// the kind of window the parent is. Without a parent the earlier setting stays.
void CommonControl::QueryFormat() {
    HWND parent = NotifyWindow();
    if (!parent) return;
    LRESULT answer = SendMessageW(parent, WM_NOTIFYFORMAT, reinterpret_cast<WPARAM>(window_), NF_QUERY);
    unicode_ = answer == NFR_UNICODE || (answer != NFR_ANSI && IsWindowUnicode(parent));
}

// The header may be the first member of a larger notification structure, whose address the parent
// then receives. SendMessageW returns only after the parent has handled it, so the structure can
// live on the caller's stack and be read for answers afterwards.
LRESULT CommonControl::SendNotify(NMHDR* header, UINT code) const {
    header->hwndFrom = window_;
    header->idFrom = static_cast<UINT_PTR>(Id());
    header->code = code;
    HWND parent = NotifyWindow();
    return parent ? SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header)) : 0;
}

// ---- the label editor ------------------------------------------------------------------------

HWND LabelEditor::Begin(HWND owner, const RECT& rect, const std::u16string& text, HFONT font, Done done,
                        HWND returnTo) {
    // An edit still open is cancelled first, and its callback runs before any of the new edit's
    // state is stored.
    End(true);
    returnTo_ = returnTo;
    field_ = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL,
                             rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                             nullptr, nullptr);
    if (!field_) return nullptr;
    done_ = std::move(done);
    SendMessageW(field_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    // A row is about as tall as its text: the field grows to hold a line of its font with
    // the edit's margins and border, descenders and all, centred on the label it replaces.
    HDC dc = GetDC(field_);
    auto shown = reinterpret_cast<HFONT>(SendMessageW(field_, WM_GETFONT, 0, 0));
    HGDIOBJ old = shown ? SelectObject(dc, shown) : nullptr;
    const int needed = TextHeight(dc) + 2 * 2 + 2;
    if (old) SelectObject(dc, old);
    ReleaseDC(field_, dc);
    // With a label from 100 to 116 and 19 pixels needed, the 3 missing pixels move the top up by 3
    // / 2 = 1, so the field spans 99 to 118.
    if (rect.bottom - rect.top < needed) {
        const int top = rect.top - (needed - (rect.bottom - rect.top)) / 2;
        SetWindowPos(field_, nullptr, rect.left, top, rect.right - rect.left, needed, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The property is set before the procedure is swapped because FieldProc finds its editor
    // through it.
    SetPropW(field_, u"orv.label", this);
    editProc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(field_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LabelEditor::FieldProc)));
    SendMessageW(field_, EM_SETSEL, 0, -1);
    SetFocus(field_);
    return field_;
}

// Everything needed is taken out of the members before the focus moves or the window goes, since
// both send messages back into FieldProc. With field_ already null, the resulting WM_KILLFOCUS
// cannot end the edit a second time.
void LabelEditor::End(bool cancel) {
    if (!field_ || ending_) return;
    ending_ = true;
    HWND field = field_;
    std::u16string text;
    int length = GetWindowTextLengthW(field);
    // One extra character gives the terminator room; the second resize trims to what was really
    // copied.
    text.resize(static_cast<size_t>(length) + 1);
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(field, text.data(), length + 1))));
    Done done = std::move(done_);
    done_ = nullptr;
    field_ = nullptr;
    HWND owner = GetParent(field);
    if (GetFocus() == field) {
        HWND back = returnTo_;
        // The focus returns only to a window that is alive, visible, enabled and under the same
        // top-level window as the owner.
        if (!back || back == field || !IsWindow(back) || !IsWindowVisible(back) || !IsWindowEnabled(back) ||
            GetAncestor(back, GA_ROOT) != GetAncestor(owner, GA_ROOT))
            back = owner;
        SetFocus(back);
    }
    returnTo_ = nullptr;
    DestroyWindow(field);
    ending_ = false;
    // The callback comes last, when the editor is idle again, so it may itself begin another edit.
    if (done) done(cancel ? nullptr : &text);
}

LRESULT CALLBACK LabelEditor::FieldProc(HWND field, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = static_cast<LabelEditor*>(GetPropW(field, u"orv.label"));
    WNDPROC edit = self ? self->editProc_ : nullptr;
    if (!self || !edit) return DefWindowProcW(field, message, wParam, lParam);
    switch (message) {
        case WM_GETDLGCODE:
            // Inside a dialog, Enter and Escape would otherwise go to its default and cancel
            // buttons.
            return DLGC_WANTALLKEYS | CallWindowProcW(edit, field, message, wParam, lParam);
        case WM_KEYDOWN:
            if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
                self->End(wParam == VK_ESCAPE);
                return 0;
            }
            break;
        case WM_CHAR:
            // The key press already ended the edit; its character must not reach the edit
            // procedure as well.
            if (wParam == u'\r' || wParam == 0x1B) return 0;
            break;
        case WM_KILLFOCUS: {
            // The edit procedure finishes its own focus handling first, because End destroys the
            // window.
            LRESULT result = CallWindowProcW(edit, field, message, wParam, lParam);
            if (self->field_ == field) self->End(false);
            return result;
        }
        case WM_NCDESTROY:
            RemovePropW(field, u"orv.label");
            SetWindowLongPtrW(field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(edit));
            // A field destroyed along with its owner, without End, is only forgotten: the callback
            // is not run.
            if (self->field_ == field) self->field_ = nullptr;
            return CallWindowProcW(edit, field, message, wParam, lParam);
        default:
            break;
    }
    return CallWindowProcW(edit, field, message, wParam, lParam);
}

// ---- drawing ---------------------------------------------------------------------------------

void DrawImage(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    if (list && index >= 0 && index < ImageList_GetImageCount(list)) ImageList_Draw(list, index, dc, x, y, style);
}

SIZE ImageSize(HIMAGELIST list) {
    int cx = 0, cy = 0;
    if (list) ImageList_GetIconSize(list, &cx, &cy);
    return SIZE{cx, cy};
}

// Only a selected row gets its background filled; otherwise that is left to the caller. The text
// colour stays set in the DC for the drawing that follows. A selection without focus uses the face
// colour with ordinary window text.
void FillSelection(HDC dc, const RECT& rect, bool selected, bool focused) {
    if (selected) {
        FillRect(dc, &rect, GetSysColorBrush(focused ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
        SetTextColor(dc, GetSysColor(focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    } else {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    }
}

}  // namespace orv::controls

// Only the structure's size is checked. The classes it asks for are not consulted, as all are
// registered together, and repeated calls do no further work.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    orv::RegisterStandardClasses();
    return TRUE;
}

void InitCommonControls() { orv::RegisterStandardClasses(); }
