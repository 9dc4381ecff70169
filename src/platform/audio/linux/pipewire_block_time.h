#pragma once
// When the frames of a native PipeWire stream's block meet the device, from the graph clock
// the stream reports each cycle (pw_stream_get_time_n), not from when the callback ran: the
// cycle's start on the monotonic clock, the delay to the device in graph ticks, and what waits
// in the stream's own queue and resampler in the stream's frames. Real-time safe.

#include <cstdint>

namespace ondrel {

// One cycle's report, as the stream gives it.
struct PipeWireCycle {
    int64_t nowNs = 0;       // the cycle's start, monotonic clock
    int64_t delayTicks = 0;  // to (playback) or from (capture) the device, in graph ticks
    uint32_t rateNum = 0;    // a graph tick lasts rateNum / rateDenom seconds
    uint32_t rateDenom = 0;
    uint64_t queuedFrames = 0;    // handed to the stream, not yet taken by the graph
    uint64_t bufferedFrames = 0;  // held in the stream's resampler, stream frames
    uint64_t ticks = 0;           // the graph clock at the cycle's start, in graph ticks
};

// The device delay in ns (0 for a report without a rate).
int64_t pipewireDelayNs(const PipeWireCycle& cycle);

// Playback: when the first frame of the block handed over in this cycle is heard, on the
// monotonic clock. The frames already queued and those in the resampler play before it (with
// the part of a frame a resampler holds that the server leaves out of its report).
int64_t pipewireHeardNs(const PipeWireCycle& cycle, uint32_t streamRateHz);

// Capture: when the first frame of a block of `frames` taken in this cycle left the device. The
// block ends where the cycle starts, less the device delay and what the resampler still holds.
int64_t pipewireCapturedNs(const PipeWireCycle& cycle, uint32_t streamRateHz, uint32_t frames);

}  // namespace ondrel
