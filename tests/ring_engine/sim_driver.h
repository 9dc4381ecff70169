#pragma once
// A small deterministic stand-in for the sound hardware: a capture device whose blocks arrive with
// host times, and output devices whose callbacks run at each device's true rate (nominal rate
// with drift), each through the engine's real device callbacks. Time is virtual: the host tick
// source follows the simulation, so nothing sleeps.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock/host_clock.h"
#include "ring_engine/hal_glue.h"
#include "ring_engine/ring_engine.h"

namespace ondrel::testkit {

// Virtual host time in ticks (ns), read by re_engine_render_at through hostTicks().
inline uint64_t gVirtualTicks = 1'000'000'000;
inline uint64_t virtualTicks() {
    return gVirtualTicks;
}

// Set around every device callback the driver makes (the allocation counter watches it).
inline bool gInCallback = false;

inline uint64_t secToTicks(double sec) {
    return static_cast<uint64_t>(std::llround(sec * 1e9));
}

struct SimOutput {
    int32_t slot = 0;
    double nominalRate = 48000.0;
    double ppm = 0.0;  // the device clock's error: +100 runs 100 ppm fast
    uint32_t bufferFrames = 512;
    double leadSec = 0.005;  // presentation time minus callback time
    bool timed = true;       // gives presentation times
    // Noise on the presentation times the device reports (uniform, ± this); what is heard
    // keeps the true time.
    double presentJitterSec = 0.0;
    // How far the reported presentation times are off at a moment (host seconds), beside the
    // noise: a platform's own line through its timing reports, say. None when empty.
    std::function<double(double)> presentErrorSec;
    uint32_t channels = 2;
    // The device goes on without the output for this many of its next buffers (a sound server
    // that ran a cycle without it): silence is heard, and its sample time counts them.
    uint32_t skipBuffers = 0;
    // Called after each buffer: interleaved output (channels per frame), frames, presentation
    // time of the first frame (host seconds; also for untimed devices, for measuring).
    std::function<void(const SimOutput&, const float*, uint32_t, double)> onBuffer;

    // Driver state.
    re_output_ctx ctx{};
    std::vector<float> buffer;
    uint64_t callbacks = 0;
    double startSec = 0.0;
    double trueRate() const { return nominalRate * (1.0 + ppm * 1e-6); }
    double nextSec() const { return startSec + callbacks * bufferFrames / trueRate(); }
};

class SimDriver {
  public:
    // source(frame) gives the stereo capture sample of capture frame `frame`.
    SimDriver(re_engine* eng, std::function<void(uint64_t, float*, float*)> source)
        : eng_(eng), source_(std::move(source)) {
        setHostTickSource(&virtualTicks);
        input_.eng = eng;
        captureBuffer_.resize(captureFrames_ * 2);
        outputs_.reserve(kReSlots);  // keeps references from addOutput valid
    }
    ~SimDriver() { setHostTickSource(nullptr); }

    double nowSec() const { return gVirtualTicks * 1e-9; }
    uint32_t captureFrames_ = 512;
    double captureJitterSec = 50e-6;  // scheduling noise on the capture host times
    // How long after its last frame was captured a block is handed over (a server that
    // delivers a monitor's frames in large quanta, or late).
    double captureDelaySec = 0.0;
    double capturePpm = 0.0;

    SimOutput& addOutput(SimOutput o) {
        o.ctx.eng = eng_;
        o.ctx.slot = o.slot;
        o.buffer.assign(static_cast<size_t>(o.bufferFrames) * o.channels, 0.0f);
        o.startSec = nowSec() + 0.001 * (outputs_.size() + 1);
        re_engine_set_base_ratio(eng_, o.slot, re_base_ratio_for_rate(o.nominalRate));
        re_engine_reset_reader(eng_, o.slot);
        outputs_.push_back(std::move(o));
        return outputs_.back();
    }
    std::vector<SimOutput>& outputs() { return outputs_; }
    // The capture stalls for `seconds` and goes on: its frames run on unbroken, each captured
    // that much later from now on.
    void stallCapture(double seconds) { captureStartSec_ += seconds; }

    void run(double seconds) {
        const double end = nowSec() + seconds;
        for (;;) {
            double next = captureEventSec();
            SimOutput* who = nullptr;
            for (SimOutput& o : outputs_) {
                if (o.nextSec() < next) {
                    next = o.nextSec();
                    who = &o;
                }
            }
            if (next > end) break;
            gVirtualTicks = secToTicks(next);
            if (who) {
                outputCallback(*who, next);
            } else {
                captureCallback();
            }
        }
        gVirtualTicks = secToTicks(end);
    }

  private:
    double captureStartSec_ = 1.0;
    double capturePeriodSec() const { return 1.0 / (48000.0 * (1.0 + capturePpm * 1e-6)); }
    double blockHostSec(uint64_t block) const {
        return captureStartSec_ + block * captureFrames_ * capturePeriodSec();
    }
    // A block is handed over once its last frame has been captured.
    double captureEventSec() const { return blockHostSec(blocks_ + 1) + 0.0002 + captureDelaySec; }

    double jitter(double amplitudeSec) {
        lcg_ = lcg_ * 6364136223846793005ull + 1442695040888963407ull;
        const double u = static_cast<double>(lcg_ >> 11) * (1.0 / 9007199254740992.0);
        return (u * 2.0 - 1.0) * amplitudeSec;
    }

    void captureCallback() {
        captureBuffer_.resize(captureFrames_ * 2);  // the test may have changed the block
        const uint64_t first = blocks_ * captureFrames_;
        for (uint32_t i = 0; i < captureFrames_; ++i) {
            source_(first + i, &captureBuffer_[2 * i], &captureBuffer_[2 * i + 1]);
        }
        AudioBuffer b{2, captureFrames_ * 8, captureBuffer_.data()};
        AudioBufferList list{1, &b};
        AudioTimeStamp t{};
        t.sampleTime = static_cast<double>(first);
        t.hostTime = secToTicks(blockHostSec(blocks_) + jitter(captureJitterSec));
        t.flags = kTimeStampSampleTimeValid | kTimeStampHostTimeValid;
        AudioTimeStamp delivered{};
        delivered.hostTime = gVirtualTicks;
        delivered.flags = kTimeStampHostTimeValid;
        gInCallback = true;
        re_input_ioproc(2, &delivered, &list, &t, nullptr, nullptr, &input_);
        gInCallback = false;
        ++blocks_;
    }

    void outputCallback(SimOutput& o, double atSec) {
        const double presentSec = atSec + o.leadSec;
        if (o.skipBuffers > 0) {
            --o.skipBuffers;
            std::fill(o.buffer.begin(), o.buffer.end(), 0.0f);
            ++o.callbacks;
            if (o.onBuffer) o.onBuffer(o, o.buffer.data(), o.bufferFrames, presentSec);
            return;
        }
        AudioBuffer b{o.channels, static_cast<uint32_t>(o.buffer.size() * 4), o.buffer.data()};
        AudioBufferList list{1, &b};
        AudioTimeStamp t{};
        t.sampleTime = static_cast<double>(o.callbacks) * o.bufferFrames;
        const double error = o.presentErrorSec ? o.presentErrorSec(atSec) : 0.0;
        t.hostTime = secToTicks(presentSec + error +
                                (o.presentJitterSec > 0 ? jitter(o.presentJitterSec) : 0.0));
        t.flags = kTimeStampSampleTimeValid | (o.timed ? kTimeStampHostTimeValid : 0);
        gInCallback = true;
        re_output_ioproc(3, nullptr, nullptr, nullptr, &list, &t, &o.ctx);
        gInCallback = false;
        ++o.callbacks;
        if (o.onBuffer) o.onBuffer(o, o.buffer.data(), o.bufferFrames, presentSec);
    }

    re_engine* eng_;
    std::function<void(uint64_t, float*, float*)> source_;
    re_input_ctx input_{};
    std::vector<float> captureBuffer_;
    std::vector<SimOutput> outputs_;
    uint64_t blocks_ = 0;
    uint64_t lcg_ = 0x853c49e6748fea9bull;
};

}  // namespace ondrel::testkit
