#pragma once
// The resampler's hot kernel: one interpolated windowed-sinc tap sum over an interleaved stereo
// window. Sums differences from the centre frame so that a constant signal comes out exact.
// Called on render threads; pure arithmetic.

#include <cstdint>

namespace ondrel {

// r0, r1: the two nearest kernel rows (`taps` floats each); t: position between them (0..1);
// x: 2 × taps interleaved floats, frame j at x[2j], x[2j + 1]; the centre frame is j = half - 1.
using re_dot_fn = void (*)(const float* r0, const float* r1, float t, const float* x, int32_t taps,
                           int32_t half, float* left, float* right);

// The fastest variant this processor runs; chosen once at load time.
re_dot_fn re_dot_best();
// The portable variant (kept callable so tests can compare both).
void re_dot_portable(const float* r0, const float* r1, float t, const float* x, int32_t taps,
                     int32_t half, float* left, float* right);

}  // namespace ondrel
