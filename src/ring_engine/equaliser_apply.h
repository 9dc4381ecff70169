#pragma once
// The per-frame equaliser pass, inline so the render loop can keep it in registers.
// Render thread only.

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

}  // namespace eq_detail

// Preamp, then every active band in order, in double precision (transposed direct form II).
inline void re_eq_apply_inline(re_eq* eq, float* left, float* right) {
    if (eq->active != 1) return;
    float p = eq->preamp_now;
    if (eq->preamp_ramp > 0) {
        p = eq->preamp_from + (eq->preamp_to - eq->preamp_from) *
                                  (1.0f - static_cast<float>(eq->preamp_ramp) / kReEqRampFrames);
        if (eq->preamp_ramp == 1) p = eq->preamp_to;
        eq->preamp_now = p;
        eq->preamp_ramp -= 1;
    }
    eq_detail::v2d x = {static_cast<double>(*left * p), static_cast<double>(*right * p)};
    for (re_biquad& f : eq->filters) {
        if (f.active != 1) continue;
        const double* c = f.to;
        double ramped[5];
        if (f.ramp > 0) {
            const double v = 1.0 - static_cast<double>(f.ramp) / kReEqRampFrames;
            for (int i = 0; i < 5; ++i) ramped[i] = f.from[i] + (f.to[i] - f.from[i]) * v;
            f.ramp -= 1;
            c = ramped;
        }
        const eq_detail::v2d z1 = {f.z1[0], f.z1[1]};
        const eq_detail::v2d z2 = {f.z2[0], f.z2[1]};
        const eq_detail::v2d y = c[0] * x + z1;
        const eq_detail::v2d n1 = eq_detail::flushed(z2 + c[1] * x - c[3] * y);
        const eq_detail::v2d n2 = eq_detail::flushed(c[2] * x - c[4] * y);
        f.z1[0] = n1[0], f.z1[1] = n1[1];
        f.z2[0] = n2[0], f.z2[1] = n2[1];
        x = y;
    }
    *left = static_cast<float>(x[0]);
    *right = static_cast<float>(x[1]);
}

}  // namespace ondrel
