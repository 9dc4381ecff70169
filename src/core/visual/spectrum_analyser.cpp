#include "core/visual/spectrum_analyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace ondrel {

namespace {

constexpr float binHz = 48000.0f / SpectrumAnalyser::blockSize;  // 23.4375
constexpr int lastBin = SpectrumAnalyser::blockSize / 2 - 1;
constexpr int bassBands = 6;
constexpr double riseSeconds = 0.035;
constexpr double fallSeconds = 0.22;
constexpr float peakAcceleration = 1.6f;  // level units per second, per second
// Longer steps than this have settled every level anyway; keeps an endless first step finite.
constexpr double longestStep = 3600;

std::vector<int> bandEdges(int bands) {
    if (bands == 0) return {1};
    std::vector<int> edges;
    int previous = -1;
    for (int i = 0; i <= bands; ++i) {
        const float hz = 40.0f * std::pow(400.0f, float(i) / float(bands));
        int e = static_cast<int>(hz / binHz);
        e = std::min(e, lastBin);
        e = std::max(e, previous + 1);
        edges.push_back(e);
        previous = e;
    }
    return edges;
}

}  // namespace

SpectrumAnalyser::SpectrumAnalyser(int bands)
    : bands_(bands >= 0 ? bands : throw std::invalid_argument("negative band count")),
      fft_(blockSize),
      window_(blockSize),
      power_(blockSize / 2 + 1),
      edges_(bandEdges(bands)),
      levels_(bands, 0.0f),
      peaks_(bands, 0.0f),
      peakFall_(bands, 0.0f) {
    // The normalised Hann window.
    for (int n = 0; n < blockSize; ++n)
        window_[n] =
            static_cast<float>(0.8165 * (1 - std::cos(2 * std::numbers::pi * n / blockSize)));
}

void SpectrumAnalyser::analyse(std::span<const float> samples, double dt) {
    if (!(dt >= 0)) dt = 0;
    dt = std::min(dt, longestStep);

    auto signal = fft_.signal();
    const std::size_t n = std::min<std::size_t>(samples.size(), blockSize);
    for (std::size_t i = 0; i < n; ++i)
        signal[i] = std::isfinite(samples[i]) ? samples[i] * window_[i] : 0.0f;
    std::fill(signal.begin() + static_cast<std::ptrdiff_t>(n), signal.end(), 0.0f);
    fft_.forwardInPlace();
    // Four times the squared magnitude of the plain transform: the scale the decibel
    // mapping below was set for.
    const auto spectrum = fft_.spectrum();
    for (std::size_t k = 0; k < power_.size(); ++k) power_[k] = 4 * std::norm(spectrum[k]);

    const float rise = static_cast<float>(1 - std::exp(-dt / riseSeconds));
    const float fall = static_cast<float>(1 - std::exp(-dt / fallSeconds));
    const float step = static_cast<float>(dt);
    float bassSum = 0;
    for (int i = 0; i < bands_; ++i) {
        const int lo = edges_[i];
        const int hi = std::max(edges_[i + 1], lo + 1);
        float sum = 0;
        for (int k = lo; k < hi; ++k) sum += power_[k];
        const float mean = sum / float(hi - lo) / fullScale;
        const float target =
            std::clamp((10 * std::log10(std::max(mean, 1e-9f)) + 66) / 66, 0.0f, 1.0f);
        float& level = levels_[i];
        level += (target - level) * (level < target ? rise : fall);
        if (i < bassBands) bassSum += level;

        if (peaks_[i] <= level) {
            peaks_[i] = level;
            peakFall_[i] = 0;
        } else {
            peakFall_[i] += peakAcceleration * step;
            peaks_[i] = std::max(level, peaks_[i] - peakFall_[i] * step);
        }
    }
    // Always over six bands, so fewer bands make a quieter bass.
    const float m = bassSum / bassBands;
    const float d = m - bass_;
    bass_ += d * (bass_ < m ? rise : fall);
    kick_ = 6 * std::max(d, 0.0f);
}

}  // namespace ondrel
