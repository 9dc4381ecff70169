#include "core/calibration/relative_latency.h"

#include <gtest/gtest.h>

#include <limits>

#include "remotekit/acoustic/loopback.h"
#include "remotekit/acoustic/remote_timing.h"

namespace ondrel {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The microphone method on a simulated loopback: the sweep made for a 48 kHz player, the
// reference and the output heard through the same room (early reflections and a diffuse
// tail) by a microphone at its own rate, the output a known fractional number of samples
// later. Each row runs several noise draws. Where the sweep stands clear of the noise every
// result is trusted and within the row's bound; at −10 dB the correlation's noise now and
// then reaches the onset threshold ahead of the sweep, which the spread catches, so most
// (not all) are trusted; buried in noise none is, whatever it says. A trusted result is
// always within the bound.
TEST(RelativeLatency, OnASimulatedLoopback) {
    const Chirp sweep = RemoteTiming::sound(48000);
    const std::optional<FrequencyBand> band = RemoteTiming::band;
    enum Trust { all, mostly, none };
    const struct {
        double rate;
        bool reflections;
        double referenceSnrDb, outputSnrDb;
        std::optional<FrequencyBand> band;
        double errorMs;  // bound on |found − true| for a trusted result
        Trust trust;
    } rows[] = {
        {48000, false, inf, inf, band, 0.1, all},
        {48000, true, 20, 20, band, 0.3, all},
        {48000, true, 0, 0, band, 0.3, all},
        {48000, true, -10, -10, band, 0.8, mostly},
        {44100, true, 20, 20, band, 0.3, all},
        {44100, true, 0, 0, band, 0.3, all},
        {44100, true, -10, -10, band, 0.8, mostly},
        {24000, true, 20, 20, band, 0.3, all},
        {24000, true, 0, 0, band, 0.3, all},
        {24000, true, -10, -10, band, 0.8, mostly},
        {16000, true, 20, 20, band, 0.3, all},
        {16000, true, 0, 0, band, 0.3, all},
        {16000, true, -10, -10, band, 0.8, mostly},
        {48000, true, 0, 0, std::nullopt, 0.3, all},
        // Buried: the largest correlation value lies anywhere.
        {48000, true, -30, -30, band, 0, none},
        {16000, true, -30, -30, band, 0, none},
        {48000, true, 20, -30, band, 0, none},
        {24000, true, -300, 20, band, 0, none},
        // Without a band the whole correlation's noise reaches 15 % of the peak: smeared.
        {48000, true, -10, -10, std::nullopt, 0, none},
    };
    constexpr int draws = 4;
    std::uint32_t seed = 100;
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << r.referenceSnrDb << " / "
                                          << r.outputSnrDb << " dB" << (r.band ? "" : ", no band"));
        int trusted = 0;
        for (int draw = 0; draw < draws; ++draw) {
            const double referenceSec = 0.1503 + 0.41 / r.rate + 0.01 * draw;
            const double outputSec = referenceSec + 0.0837 + 0.29 / r.rate;
            const auto reference = simulated::loopback(r.rate, 1.2, referenceSec,
                                                       {r.reflections, r.referenceSnrDb}, seed++);
            const auto output =
                simulated::loopback(r.rate, 1.2, outputSec, {r.reflections, r.outputSnrDb}, seed++);
            const auto m =
                AcousticEstimator::relativeLatency(sweep, reference, output, r.rate, r.band);
            ASSERT_TRUE(m);
            if (!m->trusted) continue;
            ++trusted;
            EXPECT_NEAR(m->latencyMs, (outputSec - referenceSec) * 1000, r.errorMs);
            EXPECT_LE(m->reflectionSpreadMs, AcousticEstimator::trustedSpreadMs);
        }
        switch (r.trust) {
            case all:
                EXPECT_EQ(trusted, draws);
                break;
            case mostly:
                EXPECT_GE(trusted, draws - 1);
                break;
            case none:
                EXPECT_EQ(trusted, 0);
                break;
        }
    }
}

TEST(RelativeLatency, AnArrivalSmearedByAnEarlierCopyIsNotTrusted) {
    const auto sound = RemoteTiming::sound(48000).samples();
    std::vector<float> reference(48000, 0.0f), output(48000, 0.0f);
    for (std::size_t i = 0; i < sound.size(); ++i) {
        reference[4800 + i] = sound[i];
        output[12000 + i] += sound[i];
        output[12000 - 480 + i] += 0.6f * sound[i];  // 10 ms ahead
    }
    for (auto band :
         {std::optional<FrequencyBand>(RemoteTiming::band), std::optional<FrequencyBand>()}) {
        const auto m = AcousticEstimator::relativeLatency(sound, reference, output, 48000, band);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->reflectionSpreadMs, 10, 0.1);
        EXPECT_FALSE(m->trusted);
        EXPECT_NEAR(m->latencyMs, (12000 - 480 - 4800) / 48.0, 0.1);
    }
}

TEST(RelativeLatency, NoneWhenEitherRecordingHoldsNothing) {
    const Chirp sweep = RemoteTiming::sound(48000);
    const auto heard = simulated::loopback(48000, 1.0, 0.2, {false, 20}, 3);
    const std::vector<float> silence(48000, 0.0f);
    const std::vector<float> tooShort(1000, 0.1f);
    EXPECT_FALSE(
        AcousticEstimator::relativeLatency(sweep, silence, heard, 48000, RemoteTiming::band));
    EXPECT_FALSE(
        AcousticEstimator::relativeLatency(sweep, heard, silence, 48000, RemoteTiming::band));
    EXPECT_FALSE(AcousticEstimator::relativeLatency(sweep, heard, tooShort, 48000, std::nullopt));
    EXPECT_FALSE(AcousticEstimator::relativeLatency(sweep, heard, heard, 0, RemoteTiming::band));
    const auto same =
        AcousticEstimator::relativeLatency(sweep, heard, heard, 48000, RemoteTiming::band);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->latencyMs, 0);
    EXPECT_TRUE(same->trusted);
}

}  // namespace
}  // namespace ondrel
