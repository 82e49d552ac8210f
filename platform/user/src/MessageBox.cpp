// Message boxes without windows: each box is recorded and answered by the installed
// script, or by its default button.
#include <windows.h>

#include <mutex>

namespace {

// Both entry points turn their texts into UTF-8 and meet in Show, which records the box and gets
// the button id from the script or DefaultAnswer. The lock guards the script and the list, which
// the functions in orv set and empty.
std::mutex g_lock;
orv::MessageBoxScript g_script;
std::vector<orv::MessageBoxRecord> g_boxes;

int DefaultAnswer(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, 0, 0},           {IDOK, IDCANCEL, 0}, {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL}, {IDYES, IDNO, 0},    {IDRETRY, IDCANCEL, 0},
    };
    UINT buttons = type & MB_TYPEMASK;
    if (buttons > 5) buttons = 0;
    // MB_DEFBUTTON2 is 0x100, so MB_YESNO with it gives row 4, index 1: IDNO. A default button the
    // box does not have falls back to the first.
    UINT index = (type & MB_DEFMASK) >> 8;
    if (index > 2 || kButtons[buttons][index] == 0) index = 0;
    return kButtons[buttons][index];
}

int Show(HWND owner, std::string text, std::string caption, UINT type) {
    orv::MessageBoxRecord box{owner, std::move(text), std::move(caption), type};
    orv::MessageBoxScript script;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_boxes.push_back(box);
        // The script is copied and runs after the lock is released, so it may itself open a box or
        // take the list without a deadlock.
        script = g_script;
    }
    return script ? script(box) : DefaultAnswer(type);
}

}  // namespace

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    return Show(owner, orv::AnsiToUtf8(text ? text : ""), orv::AnsiToUtf8(caption ? caption : "Error"), type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return Show(owner, orv::WideToUtf8(text ? text : u""), orv::WideToUtf8(caption ? caption : u"Error"), type);
}

BOOL MessageBeep(UINT) { return TRUE; }

namespace orv {

void SetMessageBoxScript(MessageBoxScript script) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_script = std::move(script);
}

std::vector<MessageBoxRecord> TakeMessageBoxes() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<MessageBoxRecord> boxes;
    // The swap empties the list, so each box is handed out once.
    boxes.swap(g_boxes);
    return boxes;
}

}  // namespace orv
