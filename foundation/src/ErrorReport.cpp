#include "ErrorReport.h"

#include <win/error.h>
#include <win/chartext.h>
#include <win/codepage.h>

#include <tchar.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include <win/userpath.h>
#include <win/user.h>

namespace {

using tstring = std::basic_string<TCHAR>;

constexpr int kBoxTextSize = 512;
// A box from a template names paths and says why: several long paths and a reason (the
// folder or link on the way that is not to be trusted) must not be cut off at 511.
constexpr int kTemplateBoxTextSize = 4096;
constexpr int kTemplateSize = 1024;
constexpr int kErrorTextSize = 256;

HINSTANCE g_resourceInstance = nullptr;
BOOL g_silent = FALSE;
TCHAR g_caption[128] = TEXT("Orbisk 2");

// The last character's start, stepping over a trailing double-byte character whole.
size_t LastCharStart(const tstring& text) {
#ifdef UNICODE
    return text.size() - 1;
#else
    size_t last = 0;
    for (size_t i = 0; i < text.size();) {
        last = i;
        i += orv::CharLength(text.data() + i, text.size() - i);
    }
    return last;
#endif
}

// Copies the template with its placeholders replaced; the output is cut to size - 1
// characters, never inside a double-byte character.
void FillTemplate(const TCHAR* templ, LPTSTR out, int size, const LPCTSTR* args, int count) {
    tstring result;
    for (const TCHAR* p = templ; *p; ++p) {
#ifndef UNICODE
        if (const size_t n = orv::CharLength(p, strnlen(p, 4)); n > 1) {
            result.append(p, n);
            p += n - 1;
            continue;
        }
#endif
        if (*p == '^' && p[1] >= '1' && p[1] <= '8') {
            int index = p[1] - '1';
            if (index < count && args[index]) result += args[index];
            ++p;
            continue;
        }
        result.push_back(*p);
    }
#ifdef UNICODE
    size_t n = std::min(result.size(), static_cast<size_t>(size - 1));
#else
    const size_t n = orv::WholeCharacters(result.data(), result.size(), static_cast<size_t>(size - 1));
#endif
    result.copy(out, n);
    out[n] = 0;
}

bool LoadTemplate(UINT id, TCHAR (&templ)[kTemplateSize]) {
    templ[0] = 0;
    return g_resourceInstance && LoadString(g_resourceInstance, id, templ, kTemplateSize) > 0;
}

// A whole absolute Windows path: a drive's ("C:\...") or a share's ("\\server\...").
bool IsWindowsPath(LPCTSTR text) {
    if (!text || !text[0] || !text[1] || !text[2]) return false;
    const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    if (!(letter && text[1] == ':' && text[2] == '\\') &&
        !(text[0] == '\\' && text[1] == '\\' && text[2] != '\\'))
        return false;
    for (const TCHAR* p = text; *p; ++p)
        if (*p == '\n' || *p == '\r') return false;  // a sentence that begins with a path
    return true;
}

int FormattedBox(UINT type, LPCTSTR format, va_list args) {
    TCHAR text[kBoxTextSize];
    FormatBounded(text, kBoxTextSize, format, args);
    return ShowMessageBox(text, type);
}

}  // namespace

COwnerWndStack g_ownerWndStack;

void COwnerWndStack::Push(HWND window) {
    if (!window) return;
    if (depth_ == kSaved) {
        ++overflow_;  // no room to save the owner: this push and its pop are ignored
        return;
    }
    saved_[depth_++] = current_;
    current_ = window;
}

void COwnerWndStack::Pop() {
    if (overflow_ > 0) {
        --overflow_;
        return;
    }
    if (depth_ == 0) return;
    current_ = saved_[--depth_];
}

HWND COwnerWndStack::GetActivePopup() const { return current_ ? GetLastActivePopup(current_) : nullptr; }

// What a box answers when nothing is shown: a question takes its default button, so that one
// whose careless Yes would cost the user (replace a file, empty a folder: No is their default)
// keeps what is there; the retry kinds take the button that goes on without repeating
// anything, so that a caller never loops on a box nobody sees.
int SilentAnswer(UINT type) {
    const bool second = (type & MB_DEFMASK) == MB_DEFBUTTON2, third = (type & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (type & MB_TYPEMASK) {
        case MB_YESNO: return second ? IDNO : IDYES;
        case MB_YESNOCANCEL: return second ? IDNO : third ? IDCANCEL : IDYES;
        case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
        case MB_RETRYCANCEL: return IDCANCEL;
        case MB_ABORTRETRYIGNORE: return IDIGNORE;
        default: return IDOK;
    }
}

int ShowMessageBox(LPCTSTR text, UINT type) {
    if (g_silent || !text || !*text) return SilentAnswer(type);
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    MessageBeep(MB_OK);
    return MessageBox(g_ownerWndStack.GetActivePopup(), text, g_caption, type | MB_SETFOREGROUND);
}

LPTSTR FormatResStringV(LPTSTR out, int size, UINT id, const LPCTSTR* args, int count) {
    if (!out || size <= 0) return out;
    out[0] = 0;
    TCHAR templ[kTemplateSize];
    if (!LoadTemplate(id, templ)) return out;
    FillTemplate(templ, out, size, args, count);
    return out;
}

std::basic_string<TCHAR> PathForMessage(LPCTSTR text) {
    if (!text) return {};
    if (!IsWindowsPath(text)) return text;
    std::string shown;
#ifdef UNICODE
    if (!orv::ToPathForUser(std::u16string(text), shown)) return text;
    return orv::Utf8ToWide(shown);
#else
    if (!orv::ToPathForUser(std::string(text), shown)) return text;
    return orv::Utf8ToAnsi(shown);
#endif
}

int MessageBoxIdV(UINT id, UINT style, const LPCTSTR* givenArgs, int count) {
    // The user finds a file by the path of their own system, not by the Windows form that
    // the code passes around.
    std::vector<tstring> shown;
    std::vector<LPCTSTR> list;
    for (int i = 0; i < count; ++i) shown.push_back(PathForMessage(givenArgs ? givenArgs[i] : nullptr));
    for (int i = 0; i < count; ++i) list.push_back(givenArgs && givenArgs[i] ? shown[size_t(i)].c_str() : nullptr);
    const LPCTSTR* args = list.data();
    TCHAR text[kTemplateBoxTextSize];
    TCHAR templ[kTemplateSize];
    if (LoadTemplate(id, templ)) {
        FillTemplate(templ, text, kTemplateBoxTextSize, args, count);
    } else {
        // Without its text the box names the message, so a question is still asked and an
        // error still seen.
        tstring fallback = TEXT("Message ");
        TCHAR number[16];
        wsprintf(number, TEXT("%u"), id);
        fallback += number;
        for (int i = 0; i < count; ++i) {
            fallback += i == 0 ? TEXT(":\n") : TEXT("\n");
            if (args[i]) fallback += args[i];
        }
        FillTemplate(fallback.c_str(), text, kTemplateBoxTextSize, nullptr, 0);
    }
    return ShowMessageBox(text, style);
}

int ErrorBox(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormattedBox(MB_ICONERROR, format, args);
    va_end(args);
    return result;
}

int InfoBox(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormattedBox(MB_ICONINFORMATION, format, args);
    va_end(args);
    return result;
}

int QuestionBox(LPCTSTR format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormattedBox(MB_YESNO | MB_ICONQUESTION, format, args);
    va_end(args);
    return result;
}

int ErrorBoxText(LPCTSTR text) { return ErrorBoxId(IDS_ERROR_REPORT, text); }

int ErrorBoxNumbers(int a, int b) {
    TCHAR first[16], second[16];
    wsprintf(first, TEXT("%d"), a);
    wsprintf(second, TEXT("%d"), b);
    return ErrorBoxId(IDS_ERROR_NUMBERS, first, second);
}

int ApiErrorBox(LPCTSTR name) {
    tstring errorText = GetLastErrorText();  // copied: the buffer is shared with later calls
    return ErrorBoxId(IDS_SYSTEM_CALL_FAILED, name, errorText.c_str());
}

LPCTSTR GetErrorText(DWORD code) {
    // One buffer per thread, so that reports on two threads never mix their texts.
    thread_local TCHAR buffer[kErrorTextSize + 4];
    buffer[0] = 0;
    if (code == 0) return buffer;
    TCHAR system[kErrorTextSize];
    if (!FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, system,
                       kErrorTextSize, nullptr) ||
        !system[0])
        return buffer;
    tstring text = system;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    if (!text.empty()) {
        size_t last = LastCharStart(text);
        if (last == text.size() - 1 && text[last] == '.') text.pop_back();
    }
    text = TEXT(".\n\n") + text;
    size_t n = text.size() < static_cast<size_t>(kErrorTextSize) ? text.size() : kErrorTextSize - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
    return buffer;
}

std::string SystemSentence(DWORD error) {
    char text[256] = {};
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                        sizeof text, nullptr))
        return "error " + std::to_string(error);
    std::string sentence = text;
    while (!sentence.empty() && (sentence.back() == '\r' || sentence.back() == '\n' || sentence.back() == '.'))
        sentence.pop_back();
    return sentence;
}

LPCTSTR GetLastErrorText() { return GetErrorText(GetLastError()); }

void SetResourceInstance(HINSTANCE instance) { g_resourceInstance = instance; }
HINSTANCE GetResourceInstance() { return g_resourceInstance; }
void SetSilentMode(BOOL silent) { g_silent = silent; }
BOOL IsSilentMode() { return g_silent; }

void SetMessageCaption(LPCTSTR caption) { lstrcpyn(g_caption, caption ? caption : TEXT(""), 128); }
LPCTSTR GetMessageCaption() { return g_caption; }
