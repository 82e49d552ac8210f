// Icons made from pixels (CreateIconIndirect): what DrawIconEx and DestroyIcon need of them.
#pragma once

#include <windows.h>

namespace orv::user {

// Draws `icon` when it is one made from pixels and answers true (with the outcome in
// *drawn); false for any other icon, which the caller draws its own way.
bool DrawPixelIcon(HDC dc, int x, int y, HICON icon, int width, int height, UINT flags, BOOL* drawn);
// Frees `icon` when it is one made from pixels; false for any other icon.
bool DestroyPixelIcon(HICON icon);

}  // namespace orv::user
