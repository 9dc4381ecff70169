#pragma once
// Host time: the machine's monotonic clock, one tick per nanosecond.
// Header-only so the ring engine can read it without linking anything else.
// Safe to call from any thread, including audio callbacks (no allocation, no locks).

#include <atomic>
#include <cstdint>
#include <ctime>

namespace ondrel {

using HostTickSource = uint64_t (*)();

inline uint64_t monotonicTicks() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

namespace host_clock_detail {
inline std::atomic<HostTickSource>& hostTickSource() {
    static std::atomic<HostTickSource> source{&monotonicTicks};
    return source;
}
}  // namespace host_clock_detail

// Seconds per host tick.
inline constexpr double kHostTickSeconds = 1e-9;

inline uint64_t hostTicks() {
    return host_clock_detail::hostTickSource().load(std::memory_order_relaxed)();
}
inline double hostSeconds() {
    return static_cast<double>(hostTicks()) * kHostTickSeconds;
}

// Tests replace the tick source (a virtual clock); nullptr restores the monotonic clock.
inline void setHostTickSource(HostTickSource source) {
    host_clock_detail::hostTickSource().store(source ? source : &monotonicTicks,
                                              std::memory_order_relaxed);
}

}  // namespace ondrel
