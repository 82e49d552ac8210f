// The X11 back end.
#include "WindowTable.h"

namespace orv::user {
Display* MakeX11Display() { return nullptr; }
}  // namespace orv::user
