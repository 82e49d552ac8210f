// Items of the context menus built in code: texts from the resource library with their
// keys, separators and submenus.
#pragma once

#include <afxwin.h>

void AppendMenuString(CMenu* menu, UINT id, LPCSTR text);
// The resource string, then a tab and the key text when one is given.
void AddMenuItem(CMenu* menu, UINT id, UINT stringId, LPCSTR keyText, LPCSTR fallback = "");
// A separator, unless the menu is empty or already ends with one.
void AppendSeparator(CMenu* menu);
void AppendSubMenu(CMenu* menu, CMenu* sub, LPCSTR text);
