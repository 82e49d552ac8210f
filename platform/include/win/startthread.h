// Threads of std::thread's kind that the system may refuse: a thread limit reached, or no
// memory left for a stack, fails the one call that needed the thread instead of ending
// the program on an exception nobody catches.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include <win/error.h>

namespace orv {

// Starts `body` on a new thread held by `thread` (which holds none before); false, with
// ERROR_NOT_ENOUGH_MEMORY as the last error, when the system makes no thread.
template <class Body>
bool StartThread(std::thread& thread, Body&& body) {
    try {
        thread = std::thread(std::forward<Body>(body));
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
}

// The same for a thread that lives on its own (detached).
template <class Body>
bool StartDetachedThread(Body&& body) {
    std::thread thread;
    if (!StartThread(thread, std::forward<Body>(body))) return false;
    thread.detach();
    return true;
}

}  // namespace orv
