#include "platform/audio/linux/pipewire_block_time.h"

namespace ondrel {

namespace {

int64_t framesNs(uint64_t frames, uint32_t rateHz) {
    if (rateHz == 0) return 0;
    return static_cast<int64_t>(static_cast<double>(frames) * 1e9 / rateHz);
}

}  // namespace

int64_t pipewireDelayNs(const PipeWireCycle& cycle) {
    if (cycle.rateDenom == 0) return 0;
    return static_cast<int64_t>(static_cast<double>(cycle.delayTicks) * 1e9 * cycle.rateNum /
                                cycle.rateDenom);
}

int64_t pipewireHeardNs(const PipeWireCycle& cycle, uint32_t streamRateHz) {
    return cycle.nowNs + pipewireDelayNs(cycle) +
           framesNs(cycle.queuedFrames + cycle.bufferedFrames, streamRateHz);
}

int64_t pipewireCapturedNs(const PipeWireCycle& cycle, uint32_t streamRateHz, uint32_t frames) {
    return cycle.nowNs - pipewireDelayNs(cycle) -
           framesNs(static_cast<uint64_t>(frames) + cycle.bufferedFrames, streamRateHz);
}

}  // namespace ondrel
