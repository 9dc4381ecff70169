#include "platform/audio/linux/pulse_quantum_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace ondrel {
namespace {

constexpr uint32_t kRate = 48000;
constexpr int64_t kStartNs = 5'000'000'000;

struct QuantumCase {
    const char* name;
    int64_t quantumFrames;  // the graph's block: reports show its starts only
    double stepNs;          // from stepAtSec on, every frame is heard this much later
    double stepAtSec;
    double settledWithinSec;  // after the step, the line is back within the bound this soon
};

// A stream on a graph that runs in quanta: a report taken at any moment shows the read index
// where the current quantum began, so it is late by up to a quantum and never early. Reports
// come every 50 ms (the stream asks for them that often).
TEST(PulseQuantumLineTest, FindsTheQuantaStartsFromReportsLateByUpToAQuantum) {
    const QuantumCase cases[] = {
        {"quanta of 1,024 frames", 1024, 0, 1e9, 0},
        {"quanta of 256 frames", 256, 0, 1e9, 0},
        {"a step 6 ms earlier starts the line again", 1024, -6e6, 4.0, 3.0},
        {"a step 8 ms later is taken once the older reports are gone", 1024, 8e6, 4.0, 4.0},
    };
    for (const QuantumCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        const double quantumNs = static_cast<double>(c.quantumFrames) * 1e9 / kRate;
        std::uniform_real_distribution<double> within(0.0, quantumNs);
        const auto heardNs = [&](double frame) {
            const double sec = frame / kRate;
            return static_cast<double>(kStartNs) + sec * 1e9 + (sec >= c.stepAtSec ? c.stepNs : 0);
        };
        PulseQuantumLine line;
        line.reset(kRate);
        double worstNs = 0;
        for (double sec = 0.0; sec < 12.0; sec += 0.05) {
            const double late = within(random);
            const double reportAtFrame = sec * kRate;
            const auto quantumStart = static_cast<int64_t>(
                std::floor(reportAtFrame / static_cast<double>(c.quantumFrames)) *
                static_cast<double>(c.quantumFrames));
            line.add(quantumStart,
                     static_cast<int64_t>(heardNs(static_cast<double>(quantumStart)) + late));
            // Once the reports span three seconds, and away from the step while it is followed.
            const double probe = reportAtFrame + 480;
            const double probeSec = probe / kRate;
            const bool settling = probeSec < 3.5 || (probeSec >= c.stepAtSec &&
                                                     probeSec < c.stepAtSec + c.settledWithinSec);
            if (settling) continue;
            int64_t ns = 0;
            ASSERT_TRUE(line.at(probe, ns));
            worstNs = std::max(worstNs, std::fabs(static_cast<double>(ns) - heardNs(probe)));
        }
        EXPECT_LT(worstNs, 2e6) << "the line strays from the quanta's starts";
        EXPECT_EQ(line.periodNs(), 1e9 / kRate);
    }
}

TEST(PulseQuantumLineTest, KnowsNothingBeforeItsFirstReport) {
    PulseQuantumLine line;
    line.reset(kRate);
    int64_t ns = 0;
    EXPECT_FALSE(line.at(0, ns));
    line.reset(0);
    line.add(0, kStartNs);
    EXPECT_FALSE(line.at(0, ns)) << "a stream without a rate takes no reports";
}

}  // namespace
}  // namespace ondrel
