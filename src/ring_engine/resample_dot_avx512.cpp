// The resampler built for AVX-512F with FMA: 16 taps a step as one register of coefficients,
// duplicated for left and right by in-lane unpacks (the rows' order within a step is made for
// them), one register per bank of partial sums, and four frames summed side by side. Every header
// with functions that other files share is included before the target pragma, so only this file's
// own (internal) functions are built for the processor.

#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "ring_engine/resample_builds.h"
#include "ring_engine/resample_dot.h"
#include "ring_engine/ring_engine_types.h"

#if ONDREL_RE_X86
#pragma GCC target("avx2,fma,avx512f")
// GCC 12's own AVX-512 intrinsics start some results from a deliberately undefined vector, which
// its optimiser then reports as possibly uninitialised.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ring_engine/resample_frames.h"

namespace ondrel::resample_avx512 {

namespace {

// One step of 16 taps over the window's samples x0, x1 (16 frames): group 2s into bank b0, group
// 2s + 1 into bank b1.
inline void addStep(const float* rows, const float* deltas, __m512 tv, __m512 centre, __m512 x0,
                    __m512 x1, __m512& b0, __m512& b1) {
    const __m512 c = _mm512_fmadd_ps(tv, _mm512_load_ps(deltas), _mm512_load_ps(rows));
    b0 = _mm512_fmadd_ps(_mm512_unpacklo_ps(c, c), _mm512_sub_ps(x0, centre), b0);
    b1 = _mm512_fmadd_ps(_mm512_unpackhi_ps(c, c), _mm512_sub_ps(x1, centre), b1);
}

inline __mmask16 firstLanes(int32_t n) {
    return static_cast<__mmask16>(n <= 0 ? 0u : n >= 16 ? 0xFFFFu : (1u << n) - 1u);
}

struct Sums {
    // Four frames' chains fill the 32 registers without spilling: 4 banks, the centre and the
    // weight each.
    static constexpr int kGroup = 4;

    template <int N>
    static inline __attribute__((always_inline)) void sum(const TapWindow* w, int32_t taps,
                                                          size_t stride, float* out) {
        __m512 centre[N], tv[N], b0[N], b1[N], b2[N], b3[N];
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            const float cl = w[n].centreLeft, cr = w[n].centreRight;
            centre[n] =
                _mm512_setr_ps(cl, cr, cl, cr, cl, cr, cl, cr, cl, cr, cl, cr, cl, cr, cl, cr);
            tv[n] = _mm512_set1_ps(w[n].t);
            // Even steps add into banks 0 and 1, odd steps into banks 2 and 3.
            b0[n] = b1[n] = b2[n] = b3[n] = _mm512_setzero_ps();
        }
        // Step s of frame n over samples x0, x1; stepOver loads them from the frame's window.
        auto step = [&](int n, int32_t s, __m512 x0, __m512 x1, __m512& lo, __m512& hi) {
            const float* rows = w[n].rows + 16 * s;
            addStep(rows, rows + stride, tv[n], centre[n], x0, x1, lo, hi);
        };
        auto stepOver = [&](int n, int32_t s, __m512& lo, __m512& hi) {
            const float* xs = w[n].x + 32 * s;
            step(n, s, _mm512_loadu_ps(xs), _mm512_loadu_ps(xs + 16), lo, hi);
        };
        const int32_t full = taps / 16;
        int32_t s = 0;
        for (; s + 2 <= full; s += 2) {
#pragma GCC unroll 4
            for (int n = 0; n < N; ++n) {
                stepOver(n, s, b0[n], b1[n]);
                stepOver(n, s + 1, b2[n], b3[n]);
            }
        }
        if (s < full) {
#pragma GCC unroll 4
            for (int n = 0; n < N; ++n) stepOver(n, s, b0[n], b1[n]);
            ++s;
        }
        if (16 * s < taps) {  // the window's end: lanes past it load as zero and are never read
            const int32_t floatsLeft = 2 * taps - 32 * s;
#pragma GCC unroll 4
            for (int n = 0; n < N; ++n) {
                const float* xs = w[n].x + 32 * s;
                const __m512 x0 = _mm512_maskz_loadu_ps(firstLanes(floatsLeft), xs);
                const __m512 x1 = _mm512_maskz_loadu_ps(firstLanes(floatsLeft - 16), xs + 16);
                if (s % 2 == 0) {
                    step(n, s, x0, x1, b0[n], b1[n]);
                } else {
                    step(n, s, x0, x1, b2[n], b3[n]);
                }
            }
        }
#pragma GCC unroll 4
        for (int n = 0; n < N; ++n) {
            const __m512 total =
                _mm512_add_ps(_mm512_add_ps(b0[n], b1[n]), _mm512_add_ps(b2[n], b3[n]));
            const __m256 h8 =
                _mm256_add_ps(_mm512_castps512_ps256(total),
                              _mm512_castps512_ps256(_mm512_shuffle_f32x4(total, total, 0xEE)));
            const __m128 h4 = _mm_add_ps(_mm256_castps256_ps128(h8), _mm256_extractf128_ps(h8, 1));
            const __m128 h2 = _mm_add_ps(h4, _mm_movehl_ps(h4, h4));
            out[2 * n] = w[n].centreLeft + _mm_cvtss_f32(h2);
            out[2 * n + 1] = w[n].centreRight + _mm_cvtss_f32(_mm_shuffle_ps(h2, h2, 1));
        }
    }
};

}  // namespace

void run(const float* ring, const re_kernel* k, double* position, double step, uint32_t frames,
         float* out) {
    resampleFrames<Sums, true>(ring, k, position, step, frames, out);
}

}  // namespace ondrel::resample_avx512
#endif
