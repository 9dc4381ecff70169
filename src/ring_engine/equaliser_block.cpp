// The equalisers over a block of frames. Per frame the bands form one serial chain of slow
// recurrences (each biquad waits on its own previous output), so the block runs the bands as a
// pipeline instead: in step t band k filters frame t - k, and the bands of one step are
// independent of each other. Every band still sees its frames in order with the same operations
// as the per-frame pass (equaliser_apply.h), so the output is the same to the bit (but for the
// sign of a zero); only the AVX-512 build, which fuses products with sums, may differ by a float
// step. With room enough in registers, a reader's own equaliser and its master equaliser run as
// one pipeline, the second fed from the first.
//
// The pipeline takes bands whose coefficients hold still over the block; a band in the middle of
// a coefficient ramp runs alone, frame by frame, in its place in the chain. Blocks with a sample or
// a state that is not finite take the per-frame pass, whose flush clears them.
//
// This file holds the portable build and picks the build this processor runs once, while the
// library loads; equaliser_block_avx2.cpp and equaliser_block_avx512.cpp hold the x86 builds.
// Render thread only; nothing here allocates.

#include <utility>

#include "ring_engine/equaliser_block_parts.h"
#include "ring_engine/equaliser_builds.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

template <int N, class F>
inline __attribute__((always_inline)) void unrolled(F&& f) {
    [&]<int... k>(std::integer_sequence<int, k...>) {
        (f(std::integral_constant<int, k>{}), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

// Inside the pipeline every value is finite (its input was checked and the filters are stable),
// so the flush only has to clear tiny states; the ordered compare would clear NaN as well.
inline v2d flushedTiny(v2d z) {
    const v2d tiny = {1e-25, 1e-25};
    return (z >= tiny) | (z <= -tiny) ? z : v2d{0.0, 0.0};
}

// Portable pipeline: one band per 2-lane vector, frames passed between bands through x.
template <int K>
void pipelinePortable(re_biquad* const* stages, double* x, uint32_t frames) {
    v2d b0[K], b1[K], b2[K], a1[K], a2[K], z1[K], z2[K];
    unrolled<K>([&](auto k) {
        const re_biquad& f = *stages[k];
        b0[k] = v2d{f.to[0], f.to[0]}, b1[k] = v2d{f.to[1], f.to[1]};
        b2[k] = v2d{f.to[2], f.to[2]}, a1[k] = v2d{f.to[3], f.to[3]};
        a2[k] = v2d{f.to[4], f.to[4]};
        z1[k] = v2d{f.z1[0], f.z1[1]}, z2[k] = v2d{f.z2[0], f.z2[1]};
    });
    auto band = [&](int k, uint32_t frame) __attribute__((always_inline)) {
        double* p = x + 2 * static_cast<size_t>(frame);
        const v2d in = load2(p);
        const v2d y = b0[k] * in + z1[k];
        z1[k] = flushedTiny(z2[k] + b1[k] * in - a1[k] * y);
        z2[k] = flushedTiny(b2[k] * in - a2[k] * y);
        store2(p, y);
    };
    // Step t: band k takes frame t - k. The first and last K - 1 steps run part of the bands.
    const uint32_t steps = frames + K - 1;
    auto partial = [&](uint32_t t) {
        unrolled<K>([&](auto k) {
            if (t >= static_cast<uint32_t>(k) && t - k < frames) band(k, t - k);
        });
    };
    uint32_t t = 0;
    for (; t < K - 1 && t < steps; ++t) partial(t);
    for (; t < frames; ++t) {
        unrolled<K>([&](auto k) { band(k, t - k); });
    }
    for (; t < steps; ++t) partial(t);
    unrolled<K>([&](auto k) {
        re_biquad& f = *stages[k];
        f.z1[0] = z1[k][0], f.z1[1] = z1[k][1];
        f.z2[0] = z2[k][0], f.z2[1] = z2[k][1];
    });
}

void runPortable(re_biquad* const* stages, int32_t count, double* x, uint32_t frames) {
    switch (count) {
        case 1:
            return pipelinePortable<1>(stages, x, frames);
        case 2:
            return pipelinePortable<2>(stages, x, frames);
        case 3:
            return pipelinePortable<3>(stages, x, frames);
        case 4:
            return pipelinePortable<4>(stages, x, frames);
        case 5:
            return pipelinePortable<5>(stages, x, frames);
        default:
            return pipelinePortable<6>(stages, x, frames);
    }
}

void applyPortable(re_eq* eq, float* frames, uint32_t count) {
    applyBlocks<&runPortable>(eq, frames, count);
}

void chainPortable(re_eq* first, re_eq* second, float* frames, uint32_t count) {
    applyPortable(first, frames, count);
    applyPortable(second, frames, count);
}

struct Build {
    void (*block)(re_eq* eq, float* frames, uint32_t count);
    void (*chain)(re_eq* first, re_eq* second, float* frames, uint32_t count);
};

constexpr Build kPortable{&applyPortable, &chainPortable};
#if ONDREL_RE_X86
// Four doubles a register either way; the AVX-512 build only adds registers (32 in place of
// 16), which is what running both equalisers as one pipeline needs.
constexpr Build kAvx2{&eq_avx2::applyBlock, &eq_avx2::applyTwoBlocks};
constexpr Build kAvx512{&eq_avx512::applyBlock, &eq_avx512::applyChain};
#endif

bool runs(int32_t build) {
#if ONDREL_RE_X86
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    if (build == 1) return avx2;
    if (build == 2) {
        return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    }
#endif
    return build == 0;
}

const Build* buildNumbered(int32_t build) {
    if (!runs(build)) return nullptr;
#if ONDREL_RE_X86
    if (build == 1) return &kAvx2;
    if (build == 2) return &kAvx512;
#endif
    return &kPortable;
}

const Build& chooseBuild() {
    for (int32_t build = kReEqBuilds - 1; build > 0; --build) {
        if (const Build* b = buildNumbered(build)) return *b;
    }
    return kPortable;
}

// Chosen while the library loads, so no render thread ever meets a first-use guard.
const Build& kBest = chooseBuild();

}  // namespace

void re_eq_apply_block(re_eq* eq, float* frames, uint32_t count) {
    kBest.block(eq, frames, count);
}

void re_eq_apply_block_chain(re_eq* first, re_eq* second, float* frames, uint32_t count) {
    kBest.chain(first, second, frames, count);
}

bool re_eq_apply_block_build(int32_t build, re_eq* eq, float* frames, uint32_t count) {
    const Build* b = buildNumbered(build);
    if (b) b->block(eq, frames, count);
    return b != nullptr;
}

bool re_eq_apply_block_chain_build(int32_t build, re_eq* first, re_eq* second, float* frames,
                                   uint32_t count) {
    const Build* b = buildNumbered(build);
    if (b) b->chain(first, second, frames, count);
    return b != nullptr;
}

}  // namespace ondrel
