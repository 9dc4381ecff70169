// Variants of the resampler's tap sum. Both compute c_j = r0[j] + t × (r1[j] - r0[j]) and
// Σ c_j × (x_j - x_centre) per channel in single precision; they differ only in the order of the
// float additions (several partial sums) and in fused multiply-adds.

#include "ring_engine/resample_dot.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ONDREL_RE_X86 1
#endif

namespace ondrel {

namespace {

using v4f = float __attribute__((vector_size(16)));
using v4fu = float __attribute__((vector_size(16), aligned(4)));

inline v4f load4(const float* p) {
    return *reinterpret_cast<const v4fu*>(p);
}

}  // namespace

void re_dot_portable(const float* r0, const float* r1, float t, const float* x, int32_t taps,
                     int32_t half, float* left, float* right) {
    const float cl = x[2 * (half - 1)];
    const float cr = x[2 * (half - 1) + 1];
    const v4f centre = {cl, cr, cl, cr};
    const v4f tv = {t, t, t, t};
    v4f acc0 = {0, 0, 0, 0};
    v4f acc1 = {0, 0, 0, 0};
    int32_t j = 0;
    for (; j + 4 <= taps; j += 4) {
        const v4f a = load4(r0 + j);
        const v4f c = a + tv * (load4(r1 + j) - a);
        const v4f c01 = __builtin_shufflevector(c, c, 0, 0, 1, 1);
        const v4f c23 = __builtin_shufflevector(c, c, 2, 2, 3, 3);
        acc0 += c01 * (load4(x + 2 * j) - centre);
        acc1 += c23 * (load4(x + 2 * j + 4) - centre);
    }
    const v4f acc = acc0 + acc1;
    float sl = acc[0] + acc[2];
    float sr = acc[1] + acc[3];
    for (; j < taps; ++j) {
        const float c = r0[j] + t * (r1[j] - r0[j]);
        sl += c * (x[2 * j] - cl);
        sr += c * (x[2 * j + 1] - cr);
    }
    *left = cl + sl;
    *right = cr + sr;
}

#if ONDREL_RE_X86
namespace {

// Eight taps per step: the interpolated coefficients are duplicated for left and right with an
// in-lane unpack, and the window is permuted to the same lane order instead of the coefficients.
__attribute__((target("avx2,fma"))) void dotAvx2(const float* r0, const float* r1, float t,
                                                 const float* x, int32_t taps, int32_t half,
                                                 float* left, float* right) {
    const float cl = x[2 * (half - 1)];
    const float cr = x[2 * (half - 1) + 1];
    const __m256 centre = _mm256_setr_ps(cl, cr, cl, cr, cl, cr, cl, cr);
    const __m256 tv = _mm256_set1_ps(t);
    __m256 acc0 = _mm256_setzero_ps();
    __m256 acc1 = _mm256_setzero_ps();
    __m256 acc2 = _mm256_setzero_ps();
    __m256 acc3 = _mm256_setzero_ps();
    int32_t j = 0;
    for (; j + 16 <= taps; j += 16) {
        const __m256 a0 = _mm256_loadu_ps(r0 + j);
        const __m256 a1 = _mm256_loadu_ps(r0 + j + 8);
        const __m256 c0 = _mm256_fmadd_ps(tv, _mm256_sub_ps(_mm256_loadu_ps(r1 + j), a0), a0);
        const __m256 c1 = _mm256_fmadd_ps(tv, _mm256_sub_ps(_mm256_loadu_ps(r1 + j + 8), a1), a1);
        const __m256 x0 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j), centre);
        const __m256 x1 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j + 8), centre);
        const __m256 x2 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j + 16), centre);
        const __m256 x3 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j + 24), centre);
        // unpacklo(c0) = c0 c0 c1 c1 | c4 c4 c5 c5, which pairs with frames 0,1 | 4,5.
        acc0 =
            _mm256_fmadd_ps(_mm256_unpacklo_ps(c0, c0), _mm256_permute2f128_ps(x0, x1, 0x20), acc0);
        acc1 =
            _mm256_fmadd_ps(_mm256_unpackhi_ps(c0, c0), _mm256_permute2f128_ps(x0, x1, 0x31), acc1);
        acc2 =
            _mm256_fmadd_ps(_mm256_unpacklo_ps(c1, c1), _mm256_permute2f128_ps(x2, x3, 0x20), acc2);
        acc3 =
            _mm256_fmadd_ps(_mm256_unpackhi_ps(c1, c1), _mm256_permute2f128_ps(x2, x3, 0x31), acc3);
    }
    for (; j + 8 <= taps; j += 8) {
        const __m256 a0 = _mm256_loadu_ps(r0 + j);
        const __m256 c0 = _mm256_fmadd_ps(tv, _mm256_sub_ps(_mm256_loadu_ps(r1 + j), a0), a0);
        const __m256 x0 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j), centre);
        const __m256 x1 = _mm256_sub_ps(_mm256_loadu_ps(x + 2 * j + 8), centre);
        acc0 =
            _mm256_fmadd_ps(_mm256_unpacklo_ps(c0, c0), _mm256_permute2f128_ps(x0, x1, 0x20), acc0);
        acc1 =
            _mm256_fmadd_ps(_mm256_unpackhi_ps(c0, c0), _mm256_permute2f128_ps(x0, x1, 0x31), acc1);
    }
    const __m256 acc = _mm256_add_ps(_mm256_add_ps(acc0, acc1), _mm256_add_ps(acc2, acc3));
    const __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    // h = (L, R, L, R)
    const __m128 s = _mm_add_ps(h, _mm_movehl_ps(h, h));
    float sl = _mm_cvtss_f32(s);
    float sr = _mm_cvtss_f32(_mm_shuffle_ps(s, s, 1));
    for (; j < taps; ++j) {
        const float c = r0[j] + t * (r1[j] - r0[j]);
        sl += c * (x[2 * j] - cl);
        sr += c * (x[2 * j + 1] - cr);
    }
    *left = cl + sl;
    *right = cr + sr;
}

re_dot_fn chooseDot() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return &dotAvx2;
    return &re_dot_portable;
}

}  // namespace

re_dot_fn re_dot_best() {
    static const re_dot_fn best = chooseDot();
    return best;
}
#else
re_dot_fn re_dot_best() {
    return &re_dot_portable;
}
#endif

}  // namespace ondrel
