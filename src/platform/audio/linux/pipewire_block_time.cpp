#include "platform/audio/linux/pipewire_block_time.h"

namespace ondrel {

namespace {

int64_t framesNs(double frames, uint32_t rateHz) {
    if (rateHz == 0) return 0;
    return static_cast<int64_t>(frames * 1e9 / rateHz);
}

// A playback stream at another rate than the graph's is heard later than the frames its
// resampler reports by the part of a frame the resampler still holds past its filter's delay,
// which the server does not count: measured through the server's graph at 0.60 to 0.92 of the
// stream's frames from 22.05 to 96 kHz (0.62 at 44.1 kHz, where a 44.1 kHz output stood 14 µs
// behind the 48 kHz ones); the middle of them is taken.
constexpr double kUnreportedResamplerFrames = 0.65;

bool resampled(const PipeWireCycle& cycle, uint32_t streamRateHz) {
    return cycle.rateNum == 1 && cycle.rateDenom != 0 && cycle.rateDenom != streamRateHz;
}

}  // namespace

int64_t pipewireDelayNs(const PipeWireCycle& cycle) {
    if (cycle.rateDenom == 0) return 0;
    return static_cast<int64_t>(static_cast<double>(cycle.delayTicks) * 1e9 * cycle.rateNum /
                                cycle.rateDenom);
}

int64_t pipewireHeardNs(const PipeWireCycle& cycle, uint32_t streamRateHz) {
    const double resamplerFrames =
        static_cast<double>(cycle.bufferedFrames) +
        (resampled(cycle, streamRateHz) ? kUnreportedResamplerFrames : 0.0);
    return cycle.nowNs + pipewireDelayNs(cycle) +
           framesNs(static_cast<double>(cycle.queuedFrames) + resamplerFrames, streamRateHz);
}

int64_t pipewireCapturedNs(const PipeWireCycle& cycle, uint32_t streamRateHz, uint32_t frames) {
    return cycle.nowNs - pipewireDelayNs(cycle) -
           framesNs(static_cast<double>(frames) + static_cast<double>(cycle.bufferedFrames),
                    streamRateHz);
}

}  // namespace ondrel
