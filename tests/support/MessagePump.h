// Serving this thread's window messages while a test waits for what they bring: input from
// the X server, a paint, a notification.
#pragma once

#include <win/user.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Waiting.h"

namespace orv::test {

// Serves this thread's messages until `done` holds, for up to `patience`. A `done` that never
// holds serves for all of it: the way to let queued paints reach the screen before a picture.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
    for (const auto end = std::chrono::steady_clock::now() + patience;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace orv::test
