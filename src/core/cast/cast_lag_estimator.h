#pragma once
// Turns a Cast device's media-status answers into an estimate of its lag (seconds it plays
// behind the moment its audio was handed to the stream server) and of its clock drift, and
// screens out answers that took unusually long to arrive. A plain value owned by one sender
// and used only on its queue. Times are seconds of the monotonic clock.

#include <optional>
#include <vector>

namespace ondrel {

struct CastLagEstimator {
    struct Sample {
        double time = 0;   // the monotonic time the media position belongs to
        double media = 0;  // the device's media position, seconds
        bool operator==(const Sample&) const = default;
    };

    static constexpr size_t window = 60;
    static constexpr size_t minSamples = 16;
    static constexpr double envelopePercentile = 58.0 / 59.0;
    static constexpr double outlierFactor = 3.0;
    static constexpr double rttFloor = 0.005;
    static constexpr size_t rttWindow = 30;
    static constexpr size_t rttMinForOutliers = 6;

    std::vector<Sample> samples;  // oldest first
    std::vector<double> rtts;     // request-to-answer times, oldest first

    bool operator==(const CastLagEstimator&) const = default;

    // One request-to-answer time; whether its answer may be used.
    bool noteRTT(double rtt);
    void add(double time, double media);
    // Drops the samples; the request times stay.
    void reset() { samples.clear(); }
    // A high envelope of the per-sample lags against the stream's start; none with too few.
    std::optional<double> lag(double streamStart) const;
    // Media seconds per monotonic second, less 1, in parts per million (positive: the
    // device's clock runs fast).
    std::optional<double> driftPPM() const;
    std::optional<double> medianRTT() const;
};

}  // namespace ondrel
