#pragma once
// Premultiplied pixel arithmetic eight pixels at a time, for the files built for AVX2. Include it
// after such a file's target pragma: its functions have internal linkage, so each of those files
// builds its own copy and no build for another processor shares one.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace ondrel::premultiplied_avx2 {

// 16-bit channels x × a / 255, rounded as byteMul() rounds.
static inline __m256i byteMulWide(__m256i x, __m256i a) {
    const __m256i t = _mm256_mullo_epi16(x, a);
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), _mm256_set1_epi16(0x80)), 8);
}

// Eight pixels over eight, each with its own alpha, rounded as over() rounds.
static inline __m256i overEight(__m256i src, __m256i dst) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i inverse = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(src, 24));
    inverse = _mm256_or_si256(inverse, _mm256_slli_epi32(inverse, 16));
    const __m256i low =
        byteMulWide(_mm256_unpacklo_epi8(dst, zero), _mm256_unpacklo_epi32(inverse, inverse));
    const __m256i high =
        byteMulWide(_mm256_unpackhi_epi8(dst, zero), _mm256_unpackhi_epi32(inverse, inverse));
    return _mm256_add_epi8(_mm256_packus_epi16(low, high), src);
}

}  // namespace ondrel::premultiplied_avx2

#endif
