#pragma once
// The step down the rows of a bilinear scale: a row of pixels between two rows whose channels
// are 16-bit numbers in 64ths of a level, `mix` (15 bits) of the way to the lower one.

#include <algorithm>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

// Pixel `x`, each channel rounded to a level.
inline std::uint32_t blendedPixel(const std::int16_t* upper, const std::int16_t* lower, int x,
                                  int mix) {
    std::uint32_t p = 0;
    for (int c = 0; c < 4; ++c) {
        const int top = upper[x * 4 + c], bottom = lower[x * 4 + c];
        const int v = (top + ((2 * (bottom - top) * mix) >> 16) + 32) >> 6;
        p |= std::uint32_t(std::clamp(v, 0, 255)) << (8 * c);
    }
    return p;
}

#if defined(__SSE2__)
// Pixels `at` and `at` + 1 as 16-bit channels, rounded to levels as blendedPixel() rounds them;
// `weight` holds `mix` in every lane.
inline __m128i blendedTwo(const std::int16_t* upper, const std::int16_t* lower, int at,
                          __m128i weight) {
    const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + at * 4));
    const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + at * 4));
    const __m128i change = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(bottom, top), 1), weight);
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(top, change), _mm_set1_epi16(32)), 6);
}
#endif

}  // namespace ondrel
