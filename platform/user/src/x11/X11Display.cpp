// The X11 back end: one X window per visible top-level window, showing the window's client
// area and its scroll bars from its back buffer (the window manager draws the frame). A
// thread of its own reads the X connection; what it reads becomes raw input posted to the
// window's thread, which turns it into messages there, so focus, capture and key state stay
// with that thread.
#include <win/codepage.h>
#include <win/sync.h>
#include <win/startthread.h>
#include "WindowTable.h"
// After the platform's headers: Xlib's macros (Status, None, Bool) would change them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace orv::user {

extern const UINT kRawInput;
void AddTranslation(DWORD thread, UINT vk, std::u16string text);
void DeliverMouse(UINT message, POINT screen, WPARAM extraKeys, short wheel);
void PointerLeft(POINT screen);

namespace {

// Raw input from the display, posted to the window's thread and turned into messages
// when the thread takes it from its queue (see TakeRawInput).
enum RawKind : WPARAM { kRawMouse = 1, kRawKey = 2, kRawPlace = 3, kRawLeave = 4, kRawComposition = 5, kRawFrame = 6 };

// What key presses typed, from the display's thread to the window's, by number (a raw key's
// lParam; 0: the press types nothing). Guarded by Lock(); a text whose key was never taken
// (its thread gone) is dropped once enough newer ones came.
struct KeyTexts {
    std::map<uint32_t, std::u16string> texts;
    uint32_t next = 0;
};
KeyTexts& TypedTexts() {
    static auto* table = new KeyTexts;
    return *table;
}

uint32_t KeepTypedText(std::u16string text) {
    KeyTexts& t = TypedTexts();
    if (++t.next == 0) t.next = 1;
    t.texts[t.next] = std::move(text);
    while (t.texts.size() > 256) t.texts.erase(t.texts.begin());
    return t.next;
}

std::u16string TakeTypedText(uint32_t id) {
    KeyTexts& t = TypedTexts();
    auto it = t.texts.find(id);
    if (it == t.texts.end()) return {};
    std::u16string text = std::move(it->second);
    t.texts.erase(it);
    return text;
}

// The locale an input method is opened in: the user's own character type (LC_ALL, LC_CTYPE,
// LANG), whatever the program set for itself, since a method's server serves only the
// locales it lists; UTF-8 where the user's is C or POSIX, unknown here, or one Xlib cannot
// serve, so that a program started without a locale still composes every character.
std::string InputMethodLocale(const char* user, bool xlibServes) {
    const std::string name = user ? user : "";
    if (name.empty() || name == "C" || name == "POSIX" || !xlibServes) return {};
    return name;
}

// The input method of the display: the one the user's XMODIFIERS names where it runs, else
// Xlib's own, which does dead keys and Compose sequences. `codeset` is the character set of
// the text it hands over as composing text.
XIM OpenInputMethod(::Display* x, std::string* codeset) {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    const char* user = std::setlocale(LC_CTYPE, "");
    std::string chosen = InputMethodLocale(user, user && XSupportsLocale());
    if (chosen.empty() && !std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
    XIM im = nullptr;
    if (XSupportsLocale()) {
        const char* set = nl_langinfo(CODESET);
        *codeset = set && *set ? set : "UTF-8";
        if (XSetLocaleModifiers("")) im = XOpenIM(x, nullptr, nullptr, nullptr);
        if (!im && XSetLocaleModifiers("@im=none")) im = XOpenIM(x, nullptr, nullptr, nullptr);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return im;
}

// Composing text as the method gives it (in `codeset`, or as wide characters, which glibc
// keeps in UCS-4), as code points; what cannot be read ends it.
std::u32string CompositionText(const XIMText* text, const std::string& codeset) {
    std::u32string out;
    if (!text) return out;
    if (text->encoding_is_wchar) {
        if (!text->string.wide_char) return out;
        for (unsigned short i = 0; i < text->length && text->string.wide_char[i]; ++i)
            out.push_back(static_cast<char32_t>(text->string.wide_char[i]));
        return out;
    }
    if (!text->string.multi_byte) return out;
    iconv_t convert = iconv_open("WCHAR_T", codeset.c_str());
    if (convert == reinterpret_cast<iconv_t>(-1)) return out;
    std::string in = text->string.multi_byte;
    std::vector<wchar_t> wide(in.size() + 1);
    char* from = in.data();
    size_t left = in.size(), room = wide.size() * sizeof(wchar_t);
    char* to = reinterpret_cast<char*>(wide.data());
    iconv(convert, &from, &left, &to, &room);
    iconv_close(convert);
    const size_t made = static_cast<size_t>(reinterpret_cast<wchar_t*>(to) - wide.data());
    // The whole string: Xlib counts a text of segments that look different (a syllable and
    // the letter after it) short in `length`.
    for (size_t i = 0; i < made; ++i) out.push_back(static_cast<char32_t>(wide[i]));
    return out;
}

// The composition after the method's change: `length` characters from `first` replaced by
// `text`; the change as told when it lies within, else nothing (a method that lost count).
bool ApplyCompositionChange(std::u32string& composing, int first, int length, const std::u32string& text) {
    if (first < 0 || length < 0 || static_cast<size_t>(first) > composing.size() ||
        static_cast<size_t>(length) > composing.size() - static_cast<size_t>(first))
        return false;
    composing.replace(static_cast<size_t>(first), static_cast<size_t>(length), text);
    return true;
}

// Where the X window goes: the displayed part of the window, on the screen.
RECT ShownOnScreen(const Window& w) {
    RECT shown = DisplayedRect(w);
    POINT o = WindowOrigin(w);
    OffsetRect(&shown, o.x - w.rect.left, o.y - w.rect.top);
    return shown;
}

// A pop-up that is no window of its own to the user (a menu, a list, a tip: a popup with no
// caption, other than a dialog) places itself, has no frame and never takes the focus: the
// window manager leaves it be.
bool IsPopUp(const Window& w) {
    return (w.style & WS_POPUP) && (w.style & WS_CAPTION) != WS_CAPTION && !(w.cls && w.cls->name == u"#32770");
}

UINT VirtualKeyOf(KeySym sym) {
    if (sym >= XK_a && sym <= XK_z) return static_cast<UINT>('A' + (sym - XK_a));
    if (sym >= XK_A && sym <= XK_Z) return static_cast<UINT>('A' + (sym - XK_A));
    if (sym >= XK_0 && sym <= XK_9) return static_cast<UINT>('0' + (sym - XK_0));
    if (sym >= XK_F1 && sym <= XK_F12) return static_cast<UINT>(VK_F1 + (sym - XK_F1));
    if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<UINT>(VK_NUMPAD0 + (sym - XK_KP_0));
    switch (sym) {
        case XK_Return:
        case XK_KP_Enter: return VK_RETURN;
        case XK_Tab:
        case XK_ISO_Left_Tab: return VK_TAB;
        case XK_Escape: return VK_ESCAPE;
        case XK_BackSpace: return VK_BACK;
        case XK_Delete:
        case XK_KP_Delete: return VK_DELETE;
        case XK_Insert: return VK_INSERT;
        case XK_Left: return VK_LEFT;
        case XK_Right: return VK_RIGHT;
        case XK_Up: return VK_UP;
        case XK_Down: return VK_DOWN;
        case XK_Home: return VK_HOME;
        case XK_End: return VK_END;
        case XK_Prior: return VK_PRIOR;
        case XK_Next: return VK_NEXT;
        case XK_space: return VK_SPACE;
        case XK_Shift_L: return VK_LSHIFT;
        case XK_Shift_R: return VK_RSHIFT;
        case XK_Control_L: return VK_LCONTROL;
        case XK_Control_R: return VK_RCONTROL;
        case XK_Alt_L: return VK_LMENU;
        case XK_Alt_R: return VK_RMENU;
        case XK_Menu: return VK_APPS;
        case XK_Caps_Lock: return VK_CAPITAL;
        case XK_KP_Add: return VK_ADD;
        case XK_KP_Subtract: return VK_SUBTRACT;
        case XK_KP_Multiply: return VK_MULTIPLY;
        case XK_KP_Divide: return VK_DIVIDE;
        case XK_comma: return 0xBC;
        case XK_period: return 0xBE;
        case XK_minus: return 0xBD;
        case XK_equal: return 0xBB;
        case XK_slash: return 0xBF;
        case XK_semicolon: return 0xBA;
        default: return 0;
    }
}

class X11Display final : public Display {
public:
    X11Display(::Display* x) : x_(x) {
        wmDelete_ = XInternAtom(x_, "WM_DELETE_WINDOW", False);
        wmProtocols_ = XInternAtom(x_, "WM_PROTOCOLS", False);
        netName_ = XInternAtom(x_, "_NET_WM_NAME", False);
        utf8_ = XInternAtom(x_, "UTF8_STRING", False);
        netPid_ = XInternAtom(x_, "_NET_WM_PID", False);
        netType_ = XInternAtom(x_, "_NET_WM_WINDOW_TYPE", False);
        netTypeNormal_ = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        netTypeDialog_ = XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        motifHints_ = XInternAtom(x_, "_MOTIF_WM_HINTS", False);
        netWorkArea_ = XInternAtom(x_, "_NET_WORKAREA", False);
        netDesktop_ = XInternAtom(x_, "_NET_CURRENT_DESKTOP", False);
        netFrameExtents_ = XInternAtom(x_, "_NET_FRAME_EXTENTS", False);
        imNote_ = XInternAtom(x_, "_ORV2_INPUT_CONTEXT", False);
        screen_ = SIZE{DisplayWidth(x_, DefaultScreen(x_)), DisplayHeight(x_, DefaultScreen(x_))};
        workArea_ = RECT{0, 0, screen_.cx, screen_.cy};
        // The window manager changes the work area as panels come, go and change their size.
        XSelectInput(x_, RootWindow(x_, DefaultScreen(x_)), PropertyChangeMask);
        ReadWorkArea();
        im_ = OpenInputMethod(x_, &imCodeset_);
        if (im_) {
            // The input method's server answers on the connection the display's thread reads:
            // a context is made, changed and dropped there alone, told by notes to a window
            // of the display's own that no one sees.
            notes_ = XCreateWindow(x_, RootWindow(x_, DefaultScreen(x_)), -1, -1, 1, 1, 0, 0, InputOnly,
                                   CopyFromParent, 0, nullptr);
            // The composing text is the platform's to show (at the caret, in the field's
            // font), so it looks alike whatever fonts the X server has; a method that cannot
            // hand it over shows it in its own window, or it is taken as it comes.
            XIMStyles* styles = nullptr;
            if (!XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) && styles) {
                for (XIMStyle wanted : {XIMPreeditCallbacks | XIMStatusNothing, XIMPreeditCallbacks | XIMStatusNone,
                                        XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone})
                    for (unsigned short i = 0; i < styles->count_styles && !imStyle_; ++i)
                        if (styles->supported_styles[i] == wanted) imStyle_ = wanted;
                XFree(styles);
            }
            // Xlib calls each with the form its kind of callback has.
            auto proc = [](auto* f) { return reinterpret_cast<XIMProc>(reinterpret_cast<void (*)()>(f)); };
            for (auto& [callback, procedure] :
                 {std::pair{&start_, proc(&X11Display::CompositionStarts)},
                  std::pair{&done_, proc(&X11Display::CompositionEnds)},
                  std::pair{&draw_, proc(&X11Display::CompositionDrawn)},
                  std::pair{&caretCallback_, proc(&X11Display::CompositionCaret)}}) {
                callback->client_data = reinterpret_cast<XPointer>(this);
                callback->callback = procedure;
            }
        }
    }

    // Starts the thread that takes the display's events, which lives as long as the process;
    // false when no thread can be made.
    bool StartEvents() {
        if (!StartThread(thread_, [this] { Run(); })) return false;
        thread_.detach();
        return true;
    }

    void Show(HWND top, bool shown) override {
        if (shown) Create(top);
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || !w->xwindow) return;
        if (shown) {
            XMapRaised(x_, w->xwindow);
            PresentLocked(*w);
        } else {
            XUnmapWindow(x_, w->xwindow);
        }
        XFlush(x_);
    }

    void Moved(HWND top) override {
        SizeHints hints = HintsOf(top);
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || !w->xwindow) return;
        RECT c = ShownOnScreen(*w);
        // Following a place the X server told needs no request.
        if (!EqualRect(&c, &w->xPlace)) {
            ApplyHints(w->xwindow, hints, c);
            XLockDisplay(x_);
            w->xPlaceRequest = NextRequest(x_);
            XMoveResizeWindow(x_, w->xwindow, c.left, c.top, Width(c), Height(c));
            XUnlockDisplay(x_);
            w->xPlace = c;
        }
        PresentLocked(*w);
        XFlush(x_);
    }

    void TextChanged(HWND top) override {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || !w->xwindow) return;
        SetTitle(w->xwindow, orv::WideToUtf8(w->text));
        XFlush(x_);
    }

    void Present(HWND top) override {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || !w->xwindow) return;
        PresentLocked(*w);
        XFlush(x_);
    }

    void PresentArea(HWND top, const RECT& area) override {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || !w->xwindow) return;
        PresentLocked(*w, &area);
        XFlush(x_);
    }

    void CaretPlaced(HWND top) override {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (w && w->xwindow) Note(kPlaceSpot, w->xwindow);
    }

    void Destroyed(HWND top) override {
        unsigned long xwindow = 0;
        {
            std::lock_guard<std::mutex> guard(Lock());
            for (auto it = windows_.begin(); it != windows_.end(); ++it)
                if (it->second == top) {
                    xwindow = it->first;
                    windows_.erase(it);
                    break;
                }
            if (xwindow) Note(kDropContext, xwindow);
        }
        if (xwindow) {
            XDestroyWindow(x_, xwindow);
            XFlush(x_);
        }
    }

private:
    struct SizeHints {
        bool sizable = false;
        POINT min{}, max{};
    };

    static constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                                       LeaveWindowMask | PropertyChangeMask;

    static int Width(const RECT& r) { return std::max<int>(1, r.right - r.left); }
    static int Height(const RECT& r) { return std::max<int>(1, r.bottom - r.top); }

    // The limits the window gives through WM_GETMINMAXINFO, as sizes of the displayed part
    // (the frame that AdjustWindowRectEx adds leaves the scroll bars in).
    SizeHints HintsOf(HWND top) {
        SizeHints h;
        DWORD style = static_cast<DWORD>(GetWindowLongW(top, GWL_STYLE));
        DWORD exStyle = static_cast<DWORD>(GetWindowLongW(top, GWL_EXSTYLE));
        h.sizable = (style & WS_THICKFRAME) != 0;
        if (!h.sizable) return h;
        MINMAXINFO info{};
        info.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        info.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
        SendMessageW(top, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        RECT frame{0, 0, 0, 0};
        AdjustWindowRectEx(&frame, style, GetMenu(top) != nullptr, exStyle);
        int dx = frame.right - frame.left, dy = frame.bottom - frame.top;
        h.min = {std::max<LONG>(1, info.ptMinTrackSize.x - dx), std::max<LONG>(1, info.ptMinTrackSize.y - dy)};
        h.max = {std::max<LONG>(h.min.x, info.ptMaxTrackSize.x - dx), std::max<LONG>(h.min.y, info.ptMaxTrackSize.y - dy)};
        return h;
    }

    void ApplyHints(unsigned long xwindow, const SizeHints& h, const RECT& client) {
        XSizeHints* hints = XAllocSizeHints();
        if (!hints) return;
        // The place asked is the X window's own, not that of the frame the window manager puts
        // around it: a window shown where it was, or where it was remembered, lands there
        // rather than a title bar lower.
        hints->flags = PMinSize | PMaxSize | USPosition | PWinGravity;
        hints->x = client.left;
        hints->y = client.top;
        hints->win_gravity = StaticGravity;
        if (h.sizable) {
            hints->min_width = h.min.x;
            hints->min_height = h.min.y;
            hints->max_width = h.max.x;
            hints->max_height = h.max.y;
        } else {
            // A window without a sizing frame keeps its size.
            hints->min_width = hints->max_width = Width(client);
            hints->min_height = hints->max_height = Height(client);
        }
        XSetWMNormalHints(x_, xwindow, hints);
        XFree(hints);
    }

    // The title in UTF-8 for desktops that read _NET_WM_NAME, and in WM_NAME as the X
    // conventions have it for the rest: Latin-1 where it holds every character, compound
    // text otherwise (a character no character set of it has comes as a question mark there).
    void SetTitle(unsigned long xwindow, const std::string& utf8) {
        XChangeProperty(x_, xwindow, netName_, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
        char* list[] = {const_cast<char*>(utf8.c_str())};
        XTextProperty name{};
        if (Xutf8TextListToTextProperty(x_, list, 1, XStdICCTextStyle, &name) >= 0 && name.value) {
            XSetWMName(x_, xwindow, &name);
            XFree(name.value);
        }
    }

    // What a desktop reads to group, name and decorate a program's windows: its class (the
    // program's file name, and that name with a capital, as desktop programs give it), its
    // process and machine, its type, and the buttons and functions of its frame. A dialog or
    // message box is a dialog to the window manager; a window that can be minimised (a main
    // window made from a dialog template) stays a normal one. The frame offers what the
    // window's style has: minimise and maximise with their boxes, resizing and maximising
    // only with a sizing frame; moving and closing always.
    void SetDesktopHints(unsigned long xwindow, const Window& w) {
        std::string name = program_invocation_short_name;
        // A name given with a Windows path (a program started by one that knew no better)
        // is the file's name all the same.
        if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
        std::string className = name;
        if (!className.empty() && className[0] >= 'a' && className[0] <= 'z')
            className[0] = static_cast<char>(className[0] - 'a' + 'A');
        XClassHint classHint{name.data(), className.data()};
        XSetClassHint(x_, xwindow, &classHint);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0) {
            XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
            XSetWMClientMachine(x_, xwindow, &machine);
        }
        const long pid = getpid();
        XChangeProperty(x_, xwindow, netPid_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const bool dialog = ((w.cls && w.cls->name == u"#32770") || (w.exStyle & WS_EX_DLGMODALFRAME)) &&
                            !(w.style & WS_MINIMIZEBOX);
        const Atom type = dialog ? netTypeDialog_ : netTypeNormal_;
        XChangeProperty(x_, xwindow, netType_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&type), 1);
        // The hints' fields: flags, functions, decorations, input mode, status.
        constexpr long kFunctions = 1, kDecorations = 2;
        constexpr long kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;
        constexpr long kBorder = 2, kResizeHandles = 4, kTitle = 8, kMenu = 16, kMinimiseButton = 32, kMaximiseButton = 64;
        const bool sizable = (w.style & WS_THICKFRAME) != 0;
        const bool minimise = (w.style & WS_MINIMIZEBOX) != 0, maximise = sizable && (w.style & WS_MAXIMIZEBOX);
        const long motif[5] = {
            kFunctions | kDecorations,
            kMove | kClose | (sizable ? kResize : 0) | (minimise ? kMinimise : 0) | (maximise ? kMaximise : 0),
            kBorder | kTitle | kMenu | (sizable ? kResizeHandles : 0) | (minimise ? kMinimiseButton : 0) |
                (maximise ? kMaximiseButton : 0),
            0, 0};
        XChangeProperty(x_, xwindow, motifHints_, motifHints_, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(motif), 5);
    }

    void Create(HWND top) {
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(top);
            if (!w || w->xwindow) return;
        }
        SizeHints hints = HintsOf(top);
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(top);
        if (!w || w->xwindow) return;
        RECT c = ShownOnScreen(*w);
        int screen = DefaultScreen(x_);
        XSetWindowAttributes attributes{};
        // Until its first paint reaches the screen the window shows the face colour its back
        // buffer starts with, not a white flash nor what an onlooker could take for drawing.
        const COLORREF face = GetSysColor(COLOR_BTNFACE);
        attributes.background_pixel = (static_cast<unsigned long>(GetRValue(face)) << 16) |
                                      (static_cast<unsigned long>(GetGValue(face)) << 8) | GetBValue(face);
        attributes.event_mask = kEventMask;
        unsigned long mask = CWBackPixel | CWEventMask;
        if (IsPopUp(*w)) {
            attributes.override_redirect = True;
            mask |= CWOverrideRedirect;
        }
        unsigned long xwindow = XCreateWindow(x_, RootWindow(x_, screen), c.left, c.top, Width(c), Height(c), 0,
                                              CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);
        Atom protocols[] = {wmDelete_};
        XSetWMProtocols(x_, xwindow, protocols, 1);
        ApplyHints(xwindow, hints, c);
        SetTitle(xwindow, orv::WideToUtf8(w->text));
        if (!(mask & CWOverrideRedirect)) {
            SetDesktopHints(xwindow, *w);
            Note(kMakeContext, xwindow);
        }
        if (w->owner)
            if (Window* o = Find(w->owner); o && o->xwindow) XSetTransientForHint(x_, xwindow, o->xwindow);
        w->xwindow = xwindow;
        w->xPlace = w->xTold = c;
        windows_[xwindow] = top;
        XFlush(x_);
    }

    // Copies the client area of the back buffer (or the part `only` of it, in its
    // coordinates) to the X window, with the caret over it in inverted pixels; with the lock
    // held, so the buffer cannot be replaced meanwhile.
    void PresentLocked(Window& w, const RECT* only = nullptr) {
        if (!w.backBits || !w.xwindow) return;
        int screen = DefaultScreen(x_);
        RECT shown = DisplayedRect(w);
        int sx = shown.left - w.rect.left, sy = shown.top - w.rect.top;
        RECT area{sx, sy, sx + std::min<int>(shown.right - shown.left, w.backSize.cx - sx),
                  sy + std::min<int>(shown.bottom - shown.top, w.backSize.cy - sy)};
        if (only && !IntersectRect(&area, &area, only)) return;
        if (IsRectEmpty(&area)) return;
        XImage* image = XCreateImage(x_, DefaultVisual(x_, screen), 24, ZPixmap, 0, static_cast<char*>(w.backBits),
                                     static_cast<unsigned>(w.backSize.cx), static_cast<unsigned>(w.backSize.cy), 32,
                                     w.backSize.cx * 4);
        if (!image) return;
        XPutImage(x_, w.xwindow, DefaultGC(x_, screen), image, area.left, area.top, area.left - sx, area.top - sy,
                  static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top));
        image->data = nullptr;  // the buffer stays the window's
        XDestroyImage(image);
        RECT caret{};
        if (!IntersectRect(&caret, &w.caret, &area)) return;
        const int width = caret.right - caret.left, height = caret.bottom - caret.top;
        // XDestroyImage frees the pixels it holds: they come from malloc.
        auto* pixels = static_cast<uint32_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
        if (!pixels) return;
        const auto* bits = static_cast<const uint32_t*>(w.backBits);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[static_cast<size_t>(y) * width + x] =
                    bits[static_cast<size_t>(caret.top + y) * w.backSize.cx + caret.left + x] ^ 0xFFFFFFu;
        XImage* bar = XCreateImage(x_, DefaultVisual(x_, screen), 24, ZPixmap, 0, reinterpret_cast<char*>(pixels),
                                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
        if (!bar) {
            std::free(pixels);
            return;
        }
        XPutImage(x_, w.xwindow, DefaultGC(x_, screen), bar, 0, 0, caret.left - sx, caret.top - sy,
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
        XDestroyImage(bar);
    }

    // What the display's thread is to do with an X window's input context.
    enum NoteKind : long { kMakeContext = 1, kDropContext = 2, kPlaceSpot = 3 };

    void Note(NoteKind kind, unsigned long xwindow) {
        if (!notes_ || !imStyle_) return;
        XEvent note{};
        note.xclient.type = ClientMessage;
        note.xclient.window = notes_;
        note.xclient.message_type = imNote_;
        note.xclient.format = 32;
        note.xclient.data.l[0] = kind;
        note.xclient.data.l[1] = static_cast<long>(xwindow);
        XSendEvent(x_, notes_, False, NoEventMask, &note);
        XFlush(x_);
    }

    // On the display's thread; the contexts are its alone.
    void TakeNote(const XClientMessageEvent& note) {
        const auto xwindow = static_cast<unsigned long>(note.data.l[1]);
        switch (note.data.l[0]) {
            case kMakeContext: MakeContext(xwindow); break;
            case kDropContext:
                if (auto it = contexts_.find(xwindow); it != contexts_.end()) {
                    XDestroyIC(it->second);
                    contexts_.erase(it);
                }
                composing_.erase(xwindow);
                break;
            case kPlaceSpot: PlaceSpot(xwindow); break;
            default: break;
        }
    }

    void MakeContext(unsigned long xwindow) {
        {
            std::lock_guard<std::mutex> guard(Lock());
            if (!windows_.count(xwindow) || contexts_.count(xwindow)) return;  // gone already
        }
        XIC context = nullptr;
        if (imStyle_ & XIMPreeditCallbacks) {
            XPoint spot{0, 0};
            XVaNestedList preedit =
                XVaCreateNestedList(0, XNPreeditStartCallback, &start_, XNPreeditDoneCallback, &done_,
                                    XNPreeditDrawCallback, &draw_, XNPreeditCaretCallback, &caretCallback_,
                                    XNSpotLocation, &spot, nullptr);
            context = XCreateIC(im_, XNInputStyle, imStyle_, XNClientWindow, xwindow, XNFocusWindow, xwindow,
                                XNPreeditAttributes, preedit, nullptr);
            XFree(preedit);
        } else {
            context = XCreateIC(im_, XNInputStyle, imStyle_, XNClientWindow, xwindow, XNFocusWindow, xwindow, nullptr);
        }
        if (!context) return;
        contexts_[xwindow] = context;
        XSetICFocus(context);
        // The events the input method reads as well (a server's own may ask for more).
        long wanted = 0;
        if (!XGetICValues(context, XNFilterEvents, &wanted, nullptr) && (wanted & ~kEventMask))
            XSelectInput(x_, xwindow, kEventMask | wanted);
        PlaceSpot(xwindow);
    }

    // Tells the input method where the caret of `xwindow` lies (the spot the composition
    // starts at, under which its candidates open), in the X window's coordinates.
    void PlaceSpot(unsigned long xwindow) {
        auto context = contexts_.find(xwindow);
        if (context == contexts_.end() || !(imStyle_ & XIMPreeditCallbacks)) return;
        XPoint spot{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            auto top = windows_.find(xwindow);
            const Window* w = top != windows_.end() ? Find(top->second) : nullptr;
            if (!w || IsRectEmpty(&w->caretPlace)) return;
            const RECT shown = DisplayedRect(*w);
            spot = XPoint{static_cast<short>(w->caretPlace.left - (shown.left - w->rect.left)),
                          static_cast<short>(w->caretPlace.bottom - (shown.top - w->rect.top))};
        }
        XVaNestedList preedit = XVaCreateNestedList(0, XNSpotLocation, &spot, nullptr);
        XSetICValues(context->second, XNPreeditAttributes, preedit, nullptr);
        XFree(preedit);
    }

    // The input method's composing text, kept a window and handed to the window's thread,
    // which shows it; an empty text ends it. On the display's thread, within XFilterEvent.
    static int CompositionStarts(XIC, XPointer, XPointer) { return -1; }  // no limit to its length
    static void CompositionEnds(XIC context, XPointer self, XPointer) {
        reinterpret_cast<X11Display*>(self)->Compose(context, [](Composing& c) {
            c.text.clear();
            c.caret = 0;
        });
    }
    static void CompositionDrawn(XIC context, XPointer self, XIMPreeditDrawCallbackStruct* change) {
        if (!change) return;
        auto* display = reinterpret_cast<X11Display*>(self);
        const std::u32string text = CompositionText(change->text, display->imCodeset_);
        display->Compose(context, [&](Composing& c) {
            if (!ApplyCompositionChange(c.text, change->chg_first, change->chg_length, text)) c.text = text;
            c.caret = static_cast<size_t>(std::max(change->caret, 0));
        });
    }
    static void CompositionCaret(XIC context, XPointer self, XIMPreeditCaretCallbackStruct* move) {
        if (!move || move->direction != XIMAbsolutePosition) return;
        reinterpret_cast<X11Display*>(self)->Compose(context, [&](Composing& c) {
            c.caret = static_cast<size_t>(std::max(move->position, 0));
        });
    }

    template <typename Change>
    void Compose(XIC context, Change change) {
        auto it = std::find_if(contexts_.begin(), contexts_.end(), [&](const auto& c) { return c.second == context; });
        if (it == contexts_.end()) return;
        Composing& composing = composing_[it->first];
        change(composing);
        std::u16string shown;
        size_t caret = 0;
        for (size_t i = 0; i < composing.text.size(); ++i) {
            if (i == composing.caret) caret = shown.size();
            char32_t c = composing.text[i];
            if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
            if (c >= 0x10000) {
                shown += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                shown += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                shown += static_cast<char16_t>(c);
            }
        }
        if (composing.caret >= composing.text.size()) caret = shown.size();
        HWND top = nullptr;
        uint32_t id = 0;
        {
            std::lock_guard<std::mutex> guard(Lock());
            auto window = windows_.find(it->first);
            if (window == windows_.end()) return;
            top = window->second;
            id = KeepTypedText(std::move(shown));
        }
        PostRaw(top, kRawComposition, static_cast<LPARAM>(caret), id);
    }

    void PostRaw(HWND top, WPARAM kind, LPARAM a, LPARAM b) {
        // Two words of payload: the kind and first word in wParam, the second in lParam.
        PostMessageW(top, kRawInput, kind | (static_cast<WPARAM>(static_cast<uint32_t>(a)) << 8), b);
    }

    // Takes where the X server has `w`'s X window from a notice of its place or its parent,
    // with the lock held (the window cannot go meanwhile). A window manager's own notice
    // tells the place on the screen; the server's tells it within the parent, which is the
    // window manager's frame once it took the window.
    void TakePlace(Window& w, const XEvent& e) {
        RECT told = w.xTold;
        if (e.type == ConfigureNotify) told = {0, 0, e.xconfigure.width, e.xconfigure.height};
        else OffsetRect(&told, -told.left, -told.top);
        int x = 0, y = 0;
        ::Window child = 0;
        if (e.type == ConfigureNotify && e.xconfigure.send_event) {
            x = e.xconfigure.x;
            y = e.xconfigure.y;
        } else if (!XTranslateCoordinates(x_, w.xwindow, RootWindow(x_, DefaultScreen(x_)), 0, 0, &x, &y, &child)) {
            return;
        }
        OffsetRect(&told, x, y);
        w.xTold = told;
        w.xToldSerial = e.xany.serial;
    }

    void Handle(XEvent& e) {
        HWND top = nullptr;
        {
            std::lock_guard<std::mutex> guard(Lock());
            auto it = windows_.find(e.xany.window);
            if (it == windows_.end()) return;
            top = it->second;
            Window* w = Find(top);
            if (!w) return;
            if (e.type == Expose) {
                if (e.xexpose.count == 0) {
                    PresentLocked(*w);
                    XFlush(x_);
                }
                return;
            }
            if (e.type == UnmapNotify) {
                // Minimised by the window manager, which unmaps it. A window the program gave
                // no minimise box (a dialog, a message box; some window managers offer the
                // button all the same) is mapped again at once, which asks the window manager
                // to show it, and with it the owner that went along.
                if ((w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZEBOX)) {
                    XMapWindow(x_, w->xwindow);
                    XFlush(x_);
                }
                return;
            }
            if (e.type == ConfigureNotify || e.type == ReparentNotify) TakePlace(*w, e);
        }
        switch (e.type) {
            case ButtonPress:
            case ButtonRelease: {
                bool press = e.type == ButtonPress;
                UINT message = 0;
                short wheel = 0;
                switch (e.xbutton.button) {
                    case Button1: message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
                    case Button2: message = press ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
                    case Button3: message = press ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
                    case Button4: wheel = press ? WHEEL_DELTA : 0; message = press ? WM_MOUSEWHEEL : 0; break;
                    case Button5: wheel = press ? -WHEEL_DELTA : 0; message = press ? WM_MOUSEWHEEL : 0; break;
                    default: break;
                }
                if (message)
                    PostRaw(top, kRawMouse, MAKELONG(message, static_cast<WORD>(wheel)),
                            MAKELPARAM(e.xbutton.x, e.xbutton.y));
                break;
            }
            case MotionNotify:
                PostRaw(top, kRawMouse, MAKELONG(WM_MOUSEMOVE, 0), MAKELPARAM(e.xmotion.x, e.xmotion.y));
                break;
            case LeaveNotify:
                // Without it the window's thread would think the pointer still rests where it
                // last moved inside: a tooltip there would come, or stay, with the pointer gone.
                // A grab's leaving and coming back is no move of the pointer.
                if (e.xcrossing.mode == NotifyNormal)
                    PostRaw(top, kRawLeave, 0, MAKELPARAM(e.xcrossing.x, e.xcrossing.y));
                break;
            case KeyPress:
            case KeyRelease: {
                const bool press = e.type == KeyPress;
                KeySym sym = 0;
                std::string typed;
                {
                    auto context = contexts_.find(e.xkey.window);
                    if (press && context != contexts_.end()) {
                        // What the key types in the layout and state the server has, or what
                        // the input method gives for it: a composed letter, a committed word.
                        char buffer[64];
                        Status status = 0;
                        int n = Xutf8LookupString(context->second, &e.xkey, buffer, sizeof buffer, &sym, &status);
                        if (status == XBufferOverflow && n > 0) {
                            std::string larger(static_cast<size_t>(n), '\0');
                            n = Xutf8LookupString(context->second, &e.xkey, larger.data(), n, &sym, &status);
                            if (status == XLookupChars || status == XLookupBoth) typed.assign(larger.data(), static_cast<size_t>(std::max(n, 0)));
                        } else if ((status == XLookupChars || status == XLookupBoth) && n > 0) {
                            typed.assign(buffer, static_cast<size_t>(n));
                        }
                        if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
                    } else {
                        char latin1[16] = {};
                        const int n = XLookupString(&e.xkey, latin1, sizeof latin1 - 1, &sym, nullptr);
                        if (press && n == 1) typed = orv::WideToUtf8(std::u16string(1, static_cast<unsigned char>(latin1[0])));
                    }
                }
                const unsigned keycode = e.xkey.keycode & 0xFF;
                UINT vk = 0;
                if (press || !pressedVk_[keycode]) {
                    // A symbol typed with Shift or AltGr (@, _, €) comes from the key of its
                    // unshifted symbol; a key with no virtual key of its own (ö, ß, a letter
                    // mapped for the moment onto a spare key, what an input method committed)
                    // stands for what it types.
                    vk = VirtualKeyOf(sym);
                    if (!vk && keycode) vk = VirtualKeyOf(XLookupKeysym(&e.xkey, 0));
                    if (!vk && !typed.empty()) vk = VK_PACKET;
                    if (press && keycode) pressedVk_[keycode] = vk;
                } else {
                    vk = pressedVk_[keycode];
                    pressedVk_[keycode] = 0;
                }
                if (!vk) break;
                uint32_t text = 0;
                if (press) {
                    std::lock_guard<std::mutex> guard(Lock());
                    text = KeepTypedText(orv::Utf8ToWide(typed));
                }
                bool alt = (e.xkey.state & Mod1Mask) != 0;
                PostRaw(top, kRawKey, MAKELONG(static_cast<WORD>(vk), (press ? 1 : 0) | (alt ? 2 : 0)),
                        static_cast<LPARAM>(text));
                if (press && !keycode) {
                    // A text with no key behind it (a word an input method committed) has no release.
                    PostRaw(top, kRawKey, MAKELONG(static_cast<WORD>(vk), alt ? 2 : 0), 0);
                }
                break;
            }
            case FocusIn:
            case FocusOut: {
                if (auto context = contexts_.find(e.xfocus.window); context != contexts_.end()) {
                    if (e.type == FocusIn) XSetICFocus(context->second);
                    else XUnsetICFocus(context->second);
                }
                break;
            }
            case ConfigureNotify:
            case ReparentNotify:
                PostRaw(top, kRawPlace, 0, 0);
                PlaceSpot(e.xany.window);  // the candidates follow the window
                break;
            case ClientMessage:
                if (static_cast<Atom>(e.xclient.data.l[0]) == wmDelete_) PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            case PropertyNotify:
                if (e.xproperty.atom == netFrameExtents_ && e.xproperty.state == PropertyNewValue) {
                    const uint32_t extents = FrameExtents(e.xproperty.window);
                    if (extents) PostRaw(top, kRawFrame, static_cast<LPARAM>(extents), 0);
                }
                break;
            default: break;
        }
    }

    void Run() {
        for (;;) {
            XEvent e;
            XNextEvent(x_, &e);  // lets other threads use the connection while it waits
            // The input method takes the keys of a sequence (a dead key, Compose) and gives
            // back what they make as a key press of its own.
            if (XFilterEvent(&e, 0)) continue;
            if (e.type == ClientMessage && notes_ && e.xclient.window == notes_ && e.xclient.message_type == imNote_) {
                TakeNote(e.xclient);
                continue;
            }
            if (e.type == PropertyNotify && e.xproperty.window == RootWindow(x_, DefaultScreen(x_))) {
                if (e.xproperty.atom == netWorkArea_ || e.xproperty.atom == netDesktop_) ReadWorkArea();
                continue;
            }
            if (e.type == MappingNotify) {
                // A key given another symbol (as by a client that types characters the layout
                // lacks): the keys after it read the new one.
                XRefreshKeyboardMapping(&e.xmapping);
                continue;
            }
            Handle(e);
        }
    }

    // The frame the window manager draws around `xwindow` (_NET_FRAME_EXTENTS), a byte a side:
    // left, right, top and bottom from the lowest; 0 while it has none. A side wider than a
    // byte holds is no frame a window manager draws, and is not taken.
    uint32_t FrameExtents(unsigned long xwindow) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        uint32_t packed = 0;
        if (XGetWindowProperty(x_, xwindow, netFrameExtents_, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && type == XA_CARDINAL && format == 32 && count == 4) {
            const long* side = reinterpret_cast<const long*>(data);
            bool sound = true;
            for (int i = 0; i < 4; ++i) sound = sound && side[i] >= 0 && side[i] <= 0xFF;
            if (sound)
                for (int i = 0; i < 4; ++i) packed |= static_cast<uint32_t>(side[i]) << (8 * i);
        }
        if (data) XFree(data);
        return packed;
    }

    SIZE ScreenSize() const override { return screen_; }

    RECT WorkArea() const override {
        std::lock_guard<std::mutex> guard(workAreaLock_);
        return workArea_;
    }

    // The work area of the current desktop as the window manager sets it (_NET_WORKAREA: x,
    // y, width and height for each desktop); the whole screen where it sets none that lies
    // on the screen.
    void ReadWorkArea() {
        const ::Window root = RootWindow(x_, DefaultScreen(x_));
        auto cardinals = [&](Atom name, long most, std::vector<long>* out) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            out->clear();
            if (XGetWindowProperty(x_, root, name, 0, most, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
                    Success &&
                data && type == XA_CARDINAL && format == 32)
                out->assign(reinterpret_cast<const long*>(data), reinterpret_cast<const long*>(data) + count);
            if (data) XFree(data);
        };
        std::vector<long> desktop, areas;
        cardinals(netDesktop_, 1, &desktop);
        cardinals(netWorkArea_, 4 * 64, &areas);
        const size_t index = desktop.size() == 1 && desktop[0] >= 0 ? static_cast<size_t>(desktop[0]) : 0;
        RECT whole{0, 0, screen_.cx, screen_.cy}, area = whole;
        if (areas.size() >= 4 * (index + 1)) {
            const long* a = &areas[4 * index];
            const long x = a[0], y = a[1], width = a[2], height = a[3];
            if (x >= 0 && y >= 0 && width > 0 && height > 0 && x < screen_.cx && y < screen_.cy) {
                const RECT told{static_cast<LONG>(x), static_cast<LONG>(y),
                                static_cast<LONG>(std::min<long>(x + width, screen_.cx)),
                                static_cast<LONG>(std::min<long>(y + height, screen_.cy))};
                if (!IntersectRect(&area, &told, &whole)) area = whole;
            }
        }
        std::lock_guard<std::mutex> guard(workAreaLock_);
        workArea_ = area;
    }

    ::Display* x_;
    Atom wmDelete_, wmProtocols_, netName_, utf8_, netPid_, netType_, netTypeNormal_, netTypeDialog_, motifHints_;
    Atom netWorkArea_, netDesktop_, netFrameExtents_, imNote_;
    SIZE screen_{};
    mutable std::mutex workAreaLock_;
    RECT workArea_{};
    XIM im_ = nullptr;
    XIMStyle imStyle_ = 0;
    std::string imCodeset_;  // the character set the input method hands composing text over in
    XIMCallback start_{}, done_{}, draw_{}, caretCallback_{};
    struct Composing {
        std::u32string text;
        size_t caret = 0;
    };
    std::map<unsigned long, Composing> composing_;  // what each X window's input method composes
    unsigned long notes_ = 0;                       // the window the display's thread takes notes at
    std::map<unsigned long, HWND> windows_;  // guarded by Lock()
    // The input context of each X window that takes keys; the display's thread's alone, as
    // are the composing texts: the method's server answers there.
    std::map<unsigned long, XIC> contexts_;
    UINT pressedVk_[256] = {};               // the virtual key each key down was given; the display thread's
    std::thread thread_;
};

}  // namespace

Display* MakeX11Display() {
    XInitThreads();
    ::Display* x = XOpenDisplay(nullptr);
    if (!x) return nullptr;
    auto* display = new X11Display(x);
    if (display->StartEvents()) return display;
    // Without the thread no window would ever see an event: the process works as one without
    // a display, and says why.
    std::fprintf(stderr, "orbisk2: the display %s is not used: no thread could be made for its events\n",
                 DisplayString(x));
    delete display;
    XCloseDisplay(x);
    return nullptr;
}

namespace {

// The window manager framed `top` with sides of its own (`extents`, a byte a side: left,
// right, top, bottom), which may reach further than the frame the window counts: a window
// its program placed within the work area, up to an edge, would have that frame pass the
// edge, under a panel or off the screen. It is moved in by what passes, on the sides where
// the window itself kept within the work area; a window a person left across an edge stays.
void KeepFrameInWorkArea(HWND top, uint32_t extents) {
    if (!IsWindowVisible(top) || IsZoomed(top) || IsIconic(top)) return;
    RECT work{}, placed{}, client{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || !GetWindowRect(top, &placed) ||
        !GetClientRect(top, &client))
        return;
    MapWindowPoints(top, nullptr, reinterpret_cast<POINT*>(&client), 2);
    auto side = [extents](int i) { return static_cast<LONG>((extents >> (8 * i)) & 0xFF); };
    const RECT framed{client.left - side(0), client.top - side(2), client.right + side(1), client.bottom + side(3)};
    auto inward = [](LONG placedLow, LONG placedHigh, LONG framedLow, LONG framedHigh, LONG low, LONG high) {
        if (placedLow >= low && framedLow < low) return low - framedLow;
        if (placedHigh <= high && framedHigh > high) return high - framedHigh;
        return LONG{0};
    };
    const LONG dx = inward(placed.left, placed.right, framed.left, framed.right, work.left, work.right);
    const LONG dy = inward(placed.top, placed.bottom, framed.top, framed.bottom, work.top, work.bottom);
    if (dx || dy)
        SetWindowPos(top, nullptr, placed.left + dx, placed.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool IsRawKey(const MSG& msg) { return msg.message == kRawInput && (msg.wParam & 0xFF) == kRawKey; }

// Raw input taken from the queue becomes the messages of a mouse or a keyboard on the
// taking thread; answers false for any other message.
bool TakeRawInput(const MSG& msg) {
    if (msg.message != kRawInput || (!msg.hwnd && !IsRawKey(msg))) return false;
    WPARAM kind = msg.wParam & 0xFF;
    auto first = static_cast<uint32_t>(msg.wParam >> 8);
    if (kind == kRawMouse || kind == kRawLeave) {
        // X window coordinates count from the displayed part's corner.
        POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(msg.hwnd);
            if (!w) return true;
            RECT shown = DisplayedRect(*w);
            POINT o = WindowOrigin(*w);
            p.x += o.x + shown.left - w->rect.left;
            p.y += o.y + shown.top - w->rect.top;
        }
        if (kind == kRawLeave) PointerLeft(p);
        else DeliverMouse(LOWORD(first), p, 0, static_cast<short>(HIWORD(first)));
    } else if (kind == kRawKey) {
        UINT vk = LOWORD(first);
        bool down = (HIWORD(first) & 1) != 0, alt = (HIWORD(first) & 2) != 0;
        if (down) {
            std::u16string text;
            {
                std::lock_guard<std::mutex> guard(Lock());
                text = TakeTypedText(static_cast<uint32_t>(msg.lParam));
            }
            AddTranslation(GetCurrentThreadId(), vk, std::move(text));
        }
        // The display's modifier state is the truth: an Alt whose release went with a window
        // that closed is not held down for the keys after it.
        if (!alt && vk != VK_LMENU && vk != VK_RMENU) {
            std::lock_guard<std::mutex> guard(Lock());
            Queue& q = CurrentQueue();
            for (UINT side : {VK_LMENU, VK_RMENU, VK_MENU}) SetKey(q.asyncKeys, side, false);
        }
        orv::InjectKey(vk, down, alt);
    } else if (kind == kRawComposition) {
        std::u16string text;
        {
            std::lock_guard<std::mutex> guard(Lock());
            text = TakeTypedText(static_cast<uint32_t>(msg.lParam));
        }
        ShowComposition(std::move(text), first);
    } else if (kind == kRawPlace) {
        RECT told{}, shown{};
        POINT corner{};
        {
            std::lock_guard<std::mutex> guard(Lock());
            Window* w = Find(msg.hwnd);
            // A place told before the server took the window's last placing request is gone
            // already: followed, it would move the window back, and the notice of that
            // would bring the later place back in turn, for as long as the window lives.
            if (!w || !w->xwindow || w->xToldSerial < w->xPlaceRequest) return true;
            told = w->xTold;
            shown = ShownOnScreen(*w);
            if (EqualRect(&told, &shown) || (w->style & WS_MINIMIZE)) return true;
            w->xPlace = told;
            corner = WindowOrigin(*w);
        }
        // The window manager put the X window there, or the user moved or sized it: the
        // window follows with its frame, so that its place on the screen, and every point
        // within it, is true.
        const int width = told.right - told.left, height = told.bottom - told.top;
        RECT r{0, 0, width, height};
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (width != shown.right - shown.left || height != shown.bottom - shown.top)
            AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongW(msg.hwnd, GWL_STYLE)), GetMenu(msg.hwnd) != nullptr,
                               static_cast<DWORD>(GetWindowLongW(msg.hwnd, GWL_EXSTYLE)));
        else
            flags |= SWP_NOSIZE;
        SetWindowPos(msg.hwnd, nullptr, corner.x + told.left - shown.left, corner.y + told.top - shown.top,
                     r.right - r.left, r.bottom - r.top, flags);
    } else if (kind == kRawFrame) {
        KeepFrameInWorkArea(msg.hwnd, first);
    }
    return true;
}

}  // namespace orv::user
