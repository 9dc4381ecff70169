#pragma once
// Waiting in the Cast tests that involve a real peer: real time, bounded, 1 ms at a time,
// with the virtual-time loop pumped between looks so its queues keep running.

#include <chrono>
#include <functional>
#include <thread>

namespace ondrel::casttest {

// Calls `pump` (a test loop's runUntilIdle) between looks until `done` holds or `timeoutSec`
// passes. Returns `done()`.
inline bool waitUntil(const std::function<bool()>& done, double timeoutSec,
                      const std::function<void()>& pump = {}) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSec);
    for (;;) {
        if (pump) pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Keeps pumping for `seconds` of real time, for peers that owe no answer to wait on.
inline void settle(double seconds, const std::function<void()>& pump) {
    waitUntil([] { return false; }, seconds, pump);
}

}  // namespace ondrel::casttest
