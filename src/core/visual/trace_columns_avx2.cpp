// The trace's columns built for AVX2: tiles of four columns by two rows, the paint scaled by the
// eight coverages and laid over the eight pixels at once. Every header with functions that other
// files share is included before the target pragma, so only this file's own (internal) functions
// are built for the processor.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/visual/premultiplied_pixel.h"
#include "core/visual/shape_raster.h"
#include "core/visual/trace_columns.h"

#if ONDREL_TRACE_X86
#include <immintrin.h>

#pragma GCC target("avx2")

#include "core/visual/trace_columns_kernel.h"

namespace ondrel::trace_avx2 {

namespace {

struct Avx2Lanes {
    using V = float __attribute__((vector_size(32)));
    static constexpr int columns = 4, rows = 2;

    static V root(V v) { return V(_mm256_sqrt_ps(__m256(v))); }
    static V least(V a, V b) { return V(_mm256_min_ps(__m256(a), __m256(b))); }
    static V greatest(V a, V b) { return V(_mm256_max_ps(__m256(a), __m256(b))); }
    static bool anyBelow(V a, V b) {
        return _mm256_movemask_ps(_mm256_cmp_ps(__m256(a), __m256(b), _CMP_LT_OQ)) != 0;
    }

    // The paint at each of eight coverages c (0 … 255.5, truncated) laid over a tile of four
    // pixels in a row and the four below them (`stride` pixels on), of which `insideColumns` and
    // `insideRows` lie in the target, as over() lays `shades[c]`: the paint scaled by c and each
    // pixel by 255 less the scaled paint's alpha, every channel rounded as byteMul() rounds it.
    static void lay(std::uint32_t* pixels, int stride, V coverage, const std::uint32_t* shades,
                    std::uint32_t paint, int insideColumns, int insideRows) {
        const __m256i c32 = _mm256_cvttps_epi32(__m256(coverage));
        if (_mm256_testz_si256(c32, c32)) return;
        if (insideColumns == 4 && insideRows == 2) {
            const __m256i zero = _mm256_setzero_si256(), half = _mm256_set1_epi16(0x80);
            const auto scaled = [&](__m256i x, __m256i a) {
                const __m256i t = _mm256_mullo_epi16(x, a);
                return _mm256_srli_epi16(
                    _mm256_add_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), half), 8);
            };
            const __m256i wide =
                _mm256_unpacklo_epi8(_mm256_set1_epi32(int(paint)), zero);  // b g r a, twice
            const __m256i twice = _mm256_or_si256(c32, _mm256_slli_epi32(c32, 16));
            const __m256i sLow = scaled(wide, _mm256_unpacklo_epi32(twice, twice));
            const __m256i sHigh = scaled(wide, _mm256_unpackhi_epi32(twice, twice));
            const __m256i full = _mm256_set1_epi16(255);
            const auto inverse = [&](__m256i s) {  // 255 − alpha in all four channels
                return _mm256_sub_epi16(
                    full, _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff));
            };
            auto* const upper = reinterpret_cast<__m128i*>(pixels);
            auto* const lower = reinterpret_cast<__m128i*>(pixels + stride);
            const __m256i d = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(upper)), _mm_loadu_si128(lower), 1);
            const __m256i low =
                _mm256_add_epi16(scaled(_mm256_unpacklo_epi8(d, zero), inverse(sLow)), sLow);
            const __m256i high =
                _mm256_add_epi16(scaled(_mm256_unpackhi_epi8(d, zero), inverse(sHigh)), sHigh);
            const __m256i out = _mm256_packus_epi16(low, high);
            _mm_storeu_si128(upper, _mm256_castsi256_si128(out));
            _mm_storeu_si128(lower, _mm256_extracti128_si256(out, 1));
            return;
        }
        for (int j = 0; j < insideRows; ++j)
            for (int i = 0; i < insideColumns; ++i) {
                const std::uint32_t c8 = std::uint32_t(coverage[j * 4 + i]);
                std::uint32_t& p = pixels[j * stride + i];
                if (c8 != 0) p = over(shades[c8], p);
            }
    }
};

}  // namespace

RowSpan strokeColumns(const TraceColumns& job) {
    return strokeBlocks<Avx2Lanes>(job);
}

namespace {

// Two points' coordinates (x, y, x, y) times `scale`, each held where the arithmetic stays
// finite (one not a number at 0), as floats.
inline __m128 tamedPair(const TracePoint* p, __m256d scale) {
    const __m256d v = _mm256_mul_pd(_mm256_loadu_pd(&p->x), scale);
    const __m256d held = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-1e5)), _mm256_set1_pd(1e5));
    return _mm256_cvtpd_ps(_mm256_and_pd(held, _mm256_cmp_pd(v, v, _CMP_ORD_Q)));
}

// The x and the y of eight points from `p` on.
inline void tamedEight(const TracePoint* p, __m256d scale, __m256& x, __m256& y) {
    const __m256 a = _mm256_setr_m128(tamedPair(p, scale), tamedPair(p + 2, scale));
    const __m256 b = _mm256_setr_m128(tamedPair(p + 4, scale), tamedPair(p + 6, scale));
    // Each half holds x0 x1 x4 x5 and x2 x3 x6 x7: put the pairs back in order.
    x = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8));
    y = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xd8));
}

// The row at or below each y (0 when y is not above 0), held at `height`.
inline __m256i clampedRows(__m256 y, int height) {
    const __m256i i = _mm256_blendv_epi8(
        _mm256_cvttps_epi32(y), _mm256_set1_epi32(height),
        _mm256_castps_si256(_mm256_cmp_ps(y, _mm256_set1_ps(float(height)), _CMP_GE_OQ)));
    return _mm256_and_si256(i,
                            _mm256_castps_si256(_mm256_cmp_ps(y, _mm256_setzero_ps(), _CMP_GT_OQ)));
}

// The first row at or below each y, as firstRowFrom() finds it.
inline __m256i firstRows(__m256 y, int height) {
    const __m256i i = clampedRows(y, height);
    const __m256i short_ =
        _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(height), i),
                         _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), y, _CMP_LT_OQ)));
    return _mm256_sub_epi32(i, short_);  // the mask is −1 where the row is short of y
}

}  // namespace

size_t prepareSegments(const SegmentPlanes& out, const TracePoint* points, size_t count,
                       double scale, float bound, int height) {
    const __m256d by = _mm256_set1_pd(scale);
    const __m256 boundV = _mm256_set1_ps(bound), half = _mm256_set1_ps(0.5f);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 x, y, x1, y1;
        tamedEight(points + k, by, x, y);
        tamedEight(points + k + 1, by, x1, y1);
        const __m256 dx = _mm256_sub_ps(x1, x), dy = _mm256_sub_ps(y1, y);
        const __m256 length2 = _mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy));
        const __m256 inverse =
            _mm256_and_ps(_mm256_div_ps(_mm256_set1_ps(1.0f), length2),
                          _mm256_cmp_ps(length2, _mm256_setzero_ps(), _CMP_GT_OQ));
        // std::min(a, b) is b < a ? b : a; the instructions give their first when it is less.
        const __m256 xEnd = _mm256_add_ps(x, dx), yEnd = _mm256_add_ps(y, dy);
        const __m256 low = _mm256_min_ps(yEnd, y), high = _mm256_max_ps(yEnd, y);
        _mm256_storeu_ps(out.x + k, x);
        _mm256_storeu_ps(out.y + k, y);
        _mm256_storeu_ps(out.dx + k, dx);
        _mm256_storeu_ps(out.dy + k, dy);
        _mm256_storeu_ps(out.inverse + k, inverse);
        _mm256_storeu_ps(out.left + k, _mm256_min_ps(xEnd, x));
        _mm256_storeu_ps(out.right + k, _mm256_max_ps(xEnd, x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.first + k),
                            firstRows(_mm256_sub_ps(_mm256_sub_ps(low, boundV), half), height));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.end + k),
                            clampedRows(_mm256_add_ps(_mm256_add_ps(high, boundV), half), height));
    }
    return k;
}

}  // namespace ondrel::trace_avx2

#endif
