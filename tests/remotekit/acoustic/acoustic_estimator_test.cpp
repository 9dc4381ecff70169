#include "remotekit/acoustic/acoustic_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "remotekit/acoustic/loopback.h"
#include "remotekit/acoustic/remote_timing.h"

namespace ondrel {
namespace {

namespace AE = AcousticEstimator;

std::vector<float> delayed(const std::vector<float>& sound, std::size_t lead, std::size_t total) {
    std::vector<float> out(total, 0.0f);
    std::copy(sound.begin(), sound.end(), out.begin() + static_cast<std::ptrdiff_t>(lead));
    return out;
}

TEST(Chirp, TheTestSweep) {
    const Chirp chirp(48000, 0.3, 500, 8000, 0.02);
    const auto& s = chirp.samples();
    ASSERT_EQ(s.size(), 14400u);
    EXPECT_EQ(chirp.sampleRate(), 48000);
    EXPECT_EQ(s.front(), 0.0f);
    EXPECT_EQ(s.back(), 0.0f);
    const double k = std::pow(16.0, 1 / 0.3);
    const auto plain = [&](std::size_t i) {
        return std::sin(2 * std::numbers::pi * 500 * (std::pow(k, double(i) / 48000) - 1) /
                        std::log(k));
    };
    for (std::size_t i : {960u, 5000u, 13439u}) EXPECT_NEAR(s[i], plain(i), 1e-6) << i;
    EXPECT_NEAR(s[480], plain(480) * 0.5, 1e-6);
    EXPECT_NEAR(s[14399 - 480], plain(14399 - 480) * 0.5, 1e-6);
    for (float v : s) ASSERT_LE(std::fabs(v), 1.0f);

    // The same recipe at a microphone's rate.
    const Chirp slow = chirp.atRate(16000);
    EXPECT_EQ(slow.samples().size(), 4800u);
    EXPECT_EQ(slow.sampleRate(), 16000);
    EXPECT_EQ(slow.samples(), Chirp(16000, 0.3, 500, 8000, 0.02).samples());

    // Degenerate recipes still give sound: one sample at least, a steady tone for from = to.
    EXPECT_EQ(Chirp(48000, 0, 500, 8000, 0.02).samples().size(), 1u);
    const Chirp tone(48000, 0.01, 1000, 1000, 0);
    for (float v : tone.samples()) ASSERT_TRUE(std::isfinite(v));
    EXPECT_NEAR(tone.samples()[12], std::sin(2 * std::numbers::pi * 1000 * 12 / 48000), 1e-6);
}

TEST(AcousticEstimator, FindsTheSoundAfterSilence) {
    const auto sound = RemoteTiming::sound(48000).samples();
    const auto rec = delayed(sound, 4800, 48000);
    const auto a = AE::arrival(sound, rec, 48000);
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->seconds, 0.1, 1.5 / 48000);
    EXPECT_LT(a->spreadMs, 0.05);
    const auto d = AE::detect(sound, rec, 48000);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->seconds, 0.1, 1.5 / 48000);
    EXPECT_LT(d->spreadMs, 0.05);
    EXPECT_GT(d->strength, 1000.0f);
    // Within the band the correlation's peak is a few samples wide; its onset leads by them.
    const auto near = AE::detectNearPeak(sound, rec, 48000, RemoteTiming::band);
    ASSERT_TRUE(near);
    EXPECT_NEAR(near->seconds, 0.1, 0.1e-3);
    EXPECT_LT(near->spreadMs, 0.1);
    EXPECT_GT(near->strength, 1000.0f);
}

TEST(AcousticEstimator, GivesNothingForUnsearchableInput) {
    const auto sound = RemoteTiming::sound(48000).samples();
    const auto rec = delayed(sound, 4800, 48000);
    const std::vector<float> empty;
    const std::vector<float> silence(48000, 0.0f);
    const std::vector<float> asLong(sound.begin(), sound.end());
    const struct {
        const char* what;
        const std::vector<float>& sound;
        const std::vector<float>& rec;
        double rate;
    } cases[] = {
        {"sound as long as the recording", sound, asLong, 48000},
        {"empty sound", empty, rec, 48000},
        {"rate 0", sound, rec, 0},
        {"rate not a number", sound, rec, std::numeric_limits<double>::quiet_NaN()},
        {"silence", sound, silence, 48000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(AE::arrival(c.sound, c.rec, c.rate));
        EXPECT_FALSE(AE::detect(c.sound, c.rec, c.rate));
        EXPECT_FALSE(AE::detectNearPeak(c.sound, c.rec, c.rate, RemoteTiming::band));
        EXPECT_FALSE(AE::detectNearPeak(c.sound, c.rec, c.rate, std::nullopt));
    }
    EXPECT_TRUE(AE::phatCorrelation(empty, sound, std::nullopt, 48000).empty());
    for (float v : AE::phatCorrelation(silence, sound, RemoteTiming::band, 48000))
        ASSERT_EQ(v, 0.0f);
}

TEST(AcousticEstimator, SamplesThatAreNotNumbersAreHeardAsSilence) {
    const auto sound = RemoteTiming::sound(48000).samples();
    auto rec = delayed(sound, 4800, 48000);
    rec[100] = std::numeric_limits<float>::quiet_NaN();
    rec[30000] = std::numeric_limits<float>::infinity();
    const auto d = AE::detectNearPeak(sound, rec, 48000, RemoteTiming::band);
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->seconds, 0.1, 0.1e-3);
    for (float v : AE::phatCorrelation(rec, sound, std::nullopt, 48000))
        ASSERT_TRUE(std::isfinite(v));
}

// With an impulse for both signals every kept frequency adds exactly 1 at the lag between
// them (twice for a frequency with its mirror), so the peak counts the kept bins.
TEST(AcousticEstimator, KeepsOnlyTheBandsFrequencies) {
    std::vector<float> rec(1000, 0.0f), sound(24, 0.0f);
    rec[100] = 1;
    sound[0] = 1;
    const auto whole = AE::phatCorrelation(rec, sound, std::nullopt, 48000);
    ASSERT_EQ(whole.size(), 1000u);
    EXPECT_NEAR(whole[100], 1024.0f, 1e-2);  // N = 1024: every bin, DC and Nyquist too
    // 46.875 Hz bins: 450 Hz to 8,800 Hz keeps bins 10 to 187, 178 of them, and no DC or
    // Nyquist.
    const auto banded = AE::phatCorrelation(rec, sound, FrequencyBand{500, 8000}, 48000);
    EXPECT_NEAR(banded[100], 356.0f, 1e-2);
    // At 16 kHz the bins are 15.625 Hz: bins 29 to 511 (the band's top passes Nyquist).
    const auto low = AE::phatCorrelation(rec, sound, FrequencyBand{500, 8000}, 16000);
    EXPECT_NEAR(low[100], 966.0f, 1e-2);
    EXPECT_EQ(std::max_element(banded.begin(), banded.end()) - banded.begin(), 100);
}

// A quieter copy of the sweep ahead of the main one smears the onset: the arrival reaches
// back to it, the search near the peak only within 50 ms.
TEST(AcousticEstimator, OnsetReachesBackToAnEarlierWeakerCopy) {
    const auto sound = RemoteTiming::sound(48000).samples();
    for (double aheadMs : {10.0, 60.0}) {
        SCOPED_TRACE(aheadMs);
        std::vector<float> rec(48000, 0.0f);
        const std::size_t main = 12000;
        const auto early = main - static_cast<std::size_t>(aheadMs * 48);
        for (std::size_t i = 0; i < sound.size(); ++i) {
            rec[main + i] += sound[i];
            rec[early + i] += 0.6f * sound[i];
        }
        const auto a = AE::arrival(sound, rec, 48000);
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->spreadMs, aheadMs, 0.1);
        const auto d = AE::detectNearPeak(sound, rec, 48000, RemoteTiming::band);
        ASSERT_TRUE(d);
        EXPECT_NEAR(d->spreadMs, aheadMs < 50 ? aheadMs : 0.0, 0.1);
        EXPECT_NEAR(d->seconds, (aheadMs < 50 ? early : main) / 48000.0, 0.1e-3);
    }
}

// The sweep made at 48 kHz, played and heard through a simulated room by microphones at
// several rates: where the sound stands above the noise the arrival is within a fraction of
// a millisecond and its strength counts; buried in noise, the strength does not count.
TEST(AcousticEstimator, FindsTheSweepThroughASimulatedRoom) {
    const Chirp sweep = RemoteTiming::sound(48000);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double rate;
        simulated::Room room;
        double errorMs;  // bound on |found − true| when it counts
        bool counts;     // strength at least the minimum
    } rows[] = {
        {48000, {false, inf}, 0.3, true}, {48000, {true, 20}, 0.3, true},
        {48000, {true, 0}, 0.3, true},    {48000, {true, -10}, 0.3, true},
        {44100, {true, 20}, 0.3, true},   {44100, {true, -10}, 0.3, true},
        {24000, {true, 0}, 0.5, true},    {24000, {true, -10}, 0.5, true},
        {16000, {true, 20}, 0.5, true},   {16000, {true, -10}, 0.5, true},
        {48000, {true, -30}, 0, false},   {16000, {true, -30}, 0, false},
        {48000, {false, -300}, 0, false},
    };
    std::uint32_t seed = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.rate << " Hz, reflections " << r.room.reflections
                                          << ", " << r.room.snrDb << " dB");
        const double delaySec = 0.2137 + 0.37 / r.rate;  // a fractional number of samples
        const auto rec = simulated::loopback(r.rate, 1.4, delaySec, r.room, seed++);
        const auto d = AE::detectNearPeak(sweep, rec, r.rate, RemoteTiming::band);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->strength >= AE::minimumStrength, r.counts) << d->strength;
        if (r.counts) {
            EXPECT_NEAR(d->seconds, delaySec, r.errorMs / 1000);
        }
    }
}

}  // namespace
}  // namespace ondrel
