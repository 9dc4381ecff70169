#pragma once
// Arithmetic on 32-bit premultiplied ARGB pixels, rounded as the raster engine rounds, so
// pixels laid by hand match what QPainter would have drawn.

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

#if defined(__x86_64__) && !defined(__AVX__)
__attribute__((target("avx"))) inline void zeroUpperHalves() {
    __builtin_ia32_vzeroupper();
}
#endif

// Clears the upper halves of the vector registers where the processor has them. The raster
// engine's own wide routines (a QImage fill, a composition) can return with them still in use,
// and until something clears them every instruction of code built for the plain 128-bit set
// waits on them: the scope's traces ran almost three times slower after an image fill. Call it
// before a long stretch of such code that follows the raster engine.
inline void settleVectorState() {
#if defined(__x86_64__) && !defined(__AVX__)
    static const bool wide = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;
    }();
    if (wide) zeroUpperHalves();
#endif
}

// A coverage of 0 … 1 as a byte, rounded; not a number is none.
inline std::uint32_t coverage8(float c) {
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return std::uint32_t(c * 255 + 0.5f);
}

// x × a / 255 on all four channels at once.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = (t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8;
    t &= 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = x + ((x >> 8) & 0xff00ffu) + 0x800080u;
    x &= 0xff00ff00u;
    return x | t;
}

// Source over destination.
inline std::uint32_t over(std::uint32_t src, std::uint32_t dst) {
    return src + byteMul(dst, 255 - (src >> 24));
}

// One colour over a run of `count` pixels, four at a time where it can.
inline void overRun(std::uint32_t* pixels, int count, std::uint32_t src) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i inverse = _mm_set1_epi16(short(255 - (src >> 24)));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i paint = _mm_set1_epi32(int(src));
    // x × a / 255 on 16-bit channels, rounded as byteMul() rounds.
    const auto scaled = [&](__m128i x) {
        const __m128i t = _mm_mullo_epi16(x, inverse);
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), half), 8);
    };
    for (; i + 4 <= count; i += 4) {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i low = scaled(_mm_unpacklo_epi8(d, zero)),
                      high = scaled(_mm_unpackhi_epi8(d, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i),
                         _mm_add_epi8(_mm_packus_epi16(low, high), paint));
    }
#endif
    for (; i < count; ++i) pixels[i] = over(src, pixels[i]);
}

#if defined(__SSE2__)
// 16-bit channels x × a / 255, rounded as byteMul() rounds.
inline __m128i byteMulWide(__m128i x, __m128i a) {
    const __m128i t = _mm_mullo_epi16(x, a);
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), _mm_set1_epi16(0x80)), 8);
}

// Four pixels over four, each with its own alpha, rounded as over() rounds.
inline __m128i overFour(__m128i src, __m128i dst) {
    const __m128i zero = _mm_setzero_si128();
    __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(src, 24));
    inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
    const __m128i low =
        byteMulWide(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(inverse, inverse));
    const __m128i high =
        byteMulWide(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(inverse, inverse));
    return _mm_add_epi8(_mm_packus_epi16(low, high), src);
}

// Lays `paintWide` (one pixel's channels as four 16-bit pairs, twice) over the four pixels at
// `at`, each scaled by its coverage (0 … 1, rounded to a byte); four bare pixels are left alone.
inline void layCoveredFour(__m128 cover, __m128i paintWide, std::uint32_t* at) {
    const __m128i c8 =
        _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(cover, _mm_set1_ps(255)), _mm_set1_ps(0.5f)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(c8, _mm_setzero_si128())) == 0xffff) return;
    const __m128i c16 = _mm_packs_epi32(c8, c8);
    const __m128i each = _mm_unpacklo_epi16(c16, c16);  // c0 c0 c1 c1 c2 c2 c3 c3
    const __m128i src = _mm_packus_epi16(byteMulWide(paintWide, _mm_unpacklo_epi32(each, each)),
                                         byteMulWide(paintWide, _mm_unpackhi_epi32(each, each)));
    auto* four = reinterpret_cast<__m128i*>(at);
    _mm_storeu_si128(four, overFour(src, _mm_loadu_si128(four)));
}
#endif

// Four float channels (blue, green, red, alpha; each 0 … 255, never past alpha) rounded to
// the nearest into one pixel.
using FloatPixel = float __attribute__((vector_size(16)));
inline std::uint32_t packedRounded(FloatPixel p) {
    const FloatPixel v = p + 0.5f;
#if defined(__SSE2__)
    const __m128i i = _mm_cvttps_epi32(__m128(v));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(i, i), _mm_setzero_si128());
    return std::uint32_t(_mm_cvtsi128_si32(bytes));
#else
    return std::uint32_t(v[3]) << 24 | std::uint32_t(v[2]) << 16 | std::uint32_t(v[1]) << 8 |
           std::uint32_t(v[0]);
#endif
}

}  // namespace ondrel
