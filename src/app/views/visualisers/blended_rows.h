#pragma once
// The rows of a bilinear scale-back laid into their target: each row mixes two widened rows
// (row_blend.h) and goes in place of what the target holds or over it. Main thread.

#include <cstdint>

namespace ondrel {

// Which build lays the rows: −1 the widest this processor runs, 0 four pixels at a time (runs
// everywhere), 1 eight at a time with AVX2. All lay the same bytes.
bool blendedRowsBuildRuns(int build);

// Pixels [from, to) of `out`, each the pixel of `upper` and `lower` (16-bit channels in 64ths of
// a level, four a pixel) `mix` (15 bits) of the way to the lower: in place of what `out` holds
// when `replace`, else laid over it.
void layBlendedRow(std::uint32_t* out, const std::int16_t* upper, const std::int16_t* lower,
                   int from, int to, int mix, bool replace, int build = -1);

}  // namespace ondrel
