#include "remotekit/acoustic/acoustic_estimator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <exception>

#include "platform/fft/fft.h"

namespace ondrel::AcousticEstimator {

namespace {

constexpr float smallest = 1e-12f;

void load(std::span<float> into, std::span<const float> from) {
    std::size_t i = 0;
    for (; i < from.size(); ++i) into[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(i), into.end(), 0.0f);
}

bool searchable(std::span<const float> sound, std::span<const float> recording, double rate) {
    return rate > 0 && std::isfinite(rate) && !sound.empty() && sound.size() < recording.size();
}

struct Peak {
    float value = 0;
    std::size_t index = 0;
};

Peak peakOf(const std::vector<float>& c) {
    const auto it = std::max_element(c.begin(), c.end());  // the first of equal values
    return {*it, static_cast<std::size_t>(it - c.begin())};
}

// The sorted value at index n ÷ 2.
float medianOf(const std::vector<float>& c) {
    std::vector<float> sorted = c;
    const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), mid, sorted.end());
    return *mid;
}

}  // namespace

std::vector<float> phatCorrelation(std::span<const float> recording, std::span<const float> sound,
                                   std::optional<FrequencyBand> band, double sampleRate) {
    if (recording.empty()) return {};
    const std::uint64_t total = std::uint64_t(recording.size()) + sound.size();
    const std::uint64_t n = std::max<std::uint64_t>(std::bit_ceil(total), 2);
    try {
        Fft fft(static_cast<std::size_t>(n));
        load(fft.signal(), recording);
        fft.forwardInPlace();
        const std::vector<std::complex<float>> r(fft.spectrum().begin(), fft.spectrum().end());
        load(fft.signal(), sound);
        fft.forwardInPlace();

        auto x = fft.spectrum();
        const std::size_t half = x.size() - 1;  // the Nyquist bin
        double keepFrom = 0, keepTo = 0;
        if (band) {
            keepFrom = 0.9 * band->lowHz;
            keepTo = 1.1 * band->highHz;
        }
        for (std::size_t k = 0; k <= half; ++k) {
            const bool edge = k == 0 || k == half;
            if (band) {
                const double hz = double(k) * sampleRate / double(n);
                if (edge || hz < keepFrom || hz > keepTo) {
                    x[k] = {};
                    continue;
                }
            }
            // R × conj(S), every frequency brought to unit magnitude: only phase is left.
            const std::complex<float> c = r[k] * std::conj(x[k]);
            x[k] = c / std::max(std::abs(c), smallest);
        }
        fft.inverseInPlace();
        auto y = fft.signal();
        std::vector<float> out(recording.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::fabs(y[i]);
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<Arrival> arrival(std::span<const float> sound, std::span<const float> recording,
                               double sampleRate) {
    if (!searchable(sound, recording, sampleRate)) return std::nullopt;
    const auto c = phatCorrelation(recording, sound, std::nullopt, sampleRate);
    if (c.empty()) return std::nullopt;
    const Peak peak = peakOf(c);
    if (!(peak.value > 0)) return std::nullopt;
    std::size_t onset = 0;
    while (c[onset] < onsetFraction * peak.value) ++onset;
    return Arrival{double(onset) / sampleRate, double(peak.index - onset) / sampleRate * 1000};
}

std::optional<Detection> detect(std::span<const float> sound, std::span<const float> recording,
                                double sampleRate) {
    if (!searchable(sound, recording, sampleRate)) return std::nullopt;
    const auto c = phatCorrelation(recording, sound, std::nullopt, sampleRate);
    if (c.empty()) return std::nullopt;
    const Peak peak = peakOf(c);
    if (!(peak.value > 0)) return std::nullopt;
    std::size_t onset = 0;
    while (c[onset] < onsetFraction * peak.value) ++onset;
    return Detection{double(onset) / sampleRate, double(peak.index - onset) / sampleRate * 1000,
                     peak.value / std::max(medianOf(c), smallest)};
}

std::optional<Detection> detectNearPeak(std::span<const float> sound,
                                        std::span<const float> recording, double sampleRate,
                                        std::optional<FrequencyBand> band) {
    if (!searchable(sound, recording, sampleRate)) return std::nullopt;
    const auto c = phatCorrelation(recording, sound, band, sampleRate);
    if (c.empty()) return std::nullopt;
    const Peak peak = peakOf(c);
    if (!(peak.value > 0)) return std::nullopt;
    const float m = std::max(medianOf(c), smallest);
    const float threshold = std::max(onsetFraction * peak.value, 8 * m);
    const auto window = static_cast<std::size_t>(std::floor(sampleRate * directWindow));
    std::size_t onset = peak.index > window ? peak.index - window : 0;
    while (onset < peak.index && c[onset] < threshold) ++onset;
    return Detection{double(onset) / sampleRate, double(peak.index - onset) / sampleRate * 1000,
                     peak.value / m};
}

std::optional<Arrival> arrival(const Chirp& sound, std::span<const float> recording,
                               double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    return arrival(sound.atRate(sampleRate).samples(), recording, sampleRate);
}

std::optional<Detection> detect(const Chirp& sound, std::span<const float> recording,
                                double sampleRate) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    return detect(sound.atRate(sampleRate).samples(), recording, sampleRate);
}

std::optional<Detection> detectNearPeak(const Chirp& sound, std::span<const float> recording,
                                        double sampleRate, std::optional<FrequencyBand> band) {
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return std::nullopt;
    return detectNearPeak(sound.atRate(sampleRate).samples(), recording, sampleRate, band);
}

}  // namespace ondrel::AcousticEstimator
