#pragma once
// Tone detection for audio tests: the share of a window's energy at one frequency.

#include <cmath>
#include <cstddef>
#include <vector>

namespace ondrel::testkit {

// 1.0 for a pure sine at `freqHz` spanning the window, near 0 for silence or other tones.
inline double toneRatio(const float* x, size_t n, double freqHz, double rateHz) {
    if (n == 0) return 0;
    const double w = 2 * M_PI * freqHz / rateHz;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    for (size_t k = 0; k < n; ++k) {
        const double s0 = x[k] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += static_cast<double>(x[k]) * x[k];
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return energy > 0 ? (2.0 * power / static_cast<double>(n)) / energy : 0;
}

inline double peak(const float* x, size_t n) {
    double p = 0;
    for (size_t k = 0; k < n; ++k) p = std::max(p, static_cast<double>(std::fabs(x[k])));
    return p;
}

// The best tone ratio among consecutive windows of `window` samples whose peak is above
// `minPeak`, and that window's peak.
struct ToneFound {
    double ratio = 0;
    double peak = 0;
};
inline ToneFound bestToneWindow(const std::vector<float>& x, size_t window, double freqHz,
                                double rateHz, double minPeak = 0.01) {
    ToneFound best;
    for (size_t start = 0; start + window <= x.size(); start += window / 2) {
        const double p = peak(x.data() + start, window);
        if (p < minPeak) continue;
        const double r = toneRatio(x.data() + start, window, freqHz, rateHz);
        if (r > best.ratio) best = {r, p};
    }
    return best;
}

}  // namespace ondrel::testkit
