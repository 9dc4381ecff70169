#pragma once
// The x86 builds' band pipelines and block passes (equaliser_block_avx2.cpp and
// equaliser_block_avx512.cpp include this after their target pragma; see equaliser_block_parts.h).
// A build that defines ONDREL_EQ_FMA to 1 fuses each product with the sum it goes into.
// Render thread only; nothing here allocates.

#include <immintrin.h>

#include "ring_engine/equaliser_block_parts.h"

#ifndef ONDREL_EQ_FMA
#define ONDREL_EQ_FMA 0
#endif

namespace ondrel {
namespace {

// Two bands per 4-lane register, left and right of band 2p in the low half and of band 2p + 1 in
// the high half; each step moves every band's output one half up into the next band's input. An
// odd number of bands is padded with an identity band (zero state: y = x exactly).
// Without ONDREL_EQ_FMA each product is rounded as in the per-frame pass.
template <int P>
struct VectorBands {
    __m256d b0[P], b1[P], b2[P], a1[P], a2[P];
    __m256d z1[P], z2[P];
    __m256d y[P];  // the outputs of the last step
};

// Step t: band k takes frame t - k of x (input frame t, output frame t - 2P + 1). Masked steps
// (the first and last 2P - 1) leave the state of bands with no frame in this step as it is.
// A Chained pipeline's input is the float output of the equaliser before it, times its preamp.
template <int P, bool Masked, bool Chained = false>
inline __attribute__((always_inline)) void bandStep(VectorBands<P>& s, double* x, uint32_t frames,
                                                    uint32_t t, __m128 preamp = __m128{}) {
    constexpr uint32_t K = 2 * P;
    // |z| ≥ 1e-25 compared as integers: the bit patterns of positive finite doubles are in order.
    const __m256i absMask = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF);
    const __m256i belowTiny = _mm256_set1_epi64x(__builtin_bit_cast(int64_t, 1e-25) - 1);
    auto flushed = [&](__m256d z) __attribute__((always_inline)) {
        const __m256i magnitude = _mm256_and_si256(_mm256_castpd_si256(z), absMask);
        return _mm256_and_pd(z, _mm256_castsi256_pd(_mm256_cmpgt_epi64(magnitude, belowTiny)));
    };
    __m128d in = _mm_setzero_pd();
    if (!Masked || t < frames) {
        in = _mm_load_pd(x + 2 * static_cast<size_t>(t));
        if (Chained) in = _mm_cvtps_pd(_mm_mul_ps(_mm_cvtpd_ps(in), preamp));
    }
    __m256d xin[P];
    xin[0] = _mm256_permute2f128_pd(_mm256_castpd128_pd256(in), s.y[0], 0x20);
#pragma GCC unroll 4
    for (int p = 1; p < P; ++p) xin[p] = _mm256_permute2f128_pd(s.y[p - 1], s.y[p], 0x21);
#pragma GCC unroll 4
    for (int p = 0; p < P; ++p) {
#if ONDREL_EQ_FMA
        const __m256d y = _mm256_fmadd_pd(s.b0[p], xin[p], s.z1[p]);
        const __m256d n1 = _mm256_fnmadd_pd(s.a1[p], y, _mm256_fmadd_pd(s.b1[p], xin[p], s.z2[p]));
        const __m256d n2 = _mm256_fnmadd_pd(s.a2[p], y, _mm256_mul_pd(s.b2[p], xin[p]));
#else
        const __m256d y = _mm256_add_pd(_mm256_mul_pd(s.b0[p], xin[p]), s.z1[p]);
        const __m256d n1 = _mm256_sub_pd(_mm256_add_pd(s.z2[p], _mm256_mul_pd(s.b1[p], xin[p])),
                                         _mm256_mul_pd(s.a1[p], y));
        const __m256d n2 = _mm256_sub_pd(_mm256_mul_pd(s.b2[p], xin[p]), _mm256_mul_pd(s.a2[p], y));
#endif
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
inline __attribute__((always_inline)) void loadBands(VectorBands<P>& s, re_biquad* const* stages,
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
inline __attribute__((always_inline)) void storeBands(const VectorBands<P>& s,
                                                      re_biquad* const* stages, int32_t count) {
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
void pipelineX86(re_biquad* const* stages, int32_t count, double* x, uint32_t frames) {
    constexpr uint32_t K = 2 * P;
    VectorBands<P> s;
    loadBands<P>(s, stages, count);
    const uint32_t steps = frames + K - 1;
    uint32_t t = 0;
    for (; t < K - 1 && t < steps; ++t) bandStep<P, true>(s, x, frames, t);
    for (; t < frames; ++t) bandStep<P, false>(s, x, frames, t);
    for (; t < steps; ++t) bandStep<P, true>(s, x, frames, t);
    storeBands<P>(s, stages, count);
}

void runX86(re_biquad* const* stages, int32_t count, double* x, uint32_t frames) {
    switch ((count + 1) / 2) {
        case 1:
            return pipelineX86<1>(stages, count, x, frames);
        case 2:
            return pipelineX86<2>(stages, count, x, frames);
        default:
            return pipelineX86<3>(stages, count, x, frames);
    }
}

// Two equalisers as one pipeline over x: the second runs 2·P1 steps behind the first and takes
// each frame the step after the first wrote it, so each fills the other's waits. This needs room
// for both sets of bands in registers (the AVX-512 build's 32). x holds the first equaliser's
// preamplified input.
template <int P1, int P2>
void pipelineChainX86(re_biquad* const* first, int32_t firstCount, re_biquad* const* second,
                      int32_t secondCount, float secondPreamp, double* x, uint32_t frames) {
    constexpr uint32_t K1 = 2 * P1, K2 = 2 * P2;
    VectorBands<P1> a;
    VectorBands<P2> b;
    loadBands<P1>(a, first, firstCount);
    loadBands<P2>(b, second, secondCount);
    const __m128 preamp = _mm_set1_ps(secondPreamp);
    // Step t: the first takes frame t in, the second frame t - K1.
    auto partial = [&](uint32_t t) __attribute__((always_inline)) {
        if (t < frames + K1 - 1) bandStep<P1, true>(a, x, frames, t);
        if (t >= K1) bandStep<P2, true, true>(b, x, frames, t - K1, preamp);
    };
    const uint32_t steps = frames + K1 + K2 - 1;
    uint32_t t = 0;
    for (; t < K1 + K2 - 1 && t < steps; ++t) partial(t);
    for (; t < frames; ++t) {
        bandStep<P1, false>(a, x, frames, t);
        bandStep<P2, false, true>(b, x, frames, t - K1, preamp);
    }
    for (; t < steps; ++t) partial(t);
    storeBands<P1>(a, first, firstCount);
    storeBands<P2>(b, second, secondCount);
}

template <int P1>
void runChainX86(re_biquad* const* first, int32_t firstCount, re_biquad* const* second,
                 int32_t secondCount, float secondPreamp, double* x, uint32_t frames) {
    switch ((secondCount + 1) / 2) {
        case 1:
            return pipelineChainX86<P1, 1>(first, firstCount, second, secondCount, secondPreamp, x,
                                           frames);
        case 2:
            return pipelineChainX86<P1, 2>(first, firstCount, second, secondCount, secondPreamp, x,
                                           frames);
        default:
            return pipelineChainX86<P1, 3>(first, firstCount, second, secondCount, secondPreamp, x,
                                           frames);
    }
}

inline void applyBlockX86(re_eq* eq, float* frames, uint32_t count) {
    applyBlocks<&runX86>(eq, frames, count);
}

// `first` then `second` over the same frames; as one pipeline where both have settled bands, the
// samples are modest and the second preamp is steady, otherwise one after the other.
inline void applyChainX86(re_eq* first, re_eq* second, float* io, uint32_t count) {
    if (first->active != 1 || second->active != 1) {
        applyBlockX86(first, io, count);
        applyBlockX86(second, io, count);
        return;
    }
    alignas(32) double x[2 * kBlockFrames];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kBlockFrames ? count - done : kBlockFrames;
        float* piece = io + 2 * static_cast<size_t>(done);
        done += n;
        const Samples samples = preampInto(first, piece, x, n);
        re_biquad* runFirst[kReBands];
        re_biquad* runSecond[kReBands];
        const int32_t c1 = samples == Samples::kModest ? settledFilters(first, runFirst) : -1;
        const int32_t c2 = c1 > 0 && second->preamp_ramp == 0 && statesFinite(second)
                               ? settledFilters(second, runSecond)
                               : -1;
        if (c2 <= 0) {
            filterInto<&runX86>(first, x, n, samples);
            storeBack(x, piece, n);
            applyPiece<&runX86>(second, piece, n);
            continue;
        }
        const float preamp = second->preamp_now;
        switch ((c1 + 1) / 2) {
            case 1:
                runChainX86<1>(runFirst, c1, runSecond, c2, preamp, x, n);
                break;
            case 2:
                runChainX86<2>(runFirst, c1, runSecond, c2, preamp, x, n);
                break;
            default:
                runChainX86<3>(runFirst, c1, runSecond, c2, preamp, x, n);
                break;
        }
        storeBack(x, piece, n);
    }
}

}  // namespace
}  // namespace ondrel
