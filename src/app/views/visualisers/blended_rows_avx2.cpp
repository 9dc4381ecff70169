// The rows of the scale-back built for AVX2: eight pixels at a time, each rounded as the
// four-pixel build rounds it. Only standard and intrinsic headers and the eight-pixel arithmetic
// (internal to each file that includes it) come after the target pragma, so no function another
// file shares is built for the processor.

#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC target("avx2")

#include "core/visual/premultiplied_pixel_avx2.h"

namespace ondrel::blended_rows_avx2 {

namespace {

// Pixels `at` … `at` + 3 as 16-bit channels, rounded to levels.
inline __m256i blendedFour(const std::int16_t* upper, const std::int16_t* lower, int at,
                           __m256i weight) {
    const __m256i top = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + at * 4));
    const __m256i bottom = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + at * 4));
    const __m256i change =
        _mm256_mulhi_epi16(_mm256_slli_epi16(_mm256_sub_epi16(bottom, top), 1), weight);
    return _mm256_srai_epi16(_mm256_add_epi16(_mm256_add_epi16(top, change), _mm256_set1_epi16(32)),
                             6);
}

using premultiplied_avx2::overEight;

}  // namespace

// Lays whole runs of eight from `from` on; returns where the rest begins.
int layRow(std::uint32_t* out, const std::int16_t* upper, const std::int16_t* lower, int from,
           int to, int mix, bool replace) {
    const __m256i weight = _mm256_set1_epi16(std::int16_t(mix));
    int x = from;
    for (; x + 8 <= to; x += 8) {
        // The pack works within each half: put the four pairs of pixels back in order.
        const __m256i eight =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(blendedFour(upper, lower, x, weight),
                                                         blendedFour(upper, lower, x + 4, weight)),
                                     0xd8);
        auto* at = reinterpret_cast<__m256i*>(out + x);
        if (replace)
            _mm256_storeu_si256(at, eight);
        else if (!_mm256_testz_si256(eight, eight))  // clear lays nothing
            _mm256_storeu_si256(at, overEight(eight, _mm256_loadu_si256(at)));
    }
    return x;
}

}  // namespace ondrel::blended_rows_avx2

#endif
