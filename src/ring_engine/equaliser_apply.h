#pragma once
// The per-frame equaliser pass, inline so callers can keep it in registers. It is the reference
// the block pass (equaliser_block.cpp) must match, and the path that block pass falls back on
// for samples or states that are not finite. Render thread only.

#include <cfloat>

#include "ring_engine/ring_engine_types.h"

namespace ondrel {

namespace eq_detail {

using v2d = double __attribute__((vector_size(16)));

// A state that is tiny (denormal territory), infinite or NaN becomes 0.
inline v2d flushed(v2d z) {
    const v2d tiny = {1e-25, 1e-25};
    const v2d big = {DBL_MAX, DBL_MAX};
    const auto keep = ((z >= tiny) & (z <= big)) | ((z <= -tiny) & (z >= -big));
    return keep ? z : v2d{0.0, 0.0};
}

// The preamp gain for the next frame; advances its ramp.
inline float preampStep(re_eq* eq) {
    float p = eq->preamp_now;
    if (eq->preamp_ramp > 0) {
        p = eq->preamp_from + (eq->preamp_to - eq->preamp_from) *
                                  (1.0f - static_cast<float>(eq->preamp_ramp) / kReEqRampFrames);
        if (eq->preamp_ramp == 1) p = eq->preamp_to;
        eq->preamp_now = p;
        eq->preamp_ramp -= 1;
    }
    return p;
}

// One active filter on one stereo frame (transposed direct form II); advances its ramp.
inline v2d filterFrame(re_biquad& f, v2d x) {
    const double* c = f.to;
    double ramped[5];
    if (f.ramp > 0) {
        const double v = 1.0 - static_cast<double>(f.ramp) / kReEqRampFrames;
        for (int i = 0; i < 5; ++i) ramped[i] = f.from[i] + (f.to[i] - f.from[i]) * v;
        f.ramp -= 1;
        c = ramped;
    }
    const v2d z1 = {f.z1[0], f.z1[1]};
    const v2d z2 = {f.z2[0], f.z2[1]};
    const v2d y = c[0] * x + z1;
    const v2d n1 = flushed(z2 + c[1] * x - c[3] * y);
    const v2d n2 = flushed(c[2] * x - c[4] * y);
    f.z1[0] = n1[0], f.z1[1] = n1[1];
    f.z2[0] = n2[0], f.z2[1] = n2[1];
    return y;
}

}  // namespace eq_detail

// Preamp, then every active band in order, in double precision.
inline void re_eq_apply_inline(re_eq* eq, float* left, float* right) {
    if (eq->active != 1) return;
    const float p = eq_detail::preampStep(eq);
    eq_detail::v2d x = {static_cast<double>(*left * p), static_cast<double>(*right * p)};
    for (re_biquad& f : eq->filters) {
        if (f.active == 1) x = eq_detail::filterFrame(f, x);
    }
    *left = static_cast<float>(x[0]);
    *right = static_cast<float>(x[1]);
}

}  // namespace ondrel
