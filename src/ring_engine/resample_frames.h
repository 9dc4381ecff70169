#pragma once
// The per-frame loop that every build of the resampler shares: the read position's phase row and
// interpolation weight, and the choice between the contiguous window and the wrapped one. Each
// build includes it after its target pragma with its own tap sum, so the loop is built (and the
// sum inlined) for that processor. Render threads only.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel {
namespace {

// Sum(rows, deltas, t, x, taps, centreLeft, centreRight, left, right): the build's tap sum over a
// contiguous window x (2 × taps floats); `Fused`: whether it uses fused multiply-adds.
template <auto Sum, bool Fused>
void resampleFrames(const float* ring, const re_kernel* k, double* position, double step,
                    uint32_t frames, float* out) {
    const int32_t taps = k->taps;
    const int32_t half = k->half;
    const size_t stride = static_cast<size_t>(k->sum_stride);
    double p = *position;
    for (uint32_t f = 0; f < frames; ++f) {
        const double whole = std::floor(p);
        const int64_t i = static_cast<int64_t>(whole);
        const double phi = (p - whole) * kRePhases;
        int32_t row = static_cast<int32_t>(phi);
        float t = static_cast<float>(phi - row);
        if (row > kRePhases - 1) {
            row = kRePhases - 1;
            t = 1.0f;
        }
        const float* rows = k->sum_rows + static_cast<size_t>(row) * 2 * stride;
        const int64_t first = i - half + 1;
        const uint64_t index = static_cast<uint64_t>(first) & kReRingMask;
        if (first >= 0 && index + static_cast<uint64_t>(taps) <= kReRingFrames) {
            const float* x = ring + index * 2;
            Sum(rows, rows + stride, t, x, taps, x[2 * (half - 1)], x[2 * (half - 1) + 1],
                &out[2 * f], &out[2 * f + 1]);
        } else {
            re_resample_wrapped(ring, k, first, rows, t, Fused, &out[2 * f], &out[2 * f + 1]);
        }
        p += step;
    }
    *position = p;
}

}  // namespace
}  // namespace ondrel
