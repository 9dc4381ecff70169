#include "core/calibration/relative_latency.h"

#include <algorithm>
#include <cmath>

namespace ondrel::AcousticEstimator {

namespace {

std::optional<Detection> find(std::span<const float> sound, std::span<const float> recording,
                              double sampleRate, std::optional<FrequencyBand> band) {
    return band ? detectNearPeak(sound, recording, sampleRate, band)
                : detect(sound, recording, sampleRate);
}

}  // namespace

std::optional<DelayCalibration::Measurement> relativeLatency(
    std::span<const float> reference, std::span<const float> referenceRecording,
    std::span<const float> outputRecording, double sampleRate, std::optional<FrequencyBand> band) {
    const auto r = find(reference, referenceRecording, sampleRate, band);
    if (!r) return std::nullopt;
    const auto o = find(reference, outputRecording, sampleRate, band);
    if (!o) return std::nullopt;
    const double spread = std::max(r->spreadMs, o->spreadMs);
    // A sweep buried in noise still yields a largest correlation value somewhere; only a
    // peak that stands well above the correlation's median is the sweep itself.
    const bool clear = std::min(r->strength, o->strength) >= minimumStrength;
    return DelayCalibration::Measurement{(o->seconds - r->seconds) * 1000, spread,
                                         spread <= trustedSpreadMs && clear};
}

std::optional<DelayCalibration::Measurement> relativeLatency(
    const Chirp& reference, std::span<const float> referenceRecording,
    std::span<const float> outputRecording, double sampleRate, std::optional<FrequencyBand> band) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    return relativeLatency(reference.atRate(sampleRate).samples(), referenceRecording,
                           outputRecording, sampleRate, band);
}

}  // namespace ondrel::AcousticEstimator
