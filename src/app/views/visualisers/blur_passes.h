#pragma once
// The two passes of BlurLayer's Gaussian that have a build for AVX2: two pixels a vector rather
// than one, every sum taken in the same order, so both builds give the same floats. Main thread.

#include "app/views/visualisers/blur_layer.h"

namespace ondrel {

#if defined(__x86_64__) || defined(__i386__)
namespace blur_avx2 {
using Pixel4 = BlurLayer::Pixel4;
// out[x] = half[0] × in[x] + Σ half[k] × (in[x − k] + in[x + k]), k = 1 … radius, four pixels at
// a time from 0; returns the first pixel left. `in` holds `radius` pixels each side.
int across(Pixel4* out, int count, const Pixel4* in, const float* half, int radius);
// out[x] = half[0] × in[radius][x] + Σ half[k] × (in[radius − k][x] + in[radius + k][x]), four
// pixels at a time from 0; returns the first pixel left.
int down(Pixel4* out, int count, const Pixel4* const* in, const float* half, int radius);
}  // namespace blur_avx2
#endif

}  // namespace ondrel
