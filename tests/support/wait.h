#pragma once
// Waiting in tests for something that happens on another thread or in another process:
// bounded real time, a look every millisecond, with an optional pump (a test loop's
// runUntilIdle, a dispatcher's main-queue drain) run before each look so queued work moves.

#include <chrono>
#include <functional>
#include <thread>

namespace ondrel::testkit {

// Returns done() as it stands when it holds or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10,
                      const std::function<void()>& pump = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (pump) pump();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Runs a test loop's due work (its runUntilIdle) before each look.
template <class Loop>
requires requires(Loop& loop) {
    loop.runUntilIdle();
}
bool waitUntil(Loop& loop, const std::function<bool()>& done, double seconds = 10) {
    return waitUntil(done, seconds, [&loop] { loop.runUntilIdle(); });
}

// Keeps pumping for `seconds` of real time: only for the last events of a connection that
// is being torn down, which owe the test nothing to wait on.
inline void keepPumping(double seconds, const std::function<void()>& pump) {
    waitUntil([] { return false; }, seconds, pump);
}

}  // namespace ondrel::testkit
