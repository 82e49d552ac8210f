// What the standard controls share: their state object behind the window, notifications
// to the parent, the font, the parent's colours and the 3D look.
#pragma once

#include <win/prsht.h>
#include <win/resources.h>

#include <string>

namespace orv::controls {

// How far the mouse moves with the button down before a drag begins.
constexpr int kDrag = 4;

// Each control keeps a C++ object in its first extra window word, made at WM_NCCREATE
// and deleted after WM_NCDESTROY.
class Control {
public:
    explicit Control(HWND window) : window_(window) {}
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    virtual LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Draws the whole control; the background is drawn here too, so erasing is skipped.
    virtual void Paint(HDC dc) = 0;

    HWND window_;
    HFONT font_ = nullptr;

    DWORD Style() const { return static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE)); }
    int Id() const { return GetDlgCtrlID(window_); }
    // WM_COMMAND with the code to the parent.
    void Notify(int code) const;
    HFONT Font() const;
    std::u16string Text() const;
    void Redraw() const { InvalidateRect(window_, nullptr, TRUE); }
    // Asks the parent for the brush and colours (WM_CTLCOLOR...), as the controls of a
    // dialog are painted on its face.
    HBRUSH ParentColours(HDC dc, UINT message) const;
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcW(window_, message, wParam, lParam);
    }
};

template <class T>
LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* control = reinterpret_cast<Control*>(GetWindowLongPtrW(window, 0));
    if (message == WM_NCCREATE && !control) {
        control = new T(window, reinterpret_cast<CREATESTRUCTW*>(lParam));
        SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(control));
    }
    if (!control) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, 0, 0);
        LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        delete control;
        return result;
    }
    return control->Handle(message, wParam, lParam);
}

// Draws text with its mnemonic: "&x" underlines x, "&&" is one ampersand.
void DrawLabel(HDC dc, const std::u16string& text, RECT* rect, UINT format, bool disabled);
// The mnemonic character of a text, upper-cased; 0 when it has none.
char16_t Mnemonic(const std::u16string& text);
// The text of a static or button as a mnemonic carrier (statics with SS_NOPREFIX have none).
int TextHeight(HDC dc);

// A scroll bar's thumb: a dark block inset from the light track's sides, so it is told
// from the track at a glance.
void DrawScrollThumb(HDC dc, RECT thumb, bool vertical);

// Registers a control class with one extra window word for its state object.
void RegisterControlClass(const char16_t* name, WNDPROC proc, UINT style = CS_DBLCLKS, int extra = sizeof(void*));

// Text-carrying control messages between 8-bit senders and UTF-16 procedures.
bool IsControlTextMessage(UINT message);
LRESULT CallControlConverted(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool toUnicode);

void RegisterButton();
void RegisterStatic();
void RegisterEdit();
void RegisterListBox();
void RegisterComboBox();
void RegisterScrollBar();
void RegisterProgress();
void RegisterDialog();

// Dialogs from a template in memory or a module's table: made modeless, or run modally
// (the result of EndDialog, -1 when it could not be made).
const OrvDialogResource* FindDialogResource(HINSTANCE module, UINT id);
HWND MakeDialogFrom(const OrvDialogResource* t, HINSTANCE module, HWND parent, DLGPROC proc, LPARAM param, bool modal);
INT_PTR RunDialogFrom(const OrvDialogResource* t, HINSTANCE module, HWND parent, DLGPROC proc, LPARAM param);

// The number of a resource named by number; 0 for one named by a string.
inline UINT IdOf(LPCSTR name) { return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0; }
inline UINT IdOf(LPCWSTR name) { return IS_INTRESOURCE(name) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0; }

}  // namespace orv::controls
