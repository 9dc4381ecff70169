#pragma once
// Entry points of the resampler's x86 builds (each in its own file, built for its processor by a
// target pragma); resample_dot.cpp picks among them. Render threads only.

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

#if defined(__x86_64__) || defined(__i386__)
#define ONDREL_RE_X86 1
#endif

namespace ondrel {

#if ONDREL_RE_X86
namespace resample_avx2 {
void run(const float* ring, const re_kernel* k, double* position, double step, uint32_t frames,
         float* out);
}  // namespace resample_avx2

namespace resample_avx512 {
void run(const float* ring, const re_kernel* k, double* position, double step, uint32_t frames,
         float* out);
}  // namespace resample_avx512
#endif

}  // namespace ondrel
