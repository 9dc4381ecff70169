// Readers: where each output reads the capture ring (delay, fixed lead, lateness), how it locks,
// jumps and cross-fades, and the drift controller that steers its resampling step. Positions,
// delays and errors are in capture frames (48 kHz).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

namespace {

// Drift controller gains, shared by the free-running and the timed reader. The adjustment is a
// relative change of the resampling step (0.0002 = 200 ppm); errors are in capture frames.
constexpr double kReProportionalGain = 2e-6;  // adjustment per frame of error
constexpr double kReIntegralGain = 1e-9;      // integrator growth per frame of error per render
constexpr double kReFineLimit = 0.0002;       // inside the fine window
constexpr double kReCoarseLimit = 0.005;      // outside it
// The timed reader outside the fine window steers on the error alone, ten times harder.
constexpr double kReCoarseGain = 2e-5;
// The timed reader's integrator grows per 512 output frames rendered, whatever the buffer size.
constexpr double kReIntegralRenderFrames = 512.0;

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

// The proportional-integral step: `errorFrames` positive when the reader lags (the step grows).
// The integrator holds still while the adjustment is at its limit, so that it cannot wind up.
double steerProportionalIntegral(re_reader* rd, double errorFrames, double limit,
                                 double integralStep) {
    const double adj = errorFrames * kReProportionalGain + rd->integrator;
    if (std::fabs(adj) > limit) return std::clamp(adj, -limit, limit);
    rd->integrator += integralStep;
    return adj;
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
    const double limit = std::fabs(error) > kReFineFrames ? kReCoarseLimit : kReFineLimit;
    const double adj = steerProportionalIntegral(rd, error, limit, error * kReIntegralGain);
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

// --- The timed reader's pieces, in the order a render takes them ----------------------------

// The host time at which this render's first frame is heard; not above 0 for none. When the
// device stops giving times, carries on from the last one for a while.
double presentTime(re_reader* rd, double presentSec, uint32_t n, double ratio) {
    double present = std::isnan(presentSec) ? 0.0 : presentSec;
    if (present > 0.0) {
        rd->extrapolation_budget = kReExtrapolationFrames;
    } else if (rd->host_timed && rd->extrapolation_budget > 0.0 && rd->last_present > 0.0) {
        present = rd->last_present + ratio * rd->last_frames / kReEngineRate;
        rd->extrapolation_budget -= n * ratio;
    }
    return present;
}

// The device's presentation times hold the scheduling and the sound server's timing noise,
// often milliseconds: steered by directly, every output wanders by that much on its own and
// outputs on one clock drift apart. A second-order loop fits a line through them against the
// frames rendered, the way the capture clock does for capture; a time beyond the step limit
// counts only when 8 renders in a row see the line moved to the same side, and then the line
// takes their mean step whole (a stall or a new latency of the device).
double smoothPresent(re_reader* rd, double measured, uint32_t n, double ratio) {
    const double nominal = ratio / kReEngineRate;
    if (!rd->host_timed || !rd->present_locked || rd->present_ratio != ratio ||
        rd->present_frames == 0) {
        rd->present_locked = 1;
        rd->present_ratio = ratio;
        rd->present_period = nominal;
        rd->present_outliers = 0;
        rd->present_next = measured + n * nominal;
        rd->present_frames = n;
        return measured;
    }
    const double predicted = rd->present_next;
    const double e = measured - predicted;
    double filtered = predicted;
    if (std::fabs(e) > kRePresentStepSec) {
        const bool sameSide = rd->present_outliers > 0 && (e > 0.0) == (rd->present_step > 0.0);
        rd->present_step = sameSide ? rd->present_step + e : e;
        rd->present_outliers = sameSide ? rd->present_outliers + 1 : 1;
        if (rd->present_outliers >= kRePresentStepRenders) {
            filtered = predicted + rd->present_step / rd->present_outliers;
            rd->present_outliers = 0;
        }
    } else {
        rd->present_outliers = 0;
        const double frames = rd->present_frames;
        const double omega =
            2.0 * std::numbers::pi * kRePresentBandwidthHz * frames * rd->present_period;
        filtered = predicted + std::numbers::sqrt2 * omega * e;
        rd->present_period = std::clamp(rd->present_period + e * omega * omega / frames,
                                        nominal * (1.0 - 1e-3), nominal * (1.0 + 1e-3));
    }
    rd->present_next = filtered + n * rd->present_period;
    rd->present_frames = n;
    return filtered;
}

// Takes the capture clock's snapshot and enters timed mode; false when there is no valid
// snapshot to time by.
bool enterTimed(const re_engine* eng, re_reader* rd, double presentSec, uint32_t n) {
    readSnapshot(eng, rd);
    if (!rd->snap_valid) return false;
    rd->last_present = presentSec;
    rd->last_frames = n;
    if (!rd->host_timed) {
        rd->host_timed = 1;
        rd->timed.store(1, std::memory_order_relaxed);
        rd->seen_discontinuities = rd->snap_discontinuities;
    }
    return true;
}

// The span of the ring a read may start in this render: at least `lowest` (older frames are
// being overwritten) and with `need` frames captured after it.
struct ReadWindow {
    double lowest;
    double need;
    double newest;  // frames written
    bool holds(double position) const { return position >= lowest && position + need <= newest; }
};

// Lateness: how much later than asked this output must play so that the frames it needs have
// been captured by the time it needs them. Grows only, by the smallest of 8 wishes.
void updateLateness(re_reader* rd, double presentSec, double nowSec, double need) {
    const double wanted =
        (presentSec - nowSec) * kReEngineRate + need + rd->snap_block + 256.0 - kReLeadFrames;
    if (!(wanted > rd->late_applied)) {
        rd->late_count = 0;
        return;
    }
    if (rd->late_count == 0) {
        rd->late_min = wanted;
        rd->late_count = 1;
        return;
    }
    rd->late_min = std::min(rd->late_min, wanted);
    rd->late_count += 1;
    if (rd->late_count >= kReLateRenders) {
        rd->late_applied = std::ceil(rd->late_min / kReLateQuantum) * kReLateQuantum;
        rd->late_frames.store(rd->late_applied, std::memory_order_relaxed);
        rd->late_count = 0;
    }
}

// The capture frame that must be heard at `presentSec`, read off the capture clock.
double targetFrame(const re_reader* rd, double presentSec, double delayFrames) {
    const double hostSec =
        presentSec - (delayFrames + kReLeadFrames + rd->late_applied) / kReEngineRate;
    return rd->snap_frame + (hostSec - rd->snap_host) / rd->snap_period;
}

// Jump and hold: moves the reader to the target where it must, and returns how far the reader
// is behind it (positive: behind), or nothing when this render is silent (not locked yet, or
// an underrun). Across a capture discontinuity the reader holds its place instead of jumping
// while the target stays within the lead.
std::optional<double> placeReader(re_reader* rd, double target, const ReadWindow& window,
                                  uint64_t written, double delayFrames) {
    const bool targetUsable = window.holds(target);
    if (rd->snap_discontinuities != rd->seen_discontinuities) {
        rd->seen_discontinuities = rd->snap_discontinuities;
        if (rd->locked && std::fabs(target - rd->position) <= kReLeadFrames) rd->hold = 1;
    }
    double diff = 0.0;
    if (rd->locked) {
        diff = target - rd->position;
        if (rd->hold && std::fabs(diff) > kReLeadFrames) rd->hold = 0;
    } else {
        if (!targetUsable || written < rd->resume_after) return std::nullopt;
        rd->position = target;
        rd->locked = 1;
        rd->position_delay = delayFrames;
        rd->integrator = 0.0;
        rd->fade_left = 0;
        rd->hold = 0;
    }
    const bool positionUsable = window.holds(rd->position);
    const bool jump = std::fabs(diff) > kReJumpFrames && !rd->hold;
    if (!targetUsable && (!positionUsable || jump)) {
        underrun(rd, written);
        return std::nullopt;
    }
    if (!positionUsable) {
        // Move without a fade; the gain ramp fades the sound in from silence.
        rd->position = target;
        rd->gain_now = 0.0f;
        rd->fade_left = 0;
        rd->hold = 0;
        rd->position_delay = delayFrames;
        rd->integrator = 0.0;
        return 0.0;
    }
    if (jump) {
        rd->fade_position = rd->position;
        rd->position = target;
        rd->fade_left = kReFadeFrames;
        rd->integrator = 0.0;
        diff = 0.0;
    }
    if (rd->fade_left > 0 &&
        (rd->fade_position < window.lowest || rd->fade_position + window.need > window.newest)) {
        rd->fade_left = 0;
    }
    rd->position_delay = delayFrames;
    if (rd->hold && std::fabs(diff) <= kReFineFrames) rd->hold = 0;
    return diff;
}

// The timed drift controller: outside the fine window it steers on the distance alone;
// inside, proportional-integral with the integrator scaled to the frames rendered.
double steerTimed(re_reader* rd, double diff, uint32_t n) {
    if (std::fabs(diff) > kReFineFrames) {
        return std::clamp(diff * kReCoarseGain, -kReCoarseLimit, kReCoarseLimit);
    }
    return steerProportionalIntegral(rd, diff, kReFineLimit,
                                     diff * kReIntegralGain * n / kReIntegralRenderFrames);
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
    rd->present_locked = 0;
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

    double present = presentTime(rd, presentSec, n, r);
    if (present > 0.0 && present == presentSec) {
        present = smoothPresent(rd, present, n, r);
    } else {
        rd->present_locked = 0;  // extrapolated or none: the line starts again at the next time
    }
    if (!(present > 0.0) || !enterTimed(eng, rd, present, n)) {
        rd->last_present = 0.0;
        return renderFree(eng, rd, out, n);
    }

    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const double d = rd->delay_frames.load(std::memory_order_relaxed);
    const float g = rd->gain.load(std::memory_order_relaxed);
    const re_kernel* k = rd->kernel.load(std::memory_order_acquire);
    const double W = static_cast<double>(w);
    const double need = n * r * kReLookAhead + k->half + 2;
    const ReadWindow window{std::max(W - kReRingFrames + k->half + 2, 1.0), need, W};

    updateLateness(rd, present, nowSec, need);
    const std::optional<double> diff = placeReader(rd, targetFrame(rd, present, d), window, w, d);
    if (!diff) return silence(rd, out, n);
    const double adj = steerTimed(rd, *diff, n);
    publishSteering(rd, *diff, adj);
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
