// The window manager's timers in message waits: a wait for messages sleeps no longer than
// until the calling thread's next timer is due, and nothing wakes it before.
#pragma once

#include <win/types.h>

namespace orv {
// Answers the milliseconds until the calling thread's next timer is due, INFINITE when it
// has none.
using MessageTimerHook = DWORD (*)();
void SetMessageTimerHook(MessageTimerHook hook);
}  // namespace orv
