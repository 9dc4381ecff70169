// The microphone method's settling: stamps put two recordings on one time line, and the
// measurement ends the run as done, not heard, room or too far.

#include "core/calibration/stamped_measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "remotekit/acoustic/remote_timing.h"

namespace ondrel::DelayCalibration {
namespace {

constexpr double kRate = 48000;

// A recording that opened `windowAfterSweepSec` after the sweep was presented and hears it
// `pathSec` after that presentation, over noise at `noise` amplitude.
std::vector<float> recordingOf(const Chirp& sweep, double windowAfterSweepSec, double pathSec,
                               float noise, uint32_t seed) {
    std::vector<float> samples(static_cast<size_t>(1.5 * kRate));
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0, noise);
    for (float& s : samples) s = noise > 0 ? gauss(random) : 0;
    const auto at = static_cast<long>(std::lround((pathSec - windowAfterSweepSec) * kRate));
    for (size_t i = 0; i < sweep.samples().size(); ++i) {
        const long index = at + static_cast<long>(i);
        if (index >= 0 && index < static_cast<long>(samples.size())) {
            samples[static_cast<size_t>(index)] += 0.5f * sweep.samples()[i];
        }
    }
    return samples;
}

uint64_t ticks(double sec) {
    return static_cast<uint64_t>(std::llround(sec * 1e9));
}

TEST(StampedMeasurement, StampsCancelWhereEachWindowOpened) {
    const Chirp sweep = RemoteTiming::sound(kRate);
    struct Case {
        double refWindowAfterSec, refPathSec, outWindowAfterSec, outPathSec;
        float noise;
    };
    // Windows open up to a block either side of the sweep; the output is later, level or earlier.
    const std::vector<Case> cases = {
        {0.0, 0.050, 0.0, 0.170, 0.0f},
        {-0.010, 0.050, 0.007, 0.170, 0.01f},
        {0.012, 0.080, -0.019, 0.080, 0.02f},
        {-0.020, 0.100, 0.020, 0.095, 0.05f},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        const std::vector<float> ref =
            recordingOf(sweep, c.refWindowAfterSec, c.refPathSec, c.noise, seed++);
        const std::vector<float> out =
            recordingOf(sweep, c.outWindowAfterSec, c.outPathSec, c.noise, seed++);
        const double refSweep = 2000, outSweep = 2003.25;
        const StampedRecording reference{ref, ticks(refSweep + c.refWindowAfterSec),
                                         ticks(refSweep)};
        const StampedRecording output{out, ticks(outSweep + c.outWindowAfterSec), ticks(outSweep)};
        const auto measured = stampedRelativeLatency(sweep, reference, output, kRate);
        ASSERT_TRUE(measured.has_value()) << c.outPathSec;
        EXPECT_NEAR(measured->latencyMs, (c.outPathSec - c.refPathSec) * 1000, 0.5)
            << "windows " << c.refWindowAfterSec << " and " << c.outWindowAfterSec;
        EXPECT_TRUE(measured->trusted);
    }
    const std::vector<float> silence(static_cast<size_t>(1.5 * kRate), 0.0f);
    const std::vector<float> ref = recordingOf(sweep, 0, 0.05, 0, 9);
    EXPECT_FALSE(stampedRelativeLatency(sweep, {ref, 1, 1}, {silence, 1, 1}, kRate).has_value());
}

TEST(StampedMeasurement, SettleEndsTheRunByRangeTrustAndSpread) {
    using Outcome = Settled::Outcome;
    struct Case {
        std::optional<Measurement> measurement;
        double value;
        Settled expected;
    };
    const Measurement clean{120, 2, true};
    const Measurement weak{120, 3, false};      // untrusted, yet not smeared
    const Measurement smeared{120, 12, false};  // reflections spread it out
    const std::vector<Case> cases = {
        {std::nullopt, 0, {Outcome::notHeard, 0}},
        {clean, 120, {Outcome::done, 120}},
        {clean, 0, {Outcome::done, 0}},
        {clean, 1500, {Outcome::done, 1500}},
        {clean, 1500.5, {Outcome::tooFar, 1500.5}},
        {clean, -0.4, {Outcome::done, 0}},  // an output as early as the reference
        {clean, -19.9, {Outcome::done, 0}},
        {clean, -20, {Outcome::tooFar, -20}},
        {clean, -35, {Outcome::tooFar, -35}},
        {weak, 120, {Outcome::notHeard, 0}},
        {Measurement{120, 8, false}, 120, {Outcome::notHeard, 0}},
        {smeared, 120, {Outcome::heardTheRoom, 0}},
        {smeared, 4000, {Outcome::tooFar, 4000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settle(c.measurement, c.value, plausible), c.expected) << c.value;
    }
    EXPECT_EQ(settle(clean, -400, plausibleResidual), (Settled{Outcome::done, -400}));
}

}  // namespace
}  // namespace ondrel::DelayCalibration
