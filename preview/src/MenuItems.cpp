/*
 * Builds menus entry by entry, with captions from string resources or a fallback text.
 */
#include "MenuItems.h"

#include "ResourceText.h"

void AppendMenuString(CMenu* menu, UINT id, LPCSTR text) { menu->AppendMenu(MF_STRING, id, text); }

void AddMenuItem(CMenu* menu, UINT id, UINT stringId, LPCSTR keyText, LPCSTR fallback) {
    CString text = LoadText(stringId, fallback);
    // The tab character puts the key text in the menu's right-hand column.
    if (keyText && *keyText) {
        text += "\t";
        text += keyText;
    }
    AppendMenuString(menu, id, text);
}

void AppendSeparator(CMenu* menu) {
    int count = menu->GetMenuItemCount();
    if (count <= 0) return;
    // An empty menu or one already ending in a separator gets no further one.
    if (menu->GetMenuState(static_cast<UINT>(count - 1), MF_BYPOSITION) & MF_SEPARATOR) return;
    menu->AppendMenu(MF_SEPARATOR, 0, static_cast<LPCSTR>(nullptr));
}

void AppendSubMenu(CMenu* menu, CMenu* sub, LPCSTR text) {
    // The handle passes to the parent menu, so the caller's CMenu no longer destroys it.
    menu->AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub->Detach()), text);
}
