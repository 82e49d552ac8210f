// The bitmap the page display draws into off screen before it shows the result.
#pragma once

#include <win/gdi.h>

// A bitmap of `size` for drawing off screen in `memory`, compatible with `target`. A
// bitmap above 10,000,000 bytes is made monochrome. With `previous` it is selected into
// the memory DC (the old bitmap returned there) and filled white. FALSE on failure.
BOOL CreateOffscreenBitmap(HDC target, SIZE size, HDC memory, HBITMAP* bitmap, HGDIOBJ* previous);
