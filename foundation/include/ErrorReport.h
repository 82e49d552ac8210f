// The error report and the message boxes of every deliverable: one place that chooses
// owner, caption, icon and buttons, stays quiet when the system runs silently, fills
// resource templates and turns system error codes into text.
#pragma once

#include <win/msgbox.h>

#include <initializer_list>
#include <string>

#include "StringIds.h"

// Owners of message boxes: the framework's property sheets push their window while they
// exist, so boxes appear in front of them.
class COwnerWndStack {
public:
    static constexpr int kSaved = 5;
    void Push(HWND window);
    void Pop();
    HWND GetActivePopup() const;
    HWND Current() const { return current_; }
    int Depth() const { return depth_; }

private:
    HWND current_ = nullptr;
    HWND saved_[kSaved] = {};
    int depth_ = 0;
    int overflow_ = 0;  // pushes beyond the saved five, which change nothing
};

extern COwnerWndStack g_ownerWndStack;

// The single place that shows a box. Returns the box's result, or, when nothing is shown
// (silent mode or an empty text), IDYES for questions and otherwise the button that goes
// on: IDOK, IDCANCEL for retry boxes, IDIGNORE for abort-retry-ignore boxes.
int ShowMessageBox(LPCTSTR text, UINT type);

// Resource templates: "^1" ... "^8" stand for the string arguments. Arguments beyond
// those passed count as empty text.
LPTSTR FormatResStringV(LPTSTR out, int size, UINT id, const LPCTSTR* args, int count);
template <typename... Args>
LPTSTR FormatResString(LPTSTR out, int size, UINT id, Args... args) {
    LPCTSTR list[] = {static_cast<LPCTSTR>(args)..., nullptr};
    return FormatResStringV(out, size, id, list, static_cast<int>(sizeof...(Args)));
}

// A whole Windows path ("C:\...", "\\server\share\...") as a message names it to the user:
// its native path, the home folder written "~". Other text, and a path without a native
// form, come back unchanged. The boxes below apply it to each of their arguments.
std::basic_string<TCHAR> PathForMessage(LPCTSTR text);

// Boxes from resource strings. When the string itself is missing the box still shows,
// naming the string id and the arguments, so that no question is answered unseen.
int MessageBoxIdV(UINT id, UINT style, const LPCTSTR* args, int count);
template <typename... Args>
int ErrorBoxId(UINT id, Args... args) {
    LPCTSTR list[] = {static_cast<LPCTSTR>(args)..., nullptr};
    return MessageBoxIdV(id, MB_ICONERROR, list, static_cast<int>(sizeof...(Args)));
}
template <typename... Args>
int InfoBoxId(UINT id, Args... args) {
    LPCTSTR list[] = {static_cast<LPCTSTR>(args)..., nullptr};
    return MessageBoxIdV(id, MB_ICONINFORMATION, list, static_cast<int>(sizeof...(Args)));
}
template <typename... Args>
int WarningBoxId(UINT id, Args... args) {
    LPCTSTR list[] = {static_cast<LPCTSTR>(args)..., nullptr};
    return MessageBoxIdV(id, MB_ICONWARNING, list, static_cast<int>(sizeof...(Args)));
}
template <typename... Args>
int QuestionBoxId(UINT id, Args... args) {
    LPCTSTR list[] = {static_cast<LPCTSTR>(args)..., nullptr};
    return MessageBoxIdV(id, MB_YESNO | MB_ICONQUESTION, list, static_cast<int>(sizeof...(Args)));
}

// Boxes from printf formats, cut at 511 characters.
int ErrorBox(LPCTSTR format, ...);
int InfoBox(LPCTSTR format, ...);
int QuestionBox(LPCTSTR format, ...);

// The system's error report: "could not allocate X", "X failed" and the like.
int ErrorBoxText(LPCTSTR text);
int ErrorBoxNumbers(int a, int b);
// The report of a failed system call, with the system's text for the last error.
int ApiErrorBox(LPCTSTR name);

// ".\n\n" and the system's text of the code without its final period; empty for 0 or an
// unknown code. The text lives in a per-thread buffer that the next call overwrites.
LPCTSTR GetErrorText(DWORD code);
LPCTSTR GetLastErrorText();
// The system's sentence for an error code, without its final full stop, to stand inside a
// sentence of ours; "error N" for a code the system has no text for.
std::string SystemSentence(DWORD error);

// Module state that InitProductIdentity sets at start-up (resource instance, the Silent
// switch, AppTitle as the caption); tests may set them directly.
void SetResourceInstance(HINSTANCE instance);
HINSTANCE GetResourceInstance();
void SetSilentMode(BOOL silent);
BOOL IsSilentMode();
// The answer a box of this type gets when nobody sees it: a question its default button.
int SilentAnswer(UINT type);
void SetMessageCaption(LPCTSTR caption);
LPCTSTR GetMessageCaption();
