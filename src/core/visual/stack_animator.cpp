#include "core/visual/stack_animator.h"

#include <algorithm>
#include <cmath>

namespace ondrel {

void StackAnimator::prepare(int bucketCount, int samples) {
    if (int(envelope.size()) != bucketCount) envelope.assign(size_t(std::max(bucketCount, 0)), 0);
    const size_t points = size_t(samples + 1);
    if (upper.size() != points) {
        upper.assign(points, {});
        lower.assign(points, {});
        values.assign(points, 0);
        smoothed.assign(points, 0);
    }
}

int StackAnimator::pointCount(double w) {
    return std::max(int(std::round(w / 5)), 80);
}

double StackAnimator::span(std::span<const WaveLayer> layers) {
    if (layers.empty()) return window;
    double latest = layers.front().delaySeconds;
    for (const WaveLayer& l : layers) latest = std::max(latest, l.delaySeconds);
    return latest + window;
}

void StackAnimator::loadEnvelope(bool running, double span,
                                 const std::function<void(std::span<float>, double)>& fill) {
    if (!running || !fill) {
        std::fill(envelope.begin(), envelope.end(), 0.0f);
        return;
    }
    fill(envelope, span);
    for (float& v : envelope) v = v > 0 ? std::sqrt(v) : 0.0f;  // a NaN or negative is silence
}

void StackAnimator::easeCount(int n) {
    const double c0 = animatedCount == 0 ? double(n) : animatedCount;
    const double a = c0 + (n - c0) * 0.13;
    animatedCount = std::abs(a - n) < 0.01 ? double(n) : a;
}

StackGeometry StackAnimator::geometry(double c, int i, double h) {
    const double d = c - 1;
    const double ampFactor = std::max(0.07, 0.24 - 0.03 * d);
    const double step = std::min(0.21 * h, 0.58 * h / std::max(d, 1.0));
    const double t = c > 1 ? std::min(i / d, 1.0) : 0.0;
    StackGeometry g;
    g.scale = 1 - 0.12 * t;
    g.baseY = 0.01 * h + (h + d * step) / 2 - t * d * step;
    g.amp = h * ampFactor * g.scale;
    g.alpha = 1 - 0.3 * t;
    return g;
}

double StackAnimator::fade(const std::optional<double>& bornAt, double now) {
    if (!bornAt) return 1;
    const double e = (now - *bornAt) / 0.62;
    if (e >= 1) return 1;
    const double rest = 1 - std::max(e, 0.0);
    return 1 - rest * rest * rest;
}

void StackAnimator::fillValues(const WaveLayer& layer, double gain, int samples, double span) {
    const int m = int(envelope.size());
    for (int j = 0; j <= samples; ++j) {
        double v = 0;
        if (m >= 2) {
            const double a = layer.delaySeconds + (1 - double(j) / samples) * window;
            if (a >= 0 && a <= span) {
                const double p = (1 - a / span) * (m - 1);
                const int k = std::clamp(int(p), 0, m - 2);
                v = envelope[size_t(k)] + (p - k) * (envelope[size_t(k + 1)] - envelope[size_t(k)]);
            }
        }
        values[size_t(j)] = gain * v;
    }
    for (int pass = 0; pass < 2; ++pass) {
        smoothed[0] = values[0];
        smoothed[size_t(samples)] = values[size_t(samples)];
        for (int j = 1; j < samples; ++j)
            smoothed[size_t(j)] = 0.25 * values[size_t(j - 1)] + 0.5 * values[size_t(j)] +
                                  0.25 * values[size_t(j + 1)];
        values.swap(smoothed);
    }
}

void StackAnimator::outline(const StackGeometry& g, double fade, double w, int samples) {
    for (int j = 0; j <= samples; ++j) {
        const double x = w * j / samples;
        const double height = g.amp * fade * values[size_t(j)];
        upper[size_t(j)] = {x, g.baseY - height};
        lower[size_t(j)] = {x, g.baseY + height};
    }
}

double StackAnimator::markerX(double delaySeconds, double w) {
    const double f = (delaySeconds + 0.7) / window;
    if (f < 0.015) return 0.015 * w;
    if (f >= 0.985) return 0.985 * w;
    return f * w;
}

}  // namespace ondrel
