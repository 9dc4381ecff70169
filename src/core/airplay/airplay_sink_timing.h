#pragma once
// How much later than the latency it reports PipeWire's RAOP sink is heard, for the rate of the
// graph the sink runs in (see README: AirPlay on Linux, Timing).

namespace ondrel {

// What the sink adds beyond the latency it reports, in ms:
// - it states its latency as the receiver's frames (44.1 kHz) where the graph counts its own
//   ticks, so the report falls short by those frames at 44.1 kHz less as many graph ticks;
// - its once-a-second sync packet pairs the first frame of the packet going out with the clock
//   read as it goes, a frame that reached the sink a packet less half a graph period earlier
//   on average: 5.3 ms at the 256-frame period the sink asks for. With the period forced
//   longer the receiver was heard later rather than earlier, so no other period is counted;
// - the receiver's own output, measured against shairport-sync and not taken apart.
// A rate of 0 (not known yet) counts as PipeWire's usual 48 kHz.
double airplaySinkBeyondReportMs(double graphRateHz);

}  // namespace ondrel
