// How much later than its report the RAOP sink is heard, at the graph clocks PipeWire runs.

#include "core/airplay/airplay_sink_timing.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

struct ClockCase {
    double rateHz;
    double periodTicks;
    double beyondMs;  // worked out by hand from the sink's 11,025-frame, 352-frame packets
};

TEST(AirPlaySinkTiming, TheSinksShortReportAndItsPairingFollowTheGraphsClock) {
    const ClockCase cases[] = {
        // The usual graph, at the period the sink asks for: 20.31 + 5.31 + 3.9.
        {48000, 256, 29.53},
        // A 44.1 kHz graph counts the sink's frames right: only the pairing and the receiver.
        {44100, 256, 8.98},
        {44100, 1024, 0.27},
        // A 96 kHz graph counts the 250 ms as 114.8: 135.16 + 6.65 + 3.9.
        {96000, 256, 145.71},
        // A longer period brings more of the packet in the cycle that sends it.
        {48000, 1024, 21.53},
        {48000, 128, 30.86},
        // Not known yet: the usual graph.
        {0, 0, 29.53},
    };
    for (const ClockCase& c : cases) {
        EXPECT_NEAR(airplaySinkBeyondReportMs({c.rateHz, c.periodTicks}), c.beyondMs, 0.01)
            << c.rateHz << " Hz, " << c.periodTicks << " ticks";
    }
}

}  // namespace
}  // namespace ondrel
