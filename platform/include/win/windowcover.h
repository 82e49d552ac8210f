// The window manager's part in clipping window device contexts: what covers a window.
#pragma once

#include <vector>

#include "gdi.h"

namespace orv {
// Answers the rectangles of the back buffer (in its pixels, as WindowDcTarget) that a
// context of `window` made with `flags` (DCX_*) must leave alone: the children of a window
// with WS_CLIPCHILDREN, the siblings above a window with WS_CLIPSIBLINGS.
using WindowCoverHook = std::vector<RECT> (*)(HWND window, DWORD flags);
void SetWindowCoverHook(WindowCoverHook hook);
}  // namespace orv
