// How much later than its report the RAOP sink is heard, at the graph rates PipeWire runs.

#include "core/airplay/airplay_sink_timing.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(AirPlaySinkTiming, TheSinksShortReportFollowsTheGraphsRate) {
    struct Case {
        double graphRateHz;
        double beyondMs;  // worked out by hand: 11,025 frames at 44.1 kHz less 11,025 ticks
    };
    const Case cases[] = {
        // The usual graph: 250 ms counted as 229.69, and 5.31 + 3.9 of the pairing and output.
        {48000, 29.52},
        // A 44.1 kHz graph counts the sink's frames right: only the pairing and the receiver.
        {44100, 9.21},
        // 250 ms counted as 114.84 at 96 kHz, 125.0 at 88.2 and 344.53 at 32.
        {96000, 144.37},
        {88200, 134.21},
        {32000, -85.32},
        // Not known yet: the usual graph.
        {0, 29.52},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(airplaySinkBeyondReportMs(c.graphRateHz), c.beyondMs, 0.01) << c.graphRateHz;
    }
}

}  // namespace
}  // namespace ondrel
