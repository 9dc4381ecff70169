#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "allocation_counter.h"
#include "core/visual/spectrum_history.h"

namespace ondrel {
namespace {

const DrawPalette palette{{20, 20, 24}, {240, 240, 236}, {128, 128, 128}};

WaveLayer coloured(LayerRgb c, bool isMuted = false) {
    WaveLayer l;
    l.color = c, l.muted = isMuted;
    return l;
}

// Outputs with settable bands, fed to the spectrogram and the particles.
struct CanvasFixture : ::testing::Test {
    SpectrumState state;
    std::vector<WaveLayer> layers;
    std::vector<std::vector<float>> levels;
    std::vector<BandView> views;
    void add(WaveLayer l, float bass = 0, float kick = 0) {
        layers.push_back(l);
        levels.emplace_back(48, 0.0f);
        views.clear();
        for (const auto& v : levels) views.push_back({v, v, 0, 0});
        views.back().bass = bass, views.back().kick = kick;
        for (size_t j = 0; j + 1 < layers.size(); ++j) views[j] = {levels[j], levels[j], 0, 0};
        state.prepare(int(layers.size()));
    }
    std::array<int, 4> pixel(int x, int band) const {
        const auto* p = state.pixels.data() + ((47 - band) * 160 + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(CanvasFixture, SpectrogramMixesTowardEachColourAndRunsToWhite) {
    add(coloured({0, 200, 180}));
    levels[0][5] = 1;
    advanceSpectrogram(state, layers, views, palette);
    EXPECT_EQ(pixel(159, 5), (std::array{63, 255, 243, 255}));  // its colour + 63.75
    EXPECT_EQ(pixel(159, 6), (std::array{20, 20, 24, 255}));
    EXPECT_EQ(pixel(0, 5), (std::array{20, 20, 24, 255}));

    levels[0][5] = 0;  // the loud column moves one to the left; the newest is rightmost
    advanceSpectrogram(state, layers, views, palette);
    EXPECT_EQ(pixel(158, 5), (std::array{63, 255, 243, 255}));
    EXPECT_EQ(pixel(159, 5), (std::array{20, 20, 24, 255}));
    EXPECT_EQ(state.newest, 2);
}

TEST_F(CanvasFixture, TwoOutputsAddTheirMovesAndACountChangeRestarts) {
    add(coloured({0, 200, 180}));
    for (int i = 0; i < 5; ++i) advanceSpectrogram(state, layers, views, palette);
    add(coloured({100, 50, 0}));  // the count changes: the history starts again
    levels[0][9] = levels[1][9] = 1;
    advanceSpectrogram(state, layers, views, palette);
    EXPECT_EQ(state.newest, 1);
    EXPECT_EQ(pixel(159, 9), (std::array{204, 255, 251, 255}));  // each channel + 148.75
    for (int x = 0; x < 159; ++x) ASSERT_EQ(pixel(x, 9), (std::array{20, 20, 24, 255})) << x;
}

TEST_F(CanvasFixture, ParticleBirthsFollowBassAndKick) {
    struct Case {
        float bass, kick;
        bool muted;
        size_t born;
    };
    for (const Case& k :
         {Case{0.5f, 0, false, 1}, Case{0.5f, 0.5f, false, 21}, Case{0, 2, false, 50},
          Case{0.5f, 0.5f, true, 0}, Case{0.2f, 0, false, 0}}) {
        state = SpectrumState();
        layers.clear(), levels.clear();
        add(coloured({0, 200, 180}, k.muted), k.bass, k.kick);
        levels[0][30] = 0.8f;
        stepParticles(state, layers, views, 1000, 300, 1.0 / 60);
        EXPECT_EQ(state.particles.size(), k.born) << k.bass << " " << k.kick;
        for (const auto& p : state.particles) {
            // The loudest of three drawn bands, or band 0 when none of them sounds.
            EXPECT_TRUE(p.pitch == 0 || p.pitch == 30 / 47.0) << p.pitch;
            EXPECT_LT(p.y, 302);
            EXPECT_LT(p.vy, 0);
        }
    }
}

TEST_F(CanvasFixture, ParticlesCapMoveAndRepeat) {
    add(coloured({0, 200, 180}), 0.5f, 0.5f);
    SpectrumState::Particle rising;
    rising.y = 302, rising.vy = -90, rising.size = 2;
    state.particles.assign(700, rising);
    const auto seedBefore = state.seed;
    stepParticles(state, layers, views, 1000, 300, 1.0 / 60);
    ASSERT_EQ(state.particles.size(), 700u);  // full: no births
    EXPECT_NEAR(state.particles[0].y, 300.5722, 1e-3);
    SpectrumState counted;
    counted.seed = seedBefore;
    for (int i = 0; i < 700; ++i) counted.nextRandom();  // only the moving step's draws
    EXPECT_EQ(state.seed, counted.seed);

    // A particle of a layer that is gone is dropped.
    state.particles.assign(3, rising);
    state.particles[1].layer = 1;
    stepParticles(state, layers, views, 1000, 300, 0);
    EXPECT_EQ(state.particles.size(), 2u);

    // Same seed, same inputs: the same particles.
    SpectrumState a, b;
    for (SpectrumState* s : {&a, &b}) {
        s->prepare(1);
        for (int f = 0; f < 30; ++f) stepParticles(*s, layers, views, 800, 200, 1.0 / 60);
    }
    ASSERT_EQ(a.particles.size(), b.particles.size());
    ASSERT_FALSE(a.particles.empty());
    for (size_t i = 0; i < a.particles.size(); ++i) {
        EXPECT_EQ(a.particles[i].x, b.particles[i].x);
        EXPECT_EQ(a.particles[i].life, b.particles[i].life);
    }
}

TEST_F(CanvasFixture, GlowFollowsTheBass) {
    add(coloured({0, 200, 180}), 0.5f);
    const ParticleGlow g = particleGlow(layers, views, palette);
    EXPECT_EQ(g.colour, (LayerRgb{8, 128, 118}));
    EXPECT_DOUBLE_EQ(g.bass, 0.5);
    add(coloured({100, 50, 0}), 0.5f);
    EXPECT_DOUBLE_EQ(particleGlow(layers, views, palette).bass, 0.3);
}

TEST_F(CanvasFixture, SteadyFramesAllocateNothing) {
    add(coloured({0, 200, 180}), 0.6f, 0.3f);
    add(coloured({100, 50, 0}), 0.6f, 0.3f);
    views[0].bass = 0.6f, views[0].kick = 0.3f;
    for (auto& l : levels) std::fill(l.begin(), l.end(), 0.5f);
    auto frame = [&] {
        state.prepare(2);
        advanceSpectrogram(state, layers, views, palette);
        stepParticles(state, layers, views, 1000, 300, 1.0 / 60);
    };
    frame();
    const long before = testkit::allocationCount();
    for (int i = 0; i < 120; ++i) frame();
    EXPECT_EQ(testkit::allocationCount(), before);
    EXPECT_GT(state.particles.size(), 100u);
}

}  // namespace
}  // namespace ondrel
