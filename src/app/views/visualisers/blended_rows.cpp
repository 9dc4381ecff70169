#include "app/views/visualisers/blended_rows.h"

#include "app/views/visualisers/row_blend.h"
#include "core/visual/premultiplied_pixel.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ondrel {

#if defined(__x86_64__) || defined(__i386__)
namespace blended_rows_avx2 {
int layRow(std::uint32_t* out, const std::int16_t* upper, const std::int16_t* lower, int from,
           int to, int mix, bool replace);
}  // namespace blended_rows_avx2

namespace {
bool hasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}
const bool avx2Runs = hasAvx2();
}  // namespace
#endif

bool blendedRowsBuildRuns(int build) {
#if defined(__x86_64__) || defined(__i386__)
    if (build == 1) return avx2Runs;
#endif
    return build == 0;
}

void layBlendedRow(std::uint32_t* out, const std::int16_t* upper, const std::int16_t* lower,
                   int from, int to, int mix, bool replace, int build) {
    int x = from;
#if defined(__x86_64__) || defined(__i386__)
    if (build < 0 ? avx2Runs : build == 1 && avx2Runs)
        x = blended_rows_avx2::layRow(out, upper, lower, from, to, mix, replace);
#endif
#if defined(__SSE2__)
    const __m128i weight = _mm_set1_epi16(std::int16_t(mix));
    for (; x + 4 <= to; x += 4) {
        const __m128i four = _mm_packus_epi16(blendedTwo(upper, lower, x, weight),
                                              blendedTwo(upper, lower, x + 2, weight));
        auto* at = reinterpret_cast<__m128i*>(out + x);
        if (replace)
            _mm_storeu_si128(at, four);
        else if (_mm_movemask_epi8(_mm_cmpeq_epi32(four, _mm_setzero_si128())) != 0xffff)
            _mm_storeu_si128(at, overFour(four, _mm_loadu_si128(at)));  // clear lays nothing
    }
#endif
    for (; x < to; ++x) {
        const std::uint32_t p = blendedPixel(upper, lower, x, mix);
        out[x] = replace ? p : over(p, out[x]);
    }
}

}  // namespace ondrel
