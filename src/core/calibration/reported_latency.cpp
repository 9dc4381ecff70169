#include "core/calibration/reported_latency.h"

#include <cmath>

namespace ondrel {

std::optional<double> ReportedLatency::seeded(std::optional<double> reportedMs, double currentMs,
                                              bool currentIsReported, bool measuredByPerson,
                                              double userDelayMs) {
    if (measuredByPerson || userDelayMs != 0) return std::nullopt;
    if (reportedMs && !std::isfinite(*reportedMs)) reportedMs.reset();
    if (!reportedMs) {
        // A report that has gone away takes its stale value with it.
        if (currentMs != 0 && currentIsReported) return 0.0;
        return std::nullopt;
    }
    const double target = *reportedMs >= worthCorrectingMs ? *reportedMs : 0.0;
    if (target == currentMs) return std::nullopt;
    return target;
}

}  // namespace ondrel
