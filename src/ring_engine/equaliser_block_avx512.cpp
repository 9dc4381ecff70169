// The equaliser block pass built for AVX-512VL: the AVX2 code with 32 registers, room for both
// equalisers as one pipeline, and with fused multiply-adds, which only pay off with that room (a
// sample moves by about one float step at most). Every header with functions that other files
// share is included before the target pragma, so only this file's own (internal) functions are
// built for the processor.

#include <immintrin.h>

#include <cfloat>
#include <cstdint>

#include "ring_engine/equaliser_apply.h"
#include "ring_engine/equaliser_builds.h"
#include "ring_engine/ring_engine_types.h"

#if ONDREL_RE_X86
#pragma GCC target("avx2,fma,avx512f,avx512vl")
#define ONDREL_EQ_FMA 1  // read by equaliser_pipeline_x86.h

#include "ring_engine/equaliser_block_parts.h"
#include "ring_engine/equaliser_pipeline_x86.h"

namespace ondrel::eq_avx512 {

void applyBlock(re_eq* eq, float* frames, uint32_t count) {
    applyBlockX86(eq, frames, count);
}

void applyChain(re_eq* first, re_eq* second, float* frames, uint32_t count) {
    applyChainX86(first, second, frames, count);
}

}  // namespace ondrel::eq_avx512
#endif
