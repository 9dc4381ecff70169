#include "core/airplay/airplay_sink_timing.h"

namespace ondrel {

namespace {

// The sink's own format and packets, and its latency as the receivers at hand answer it.
constexpr double kSinkRateHz = 44100;
constexpr double kSinkLatencyFrames = 11025;
constexpr double kPacketFrames = 352;
constexpr double kReceiverOutputMs = 3.9;

}  // namespace

double airplaySinkBeyondReportMs(const GraphClock& given) {
    const GraphClock clock = given.rateHz > 0 ? given : GraphClock{};
    const double reportShortMs =
        1000 * (kSinkLatencyFrames / kSinkRateHz - kSinkLatencyFrames / clock.rateHz);
    const double halfPeriodFrames = clock.periodTicks * kSinkRateHz / clock.rateHz / 2;
    const double pairingMs = 1000 * (kPacketFrames - halfPeriodFrames) / kSinkRateHz;
    return reportShortMs + pairingMs + kReceiverOutputMs;
}

}  // namespace ondrel
