#pragma once
// Measuring helpers for the ring engine's tests and benchmarks: sine fits and SNR.

#include <cmath>
#include <cstddef>
#include <numbers>

namespace ondrel::testkit {

// Fits a·sin(θ) + b·cos(θ) + c with θ_m = phase0 + m·omega to x[m·stride] (m < count) and
// returns the signal-to-residual ratio in dB.
inline double sineSnrDb(const float* x, size_t count, size_t stride, double omega,
                        double phase0 = 0.0) {
    // Normal equations of the 3-parameter least-squares fit.
    double m[3][3] = {}, v[3] = {};
    for (size_t i = 0; i < count; ++i) {
        const double th = phase0 + omega * static_cast<double>(i);
        const double basis[3] = {std::sin(th), std::cos(th), 1.0};
        const double y = x[i * stride];
        for (int r = 0; r < 3; ++r) {
            v[r] += basis[r] * y;
            for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
        }
    }
    // Gaussian elimination (the matrix is well conditioned for a few cycles or more).
    for (int p = 0; p < 3; ++p) {
        for (int r = p + 1; r < 3; ++r) {
            const double f = m[r][p] / m[p][p];
            for (int c = p; c < 3; ++c) m[r][c] -= f * m[p][c];
            v[r] -= f * v[p];
        }
    }
    double s[3];
    for (int r = 2; r >= 0; --r) {
        double acc = v[r];
        for (int c = r + 1; c < 3; ++c) acc -= m[r][c] * s[c];
        s[r] = acc / m[r][r];
    }
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double th = phase0 + omega * static_cast<double>(i);
        const double fit = s[0] * std::sin(th) + s[1] * std::cos(th);
        const double e = x[i * stride] - fit - s[2];
        signal += fit * fit;
        noise += e * e;
    }
    return 10.0 * std::log10(signal / std::max(noise, 1e-300));
}

inline double rms(const float* x, size_t count, size_t stride) {
    double acc = 0.0;
    for (size_t i = 0; i < count; ++i) acc += static_cast<double>(x[i * stride]) * x[i * stride];
    return std::sqrt(acc / static_cast<double>(count));
}

}  // namespace ondrel::testkit

namespace ondrel::testkit {

// Amplitude of the best-fitting sine of angular step `omega` (radians per sample).
inline double sineAmplitude(const float* x, size_t count, size_t stride, double omega) {
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = std::sin(omega * static_cast<double>(i));
        const double c = std::cos(omega * static_cast<double>(i));
        const double y = x[i * stride];
        ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    return std::sqrt(a * a + b * b);
}

}  // namespace ondrel::testkit
