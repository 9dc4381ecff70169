// The equalisers over a block of frames. Per frame the bands form one serial chain of slow
// recurrences (each biquad waits on its own previous output), so the block runs the bands as a
// pipeline instead: in step t band k filters frame t - k, and the bands of one step are
// independent of each other. Every band still sees its frames in order with the same operations
// as the per-frame pass (equaliser_apply.h), so the output is the same to the bit (but for the
// sign of a zero).
//
// The pipeline takes bands whose coefficients hold still over the block; a band in the middle of
// a coefficient ramp runs alone, frame by frame, in its place in the chain. Blocks with a sample or
// a state that is not finite take the per-frame pass, whose flush clears them.
// Render thread only; nothing here allocates.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "ring_engine/equaliser_apply.h"
#include "ring_engine/ring_engine_internal.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ONDREL_RE_X86 1
#endif

namespace ondrel {

namespace {

using eq_detail::v2d;

// Frames per pass over the block's double-precision copy (2 × 256 doubles on the stack).
constexpr uint32_t kBlockFrames = 256;

// Pads an odd number of bands in the vector pipeline: y = x exactly while its state stays 0.
constexpr re_biquad kIdentityBand{{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 0, {0, 0}, {0, 0}, 0, 0, 0, 0};

// Runs `count` (1..6) settled filters in order over `frames` stereo frames of x, in place.
using PipelineFn = void (*)(re_biquad* const* stages, int32_t count, double* x, uint32_t frames);

template <int N, class F>
inline __attribute__((always_inline)) void unrolled(F&& f) {
    [&]<int... k>(std::integer_sequence<int, k...>) {
        (f(std::integral_constant<int, k>{}), ...);
    }
    (std::make_integer_sequence<int, N>{});
}

inline v2d load2(const double* p) {
    v2d v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, v2d v) {
    std::memcpy(p, &v, sizeof v);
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

#if ONDREL_RE_X86

// Two bands per 4-lane register, left and right of band 2p in the low half and of band 2p + 1 in
// the high half; each step moves every band's output one half up into the next band's input. An
// odd number of bands is padded with an identity band (zero state: y = x exactly).
// Built for AVX2 without FMA, so each product is rounded as in the per-frame pass.
template <int P>
struct Avx2Bands {
    __m256d b0[P], b1[P], b2[P], a1[P], a2[P];
    __m256d z1[P], z2[P];
    __m256d y[P];  // the outputs of the last step
};

// Step t: band k takes frame t - k of x (input frame t, output frame t - 2P + 1). Masked steps
// (the first and last 2P - 1) leave the state of bands with no frame in this step as it is.
template <int P, bool Masked>
__attribute__((target("avx2"), always_inline)) inline void avx2Step(Avx2Bands<P>& s, double* x,
                                                                    uint32_t frames, uint32_t t) {
    constexpr uint32_t K = 2 * P;
    // |z| ≥ 1e-25 compared as integers: the bit patterns of positive finite doubles are in order.
    const __m256i absMask = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF);
    const __m256i belowTiny = _mm256_set1_epi64x(std::bit_cast<int64_t>(1e-25) - 1);
    auto flushed = [&](__m256d z) __attribute__((target("avx2"), always_inline)) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castpd_si256(z), absMask);
        return _mm256_and_pd(z, _mm256_castsi256_pd(_mm256_cmpgt_epi64(magnitude, belowTiny)));
    };
    const __m128d in =
        !Masked || t < frames ? _mm_load_pd(x + 2 * static_cast<size_t>(t)) : _mm_setzero_pd();
    __m256d xin[P];
    xin[0] = _mm256_permute2f128_pd(_mm256_castpd128_pd256(in), s.y[0], 0x20);
#pragma GCC unroll 4
    for (int p = 1; p < P; ++p) xin[p] = _mm256_permute2f128_pd(s.y[p - 1], s.y[p], 0x21);
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) {
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(s.b0[p], xin[p]), s.z1[p]);
        const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(s.z2[p], _mm256_mul_pd(s.b1[p], xin[p])),
                                         _mm256_mul_pd(s.a1[p], y));
        const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(s.b2[p], xin[p]), _mm256_mul_pd(s.a2[p], y));
        if (Masked) {
            const uint32_t lo = 2 * p, hi = 2 * p + 1;
            const int64_t loValid = t >= lo && t - lo < frames ? -1 : 0;
            const int64_t hiValid = t >= hi && t - hi < frames ? -1 : 0;
            const __m256d valid =
                _mm256_castsi256_pd(_mm256_setr_epi64x(loValid, loValid, hiValid, hiValid));
            s.z1[p] = _mm256_blendv_pd(s.z1[p], flushed(n1), valid);
            s.z2[p] = _mm256_blendv_pd(s.z2[p], flushed(n2), valid);
        } else {
            s.z1[p] = flushed(n1);
            s.z2[p] = flushed(n2);
        }
        s.y[p] = y;
    }
    if (t >= K - 1 && (!Masked || t - (K - 1) < frames)) {
        _mm_store_pd(x + 2 * static_cast<size_t>(t - (K - 1)),
                     _mm256_extractf128_pd(s.y[P - 1], 1));
    }
}

template <int P>
__attribute__((target("avx2"), always_inline)) inline void loadBands(Avx2Bands<P>& s,
                                                                     re_biquad* const* stages,
                                                                     int32_t count) {
    for (int p = 0; p < P; ++p) {
        const re_biquad& lo = *stages[2 * p];
        const re_biquad& hi = 2 * p + 1 < count ? *stages[2 * p + 1] : kIdentityBand;
        s.b0[p] = _mm256_setr_pd(lo.to[0], lo.to[0], hi.to[0], hi.to[0]);
        s.b1[p] = _mm256_setr_pd(lo.to[1], lo.to[1], hi.to[1], hi.to[1]);
        s.b2[p] = _mm256_setr_pd(lo.to[2], lo.to[2], hi.to[2], hi.to[2]);
        s.a1[p] = _mm256_setr_pd(lo.to[3], lo.to[3], hi.to[3], hi.to[3]);
        s.a2[p] = _mm256_setr_pd(lo.to[4], lo.to[4], hi.to[4], hi.to[4]);
        s.z1[p] = _mm256_setr_pd(lo.z1[0], lo.z1[1], hi.z1[0], hi.z1[1]);
        s.z2[p] = _mm256_setr_pd(lo.z2[0], lo.z2[1], hi.z2[0], hi.z2[1]);
        s.y[p] = _mm256_setzero_pd();
    }
}

template <int P>
__attribute__((target("avx2"), always_inline)) inline void storeBands(const Avx2Bands<P>& s,
                                                                      re_biquad* const* stages,
                                                                      int32_t count) {
    for (int p = 0; p < P; ++p) {
        alignas(32) double s1[4], s2[4];
        _mm256_store_pd(s1, s.z1[p]);
        _mm256_store_pd(s2, s.z2[p]);
        re_biquad& lo = *stages[2 * p];
        lo.z1[0] = s1[0], lo.z1[1] = s1[1], lo.z2[0] = s2[0], lo.z2[1] = s2[1];
        if (2 * p + 1 < count) {
            re_biquad& hi = *stages[2 * p + 1];
            hi.z1[0] = s1[2], hi.z1[1] = s1[3], hi.z2[0] = s2[2], hi.z2[1] = s2[3];
        }
    }
}

template <int P>
__attribute__((target("avx2"))) void pipelineAvx2(re_biquad* const* stages, int32_t count,
                                                  double* x, uint32_t frames) {
    constexpr uint32_t K = 2 * P;
    Avx2Bands<P> s;
    loadBands<P>(s, stages, count);
    const uint32_t steps = frames + K - 1;
    uint32_t t = 0;
    for (; t < K - 1 && t < steps; ++t) avx2Step<P, true>(s, x, frames, t);
    for (; t < frames; ++t) avx2Step<P, false>(s, x, frames, t);
    for (; t < steps; ++t) avx2Step<P, true>(s, x, frames, t);
    storeBands<P>(s, stages, count);
}

__attribute__((target("avx2"))) void runAvx2(re_biquad* const* stages, int32_t count, double* x,
                                             uint32_t frames) {
    switch ((count + 1) / 2) {
        case 1:
            return pipelineAvx2<1>(stages, count, x, frames);
        case 2:
            return pipelineAvx2<2>(stages, count, x, frames);
        default:
            return pipelineAvx2<3>(stages, count, x, frames);
    }
}

#endif

inline __attribute__((always_inline)) bool statesFinite(const re_eq* eq) {
    bool ok = true;
    for (const re_biquad& f : eq->filters) {
        for (int ch = 0; ch < 2; ++ch) {
            ok &= std::fabs(f.z1[ch]) <= DBL_MAX && std::fabs(f.z2[ch]) <= DBL_MAX;
        }
    }
    return ok;
}

using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));

// A float whose exponent bits are all set is infinite or NaN.
constexpr int32_t kExponentBits = 0x7F800000;

// The preamp into the double-precision copy x; false when a sample or a state is not finite.
// Written with explicit vectors so that it stays vectorised at every optimisation level.
inline __attribute__((always_inline)) bool preampInto(re_eq* eq, const float* io, double* x,
                                                      uint32_t frames) {
    bool bad = false;
    uint32_t j = 0;
    for (; j < frames && eq->preamp_ramp > 0; ++j) {
        const float p = eq_detail::preampStep(eq);
        const float l = io[2 * j] * p, r = io[2 * j + 1] * p;
        bad = bad || (std::bit_cast<int32_t>(l) & kExponentBits) == kExponentBits ||
              (std::bit_cast<int32_t>(r) & kExponentBits) == kExponentBits;
        x[2 * j] = static_cast<double>(l);
        x[2 * j + 1] = static_cast<double>(r);
    }
    const float p = eq->preamp_now;
    const v4f pv = {p, p, p, p};
    v4i badLanes = {0, 0, 0, 0};
    for (j *= 2; j + 4 <= 2 * frames; j += 4) {
        v4f v;
        std::memcpy(&v, io + j, sizeof v);
        v *= pv;
        badLanes |= (reinterpret_cast<v4i>(v) & kExponentBits) == kExponentBits;
        const v4d d = __builtin_convertvector(v, v4d);
        std::memcpy(x + j, &d, sizeof d);
    }
    for (; j < 2 * frames; ++j) {
        const float v = io[j] * p;
        bad = bad || (std::bit_cast<int32_t>(v) & kExponentBits) == kExponentBits;
        x[j] = static_cast<double>(v);
    }
    bad = bad || (badLanes[0] | badLanes[1] | badLanes[2] | badLanes[3]) != 0;
    return !bad && statesFinite(eq);
}

// Every active filter over x in band order: pipelined runs of settled filters, a ramping filter
// alone frame by frame; all frame by frame when something is not finite.
template <PipelineFn Pipeline>
inline __attribute__((always_inline)) void filterInto(re_eq* eq, double* x, uint32_t frames,
                                                      bool finite) {
    if (!finite) {
        for (uint32_t j = 0; j < frames; ++j) {
            v2d v = load2(x + 2 * j);
            for (re_biquad& f : eq->filters) {
                if (f.active == 1) v = eq_detail::filterFrame(f, v);
            }
            store2(x + 2 * j, v);
        }
        return;
    }
    re_biquad* run[kReBands];
    int32_t count = 0;
    for (re_biquad& f : eq->filters) {
        if (f.active != 1) continue;
        if (f.ramp == 0) {
            run[count++] = &f;
            continue;
        }
        if (count > 0) Pipeline(run, count, x, frames);
        count = 0;
        for (uint32_t j = 0; j < frames; ++j) {
            store2(x + 2 * j, eq_detail::filterFrame(f, load2(x + 2 * j)));
        }
    }
    if (count > 0) Pipeline(run, count, x, frames);
}

inline __attribute__((always_inline)) void storeBack(const double* x, float* io, uint32_t frames) {
    uint32_t j = 0;
    for (; j + 4 <= 2 * frames; j += 4) {
        v4d d;
        std::memcpy(&d, x + j, sizeof d);
        const v4f v = __builtin_convertvector(d, v4f);
        std::memcpy(io + j, &v, sizeof v);
    }
    for (; j < 2 * frames; ++j) io[j] = static_cast<float>(x[j]);
}

// One equaliser over one piece of at most kBlockFrames frames.
template <PipelineFn Pipeline>
inline __attribute__((always_inline)) void applyPiece(re_eq* eq, float* io, uint32_t frames) {
    alignas(32) double x[2 * kBlockFrames];
    filterInto<Pipeline>(eq, x, frames, preampInto(eq, io, x, frames));
    storeBack(x, io, frames);
}

// Inlined into each variant so that its plain loops are built for that processor too.
template <PipelineFn Pipeline>
inline __attribute__((always_inline)) void applyBlocks(re_eq* eq, float* io, uint32_t count) {
    if (eq->active != 1) return;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kBlockFrames ? count - done : kBlockFrames;
        applyPiece<Pipeline>(eq, io + 2 * static_cast<size_t>(done), n);
        done += n;
    }
}

using BlockFn = void (*)(re_eq* eq, float* frames, uint32_t count);

void applyPortable(re_eq* eq, float* frames, uint32_t count) {
    applyBlocks<&runPortable>(eq, frames, count);
}

#if ONDREL_RE_X86
__attribute__((target("avx2"))) void applyAvx2(re_eq* eq, float* frames, uint32_t count) {
    applyBlocks<&runAvx2>(eq, frames, count);
}

BlockFn chooseBlockPass() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return &applyAvx2;
    return &applyPortable;
}
#else
BlockFn chooseBlockPass() {
    return &applyPortable;
}
#endif

// Chosen while the library loads, so no render thread ever meets a first-use guard.
const BlockFn kBestBlockPass = chooseBlockPass();

}  // namespace

void re_eq_apply_block(re_eq* eq, float* frames, uint32_t count) {
    kBestBlockPass(eq, frames, count);
}

void re_eq_apply_block_portable(re_eq* eq, float* frames, uint32_t count) {
    applyPortable(eq, frames, count);
}

}  // namespace ondrel
