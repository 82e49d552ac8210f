// What the window manager sets up once (the display, the window device contexts), the
// clipboard, and window images written for people to look at.
#include <win/error.h>
#include <win/memory.h>
#include <win/codepage.h>
#include <win/controls.h>
#include <win/sync.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "WindowTable.h"
#include "X11Clipboard.h"

using namespace orv::user;

namespace orv::user {
// Sets up shared window state on first use, writes a window's captured pixels as a PNG, and keeps
// a process-wide clipboard. The clipboard calls share one board guarded by Lock(): a thread opens
// it, empties, fills or reads it, then closes it, and the close tells the viewer when something
// changed. Text also crosses to X11: text set here is offered to X clients, and text a foreign X
// client holds replaces the board's own on reading. Whichever text format is held, the other is
// converted on request. Messages to viewers are sent after Lock() is released.
void RegisterWindowDcs();
Display* MakeX11Display();

void RegisterSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterWindowDcs();
        orv::RegisterStandardClasses();
    });
}

Display* CurrentDisplay() {
    // The environment is read on the first call and the result kept, null included, so changing
    // either variable later has no effect. Any non-empty ORV2_HEADLESS counts, even "0".
    static Display* display = [] () -> Display* {
        const char* headless = std::getenv("ORV2_HEADLESS");
        const char* name = std::getenv("DISPLAY");
        if ((headless && *headless) || !name || !*name) return nullptr;
        return MakeX11Display();
    }();
    return display;
}
}  // namespace orv::user

namespace orv {

bool UsingX11() { return user::CurrentDisplay() != nullptr; }

unsigned long X11WindowOf(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    return w ? w->xwindow : 0;
}

namespace {

// libpng reports errors by a long jump back here; nothing with a destructor lives in this
// frame, and the rows are made by the caller.
bool WritePng(FILE* file, png_structp png, png_infop info, const WindowPixels& image, std::vector<png_byte>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed RGB without padding: at width 10 the stride is 30 bytes and row 2 starts at
    // byte 60.
    const size_t stride = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) png_write_row(png, rows.data() + stride * static_cast<size_t>(y));
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool SaveWindowImage(HWND window, const std::string& path) {
    WindowPixels image = CaptureWindow(window);
    if (image.width <= 0 || image.height <= 0) return false;
    std::vector<png_byte> rows(static_cast<size_t>(image.width) * image.height * 3);
    // The casts keep the low eight bits, so 0x00123456 becomes the bytes 0x12, 0x34, 0x56, and the
    // top byte is dropped.
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        uint32_t p = image.pixels[i];
        rows[i * 3] = static_cast<png_byte>(p >> 16);
        rows[i * 3 + 1] = static_cast<png_byte>(p >> 8);
        rows[i * 3 + 2] = static_cast<png_byte>(p);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info && WritePng(file, png, info, image, rows);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that the file is closed even after a failed write; its own result
    // counts because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

}  // namespace orv

// ---- the clipboard -------------------------------------------------------------------
// The clipboard of this process: text put on it is read back by this process's controls.

namespace {

// Read and written under Lock(). The board owns the handles in data and frees them when they are
// replaced or emptied, except CF_BITMAP ones, which are not global memory.
struct Clipboard {
    bool open = false;
    DWORD openThread = 0;
    HWND owner = nullptr;
    HWND viewer = nullptr;
    // Emptied or written since it was opened: closing then tells the viewer.
    bool changed = false;
    std::map<UINT, HANDLE> data;
};

Clipboard& Board() {
    // Never deleted, so the board outlives static destruction and can still be used while the
    // process exits.
    static auto* board = new Clipboard;
    return *board;
}

}  // namespace

namespace {

bool IsText(UINT format) { return format == CF_TEXT || format == CF_UNICODETEXT; }

// The text a clipboard handle holds, up to its first NUL or its end.
bool TextOf(UINT format, HANDLE handle, std::u16string* text) {
    const void* bytes = GlobalLock(handle);
    if (!bytes) return false;
    // The size is in bytes, so wide text is bounded by half of it: a 10-byte handle is searched
    // for at most 5 units, even with no NUL.
    const SIZE_T size = GlobalSize(handle);
    if (format == CF_TEXT) {
        *text = orv::AnsiToWide(std::string(static_cast<const char*>(bytes), strnlen(static_cast<const char*>(bytes), size)));
    } else {
        const auto* wide = static_cast<const char16_t*>(bytes);
        size_t n = 0;
        while (n < size / 2 && wide[n]) ++n;
        text->assign(wide, n);
    }
    GlobalUnlock(handle);
    return true;
}

// A clipboard handle with the text in the format, NUL-terminated.
HANDLE MakeText(UINT format, const std::u16string& text) {
    std::string ansi;
    if (format == CF_TEXT) ansi = orv::WideToAnsi(text);
    // Room for the terminator is included, and the copy below takes it from the string itself:
    // "ab" needs 3 bytes as CF_TEXT and 6 as CF_UNICODETEXT.
    const SIZE_T size = format == CF_TEXT ? ansi.size() + 1 : (text.size() + 1) * 2;
    HANDLE made = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!made) return nullptr;
    std::memcpy(GlobalLock(made), format == CF_TEXT ? static_cast<const void*>(ansi.c_str()) : text.c_str(), size);
    GlobalUnlock(made);
    return made;
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
    std::lock_guard<std::mutex> guard(Lock());
    Clipboard& c = Board();
    // The thread that has it open may open it again, which just replaces the owner; opens are not
    // counted, so one close ends them all.
    if (c.open && c.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    c.open = true;
    c.openThread = GetCurrentThreadId();
    c.owner = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    HWND viewer = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Clipboard& c = Board();
        if (!c.open || c.openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        c.open = false;
        // The viewer is picked under the lock but messaged after it: its handler may call
        // clipboard functions, and those take the same non-recursive mutex.
        if (c.changed) viewer = c.viewer;
        c.changed = false;
    }
    if (viewer) SendMessageW(viewer, WM_DRAWCLIPBOARD, 0, 0);
    return TRUE;
}

BOOL EmptyClipboard() {
    std::map<UINT, HANDLE> old;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Clipboard& c = Board();
        if (!c.open || c.openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return FALSE;
        }
        // Swapping leaves the board empty at once, so the old handles can be freed outside the
        // lock with nobody finding them there.
        old.swap(c.data);
        c.changed = true;
    }
    for (auto& [format, handle] : old)
        if (format != CF_BITMAP) GlobalFree(handle);
    orv::user::X11ClipboardRelease();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    HANDLE old = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Clipboard& c = Board();
        if (!c.open || c.openThread != GetCurrentThreadId()) {
            SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
            return nullptr;
        }
        auto it = c.data.find(format);
        if (it != c.data.end()) old = it->second;
        c.data[format] = data;
        c.changed = true;
    }
    // Setting the same handle again must not free it, since the board still holds it.
    if (old && old != data && format != CF_BITMAP) GlobalFree(old);
    // Other X clients are offered the text from now on.
    std::u16string text;
    if (data && IsText(format) && orv::user::X11ClipboardPresent() && TextOf(format, data, &text))
        orv::user::X11ClipboardOwnText(text);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    // Text another X client holds replaces this process's own.
    std::u16string foreign;
    // The X11 calls come before Lock() is taken, so the mutex is not held while another client is
    // asked for its text.
    const bool fromX11 = IsText(format) && orv::user::X11ClipboardHasForeignOwner() &&
                         orv::user::X11ClipboardReadForeignText(&foreign);
    std::lock_guard<std::mutex> guard(Lock());
    Clipboard& c = Board();
    if (!c.open || c.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (fromX11) {
        // Both text forms go, because either would be out of date beside the foreign text. Only
        // the Unicode form is stored; a request for CF_TEXT is converted from it below.
        for (UINT text : {CF_TEXT, CF_UNICODETEXT}) {
            auto it = c.data.find(text);
            if (it == c.data.end()) continue;
            GlobalFree(it->second);
            c.data.erase(it);
        }
        if (HANDLE made = MakeText(CF_UNICODETEXT, foreign)) c.data[CF_UNICODETEXT] = made;
    }
    auto it = c.data.find(format);
    if (it != c.data.end()) return it->second;
    // Text is there in both forms, as the platform converts it on the way out.
    UINT other = format == CF_TEXT ? CF_UNICODETEXT : format == CF_UNICODETEXT ? CF_TEXT : 0;
    // For a format that is not text, other is 0 and the search ends here with null.
    auto source = other ? c.data.find(other) : c.data.end();
    std::u16string text;
    if (source == c.data.end() || !TextOf(other, source->second, &text)) return nullptr;
    HANDLE made = MakeText(format, text);
    // The converted handle is kept, so the board owns it and a second request returns the same
    // one. This does not count as a change for the viewer.
    if (made) c.data[format] = made;
    return made;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (IsText(format) && orv::user::X11ClipboardHasForeignOwner()) return TRUE;
    std::lock_guard<std::mutex> guard(Lock());
    Clipboard& c = Board();
    if (c.data.count(format)) return TRUE;
    if (format == CF_TEXT) return c.data.count(CF_UNICODETEXT) != 0;
    if (format == CF_UNICODETEXT) return c.data.count(CF_TEXT) != 0;
    return FALSE;
}

namespace {

// The formats held, with text in both of its forms.
std::vector<UINT> HeldFormats(const Clipboard& c) {
    std::vector<UINT> formats;
    for (const auto& entry : c.data) formats.push_back(entry.first);
    // The counts are 0 or 1, so they differ when exactly one text form is held. Holding formats 1
    // (CF_TEXT) and 2 gives 1, 2, 13, with CF_UNICODETEXT added.
    if (c.data.count(CF_TEXT) != c.data.count(CF_UNICODETEXT))
        formats.push_back(c.data.count(CF_TEXT) ? CF_UNICODETEXT : CF_TEXT);
    std::sort(formats.begin(), formats.end());
    return formats;
}

}  // namespace

UINT EnumClipboardFormats(UINT format) {
    std::lock_guard<std::mutex> guard(Lock());
    Clipboard& c = Board();
    if (!c.open || c.openThread != GetCurrentThreadId()) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    // Cleared so that a caller can tell the 0 at the end of the list from the 0 of a failure.
    SetLastError(ERROR_SUCCESS);
    // Relies on the ascending order: with 1 and 13 held, passing 0 gives 1, 1 gives 13, and 13
    // gives 0.
    for (UINT held : HeldFormats(c))
        if (held > format) return held;
    return 0;
}

int CountClipboardFormats() {
    std::lock_guard<std::mutex> guard(Lock());
    return static_cast<int>(HeldFormats(Board()).size());
}

// Formats share their names and numbers with registered window messages, so the same name gives
// the same number through either call.
UINT RegisterClipboardFormatW(LPCWSTR name) { return RegisterWindowMessageW(name); }
UINT RegisterClipboardFormatA(LPCSTR name) { return RegisterWindowMessageA(name); }

HWND GetClipboardOwner() {
    std::lock_guard<std::mutex> guard(Lock());
    return Board().owner;
}

// Closing messages just this first viewer. The new viewer must keep the returned one and pass
// messages on to it, or the rest of the chain hears nothing.
HWND SetClipboardViewer(HWND viewer) {
    std::lock_guard<std::mutex> guard(Lock());
    HWND next = Board().viewer;
    Board().viewer = viewer;
    return next;
}

BOOL ChangeClipboardChain(HWND remove, HWND next) {
    HWND first;
    {
        std::lock_guard<std::mutex> guard(Lock());
        first = Board().viewer;
        // Only the head of the chain is stored here, so removing it is a plain replacement. For a
        // later viewer the head is told, and the viewers relink among themselves.
        if (first == remove) {
            Board().viewer = next;
            return TRUE;
        }
    }
    if (first) SendMessageW(first, WM_CHANGECBCHAIN, reinterpret_cast<WPARAM>(remove), reinterpret_cast<LPARAM>(next));
    return TRUE;
}
