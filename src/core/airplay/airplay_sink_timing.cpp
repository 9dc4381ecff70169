#include "core/airplay/airplay_sink_timing.h"

namespace ondrel {

namespace {

// The sink's own rate and the latency it asks the receivers at hand for, in its frames.
constexpr double kSinkRateHz = 44100;
constexpr double kSinkLatencyFrames = 11025;
constexpr double kUsualGraphRateHz = 48000;
// The sync packet's pairing at the sink's own period (352 frames less half of 256 ticks at
// 48 kHz), and the receiver's output.
constexpr double kPairingMs = 5.31;
constexpr double kReceiverOutputMs = 3.9;

}  // namespace

double airplaySinkBeyondReportMs(double graphRateHz) {
    const double rateHz = graphRateHz > 0 ? graphRateHz : kUsualGraphRateHz;
    const double reportShortMs =
        1000 * (kSinkLatencyFrames / kSinkRateHz - kSinkLatencyFrames / rateHz);
    return reportShortMs + kPairingMs + kReceiverOutputMs;
}

}  // namespace ondrel
