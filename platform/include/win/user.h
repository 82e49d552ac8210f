// The first pieces of the window manager: message boxes, string resources and the
// cursor. Until real windows exist, message boxes go to a sink that records each box
// and answers it (from a script in tests); without a script every box is answered
// with its default button.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "win/types.h"

#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
#define MB_TYPEMASK 0x0000000F
#define MB_ICONMASK 0x000000F0
#define MB_DEFMASK 0x00000F00

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
BOOL MessageBeep(UINT type);
HWND GetLastActivePopup(HWND window);
BOOL IsWindow(HWND window);

// Loads string `id` of a module into the buffer (at most size - 1 characters, always
// terminated); returns the length, 0 when the module has no such string.
int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int size);
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int size);

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_WAIT MAKEINTRESOURCE(32514)
HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
HCURSOR LoadCursorW(HINSTANCE module, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);

#ifdef UNICODE
#define MessageBox MessageBoxW
#define LoadString LoadStringW
#define LoadCursor LoadCursorW
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#else
#define MessageBox MessageBoxA
#define LoadString LoadStringA
#define LoadCursor LoadCursorA
#define MAKEINTRESOURCE MAKEINTRESOURCEA
#endif

namespace orv {
// One message box as the sink saw it; texts in UTF-8.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
// Answers a box; its result is what MessageBox returns.
using MessageBoxScript = std::function<int(const MessageBoxRecord&)>;
// Installs the answering script (an empty function restores the default answer) and
// returns the boxes shown so far, clearing the record.
void SetMessageBoxScript(MessageBoxScript script);
std::vector<MessageBoxRecord> TakeMessageBoxes();
}  // namespace orv
