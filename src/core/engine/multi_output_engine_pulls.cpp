// The network senders' pulls with their pump timelines, and the engine's read-only queries.

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/multi_output_engine.h"
#include "ring_engine/ring_engine.h"

namespace ondrel {

namespace {

// A pump further than this from its timeline starts a new one.
constexpr double kPumpSlackSec = 0.5;

uint32_t toFrameCount(double frames) {
    if (!(frames > 0)) return 0;
    return frames >= static_cast<double>(std::numeric_limits<uint32_t>::max())
               ? std::numeric_limits<uint32_t>::max()
               : static_cast<uint32_t>(frames);
}

}  // namespace

void MultiOutputEngine::prepareNetworkSlot(int slot, double rateHz) {
    if (!validSlot(slot) || !(rateHz > 0) || !std::isfinite(rateHz)) return;
    {
        std::lock_guard lock(pumpLock_);
        pumpTimelines_[slot] = PumpTimeline{rateHz, std::nullopt, 0};
    }
    applyRate(slot, rateHz);
}

void MultiOutputEngine::renderNetworkSlot(int slot, float* into, uint32_t frames) {
    if (!validSlot(slot) || !into) return;
    const double now = re_engine_host_now_sec(eng_);
    double due = now;
    {
        std::lock_guard lock(pumpLock_);
        PumpTimeline& timeline = pumpTimelines_[slot];
        if (!timeline.anchor) {
            timeline.anchor = now;
            timeline.rendered = frames;
        } else {
            due = *timeline.anchor + timeline.rendered / timeline.rate;
            if (std::fabs(due - now) <= kPumpSlackSec) {
                timeline.rendered += frames;
            } else {
                // The pump stalled or ran ahead: start a new timeline at now.
                timeline.anchor = now;
                timeline.rendered = frames;
                due = now;
            }
        }
    }
    re_engine_render_at_host(eng_, slot, into, frames, due, now);
}

MultiOutputEngine::PumpTimeline MultiOutputEngine::pumpTimeline(int slot) const {
    if (!validSlot(slot)) return {};
    std::lock_guard lock(pumpLock_);
    return pumpTimelines_[slot];
}

MultiOutputEngine::Telemetry MultiOutputEngine::telemetry(int slot) const {
    if (!validSlot(slot)) return {};
    return {re_engine_ppm(eng_, slot), re_engine_fill_err_ms(eng_, slot),
            re_engine_primed(eng_, slot) && !readerStalled_[slot], reprimes_[slot],
            static_cast<int>(re_engine_steps_met(eng_, slot))};
}

double MultiOutputEngine::lateMs(int slot) const {
    return validSlot(slot) ? re_engine_late_ms(eng_, slot) : 0.0;
}

std::optional<double> MultiOutputEngine::presentationLeadSeconds(int slot) const {
    if (!validSlot(slot) || !running_ || !re_engine_timed(eng_, slot)) return std::nullopt;
    return re_engine_heard_delay_ms(eng_, slot) / 1000.0 + kReLeadFrames / kReEngineRate;
}

uint64_t MultiOutputEngine::framesWritten() const {
    return re_engine_frames_written(eng_);
}

std::optional<double> MultiOutputEngine::hostSeconds(double ofFrame) const {
    const double seconds = re_engine_frame_host_sec(eng_, ofFrame);
    if (seconds < 0 || std::isnan(seconds)) return std::nullopt;
    return seconds;
}

MultiOutputEngine::RecentSamples MultiOutputEngine::recentSamples(int count) const {
    RecentSamples result;
    // More than the ring holds is never there; the bound also keeps a wild count from
    // allocating without limit.
    const uint32_t n =
        count < 1 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(count), kReRingFrames);
    result.samples.assign(n, 0.0f);
    const uint64_t written = framesWritten();
    if (n > 0) re_engine_recent(eng_, result.samples.data(), n, 0);
    result.firstFrame = written >= n ? written - n : 0;
    return result;
}

void MultiOutputEngine::fillRecentSamples(std::span<float> buffer, double delaySeconds) const {
    if (!running_) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    if (buffer.empty()) return;
    const double delay = std::isnan(delaySeconds) ? 0.0 : std::max(delaySeconds, 0.0);
    re_engine_recent(eng_, buffer.data(), toFrameCount(static_cast<double>(buffer.size())),
                     toFrameCount(std::trunc(delay * kReEngineRate)));
}

void MultiOutputEngine::fillCaptureEnvelope(std::span<float> buffer, double spanSeconds) const {
    if (!running_ || buffer.empty() || !(spanSeconds > 0) || !std::isfinite(spanSeconds)) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        return;
    }
    const double bucket =
        std::max(1.0, std::round(spanSeconds * kReEngineRate / static_cast<double>(buffer.size())));
    re_engine_envelope(eng_, buffer.data(), toFrameCount(static_cast<double>(buffer.size())),
                       toFrameCount(bucket));
}

double MultiOutputEngine::outputRate(int slot) const {
    if (!validSlot(slot) || !(nominalRates_[slot] > 0)) return kReEngineRate;
    return std::clamp(nominalRates_[slot], 44100.0, 96000.0);
}

}  // namespace ondrel
