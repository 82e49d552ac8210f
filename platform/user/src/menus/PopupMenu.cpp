// A popup menu on the display: a window that shows the items of a menu and a loop that
// follows the mouse and the keys until an item is chosen or the menu is cancelled. The
// mouse highlights and clicks; Up and Down move, Enter chooses, Escape closes, a mnemonic
// chooses its item; Right, a click or resting the pointer on its item opens a submenu beside
// it, Left closes it, and so does resting the pointer on another item of a menu before it.
#include <win/gdidraw.h>
#include <algorithm>
#include <string>
#include <vector>

#include "WindowTable.h"

namespace orv::user {
namespace {

constexpr char16_t kPopupClass[] = u"#32768";
constexpr int kEdge = 3;            // the raised frame around the items
constexpr int kCheckColumn = 20;    // room for a check mark before the text
constexpr int kArrowColumn = 18;    // room for the arrow of a submenu, and for the accelerator's gap
constexpr int kSeparatorHeight = 8;
// How long the pointer rests on an item before its submenu opens, or on another item of a
// menu before it before the submenu closes.
constexpr UINT kHoverDelay = 400;
constexpr UINT_PTR kOpenTimer = 1, kCloseTimer = 2;

struct Item {
    UINT id = 0;
    UINT state = 0;
    UINT type = 0;
    HMENU sub = nullptr;
    std::u16string text, accelerator;  // the text before and after a tab
    RECT rect{};                       // in the popup's client coordinates
    bool Separator() const { return (type & MFT_SEPARATOR) != 0; }
    bool Enabled() const { return !(state & (MFS_GRAYED | MFS_DISABLED)); }
};

struct Popup {
    HMENU menu = nullptr;
    HWND window = nullptr;
    HWND owner = nullptr;
    std::vector<Item> items;
    int selected = -1;
};

std::vector<Item> ItemsOf(HMENU menu) {
    std::vector<Item> items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        char16_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STATE | MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 255;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
        Item item;
        item.id = info.wID;
        item.state = info.fState;
        item.type = info.fType;
        item.sub = info.hSubMenu;
        std::u16string all(text);
        size_t tab = all.find(u'\t');
        item.text = all.substr(0, tab);
        if (tab != std::u16string::npos) item.accelerator = all.substr(tab + 1);
        items.push_back(std::move(item));
    }
    return items;
}

// Lays the items out and answers the popup's client size.
SIZE Layout(std::vector<Item>& items) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    int itemHeight = std::max<int>(tm.tmHeight + 6, GetSystemMetrics(SM_CYMENU));
    int textWidth = 0, accelWidth = 0;
    for (const Item& item : items) {
        if (item.Separator()) continue;
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &r, DT_SINGLELINE | DT_CALCRECT);
        textWidth = std::max<int>(textWidth, r.right);
        r = {0, 0, 0, 0};
        DrawTextW(dc, item.accelerator.c_str(), static_cast<int>(item.accelerator.size()), &r,
                  DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
        accelWidth = std::max<int>(accelWidth, r.right);
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    int width = kCheckColumn + textWidth + (accelWidth ? kArrowColumn + accelWidth : 0) + kArrowColumn;
    int y = kEdge;
    for (Item& item : items) {
        int height = item.Separator() ? kSeparatorHeight : itemHeight;
        item.rect = {kEdge, y, kEdge + width, y + height};
        y += height;
    }
    return {width + 2 * kEdge, y + kEdge};
}

void PaintPopup(HWND window, const Popup& p) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < p.items.size(); ++i) {
        const Item& item = p.items[i];
        RECT r = item.rect;
        if (item.Separator()) {
            RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1, (r.top + r.bottom) / 2 + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        bool selected = static_cast<int>(i) == p.selected;
        if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        int colour = !item.Enabled() ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
        SetTextColor(dc, GetSysColor(colour));
        if (item.state & MFS_CHECKED) {
            // A tick in the check column.
            HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(colour));
            HGDIOBJ oldPen = SelectObject(dc, pen);
            int cx = r.left + kCheckColumn / 2, cy = (r.top + r.bottom) / 2;
            MoveToEx(dc, cx - 4, cy, nullptr);
            LineTo(dc, cx - 1, cy + 3);
            LineTo(dc, cx + 4, cy - 3);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        }
        RECT text{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
        UINT format = DT_SINGLELINE | DT_VCENTER;
        DrawTextW(dc, item.text.c_str(), static_cast<int>(item.text.size()), &text, format | DT_LEFT);
        if (!item.accelerator.empty())
            DrawTextW(dc, item.accelerator.c_str(), static_cast<int>(item.accelerator.size()), &text,
                      format | DT_RIGHT | DT_NOPREFIX);
        if (item.sub) {
            // The arrow of a submenu, pointing right.
            HBRUSH brush = GetSysColorBrush(colour);
            HGDIOBJ oldBrush = SelectObject(dc, brush);
            HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
            int ax = r.right - kArrowColumn / 2 - 2, ay = (r.top + r.bottom) / 2;
            POINT arrow[3] = {{ax, ay - 4}, {ax + 4, ay}, {ax, ay + 4}};
            Polygon(dc, arrow, 3);
            SelectObject(dc, oldPen);
            SelectObject(dc, oldBrush);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

LRESULT CALLBACK PopupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* p = reinterpret_cast<Popup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
        case WM_PAINT:
            if (p) {
                PaintPopup(window, *p);
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterPopupClass() {
    static bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_SAVEBITS;
        wc.lpfnWndProc = PopupProc;
        wc.lpszClassName = kPopupClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
}

int ItemAt(const Popup& p, POINT screen) {
    POINT c = screen;
    ScreenToClient(p.window, &c);
    for (size_t i = 0; i < p.items.size(); ++i)
        if (PtInRect(&p.items[i].rect, c)) return static_cast<int>(i);
    return -1;
}

void Select(Popup& p, int index) {
    if (index == p.selected) return;
    p.selected = index;
    InvalidateRect(p.window, nullptr, FALSE);
    UpdateWindow(p.window);
    if (index >= 0) {
        const Item& item = p.items[static_cast<size_t>(index)];
        UINT flags = (item.sub ? MF_POPUP : 0) | (item.Enabled() ? 0 : MF_GRAYED) | MF_HILITE;
        WPARAM what = item.sub ? static_cast<WPARAM>(index) : item.id;
        SendMessageW(p.owner, WM_MENUSELECT, MAKEWPARAM(what, flags), reinterpret_cast<LPARAM>(p.menu));
    }
}

int Step(const Popup& p, int from, int direction) {
    int n = static_cast<int>(p.items.size());
    for (int k = 1; k <= n; ++k) {
        int i = ((from < 0 ? (direction > 0 ? -1 : 0) : from) + direction * k + n * 2) % n;
        if (!p.items[static_cast<size_t>(i)].Separator()) return i;
    }
    return -1;
}

// The mnemonic of a text: the character after a single '&'.
char16_t Mnemonic(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        char16_t c = text[i + 1];
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
    }
    return 0;
}

enum : UINT { kCancelled = 0, kCancelAll = 0xFFFFFFFF };

thread_local std::vector<HWND> g_open;  // the popups of this thread's menu loop, outermost first
thread_local bool g_endMenu = false;    // EndMenu asked every open popup to close

// byKeys: opened from the keyboard, the menu comes with its first item selected.
UINT RunPopup(HMENU menu, UINT flags, RECT at, HWND owner, bool byKeys = false);

bool InsideAnyPopup(POINT screen) {
    for (HWND h : g_open) {
        RECT r;
        if (GetWindowRect(h, &r) && PtInRect(&r, screen)) return true;
    }
    return false;
}

// Whether the pointer at `screen` asks the innermost popup to close: it rests on a menu
// before it, elsewhere than on the item this popup opened from.
bool PointerLeftForAnotherItem(POINT screen) {
    if (g_open.size() < 2) return false;
    for (size_t i = g_open.size() - 1; i-- > 0;) {
        RECT r;
        if (!GetWindowRect(g_open[i], &r) || !PtInRect(&r, screen)) continue;
        if (i + 2 < g_open.size()) return true;  // a menu further out
        const auto* parent = reinterpret_cast<const Popup*>(GetWindowLongPtrW(g_open[i], GWLP_USERDATA));
        return !parent || ItemAt(*parent, screen) != parent->selected;
    }
    return false;
}

// Opens the submenu of item `index` beside it; answers what it answers.
UINT OpenSubmenu(Popup& p, int index, UINT flags, bool byKeys) {
    KillTimer(p.window, kOpenTimer);
    const Item& item = p.items[static_cast<size_t>(index)];
    // Beside the item: to the right of the menu, or to its left where the screen ends.
    RECT beside{0, item.rect.top - kEdge, item.rect.right, item.rect.bottom + kEdge};
    MapWindowPoints(p.window, nullptr, reinterpret_cast<POINT*>(&beside), 2);
    if (!(flags & TPM_NONOTIFY))
        SendMessageW(p.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.sub), MAKELPARAM(index, FALSE));
    UINT result = RunPopup(item.sub, flags & ~(TPM_RIGHTALIGN | TPM_CENTERALIGN | TPM_BOTTOMALIGN | TPM_VCENTERALIGN),
                           beside, p.owner, byKeys);
    if (!(flags & TPM_NONOTIFY))
        SendMessageW(p.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(item.sub), 0);
    SetCapture(p.window);
    return result;
}

// What choosing item `index` does: a command ends the loop with its id, a submenu opens;
// answers true when the loop is to end with `*result`.
bool Choose(Popup& p, int index, UINT flags, UINT* result, bool byKeys = false) {
    if (index < 0) return false;
    const Item& item = p.items[static_cast<size_t>(index)];
    if (item.Separator() || !item.Enabled()) return false;
    if (!item.sub) {
        *result = item.id;
        return true;
    }
    UINT inner = OpenSubmenu(p, index, flags, byKeys);
    if (inner == kCancelled) return false;  // the submenu alone closed
    *result = inner;
    return true;
}

// Where a menu `size` long goes along one axis of a screen `limit` long: at `start` when it
// fits there, else at `flipped`, on the other side of the point or item it opens at, when it
// fits there; pushed in from the edge when it fits on neither side.
int OnScreen(int start, int flipped, int size, int limit) {
    if (start >= 0 && start + size <= limit) return start;
    if (flipped >= 0 && flipped + size <= limit) return flipped;
    return std::clamp(start, 0, std::max(0, limit - size));
}

// Opens `menu` at `at`, a point (an empty rectangle) or the item a submenu opens beside.
UINT RunPopup(HMENU menu, UINT flags, RECT at, HWND owner, bool byKeys) {
    RegisterPopupClass();
    Popup p;
    p.menu = menu;
    p.owner = owner;
    p.items = ItemsOf(menu);
    if (p.items.empty()) return kCancelled;
    SIZE size = Layout(p.items);
    int x = at.right, flippedX = at.left - size.cx;
    if (flags & TPM_RIGHTALIGN) x = at.left - size.cx, flippedX = at.right;
    else if (flags & TPM_CENTERALIGN) x = flippedX = at.left - size.cx / 2;
    int y = at.top, flippedY = at.bottom - size.cy;
    if (flags & TPM_BOTTOMALIGN) y = at.bottom - size.cy, flippedY = at.top;
    else if (flags & TPM_VCENTERALIGN) y = flippedY = at.top - size.cy / 2;
    x = OnScreen(x, flippedX, size.cx, GetSystemMetrics(SM_CXSCREEN));
    y = OnScreen(y, flippedY, size.cy, GetSystemMetrics(SM_CYSCREEN));
    p.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, u"", WS_POPUP, x, y, size.cx, size.cy,
                               owner, nullptr, nullptr, nullptr);
    if (!p.window) return kCancelled;
    SetWindowLongPtrW(p.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&p));
    g_open.push_back(p.window);
    if (byKeys) Select(p, Step(p, -1, 1));
    ShowWindow(p.window, SW_SHOWNOACTIVATE);
    UpdateWindow(p.window);
    SetCapture(p.window);
    UINT result = kCancelled;
    bool pressedInside = false;
    bool closing = false;  // the pointer rests on another item of a menu before this one
    POINT pointer{};       // where the pointer was last seen, on the screen
    MSG msg{};
    for (bool done = false; !done;) {
        if (g_endMenu || !IsWindow(owner)) {
            result = kCancelAll;
            break;
        }
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            result = kCancelAll;
            break;
        }
        if (msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST && msg.message != WM_MOUSEWHEEL) {
            POINT screen{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ClientToScreen(msg.hwnd, &screen);
            int index = ItemAt(p, screen);
            RECT mine;
            GetWindowRect(p.window, &mine);
            bool inside = PtInRect(&mine, screen) != FALSE;
            pointer = screen;
            switch (msg.message) {
                case WM_MOUSEMOVE: {
                    bool leaving = !inside && PointerLeftForAnotherItem(screen);
                    if (leaving != closing) {
                        closing = leaving;
                        if (closing) SetTimer(p.window, kCloseTimer, kHoverDelay, nullptr);
                        else KillTimer(p.window, kCloseTimer);
                    }
                    if (!inside) break;
                    if (index >= 0 && p.items[static_cast<size_t>(index)].Separator()) index = -1;
                    if (index == p.selected) break;
                    Select(p, index);
                    KillTimer(p.window, kOpenTimer);
                    if (index >= 0 && p.items[static_cast<size_t>(index)].sub &&
                        p.items[static_cast<size_t>(index)].Enabled())
                        SetTimer(p.window, kOpenTimer, kHoverDelay, nullptr);
                    break;
                }
                case WM_LBUTTONDOWN:
                case WM_RBUTTONDOWN:
                    if (inside) {
                        pressedInside = true;
                        Select(p, index);
                    } else {
                        // A press elsewhere closes this menu; outside every menu, all of them.
                        result = InsideAnyPopup(screen) ? kCancelled : kCancelAll;
                        done = true;
                    }
                    break;
                case WM_LBUTTONUP:
                case WM_RBUTTONUP:
                    if (msg.message == WM_RBUTTONUP && !(flags & TPM_RIGHTBUTTON)) break;
                    // The release of the press that opened the menu chooses nothing.
                    if (inside && (pressedInside || p.selected >= 0)) done = Choose(p, index, flags, &result);
                    break;
                default: break;
            }
            continue;
        }
        if (msg.message == WM_TIMER && msg.hwnd == p.window) {
            KillTimer(p.window, msg.wParam);
            if (msg.wParam == kOpenTimer && p.selected >= 0 && p.items[static_cast<size_t>(p.selected)].sub) {
                done = Choose(p, p.selected, flags, &result);
            } else if (msg.wParam == kCloseTimer && closing) {
                // Back to the menu before, which then follows the pointer from where it rests.
                HWND outer = g_open[g_open.size() - 2];
                POINT at = pointer;
                ScreenToClient(outer, &at);
                PostMessageW(outer, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
                done = true;
            }
            continue;
        }
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            switch (msg.wParam) {
                case VK_UP: Select(p, Step(p, p.selected, -1)); break;
                case VK_DOWN: Select(p, Step(p, p.selected, 1)); break;
                case VK_RETURN: done = Choose(p, p.selected, flags, &result, true); break;
                case VK_RIGHT:
                    if (p.selected >= 0 && p.items[static_cast<size_t>(p.selected)].sub)
                        done = Choose(p, p.selected, flags, &result, true);
                    break;
                case VK_LEFT:
                    if (g_open.size() > 1) done = true;  // back to the menu this one came from
                    break;
                case VK_ESCAPE: done = true; break;
                case VK_MENU:
                case VK_F10:
                    result = kCancelAll;
                    done = true;
                    break;
                default: {
                    // A mnemonic chooses its item.
                    for (size_t i = 0; i < p.items.size(); ++i) {
                        if (Mnemonic(p.items[i].text) != static_cast<char16_t>(msg.wParam)) continue;
                        Select(p, static_cast<int>(i));
                        done = Choose(p, static_cast<int>(i), flags, &result, true);
                        break;
                    }
                    break;
                }
            }
            continue;
        }
        // The menu takes the keyboard and the mouse; everything else goes on.
        if ((msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) ||
            (msg.message >= WM_NCMOUSEMOVE && msg.message <= 0x00A9))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    g_open.pop_back();
    if (GetCapture() == p.window) ReleaseCapture();
    DestroyWindow(p.window);
    return result;
}

}  // namespace

// The popup loop of TrackPopupMenu on a display; answers the chosen command, 0 for none.
UINT RunPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    if (!g_open.empty()) return 0;  // one menu loop at a time
    g_endMenu = false;
    UINT result = RunPopup(menu, flags, RECT{x, y, x, y}, owner);
    g_endMenu = false;
    return result == kCancelAll ? 0 : result;
}

// Closes every open popup of the calling thread's menu loop.
void EndPopupMenus() {
    if (g_open.empty()) return;
    g_endMenu = true;
    PostMessageW(g_open.back(), WM_NULL, 0, 0);
}

}  // namespace orv::user
