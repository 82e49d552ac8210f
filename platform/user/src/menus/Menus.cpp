// Menus as models (items with ids, states, texts and submenus), the menu loop of
// TrackPopupMenu, and accelerator tables.
#include <win/error.h>
#include <win/codepage.h>
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "WindowTable.h"

using namespace orv::user;

namespace {

// One entry of a menu model. The flag-based calls build it through ItemFromFlags, the MENUITEMINFO
// calls fill it field by field, and FindItem hands out pointers to it. Such a pointer stays good
// only while Lock() is held and the owning vector is unchanged, since inserting or erasing moves
// the elements.
struct MenuItem {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    // A handle, not a pointer: it is looked up through FindMenu on each use, so a submenu that has
    // been destroyed simply resolves to null.
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
    std::u16string text;
};

struct Menu {
    bool popup = false;
    std::vector<MenuItem> items;
    UINT defaultItem = static_cast<UINT>(-1);
};

// Allocated once on first use and never freed, so menu calls made while other statics are being
// built or torn down still find a live map. Inserting a menu leaves pointers to the others valid;
// erasing one invalidates only its own.
std::unordered_map<uintptr_t, Menu>& Menus() {
    static auto* menus = new std::unordered_map<uintptr_t, Menu>;
    return *menus;
}

// Advanced by 4 before each use, so the first handles are 0x20004 and 0x20008. Numbers are not
// handed out again, which keeps a stale handle from naming a newer menu.
uintptr_t g_nextMenu = 0x20000;
orv::MenuScript g_menuScript;

// Expects the caller to hold Lock(). That mutex is not recursive, so the helpers which take it
// themselves must not be called from under it.
Menu* FindMenu(HMENU menu) {
    auto it = Menus().find(reinterpret_cast<uintptr_t>(menu));
    return it == Menus().end() ? nullptr : &it->second;
}

// The item `position` names, by command (searching submenus too) or by position.
MenuItem* FindItem(HMENU menu, UINT position, UINT flags, Menu** owner = nullptr, size_t* index = nullptr) {
    // The caller must hold Lock(). On success `owner` and `index` describe the menu that really
    // holds the item, possibly a nested one; on failure both are left as they were.
    Menu* m = FindMenu(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (position >= m->items.size()) return nullptr;
        if (owner) *owner = m;
        if (index) *index = position;
        return &m->items[position];
    }
    // Depth first: a submenu is searched before the siblings that follow it. If the first entry
    // opens a submenu containing id 5 and the second entry also has id 5, the one in the submenu
    // is returned.
    for (size_t i = 0; i < m->items.size(); ++i) {
        MenuItem& item = m->items[i];
        if (item.sub) {
            if (MenuItem* inner = FindItem(item.sub, position, flags, owner, index)) return inner;
        }
        // Separators and entries that open a submenu never match by command; they can be reached
        // only by position.
        if (!(item.type & MFT_SEPARATOR) && item.id == position && !item.sub) {
            if (owner) *owner = m;
            if (index) *index = i;
            return &item;
        }
    }
    return nullptr;
}

// Splits the one flags word of the older calls into type and state. MF_STRING is zero, so a text
// item is one with none of the type bits set. For example MF_POPUP | MF_GRAYED gives state
// MF_GRAYED, puts `id` into `sub` and leaves the item's own id 0.
MenuItem ItemFromFlags(UINT flags, UINT_PTR id, const std::u16string& text) {
    MenuItem item;
    item.type = flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW | MF_MENUBREAK | MF_MENUBARBREAK | MF_RIGHTJUSTIFY);
    item.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    if (flags & MF_POPUP) item.sub = reinterpret_cast<HMENU>(id);
    else item.id = static_cast<UINT>(id);
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) item.text = text;
    return item;
}

// Shared by the append and insert calls. It takes Lock() itself, so callers must not hold it.
BOOL Insert(HMENU menu, UINT position, UINT flags, UINT_PTR id, const std::u16string& text, bool append) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    MenuItem item = ItemFromFlags(flags, id, text);
    // Position -1 means the end, the same as an append.
    if (append || position == static_cast<UINT>(-1)) {
        m->items.push_back(std::move(item));
        return TRUE;
    }
    // By command, the new item goes in front of the named one in whichever menu holds it, so
    // `owner` may become a submenu of `menu`. When nothing matches, the item goes to the end of
    // `menu` itself.
    Menu* owner = m;
    size_t index = m->items.size();
    if (!FindItem(menu, position, flags, &owner, &index)) {
        owner = m;
        index = m->items.size();
    }
    owner->items.insert(owner->items.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    return TRUE;
}

// Works in two steps: Insert places a plain item with id 0, then the fields chosen by fMask are
// written over it. Fields outside the mask keep the defaults from ItemFromFlags.
template <class INFO, class STR>
BOOL InsertInfo(HMENU menu, UINT item, BOOL byPosition, const INFO* info) {
    if (!info) return FALSE;
    std::u16string text;
    // dwTypeData is read as a string only when the type says it is one; for a separator or bitmap
    // it need not point to text.
    if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData && !(info->fType & (MFT_SEPARATOR | MF_BITMAP)))
        text = Widen(static_cast<STR>(info->dwTypeData));
    UINT flags = byPosition ? MF_BYPOSITION : MF_BYCOMMAND;
    if (!Insert(menu, item, flags, 0, text, false)) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    // The new item sits where the named one was, or at the end.
    MenuItem* made = nullptr;
    // With three items and position 1, Insert puts the new one at index 1 and it is found there.
    // With position 9 it was appended as index 3; 9 is not below the new size 4, so the last item
    // is taken below.
    if (byPosition && item < m->items.size()) made = &m->items[item];
    else if (!byPosition) {
        for (auto& i : m->items)
            if (i.id == 0 && i.text == text && !made) made = &i;
    }
    if (!made) made = &m->items.back();
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) made->type = info->fType;
    if (info->fMask & MIIM_STATE) made->state = info->fState;
    if (info->fMask & MIIM_ID) made->id = info->wID;
    if (info->fMask & MIIM_SUBMENU) made->sub = info->hSubMenu;
    if (info->fMask & MIIM_DATA) made->data = info->dwItemData;
    if (info->fMask & MIIM_BITMAP) made->bitmap = info->hbmpItem;
    return TRUE;
}

// Reads or writes one item depending on `set`. Only members named in fMask are touched, in either
// direction.
template <class INFO, class CH>
BOOL ItemInfo(HMENU menu, UINT position, BOOL byPosition, INFO* info, bool set) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> guard(Lock());
    MenuItem* item = FindItem(menu, position, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!item) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    if (set) {
        if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) item->type = info->fType;
        if (info->fMask & MIIM_STATE) item->state = info->fState;
        if (info->fMask & MIIM_ID) item->id = info->wID;
        if (info->fMask & MIIM_SUBMENU) item->sub = info->hSubMenu;
        if (info->fMask & MIIM_DATA) item->data = info->dwItemData;
        if (info->fMask & MIIM_BITMAP) item->bitmap = info->hbmpItem;
        // Tests the item's type after the type has been updated above, so one call can turn a
        // separator into a text item and give it its text.
        if ((info->fMask & (MIIM_STRING | MIIM_TYPE)) && info->dwTypeData && !(item->type & MFT_SEPARATOR))
            item->text = Widen(static_cast<const CH*>(info->dwTypeData));
        return TRUE;
    }
    if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = item->type;
    if (info->fMask & MIIM_STATE) info->fState = item->state;
    if (info->fMask & MIIM_ID) info->wID = item->id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = item->sub;
    if (info->fMask & MIIM_DATA) info->dwItemData = item->data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = item->bitmap;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        std::basic_string<CH> text;
        if constexpr (sizeof(CH) == 1) text = orv::WideToAnsi(item->text);
        else text = item->text;
        // cch counts the terminator too. The check for zero matters because cch is unsigned and
        // cch - 1 would wrap to a huge length.
        if (info->dwTypeData && info->cch > 0) {
            size_t n = std::min<size_t>(text.size(), info->cch - 1);
            std::copy_n(text.data(), n, info->dwTypeData);
            info->dwTypeData[n] = 0;
        }
        // Reports the full length even if the copy was cut, so callers can size a buffer by
        // passing a null dwTypeData first. For "Open" with cch 3 the buffer gets "Op" and cch
        // comes back as 4.
        info->cch = static_cast<UINT>(text.size());
    }
    return TRUE;
}

}  // namespace

HMENU CreateMenu() {
    std::lock_guard<std::mutex> guard(Lock());
    HMENU handle = reinterpret_cast<HMENU>(g_nextMenu += 4);
    Menus()[reinterpret_cast<uintptr_t>(handle)] = Menu{};
    return handle;
}

HMENU CreatePopupMenu() {
    // CreateMenu takes and releases Lock() itself, so it has to finish before the guard below is
    // taken.
    HMENU menu = CreateMenu();
    std::lock_guard<std::mutex> guard(Lock());
    FindMenu(menu)->popup = true;
    return menu;
}

// Destroys the menu and, recursively, its submenus. Items in other menus that refer to it are not
// changed; their handle just stops resolving.
BOOL DestroyMenu(HMENU menu) {
    std::vector<HMENU> subs;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Menu* m = FindMenu(menu);
        if (!m) {
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return FALSE;
        }
        // Submenu handles are copied out because erasing the menu frees its items, and the
        // recursion must wait until the lock is released.
        for (auto& i : m->items)
            if (i.sub) subs.push_back(i.sub);
        // Erasing before recursing also ends a cycle: a submenu that leads back here finds the
        // handle gone and stops.
        Menus().erase(reinterpret_cast<uintptr_t>(menu));
    }
    for (HMENU s : subs) DestroyMenu(s);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> guard(Lock());
    return FindMenu(menu) != nullptr;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text) {
    // For bitmap, owner-drawn and separator items the last argument need not be a string pointer,
    // so it is not widened. The insert and modify calls make the same choice.
    return Insert(menu, 0, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text), true);
}
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    return Insert(menu, 0, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text), true);
}
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    return Insert(menu, position, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text), false);
}
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    return Insert(menu, position, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text), false);
}

// Replaces the item rather than merging into it, so state missing from `flags` is cleared: a
// checked item modified with plain MF_STRING ends up unchecked. `flags` also tells FindItem
// whether `position` is an index or a command.
static BOOL Modify(HMENU menu, UINT position, UINT flags, UINT_PTR id, const std::u16string& text) {
    std::lock_guard<std::mutex> guard(Lock());
    MenuItem* item = FindItem(menu, position, flags);
    if (!item) {
        SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
        return FALSE;
    }
    *item = ItemFromFlags(flags, id, text);
    return TRUE;
}
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
    return Modify(menu, position, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text));
}
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
    return Modify(menu, position, flags, id, (flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR)) ? u"" : Widen(text));
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    return InsertInfo<MENUITEMINFOA, LPCSTR>(menu, item, byPosition, info);
}
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    return InsertInfo<MENUITEMINFOW, LPCWSTR>(menu, item, byPosition, info);
}
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info) {
    return ItemInfo<MENUITEMINFOA, char>(menu, item, byPosition, info, false);
}
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    return ItemInfo<MENUITEMINFOW, char16_t>(menu, item, byPosition, info, false);
}
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info) {
    // The setter only reads the structure, but ItemInfo is shared with the getters and takes a
    // writable pointer, hence the copy.
    MENUITEMINFOA copy = *info;
    return ItemInfo<MENUITEMINFOA, char>(menu, item, byPosition, &copy, true);
}
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    MENUITEMINFOW copy = *info;
    return ItemInfo<MENUITEMINFOW, char16_t>(menu, item, byPosition, &copy, true);
}

// Takes the item out of the menu that holds it, which may be a submenu. RemoveMenu leaves an
// attached submenu alive for the caller to reuse or destroy; DeleteMenu destroys it.
static BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
    HMENU sub = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        Menu* owner = nullptr;
        size_t index = 0;
        MenuItem* item = FindItem(menu, position, flags, &owner, &index);
        if (!item) {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        // Saved before the erase, after which `item` no longer points at this entry.
        sub = item->sub;
        owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Runs outside the locked block because DestroyMenu takes the same lock.
    if (destroy && sub) DestroyMenu(sub);
    return TRUE;
}
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    // -1 marks a bad handle, as distinct from 0 for an empty menu.
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return static_cast<UINT>(-1);
    const MenuItem& item = m->items[static_cast<size_t>(position)];
    // An entry that opens a submenu has no command to report, so it gives -1, the same as a bad
    // handle or position.
    return item.sub ? static_cast<UINT>(-1) : item.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}

UINT GetMenuState(HMENU menu, UINT id, UINT flags) {
    std::lock_guard<std::mutex> guard(Lock());
    MenuItem* item = FindItem(menu, id, flags);
    if (!item) return static_cast<UINT>(-1);
    // State and type bits can share one word because the MF_ values for them do not overlap. An
    // enabled, unchecked text item therefore gives 0, so callers must compare with -1 to detect a
    // missing item.
    UINT state = item->state | item->type;
    if (item->sub) {
        Menu* sub = FindMenu(item->sub);
        // For a submenu the low byte holds the flags and the high byte the number of items: three
        // items and no other flags give 0x0310, MF_POPUP being 0x10. FindItem skips submenu
        // entries by command, so this is reached only by position.
        state = MAKEWORD(static_cast<BYTE>(state | MF_POPUP), sub ? sub->items.size() : 0);
    }
    return state;
}

// Copies the text out under the lock and writes to the caller's buffer after releasing it.
template <class CH>
static int MenuString(HMENU menu, UINT id, CH* text, int size, UINT flags) {
    std::basic_string<CH> value;
    {
        std::lock_guard<std::mutex> guard(Lock());
        MenuItem* item = FindItem(menu, id, flags);
        if (!item) return 0;
        if constexpr (sizeof(CH) == 1) value = orv::WideToAnsi(item->text);
        else value = item->text;
    }
    // Without a usable buffer the result is the full length, excluding the terminator.
    if (!text || size <= 0) return static_cast<int>(value.size());
    size_t n = std::min<size_t>(value.size(), static_cast<size_t>(size - 1));
    std::copy_n(value.data(), n, text);
    text[n] = 0;
    // Unlike ItemInfo, this returns the number of characters copied: "Open" into a buffer of 3
    // gives "Op" and returns 2.
    return static_cast<int>(n);
}
int GetMenuStringA(HMENU menu, UINT id, LPSTR text, int size, UINT flags) {
    return MenuString(menu, id, text, size, flags);
}
int GetMenuStringW(HMENU menu, UINT id, LPWSTR text, int size, UINT flags) {
    return MenuString(menu, id, text, size, flags);
}

// `check` carries two things: MF_BYPOSITION or MF_BYCOMMAND for the lookup, and MF_CHECKED or
// nothing for the new mark. The result is the previous mark, or -1 if the item is not found.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check) {
    std::lock_guard<std::mutex> guard(Lock());
    MenuItem* item = FindItem(menu, id, check);
    if (!item) return static_cast<DWORD>(-1);
    DWORD old = item->state & MF_CHECKED;
    item->state = (item->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

// Checks one item of the range and unchecks the others, skipping numbers that match no item.
// Returns true only if `check` lies in the range and exists.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> guard(Lock());
    bool found = false;
    for (UINT i = first; i <= last; ++i) {
        MenuItem* item = FindItem(menu, i, flags);
        if (!item) continue;
        if (i == check) {
            item->state |= MF_CHECKED;
            item->type |= MFT_RADIOCHECK;
            found = true;
        } else {
            item->state &= ~MF_CHECKED;
        }
        // Leaves before the increment, because with `last` at the largest UINT `i` would wrap to 0
        // and the loop condition would stay true.
        if (i == last) break;
    }
    return found;
}

BOOL EnableMenuItem(HMENU menu, UINT id, UINT enable) {
    std::lock_guard<std::mutex> guard(Lock());
    MenuItem* item = FindItem(menu, id, enable);
    // -1 means no such item; 0 means the item was enabled before, so the result is not a success
    // flag.
    if (!item) return -1;
    UINT old = item->state & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together. MF_ENABLED is zero, so passing it clears graying and
    // disabling alike.
    item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(old);
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    if (!m) return FALSE;
    // Marks the match and clears the rest, so at most one position is the default. A value
    // matching nothing, such as -1, leaves the menu without one. Only direct items are considered,
    // not submenus.
    for (size_t i = 0; i < m->items.size(); ++i) {
        bool match = byPosition ? i == item : m->items[i].id == item;
        if (match) m->items[i].state |= MF_DEFAULT;
        else m->items[i].state &= ~MF_DEFAULT;
    }
    m->defaultItem = item;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    std::lock_guard<std::mutex> guard(Lock());
    Menu* m = FindMenu(menu);
    if (!m) return static_cast<UINT>(-1);
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MF_DEFAULT) return byPosition ? static_cast<UINT>(i) : m->items[i].id;
    return static_cast<UINT>(-1);
}

HMENU GetMenu(HWND window) {
    std::lock_guard<std::mutex> guard(Lock());
    Window* w = Find(window);
    // Win32 uses a child window's menu slot for its control id, so the value must not be handed
    // out as a menu.
    return w && !(w->style & WS_CHILD) ? w->menu : nullptr;
}

BOOL SetMenu(HWND window, HMENU menu) {
    {
        std::lock_guard<std::mutex> guard(Lock());
        Window* w = Find(window);
        if (!w || (w->style & WS_CHILD)) return FALSE;
        w->menu = menu;
    }
    // Called after the lock is released, since it works on the window again. The flags keep
    // position, size, order and activation and ask only for the frame to be recalculated, because
    // a menu bar changes the client area.
    return SetWindowPos(window, nullptr, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

BOOL DrawMenuBar(HWND window) { return RedrawWindow(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE); }

HMENU GetSystemMenu(HWND window, BOOL revert) {
    static std::unordered_map<uintptr_t, HMENU> menus;
    HMENU existing = nullptr;
    {
        std::lock_guard<std::mutex> guard(Lock());
        auto it = menus.find(reinterpret_cast<uintptr_t>(window));
        if (it != menus.end()) existing = it->second;
    }
    if (revert) return nullptr;
    if (existing) return existing;
    // The menu is built on the first request and kept per window. The calls from here to the last
    // append lock for themselves, so the guard is taken only for storing the result.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
    AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    std::lock_guard<std::mutex> guard(Lock());
    menus[reinterpret_cast<uintptr_t>(window)] = menu;
    return menu;
}

// ---- the menu loop -------------------------------------------------------------------

namespace orv {
// The script set here replaces the interactive menu in TrackPopupMenuEx; an empty one restores it.
void SetMenuScript(MenuScript script) {
    std::lock_guard<std::mutex> guard(Lock());
    g_menuScript = std::move(script);
}
}  // namespace orv


BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPVOID) {
    if (!IsMenu(menu) || !IsWindow(owner)) {
        SetLastError(IsMenu(menu) ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    bool notify = !(flags & TPM_NONOTIFY);
    // Sent before the menu is shown, so the owner can still add, check or gray items in its
    // handlers.
    if (notify) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        SendMessageW(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    }
    // Copied under the lock and run outside it, so the script can call menu functions, which take
    // the lock themselves.
    orv::MenuScript script;
    {
        std::lock_guard<std::mutex> guard(Lock());
        script = g_menuScript;
    }
    // A test's script chooses; without one the menu shows on the display, and headless
    // nothing is chosen.
    UINT chosen = script ? script(menu, owner) : CurrentDisplay() ? RunPopupMenu(menu, flags, x, y, owner) : 0;
    // Only an enabled command of this menu (or its submenus) counts as a choice.
    if (chosen) {
        // Looked up now, after the owner's handlers and the loop have run. If 7 is chosen but item
        // 7 is grayed, the state has MF_GRAYED and the choice becomes 0.
        UINT state = GetMenuState(menu, chosen, MF_BYCOMMAND);
        if (state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED | MF_POPUP))) chosen = 0;
    }
    if (notify) {
        SendMessageW(owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        // High word 0xFFFF with a null menu is the Win32 signal that the menu has closed.
        SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    }
    // With TPM_RETURNCMD the command id itself is the result and no WM_COMMAND is posted, so the
    // caller has to act on it.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted, not sent, so the owner handles the command from its message queue after the closing
    // notifications above.
    if (chosen) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
    EndPopupMenus();
    return TRUE;
}

// ---- accelerators --------------------------------------------------------------------

namespace {
struct AcceleratorTable {
    std::vector<ACCEL> entries;
};
// The handle is the table's address, so it must come from CreateAcceleratorTable and not be used
// once destroyed.
AcceleratorTable* TableOf(HACCEL table) { return reinterpret_cast<AcceleratorTable*>(table); }
}  // namespace

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* table = new AcceleratorTable;
    // Copies the entries, so the caller may free its array afterwards.
    table->entries.assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(table);
}
// ACCEL contains no strings, so both variants share one implementation.
HACCEL CreateAcceleratorTableA(LPACCEL entries, int count) { return CreateAcceleratorTableW(entries, count); }

BOOL DestroyAcceleratorTable(HACCEL table) {
    delete TableOf(table);
    return TRUE;
}

// Returns 1 if the message was turned into a command, in which case the message loop should not
// translate or dispatch it as well. The first matching entry wins, so table order matters for
// duplicates.
int TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg) {
    if (!table || !msg || !window) return 0;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!key && !chr) return 0;
    // GetKeyState sets the high bit while a key is down, which makes the value negative.
    bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : TableOf(table)->entries) {
        if (a.fVirt & FVIRTKEY) {
            if (!key || a.key != msg->wParam) continue;
            // Modifiers must match exactly, not just be included. An entry for Ctrl+S does not
            // fire while Ctrl+Shift+S is held, because FSHIFT is absent but shift is down.
            if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != control ||
                ((a.fVirt & FALT) != 0) != alt)
                continue;
        } else {
            if (!chr || a.key != msg->wParam) continue;
            // Character entries compare only Alt; Shift and Ctrl have already shaped the character
            // in wParam.
            if (((a.fVirt & FALT) != 0) != alt) continue;
        }
        // The 1 in the high word tells the handler that the command came from an accelerator;
        // TrackPopupMenuEx passes 0 there. The message is sent, so the command has been handled by
        // the time this returns.
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
int TranslateAcceleratorA(HWND window, HACCEL table, LPMSG msg) { return TranslateAcceleratorW(window, table, msg); }
