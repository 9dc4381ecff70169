// Readers: where each output reads the capture ring (delay, fixed lead, lateness), how it locks,
// jumps and cross-fades, and the drift controller that steers its resampling step. Positions,
// delays and errors are in capture frames (48 kHz).

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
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
// The timed reader closes the distance to its target in proportion: inside the fine window
// gently, so that the noise left on the device's line is not followed (a time constant of
// 1 / (kReTimedFineGain × 48,000 frames a second)); outside it as the coarse steering does,
// never faster than the coarse limit.
constexpr double kReTimedFineGain = 2e-5;
constexpr double kReTimedCoarseGain = 2e-5;
// The rate the timed reader takes from the device's and the capture clock's lines is believed
// within this much of the nominal rate (both lines are held within 0.1 % of it).
constexpr double kReFeedForwardLimit = 0.002;
// How far the device's times stray from their line is averaged over this long; at
// kReQuietNoiseSec the fine gain is halved, and more noise slows it further.
constexpr double kReNoiseSec = 2.0;
constexpr double kReQuietNoiseSec = 100e-6;
// A time beyond this many times that mean, and at least kRePresentMinStepSec, is a step or an
// outlier (up to kRePresentStepSec, which holds for any noise).
constexpr double kRePresentStepNoises = 6.0;
constexpr double kRePresentMinStepSec = 0.00025;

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
    rd->read_position.store(rd->position, std::memory_order_relaxed);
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
        const double stepFrame = c.pub_step_frame.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (c.seq.load(std::memory_order_acquire) != s1) continue;
        if (valid) {
            if (rd->snap_valid && disc != rd->snap_discontinuities) {
                rd->step_from_frame = rd->snap_frame;
                rd->step_from_host = rd->snap_host;
                rd->step_from_period = rd->snap_period;
            }
            rd->snap_frame = frame;
            rd->snap_host = host;
            rd->snap_period = period;
            rd->snap_block = block;
            rd->snap_delivery_lag = c.pub_delivery_lag.load(std::memory_order_relaxed);
            rd->snap_discontinuities = disc;
            rd->snap_step_frame = stepFrame;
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

// Keeps the rate of a line that had settled, for the next line on the same device: a device
// opened again (its sink left and came back) runs on the clock it ran on, and a line started
// at the nominal rate drifted from it until its loop had found the rate again.
void keepRateSeed(re_reader* rd) {
    if (!rd->present_locked || !(rd->present_age >= kRePresentSeedAgeSec)) return;
    rd->present_rate_seed = rd->present_period * kReEngineRate / rd->present_ratio;
    rd->present_seed_ratio = rd->present_ratio;
}

// The device's presentation times hold the scheduling and the sound server's timing noise,
// often milliseconds: steered by directly, every output wanders by that much on its own and
// outputs on one clock drift apart. A second-order loop fits a line through them against the
// frames rendered, the way the capture clock does for capture; a time beyond the step limit
// counts only when 8 renders in a row see the line moved to the same side, and then the line
// takes their mean step whole (a stall or a new latency of the device).
double smoothPresent(re_reader* rd, double measured, uint32_t n, double ratio) {
    const double nominal = ratio / kReEngineRate;
    const double skipped = rd->skipped_frames;
    rd->skipped_frames = 0.0;
    if (!rd->host_timed || !rd->present_locked || rd->present_ratio != ratio ||
        rd->present_frames == 0) {
        keepRateSeed(rd);
        if (rd->forget_rate.exchange(0, std::memory_order_acq_rel)) rd->present_rate_seed = 0.0;
        const bool seeded = rd->present_rate_seed > 0.0 && rd->present_seed_ratio == ratio;
        rd->present_locked = 1;
        rd->present_stepped = 0;
        // Until the times have shown how close they keep, they count as noisy.
        rd->present_noise = kRePresentStepSec / kRePresentStepNoises;
        rd->present_age = 0.0;
        rd->present_ratio = ratio;
        rd->present_period = seeded ? nominal * rd->present_rate_seed : nominal;
        rd->present_outliers = 0;
        rd->present_next = measured + n * rd->present_period;
        rd->present_frames = n;
        return measured;
    }
    // Frames the device went on without: the line goes on past them, and the reader meets the
    // move of its target at once.
    const double predicted = rd->present_next + skipped * rd->present_period;
    if (skipped > 0.0) rd->present_stepped = rd->present_skipped = 1;
    const double e = measured - predicted;
    double filtered = predicted;
    // A device whose times keep close to their line shows a smaller step as one.
    const double stepSec = std::clamp(kRePresentStepNoises * rd->present_noise,
                                      kRePresentMinStepSec, kRePresentStepSec);
    if (std::fabs(e) > stepSec) {
        const bool sameSide = rd->present_outliers > 0 && (e > 0.0) == (rd->present_step > 0.0);
        rd->present_step = sameSide ? rd->present_step + e : e;
        rd->present_outliers = sameSide ? rd->present_outliers + 1 : 1;
        if (rd->present_outliers >= kRePresentStepRenders) {
            filtered = predicted + rd->present_step / rd->present_outliers;
            rd->present_stepped = 1;
            rd->present_outliers = 0;
        }
    } else {
        rd->present_outliers = 0;
        const double frames = rd->present_frames;
        const double weight = std::min(1.0, frames * ratio / (kReEngineRate * kReNoiseSec));
        rd->present_noise += weight * (std::fabs(e) - rd->present_noise);
        rd->present_age += frames * rd->present_period;
        const double bandwidthHz =
            std::max(kRePresentWideHz / (1.0 + rd->present_age / kRePresentNarrowingSec),
                     kRePresentNarrowHz);
        const double omega = 2.0 * std::numbers::pi * bandwidthHz * frames * rd->present_period;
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
// been captured by the time it needs them. Grows by the smallest of 8 wishes in a row; taken
// back once every wish has stayed well below it for a while (the device is on time again), so
// that a passing underrun does not leave the output, and every output planned against it,
// late for good. Between two capture deliveries the newest frame written falls behind the
// capture clock's now from the deliveries' own delay to a block more: the wish counts that
// much, so that every render's wish covers the latest of them. Where blocks come as they are
// captured that is a block; a server that hands a monitor's frames over well after their
// times needs more (a wish of one block stayed below what a render needed, and a reader that
// lost its lock never found it again).
void updateLateness(re_reader* rd, double presentSec, double nowSec, double need,
                    double renderedFrames) {
    const double behind = rd->snap_block + rd->snap_delivery_lag;
    const double wanted =
        (presentSec - nowSec) * kReEngineRate + need + behind + 256.0 - kReLeadFrames;
    if (!(rd->late_applied > 0.0) || wanted > rd->late_applied - kReLateRelaxMargin) {
        rd->late_quiet = 0.0;
        rd->late_quiet_max = 0.0;
    } else {
        rd->late_quiet_max = rd->late_quiet > 0.0 ? std::max(rd->late_quiet_max, wanted) : wanted;
        rd->late_quiet += renderedFrames;
        if (rd->late_quiet >= kReLateRelaxFrames) {
            // One quantum to spare above the largest wish, none when nothing was wished.
            const double relaxed =
                rd->late_quiet_max > 0.0
                    ? std::ceil(rd->late_quiet_max / kReLateQuantum) * kReLateQuantum +
                          kReLateQuantum
                    : 0.0;
            rd->late_applied = std::min(relaxed, rd->late_applied - kReLateQuantum);
            if (rd->late_applied < kReLateQuantum) rd->late_applied = 0.0;
            rd->late_frames.store(rd->late_applied, std::memory_order_relaxed);
            rd->late_quiet = 0.0;
            rd->late_count = 0;
        }
    }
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

// How far behind the fixed lead the reader plays: its delay and its lateness, or the larger of
// the two when the delay was planned with the lateness in it.
double heardDelayFrames(const re_reader* rd, double delayFrames, double lateFrames) {
    return rd->delay_covers_late.load(std::memory_order_relaxed) ? std::max(delayFrames, lateFrames)
                                                                 : delayFrames + lateFrames;
}

// The host time whose capture frame must be heard at `presentSec`.
double targetHostSec(const re_reader* rd, double presentSec, double delayFrames) {
    return presentSec -
           (heardDelayFrames(rd, delayFrames, rd->late_applied) + kReLeadFrames) / kReEngineRate;
}

// The capture frame that must be heard at `presentSec`, read off the capture clock.
double targetFrame(const re_reader* rd, double presentSec, double delayFrames) {
    return rd->snap_frame +
           (targetHostSec(rd, presentSec, delayFrames) - rd->snap_host) / rd->snap_period;
}

// How far the capture clock's last step moved the frame captured at `hostSec`: the same for
// every reader, whatever its own distance from its target. 0 when the step is not known.
double captureStepFrames(const re_reader* rd, double hostSec) {
    if (!(rd->step_from_period > 0.0)) return 0.0;
    const double before =
        rd->step_from_frame + (hostSec - rd->step_from_host) / rd->step_from_period;
    const double after = rd->snap_frame + (hostSec - rd->snap_host) / rd->snap_period;
    return after - before;
}

// Moves a locked reader by a capture step at once; where the frames it moves to are not all there
// yet, it plays on where it is until they are, rather than falling silent.
void meetCaptureStep(re_reader* rd, double captureStep, const ReadWindow& window) {
    if (!rd->locked) return;
    if (captureStep != 0.0 && window.holds(rd->position + captureStep)) {
        rd->fade_position = rd->position;
        rd->position += captureStep;
        rd->fade_left = kReFadeFrames;
        rd->integrator = 0.0;
    } else if (std::fabs(captureStep) <= kReLeadFrames) {
        rd->hold = 1;
    }
}

// Meets the oldest capture step ahead of the reader at once.
void meetOldestStep(re_reader* rd, const ReadWindow& window) {
    meetCaptureStep(rd, rd->step_frames[0], window);
    rd->steps_ahead -= 1;
    for (uint32_t i = 0; i < rd->steps_ahead; ++i) {
        rd->step_at[i] = rd->step_at[i + 1];
        rd->step_frames[i] = rd->step_frames[i + 1];
    }
}

// A step of the capture clock (a stall of the capture, frames it lost) moves the frames captured
// from its first frame on by the same amount for every reader. A reader meets it where its reads
// reach that frame, keeping the line before the step for the frames before it, so that every
// frame is heard at the same time on every output whatever each one's delay (readers that met it
// at the same moment were reading frames tens of ms apart then, and the frames between came a
// whole step off on some outputs; so did those that met two steps close together as one).
// Returns the target on the line of the frames the reader reads now.
double followCaptureSteps(re_reader* rd, double target, double captureStep, double stepFrame,
                          const ReadWindow& window) {
    if (captureStep != 0.0) {
        if (rd->steps_ahead == kReStepsAhead) meetOldestStep(rd, window);
        rd->step_at[rd->steps_ahead] = stepFrame;
        rd->step_frames[rd->steps_ahead] = captureStep;
        rd->steps_ahead += 1;
    }
    for (;;) {
        double ahead = 0.0;
        for (uint32_t i = 0; i < rd->steps_ahead; ++i) ahead += rd->step_frames[i];
        if (rd->steps_ahead == 0) return target;
        const double before = target - ahead;  // on the line before the oldest step ahead
        if (rd->locked ? rd->position < rd->step_at[0] : before < rd->step_at[0]) return before;
        meetOldestStep(rd, window);  // passed already (a jump, or while not locked)
    }
}

// Jump: moves the reader to the target where it must, and returns how far the reader is behind
// it (positive: behind), or nothing when this render is silent (not locked yet, or an underrun).
std::optional<double> placeReader(re_reader* rd, double target, const ReadWindow& window,
                                  uint64_t written, double delayFrames) {
    const bool targetUsable = window.holds(target);
    double diff = 0.0;
    bool released = false;  // a hold just ended with the target's frames there
    if (rd->locked) {
        diff = target - rd->position;
        if (rd->hold && (targetUsable || std::fabs(diff) > kReLeadFrames)) {
            rd->hold = 0;
            released = targetUsable;
        }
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
    // A step the device's line has just taken (a stall, a new latency of the device) is met
    // at once with a cross-fade, rather than steered off over seconds, once it is beyond a
    // millisecond; smaller differences glide.
    const bool stepped = rd->present_stepped;
    const bool skipped = rd->present_skipped;
    const double jumpFrames = stepped || released ? kReLateQuantum : kReJumpFrames;
    rd->present_stepped = rd->present_skipped = 0;
    const bool jump = std::fabs(diff) > jumpFrames && !rd->hold;
    if (jump && stepped) rd->steps_met.fetch_add(1, std::memory_order_relaxed);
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
        // After frames the device played nothing of, there is no sound to fade from.
        rd->fade_left = skipped ? 0 : kReFadeFrames;
        rd->integrator = 0.0;
        diff = 0.0;
    }
    if (rd->fade_left > 0 &&
        (rd->fade_position < window.lowest || rd->fade_position + window.need > window.newest)) {
        rd->fade_left = 0;
    }
    rd->position_delay = delayFrames;
    return diff;
}

// The timed drift controller. For every output frame the target moves on by the device's period
// over the capture clock's, both read off lines fitted through their time stamps: that slope is
// the step the reader must take (feed-forward), so no integrator has to hunt for it, and
// outputs on one clock do not wander apart while their integrators settle. The distance left is
// closed in proportion, no faster than the coarse limit; without an integrator nothing winds
// up, so a stall is taken back without swinging past, and in steady state the correction is a
// few ppm around the device's own drift.
double steerTimed(re_reader* rd, double diff, double ratio) {
    rd->integrator = 0.0;
    const double devicePeriod = rd->present_locked ? rd->present_period : ratio / kReEngineRate;
    if (rd->snap_period > 0.0 && ratio > 0.0) {
        // The line's period as it stands: the target moves at it, so a feed averaged over
        // seconds lagged behind each change of it and left the proportional term to make up
        // the difference, hundreds of microseconds while a young line settles.
        rd->present_feed = std::clamp(devicePeriod / (rd->snap_period * ratio) - 1.0,
                                      -kReFeedForwardLimit, kReFeedForwardLimit);
    }
    const double feed = std::isnan(rd->present_feed) ? 0.0 : rd->present_feed;
    // The noisier the device's times, the more the line still carries, the slower the approach.
    const double fine = kReTimedFineGain / (1.0 + rd->present_noise / kReQuietNoiseSec);
    const double gain = std::fabs(diff) > kReFineFrames ? kReTimedCoarseGain : fine;
    return feed + std::clamp(diff * gain, -kReCoarseLimit, kReCoarseLimit);
}

// How many of `n` frames a timed reader can render from what has been captured, when its output
// may take fewer: a capture block that comes late (a busy machine) would otherwise leave the
// reader short and silence the output until the reader locks again. Waiting for the block
// costs nothing while the output still holds enough queued to last until it comes.
uint32_t framesReady(const re_reader* rd, const re_kernel* k, uint32_t n, double ratio, double W,
                     double presentSec, double nowSec) {
    if (!rd->host_timed || !rd->locked || !(presentSec > 0.0) || !(ratio > 0.0)) return n;
    const double step = ratio * kReLookAhead;
    const double usable = W - rd->position - k->half - 2;
    if (usable >= n * step) return n;
    const double ready = std::max(std::floor(usable / step), 0.0);
    const double heldAfterSec = presentSec + ready * ratio / kReEngineRate - nowSec;
    if (!(heldAfterSec >= kReWaitFloorSec)) return n;  // too little left to wait: an underrun
    return static_cast<uint32_t>(ready);
}

// The timed render behind both entry points; returns the frames rendered.
uint32_t renderTimed(re_engine* eng, int32_t slot, float* out, uint32_t n, double presentSec,
                     double nowSec, bool mayRenderFewer) {
    if (!validSlot(eng, slot)) {
        if (out && n) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(n));
        return n;
    }
    re_reader* rd = &eng->readers[slot];
    re_take_reset(rd);
    const double r = rd->base_ratio.load(std::memory_order_relaxed);
    updateEqualisers(rd, r);
    const re_kernel* k = rd->kernel.load(std::memory_order_acquire);
    const uint32_t asked = n;
    if (mayRenderFewer) {
        // Decided before anything else, so that a render that does not happen leaves no trace.
        const auto written =
            static_cast<double>(eng->frames_written.load(std::memory_order_acquire));
        n = framesReady(rd, k, n, r, written, presentSec, nowSec);
        if (n == 0) return 0;
    }

    double present = presentTime(rd, presentSec, n, r);
    if (present > 0.0 && present == presentSec) {
        present = smoothPresent(rd, present, n, r);
    } else {
        keepRateSeed(rd);
        rd->present_locked = 0;  // extrapolated or none: the line starts again at the next time
        rd->skipped_frames = 0.0;
    }
    if (!(present > 0.0) || !enterTimed(eng, rd, present, n)) {
        rd->last_present = 0.0;
        renderFree(eng, rd, out, n);
        return n;
    }

    const uint64_t w = eng->frames_written.load(std::memory_order_acquire);
    const double d = rd->delay_frames.load(std::memory_order_relaxed);
    const float g = rd->gain.load(std::memory_order_relaxed);
    const double W = static_cast<double>(w);
    const double need = n * r * kReLookAhead + k->half + 2;
    const ReadWindow window{std::max(W - kReRingFrames + k->half + 2, 1.0), need, W};

    // Lateness is wished for the frames asked: a capture that stays behind makes the output
    // later, as it would have without waiting; the wait only bridges a block that comes late.
    updateLateness(rd, present, nowSec, asked * r * kReLookAhead + k->half + 2, n * r);
    double captureStep = 0.0, target = targetFrame(rd, present, d);
    const bool stepSeen = rd->snap_discontinuities != rd->seen_discontinuities;
    if (stepSeen) {
        rd->seen_discontinuities = rd->snap_discontinuities;
        captureStep = captureStepFrames(rd, targetHostSec(rd, present, d));
        // Not measurable (no line before it): met at once.
        if (captureStep == 0.0) meetCaptureStep(rd, 0.0, window);
    }
    target = followCaptureSteps(rd, target, captureStep, rd->snap_step_frame, window);
    const std::optional<double> diff = placeReader(rd, target, window, w, d);
    if (!diff) {
        silence(rd, out, n);
        return n;
    }
    const double adj = steerTimed(rd, *diff, r);
    publishSteering(rd, *diff, adj);
    const double step = (1.0 + adj) * r;
    // The oldest capture step ahead is met at its frame, within this render where it falls in it.
    uint32_t before = n;
    if (rd->steps_ahead > 0 && rd->position + n * step > rd->step_at[0]) {
        before = static_cast<uint32_t>(std::clamp(std::ceil((rd->step_at[0] - rd->position) / step),
                                                  0.0, static_cast<double>(n)));
    }
    re_render_frames(eng, rd, k, out, before, step, g);
    if (before < n) {
        meetOldestStep(rd, window);
        re_render_frames(eng, rd, k, out + 2 * static_cast<size_t>(before), n - before, step, g);
    }
    rd->primed.store(1, std::memory_order_relaxed);
    rd->read_position.store(rd->position, std::memory_order_relaxed);
    return n;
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
    // A reader started again on the same device (its sink left and came back, or it stood still)
    // keeps the lateness the device needed, as it keeps its rate: grown back from 0 one
    // millisecond at a time, every step re-planned every other output's delay.
    if (rd->forget_rate.load(std::memory_order_acquire)) rd->late_applied = 0.0;
    rd->late_count = 0;
    rd->late_quiet = 0.0;
    rd->late_quiet_max = 0.0;
    rd->extrapolation_budget = 0.0;
    rd->step_from_period = std::numeric_limits<double>::quiet_NaN();
    keepRateSeed(rd);
    rd->hold = 0;
    rd->steps_ahead = 0;
    rd->present_locked = 0;
    rd->present_stepped = 0;
    rd->present_skipped = 0;
    rd->skipped_frames = 0.0;
    rd->present_feed = std::numeric_limits<double>::quiet_NaN();
    rd->late_frames.store(rd->late_applied, std::memory_order_relaxed);
    rd->mix_now[0] = rd->mix.ll.load(std::memory_order_relaxed);
    rd->mix_now[1] = rd->mix.rl.load(std::memory_order_relaxed);
    rd->mix_now[2] = rd->mix.lr.load(std::memory_order_relaxed);
    rd->mix_now[3] = rd->mix.rr.load(std::memory_order_relaxed);
    re_eq_clear_state(&rd->eq);
    re_eq_clear_state(&rd->master_eq);
}

void re_engine_note_output_skip(re_engine* eng, int32_t slot, double frames) {
    if (!validSlot(eng, slot) || !(frames > 0.0) || std::isinf(frames)) return;
    eng->readers[slot].skipped_frames += frames;
}

void re_engine_render(re_engine* eng, int32_t slot, float* out, uint32_t frames) {
    if (!validSlot(eng, slot)) {
        if (out && frames) std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return;
    }
    re_reader* rd = &eng->readers[slot];
    re_take_reset(rd);
    rd->skipped_frames = 0.0;
    renderFree(eng, rd, out, frames);
}

void re_engine_render_at_host(re_engine* eng, int32_t slot, float* out, uint32_t n,
                              double presentSec, double nowSec) {
    renderTimed(eng, slot, out, n, presentSec, nowSec, false);
}

void re_engine_render_at(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                         double presentSec) {
    if (!eng) return;
    renderTimed(eng, slot, out, frames, presentSec, re_engine_host_now_sec(eng), false);
}

uint32_t re_engine_render_ready_at_host(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                                        double presentSec, double nowSec) {
    return renderTimed(eng, slot, out, frames, presentSec, nowSec, true);
}

uint32_t re_engine_render_ready_at(re_engine* eng, int32_t slot, float* out, uint32_t frames,
                                   double presentSec) {
    if (!eng) return 0;
    return renderTimed(eng, slot, out, frames, presentSec, re_engine_host_now_sec(eng), true);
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

void re_engine_set_delay_covers_late(re_engine* eng, int32_t slot, bool on) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].delay_covers_late.store(on ? 1 : 0, std::memory_order_relaxed);
}

double re_engine_heard_delay_ms(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    const re_reader& rd = eng->readers[slot];
    return heardDelayFrames(&rd, rd.delay_frames.load(std::memory_order_relaxed),
                            rd.late_frames.load(std::memory_order_relaxed)) *
           1000.0 / kReEngineRate;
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

void re_engine_forget_device_rate(re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return;
    eng->readers[slot].forget_rate.store(1, std::memory_order_release);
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

double re_engine_read_position(const re_engine* eng, int32_t slot) {
    if (!validSlot(eng, slot)) return 0.0;
    return eng->readers[slot].read_position.load(std::memory_order_relaxed);
}

uint32_t re_engine_steps_met(const re_engine* eng, int32_t slot) {
    return validSlot(eng, slot) ? eng->readers[slot].steps_met.load(std::memory_order_relaxed) : 0;
}

bool re_engine_timed(const re_engine* eng, int32_t slot) {
    return validSlot(eng, slot) && eng->readers[slot].timed.load(std::memory_order_relaxed);
}

}  // namespace ondrel
