#pragma once
// The arithmetic of delay calibration: the ranges a measured latency may take, and how a
// heard difference between two outputs becomes the latency to store. Milliseconds
// throughout. Pure; any thread.

namespace ondrel {

struct LatencyRange {
    double lowerMs = 0;
    double upperMs = 0;

    // False for a value that is not a number.
    bool contains(double ms) const { return ms >= lowerMs && ms <= upperMs; }
    double clamped(double ms) const { return ms < lowerMs ? lowerMs : ms > upperMs ? upperMs : ms; }
    bool operator==(const LatencyRange&) const = default;
};

namespace DelayCalibration {

// A local output's measured latency.
inline constexpr LatencyRange plausible{0, 1500};
// A network output's (AirPlay, Cast, guest); it may be negative.
inline constexpr LatencyRange plausibleResidual{-500, 1500};

struct Measurement {
    double latencyMs = 0;  // how much later the output's sound arrived than the reference's
    double reflectionSpreadMs = 0;  // the larger of the two arrivals' reflection spreads
    // Both arrivals are clean (not smeared by reflections) and stand clearly above the
    // recording's noise.
    bool trusted = false;

    bool operator==(const Measurement&) const = default;
};

// The reference's believed latency plus the heard difference without the difference the
// engine's own delays make, less what is known of the output's latency from elsewhere.
double latencyToStore(double heardDifferenceMs, double engineDelayOutputMs,
                      double engineDelayReferenceMs, double believedLatencyReferenceMs,
                      double reportedLatencyOutputMs);

}  // namespace DelayCalibration
}  // namespace ondrel
