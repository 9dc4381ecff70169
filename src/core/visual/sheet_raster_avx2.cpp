// The sheets' tiles built for AVX2: eight columns a tile, each pixel's arithmetic as the build
// for every processor does it. Every header with functions that other files share is included
// before the target pragma (the tile's arithmetic after it is internal to this file).

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/visual/sheet_raster.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#pragma GCC target("avx2")

#include "core/visual/sheet_tile.h"

namespace ondrel {

namespace {

struct EightLanes {
    static constexpr int n = 8;
    using F = float __attribute__((vector_size(32)));
    using I = std::int32_t __attribute__((vector_size(32)));
    // Eight pixels from their channel planes, as the four-column build packs each four: the
    // packing and interleaving steps work within each half of the registers, so the first half
    // holds pixels 0 … 3 and the second 4 … 7.
    static I pack(F b, F g, F r, F a) {
        const F half = F{} + 0.5f;
        const __m256i wb = __m256i(__builtin_convertvector(b * 255.0f + half, I));
        const __m256i wg = __m256i(__builtin_convertvector(g * 255.0f + half, I));
        const __m256i wr = __m256i(__builtin_convertvector(r * 255.0f + half, I));
        const __m256i wa = __m256i(__builtin_convertvector(a * 255.0f + half, I));
        const __m256i planes =
            _mm256_packus_epi16(_mm256_packs_epi32(wb, wg), _mm256_packs_epi32(wr, wa));
        const __m256i pairs = _mm256_unpacklo_epi8(planes, _mm256_srli_si256(planes, 8));
        return I(_mm256_unpacklo_epi8(pairs, _mm256_srli_si256(pairs, 8)));
    }
};

}  // namespace

SheetRaster::Run SheetRaster::drawTileEight(int x) {
    return drawTileOf<EightLanes>(x);
}

}  // namespace ondrel

#endif
