// The equaliser block pass built for AVX2 (16 registers of four doubles).
// Every header with functions that other files share is included before the target pragma, so
// only this file's own (internal) functions are built for the processor.

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "ring_engine/equaliser_apply.h"
#include "ring_engine/equaliser_builds.h"
#include "ring_engine/ring_engine_types.h"

#if ONDREL_RE_X86
#pragma GCC target("avx2")

#include "ring_engine/equaliser_block_parts.h"
#include "ring_engine/equaliser_pipeline_x86.h"

namespace ondrel::eq_avx2 {

void applyBlock(re_eq* eq, float* frames, uint32_t count) {
    applyBlockX86(eq, frames, count);
}

void applyTwoBlocks(re_eq* first, re_eq* second, float* frames, uint32_t count) {
    applyBlockX86(first, frames, count);
    applyBlockX86(second, frames, count);
}

}  // namespace ondrel::eq_avx2
#endif
