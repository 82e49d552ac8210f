// Window classes, creating and destroying windows, their data, text and tree.
#include <win/error.h>
#include <win/codepage.h>
#include <win/process.h>
#include <algorithm>
#include <cstring>

#include "WindowTable.h"

using namespace orv::user;

namespace {

// Holds the window class table and implements the calls that register classes and read or change
// windows, their properties, text and place in the tree. The A and W entry points feed shared
// templates or helpers, which widen names to UTF-16 and look windows up by handle under Lock().
// Messages and enumeration callbacks run after the lock is released, because they may call back
// into these functions and the mutex is not recursive. Classes live in shared pointers held by the
// table and by their windows, which is how Unregister can tell that a class is in use.
std::map<std::u16string, std::shared_ptr<WindowClass>>& Classes() {
    static auto* classes = new std::map<std::u16string, std::shared_ptr<WindowClass>>;
    return *classes;
}

// Advanced under the lock in Register, so two classes registered at once get different atoms.
ATOM g_nextAtom = 0xC000;

// Tries the key as a name first, then, for a key starting with '#', compares it with the atom of
// every class: "#49153" finds the class with atom 0xC001. The caller holds the lock.
std::shared_ptr<WindowClass> FindClass(const std::u16string& key) {
    auto& classes = Classes();
    auto it = classes.find(key);
    if (it != classes.end()) return it->second;
    if (!key.empty() && key[0] == u'#') {
        for (auto& [k, c] : classes)
            if (u"#" + orv::Utf8ToWide(std::to_string(c->atom)) == key) return c;
    }
    return nullptr;
}

ATOM Register(WindowClass c) {
    // An empty name also stands for a class name given as an atom or null, see RegisterFrom. Both
    // extra sizes may run from 0 to 40960 bytes.
    if (c.name.empty() || !c.proc || c.clsExtra < 0 || c.wndExtra < 0 || c.clsExtra > 40960 || c.wndExtra > 40960) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The duplicate check and the insertion share one lock, so two threads cannot both register a
    // key. Keys are upper-cased, so "Edit" and "EDIT" collide.
    std::lock_guard<std::mutex> guard(Lock());
    c.key = UpperKey(c.name);
    if (Classes().count(c.key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    c.atom = g_nextAtom++;
    c.extra.assign(static_cast<size_t>(c.clsExtra), 0);
    // The class is moved from here on; the key and the atom have to be read through `made`.
    auto made = std::make_shared<WindowClass>(std::move(c));
    Classes()[made->key] = made;
    return made->atom;
}

// Copies the fields that the four WNDCLASS structures have in common. The small icon comes
// separately because the structures without EX have no such field.
template <class WC, class STR>
ATOM RegisterFrom(const WC& wc, STR menuName, STR className, HICON small, bool unicode) {
    WindowClass c;
    // IS_INTRESOURCE is true for null as well, so a null name and an atom both end as an empty
    // name, which Register refuses with ERROR_INVALID_PARAMETER.
    c.name = IS_INTRESOURCE(className) ? std::u16string() : Widen(className);
    c.style = wc.style;
    c.proc = wc.lpfnWndProc;
    c.unicode = unicode;
    c.clsExtra = wc.cbClsExtra;
    c.wndExtra = wc.cbWndExtra;
    c.instance = wc.hInstance;
    c.icon = wc.hIcon;
    c.iconSmall = small;
    c.cursor = wc.hCursor;
    c.background = wc.hbrBackground;
    if (menuName && !IS_INTRESOURCE(menuName)) c.menuName = Widen(menuName);
    return Register(std::move(c));
}

// Fills the caller's structure from the class found by name or atom. `small` is null for the
// structures that have no small icon.
template <class WC, class STR>
BOOL ClassInfo(const STR name, WC* wc, HICON* small) {
    if (!wc) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    auto c = FindClass(ClassKey(name));
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    wc->style = c->style;
    wc->lpfnWndProc = c->proc;
    wc->cbClsExtra = c->clsExtra;
    wc->cbWndExtra = c->wndExtra;
    wc->hInstance = c->instance;
    wc->hIcon = c->icon;
    wc->hCursor = c->cursor;
    wc->hbrBackground = c->background;
    wc->lpszMenuName = nullptr;
    // The caller's own pointer goes back, so no string of the table is handed out that could
    // disappear with the class.
    wc->lpszClassName = name;
    if (small) *small = c->iconSmall;
    return TRUE;
}

// Reads or writes a LONG_PTR at a byte offset of extra memory; false when out of range.
bool ExtraSlot(std::vector<BYTE>& extra, int index, size_t size, LONG_PTR* read, const LONG_PTR* write) {
    // The whole slot has to fit: with 8 extra bytes, an 8-byte access works at index 0 alone and a
    // 4-byte one up to index 4. The negative test comes first because the cast would turn such an
    // index into a huge number.
    if (index < 0 || static_cast<size_t>(index) + size > extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    LONG_PTR value = 0;
    // memcpy allows an index that is not aligned. The old value is read before the write below,
    // since callers return it.
    std::memcpy(&value, extra.data() + index, size);
    // A LONG-sized slot is sign-extended, so FFFFFFFF reads as -1; a two-byte slot keeps its zero
    // upper bytes, so FFFF reads as 65535.
    if (read) *read = size == sizeof(LONG) ? static_cast<LONG>(value) : value;
    if (write) std::memcpy(extra.data() + index, write, size);
    return true;
}

// Serves all the Get/SetWindowLong variants and GetWindowWord: a null `write` just reads,
// otherwise the value is stored and the old one returned. `size` matters for extra window bytes
// alone; the named indices work on whole fields and the callers narrow the result.
LONG_PTR WindowLong(HWND handle, int index, const LONG_PTR* write, size_t size) {
    LONG_PTR old = 0;
    bool styleChange = false;
    STYLESTRUCT change{};
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(handle);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        switch (index) {
            case GWL_STYLE:
                old = static_cast<LONG>(w->style);
                if (write) {
                    // Old and new style are recorded before the field is overwritten, as
                    // WM_STYLECHANGED carries both.
                    change = {w->style, static_cast<DWORD>(*write)};
                    w->style = static_cast<DWORD>(*write);
                    styleChange = true;
                }
                break;
            case GWL_EXSTYLE:
                old = static_cast<LONG>(w->exStyle);
                if (write) {
                    change = {w->exStyle, static_cast<DWORD>(*write)};
                    w->exStyle = static_cast<DWORD>(*write);
                    styleChange = true;
                }
                break;
            case GWLP_WNDPROC:
                old = reinterpret_cast<LONG_PTR>(w->proc);
                if (write) w->proc = reinterpret_cast<WNDPROC>(*write);
                break;
            case GWLP_HINSTANCE:
                old = reinterpret_cast<LONG_PTR>(w->instance);
                if (write) w->instance = reinterpret_cast<HINSTANCE>(*write);
                break;
            case GWLP_HWNDPARENT:
                // A window with a parent reports that parent, a top-level window its owner. A
                // write changes the owner of a top-level window and leaves a child as it is;
                // moving a window in the tree is SetParent's work.
                old = reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
                if (write && !w->parent) w->owner = reinterpret_cast<HWND>(*write);
                break;
            case GWLP_ID:
                old = w->id;
                if (write) w->id = *write;
                break;
            case GWLP_USERDATA:
                old = w->userData;
                if (write) w->userData = *write;
                break;
            default:
                // Returning here keeps the ERROR_INVALID_INDEX that ExtraSlot has set, which the
                // reset at the end would wipe.
                if (!ExtraSlot(w->extra, index, size, &old, write)) return 0;
        }
    }
    // The lock is released by now, so the window procedure can call back in, and a query from it
    // already sees the new style.
    if (styleChange) {
        // Windows sends these for the style indices only; senders rely on them to restyle.
        SendMessageW(handle, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&change));
    }
    // An old value of 0 is legitimate; with the error cleared, a caller can tell it from a
    // failure.
    SetLastError(0);
    return old;
}

// Walks one level of the tree, topmost first: the children of `parent`, or the top-level windows
// when it is null or HWND_MESSAGE. A null class or title matches everything, while an empty title
// matches just windows without text. Titles are compared exactly and read from the table, with no
// message sent.
template <class STR>
HWND FindTopLevel(STR className, STR windowName, HWND parent, HWND after) {
    std::u16string classKey = className ? ClassKey(className) : std::u16string();
    std::u16string name = Widen(windowName);
    std::lock_guard<std::mutex> guard(Lock());
    std::vector<HWND> list;
    if (parent && parent != HWND_MESSAGE) {
        Window* p = Find(parent);
        if (!p) return nullptr;
        list = p->children;
    } else {
        list = TopLevelWindows();
    }
    // With `after` given, everything up to and including it is skipped, so passing the last result
    // continues the search. If `after` is not in this list, nothing is found.
    bool started = after == nullptr;
    for (HWND h : list) {
        if (!started) {
            started = h == after;
            continue;
        }
        Window* w = Find(h);
        if (!w || w->destroying) continue;
        // A class given by atom has a key such as "#49152", which differs from the class's name
        // key, so it is compared with the atom before the window is passed over.
        if (className && w->cls->key != classKey &&
            !(classKey[0] == u'#' && classKey == u"#" + orv::Utf8ToWide(std::to_string(w->cls->atom))))
            continue;
        if (windowName && w->text != name) continue;
        return h;
    }
    return nullptr;
}

}  // namespace

namespace orv::user {

// The system classes are registered once; controls (registered elsewhere) add theirs.
std::shared_ptr<WindowClass> LookupClass(const std::u16string& key) { return FindClass(key); }

}  // namespace orv::user

// The entry points differ in two things: the A forms mark the class as not Unicode, and the EX
// forms pass a small icon.
ATOM RegisterClassA(const WNDCLASSA* wc) {
    return wc ? RegisterFrom(*wc, wc->lpszMenuName, wc->lpszClassName, nullptr, false) : 0;
}
ATOM RegisterClassW(const WNDCLASSW* wc) {
    return wc ? RegisterFrom(*wc, wc->lpszMenuName, wc->lpszClassName, nullptr, true) : 0;
}
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    return wc ? RegisterFrom(*wc, wc->lpszMenuName, wc->lpszClassName, wc->hIconSm, false) : 0;
}
ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    return wc ? RegisterFrom(*wc, wc->lpszMenuName, wc->lpszClassName, wc->hIconSm, true) : 0;
}

template <class STR>
static BOOL Unregister(STR name) {
    std::lock_guard<std::mutex> guard(Lock());
    auto c = FindClass(ClassKey(name));
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // With one window of the class left the count is 3 (table, `c`, window) and the class stays.
    if (c.use_count() > 2) {  // the table and this lookup: windows of the class remain
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    // Erases by the class's own key, since the name given may have been an atom. `c` keeps the
    // class, and with it the key passed here, alive during the erase.
    Classes().erase(c->key);
    return TRUE;
}
// The instance is ignored: the table has one class per name for the whole process.
BOOL UnregisterClassA(LPCSTR name, HINSTANCE) { return Unregister(name); }
BOOL UnregisterClassW(LPCWSTR name, HINSTANCE) { return Unregister(name); }

BOOL GetClassInfoA(HINSTANCE, LPCSTR name, LPWNDCLASSA wc) { return ClassInfo(name, wc, nullptr); }
BOOL GetClassInfoW(HINSTANCE, LPCWSTR name, LPWNDCLASSW wc) { return ClassInfo(name, wc, nullptr); }
BOOL GetClassInfoExA(HINSTANCE, LPCSTR name, LPWNDCLASSEXA wc) {
    return wc ? ClassInfo(name, wc, &wc->hIconSm) : FALSE;
}
BOOL GetClassInfoExW(HINSTANCE, LPCWSTR name, LPWNDCLASSEXW wc) {
    return wc ? ClassInfo(name, wc, &wc->hIconSm) : FALSE;
}

// Returns the name as it was registered, not the upper-cased key. The name is copied under the
// lock and written to the caller's buffer after it.
int GetClassNameW(HWND window, LPWSTR name, int size) {
    if (!name || size <= 0) return 0;
    std::u16string text;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        text = w->cls->name;
    }
    // One place is kept for the terminator: "Button" with size 5 gives "Butt" and returns 4.
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::copy_n(text.begin(), n, name);
    name[n] = 0;
    return static_cast<int>(n);
}

// Goes through the wide version with room for 255 characters, then cuts the converted text by
// bytes to fit the caller's buffer.
int GetClassNameA(HWND window, LPSTR name, int size) {
    if (!name || size <= 0) return 0;
    char16_t wide[256];
    if (!GetClassNameW(window, wide, 256)) return 0;
    std::string ansi = orv::WideToAnsi(wide);
    size_t n = std::min(ansi.size(), static_cast<size_t>(size - 1));
    std::copy_n(ansi.begin(), n, name);
    name[n] = 0;
    return static_cast<int>(n);
}

// Works on the class that the window shares with its siblings, so a change reaches all of them. A
// new GCLP_WNDPROC replaces the class's procedure; the window's own `proc` is a separate field and
// stays.
static ULONG_PTR ClassLong(HWND window, int index, const LONG_PTR* write) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    WindowClass& c = *w->cls;
    LONG_PTR old = 0;
    // Stores the old value and, when writing, replaces the field. The C-style casts let one lambda
    // handle integers, handles and the procedure pointer alike.
    auto swap = [&](auto& field) {
        old = (LONG_PTR)(field);
        if (write) field = (std::remove_reference_t<decltype(field)>)(*write);
    };
    switch (index) {
        case GCL_STYLE: swap(c.style); break;
        case GCLP_HBRBACKGROUND: swap(c.background); break;
        case GCLP_HCURSOR: swap(c.cursor); break;
        case GCLP_HICON: swap(c.icon); break;
        case GCLP_WNDPROC: swap(c.proc); break;
        // Reported but not written, even through SetClassLongPtr.
        case GCL_CBWNDEXTRA: old = c.wndExtra; break;
        // Other indices are byte offsets into the class's extra memory; one out of range leaves
        // `old` at 0 and sets ERROR_INVALID_INDEX.
        default: ExtraSlot(c.extra, index, sizeof(LONG_PTR), &old, write);
    }
    return static_cast<ULONG_PTR>(old);
}
ULONG_PTR GetClassLongPtrA(HWND window, int index) { return ClassLong(window, index, nullptr); }
ULONG_PTR GetClassLongPtrW(HWND window, int index) { return ClassLong(window, index, nullptr); }
ULONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value) { return ClassLong(window, index, &value); }
ULONG_PTR SetClassLongPtrW(HWND window, int index, LONG_PTR value) { return ClassLong(window, index, &value); }

LONG_PTR GetWindowLongPtrA(HWND window, int index) { return WindowLong(window, index, nullptr, sizeof(LONG_PTR)); }
LONG_PTR GetWindowLongPtrW(HWND window, int index) { return WindowLong(window, index, nullptr, sizeof(LONG_PTR)); }
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    return WindowLong(window, index, &value, sizeof(LONG_PTR));
}
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    return WindowLong(window, index, &value, sizeof(LONG_PTR));
}
// The LONG variants access LONG-sized slots of extra memory, so neighbouring slots can lie closer
// together than with the LongPtr calls. For a named index the result is cut to a LONG.
LONG GetWindowLongA(HWND window, int index) {
    return static_cast<LONG>(WindowLong(window, index, nullptr, sizeof(LONG)));
}
LONG GetWindowLongW(HWND window, int index) {
    return static_cast<LONG>(WindowLong(window, index, nullptr, sizeof(LONG)));
}
LONG SetWindowLongA(HWND window, int index, LONG value) {
    // Widened first because WindowLong reads a whole LONG_PTR for named indices; the sign is kept,
    // so -1 stays -1 in user data.
    LONG_PTR v = value;
    return static_cast<LONG>(WindowLong(window, index, &v, sizeof(LONG)));
}
LONG SetWindowLongW(HWND window, int index, LONG value) {
    LONG_PTR v = value;
    return static_cast<LONG>(WindowLong(window, index, &v, sizeof(LONG)));
}
WORD GetWindowWord(HWND window, int index) {
    return static_cast<WORD>(WindowLong(window, index, nullptr, sizeof(WORD)));
}

// True as long as the handle is in this process's table, which includes a window already marked as
// being destroyed.
BOOL IsWindow(HWND window) {
    if (!window) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w != nullptr;
}

BOOL IsWindowUnicode(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w && w->unicode;
}

// ---- properties --------------------------------------------------------------------

template <class STR>
static std::u16string PropKey(STR name) {
    // Same scheme as ClassKey: an atom becomes "#" and its number, a string is upper-cased, so
    // "Foo" and "FOO" name one property.
    return IS_INTRESOURCE(name) ? u"#" + orv::Utf8ToWide(std::to_string(reinterpret_cast<uintptr_t>(name)))
                                : UpperKey(Widen(name));
}

template <class STR>
static BOOL SetPropT(HWND window, STR name, HANDLE data) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    // A null name has to be refused before PropKey, which would take it for atom 0 and make it the
    // key "#0".
    if (!w || !name) return FALSE;
    // Setting a name again replaces its value. Just the handle is stored; the replaced one is not
    // closed here.
    w->props[PropKey(name)] = data;
    return TRUE;
}

// Serves both GetProp and RemoveProp: with `remove` the entry is erased after its value is read. A
// property stored as null cannot be told from a missing one.
template <class STR>
static HANDLE GetPropT(HWND window, STR name, bool remove) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w || !name) return nullptr;
    auto it = w->props.find(PropKey(name));
    if (it == w->props.end()) return nullptr;
    HANDLE data = it->second;
    if (remove) w->props.erase(it);
    return data;
}
BOOL SetPropA(HWND window, LPCSTR name, HANDLE data) { return SetPropT(window, name, data); }
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data) { return SetPropT(window, name, data); }
HANDLE GetPropA(HWND window, LPCSTR name) { return GetPropT(window, name, false); }
HANDLE GetPropW(HWND window, LPCWSTR name) { return GetPropT(window, name, false); }
HANDLE RemovePropA(HWND window, LPCSTR name) { return GetPropT(window, name, true); }
HANDLE RemovePropW(HWND window, LPCWSTR name) { return GetPropT(window, name, true); }

// ---- text --------------------------------------------------------------------------

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    // Text is set by message, so the window's procedure decides what happens with it. A null
    // pointer is sent as an empty string.
    return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u"")) != 0;
}
int GetWindowTextA(HWND window, LPSTR text, int size) {
    if (!text || size <= 0) return 0;
    // The caller has a terminated, empty string even if the window does not answer WM_GETTEXT.
    text[0] = 0;
    return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}
int GetWindowTextW(HWND window, LPWSTR text, int size) {
    if (!text || size <= 0) return 0;
    text[0] = 0;
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}
int GetWindowTextLengthA(HWND window) { return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0)); }
int GetWindowTextLengthW(HWND window) { return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)); }

// ---- the tree ----------------------------------------------------------------------

HWND GetParent(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Goes by style: a WS_CHILD window answers its parent, otherwise a WS_POPUP one its owner, and
    // a window with neither style null, even if it has an owner.
    if (w->style & WS_CHILD) return w->parent;
    return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// Climbs by the parent links and ignores the styles that GetParent looks at. The climb counts on
// each parent being in the table as long as its child is.
HWND GetAncestor(HWND window, UINT flags) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) return nullptr;
    switch (flags) {
        case GA_PARENT: return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT:
            while (w->parent) w = Find(w->parent);
            return w->handle;
        // Alternates between climbing to the top-level window and stepping to its owner until no
        // owner is found. For a button in a dialog owned by a main window, GA_ROOT gives the
        // dialog and GA_ROOTOWNER the main window.
        case GA_ROOTOWNER:
            for (;;) {
                while (w->parent) w = Find(w->parent);
                Window* o = w->owner ? Find(w->owner) : nullptr;
                if (!o) return w->handle;
                w = o;
            }
        default: return nullptr;
    }
}

// Moves a window between child lists, or to or from the top-level list, keeping its place on the
// screen. The style bits are left alone, so a caller that turns a child into a top-level window
// changes WS_CHILD itself.
HWND SetParent(HWND child, HWND parent) {
    HWND old = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(child);
        Window* p = parent ? Find(parent) : nullptr;
        if (!w || (parent && !p)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // Climbs from the new parent to refuse a loop: if A contains B, SetParent(A, B) goes from
        // B to A and fails. Without this, walks such as GetAncestor would not end.
        for (Window* a = p; a; a = a->parent ? Find(a->parent) : nullptr)
            if (a == w) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
        old = w->parent;
        // Taken before the links change, since `rect` is relative to the old parent and the screen
        // position is worked out from it.
        POINT origin = WindowOrigin(*w);
        if (Window* o = old ? Find(old) : nullptr) std::erase(o->children, child);
        else std::erase(TopLevelOrder(), child);
        w->parent = parent;
        POINT base = p ? ClientOrigin(*p) : POINT{0, 0};
        int width = w->rect.right - w->rect.left, height = w->rect.bottom - w->rect.top;
        // Must come before `rect` is replaced, as the shift uses its old corner. A top-level
        // window at (150,120) moved into a parent whose client area starts at (100,100) gets its
        // corner at (50,20), and `client` shifts by (-100,-100).
        OffsetRect(&w->client, origin.x - base.x - w->rect.left, origin.y - base.y - w->rect.top);
        w->rect = {origin.x - base.x, origin.y - base.y, origin.x - base.x + width, origin.y - base.y + height};
        // The window becomes the topmost among its new siblings, as a newly added top-level window
        // does.
        if (p) p->children.insert(p->children.begin(), child);
        else TopLevelOrder().insert(TopLevelOrder().begin(), child);
    }
    InvalidateTree(child, nullptr, true, true);
    // A window that was top-level reports the desktop as its old parent, which leaves null to mean
    // failure.
    return old ? old : GetDesktopWindow();
}

HWND GetWindow(HWND window, UINT command) {
    // The desktop's children are the top-level windows.
    if (window == GetDesktopWindow() && command == GW_CHILD) return GetTopWindow(nullptr);
    // Locked after the desktop case above, because GetTopWindow takes the lock itself.
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (command == GW_OWNER) return w->owner;
    if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (command == GW_ENABLEDPOPUP) return nullptr;
    Window* p = w->parent ? Find(w->parent) : nullptr;
    // A reference to the live list, valid while the lock is held. Lists run topmost first, so
    // GW_HWNDNEXT is the window just below and GW_HWNDPREV the one just above; both give null at
    // the ends.
    const std::vector<HWND>& siblings = p ? p->children : TopLevelOrder();
    auto it = std::find(siblings.begin(), siblings.end(), window);
    if (it == siblings.end()) return nullptr;
    switch (command) {
        case GW_HWNDFIRST: return siblings.front();
        case GW_HWNDLAST: return siblings.back();
        case GW_HWNDNEXT: return it + 1 == siblings.end() ? nullptr : *(it + 1);
        case GW_HWNDPREV: return it == siblings.begin() ? nullptr : *(it - 1);
        default: return nullptr;
    }
}

// Null asks for the topmost top-level window. Otherwise GetWindow does the work and takes the
// lock, so it is not held here.
HWND GetTopWindow(HWND window) {
    if (!window) {
        std::lock_guard<std::mutex> guard(Lock());
        return TopLevelOrder().empty() ? nullptr : TopLevelOrder().front();
    }
    return GetWindow(window, GW_CHILD);
}

HWND GetNextWindow(HWND window, UINT command) { return GetWindow(window, command); }

// A fixed value with an empty upper half. NewHandle puts the process id there, so no window gets
// this handle, and Find knows no window for it.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010)); }

// True at any depth below `parent`, but the climb ends at the first window without WS_CHILD. A
// window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    while (w && (w->style & WS_CHILD) && w->parent) {
        if (w->parent == parent) return TRUE;
        w = Find(w->parent);
    }
    return FALSE;
}

// Takes a snapshot under one lock, each window ahead of its own children: with B (holding D) and C
// under the parent, deep gives B, D, C and shallow B, C. The recursion uses Find, which does not
// lock.
static std::vector<HWND> Descendants(HWND parent, bool deep) {
    std::vector<HWND> out;
    std::lock_guard<std::mutex> guard(Lock());
    std::function<void(HWND)> walk = [&](HWND h) {
        Window* w = Find(h);
        if (!w) return;
        for (HWND c : w->children) {
            out.push_back(c);
            if (deep) walk(c);
        }
    };
    walk(parent);
    return out;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> guard(Lock());
        list = TopLevelWindows();
    }
    // The callback runs without the lock, so it may create or destroy windows. Those gone since
    // the snapshot are skipped, new ones are not visited, and a callback returning FALSE ends the
    // walk.
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    for (HWND h : Descendants(parent, true))
        if (IsWindow(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

// Filters the top-level windows by the thread recorded in them. A thread without windows still
// gives TRUE.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> guard(Lock());
        for (HWND h : TopLevelWindows())
            if (Window* w = Find(h); w && w->thread == threadId) list.push_back(h);
    }
    for (HWND h : list)
        if (IsWindow(h) && !proc(h, param)) return FALSE;
    return TRUE;
}

namespace orv::user {
// Searches the top-level windows by class name and exact title, where a null pointer matches
// everything. Unlike FindTopLevel it takes names alone: a key like "#49152" is not matched against
// atoms.
HWND FindLocalWindow(const std::u16string* className, const std::u16string* windowName) {
    std::lock_guard<std::mutex> guard(Lock());
    std::u16string key = className ? UpperKey(*className) : std::u16string();
    for (HWND h : TopLevelWindows()) {
        Window* w = Find(h);
        if (!w || w->destroying) continue;
        if (className && w->cls->key != key) continue;
        if (windowName && w->text != *windowName) continue;
        return h;
    }
    return nullptr;
}
}  // namespace orv::user

HWND FindWindowExA(HWND parent, HWND after, LPCSTR className, LPCSTR windowName) {
    return FindTopLevel(className, windowName, parent, after);
}
HWND FindWindowExW(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName) {
    return FindTopLevel(className, windowName, parent, after);
}

template <class STR>
static HWND FindAnywhere(STR className, STR windowName) {
    // This process's windows come first; other processes are asked when none of them matches.
    if (HWND local = FindTopLevel(className, windowName, nullptr, nullptr)) return local;
    // Atoms are counted separately in each process, so a number from here would not name the same
    // class elsewhere. Null passes IS_INTRESOURCE too, hence the first test: a search by title
    // alone goes on.
    if (className && IS_INTRESOURCE(className)) return nullptr;
    std::u16string c = Widen(className), n = Widen(windowName);
    return orv::user::FindRemoteWindow(className ? &c : nullptr, windowName ? &n : nullptr);
}
HWND FindWindowA(LPCSTR className, LPCSTR windowName) { return FindAnywhere(className, windowName); }
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) { return FindAnywhere(className, windowName); }

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    // The process id is in the handle itself, so a window of another process needs no lookup; its
    // thread is not known here and 0 is returned.
    if (!IsLocalHandle(window)) {
        if (processId) *processId = ProcessOfHandle(window);
        return 0;
    }
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    // For a local handle that is not in the table, `*processId` is left as it was.
    if (!w) return 0;
    if (processId) *processId = GetCurrentProcessId();
    return w->thread;
}

HWND GetLastActivePopup(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    if (!Find(window)) return window;
    // The most recent enabled, visible window owned by `window`.
    for (HWND h : TopLevelWindows()) {
        // The list runs topmost first, so the first match is the highest such window in the
        // z-order. Without a match the window itself is the answer.
        Window* w = Find(h);
        if (w && w->owner == window && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) return h;
    }
    return window;
}

int GetDlgCtrlID(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    // The id counts for WS_CHILD windows; others give 0 whatever their `id` holds.
    return w && (w->style & WS_CHILD) ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* d = Find(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Searches direct children alone, topmost first, so of two controls with the same id the
    // higher one is returned.
    for (HWND h : d->children)
        if (Window* c = Find(h); c && static_cast<int>(c->id) == id) return h;
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

// A window counts as visible when it and all its ancestors have WS_VISIBLE, so a shown button in a
// hidden dialog is not. Being covered by other windows makes no difference. An unknown handle ends
// in FALSE.
BOOL IsWindowVisible(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    for (Window* w = Find(window); w; w = w->parent ? Find(w->parent) : nullptr) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (!w->parent) return TRUE;
    }
    return FALSE;
}

// This and IsZoomed read the style bits, not `showState`, so code that changes the show state has
// to keep both in step.
BOOL IsIconic(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w && (w->style & WS_MAXIMIZE);
}

BOOL IsWindowEnabled(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w && !(w->style & WS_DISABLED);
}

// Returns whether the window was disabled before the call, not whether the call succeeded; an
// unknown handle gives FALSE as well.
BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Nothing changes when the state is already as asked, so no message is sent. `!enable`
        // turns any nonzero value into false, so 5 enables just as TRUE does.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable) w->style &= ~WS_DISABLED;
        else w->style |= WS_DISABLED;
    }
    // A disabled window should not go on receiving input, so focus on it or on a child within it
    // is dropped, and its mouse capture too. The lock has to be free here, as IsChild takes it.
    if (!enable) {
        if (GetFocus() == window || IsChild(window, GetFocus())) SetFocus(nullptr);
        if (GetCapture() == window) ReleaseCapture();
    }
    // Sent after the style has changed, so a handler asking IsWindowEnabled gets the new state;
    // the repaint then lets the window draw itself accordingly.
    SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(window, nullptr, TRUE);
    return wasDisabled;
}
