// The capture clock: a second-order delay-locked loop that turns the capture callbacks' jittery
// host times into a straight line (anchor frame, anchor host time, period) over capture frame
// numbers, published to every reader under a sequence counter.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/clock/host_clock.h"
#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"

namespace ondrel {

double re_host_tick_seconds() {
    return kHostTickSeconds;
}

namespace {

constexpr double kReOnTimeFrames = 48.0;
// Per block: about a second's average at the blocks an input gathers (tens of ms).
constexpr double kReDeliveryLagWeight = 0.05;

void publish(re_clock& c, double frame, double hostSec, uint32_t block) {
    const uint32_t s = c.seq.load(std::memory_order_relaxed);
    c.seq.store(s + 1, std::memory_order_release);
    // Keeps the field stores below from becoming visible before the odd count.
    std::atomic_thread_fence(std::memory_order_release);
    c.pub_frame.store(frame, std::memory_order_relaxed);
    c.pub_host.store(hostSec, std::memory_order_relaxed);
    c.pub_period.store(c.period, std::memory_order_relaxed);
    c.pub_block.store(block, std::memory_order_relaxed);
    c.pub_valid.store(1, std::memory_order_relaxed);
    c.pub_discontinuities.store(c.discontinuities, std::memory_order_relaxed);
    c.pub_step_frame.store(c.step_frame, std::memory_order_relaxed);
    c.seq.store(s + 2, std::memory_order_release);
}

// A run of stray times ended without lasting: the line held through it.
void ignoreStrays(re_clock& c) {
    c.strays_ignored += 1;
    c.pub_strays_ignored.store(c.strays_ignored, std::memory_order_relaxed);
}

}  // namespace

void re_engine_note_capture(re_engine* eng, uint64_t frame, uint32_t count, double hostSec,
                            double sampleTime) {
    if (!eng) return;
    if (!(hostSec > 0.0) || count == 0) return;  // also refuses a NaN host time
    re_clock& c = eng->clock;
    const double F = static_cast<double>(frame);
    const double n = static_cast<double>(count);
    const double dt = F - c.anchor_frame;
    const bool reanchorDue = !c.locked || dt <= 0.0 || dt > kReReanchorFrames;

    bool track = false;          // step 5: predict and filter
    bool discontinuity = false;  // step 7: count, then re-anchor
    if (sampleTime >= 0.0 && !reanchorDue) {
        // The device skipped or repeated samples: the line no longer holds.
        discontinuity =
            c.expected_sample_time >= 0.0 && std::fabs(sampleTime - c.expected_sample_time) > 0.5;
        c.expected_sample_time = sampleTime + n;
        track = !discontinuity;
    } else {
        c.expected_sample_time = sampleTime >= 0.0 ? sampleTime + n : -1.0;
        if (!reanchorDue) {
            track = true;
        } else if (c.locked) {
            discontinuity = true;
        } else {
            // First block since creation or reset: anchor without counting a discontinuity.
            c.period = 1.0 / kReEngineRate;
        }
    }

    double publishHost = hostSec;
    double anchorHost = hostSec;  // where a re-anchor puts the line
    double stepFrame = F;         // and from which frame on
    if (track) {
        const double predicted = c.anchor_host + dt * c.period;
        const double e = hostSec - predicted;  // positive: the block came later than predicted
        if (std::fabs(e) > kReReanchorSec && sampleTime >= 0.0) {
            // Unbroken frames stamped far off the line: a step only once the run lasts.
            const bool agrees = c.stray_blocks > 0 &&
                                std::fabs(e - c.stray_error / c.stray_blocks) <= kReStrayAgreeSec;
            if (!agrees && c.stray_blocks > 0) ignoreStrays(c);
            if (!agrees) c.stray_first_frame = F;
            c.stray_blocks = agrees ? c.stray_blocks + 1 : 1;
            c.stray_error = agrees ? c.stray_error + e : e;
            c.stray_frames = agrees ? c.stray_frames + n : n;
            if (c.stray_blocks >= kReStrayBlocks && c.stray_frames >= kReStrayFrames) {
                anchorHost = predicted + c.stray_error / c.stray_blocks;
                stepFrame = c.stray_first_frame;
                discontinuity = true;
                track = false;
            } else {
                // The line holds through the run, carried on to this block.
                c.anchor_frame = F;
                c.anchor_host = predicted;
                publish(c, F, predicted, count);
                return;
            }
        } else if (std::fabs(e) > kReReanchorSec) {
            discontinuity = true;
            track = false;
        } else {
            if (c.stray_blocks > 0) ignoreStrays(c);
            c.stray_blocks = 0;
            const double omega = std::numbers::pi * dt * c.period;  // 2π × 0.5 Hz × elapsed
            c.anchor_frame = F;
            c.anchor_host = predicted + std::numbers::sqrt2 * omega * e;
            c.period = std::clamp(c.period + e * omega * omega / dt, kRePeriodMin, kRePeriodMax);
            publishHost = c.anchor_host;
        }
    }
    if (!track) {
        c.stray_blocks = 0;
        if (discontinuity) {
            c.discontinuities += 1;
            c.step_frame = stepFrame;
        }
        c.locked = 1;
        c.anchor_frame = F;
        c.anchor_host = anchorHost;
        publishHost = anchorHost;
    }
    publish(c, F, publishHost, count);
}

void re_engine_note_capture_delivered(re_engine* eng, uint64_t frame, uint32_t count,
                                      double hostSec, double sampleTime, double deliveredSec) {
    re_engine_note_capture(eng, frame, count, hostSec, sampleTime);
    if (!eng || !(hostSec > 0.0) || count == 0 || !(deliveredSec > 0.0)) return;
    re_clock& c = eng->clock;
    // A block that comes within a millisecond of its last frame counts as on time.
    const double lateFrames =
        (deliveredSec - hostSec) * kReEngineRate - static_cast<double>(count) - kReOnTimeFrames;
    const double lag = std::clamp(lateFrames, 0.0, kReEngineRate);
    c.delivery_lag += kReDeliveryLagWeight * (lag - c.delivery_lag);
    c.pub_delivery_lag.store(c.delivery_lag, std::memory_order_relaxed);
}

double re_engine_frame_host_sec(const re_engine* eng, double frame) {
    const re_clock& c = eng->clock;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint32_t s1 = c.seq.load(std::memory_order_acquire);
        if (s1 & 1u) continue;
        const uint8_t valid = c.pub_valid.load(std::memory_order_relaxed);
        const double pf = c.pub_frame.load(std::memory_order_relaxed);
        const double ph = c.pub_host.load(std::memory_order_relaxed);
        const double pp = c.pub_period.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint32_t s2 = c.seq.load(std::memory_order_acquire);
        if (s1 != s2) continue;
        if (!valid) return -1.0;
        return ph + (frame - pf) * pp;
    }
    return -1.0;
}

double re_engine_host_ticks_to_sec(const re_engine* eng, uint64_t ticks) {
    return static_cast<double>(ticks) * eng->clock.tick_seconds;
}

double re_engine_host_now_sec(const re_engine* eng) {
    return static_cast<double>(hostTicks()) * eng->clock.tick_seconds;
}

}  // namespace ondrel
