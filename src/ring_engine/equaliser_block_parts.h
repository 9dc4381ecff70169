#pragma once
// Pieces of the equaliser block pass that every build of it shares (equaliser_block.cpp and the
// x86 builds). An x86 build includes this after its target pragma, so that the plain loops here
// are compiled for that processor too; everything stays internal to the including file, and only
// compiler built-ins are called, so no out-of-line copy built for one processor can be shared with
// another file. Render thread only; nothing here allocates.

#include <cfloat>
#include <cstdint>

#include "ring_engine/equaliser_apply.h"
#include "ring_engine/ring_engine_types.h"

namespace ondrel {
namespace {

using eq_detail::v2d;

// Frames per pass over the block's double-precision copy (2 × 256 doubles on the stack).
constexpr uint32_t kBlockFrames = 256;

// Pads an odd number of bands in a vector pipeline: y = x exactly while its state stays 0.
constexpr re_biquad kIdentityBand{{1, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, 0, {0, 0}, {0, 0}, 0, 0, 0, 0};

// Runs `count` (1..6) settled filters in order over `frames` stereo frames of x, in place.
using PipelineFn = void (*)(re_biquad* const* stages, int32_t count, double* x, uint32_t frames);

inline v2d load2(const double* p) {
    v2d v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline void store2(double* p, v2d v) {
    __builtin_memcpy(p, &v, sizeof v);
}

inline __attribute__((always_inline)) bool statesFinite(const re_eq* eq) {
    bool ok = true;
    for (const re_biquad& f : eq->filters) {
        for (int ch = 0; ch < 2; ++ch) {
            ok &= __builtin_fabs(f.z1[ch]) <= DBL_MAX && __builtin_fabs(f.z2[ch]) <= DBL_MAX;
        }
    }
    return ok;
}

using v4f = float __attribute__((vector_size(16)));
using v4i = int32_t __attribute__((vector_size(16)));
using v4d = double __attribute__((vector_size(32)));

// A float whose exponent bits are all set is infinite or NaN.
constexpr int32_t kExponentBits = 0x7F800000;

// What the samples after the preamp allow.
enum class Samples {
    kNotFinite,  // the per-frame pass, whose flush clears what is not finite
    kFinite,     // pipelines
    // So far below overflow that no chain of stable bands can take one to infinity on its way to
    // the next equaliser's float input: two equalisers may run as one pipeline.
    kModest,
};

// Magnitude bits above which samples are not modest (1e20).
constexpr int32_t kModestBits = 0x60AD78EC;

// The preamp into the double-precision copy x. Written with explicit vectors so that it stays
// vectorised at every optimisation level.
inline __attribute__((always_inline)) Samples preampInto(re_eq* eq, const float* io, double* x,
                                                         uint32_t frames) {
    int32_t largest = 0;  // the bits of the largest magnitude (finite floats' bits are in order)
    uint32_t j = 0;
    for (; j < frames && eq->preamp_ramp > 0; ++j) {
        const float p = eq_detail::preampStep(eq);
        const float l = io[2 * j] * p, r = io[2 * j + 1] * p;
        const int32_t ml = __builtin_bit_cast(int32_t, l) & 0x7FFFFFFF;
        const int32_t mr = __builtin_bit_cast(int32_t, r) & 0x7FFFFFFF;
        largest = ml > largest ? ml : largest;
        largest = mr > largest ? mr : largest;
        x[2 * j] = static_cast<double>(l);
        x[2 * j + 1] = static_cast<double>(r);
    }
    const float p = eq->preamp_now;
    const v4f pv = {p, p, p, p};
    v4i largestLanes = {0, 0, 0, 0};
    for (j *= 2; j + 4 <= 2 * frames; j += 4) {
        v4f v;
        __builtin_memcpy(&v, io + j, sizeof v);
        v *= pv;
        const v4i magnitude = reinterpret_cast<v4i>(v) & 0x7FFFFFFF;
        largestLanes = magnitude > largestLanes ? magnitude : largestLanes;
        const v4d d = __builtin_convertvector(v, v4d);
        __builtin_memcpy(x + j, &d, sizeof d);
    }
    for (; j < 2 * frames; ++j) {
        const float v = io[j] * p;
        const int32_t m = __builtin_bit_cast(int32_t, v) & 0x7FFFFFFF;
        largest = m > largest ? m : largest;
        x[j] = static_cast<double>(v);
    }
    for (int i = 0; i < 4; ++i) largest = largestLanes[i] > largest ? largestLanes[i] : largest;
    if (largest >= kExponentBits || !statesFinite(eq)) return Samples::kNotFinite;
    return largest <= kModestBits ? Samples::kModest : Samples::kFinite;
}

// Every active filter over x in band order: pipelined runs of settled filters, a ramping filter
// alone frame by frame; all frame by frame when something is not finite.
template <PipelineFn Pipeline>
inline __attribute__((always_inline)) void filterInto(re_eq* eq, double* x, uint32_t frames,
                                                      Samples samples) {
    if (samples == Samples::kNotFinite) {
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
        __builtin_memcpy(&d, x + j, sizeof d);
        const v4f v = __builtin_convertvector(d, v4f);
        __builtin_memcpy(io + j, &v, sizeof v);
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

template <PipelineFn Pipeline>
inline __attribute__((always_inline)) void applyBlocks(re_eq* eq, float* io, uint32_t count) {
    if (eq->active != 1) return;
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < kBlockFrames ? count - done : kBlockFrames;
        applyPiece<Pipeline>(eq, io + 2 * static_cast<size_t>(done), n);
        done += n;
    }
}

// The active filters when none of them is ramping (count, possibly 0), else -1.
inline int32_t settledFilters(re_eq* eq, re_biquad** run) {
    int32_t count = 0;
    for (re_biquad& f : eq->filters) {
        if (f.active != 1) continue;
        if (f.ramp > 0) return -1;
        run[count++] = &f;
    }
    return count;
}

}  // namespace
}  // namespace ondrel
