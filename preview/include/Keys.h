// The keyboard as menus and key handlers see it: whether a key is down, and the names of
// keys that menu items show beside their texts.
#pragma once

#include <win/user.h>

#include "ResourceText.h"
#include "StringIds.h"

// Whether the key (or mouse button) is down at the moment of the call.
inline bool IsKeyDown(int key) { return (::GetKeyState(key) & 0x8000) != 0; }

// Key names of menu accelerators: the resource string, or the built-in name.
inline CString KeyCtrl() { return LoadText(IDS_KEY_CTRL, "Ctrl"); }
inline CString KeyShift() { return LoadText(IDS_KEY_SHIFT, "Shift"); }
inline CString KeyDel() { return LoadText(IDS_KEY_DEL, "Del"); }
inline CString KeyIns() { return LoadText(IDS_KEY_INS, "Ins"); }
inline CString KeyUp() { return LoadText(IDS_KEY_UP, "Up"); }
inline CString KeyDown() { return LoadText(IDS_KEY_DOWN, "Down"); }
