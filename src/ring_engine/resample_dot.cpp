// The resampler's portable build, the wrapped window that every build shares, and the choice of
// build, made once while the library loads. resample_dot_avx2.cpp and resample_dot_avx512.cpp hold
// the x86 builds; all three give the same bits (see resample_dot.h).

#include "ring_engine/resample_dot.h"

#include <cstring>

#include "ring_engine/resample_builds.h"
#include "ring_engine/resample_frames.h"

namespace ondrel {

namespace {

using v4f = float __attribute__((vector_size(16)));
using v4fu = float __attribute__((vector_size(16), aligned(4)));

inline v4f load4(const float* p) {
    return *reinterpret_cast<const v4fu*>(p);
}

// a × b + c per lane: with one rounding (as the x86 builds' fused instructions) or two.
template <bool Fused>
inline v4f multiplyAdd(v4f a, v4f b, v4f c) {
    if constexpr (Fused) {
        return v4f{__builtin_fmaf(a[0], b[0], c[0]), __builtin_fmaf(a[1], b[1], c[1]),
                   __builtin_fmaf(a[2], b[2], c[2]), __builtin_fmaf(a[3], b[3], c[3])};
    } else {
        return a * b + c;
    }
}

// Steps of 16 taps (32 floats: 16 frames of left, right), each two groups of 8; group g adds into
// bank g mod 4, each bank four vectors of (left, right, left, right).
template <bool Fused>
inline __attribute__((always_inline)) void sumPortable(const float* rows, const float* deltas,
                                                       float t, const float* x, int32_t taps,
                                                       float cl, float cr, float* left,
                                                       float* right) {
    const v4f centre = {cl, cr, cl, cr};
    const v4f tv = {t, t, t, t};
    v4f acc[4][4] = {};
    float tail[32];
    const int32_t steps = (taps + 15) / 16;
    for (int32_t s = 0; s < steps; ++s) {
        const float* xs = x + 32 * s;
        if (16 * s + 16 > taps) {  // past the window's end: zero samples, never read
            std::memset(tail, 0, sizeof tail);
            std::memcpy(tail, xs, sizeof(float) * 2 * (taps - 16 * s));
            xs = tail;
        }
        v4f* lo = acc[(2 * s) & 3];
        v4f* hi = acc[(2 * s + 1) & 3];
        for (int k = 0; k < 4; ++k) {  // quad k holds taps 2k, 2k + 1, 8 + 2k, 9 + 2k
            const v4f c = multiplyAdd<Fused>(tv, load4(deltas + 16 * s + 4 * k),
                                             load4(rows + 16 * s + 4 * k));
            lo[k] = multiplyAdd<Fused>(__builtin_shufflevector(c, c, 0, 0, 1, 1),
                                       load4(xs + 4 * k) - centre, lo[k]);
            hi[k] = multiplyAdd<Fused>(__builtin_shufflevector(c, c, 2, 2, 3, 3),
                                       load4(xs + 16 + 4 * k) - centre, hi[k]);
        }
    }
    v4f total[4];
    for (int q = 0; q < 4; ++q) total[q] = (acc[0][q] + acc[1][q]) + (acc[2][q] + acc[3][q]);
    const v4f h4 = (total[0] + total[2]) + (total[1] + total[3]);
    *left = cl + (h4[0] + h4[2]);
    *right = cr + (h4[1] + h4[3]);
}

void sumUnfused(const float* rows, const float* deltas, float t, const float* x, int32_t taps,
                float cl, float cr, float* left, float* right) {
    sumPortable<false>(rows, deltas, t, x, taps, cl, cr, left, right);
}

// Built for the processor's fused instructions where it has them (the portable build runs there
// only in tests and for windows that wrap, but then gives the x86 builds' bits).
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("fma")))
#endif
void sumFused(const float* rows, const float* deltas, float t, const float* x, int32_t taps,
              float cl, float cr, float* left, float* right) {
    sumPortable<true>(rows, deltas, t, x, taps, cl, cr, left, right);
}

bool hasFusedMultiplyAdd() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
#else
    return true;
#endif
}

inline float frameSample(const float* ring, int64_t frame, int ch) {
    return frame < 0 ? 0.0f : ring[(static_cast<uint64_t>(frame) & kReRingMask) * 2 + ch];
}

// Kernels up to this many taps have their wrapped window copied to the stack (12 KiB) and summed
// like any other; longer ones, past every rate the engine serves, take a plain serial sum.
constexpr int32_t kWrappedCopyTaps = 1536;

}  // namespace

void re_resample_wrapped(const float* ring, const re_kernel* k, int64_t first, const float* rows,
                         float t, bool fused, float* left, float* right) {
    const int32_t taps = k->taps;
    const int64_t centre = first + k->half - 1;
    const float cl = frameSample(ring, centre, 0);
    const float cr = frameSample(ring, centre, 1);
    if (taps <= kWrappedCopyTaps) {
        alignas(64) float x[2 * kWrappedCopyTaps];
        for (int32_t j = 0; j < taps; ++j) {
            x[2 * j] = frameSample(ring, first + j, 0);
            x[2 * j + 1] = frameSample(ring, first + j, 1);
        }
        (fused ? sumFused : sumUnfused)(rows, rows + k->sum_stride, t, x, taps, cl, cr, left,
                                        right);
        return;
    }
    const int32_t row = static_cast<int32_t>((rows - k->sum_rows) / (2 * k->sum_stride));
    const float* r0 = k->coefficients + static_cast<size_t>(row) * taps;
    const float* r1 = r0 + taps;
    float sl = 0.0f, sr = 0.0f;
    for (int32_t j = 0; j < taps; ++j) {
        const float c = r0[j] + t * (r1[j] - r0[j]);
        sl += c * (frameSample(ring, first + j, 0) - cl);
        sr += c * (frameSample(ring, first + j, 1) - cr);
    }
    *left = cl + sl;
    *right = cr + sr;
}

namespace {

template <auto Sum>
struct PortableSums {
    static constexpr int kGroup = 1;

    template <int N>
    static void sum(const TapWindow* w, int32_t taps, size_t stride, float* out) {
        static_assert(N == 1);
        Sum(w->rows, w->rows + stride, w->t, w->x, taps, w->centreLeft, w->centreRight, &out[0],
            &out[1]);
    }
};

void resampleFused(const float* ring, const re_kernel* k, double* position, double step,
                   uint32_t frames, float* out) {
    resampleFrames<PortableSums<&sumFused>, true>(ring, k, position, step, frames, out);
}

void resampleUnfused(const float* ring, const re_kernel* k, double* position, double step,
                     uint32_t frames, float* out) {
    resampleFrames<PortableSums<&sumUnfused>, false>(ring, k, position, step, frames, out);
}

bool runs(int32_t build) {
#if ONDREL_RE_X86
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (build == 1) return avx2;
    if (build == 2) return avx2 && __builtin_cpu_supports("avx512f");
#endif
    return build == 0;
}

re_resample_fn chooseBuild() {
    for (int32_t build = kReResampleBuilds - 1; build > 0; --build) {
        if (re_resample_fn fn = re_resample_build(build)) return fn;
    }
    return re_resample_build(0);
}

}  // namespace

re_resample_fn re_resample_build(int32_t build) {
    if (!runs(build)) return nullptr;
#if ONDREL_RE_X86
    if (build == 1) return &resample_avx2::run;
    if (build == 2) return &resample_avx512::run;
#endif
    return hasFusedMultiplyAdd() ? &resampleFused : &resampleUnfused;
}

re_resample_fn re_resample_unfused() {
    return &resampleUnfused;
}

namespace {
// Chosen while the library loads, so no render thread ever meets a first-use guard.
const re_resample_fn kBest = chooseBuild();
}  // namespace

re_resample_fn re_resample_best() {
    return kBest;
}

}  // namespace ondrel
