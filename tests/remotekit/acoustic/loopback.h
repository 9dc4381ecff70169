#pragma once
// A simulated loopback for arrival detection: the test sweep played by a speaker and heard
// by a microphone at its own rate, after a known fractional delay, with early reflections,
// a diffuse tail and white noise at a chosen signal-to-noise ratio. Deterministic: the
// same seed gives the same recording.

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "platform/fft/fft.h"

namespace ondrel::simulated {

// The sweep of the timing runs as a continuous signal (0.3 s, 500 to 8,000 Hz, 20 ms fades),
// the sound that leaves the player's converter.
inline double sweepAt(double t) {
    constexpr double duration = 0.3, from = 500, to = 8000, fade = 0.02;
    if (t < 0 || t >= duration) return 0;
    const double k = std::pow(to / from, 1 / duration);
    const double v = std::sin(2 * std::numbers::pi * from * (std::pow(k, t) - 1) / std::log(k));
    return v * std::min({1.0, t / fade, (duration - t) / fade});
}

struct Room {
    bool reflections = false;  // four early reflections and a diffuse tail
    double snrDb = std::numeric_limits<double>::infinity();  // sweep power over noise power;
                                                             // infinity: no noise
};

struct Echo {
    double afterMs;
    double gain;
};

// `seconds` of recording at `rate` in which the sweep's direct sound starts at `delaySec`.
inline std::vector<float> loopback(double rate, double seconds, double delaySec, Room room,
                                   std::uint32_t seed) {
    const auto n = static_cast<std::size_t>(rate * seconds);
    std::vector<double> y(n, 0.0);
    std::vector<Echo> paths{{0, 1.0}};
    if (room.reflections) {
        for (Echo e : {Echo{2.9, 0.6}, Echo{5.3, -0.45}, Echo{9.1, 0.3}, Echo{14.7, 0.2}})
            paths.push_back(e);
    }
    for (Echo p : paths) {
        const double at = delaySec + p.afterMs / 1000;
        const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(at * rate)));
        const auto last = std::min(n, static_cast<std::size_t>(std::ceil((at + 0.3) * rate)) + 1);
        for (std::size_t i = first; i < last; ++i) y[i] += p.gain * sweepAt(double(i) / rate - at);
    }
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss;
    if (room.reflections) {
        // A diffuse tail as many small reflections from 20 ms on, dying away by 60 dB in
        // 0.4 s and carrying as much energy as the direct sound; added by fast convolution.
        const auto tailLength = static_cast<std::size_t>(0.42 * rate) + 1;
        std::vector<float> tail(tailLength, 0.0f);
        std::uniform_real_distribution<double> when(0.020, 0.420);
        double energy = 0;
        for (int k = 0; k < 800; ++k) {
            const double t = when(random);
            const double g = gauss(random) * std::exp(-6.9 * (t - 0.02) / 0.4);
            tail[static_cast<std::size_t>(t * rate)] += static_cast<float>(g);
            energy += g * g;
        }
        const auto first = static_cast<std::size_t>(delaySec * rate);
        std::vector<float> direct(n, 0.0f);
        for (std::size_t i = first; i < n; ++i)
            direct[i] = static_cast<float>(sweepAt(double(i) / rate - delaySec));
        Fft fft(std::bit_ceil(n + tailLength));
        std::vector<std::complex<float>> a(fft.bins()), b(fft.bins());
        fft.forward(direct, a);
        fft.forward(tail, b);
        for (std::size_t k = 0; k < a.size(); ++k) a[k] *= b[k];
        std::vector<float> wet(fft.size());
        fft.inverse(a, wet);
        const double scale = 1 / std::sqrt(energy) / double(fft.size());
        for (std::size_t i = 0; i < n; ++i) y[i] += scale * wet[i];
    }
    if (std::isfinite(room.snrDb)) {
        // The sweep's power over its own length, fades included.
        double power = 0;
        const int m = 30000;
        for (int i = 0; i < m; ++i) power += std::pow(sweepAt(0.3 * i / m), 2) / m;
        const double sigma = std::sqrt(power / std::pow(10, room.snrDb / 10));
        for (double& v : y) v += sigma * gauss(random);
    }
    // Below full scale, as a microphone would record it.
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(0.25 * y[i]);
    return out;
}

}  // namespace ondrel::simulated
