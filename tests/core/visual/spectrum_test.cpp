#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "core/visual/spectrum_analyser.h"
#include "core/visual/spectrum_state.h"

namespace ondrel {
namespace {

constexpr int block = SpectrumAnalyser::blockSize;
const std::vector<float> silence(block, 0.0f);

// Every bin from 1 to 700 at its centre, full strength: every band's target is 1.
std::vector<float> loud() {
    std::vector<float> x(block, 0.0f);
    for (int k = 1; k <= 700; ++k)
        for (int n = 0; n < block; ++n)
            x[n] += float(std::cos(2 * std::numbers::pi * k * n / block + 0.7 * k * k));
    return x;
}

std::vector<float> sine(double hz, double amplitude) {
    std::vector<float> x(block);
    for (int n = 0; n < block; ++n)
        x[n] = float(amplitude * std::sin(2 * std::numbers::pi * hz * n / 48000));
    return x;
}

std::vector<int> binsThen(int lastSingle, std::vector<int> rest) {
    std::vector<int> e;
    for (int b = 1; b <= lastSingle; ++b) e.push_back(b);
    e.insert(e.end(), rest.begin(), rest.end());
    return e;
}

TEST(SpectrumAnalyser, BandEdges) {
    EXPECT_EQ(SpectrumAnalyser(48).edges(),
              binsThen(21, {23,  26,  30,  34,  38,  43,  49,  56,  63,  72,  81,  92,  104, 118,
                            134, 152, 172, 195, 221, 251, 284, 322, 365, 414, 469, 531, 602, 682}));
    EXPECT_EQ(SpectrumAnalyser(64).edges(),
              binsThen(32, {34,  37,  41,  45,  49,  54,  59,  65,  72,  79,  87,
                            95,  104, 115, 126, 139, 152, 167, 184, 202, 221, 243,
                            267, 293, 322, 354, 389, 427, 469, 515, 566, 621, 682}));
    const SpectrumAnalyser none(0);
    EXPECT_EQ(none.edges(), std::vector<int>{1});
    EXPECT_TRUE(none.levels().empty());
    EXPECT_THROW(SpectrumAnalyser(-1), std::invalid_argument);
}

TEST(SpectrumAnalyser, ASineLightsItsOwnBand) {
    SpectrumAnalyser a(48);
    a.analyse(sine(1000, 0.5), 10);  // a long step: levels land on their targets
    const auto& levels = a.levels();
    const int loudest = int(std::max_element(levels.begin(), levels.end()) - levels.begin());
    const int bin = int(1000 / 23.4375);  // 42.7: bins 42 and 43
    EXPECT_LE(a.edges()[loudest], bin + 1);
    EXPECT_GE(a.edges()[loudest + 1], bin + 1);
    EXPECT_GT(levels[loudest], 0.8f);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(levels[i], 0.0f) << i;
    EXPECT_EQ(levels[47], 0.0f);
}

TEST(SpectrumAnalyser, RisesQuicklyAndFallsSlowly) {
    const struct {
        const char* what;
        bool startLoud;
        bool stepLoud;
        float level;
    } rows[] = {
        {"1 toward silence", true, false, 1 - 0.0729591f},
        {"0 toward full scale", false, true, 0.3788548f},
        {"silence stays 0", false, false, 0.0f},
    };
    const auto full = loud();
    for (auto& r : rows) {
        SCOPED_TRACE(r.what);
        SpectrumAnalyser a(48);
        if (r.startLoud) a.analyse(full, 10);
        a.analyse(r.stepLoud ? full : silence, 1.0 / 60);
        for (int i = 0; i < 48; ++i) EXPECT_NEAR(a.levels()[i], r.level, 2e-5) << i;
    }
}

TEST(SpectrumAnalyser, PeaksFallFasterAndFasterButNeverBelowTheLevel) {
    SpectrumAnalyser a(48);
    a.analyse(loud(), 10);
    EXPECT_EQ(a.peaks()[10], 1.0f);
    for (int k = 0; k < 30; ++k) a.analyse(silence, 1.0 / 60);
    // Σ 1.6 × k × dt² over 30 steps of 1/60 s.
    EXPECT_NEAR(a.peaks()[10], 1 - 0.2066667f, 1e-4);
    EXPECT_NEAR(a.peakFall()[10], 1.6f * 0.5f, 1e-4);
    EXPECT_GT(a.peaks()[10], a.levels()[10]);
    // Much later the peak sits on its level.
    for (int k = 0; k < 120; ++k) a.analyse(silence, 1.0 / 60);
    EXPECT_EQ(a.peaks()[10], a.levels()[10]);
    // A rise takes the peak up with it and stops its fall.
    a.analyse(loud(), 10);
    EXPECT_EQ(a.peaks()[10], 1.0f);
    EXPECT_EQ(a.peakFall()[10], 0.0f);
}

TEST(SpectrumAnalyser, BassAndKick) {
    SpectrumAnalyser a(48);
    const auto full = loud();
    a.analyse(full, 1.0 / 60);
    const float level = 0.3788548f;
    EXPECT_NEAR(a.bass(), level * level, 1e-5);
    EXPECT_NEAR(a.kick(), 6 * level, 1e-4);

    // No time passes: nothing moves, but the kick is worked out again from the bass gap.
    const auto levels = a.levels();
    const auto peaks = a.peaks();
    const float bass = a.bass();
    a.analyse(silence, 0);
    EXPECT_EQ(a.levels(), levels);
    EXPECT_EQ(a.peaks(), peaks);
    EXPECT_EQ(a.bass(), bass);
    EXPECT_NEAR(a.kick(), 6 * (level - bass), 1e-4);

    // Falling bass: no kick.
    a.analyse(full, 10);
    EXPECT_EQ(a.bass(), 1.0f);
    a.analyse(silence, 1.0 / 60);
    EXPECT_LT(a.bass(), 1.0f);
    EXPECT_EQ(a.kick(), 0.0f);

    // Fewer than six bands still divide by six.
    SpectrumAnalyser few(3);
    few.analyse(full, 10);
    EXPECT_NEAR(few.bass(), 0.5f, 1e-6);
}

TEST(SpectrumAnalyser, BadNumbersDoNotStick) {
    SpectrumAnalyser a(48);
    auto block = sine(1000, 0.5);
    block[100] = std::numeric_limits<float>::quiet_NaN();
    block[200] = std::numeric_limits<float>::infinity();
    a.analyse(block, std::numeric_limits<double>::quiet_NaN());
    a.analyse(block, std::numeric_limits<double>::infinity());
    a.analyse(std::vector<float>(10, 0.3f), -1);  // a short block: the rest is silence
    for (float v : a.levels()) EXPECT_TRUE(std::isfinite(v));
    for (float v : a.peaks()) EXPECT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(a.bass()) && std::isfinite(a.kick()));
    EXPECT_GT(*std::max_element(a.levels().begin(), a.levels().end()), 0.8f);
}

TEST(SpectrumState, PrepareForOutputs) {
    SpectrumState s;
    EXPECT_EQ(s.samples.size(), std::size_t(block));
    s.prepare(3);
    EXPECT_EQ(s.analysers.size(), 3u);
    EXPECT_EQ(s.historyRows(), 144);
    s.analysers[0].analyse(loud(), 10);
    s.particles.push_back({});
    s.newest = 17;

    s.prepare(2);
    EXPECT_EQ(s.analysers.size(), 3u);
    EXPECT_EQ(s.analysers[0].levels()[5], 1.0f);  // analysers keep their values
    EXPECT_EQ(s.historyRows(), 96);
    EXPECT_EQ(s.history.size(), 96u * 160);
    EXPECT_EQ(s.pixels.size(), 96u * 160 * 4);
    EXPECT_EQ(s.newest, 0);
    EXPECT_TRUE(s.particles.empty());

    s.particles.push_back({});
    s.newest = 4;
    s.prepare(2);
    EXPECT_EQ(s.particles.size(), 1u);
    EXPECT_EQ(s.newest, 4);
}

TEST(SpectrumState, RandomDraws) {
    SpectrumState s;
    EXPECT_DOUBLE_EQ(s.nextRandom(), 0.17545975040345752);
    EXPECT_DOUBLE_EQ(s.nextRandom(), 0.6660226166951394);
    EXPECT_DOUBLE_EQ(s.nextRandom(), 0.7022180730538407);
}

}  // namespace
}  // namespace ondrel
