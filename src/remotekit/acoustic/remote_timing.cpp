#include "remotekit/acoustic/remote_timing.h"

#include <algorithm>
#include <cmath>

namespace ondrel::RemoteTiming {

namespace {

constexpr double sweepSeconds = 0.3;
constexpr double fadeSeconds = 0.02;
constexpr double metersPerMs = 0.343;

double medianOfSorted(const std::vector<double>& v) {
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

Chirp sound(double sampleRate) {
    return Chirp(sampleRate, sweepSeconds, band.lowHz, band.highHz, fadeSeconds);
}

std::vector<std::int64_t> starts(double sampleRate) {
    return starts(chirpCount, sampleRate);
}

std::vector<std::int64_t> starts(int count, double sampleRate) {
    std::vector<std::int64_t> out;
    for (int i = 0; i < std::max(count, 1); ++i) {
        const double at = std::round(sampleRate * (i * chirpSpacing));
        out.push_back(std::isfinite(at) ? static_cast<std::int64_t>(at) : 0);
    }
    return out;
}

std::vector<float> train(const Chirp& chirp) {
    return train(chirp, chirpCount);
}

std::vector<float> train(const Chirp& chirp, int count) {
    const auto at = starts(count, chirp.sampleRate());
    const auto& s = chirp.samples();
    std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(at.back(), 0)) +
                           s.size());
    for (std::int64_t start : at) {
        if (start < 0) continue;
        std::copy(s.begin(), s.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    }
    return out;
}

Window window(double presentMac, double expectedMs) {
    const double c = presentMac + expectedMs / 1000;
    return {c - searchBefore, c + searchAfter};
}

std::optional<AcousticEstimator::Detection> earlyDetection(std::span<const float> sound,
                                                           std::span<const float> recording,
                                                           double sampleRate) {
    const auto d = AcousticEstimator::detectNearPeak(sound, recording, sampleRate, band);
    if (!d || d->strength < AcousticEstimator::minimumStrength * earlyStrength) return std::nullopt;
    const double heardUpTo =
        d->seconds + double(sound.size()) / sampleRate + AcousticEstimator::directWindow;
    if (heardUpTo > double(recording.size()) / sampleRate) return std::nullopt;
    return d;
}

std::optional<AcousticEstimator::Detection> earlyDetection(const Chirp& sound,
                                                           std::span<const float> recording,
                                                           double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    return earlyDetection(sound.atRate(sampleRate).samples(), recording, sampleRate);
}

std::vector<std::optional<double>> lateness(std::span<const std::optional<double>> arrivals,
                                            std::span<const std::optional<double>> presents) {
    std::vector<std::optional<double>> out;
    out.reserve(arrivals.size());
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        std::optional<double> late;
        if (arrivals[i] && i < presents.size() && presents[i]) {
            const double ms = (*arrivals[i] - *presents[i]) * 1000;
            // Times from the phone are outside values: one at no number is one not heard.
            if (std::isfinite(ms)) late = ms;
        }
        out.push_back(late);
    }
    return out;
}

std::optional<double> agreed(std::span<const std::optional<double>> values, double tolerance) {
    std::vector<double> present;
    for (const auto& v : values)
        if (v && std::isfinite(*v)) present.push_back(*v);
    if (present.size() < 2) return std::nullopt;
    std::sort(present.begin(), present.end());
    const double m = medianOfSorted(present);
    std::vector<double> kept;
    for (double v : present)
        if (std::fabs(v - m) <= tolerance) kept.push_back(v);
    if (kept.size() < 2) return std::nullopt;
    return medianOfSorted(kept);
}

double micConstant(double referenceLatenessMs, double referenceBelievedMs) {
    return referenceLatenessMs - referenceBelievedMs;
}

double deviceLatency(double targetLatenessMs, double micConstantMs) {
    return targetLatenessMs - micConstantMs;
}

std::optional<double> distance(double latenessMs, double micConstantMs, double deviceLatencyMs) {
    const double d = latenessMs - micConstantMs - deviceLatencyMs;
    if (!(d > 0) || !std::isfinite(d)) return std::nullopt;
    return std::clamp(d * metersPerMs, nearest, farthest);
}

}  // namespace ondrel::RemoteTiming
