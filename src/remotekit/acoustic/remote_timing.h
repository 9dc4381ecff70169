#pragma once
// Constants and small sums for timing speakers with a microphone: the test sweep and its
// train, where the sweeps start, the search window round an expected arrival, the early
// detection check, per-sweep lateness, agreeing on one value from several, the microphone
// constant, a device's latency and a speaker's distance.
//
// Times with Mac in their name are seconds of the Mac's host clock; latenesses, constants
// and latencies are milliseconds; distances metres. Values that are not finite numbers
// count as missing. Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "remotekit/acoustic/acoustic_estimator.h"
#include "remotekit/acoustic/chirp.h"
#include "remotekit/acoustic/frequency_band.h"

namespace ondrel::RemoteTiming {

// The sweep's band, and the band arrivals are looked for in.
inline constexpr FrequencyBand band{500, 8000};
inline constexpr int chirpCount = 3;          // sweeps in one train
inline constexpr double chirpSpacing = 1.5;   // seconds from one sweep's start to the next
inline constexpr double searchBefore = 0.5;   // seconds the window opens before an arrival
inline constexpr double searchAfter = 1.0;    // seconds it closes after it
inline constexpr float earlyStrength = 1.5f;  // times the minimum strength, to stop early
inline constexpr double nearest = 0.3;        // the smallest distance reported, metres
inline constexpr double farthest = 15.0;      // the largest distance reported, metres

struct Window {
    double fromMac = 0;
    double toMac = 0;

    bool operator==(const Window&) const = default;
};

// 0.3 s from 500 to 8,000 Hz with 20 ms fades.
Chirp sound(double sampleRate);

// Sample offsets of the sweeps of a train (at least one), 1.5 s apart.
std::vector<std::int64_t> starts(double sampleRate);
std::vector<std::int64_t> starts(int count, double sampleRate);

// Copies of the sweep at its starts, silence between.
std::vector<float> train(const Chirp& chirp);
std::vector<float> train(const Chirp& chirp, int count);

Window window(double presentMac, double expectedMs);

// A detection strong enough to stop listening early, with the whole sweep and 50 ms more
// already recorded.
std::optional<AcousticEstimator::Detection> earlyDetection(std::span<const float> sound,
                                                           std::span<const float> recording,
                                                           double sampleRate);
// The same, with the sweep made at the recording's rate.
std::optional<AcousticEstimator::Detection> earlyDetection(const Chirp& sound,
                                                           std::span<const float> recording,
                                                           double sampleRate);

// Milliseconds from each presentation to its arrival; one entry per arrival.
std::vector<std::optional<double>> lateness(std::span<const std::optional<double>> arrivals,
                                            std::span<const std::optional<double>> presents);

// The median of the values within `tolerance` of the median of all; none unless two agree.
std::optional<double> agreed(std::span<const std::optional<double>> values, double tolerance);

double micConstant(double referenceLatenessMs, double referenceBelievedMs);
double deviceLatency(double targetLatenessMs, double micConstantMs);
// Metres, within `nearest` … `farthest`; none unless the flight time is above 0.
std::optional<double> distance(double latenessMs, double micConstantMs, double deviceLatencyMs);

}  // namespace ondrel::RemoteTiming
