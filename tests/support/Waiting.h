// Waiting for another process, a thread, a pipe, a window or a file: the thing itself is
// polled until it is there, never a fixed time, and a wait that runs out says which step
// did not come.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace orv::test {

// How long a test waits for anything another process or thread does: a sanitizer build on
// a machine loaded many times over meets it, and it stays well inside ctest's timeout.
inline constexpr std::chrono::milliseconds kPatience{60000};
inline constexpr int kPatienceMs = static_cast<int>(kPatience.count());

// Polls `ready` until it answers true; a failure naming `step` once `patience` has passed.
// Use as ASSERT_TRUE(WaitUntil([&] { ... }, "the dispatcher's pipe")).
template <typename Ready>
::testing::AssertionResult WaitUntil(Ready&& ready, const std::string& step,
                                     std::chrono::milliseconds patience = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (ready()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << "still waiting for " << step << " after " << patience.count() / 1000.0 << " s";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace orv::test
