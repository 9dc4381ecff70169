#pragma once
// How much later than the latency it reports PipeWire's RAOP sink is heard, for the graph clock
// the sink runs on (see README: AirPlay on Linux, Timing).

namespace ondrel {

// The clock of the PipeWire graph that drives a sink: its rate and its period, in ticks.
struct GraphClock {
    double rateHz = 48000;
    double periodTicks = 256;

    bool operator==(const GraphClock&) const = default;
};

// What the sink adds beyond the latency it reports, in ms:
// - it states its latency as the receiver's frames (44.1 kHz) where the graph counts its own
//   ticks, so the report falls short by those frames at 44.1 kHz less the same count of ticks;
// - its once-a-second sync packet pairs the first frame of the packet going out with the clock
//   read as it goes, and that frame reached the sink a packet less half a graph period (as
//   the receiver's frames) earlier on average;
// - the receiver's own output, measured against shairport-sync and not taken apart.
// A clock without a rate (not known yet) counts as the usual one.
double airplaySinkBeyondReportMs(const GraphClock& clock);

}  // namespace ondrel
