// Readers: where each output reads the capture ring (delay, fixed lead, lateness), how it locks,
// jumps and cross-fades, and the drift controller that steers its resampling step. Positions,
// delays and errors are in capture frames (48 kHz).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

bool validSlot(const re_engine* eng, int32_t slot) {
    return eng && slot >= 0 && slot < kReSlots;
}

void silence(re_reader* rd, float* out, uint32_t frames) {
    if (out && frames) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
    rd->primed.store(0, std::memory_order_relaxed);
}

void updateEqualisers(re_reader* rd, double ratio) {
    const double rate = ratio > 0.0 ? kReEngineRate / ratio : kReEngineRate;
    re_eq_update(&rd->eq, rate);
    re_eq_update(&rd->master_eq, rate);
}

void publishSteering(re_reader* rd, double errorFrames, double adj) {
    rd->fill_error.store(errorFrames, std::memory_order_relaxed);
    rd->ppm.store(adj * 1e6, std::memory_order_relaxed);
}

// Free-running: keep a target distance behind the newest captured frame.
void renderFree(re_engine* eng, re_reader* rd, float* out, uint32_t n) {
    if (rd->host_timed) {
        rd->host_timed = 0;
        rd->timed.store(0, std::memory_order_relaxed);
    }
    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const double W = static_cast<double>(w);
    const double d = rd->delay_frames.load(std::memory_order_relaxed);
    const double r = rd->base_ratio.load(std::memory_order_relaxed);
    const float g = rd->gain.load(std::memory_order_relaxed);
    updateEqualisers(rd, r);

    const double lag = std::max(d + kReLeadFrames, 2.5 * n);
    if (rd->locked && d != rd->position_delay) {
        if (std::fabs(d - (W - rd->position - kReLeadFrames)) > kReJumpFrames) {
            if (lag <= W) {
                rd->fade_position = rd->position;
                rd->position = W - lag;
                rd->fade_left = kReFadeFrames;
            } else {
                rd->locked = 0;
                rd->fade_left = 0;
            }
            rd->integrator = 0.0;
        }
        rd->position_delay = d;  // smaller changes are left to the drift controller
    }
    if (!rd->locked) {
        if (lag + n > W || w < rd->resume_after) return silence(rd, out, n);
        rd->position = W - lag;
        rd->locked = 1;
        rd->position_delay = d;
        rd->integrator = 0.0;
    }
    const re_kernel* k = rd->kernel.load(std::memory_order_acquire);
    const double need = std::max(n * r * kReLookAhead + k->half + 2, 2.0 * n);
    double available = W - rd->position;
    if (available < need) {  // underrun: wait for a fresh frame and the whole look-ahead
        rd->locked = 0;
        rd->gain_now = 0.0f;
        rd->fade_left = 0;
        rd->resume_after = w + 1;
        return silence(rd, out, n);
    }
    const double lag2 = std::max(rd->position_delay + kReLeadFrames, 2.5 * n);
    if (available > kReRingFrames - 2.0 * n - (k->half + 2)) {
        // Fallen so far behind that the writer is about to overwrite the window.
        rd->position = W - lag2;
        rd->integrator = 0.0;
        rd->fade_left = 0;
        available = lag2;
    }
    const double error = available - lag2;  // positive: the reader lags and must speed up
    const double limit = std::fabs(error) > kReFineFrames ? 0.005 : 0.0002;
    double adj = error * 2e-6 + rd->integrator;
    if (std::fabs(adj) > limit) {
        adj = std::clamp(adj, -limit, limit);
    } else {
        rd->integrator += error * 1e-9;
    }
    publishSteering(rd, error, adj);
    re_render_frames(eng, rd, k, out, n, (1.0 + adj) * r, g);
    rd->primed.store(1, std::memory_order_relaxed);
}

// Copies the capture clock's snapshot when a consistent, valid one can be read in 4 tries.
void readSnapshot(const re_engine* eng, re_reader* rd) {
    const re_clock& c = eng->clock;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t s1 = c.seq.load(std::memory_order_acquire);
        if (s1 & 1u) continue;
        const uint8_t valid = c.pub_valid.load(std::memory_order_relaxed);
        const double frame = c.pub_frame.load(std::memory_order_relaxed);
        const double host = c.pub_host.load(std::memory_order_relaxed);
        const double period = c.pub_period.load(std::memory_order_relaxed);
        const uint32_t block = c.pub_block.load(std::memory_order_relaxed);
        const uint32_t disc = c.pub_discontinuities.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (c.seq.load(std::memory_order_acquire) != s1) continue;
        if (valid) {
            rd->snap_frame = frame;
            rd->snap_host = host;
            rd->snap_period = period;
            rd->snap_block = block;
            rd->snap_discontinuities = disc;
            rd->snap_valid = 1;
        }
        return;
    }
}

void underrun(re_reader* rd, uint64_t w) {
    rd->locked = 0;
    rd->gain_now = 0.0f;
    rd->fade_left = 0;
    rd->integrator = 0.0;
    rd->hold = 0;
    rd->resume_after = w + 1;
}

}  // namespace

void re_take_reset(re_reader* rd) {
    if (!rd->reset_pending.exchange(0, std::memory_order_acq_rel)) return;
    rd->locked = 0;
    rd->gain_now = 0.0f;
    rd->test_now = 0.0f;
    rd->integrator = 0.0;
    rd->fade_left = 0;
    rd->resume_after = 0;
    rd->host_timed = 0;
    rd->late_applied = 0.0;
    rd->late_count = 0;
    rd->extrapolation_budget = 0.0;
    rd->hold = 0;
    rd->late_frames.store(0.0, std::memory_order_relaxed);
    rd->mix_now[0] = rd->mix.ll.load(std::memory_order_relaxed);
    rd->mix_now[1] = rd->mix.rl.load(std::memory_order_relaxed);
    rd->mix_now[2] = rd->mix.lr.load(std::memory_order_relaxed);
    rd->mix_now[3] = rd->mix.rr.load(std::memory_order_relaxed);
    re_eq_clear_state(&rd->eq);
    re_eq_clear_state(&rd->master_eq);
}

void re_engine_render(re_engine* eng, int32_t slot, float* out, uint32_t frames) {
    if (!validSlot(eng, slot)) {
        if (out && frames) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return;
    }
    re_reader* rd = &eng->readers[slot];
    re_take_reset(rd);
    renderFree(eng, rd, out, frames);
}

void re_engine_render_at_host(re_engine* eng, int32_t slot, float* out, uint32_t n,
                              double presentSec, double nowSec) {
    if (!validSlot(eng, slot)) {
        if (out && n) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(n));
        return;
    }
    re_reader* rd = &eng->readers[slot];
    re_take_reset(rd);
    const double r = rd->base_ratio.load(std::memory_order_relaxed);
    updateEqualisers(rd, r);

    double P = std::isnan(presentSec) ? 0.0 : presentSec;
    if (P > 0.0) {
        rd->extrapolation_budget = kReExtrapolationFrames;
    } else if (rd->host_timed && rd->extrapolation_budget > 0.0 && rd->last_present > 0.0) {
        // The device stopped giving times: carry on from the last one for a while.
        P = rd->last_present + r * rd->last_frames / kReEngineRate;
        rd->extrapolation_budget -= n * r;
    }
    if (!(P > 0.0)) {
        rd->last_present = 0.0;
        return renderFree(eng, rd, out, n);
    }
    readSnapshot(eng, rd);
    if (!rd->snap_valid) {
        rd->last_present = 0.0;
        return renderFree(eng, rd, out, n);
    }
    rd->last_present = P;
    rd->last_frames = n;
    if (!rd->host_timed) {
        rd->host_timed = 1;
        rd->timed.store(1, std::memory_order_relaxed);
        rd->seen_discontinuities = rd->snap_discontinuities;
    }

    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const double W = static_cast<double>(w);
    const double d = rd->delay_frames.load(std::memory_order_relaxed);
    const float g = rd->gain.load(std::memory_order_relaxed);
    const re_kernel* k = rd->kernel.load(std::memory_order_acquire);
    const double need = n * r * kReLookAhead + k->half + 2;
    const double lowest = std::max(W - kReRingFrames + k->half + 2, 1.0);

    // Lateness: how much later than asked this output must play so that the frames it needs
    // have been captured by the time it needs them. Grows only, by the smallest of 8 wishes.
    const double wanted =
        (P - nowSec) * kReEngineRate + need + rd->snap_block + 256.0 - kReLeadFrames;
    if (wanted > rd->late_applied) {
        if (rd->late_count == 0) {
            rd->late_min = wanted;
            rd->late_count = 1;
        } else {
            rd->late_min = std::min(rd->late_min, wanted);
            rd->late_count += 1;
            if (rd->late_count >= kReLateRenders) {
                rd->late_applied = std::ceil(rd->late_min / kReLateQuantum) * kReLateQuantum;
                rd->late_frames.store(rd->late_applied, std::memory_order_relaxed);
                rd->late_count = 0;
            }
        }
    } else {
        rd->late_count = 0;
    }

    // The capture frame that must be heard at P.
    const double T = P - (d + kReLeadFrames + rd->late_applied) / kReEngineRate;
    const double f = rd->snap_frame + (T - rd->snap_host) / rd->snap_period;
    const bool targetUsable = f >= lowest && f + need <= W;

    if (rd->snap_discontinuities != rd->seen_discontinuities) {
        rd->seen_discontinuities = rd->snap_discontinuities;
        if (rd->locked && std::fabs(f - rd->position) <= kReLeadFrames) rd->hold = 1;
    }
    double diff = 0.0;  // positive: the reader is behind its target
    if (rd->locked) {
        diff = f - rd->position;
        if (rd->hold && std::fabs(diff) > kReLeadFrames) rd->hold = 0;
    } else {
        if (!targetUsable || w < rd->resume_after) return silence(rd, out, n);
        rd->position = f;
        rd->locked = 1;
        rd->position_delay = d;
        rd->integrator = 0.0;
        rd->fade_left = 0;
        rd->hold = 0;
    }
    const bool positionUsable = rd->position >= lowest && rd->position + need <= W;
    const bool jump = std::fabs(diff) > kReJumpFrames && !rd->hold;
    if (!targetUsable && (!positionUsable || jump)) {
        underrun(rd, w);
        return silence(rd, out, n);
    }

    double adj = 0.0;
    bool fine = true;
    if (!positionUsable) {
        // Move without a fade; the gain ramp fades the sound in from silence.
        rd->position = f;
        rd->gain_now = 0.0f;
        rd->fade_left = 0;
        rd->hold = 0;
        rd->position_delay = d;
        rd->integrator = 0.0;
        diff = 0.0;
    } else {
        if (jump) {
            rd->fade_position = rd->position;
            rd->position = f;
            rd->fade_left = kReFadeFrames;
            rd->integrator = 0.0;
            diff = 0.0;
        }
        if (rd->fade_left > 0 && (rd->fade_position < lowest || rd->fade_position + need > W)) {
            rd->fade_left = 0;
        }
        rd->position_delay = d;
        if (rd->hold && std::fabs(diff) <= kReFineFrames) rd->hold = 0;
        if (std::fabs(diff) > kReFineFrames) {
            adj = std::clamp(diff * 2e-5, -0.005, 0.005);
            fine = false;
        }
    }
    if (fine) {
        adj = diff * 2e-6 + rd->integrator;
        if (std::fabs(adj) > 0.0002) {
            adj = std::clamp(adj, -0.0002, 0.0002);
        } else {
            rd->integrator += diff * 1e-9 * n / 512.0;
        }
    }
    publishSteering(rd, diff, adj);
    re_render_frames(eng, rd, k, out, n, (1.0 + adj) * r, g);
    rd->primed.store(1, std::memory_order_relaxed);
}

void re_engine_render_at(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                         double presentSec) {
    if (!eng) return;
    re_engine_render_at_host(eng, slot, out, frames, presentSec, re_engine_host_now_sec(eng));
}

// --- Setters and telemetry ------------------------------------------------------------------

void re_engine_set_delay_ms(re_engine* eng, int32_t slot, double ms) {
    if (!validSlot(eng, slot)) return;
    // A NaN delay would make the read position NaN; it counts as no delay.
    const double frames = std::isnan(ms) ? 0.0 : ms * kReEngineRate / 1000.0;
    eng->readers[slot].delay_frames.store(frames, std::memory_order_relaxed);
}

double re_engine_delay_ms(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    return eng->readers[slot].delay_frames.load(std::memory_order_relaxed) * 1000.0 / kReEngineRate;
}

double re_base_ratio_for_rate(double rateHz) {
    if (!(rateHz > 0.0) || std::isinf(rateHz)) return 1.0;
    return kReEngineRate / rateHz;
}

void re_engine_set_base_ratio(re_engine* eng, int32_t slot, double ratio) {
    if (!validSlot(eng, slot)) return;
    // A ratio that is not a positive number would stall or poison the read position.
    const double r = (ratio > 0.0 && std::isfinite(ratio))
                         ? std::clamp(ratio, kReMinBaseRatio, kReMaxBaseRatio)
                         : 1.0;
    re_reader& rd = eng->readers[slot];
    if (const re_kernel* k = re_kernel_for(r)) rd.kernel.store(k, std::memory_order_release);
    rd.base_ratio.store(r, std::memory_order_relaxed);
}

void re_engine_reset_reader(re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].reset_pending.store(1, std::memory_order_release);
    eng->readers[slot].primed.store(0, std::memory_order_relaxed);
}

bool re_engine_primed(const re_engine* eng, int32_t slot) {
    return validSlot(eng, slot) && eng->readers[slot].primed.load(std::memory_order_relaxed);
}

double re_engine_fill_err_ms(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    return eng->readers[slot].fill_error.load(std::memory_order_relaxed) * 1000.0 / kReEngineRate;
}

double re_engine_ppm(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    return eng->readers[slot].ppm.load(std::memory_order_relaxed);
}

double re_engine_late_ms(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    return eng->readers[slot].late_frames.load(std::memory_order_relaxed) * 1000.0 / kReEngineRate;
}

bool re_engine_timed(const re_engine* eng, int32_t slot) {
    return validSlot(eng, slot) && eng->readers[slot].timed.load(std::memory_order_relaxed);
}

}  // namespace ondrel
