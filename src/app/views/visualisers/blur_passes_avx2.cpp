// The blur's passes built for AVX2. Every header with functions that other files share is
// included before the target pragma.

#include "app/views/visualisers/blur_passes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC target("avx2")

namespace ondrel::blur_avx2 {

namespace {

// Two neighbouring pixels from `p` on.
inline __m256 two(const Pixel4* p) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
}

inline void store(Pixel4* p, __m256 v) {
    _mm256_storeu_ps(reinterpret_cast<float*>(p), v);
}

}  // namespace

int across(Pixel4* out, int count, const Pixel4* in, const float* half, int radius) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const Pixel4* p = in + x;
        const __m256 c0 = _mm256_set1_ps(half[0]);
        __m256 s0 = _mm256_mul_ps(c0, two(p)), s1 = _mm256_mul_ps(c0, two(p + 2));
        for (int k = 1; k <= radius; ++k) {
            const __m256 c = _mm256_set1_ps(half[k]);
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(c, _mm256_add_ps(two(p - k), two(p + k))));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(c, _mm256_add_ps(two(p + 2 - k), two(p + 2 + k))));
        }
        store(out + x, s0);
        store(out + x + 2, s1);
    }
    return x;
}

int down(Pixel4* out, int count, const Pixel4* const* in, const float* half, int radius) {
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        const Pixel4* centre = in[radius] + x;
        const __m256 c0 = _mm256_set1_ps(half[0]);
        __m256 s0 = _mm256_mul_ps(c0, two(centre)), s1 = _mm256_mul_ps(c0, two(centre + 2));
        for (int k = 1; k <= radius; ++k) {
            const Pixel4 *p = in[radius - k] + x, *q = in[radius + k] + x;
            const __m256 c = _mm256_set1_ps(half[k]);
            s0 = _mm256_add_ps(s0, _mm256_mul_ps(c, _mm256_add_ps(two(p), two(q))));
            s1 = _mm256_add_ps(s1, _mm256_mul_ps(c, _mm256_add_ps(two(p + 2), two(q + 2))));
        }
        store(out + x, s0);
        store(out + x + 2, s1);
    }
    return x;
}

}  // namespace ondrel::blur_avx2

#endif
