#pragma once
// Pieces shared between the ring engine's own files: the kernel cache, the reader's reset and
// inner loop, and the equaliser's per-render update and per-frame application.

#include <cstdint>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

// Kernel cache (main thread; takes re_kernels_lock). Every ratio up to 1.000001 shares the
// kernel for 1.0. Null only when no kernel could ever be built.
const re_kernel* re_kernel_for(double ratio);
// A new kernel for `ratio`, or null when memory runs out. Never freed by the engine.
re_kernel* re_kernel_build(double ratio);
// Number of kernels in the process-wide cache (for tests).
int32_t re_kernel_cache_count();

// Render thread: apply a pending reset request.
void re_take_reset(re_reader* rd);
// Render thread: the inner loop (resample, equalise, gain, mix, test sound, meters).
void re_render_frames(re_engine* eng, re_reader* rd, const re_kernel* k, float* out,
                      uint32_t frames, double step, float targetGain);
// Interpolated stereo sample at capture position p (frames below 0 read as silence).
void re_sample_at(const re_engine* eng, const re_kernel* k, double p, float* left, float* right);

// Equaliser: creation values, once-per-render update, per-frame application.
void re_eq_init(re_eq* eq);
void re_eq_clear_state(re_eq* eq);
void re_eq_update(re_eq* eq, double rate);
void re_eq_apply(re_eq* eq, float* left, float* right);
// The same pass over `count` interleaved stereo frames in place, as fast as this processor allows;
// equal to re_eq_apply on each frame in turn.
void re_eq_apply_block(re_eq* eq, float* frames, uint32_t count);
// re_eq_apply_block with `first`, then with `second`, over the same frames (one pipeline where the
// processor has room for it).
void re_eq_apply_block_chain(re_eq* first, re_eq* second, float* frames, uint32_t count);
// The builds of the block pass, numbered for tests and benchmarks: 0 portable, 1 AVX2, 2 AVX-512.
// Each runs the given build and returns true, or returns false when this processor cannot run it.
inline constexpr int32_t kReEqBuilds = 3;
bool re_eq_apply_block_build(int32_t build, re_eq* eq, float* frames, uint32_t count);
bool re_eq_apply_block_chain_build(int32_t build, re_eq* first, re_eq* second, float* frames,
                                   uint32_t count);

// Seconds per host tick at creation (1 tick = 1 ns on this platform).
double re_host_tick_seconds();

}  // namespace ondrel
