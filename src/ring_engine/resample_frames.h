#pragma once
// The per-frame loop that every build of the resampler shares: the read position's phase row and
// interpolation weight, and the choice between the contiguous window and the wrapped one. Each
// build includes it after its target pragma with its own tap sums, so the loop is built (and the
// sums inlined) for that processor. Render threads only.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel {
namespace {

// One output frame's tap sum over a contiguous window of the ring.
struct TapWindow {
    const float* rows;  // the phase's sum rows; its deltas follow `sum_stride` floats on
    const float* x;     // 2 × taps floats: left, right of each window frame
    float t;            // the interpolation weight between the phase's row and the next
    float centreLeft;
    float centreRight;
};

// `Build` gives `kGroup` and `template <int N> static void sum(const TapWindow* w, int32_t taps,
// size_t stride, float* out)`, which writes N frames to out[0 .. 2N). A build sums a group of
// frames together because one frame's sum is a long chain of dependent steps: several chains side
// by side keep the vector units busy where one leaves them waiting. Each frame's arithmetic is the
// same however many are summed together. `Fused`: whether the build uses fused multiply-adds (for
// windows that wrap).
template <class Build, bool Fused>
void resampleFrames(const float* ring, const re_kernel* k, double* position, double step,
                    uint32_t frames, float* out) {
    constexpr int kGroup = Build::kGroup;
    const int32_t taps = k->taps;
    const int32_t half = k->half;
    const size_t stride = static_cast<size_t>(k->sum_stride);
    double p = *position;
    // The frame at p, or false (having summed it) when its window wraps the ring's end or starts
    // before frame 0.
    auto windowAt = [&](float* frameOut, TapWindow* w) {
        const double whole = std::floor(p);
        const int64_t i = static_cast<int64_t>(whole);
        const double phi = (p - whole) * kRePhases;
        int32_t row = static_cast<int32_t>(phi);
        float t = static_cast<float>(phi - row);
        if (row > kRePhases - 1) {
            row = kRePhases - 1;
            t = 1.0f;
        }
        p += step;
        const float* rows = k->sum_rows + static_cast<size_t>(row) * 2 * stride;
        const int64_t first = i - half + 1;
        const uint64_t index = static_cast<uint64_t>(first) & kReRingMask;
        if (first >= 0 && index + static_cast<uint64_t>(taps) <= kReRingFrames) {
            const float* x = ring + index * 2;
            *w = TapWindow{rows, x, t, x[2 * (half - 1)], x[2 * (half - 1) + 1]};
            return true;
        }
        re_resample_wrapped(ring, k, first, rows, t, Fused, &frameOut[0], &frameOut[1]);
        return false;
    };
    uint32_t f = 0;
    if constexpr (kGroup > 1) {
        for (; f + kGroup <= frames; f += kGroup) {
            TapWindow w[kGroup];
            bool contiguous[kGroup];
            bool all = true;
            for (int n = 0; n < kGroup; ++n) {
                contiguous[n] = windowAt(&out[2 * (f + n)], &w[n]);
                all = all && contiguous[n];
            }
            if (all) {
                Build::template sum<kGroup>(w, taps, stride, &out[2 * f]);
                continue;
            }
            for (int n = 0; n < kGroup; ++n) {
                if (contiguous[n]) Build::template sum<1>(&w[n], taps, stride, &out[2 * (f + n)]);
            }
        }
    }
    for (; f < frames; ++f) {
        TapWindow w;
        if (windowAt(&out[2 * f], &w)) Build::template sum<1>(&w, taps, stride, &out[2 * f]);
    }
    *position = p;
}

}  // namespace
}  // namespace ondrel
