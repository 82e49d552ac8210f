// What an idle wait costs its thread: how long it lasted on the real clock and how often
// the thread woke meanwhile (its voluntary context switches: each is a sleep that ended).
#pragma once

#include <sys/resource.h>

#include <chrono>

namespace orv::test {

struct IdleWait {
    std::chrono::milliseconds lasted;
    long wakeUps;
};

template <typename Wait>
IdleWait MeasureIdleWait(Wait wait) {
    auto switches = [] {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_nvcsw;
    };
    const long before = switches();
    const auto start = std::chrono::steady_clock::now();
    wait();
    const auto lasted = std::chrono::steady_clock::now() - start;
    return {std::chrono::duration_cast<std::chrono::milliseconds>(lasted), switches() - before};
}

}  // namespace orv::test
