#pragma once
// The resampler's hot loop: per output frame, one interpolated windowed-sinc tap sum over an
// interleaved stereo window of the capture ring, summing differences from the centre frame so that
// a constant signal comes out exact.
//
// Built three times (portable, AVX2, AVX-512) with bit-identical output: every build interpolates
// each coefficient and adds each product with one fused multiply-add (one rounding), adds tap j's
// products into the same one of 4 × 8 partial sums per channel in the same order, and reduces them
// by the same tree. Taps past the kernel's end count as zero coefficients over zero samples. A
// processor without fused multiply-adds runs only the portable build, which there rounds product
// and sum apart (the fused one would be a slow library call each). Called on render threads; pure
// arithmetic, no allocation.

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

// Renders `frames` output frames into `out` (interleaved stereo) from capture position *position
// on, `step` capture frames apart, and leaves *position one step past the last of them. `ring` is
// the engine's capture ring; frames below 0 read as silence and the window wraps at the ring's end.
using re_resample_fn = void (*)(const float* ring, const re_kernel* k, double* position,
                                double step, uint32_t frames, float* out);

// The builds, numbered for tests and benchmarks: 0 portable, 1 AVX2, 2 AVX-512.
inline constexpr int32_t kReResampleBuilds = 3;
// The given build, or null when this processor cannot run it.
re_resample_fn re_resample_build(int32_t build);
// The fastest build this processor runs; chosen while the library loads.
re_resample_fn re_resample_best();

// The portable build without fused multiply-adds, as a processor without them runs it (tests).
re_resample_fn re_resample_unfused();

// Shared by the builds: the tap sum for a window that wraps the ring's end or starts before frame
// 0 (`first` is the window's first capture frame; `rows` the kernel's sum rows for the phase),
// fused or not as the calling build.
void re_resample_wrapped(const float* ring, const re_kernel* k, int64_t first, const float* rows,
                         float t, bool fused, float* left, float* right);

}  // namespace ondrel
