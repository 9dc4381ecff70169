#include "remotekit/acoustic/chirp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace ondrel {

namespace {

// The integer part of rate × seconds, at least `least`; no number at all counts as none.
std::int64_t wholeSamples(double rate, double seconds, std::int64_t least) {
    const double n = rate * seconds;
    if (!std::isfinite(n) || n < double(least)) return least;
    return static_cast<std::int64_t>(n);
}

}  // namespace

Chirp::Chirp(double sampleRate, double duration, double from, double to, double fade)
    : sampleRate_(sampleRate), duration_(duration), from_(from), to_(to), fade_(fade) {
    const std::int64_t n = wholeSamples(sampleRate, duration, 1);
    samples_.resize(static_cast<std::size_t>(n));
    const double k = std::pow(to / from, 1 / duration);
    const double lnK = std::log(k);
    const double twoPiFrom = 2 * std::numbers::pi * from;
    for (std::int64_t i = 0; i < n; ++i) {
        const double t = double(i) / sampleRate;
        // A sweep from a frequency to itself is the limit of the formula: a steady tone.
        const double phase = lnK != 0 ? twoPiFrom * (std::pow(k, t) - 1) / lnK : twoPiFrom * t;
        const double v = std::sin(phase);
        samples_[static_cast<std::size_t>(i)] = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    const std::int64_t f = std::min(n / 2, wholeSamples(sampleRate, fade, 0));
    for (std::int64_t i = 0; i < f; ++i) {
        const float g = static_cast<float>(double(i) / double(f));
        samples_[static_cast<std::size_t>(i)] *= g;
        samples_[static_cast<std::size_t>(n - 1 - i)] *= g;
    }
}

Chirp Chirp::atRate(double sampleRate) const {
    if (sampleRate == sampleRate_) return *this;
    return Chirp(sampleRate, duration_, from_, to_, fade_);
}

}  // namespace ondrel
