// The edit control: the text model of EditModel painted with its selection and caret,
// scrolled so that the caret stays in view, with the clipboard through the platform's.
#include <win/memory.h>
#include "EditControl.h"

#include <algorithm>
#include <cstring>

namespace orv::controls {

EditOptions OptionsOf(DWORD style) {
    EditOptions o;
    o.multiline = style & ES_MULTILINE;
    o.readOnly = style & ES_READONLY;
    o.uppercase = style & ES_UPPERCASE;
    o.lowercase = style & ES_LOWERCASE;
    o.number = style & ES_NUMBER;
    o.wantReturn = style & ES_WANTRETURN;
    return o;
}

std::u16string ReadClipboard(HWND owner) {
    std::u16string text;
    if (!OpenClipboard(owner)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* p = static_cast<const char16_t*>(GlobalLock(data))) {
            size_t n = GlobalSize(data) / sizeof(char16_t);
            text.assign(p, std::find(p, p + n, u'\0'));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void WriteClipboard(HWND owner, const std::u16string& text) {
    if (!OpenClipboard(owner)) return;
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
    if (data) {
        auto* p = static_cast<char16_t*>(GlobalLock(data));
        std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(char16_t));
        GlobalUnlock(data);
        if (!SetClipboardData(CF_UNICODETEXT, data)) GlobalFree(data);
    }
    CloseClipboard();
}

void RegisterEdit() { RegisterControlClass(u"Edit", ControlProc<Edit>); }

}  // namespace orv::controls
