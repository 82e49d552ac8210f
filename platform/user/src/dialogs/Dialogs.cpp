// Dialogs: made from the templates a module exports, laid out in dialog units of the
// dialog's font, run modeless or modal, and the dialog keys of IsDialogMessage.
#include "ControlSupport.h"

#include <win/resources.h>
#include <win/error.h>
#include <win/codepage.h>
#include <win/wstring.h>
#include <win/module.h>
#include <win/gdidraw.h>

#include <dlfcn.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace orv::controls {
namespace {

// What the dialog manager keeps for each dialog besides its extra window bytes.
struct DialogState {
    HFONT font = nullptr;
    bool ownFont = false;
    int baseX = 0;  // the font's average character width
    int baseY = 0;  // and height, in pixels
    // The button Enter falls back on. It stays IDOK unless MakeDialogFrom finds a default push
    // button among the template's items or DM_SETDEFID sets another.
    int defaultId = IDOK;
    // The window that had the focus when the dialog was deactivated. It may have been destroyed
    // since then, so it is tested with IsWindow before each use.
    HWND lastFocus = nullptr;
    bool modal = false;
    // Set by EndDialog. It is kept apart from the result because zero is a valid result, and
    // because EndDialog may run during WM_INITDIALOG, before a modal loop exists.
    bool ended = false;
    INT_PTR result = 0;
};

// Guards the map of states. It is released before window messages are sent or passed on, since
// their handlers come back through StateOf and a std::mutex cannot be locked twice by one thread.
std::mutex g_dialogsLock;
std::map<HWND, std::shared_ptr<DialogState>>& States() {
    // Allocated once and never deleted, so the map outlives static destruction and can still be
    // used by windows that are torn down during process exit.
    static auto* states = new std::map<HWND, std::shared_ptr<DialogState>>;
    return *states;
}

// Returns a shared copy, so a caller can go on reading the state after the dialog's WM_NCDESTROY
// has removed it from the map. Null means the window is not a registered dialog, and callers have
// to allow for that.
std::shared_ptr<DialogState> StateOf(HWND dialog) {
    std::lock_guard<std::mutex> guard(g_dialogsLock);
    auto it = States().find(dialog);
    return it == States().end() ? nullptr : it->second;
}

// Handed from the creating call to the dialog's WM_NCCREATE, so that the dialog procedure
// and the font are in place for every message.
struct Pending {
    DLGPROC proc = nullptr;
    std::shared_ptr<DialogState> state;
};
// One slot per thread is enough because WM_NCCREATE arrives on the creating thread, inside
// CreateWindowExW. DialogWindowProc empties it at once, so that a dialog created by a later
// message handler cannot pick up the wrong state.
thread_local Pending t_pending;

// Looks up the table function the module exports and searches its entries by id. A null module
// means the program itself. The binary search relies on the entries being sorted by ascending id.
// Null is returned when the module exports no table or has no entry with that id.
const OrvDialogResource* FindTemplate(HINSTANCE module, UINT id) {
    void* handle = module ? static_cast<void*>(module) : static_cast<void*>(GetModuleHandleA(nullptr));
    auto table = reinterpret_cast<OrvDialogTableFn>(dlsym(handle, ORV_DIALOG_TABLE_EXPORT));
    if (!table) return nullptr;
    uint32_t count = 0;
    const OrvDialogResource* entries = table(&count);
    const OrvDialogResource* end = entries + count;
    const OrvDialogResource* it =
        std::lower_bound(entries, end, id, [](const OrvDialogResource& d, UINT value) { return d.id < value; });
    return (it != end && it->id == id) ? it : nullptr;
}

// The average character width and the height of a font, as dialog units are measured.
void BaseUnits(HFONT font, int& x, int& y) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
    x = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
    y = std::max(1, TextHeight(dc));
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// The system's message font, the one of message boxes, menus, status bars and tabs.
LOGFONTW MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}

bool IsShellFace(const char* face) {
    return !face || !*face || strcasecmp(face, "MS Shell Dlg") == 0 || strcasecmp(face, "MS Shell Dlg 2") == 0;
}

// The font a template asks for. A template that names no font, or the shell's face, speaks
// in the message font, so that every dialog, page and frame on the screen shares one face;
// a point size of its own is kept.
HFONT DialogFont(const OrvDialogResource* t) {
    LOGFONTW lf = MessageFont();
    const bool setFont = (t->style & DS_SETFONT) && t->pointSize;
    if (setFont) {
        HDC dc = GetDC(nullptr);
        // A negative height asks for a character height rather than a cell height. A point is 1/72
        // inch, so 9 points at 96 pixels per inch give -12, and 8 points give -11 after rounding.
        lf.lfHeight = -MulDiv(t->pointSize, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(nullptr, dc);
    }
    // With DS_FIXEDSYS the template's face is ignored just as the shell's face is, leaving the
    // message font's face in place.
    if (setFont && !(t->style & DS_FIXEDSYS) && !IsShellFace(t->face)) {
        std::u16string face = Utf8ToWide(t->face);
        // One element is held back for the terminator. The whole array is cleared first so that no
        // tail of the message font's name remains behind a shorter one.
        size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
        std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
        std::copy(face.begin(), face.begin() + static_cast<ptrdiff_t>(n), lf.lfFaceName);
    }
    return CreateFontIndirectW(&lf);
}

DWORD StyleOf(HWND window) { return static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)); }

// A control the keys can reach: shown and enabled by its own style, whether or not the
// dialog itself is shown yet.
bool Reachable(HWND control) { return (StyleOf(control) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

// Asks a window which keys it handles. With a message, the window can answer for that one key;
// without it, the answer describes the control in general. A null window counts as wanting
// nothing.
LRESULT CodeOf(HWND control, MSG* msg = nullptr) {
    return control ? SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)) : 0;
}

// The dialog's own child that holds `window` (a combo box for its edit field).
HWND DirectChild(HWND dialog, HWND window) {
    while (window && GetParent(window) != dialog) window = GetParent(window);
    // Null when the climb runs out without meeting the dialog, which is how callers learn that the
    // focus lies elsewhere. The dialog itself also gives null or a window outside it, never one of
    // its children, as it is not its own child.
    return window;
}

// Takes a snapshot in sibling order, so callers can send messages that might create, destroy or
// reorder children without disturbing their loop.
std::vector<HWND> Children(HWND dialog) {
    std::vector<HWND> out;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) out.push_back(w);
    return out;
}

// Enter presses the push button that has the focus, else the dialog's default button;
// the one Enter would press is drawn as the default.
void UpdateDefault(HWND dialog, HWND focus) {
    auto state = StateOf(dialog);
    HWND defaultButton = state ? GetDlgItem(dialog, state->defaultId) : nullptr;
    // `focus` has to be a direct child of the dialog, or null. When it is not a push button, the
    // button with the state's default id is the one to mark.
    bool push = CodeOf(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    for (HWND w : Children(dialog)) {
        LRESULT c = CodeOf(w);
        if (!(c & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) continue;
        bool shouldBeDefault = push ? w == focus : w == defaultButton;
        // Buttons that already look right are left alone, which avoids a needless repaint on each
        // focus change.
        if (shouldBeDefault == ((c & DLGC_DEFPUSHBUTTON) != 0)) continue;
        // Only the type changes: the button keeps the rest of its style (an icon, its alignment).
        const DWORD rest = static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & 0xFFFF & ~static_cast<DWORD>(BS_TYPEMASK);
        SendMessageW(w, BM_SETSTYLE, rest | (shouldBeDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), TRUE);
    }
}

// Focus moved by the dialog manager: an edit field gets its whole text selected.
void FocusControl(HWND dialog, HWND control) {
    if (!control) return;
    if (CodeOf(control) & DLGC_HASSETSEL) SendMessageW(control, EM_SETSEL, 0, -1);
    SetFocus(control);
    UpdateDefault(dialog, DirectChild(dialog, control));
}

// Reports a click to the dialog without touching the button. A disabled control beeps and sends
// nothing. A missing control still sends the command, with a null handle, so Escape yields
// IDCANCEL in a dialog that has no cancel button.
INT_PTR ClickControl(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (control && !IsWindowEnabled(control)) {
        MessageBeep(0);
        return 0;
    }
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return 1;
}

// The control whose text carries the mnemonic `c`, searched after `from` and wrapping.
HWND FindMnemonic(HWND dialog, HWND from, char16_t c) {
    // Only the letters a to z are folded to upper case; other characters are compared as they
    // come.
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    std::vector<HWND> all = Children(dialog);
    size_t start = 0;
    auto it = std::find(all.begin(), all.end(), from);
    if (it != all.end()) start = static_cast<size_t>(it - all.begin()) + 1;
    // With five children and `from` at index 3, the search visits 4, 0, 1, 2 and then 3. Repeating
    // a key therefore steps through controls that share a mnemonic, and `from` itself is tried
    // last. If `from` is not a child, the search begins at the first one.
    for (size_t k = 0; k < all.size(); ++k) {
        HWND w = all[(start + k) % all.size()];
        if (!(StyleOf(w) & WS_VISIBLE)) continue;
        LRESULT code = CodeOf(w);
        // In a static control with SS_NOPREFIX an ampersand is plain text, so it cannot carry a
        // mnemonic. The button test keeps buttons out of this rule, since the same style bits mean
        // something else for them.
        if ((code & DLGC_STATIC) && (StyleOf(w) & SS_NOPREFIX) && !(code & DLGC_BUTTON)) continue;
        int length = GetWindowTextLengthW(w);
        // The extra element takes the terminator GetWindowTextW writes; the string is then cut to
        // the length actually copied.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(w, text.data(), length + 1))));
        if (Mnemonic(text) == c) return w;
    }
    return nullptr;
}

// Returns whether the key was used up. False lets IsDialogMessageW pass the character on to the
// focused window.
bool ActOnMnemonic(HWND dialog, HWND focus, char16_t c) {
    HWND target = FindMnemonic(dialog, focus, c);
    if (!target) return false;
    LRESULT code = CodeOf(target);
    if ((code & DLGC_STATIC) || (StyleOf(target) & BS_TYPEMASK) == BS_GROUPBOX) {
        // A label leads to the control after it.
        HWND next = GetNextDlgTabItem(dialog, target, FALSE);
        if (next) FocusControl(dialog, next);
        return true;
    }
    // The mnemonic of a disabled control does nothing but still counts as handled, so the
    // character does not end up in another window.
    if (!IsWindowEnabled(target)) return true;
    if (code & DLGC_BUTTON) {
        // A push button is clicked without taking the focus, while check boxes and radio buttons
        // receive it first.
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) FocusControl(dialog, target);
        SendMessageW(target, BM_CLICK, 0, 0);
    } else {
        FocusControl(dialog, target);
    }
    return true;
}

// Handles what the dialog procedure left unanswered. `state` can be null for a window of this
// class that was created without MakeDialogFrom, so each use of it is guarded.
LRESULT DefaultDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto state = StateOf(dialog);
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(dialog, &client);
            auto dc = reinterpret_cast<HDC>(wParam);
            // The brush is requested by a message to the dialog itself, so the dialog procedure
            // can colour the background by answering WM_CTLCOLORDLG. If it does not, the case
            // below supplies the button face brush.
            auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam,
                                                               reinterpret_cast<LPARAM>(dialog)));
            FillRect(dc, &client, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
            return 1;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR: {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            // System colour brushes belong to the system, so whoever receives one must not delete
            // it.
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX: {
            auto dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return 0;
            }
            // Closing becomes a cancel command, and the dialog procedure decides what follows. It
            // is posted rather than sent, so it is handled after the current message has finished,
            // and it goes out even when there is no cancel button.
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state ? state->font : nullptr);
        case WM_SETFONT:
            if (state) state->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case DM_GETDEFID:
            // The id is in the low word and the DC_HASDEFID mark in the high word, so a caller has
            // to take LOWORD before using the id.
            return state ? MAKELRESULT(state->defaultId, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            if (state) {
                state->defaultId = static_cast<int>(wParam);
                // Redraws the buttons at once, so the marked one matches the new id even though
                // the focus has not moved.
                UpdateDefault(dialog, DirectChild(dialog, GetFocus()));
            }
            return TRUE;
        case WM_NEXTDLGCTL: {
            // A nonzero low word of lParam means wParam is the window to focus. Otherwise wParam
            // is a direction: zero for the next stop, nonzero for the previous one.
            HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
            FocusControl(dialog, target);
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                // Only a focus inside the dialog is remembered; a focus elsewhere leaves the
                // earlier value in place.
                if (state && DirectChild(dialog, GetFocus())) state->lastFocus = GetFocus();
            } else if (state && state->lastFocus && IsWindow(state->lastFocus)) {
                // Plain SetFocus, not FocusControl, so returning to the dialog does not select the
                // whole text of an edit field and lose the caret position.
                SetFocus(state->lastFocus);
            }
            return 0;
        case WM_SETFOCUS: {
            // The dialog window does not keep the focus for itself: it hands it to the remembered
            // control, or to the first tab stop if there is none.
            HWND target = state && state->lastFocus && IsWindow(state->lastFocus) ? state->lastFocus
                                                                                  : GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (target) FocusControl(dialog, target);
            return 0;
        }
        case WM_NCDESTROY: {
            LRESULT result = DefWindowProcW(dialog, message, wParam, lParam);
            if (state && state->ownFont) DeleteObject(state->font);
            std::lock_guard<std::mutex> guard(g_dialogsLock);
            // The entry goes last, after the default handling of the window's final message, so
            // StateOf works for the dialog during all of its earlier messages.
            States().erase(dialog);
            return result;
        }
        default:
            return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

// Attaches the pending procedure and state on WM_NCCREATE, before passing that message on, so the
// dialog procedure already sees it. The lock is dropped at the end of the block because
// DefDlgProcW runs code that takes it again.
LRESULT CALLBACK DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE && t_pending.state) {
        SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(t_pending.proc));
        std::lock_guard<std::mutex> guard(g_dialogsLock);
        States()[dialog] = std::move(t_pending.state);
        t_pending = Pending{};
    }
    return DefDlgProcW(dialog, message, wParam, lParam);
}

// The messages whose result is what the dialog procedure returns, not DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
    // The colour messages have consecutive numbers from WM_CTLCOLORMSGBOX to WM_CTLCOLORSTATIC, so
    // a range test covers them, edit fields and list boxes included.
    return (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) || message == WM_INITDIALOG ||
           message == WM_COMPAREITEM || message == WM_VKEYTOITEM || message == WM_CHARTOITEM ||
           message == WM_QUERYDRAGICON;
}

}  // namespace

const OrvDialogResource* FindDialogResource(HINSTANCE module, UINT id) { return FindTemplate(module, id); }

// Builds the dialog in a fixed order: font and base units, frame and position, window, controls,
// WM_INITDIALOG, then showing it. Null is returned if creation fails or if the dialog is destroyed
// while it initialises. The local `state` stays valid even then.
HWND MakeDialogFrom(const OrvDialogResource* t, HINSTANCE module, HWND parent, DLGPROC proc, LPARAM param,
                    bool modal) {
    RegisterStandardClasses();
    auto state = std::make_shared<DialogState>();
    state->modal = modal;
    state->font = DialogFont(t);
    state->ownFont = true;
    BaseUnits(state->font, state->baseX, state->baseY);
    // Four horizontal units make one average character width and eight vertical units one
    // character height. With a width of 7 pixels, 50 units become 350 / 4 = 87.5, which MulDiv
    // rounds to 88.
    auto mapX = [&](int v) { return MulDiv(v, state->baseX, 4); };
    auto mapY = [&](int v) { return MulDiv(v, state->baseY, 8); };

    // The window is created hidden whatever the template says, so the user does not see controls
    // appear one by one or change during WM_INITDIALOG.
    DWORD style = t->style & ~WS_VISIBLE;
    bool child = style & WS_CHILD;
    RECT frame{0, 0, mapX(t->cx), mapY(t->cy)};
    // The template gives the size of the client area, so the borders and caption are added to get
    // the window size.
    AdjustWindowRectEx(&frame, style, FALSE, t->exStyle);
    int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = mapX(t->x), y = mapY(t->y);
    // A child dialog keeps its mapped position, which is relative to the parent's client area. Any
    // other dialog needs screen coordinates.
    if (!child) {
        RECT area{};
        if (t->style & DS_CENTER || !parent || !IsWindowVisible(parent)) {
            if (parent && IsWindowVisible(parent)) GetWindowRect(parent, &area);
            else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0))
                area = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
            // A dialog is centred on request, or when its template position is 0,0 and no visible
            // parent can anchor it. In an area from 0 to 1920, a width of 400 gives x = (1920 -
            // 400) / 2 = 760.
            if (t->style & DS_CENTER || (t->x == 0 && t->y == 0)) {
                x = area.left + (area.right - area.left - width) / 2;
                y = area.top + (area.bottom - area.top - height) / 2;
            } else {
                x += area.left;
                y += area.top;
            }
        } else {
            // With a visible parent and no centring, the template position counts from the top
            // left of the parent's client area.
            POINT origin{0, 0};
            ClientToScreen(parent, &origin);
            x += origin.x;
            y += origin.y;
        }
    }
    // The first default push button in the template decides the id. This happens before the window
    // is created, so DM_GETDEFID answers correctly from the start.
    for (uint32_t i = 0; i < t->itemCount; ++i) {
        const OrvDialogItemResource& item = t->items[i];
        if (item.className && std::string(item.className) == "button" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            state->defaultId = item.id;
            break;
        }
    }

    t_pending = Pending{proc, state};
    HWND dialog = CreateWindowExW(t->exStyle | WS_EX_CONTROLPARENT, u"#32770", Utf8ToWide(t->caption).c_str(), style, x,
                                  y, width, height, parent, nullptr, module, nullptr);
    // Clears the slot in case creation failed before WM_NCCREATE; otherwise the next dialog window
    // on this thread would adopt this state.
    t_pending = Pending{};
    if (!dialog) return nullptr;

    for (uint32_t i = 0; i < t->itemCount; ++i) {
        const OrvDialogItemResource& item = t->items[i];
        std::u16string cls = Utf8ToWide(item.className);
        HWND control = CreateWindowExW(item.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), Utf8ToWide(item.text).c_str(),
                                       item.style, mapX(item.x), mapY(item.y), mapX(item.cx), mapY(item.cy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), module, nullptr);
        if (!control) {
            // With DS_NOFAILCREATE a control that cannot be created is left out; without it, one
            // failure destroys the whole dialog.
            if (t->style & DS_NOFAILCREATE) continue;
            DestroyWindow(dialog);
            return nullptr;
        }
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    }

    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The procedure returns TRUE to have the first tab stop focused, or FALSE if it has set the
    // focus itself. It may also have destroyed the dialog, so the window is tested before it is
    // used.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog) && first)
        FocusControl(dialog, first);
    if (!IsWindow(dialog)) return nullptr;
    // A dialog that called EndDialog during WM_INITDIALOG stays hidden instead of flashing up.
    if ((t->style & WS_VISIBLE) && !state->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

// Returns the value given to EndDialog, or -1 if there is no template or the dialog could not be
// made. The owner is the top-level window that holds `parent`, so a control or page can be passed
// as the parent.
INT_PTR RunDialogFrom(const OrvDialogResource* t, HINSTANCE module, HWND parent, DLGPROC proc, LPARAM param) {
    HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
    HWND dialog = t ? MakeDialogFrom(t, module, owner, proc, param, true) : nullptr;
    if (!dialog) return -1;
    // Holding the state here keeps the result readable even if the dialog window is destroyed
    // while the loop runs.
    auto state = StateOf(dialog);
    INT_PTR result = state->result;
    // If EndDialog was already called during WM_INITDIALOG, the loop is skipped, as nothing would
    // be left to end it. The stored result is returned directly.
    if (!state->ended) {
        // A modal dialog is shown even if its template lacks WS_VISIBLE; otherwise the loop would
        // wait on a window nobody can see.
        ShowWindow(dialog, SW_SHOWNORMAL);
        result = RunModalLoop(dialog, owner, MSGF_DIALOGBOX,
                              [dialog](MSG& msg) { return IsDialogMessageW(dialog, &msg) != FALSE; });
        if (state->ended) result = state->result;
    }
    DestroyWindow(dialog);
    return result;
}

namespace {

HWND MakeDialog(HINSTANCE module, UINT id, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
    const OrvDialogResource* t = FindTemplate(module, id);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return MakeDialogFrom(t, module, parent, proc, param, modal);
}

INT_PTR RunDialog(HINSTANCE module, UINT id, HWND parent, DLGPROC proc, LPARAM param) {
    const OrvDialogResource* t = FindTemplate(module, id);
    // The null template is still passed on, and RunDialogFrom turns it into -1.
    if (!t) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return RunDialogFrom(t, module, parent, proc, param);
}

}  // namespace

void RegisterDialog() {
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
    wc.lpfnWndProc = DialogWindowProc;
    // Reserves the extra window bytes that hold DWLP_DLGPROC and DWLP_MSGRESULT, which DefDlgProcW
    // reads and writes for each dialog.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = u"#32770";
    RegisterClassW(&wc);
}

}  // namespace orv::controls

using namespace orv::controls;

namespace {

// The returned handle is the address of the table entry itself, so it must not be freed. Id 0 is
// reported as not found without a search.
HRSRC FindDialogTemplate(HMODULE module, UINT id, bool dialogType) {
    if (!dialogType) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    const OrvDialogResource* found = id ? FindTemplate(module, id) : nullptr;
    if (!found) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return reinterpret_cast<HRSRC>(const_cast<OrvDialogResource*>(found));
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    // The type must be the integer 5; a type given as a string fails with
    // ERROR_RESOURCE_TYPE_NOT_FOUND.
    return FindDialogTemplate(module, IdOf(name), IS_INTRESOURCE(type) && IdOf(type) == 5);
}
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return FindDialogTemplate(module, IdOf(name), IS_INTRESOURCE(type) && IdOf(type) == 5);
}

HWND CreateDialogParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return MakeDialog(module, IdOf(name), parent, proc, param, false);
}
HWND CreateDialogParamW(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return MakeDialog(module, IdOf(name), parent, proc, param, false);
}
INT_PTR DialogBoxParamA(HINSTANCE module, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return RunDialog(module, IdOf(name), parent, proc, param);
}
INT_PTR DialogBoxParamW(HINSTANCE module, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return RunDialog(module, IdOf(name), parent, proc, param);
}

// Records the result, ends the loop if the dialog is modal, and hides the window. It does not
// destroy it: RunDialogFrom does that once the loop has returned, while a modeless dialog is left
// to its owner.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto state = StateOf(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = result;
    if (state->modal) orv::EndModalLoop(dialog, result);
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

// Offers each message to the dialog procedure first and falls back to DefaultDialog when it
// answers zero. A nonzero answer means handled, and the real result is then read from
// DWLP_MSGRESULT, except for the messages of ReturnsDirectly.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (proc) {
        // Cleared beforehand, so a procedure that returns TRUE without setting a result yields 0
        // and not a value left from an earlier message.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        INT_PTR answer = proc(dialog, message, wParam, lParam);
        // The procedure may have destroyed the dialog, after which its window bytes can no longer
        // be read.
        if (!IsWindow(dialog)) return 0;
        if (ReturnsDirectly(message)) {
            // A zero answer to a colour message goes on to the default brush. For WM_INITDIALOG
            // zero is an answer in itself, meaning that the focus must be left alone, so it is
            // returned as it is.
            if (answer || message == WM_INITDIALOG) return answer;
        } else if (answer) {
            return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
        }
    } else if (message == WM_INITDIALOG) {
        // Without a procedure the answer is TRUE, so MakeDialogFrom focuses the first tab stop.
        return TRUE;
    }
    return DefaultDialog(dialog, message, wParam, lParam);
}
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(dialog, message, wParam, lParam);
}

// FALSE means the message belongs to another window and the caller must dispatch it. TRUE means it
// is finished, either used as a dialog key or already dispatched here, so dispatching it again
// would deliver it twice.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
    HWND focus = GetFocus();
    // `focus` is the window that receives the keys and is asked which it wants; `control` is the
    // dialog's own child around it. They differ for the edit field inside a combo box.
    HWND control = DirectChild(dialog, focus);
    switch (msg->message) {
        case WM_KEYDOWN: {
            LRESULT code = CodeOf(focus, msg);
            // Leaving the switch passes the key to the focused window through the ordinary
            // dispatch at the end. The narrower DLGC_WANTTAB and DLGC_WANTARROWS do the same for
            // their own keys only.
            if (code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) break;
            switch (msg->wParam) {
                case VK_TAB: {
                    if (code & DLGC_WANTTAB) break;
                    HWND next = GetNextDlgTabItem(dialog, focus, GetKeyState(VK_SHIFT) < 0);
                    if (next) FocusControl(dialog, next);
                    return TRUE;
                }
                case VK_LEFT:
                case VK_RIGHT:
                case VK_UP:
                case VK_DOWN: {
                    if (code & DLGC_WANTARROWS) break;
                    bool previous = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, control, previous);
                    // The group search returns the control itself when no other member can be
                    // reached; the focus and check state then stay as they are.
                    if (next && next != control) {
                        FocusControl(dialog, next);
                        // Moving onto an automatic radio button checks it.
                        if ((CodeOf(next) & DLGC_RADIOBUTTON) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                            SendMessageW(next, BM_CLICK, 0, 0);
                    }
                    return TRUE;
                }
                case VK_RETURN: {
                    LRESULT own = CodeOf(control);
                    // A focused push button wins over the default one. Otherwise the dialog is
                    // asked by message, so its procedure can answer too, and an id of 0 becomes
                    // IDOK.
                    int id = (own & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(control)
                                 ? GetDlgCtrlID(control)
                                 : LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0));
                    ClickControl(dialog, id ? id : IDOK);
                    return TRUE;
                }
                case VK_ESCAPE:
                    ClickControl(dialog, IDCANCEL);
                    return TRUE;
                default:
                    break;
            }
            break;
        }
        case WM_SYSCHAR:
            if (ActOnMnemonic(dialog, control, static_cast<char16_t>(msg->wParam))) return TRUE;
            break;
        case WM_CHAR: {
            LRESULT code = CodeOf(focus, msg);
            if (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 0x1B) {
                // Tab, Enter and Escape characters are dropped unless the focused window asks for
                // such keys, since they act as dialog keys on WM_KEYDOWN.
                if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTTAB))) return TRUE;
            }
            // When the focus is on a control that takes no characters, such as a button, a letter
            // works as a mnemonic without Alt. Space is excluded, so that it still reaches the
            // control.
            if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE | DLGC_WANTALLKEYS)) && msg->wParam > u' ' &&
                ActOnMnemonic(dialog, control, static_cast<char16_t>(msg->wParam)))
                return TRUE;
            break;
        }
        default:
            break;
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}
BOOL IsDialogMessageA(HWND dialog, LPMSG msg) { return IsDialogMessageW(dialog, msg); }

namespace {

// Whether a window that holds controls is a stop itself: one with WS_TABSTOP that works
// keys of its own (a tab control over its pages), not a mere holder of controls.
bool IsStopItself(HWND w) {
    return (StyleOf(w) & WS_TABSTOP) &&
           (SendMessageW(w, WM_GETDLGCODE, 0, 0) & (DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS));
}

// The windows Tab goes through, in order: a child that holds controls of its own (a
// property page, a sheet within a page, a rebar) gives its controls in its place while it
// is shown and enabled.
void TabOrder(HWND parent, std::vector<HWND>& out) {
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) {
            // A control that holds others and is a stop itself (a tab control with its
            // pages) comes before them.
            if (IsStopItself(w)) out.push_back(w);
            if (Reachable(w)) TabOrder(w, out);
            continue;
        }
        // Windows without WS_TABSTOP are listed as well, so that a search can start from a label.
        // GetNextDlgTabItem filters them out when it chooses a stop.
        out.push_back(w);
    }
}

}  // namespace

// Finds the next tab stop after `control`, wrapping round, or the previous one by searching the
// reversed list. A null control starts at the first entry of that list. The starting window is
// tried last, and `control` comes back unchanged if nothing qualifies.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all;
    TabOrder(dialog, all);
    if (all.empty()) return nullptr;
    if (previous) std::reverse(all.begin(), all.end());
    size_t start = 0;
    // The control, or the window of the order that holds it (a combo box for its edit field).
    HWND from = control;
    auto it = all.end();
    while (from && from != dialog && (it = std::find(all.begin(), all.end(), from)) == all.end()) from = GetParent(from);
    if (it != all.end()) start = static_cast<size_t>(it - all.begin()) + 1;
    for (size_t k = 0; k < all.size(); ++k) {
        HWND w = all[(start + k) % all.size()];
        // Containers were checked while the list was built; here the window itself must be a
        // shown, enabled stop.
        if ((StyleOf(w) & WS_TABSTOP) && Reachable(w)) return w;
    }
    return control;
}

// Moves within one group and wraps at its ends, unlike Tab, which crosses groups. WS_TABSTOP is
// not required, because typically only one radio button of a group has it. A control outside the
// dialog gives the dialog's first child.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> all = Children(dialog);
    control = DirectChild(dialog, control);
    auto it = std::find(all.begin(), all.end(), control);
    if (it == all.end()) return all.empty() ? nullptr : all.front();
    // The group: from the nearest WS_GROUP at or before the control to the next one.
    size_t at = static_cast<size_t>(it - all.begin());
    size_t first = at;
    while (first > 0 && !(StyleOf(all[first]) & WS_GROUP)) --first;
    size_t last = at + 1;
    while (last < all.size() && !(StyleOf(all[last]) & WS_GROUP)) ++last;
    std::vector<HWND> group(all.begin() + static_cast<ptrdiff_t>(first), all.begin() + static_cast<ptrdiff_t>(last));
    if (previous) std::reverse(group.begin(), group.end());
    size_t here = static_cast<size_t>(std::find(group.begin(), group.end(), control) - group.begin());
    // In a group of three with the control at index 2, the search tries 0, 1 and then 2, the
    // control itself. For the previous direction the reversed group makes the same steps run
    // backwards.
    for (size_t k = 1; k <= group.size(); ++k) {
        HWND w = group[(here + k) % group.size()];
        if (Reachable(w)) return w;
    }
    return control;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR text, int size) {
    // Emptied first, so the caller has a valid empty string even when the control does not exist.
    if (text && size > 0) text[0] = 0;
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(GetWindowTextA(control, text, size)) : 0;
}
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int size) {
    if (text && size > 0) text[0] = 0;
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(GetWindowTextW(control, text, size)) : 0;
}
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control && SetWindowTextA(control, text);
}
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    return control && SetWindowTextW(control, text);
}

// Accepts spaces, an optional minus if signed, digits and trailing spaces, and nothing else. Each
// failure returns 0 with `translated` left FALSE, which is the only way to tell it from a real
// zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    char16_t buffer[64] = {};
    if (!GetDlgItemTextW(dialog, id, buffer, 64)) return 0;
    const char16_t* p = buffer;
    while (*p == u' ') ++p;
    bool negative = false;
    if (isSigned && *p == u'-') {
        negative = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    unsigned long long value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        value = value * 10 + static_cast<unsigned>(*p - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however many digits
        // follow.
        if (value > 0xFFFFFFFFull) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    // The negative range reaches one further: -2147483648 is accepted while 2147483648 is refused
    // when signed.
    if (isSigned && value > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    // A negative number is returned as its 32-bit pattern, so -5 becomes 0xFFFFFFFB and the caller
    // casts it back to int.
    return negative ? static_cast<UINT>(-static_cast<long long>(value)) : static_cast<UINT>(value);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dialog, id, text.c_str());
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    // A missing control also gives 0, which cannot be told from a control that answered 0.
    return control ? SendMessageA(control, message, wParam, lParam) : 0;
}
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

// Checks one button and clears the others whose ids lie from `first` to `last`, both included.
// Gaps in the ids are skipped. The result is TRUE only if the button to check lies in the range
// and exists.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    BOOL found = FALSE;
    for (int id = first; id <= last; ++id) {
        HWND control = GetDlgItem(dialog, id);
        if (!control) continue;
        SendMessageW(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
        found |= id == check;
    }
    return found;
}

LONG GetDialogBaseUnits() {
    // Measured once, on the first call, and kept for the life of the process; a later change of
    // the message font does not alter it.
    static LONG units = [] {
        LOGFONTW message = MessageFont();
        HFONT font = CreateFontIndirectW(&message);
        int x = 0, y = 0;
        BaseUnits(font, x, y);
        DeleteObject(font);
        return static_cast<LONG>(MAKELONG(x, y));
    }();
    return units;
}

// Converts dialog units to pixels in place, using the same scaling as MakeDialogFrom. For a window
// without dialog state the rectangle is still converted, with the message font's units, but FALSE
// is returned.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect) return FALSE;
    auto state = StateOf(dialog);
    int x = state ? state->baseX : LOWORD(GetDialogBaseUnits());
    int y = state ? state->baseY : HIWORD(GetDialogBaseUnits());
    rect->left = MulDiv(rect->left, x, 4);
    rect->right = MulDiv(rect->right, x, 4);
    rect->top = MulDiv(rect->top, y, 8);
    rect->bottom = MulDiv(rect->bottom, y, 8);
    return state != nullptr;
}
