#pragma once
// Entry points of the equaliser block pass's x86 builds (each in its own file, built for its
// processor by a target pragma); equaliser_block.cpp picks among them. Render thread only.

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

#if defined(__x86_64__) || defined(__i386__)
#define ONDREL_RE_X86 1
#endif

namespace ondrel {

#if ONDREL_RE_X86
namespace eq_avx2 {
void applyBlock(re_eq* eq, float* frames, uint32_t count);
// `first` then `second` over the same frames, one pass after the other.
void applyTwoBlocks(re_eq* first, re_eq* second, float* frames, uint32_t count);
}  // namespace eq_avx2

namespace eq_avx512 {
void applyBlock(re_eq* eq, float* frames, uint32_t count);
// `first` then `second` over the same frames, as one pipeline where it can.
void applyChain(re_eq* first, re_eq* second, float* frames, uint32_t count);
}  // namespace eq_avx512
#endif

}  // namespace ondrel
