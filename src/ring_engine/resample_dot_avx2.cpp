// The resampler built for AVX2 with FMA: 16 taps a step, the interpolated coefficients
// duplicated for left and right by in-lane unpacks, and the four banks of partial sums held as
// eight registers. Every header with functions that other files share is included before the
// target pragma, so only this file's own (internal) functions are built for the processor.

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ring_engine/resample_builds.h"
#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine_types.h"

#if ONDREL_RE_X86
#pragma GCC target("avx2,fma")

#include "ring_engine/resample_frames.h"

namespace ondrel::resample_avx2 {

namespace {

// The samples of 16 taps: four registers of four frames. Lanes past the window's end (at
// `floatsLeft` floats) load as zero and are never read.
struct Window {
    __m256 q[4];
};

inline Window loadWindow(const float* x) {
    Window w;
    for (int i = 0; i < 4; ++i) w.q[i] = _mm256_loadu_ps(x + 8 * i);
    return w;
}

inline Window loadWindowEnd(const float* x, int32_t floatsLeft) {
    Window w;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < 4; ++i) {
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(floatsLeft - 8 * i), lane);
        w.q[i] = _mm256_maskload_ps(x + 8 * i, mask);
    }
    return w;
}

// One step of 16 taps: group 2s into bank (lo0, hi0), group 2s + 1 into bank (lo1, hi1). The
// rows' order within the step makes in-lane pair duplication give each frame its coefficient.
inline void addStep(const float* rows, const float* deltas, __m256 tv, __m256 centre,
                    const Window& w, __m256& lo0, __m256& hi0, __m256& lo1, __m256& hi1) {
    const __m256 c0 = _mm256_fmadd_ps(tv, _mm256_load_ps(deltas), _mm256_load_ps(rows));
    const __m256 c1 = _mm256_fmadd_ps(tv, _mm256_load_ps(deltas + 8), _mm256_load_ps(rows + 8));
    lo0 = _mm256_fmadd_ps(_mm256_unpacklo_ps(c0, c0), _mm256_sub_ps(w.q[0], centre), lo0);
    hi0 = _mm256_fmadd_ps(_mm256_unpacklo_ps(c1, c1), _mm256_sub_ps(w.q[1], centre), hi0);
    lo1 = _mm256_fmadd_ps(_mm256_unpackhi_ps(c0, c0), _mm256_sub_ps(w.q[2], centre), lo1);
    hi1 = _mm256_fmadd_ps(_mm256_unpackhi_ps(c1, c1), _mm256_sub_ps(w.q[3], centre), hi1);
}

void sum(const float* rows, const float* deltas, float t, const float* x, int32_t taps, float cl,
         float cr, float* left, float* right) {
    const __m256 centre = _mm256_setr_ps(cl, cr, cl, cr, cl, cr, cl, cr);
    const __m256 tv = _mm256_set1_ps(t);
    // Bank b is (a[2b], a[2b + 1]): lanes of frames 0-3 and 4-7 of its groups. Even steps add
    // into banks 0 and 1, odd steps into banks 2 and 3.
    __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(),
           a3 = _mm256_setzero_ps(), a4 = _mm256_setzero_ps(), a5 = _mm256_setzero_ps(),
           a6 = _mm256_setzero_ps(), a7 = _mm256_setzero_ps();
    const int32_t full = taps / 16;
    int32_t s = 0;
    for (; s + 2 <= full; s += 2) {
        addStep(rows + 16 * s, deltas + 16 * s, tv, centre, loadWindow(x + 32 * s), a0, a1, a2, a3);
        addStep(rows + 16 * s + 16, deltas + 16 * s + 16, tv, centre, loadWindow(x + 32 * s + 32),
                a4, a5, a6, a7);
    }
    if (s < full) {
        addStep(rows + 16 * s, deltas + 16 * s, tv, centre, loadWindow(x + 32 * s), a0, a1, a2, a3);
        ++s;
    }
    if (16 * s < taps) {
        const Window w = loadWindowEnd(x + 32 * s, 2 * taps - 32 * s);
        if (s % 2 == 0) {
            addStep(rows + 16 * s, deltas + 16 * s, tv, centre, w, a0, a1, a2, a3);
        } else {
            addStep(rows + 16 * s, deltas + 16 * s, tv, centre, w, a4, a5, a6, a7);
        }
    }
    const __m256 totalLo = _mm256_add_ps(_mm256_add_ps(a0, a2), _mm256_add_ps(a4, a6));
    const __m256 totalHi = _mm256_add_ps(_mm256_add_ps(a1, a3), _mm256_add_ps(a5, a7));
    const __m256 h8 = _mm256_add_ps(totalLo, totalHi);
    const __m128 h4 = _mm_add_ps(_mm256_castps256_ps128(h8), _mm256_extractf128_ps(h8, 1));
    const __m128 h2 = _mm_add_ps(h4, _mm_movehl_ps(h4, h4));
    *left = cl + _mm_cvtss_f32(h2);
    *right = cr + _mm_cvtss_f32(_mm_shuffle_ps(h2, h2, 1));
}

// One frame at a time: a second frame's chains would not fit the 16 registers beside the first's.
struct Sums {
    static constexpr int kGroup = 1;

    template <int N>
    static void sum(const TapWindow* w, int32_t taps, size_t stride, float* out) {
        static_assert(N == 1);
        resample_avx2::sum(w->rows, w->rows + stride, w->t, w->x, taps, w->centreLeft,
                           w->centreRight, &out[0], &out[1]);
    }
};

}  // namespace

void run(const float* ring, const re_kernel* k, double* position, double step, uint32_t frames,
         float* out) {
    resampleFrames<Sums, true>(ring, k, position, step, frames, out);
}

}  // namespace ondrel::resample_avx2
#endif
