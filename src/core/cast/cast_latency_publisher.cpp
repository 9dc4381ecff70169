#include "core/cast/cast_latency_publisher.h"

#include <cmath>

namespace ondrel {

std::optional<double> CastLatencyPublisher::offer(double lag, double at, bool force) {
    if (!force) {
        if (published && std::fabs(lag - *published) <= hysteresis) return std::nullopt;
        if (at - publishedAt < minInterval) return std::nullopt;
    }
    published = lag;
    publishedAt = at;
    return lag;
}

}  // namespace ondrel
