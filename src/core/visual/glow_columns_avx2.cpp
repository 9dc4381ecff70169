// The glow's steps built for AVX2: its segments worked out eight at a time, and its columns laid
// two columns by four rows at once, each value and each pixel with the operations the build for
// every processor uses, so both lay the same bytes. Every header with functions that other
// files share is included before the target pragma (the eight-pixel arithmetic after it is
// internal to this file).

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/visual/glow_columns.h"
#include "core/visual/shape_raster.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC target("avx2")

#include "core/visual/premultiplied_pixel_avx2.h"

namespace ondrel::glow_avx2 {

namespace {

inline int rowOf(float y, int height) {
    if (!(y > 0)) return 0;
    if (y >= float(height)) return height;
    return int(y);
}

using premultiplied_avx2::byteMulWide;
using premultiplied_avx2::overEight;

// The paint scaled by each of eight coverages (0 … 1, rounded to a byte) laid over the eight
// pixels `held`, each half four of them, as layCoveredFour() lays each four; false, and nothing
// in `laid`, when every coverage rounds to none.
inline bool coveredEight(__m256 cover, __m256i paintWide, __m256i held, __m256i& laid) {
    const __m256i c8 = _mm256_cvttps_epi32(
        _mm256_add_ps(_mm256_mul_ps(cover, _mm256_set1_ps(255)), _mm256_set1_ps(0.5f)));
    if (_mm256_testz_si256(c8, c8)) return false;
    const __m256i c16 = _mm256_packs_epi32(c8, c8);
    const __m256i each = _mm256_unpacklo_epi16(c16, c16);  // c0 c0 c1 c1 c2 c2 c3 c3, each half
    const __m256i src =
        _mm256_packus_epi16(byteMulWide(paintWide, _mm256_unpacklo_epi32(each, each)),
                            byteMulWide(paintWide, _mm256_unpackhi_epi32(each, each)));
    laid = overEight(src, held);
    return true;
}

// Two floats from `at` on, in each quarter of a vector.
inline __m256 pairEverywhere(const float* at) {
    return _mm256_castpd_ps(_mm256_broadcast_sd(reinterpret_cast<const double*>(at)));
}

// Two pixels of a row, as the low half of a vector.
inline __m128i pairAt(const std::uint32_t* at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

// Two points (x, y, x, y) at `scale` less the origin, as floats.
inline __m128 placedPair(const TracePoint* p, __m256d scale, __m256d origin) {
    return _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(_mm256_loadu_pd(&p->x), scale), origin));
}

// The x and the y of eight points from `p` on.
inline void placedEight(const TracePoint* p, __m256d scale, __m256d origin, __m256& x, __m256& y) {
    const __m256 a =
        _mm256_setr_m128(placedPair(p, scale, origin), placedPair(p + 2, scale, origin));
    const __m256 b =
        _mm256_setr_m128(placedPair(p + 4, scale, origin), placedPair(p + 6, scale, origin));
    // Each half holds x0 x1 x4 x5 and x2 x3 x6 x7: put the pairs back in order.
    x = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))), 0xd8));
    y = _mm256_castpd_ps(_mm256_permute4x64_pd(
        _mm256_castps_pd(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))), 0xd8));
}

// Where both of a point's coordinates are finite and within a million.
inline __m256 finite(__m256 x, __m256 y) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 limit = _mm256_set1_ps(1e6f);
    return _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(x, magnitude), limit, _CMP_LT_OQ),
                         _mm256_cmp_ps(_mm256_and_ps(y, magnitude), limit, _CMP_LT_OQ));
}

}  // namespace

size_t prepareSegments(const GlowSegments& out, const TracePoint* trace, size_t count,
                       double originX, double originY, double scale, float width, int w) {
    const __m256d by = _mm256_set1_pd(scale);
    const __m256d origin = _mm256_setr_pd(originX, originY, originX, originY);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        __m256 x0, y0, x1, y1;
        placedEight(trace + k, by, origin, x0, y0);
        placedEight(trace + k + 1, by, origin, x1, y1);
        const __m256 swap = _mm256_cmp_ps(x1, x0, _CMP_LT_OQ);  // the second end lies left
        const __m256 xa = _mm256_blendv_ps(x0, x1, swap), xb = _mm256_blendv_ps(x1, x0, swap);
        const __m256 ya = _mm256_blendv_ps(y0, y1, swap), yb = _mm256_blendv_ps(y1, y0, swap);
        const __m256 dx = _mm256_sub_ps(xb, xa), dy = _mm256_sub_ps(yb, ya);
        const __m256 length =
            _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)));
        const __m256 lays =
            _mm256_and_ps(_mm256_and_ps(finite(x0, y0), finite(x1, y1)),
                          _mm256_and_ps(_mm256_cmp_ps(xb, zero, _CMP_GE_OQ),
                                        _mm256_cmp_ps(xa, _mm256_set1_ps(float(w)), _CMP_LT_OQ)));
        const __m256i first = _mm256_and_si256(
            _mm256_cvttps_epi32(xa), _mm256_castps_si256(_mm256_cmp_ps(xa, zero, _CMP_GT_OQ)));
        const __m256i last = _mm256_min_epi32(_mm256_cvttps_epi32(xb), _mm256_set1_epi32(w - 1));
        const __m256i column = _mm256_blendv_epi8(
            _mm256_set1_epi32(-1),
            _mm256_blendv_epi8(_mm256_set1_epi32(-2), first, _mm256_cmpeq_epi32(first, last)),
            _mm256_castps_si256(lays));
        // std::min(a, b) is b < a ? b : a, std::max(a, b) a < b ? b : a; the instructions give
        // their first when it is less (greater).
        const __m256 c = _mm256_cvtepi32_ps(first);
        const __m256 part = _mm256_div_ps(
            _mm256_sub_ps(_mm256_min_ps(_mm256_add_ps(c, one), xb), _mm256_max_ps(c, xa)), dx);
        const __m256 share =
            _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(width), length),
                          _mm256_blendv_ps(one, part, _mm256_cmp_ps(dx, zero, _CMP_GT_OQ)));
        _mm256_storeu_ps(out.xa + k, xa);
        _mm256_storeu_ps(out.ya + k, ya);
        _mm256_storeu_ps(out.xb + k, xb);
        _mm256_storeu_ps(out.yb + k, yb);
        _mm256_storeu_ps(out.length + k, length);
        _mm256_storeu_ps(out.share + k, share);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.column + k), column);
    }
    return k;
}

int layColumns(const PixelTarget& layer, const float* top, const float* bottom, const float* ink,
               std::uint32_t paint) {
    const int w = layer.width, h = layer.height;
    const size_t stride = size_t(layer.stride);
    const __m256i paintWide =
        _mm256_unpacklo_epi8(_mm256_set1_epi32(int(paint)), _mm256_setzero_si256());
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // Two columns by four rows at once: a steep trace's runs in neighbouring columns lie apart,
    // and the rows of any of two runs are fewer than those of any of four.
    const __m256 steps = _mm256_setr_ps(0, 0, 1, 1, 2, 2, 3, 3);
    int x = 0;
    for (; x + 2 <= w; x += 2) {
        int from = h, to = 0;
        for (int i = x; i < x + 2; ++i) {
            if (!(ink[i] > 0)) continue;
            from = std::min(from, rowOf(top[i], h));
            to = std::max(to, std::min(rowOf(bottom[i], h) + 1, h));
        }
        if (from >= to) continue;
        const __m256 a = pairEverywhere(top + x), b = pairEverywhere(bottom + x),
                     density = pairEverywhere(ink + x);
        std::uint32_t* d = layer.pixels + size_t(from) * stride + size_t(x);
        for (int r = from; r < to; r += 4, d += 4 * stride) {
            const int rows = std::min(4, to - r);
            const __m256 row = _mm256_add_ps(_mm256_set1_ps(float(r)), steps);
            const __m256 overlap =
                _mm256_sub_ps(_mm256_min_ps(b, _mm256_add_ps(row, one)), _mm256_max_ps(a, row));
            __m256 cover = _mm256_max_ps(_mm256_mul_ps(density, overlap), zero);
            std::uint32_t* const line[4] = {d, d + stride, d + 2 * stride, d + 3 * stride};
            __m128i held[2];
            if (rows == 4) {
                held[0] = _mm_unpacklo_epi64(pairAt(line[0]), pairAt(line[1]));
                held[1] = _mm_unpacklo_epi64(pairAt(line[2]), pairAt(line[3]));
            } else {  // rows past the run's end lay nothing and are not read
                const __m256 inside = _mm256_cmp_ps(steps, _mm256_set1_ps(float(rows)), _CMP_LT_OQ);
                cover = _mm256_and_ps(cover, inside);
                __m128i got[4];
                for (int j = 0; j < 4; ++j)
                    got[j] = j < rows ? pairAt(line[j]) : _mm_setzero_si128();
                held[0] = _mm_unpacklo_epi64(got[0], got[1]);
                held[1] = _mm_unpacklo_epi64(got[2], got[3]);
            }
            __m256i laid;
            if (!coveredEight(cover, paintWide, _mm256_setr_m128i(held[0], held[1]), laid))
                continue;
            const __m128i lowHalf = _mm256_castsi256_si128(laid),
                          highHalf = _mm256_extracti128_si256(laid, 1);
            const __m128i out[4] = {lowHalf, _mm_unpackhi_epi64(lowHalf, lowHalf), highHalf,
                                    _mm_unpackhi_epi64(highHalf, highHalf)};
            for (int j = 0; j < rows; ++j)
                _mm_storel_epi64(reinterpret_cast<__m128i*>(line[j]), out[j]);
        }
    }
    return x;
}

}  // namespace ondrel::glow_avx2

#endif
