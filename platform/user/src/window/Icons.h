// Icons made from pixels (CreateIconIndirect): what DrawIconEx and DestroyIcon need of them.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <vector>

namespace orv::user {

// Draws `icon` when it is one made from pixels and answers true (with the outcome in
// *drawn); false for any other icon, which the caller draws its own way.
bool DrawPixelIcon(HDC dc, int x, int y, HICON icon, int width, int height, UINT flags, BOOL* drawn);
// Draws width x height pixels (top-down 0x00RRGGBB) through their mask (0xFFFFFF where
// transparent, else 0; the colour is black there) as DrawIconEx's flags ask.
BOOL DrawPixels(HDC dc, int x, int y, int width, int height, const std::vector<uint32_t>& colour,
                const std::vector<uint32_t>& mask, UINT flags);
// Draws one of the system's icons (IDI_APPLICATION ... IDI_INFORMATION) at width x height;
// any other number is drawn as the application icon.
BOOL DrawStandardIcon(HDC dc, int x, int y, uintptr_t id, int width, int height, UINT flags);
// The icon `id` of a module's icon table, made once and shared by every caller; null with
// ERROR_RESOURCE_NAME_NOT_FOUND when the module has none of that number.
HICON LoadModuleIcon(HINSTANCE module, UINT id);
// Draws `icon` as a disabled control shows it: its shape in pale greys (any other icon than
// one made from pixels is drawn as it is).
BOOL DrawIconGreyed(HDC dc, int x, int y, HICON icon);
// The icon's own size; a system icon's is SM_CXICON x SM_CYICON.
SIZE IconSize(HICON icon);
// Frees `icon` when it is one made from pixels (a module's shared icon stays); false for
// any other icon.
bool DestroyPixelIcon(HICON icon);

}  // namespace orv::user
