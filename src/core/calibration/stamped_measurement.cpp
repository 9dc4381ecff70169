#include "core/calibration/stamped_measurement.h"

#include "core/calibration/relative_latency.h"
#include "remotekit/acoustic/remote_timing.h"

namespace ondrel::DelayCalibration {

namespace {

// Where the recording began relative to its sweep, in ms (positive: it began after).
double windowAfterSweepMs(const StampedRecording& recording) {
    return (static_cast<double>(recording.firstSampleHostTime) -
            static_cast<double>(recording.sweepStartHostTime)) *
           1e-6;
}

}  // namespace

std::optional<Measurement> stampedRelativeLatency(const Chirp& sweep,
                                                  const StampedRecording& reference,
                                                  const StampedRecording& output,
                                                  double sampleRate) {
    auto measured = AcousticEstimator::relativeLatency(sweep, reference.samples, output.samples,
                                                       sampleRate, RemoteTiming::band);
    if (!measured) return std::nullopt;
    measured->latencyMs += windowAfterSweepMs(output) - windowAfterSweepMs(reference);
    return measured;
}

Settled settle(const std::optional<Measurement>& measurement, double valueToStoreMs,
               const LatencyRange& range) {
    using Outcome = Settled::Outcome;
    if (!measurement) return {Outcome::notHeard, 0};
    if (valueToStoreMs < range.lowerMs && valueToStoreMs > range.lowerMs - kBelowRangeSlackMs) {
        valueToStoreMs = range.lowerMs;
    }
    if (!range.contains(valueToStoreMs)) return {Outcome::tooFar, valueToStoreMs};
    if (measurement->trusted) return {Outcome::done, valueToStoreMs};
    if (measurement->reflectionSpreadMs <= kSmearedSpreadMs) return {Outcome::notHeard, 0};
    return {Outcome::heardTheRoom, 0};
}

}  // namespace ondrel::DelayCalibration
