#include "remotekit/acoustic/remote_timing.h"

#include <gtest/gtest.h>

#include <limits>

#include "remotekit/acoustic/loopback.h"

namespace ondrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
using Opt = std::optional<double>;

TEST(RemoteTiming, TrainsOfSweeps) {
    EXPECT_EQ(RemoteTiming::starts(48000), (std::vector<std::int64_t>{0, 72000, 144000}));
    EXPECT_EQ(RemoteTiming::starts(0, 48000), (std::vector<std::int64_t>{0}));
    EXPECT_EQ(RemoteTiming::starts(3, 44100), (std::vector<std::int64_t>{0, 66150, 132300}));
    EXPECT_EQ(RemoteTiming::starts(2, 44100.3), (std::vector<std::int64_t>{0, 66150}));

    const Chirp chirp = RemoteTiming::sound(48000);
    EXPECT_EQ(chirp.samples().size(), 14400u);
    EXPECT_EQ(RemoteTiming::train(chirp, 1), chirp.samples());
    const auto three = RemoteTiming::train(chirp);
    ASSERT_EQ(three.size(), 158400u);
    for (std::size_t start : {0u, 72000u, 144000u})
        for (std::size_t i : {1000u, 7000u})
            EXPECT_EQ(three[start + i], chirp.samples()[i]) << start;
    EXPECT_EQ(three[20000], 0.0f);
}

TEST(RemoteTiming, WindowAndLateness) {
    const auto w = RemoteTiming::window(100, 250);
    EXPECT_DOUBLE_EQ(w.fromMac, 99.75);
    EXPECT_DOUBLE_EQ(w.toMac, 101.25);

    const std::vector<Opt> arrivals{1.5, std::nullopt, 3.25, nan, inf, 2.0};
    const std::vector<Opt> presents{1.25, 2.0, std::nullopt, 1.0, 1.0, -inf};
    const auto late = RemoteTiming::lateness(arrivals, presents);
    ASSERT_EQ(late.size(), arrivals.size());
    EXPECT_EQ(late[0], Opt(250));
    for (std::size_t i = 1; i < late.size(); ++i) EXPECT_FALSE(late[i]) << i;
    EXPECT_EQ(RemoteTiming::lateness(std::vector<Opt>{1.5, 2.5}, std::vector<Opt>{1.0}),
              (std::vector<Opt>{500.0, std::nullopt}));
}

TEST(RemoteTiming, AgreementOfSeveralValues) {
    const struct {
        std::vector<Opt> values;
        Opt want;
    } rows[] = {
        {{10, 11, 30}, 10.5},
        {{10, std::nullopt}, std::nullopt},
        {{10, 30}, std::nullopt},
        {{10, 16}, 13},
        {{10, 22}, 16},
        {{10, 23}, std::nullopt},
        {{12, std::nullopt, 14, 13, 40}, 13},
        {{}, std::nullopt},
        {{10, nan, 11, inf}, 10.5},
    };
    for (auto& r : rows) EXPECT_EQ(RemoteTiming::agreed(r.values, 6), r.want);
}

TEST(RemoteTiming, MicrophoneConstantLatencyAndDistance) {
    EXPECT_EQ(RemoteTiming::micConstant(42, 12), 30);
    EXPECT_EQ(RemoteTiming::deviceLatency(80, 30), 50);
    const struct {
        double lateness, mic, device;
        Opt metres;
    } rows[] = {
        {20, 5, 5, 3.43},          {10, 5, 5, std::nullopt},    {10.5, 5, 5, 0.3},
        {110, 5, 5, 15},           {5, 5, 5.1, std::nullopt},   {nan, 5, 5, std::nullopt},
        {inf, 5, 5, std::nullopt}, {20, -inf, 5, std::nullopt},
    };
    for (auto& r : rows) {
        const auto d = RemoteTiming::distance(r.lateness, r.mic, r.device);
        ASSERT_EQ(d.has_value(), r.metres.has_value()) << r.lateness;
        if (d) {
            EXPECT_NEAR(*d, *r.metres, 1e-12);
        }
    }
}

// Stopping early needs a strength of 21 and the whole sweep plus 50 ms recorded.
TEST(RemoteTiming, EarlyDetection) {
    const Chirp chirp = RemoteTiming::sound(48000);
    const double sweepSec = 0.3;
    const struct {
        const char* what;
        double endBeforeSec;  // how long before the recording's end the sweep ends
        double snrDb;
        bool found;
    } rows[] = {
        {"clear, 60 ms recorded after the sweep", 0.060, 20, true},
        {"clear, only 40 ms after", 0.040, 20, false},
        {"found but not strong enough to stop early", 0.5, -20, false},
    };
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        const double start = 0.4;
        const double length = start + sweepSec + r.endBeforeSec;
        const auto rec = simulated::loopback(48000, length, start, {false, r.snrDb}, 7);
        const auto near = AcousticEstimator::detectNearPeak(chirp, rec, 48000, RemoteTiming::band);
        ASSERT_TRUE(near);
        if (r.snrDb < 0) {
            // The row is meant to sit between the two strengths.
            ASSERT_GE(near->strength, AcousticEstimator::minimumStrength);
            ASSERT_LT(near->strength, 21.0f);
        }
        EXPECT_EQ(RemoteTiming::earlyDetection(chirp, rec, 48000).has_value(), r.found);
        EXPECT_EQ(RemoteTiming::earlyDetection(chirp.samples(), rec, 48000).has_value(), r.found);
    }
    // A microphone at 16 kHz hears the 48 kHz sweep.
    const auto rec = simulated::loopback(16000, 1.0, 0.4, {false, 20}, 8);
    const auto d = RemoteTiming::earlyDetection(chirp, rec, 16000);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->seconds, 0.4, 0.5e-3);
}

}  // namespace
}  // namespace ondrel
