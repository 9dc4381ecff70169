#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "allocation_counter.h"
#include "core/visual/spectrum_analyser.h"
#include "core/visual/spectrum_drawings.h"

namespace ondrel {
namespace {

using namespace colour_rules;

const DrawPalette palette{{20, 20, 24}, {240, 240, 236}, {128, 128, 128}};
const LayerRgb teal{0, 200, 180};

WaveLayer tealLayer(bool isMuted = false, bool priming = false) {
    WaveLayer l;
    l.color = teal, l.muted = isMuted, l.priming = priming;
    return l;
}

// Analyser values with every band at one level and one peak.
struct Bands {
    std::vector<float> levels, peaks;
    float bass = 0;
    Bands(float level, float peak, float b = 0) : levels(48, level), peaks(48, peak), bass(b) {}
    BandView view() const { return {levels, peaks, bass}; }
};

TEST(ColourRules, LiftMuteShareAndPriming) {
    struct Case {
        LayerRgb c;
        double a;
        LayerRgb want;
    };
    for (const Case& k : {Case{{100, 0, 255}, 0.42, {165, 107, 255}},
                          Case{{0, 1, 3}, 0.5, {128, 128, 129}},  // halves away from zero
                          Case{{17, 99, 201}, 0, {17, 99, 201}}})
        EXPECT_EQ(lifted(k.c, k.a), k.want) << k.c.r;
    EXPECT_EQ(muted({255, 101, 20}, {0, 0, 20}), (LayerRgb{102, 40, 20}));
    EXPECT_EQ(muted({0, 0, 0}, {10, 10, 10}), (LayerRgb{6, 6, 6}));
    EXPECT_EQ(share(1), 1.0);
    EXPECT_EQ(share(2), 0.5);
    EXPECT_EQ(share(8), 0.5);
    WaveLayer l = tealLayer();
    EXPECT_EQ(layerColour(l, palette.priming), teal);
    l.priming = true;
    EXPECT_EQ(layerColour(l, palette.priming), palette.priming);
}

// A 661 × 300 well: bars 10 points wide, base at 282, tallest stack 266.
struct BarsFixture : ::testing::Test {
    BarsFrame frame;
    std::vector<WaveLayer> layers;
    std::vector<Bands> bands;
    void run(double w = 661, double h = 300) {
        std::vector<BandView> views;
        for (const Bands& b : bands) views.push_back(b.view());
        layoutBars(frame, layers, views, palette, w, h);
    }
    void add(float level, float peak, WaveLayer l = tealLayer()) {
        layers.push_back(l);
        bands.emplace_back(level, peak);
    }
    // The shapes of bar 0 (x = 20).
    std::vector<BarRect> at(const std::vector<BarRect>& v, double x = 20) {
        std::vector<BarRect> out;
        for (const BarRect& r : v)
            if (r.x == x) out.push_back(r);
        return out;
    }
};

TEST_F(BarsFixture, OneLayerAtHalfFillsHalfTheHeight) {
    add(0.5f, 0.25f);
    run();
    EXPECT_EQ(frame.barW, 10);
    EXPECT_EQ(frame.base, 282);
    EXPECT_EQ(frame.segments.size(), 48u);
    const BarRect seg = at(frame.segments)[0];
    EXPECT_DOUBLE_EQ(seg.h, 133);
    EXPECT_DOUBLE_EQ(seg.y, 149);
    EXPECT_EQ(seg.colour, teal);  // band 0 is not lifted
    EXPECT_EQ(at(frame.segments, 20 + 47 * 13)[0].colour, lifted(teal, 0.42));
    EXPECT_TRUE(frame.floorMarks.empty());
    const BarRect refl = at(frame.reflections)[0];
    EXPECT_DOUBLE_EQ(refl.y, 285);
    EXPECT_DOUBLE_EQ(refl.h, 14);  // min(133 × 0.25, 14)
    EXPECT_DOUBLE_EQ(at(frame.caps)[0].y, 282 - 266 * 0.25 - 4);
}

TEST_F(BarsFixture, LayersStackAtHalfShareAndSkipAboveTheTop) {
    add(0.5f, 0.5f);
    add(0.5f, 0.5f);
    run();
    auto segs = at(frame.segments);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_DOUBLE_EQ(segs[0].h, 66.5);
    EXPECT_DOUBLE_EQ(segs[1].y, 282 - 133);
    EXPECT_DOUBLE_EQ(at(frame.caps)[0].y, 282 - 133 - 4);  // summed peaks: half height

    // A segment whose top would reach y = 16 is skipped; the next stacks from the same top.
    layers.clear(), bands.clear();
    add(1.0f, 0);
    add(1.0f, 0);
    add(0.2f, 0);
    run();
    segs = at(frame.segments);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_DOUBLE_EQ(segs[0].y, 149);
    EXPECT_NEAR(segs[1].y, 149 - 26.6, 1e-5);
}

TEST_F(BarsFixture, FloorMarkReflectionAndCapEdges) {
    struct Case {
        float level, peak;
        size_t floors, reflections;
        double capY;
    };
    // Silence: floor mark, cap 2 points up; a full-scale peak puts the cap at 12; a lone level
    // of 1 reaches y = 16 and is skipped.
    for (const Case& k :
         {Case{0, 0, 48, 0, 276}, Case{0, 1.5f, 48, 0, 12}, Case{1, 0, 48, 0, 276}}) {
        layers.clear(), bands.clear();
        add(k.level, k.peak);
        run();
        EXPECT_EQ(frame.floorMarks.size(), k.floors) << k.level;
        EXPECT_EQ(frame.reflections.size(), k.reflections) << k.level;
        EXPECT_DOUBLE_EQ(at(frame.caps)[0].y, k.capY) << k.level;
    }
    EXPECT_DOUBLE_EQ(at(frame.floorMarks)[0].y, 280);
    layers.clear(), bands.clear();
    add(0.25f, 0);
    run(661, 42);  // tallest stack 8: a level of 0.25 stands exactly 2 points
    EXPECT_EQ(at(frame.segments)[0].h, 2);
    EXPECT_TRUE(frame.floorMarks.empty());
    EXPECT_TRUE(frame.reflections.empty());
}

TEST_F(BarsFixture, MutedAndPrimingColours) {
    add(0.3f, 0, tealLayer(true));
    add(0.3f, 0, tealLayer(false, true));
    run();
    auto segs = at(frame.segments);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0].colour, muted(teal, palette.backing));
    EXPECT_EQ(segs[1].colour, palette.priming);
    EXPECT_EQ(at(frame.reflections)[0].colour, palette.priming);  // the last layer, never muted

    layers[1] = tealLayer(true);
    run();
    EXPECT_EQ(at(frame.reflections)[0].colour, teal);
}

TEST_F(BarsFixture, ANarrowWellDrawsNothing) {
    add(0.5f, 0.5f);
    run(180);
    EXPECT_FALSE(frame.drawn);
    EXPECT_TRUE(frame.segments.empty() && frame.caps.empty() && frame.floorMarks.empty());
    run(661, 30);  // no height for a bar either
    EXPECT_FALSE(frame.drawn);
}

TEST(Radial, SilenceLeavesPeakDotsOnTheInnerRing) {
    const std::vector<WaveLayer> layers{tealLayer()};
    const Bands silent(0, 0);
    const std::vector<BandView> views{silent.view()};
    RadialFrame f;
    layoutRadial(f, layers, views, palette, 500, 300, 0);
    EXPECT_TRUE(f.spokes.empty());
    ASSERT_EQ(f.peakDots.size(), 96u);
    EXPECT_DOUBLE_EQ(f.r0, 51);
    std::set<std::pair<long, long>> spots;
    for (const Dot& d : f.peakDots) {
        EXPECT_NEAR(std::hypot(d.x - 250, d.y - 150), 57, 1e-9);
        spots.insert({std::lround(d.x * 1000), std::lround(d.y * 1000)});
    }
    EXPECT_EQ(spots.size(), 94u);
    EXPECT_NEAR(f.peakDots[0].x, 250, 1e-9);  // band 0 straight up at spin 0
    EXPECT_NEAR(f.peakDots[0].y, 93, 1e-9);
    EXPECT_EQ(f.glow, palette.backing);
    EXPECT_DOUBLE_EQ(f.haloOpacity, 0.35);

    layoutRadial(f, layers, views, palette, 500, 300, 90 + 22.5);  // a quarter turn, clockwise
    EXPECT_NEAR(f.peakDots[0].x, 307, 1e-9);
    EXPECT_NEAR(f.peakDots[0].y, 150, 1e-9);
}

TEST(Radial, SpokesStackOutwardAndTheBassSwellsTheRing) {
    const std::vector<WaveLayer> layers{tealLayer()};
    const Bands half(0.5f, 0.5f, 0.5f);
    const std::vector<BandView> views{half.view()};
    RadialFrame f;
    layoutRadial(f, layers, views, palette, 300, 300, 0);
    EXPECT_DOUBLE_EQ(f.r0, 300 * (0.17 + 0.025));
    ASSERT_EQ(f.spokes.size(), 96u);
    const Spoke& s = f.spokes[0];
    EXPECT_NEAR(150 - s.y0, f.r0 + 3, 1e-9);
    EXPECT_NEAR(s.y0 - s.y1, f.ring * 0.5, 1e-9);
    EXPECT_EQ(f.glow, (LayerRgb{8, 128, 118}));  // backing moved 0.6 toward teal
}

TEST(Scope, TriggerOnTheFirstRisingZeroCrossing) {
    struct Case {
        std::vector<std::pair<int, float>> set;  // the rest are 0
        int want;
    };
    for (const Case& k : {Case{{}, 0}, Case{{{1, 0.5f}}, 1}, Case{{{0, 0.5f}}, 0},
                          Case{{{40, -0.3f}, {41, 0.2f}, {90, 0.4f}}, 41},
                          Case{{{1023, 0.1f}}, 1023}, Case{{{1024, 0.1f}}, 0}}) {
        std::vector<float> s(SpectrumAnalyser::blockSize, 0.0f);
        for (auto [i, v] : k.set) s[size_t(i)] = v;
        EXPECT_EQ(scopeTrigger(s), k.want) << k.want;
    }
    std::vector<float> flat(SpectrumAnalyser::blockSize, 0.0f);
    std::vector<TracePoint> trace;
    scopeTrace(trace, flat, 0, 400, 200);
    ASSERT_EQ(trace.size(), 1024u);
    EXPECT_DOUBLE_EQ(trace.back().x, 400);
    EXPECT_TRUE(std::all_of(trace.begin(), trace.end(), [](auto p) { return p.y == 100; }));
    flat[10] = 1;
    scopeTrace(trace, flat, 10, 400, 200);
    EXPECT_DOUBLE_EQ(trace[0].y, 100 - 84);
}

TEST(SpectrumDrawings, SteadyFramesAllocateNothing) {
    const std::vector<WaveLayer> layers(3, tealLayer());
    const Bands b(0.4f, 0.6f, 0.3f);
    const std::vector<BandView> views(3, b.view());
    std::deque<SpectrumAnalyser> analysers;
    for (int i = 0; i < 3; ++i) analysers.emplace_back(48);
    std::vector<float> block(SpectrumAnalyser::blockSize);
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(i * 0.1));
    BarsFrame bars;
    RadialFrame radial;
    std::vector<TracePoint> trace;
    auto frame = [&](double now) {
        for (auto& a : analysers) a.analyse(block, 1.0 / 60);
        layoutBars(bars, layers, views, palette, 1000, 300);
        layoutRadial(radial, layers, views, palette, 1000, 300, now);
        scopeTrace(trace, block, scopeTrigger(block), 1000, 300);
    };
    frame(0);
    const long before = testkit::allocationCount();
    for (int i = 1; i < 30; ++i) frame(i / 60.0);
    EXPECT_EQ(testkit::allocationCount(), before);
    void* probe = ::operator new(8);  // the counter itself sees an allocation
    ::operator delete(probe);
    EXPECT_EQ(testkit::allocationCount(), before + 1);
}

}  // namespace
}  // namespace ondrel
