#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "allocation_counter.h"
#include "core/visual/stack_animator.h"

namespace ondrel {
namespace {

WaveLayer delayed(double seconds) {
    WaveLayer l;
    l.delaySeconds = seconds;
    return l;
}

TEST(StackAnimator, OneSheetSitsAt51PercentWithAQuarterHeight) {
    const StackGeometry g = StackAnimator::geometry(1, 0, 200);
    EXPECT_DOUBLE_EQ(g.baseY, 102);
    EXPECT_DOUBLE_EQ(g.amp, 48);
    EXPECT_DOUBLE_EQ(g.alpha, 1);
    EXPECT_DOUBLE_EQ(g.scale, 1);
}

TEST(StackAnimator, StaircaseFrontLowestBackHigherSmallerFainter) {
    const double h = 300;
    const StackGeometry front = StackAnimator::geometry(3, 0, h);
    const StackGeometry back = StackAnimator::geometry(3, 2, h);
    const StackGeometry beyond = StackAnimator::geometry(3, 5, h);  // past the count: the back
    const double step = std::min(0.21 * h, 0.58 * h / 2);
    EXPECT_DOUBLE_EQ(front.baseY - back.baseY, 2 * step);
    EXPECT_DOUBLE_EQ(back.alpha, 0.7);
    EXPECT_DOUBLE_EQ(back.scale, 0.88);
    EXPECT_DOUBLE_EQ(front.amp, h * 0.18);
    EXPECT_DOUBLE_EQ(beyond.baseY, back.baseY);
    // The staircase is centred, 1 % of the height low.
    EXPECT_DOUBLE_EQ((front.baseY + back.baseY) / 2, 0.51 * h);
}

TEST(StackAnimator, CountEasesAndSnaps) {
    struct Case {
        double from;
        int to;
        double want;
    };
    for (const Case& k : {Case{0, 3, 3}, Case{1, 2, 1.13}, Case{2, 1, 1.87}, Case{2.99, 3, 3},
                          Case{2.98, 3, 2.98 + 0.02 * 0.13}}) {
        StackAnimator a;
        a.animatedCount = k.from;
        a.easeCount(k.to);
        EXPECT_DOUBLE_EQ(a.animatedCount, k.want) << k.from << "→" << k.to;
    }
}

TEST(StackAnimator, FadeMarkerAndPointCount) {
    EXPECT_DOUBLE_EQ(StackAnimator::fade(std::nullopt, 5), 1);
    EXPECT_NEAR(StackAnimator::fade(10.0, 10.31), 0.875, 1e-12);
    EXPECT_DOUBLE_EQ(StackAnimator::fade(10.0, 10.0), 0);
    EXPECT_DOUBLE_EQ(StackAnimator::fade(10.0, 10.62), 1);
    EXPECT_DOUBLE_EQ(StackAnimator::fade(10.0, 9.0), 0);  // a birth in the future: not yet grown

    struct Marker {
        double delay, want;
    };
    for (const Marker& k : {Marker{0, 500}, Marker{0.7, 985}, Marker{3, 985}, Marker{0.679, 985},
                            Marker{-0.69, 15}, Marker{0.35, 750}})
        EXPECT_NEAR(StackAnimator::markerX(k.delay, 1000), k.want, 1e-9) << k.delay;

    EXPECT_EQ(StackAnimator::pointCount(10), 80);
    EXPECT_EQ(StackAnimator::pointCount(1000), 200);
    EXPECT_EQ(StackAnimator::pointCount(1002.5), 201);  // halves away from zero
    const std::vector<WaveLayer> layers{delayed(0.2), delayed(1.1)};
    EXPECT_DOUBLE_EQ(StackAnimator::span(layers), 2.5);
    EXPECT_DOUBLE_EQ(StackAnimator::span({}), 1.4);
}

TEST(StackAnimator, BuffersAreRebuiltOnlyWhenTheWidthChanges) {
    StackAnimator a;
    a.prepare(600, StackAnimator::pointCount(100));
    EXPECT_EQ(a.upper.size(), 81u);
    EXPECT_EQ(a.envelope.size(), 600u);
    const auto* upper = a.upper.data();
    const long before = testkit::allocationCount();
    a.prepare(600, 80);
    EXPECT_EQ(testkit::allocationCount(), before);
    EXPECT_EQ(a.upper.data(), upper);
    a.prepare(600, 200);
    EXPECT_EQ(a.lower.size(), 201u);
    EXPECT_EQ(a.values.size(), 201u);
    EXPECT_EQ(a.smoothed.size(), 201u);
}

// An envelope with one loud bucket, read by sheets at two delays.
struct EnvelopeFixture : ::testing::Test {
    StackAnimator a;
    static constexpr int samples = 140;
    void SetUp() override {
        a.prepare(600, samples);
        a.loadEnvelope(true, 1.9, [](std::span<float> e, double span) {
            std::fill(e.begin(), e.end(), 0.0f);
            // The sound of 0.3 s ago, in a span of 1.9 s, oldest first.
            e[size_t(std::lround((1 - 0.3 / span) * 599))] = 0.25f;
        });
    }
    int loudest() const {
        return int(std::max_element(a.values.begin(), a.values.end()) - a.values.begin());
    }
};

TEST_F(EnvelopeFixture, LaterOutputsShowTheSameSoundFurtherRight) {
    EXPECT_FLOAT_EQ(*std::max_element(a.envelope.begin(), a.envelope.end()), 0.5f);  // √0.25
    a.fillValues(delayed(0), 1, samples, 1.9);
    EXPECT_EQ(loudest(), 110);  // 0.3 s from the right edge of a 1.4-s sheet
    a.fillValues(delayed(0.2), 1, samples, 1.9);
    EXPECT_EQ(loudest(), 130);
    a.fillValues(delayed(0.5), 1, samples, 1.9);
    EXPECT_DOUBLE_EQ(*std::max_element(a.values.begin(), a.values.end()), 0);  // not yet played
    a.fillValues(delayed(0), 0, samples, 1.9);                                 // muted: gain 0
    EXPECT_DOUBLE_EQ(*std::max_element(a.values.begin(), a.values.end()), 0);
}

TEST_F(EnvelopeFixture, StoppedSheetsLieFlatWithoutAskingTheEngine) {
    bool asked = false;
    a.loadEnvelope(false, 1.9, [&](std::span<float>, double) { asked = true; });
    EXPECT_FALSE(asked);
    a.fillValues({}, 1, samples, 1.9);
    const StackGeometry g = StackAnimator::geometry(1, 0, 200);
    a.outline(g, 1, 700, samples);
    for (int j = 0; j <= samples; ++j) {
        EXPECT_DOUBLE_EQ(a.upper[size_t(j)].y, 102);
        EXPECT_DOUBLE_EQ(a.lower[size_t(j)].y, 102);
    }
    EXPECT_DOUBLE_EQ(a.upper.back().x, 700);
}

TEST_F(EnvelopeFixture, SteadyFramesAllocateNothing) {
    const std::vector<WaveLayer> layers{{}, delayed(0.5), delayed(10)};
    auto fill = [](std::span<float> e, double) { std::fill(e.begin(), e.end(), 0.3f); };
    auto frame = [&] {
        const int n = StackAnimator::pointCount(1000);
        a.prepare(StackAnimator::buckets, n);
        a.loadEnvelope(true, StackAnimator::span(layers), fill);
        a.easeCount(3);
        for (int i = 2; i >= 0; --i) {
            a.fillValues(layers[size_t(i)], 1, n, StackAnimator::span(layers));
            a.outline(StackAnimator::geometry(a.animatedCount, i, 300), 1, 1000, n);
        }
    };
    frame();
    const long before = testkit::allocationCount();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(testkit::allocationCount(), before);
}

}  // namespace
}  // namespace ondrel
