#pragma once
// Decides when a new lag estimate of a Cast device is worth passing on as the output's
// latency, so that the delay plan is not disturbed by every small change. A plain value owned
// by one sender and used only on its queue.

#include <limits>
#include <optional>

namespace ondrel {

struct CastLatencyPublisher {
    static constexpr double hysteresis = 0.005;  // seconds
    static constexpr double minInterval = 2.0;   // seconds between publications

    std::optional<double> published;  // the last value passed on, seconds
    double publishedAt = -std::numeric_limits<double>::infinity();

    bool operator==(const CastLatencyPublisher&) const = default;

    // A lag in seconds at a monotonic time: the value to pass on, or none. `force` passes it
    // on regardless.
    std::optional<double> offer(double lag, double at, bool force);
};

}  // namespace ondrel
