#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/cast/cast_lag_controller.h"
#include "core/cast/cast_lag_estimator.h"
#include "core/cast/cast_latency_publisher.h"

namespace ondrel {
namespace {

using Decision = CastLagController::Decision;

}  // namespace

void PrintTo(const CastLagController::Decision& d, std::ostream* os) {
    *os << "{rate " << (d.rate ? std::to_string(*d.rate) : "-") << ", lock " << d.didLock
        << ", target " << (d.raisedTarget ? std::to_string(*d.raisedTarget) : "-") << "}";
}

namespace {

Decision rate(double r) {
    return Decision{r, false, std::nullopt};
}
const Decision kNothing{};

// One observation of a scripted sequence: the input and the decision expected.
struct Step {
    double lag;
    double media;
    const char* state;
    Decision expected;
};

void run(CastLagController& controller, const std::vector<Step>& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(controller.observe(steps[i].lag, steps[i].media, steps[i].state),
                  steps[i].expected);
    }
}

CastLagController lockedAt(double controllerRate) {
    CastLagController c;
    c.locked = true;
    c.rate = controllerRate;
    return c;
}

TEST(CastLagControllerTest, CatchesUpAndLocks) {
    CastLagController c;
    run(c, {
               {3.0, 5.0, "PLAYING", rate(2.0)},   // err 2.0 above 1.5: the catch-up rate
               {2.4, 5.5, "PLAYING", rate(1.1)},   // err 1.4
               {1.05, 6.0, "PLAYING", rate(1.0)},  // in band once
               {0.95, 6.5, "PLAYING", Decision{std::nullopt, true, std::nullopt}},
           });
    EXPECT_EQ(c.inBand, 2);
    EXPECT_TRUE(c.locked);
    EXPECT_EQ(c.rate, 1.0);
}

TEST(CastLagControllerTest, LocksWithARateWhenTheSecondInBandAnswerFindsItElsewhere) {
    CastLagController c;
    c.inBand = 1;
    c.rate = 1.1;
    EXPECT_EQ(c.observe(1.0, 9.0, "PLAYING"), (Decision{1.0, true, std::nullopt}));
}

TEST(CastLagControllerTest, BandEdgesAreInclusive) {
    struct Case {
        const char* name;
        CastLagController controller;
        double lag;
        Decision expected;
    };
    CastLagController unlocked;
    CastLagController recovering = lockedAt(1.25);
    recovering.recovering = true;
    const std::vector<Case> cases = {
        {"+0.1 before the lock is in band", unlocked, 1.1, kNothing},
        {"-0.1 before the lock is in band", unlocked, 0.9, kNothing},
        {"just over 0.1 is not", unlocked, 1.11, rate(1.1)},
        {"below -0.1 slows", unlocked, 0.89, rate(0.95)},
        {"catch-up threshold 1.5 itself is not above it", unlocked, 2.5, rate(1.1)},
        {"locked at 1.0, +0.25 holds", lockedAt(1.0), 1.25, kNothing},
        {"locked at 1.0, +0.26 nudges faster", lockedAt(1.0), 1.26, rate(1.02)},
        {"locked at 1.0, -0.25 holds", lockedAt(1.0), 0.75, kNothing},
        {"locked at 1.0, -0.26 nudges slower", lockedAt(1.0), 0.74, rate(0.98)},
        {"nudging, err 0.11 keeps the nudge", lockedAt(1.02), 1.11, kNothing},
        {"nudging, err 0.1 ends it", lockedAt(1.02), 1.1, rate(1.0)},
        {"nudging, err 0.05 ends it", lockedAt(1.02), 1.05, rate(1.0)},
        {"nudging faster, err -0.2 turns to slower", lockedAt(1.02), 0.8, rate(0.98)},
        {"recovering, err 0.31 drains", recovering, 1.31, kNothing},
        {"recovering, err 0.3 at 1.05", recovering, 1.3, rate(1.05)},
        {"recovering, err -0.11 at 0.98", recovering, 0.89, rate(0.98)},
        {"recovering, within 0.1 back to 1.0", recovering, 1.1, rate(1.0)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.controller.observe(c.lag, 5.0, "PLAYING"), c.expected);
    }
}

TEST(CastLagControllerTest, EarlyOrIdleStatesChangeNothing) {
    for (const char* state : {"PAUSED", "IDLE", "", "LOADING"}) {
        CastLagController c;
        EXPECT_EQ(c.observe(9.0, 5.0, state), kNothing);
        EXPECT_EQ(c, CastLagController());
    }
    CastLagController early;
    EXPECT_EQ(early.observe(9.0, 0.99, "PLAYING"), kNothing);
    EXPECT_EQ(early.observe(9.0, std::nan(""), "PLAYING"), kNothing);
    EXPECT_EQ(early.observe(std::nan(""), 5.0, "PLAYING"), kNothing);
    EXPECT_EQ(early, CastLagController());
}

TEST(CastLagControllerTest, StallsRaiseTheTargetOncePerStall) {
    CastLagController unlocked;
    unlocked.inBand = 1;
    EXPECT_EQ(unlocked.observe(0, 0, "BUFFERING"), kNothing);
    EXPECT_EQ(unlocked.inBand, 0);
    EXPECT_FALSE(unlocked.recovering);

    CastLagController c = lockedAt(1.0);
    EXPECT_EQ(c.observe(0, 0, "BUFFERING"), (Decision{std::nullopt, false, 1.5}));
    EXPECT_TRUE(c.recovering);
    EXPECT_EQ(c.observe(0, 0, "BUFFERING"), kNothing);  // the same stall
    EXPECT_EQ(c.target, 1.5);
    // Playing again: drain, then back within 0.1 ends the recovery; a new stall raises again.
    EXPECT_EQ(c.observe(2.0, 5.0, "PLAYING"), rate(1.25));
    EXPECT_EQ(c.observe(1.55, 6.0, "PLAYING"), rate(1.0));
    EXPECT_FALSE(c.recovering);
    EXPECT_EQ(c.observe(0, 0, "BUFFERING"), (Decision{std::nullopt, false, 2.0}));

    CastLagController ceiling = lockedAt(1.0);
    ceiling.target = 2.5;
    EXPECT_EQ(ceiling.observe(0, 0, "BUFFERING"), (Decision{std::nullopt, false, 3.0}));
    ceiling.recovering = false;
    EXPECT_EQ(ceiling.observe(0, 0, "BUFFERING"), kNothing);
    EXPECT_TRUE(ceiling.recovering);
    EXPECT_EQ(ceiling.target, 3.0);
}

TEST(CastLagControllerTest, RefusedRates) {
    CastLagController c;
    EXPECT_EQ(c.observe(3.0, 5.0, "PLAYING"), rate(2.0));
    EXPECT_EQ(c.rateRejected(), 1.5);
    EXPECT_EQ(c.fastRate, 1.5);
    EXPECT_EQ(c.rate, 1.5);
    // The fallback catch-up threshold is 0.75: err 0.8 still catches up, at 1.5 (no change).
    EXPECT_EQ(c.observe(1.8, 5.5, "PLAYING"), kNothing);
    EXPECT_EQ(c.observe(1.7, 6.0, "PLAYING"), rate(1.1));

    CastLagController slow;
    slow.rate = 1.1;
    EXPECT_EQ(slow.rateRejected(), std::nullopt);
    EXPECT_EQ(slow.rate, 1.0);
    EXPECT_EQ(slow.fastRate, 2.0);
}

TEST(CastLagEstimatorTest, ScreensSlowAnswers) {
    CastLagEstimator e;
    EXPECT_FALSE(e.noteRTT(-0.001));
    EXPECT_FALSE(e.noteRTT(std::nan("")));
    EXPECT_TRUE(e.rtts.empty());
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(e.noteRTT(0.002));
    EXPECT_TRUE(e.noteRTT(5.0));  // only 4 before it: anything goes

    CastLagEstimator floor;
    for (int i = 0; i < 5; ++i) floor.noteRTT(0.002);
    CastLagEstimator other = floor;
    EXPECT_TRUE(floor.noteRTT(0.014));  // 3 x max(0.002, 0.005) = 0.015
    EXPECT_FALSE(other.noteRTT(0.016));
    EXPECT_EQ(other.rtts.size(), 6u);  // kept even when rejected

    CastLagEstimator window;
    for (int i = 0; i < 40; ++i) window.noteRTT(0.01 * i);
    EXPECT_EQ(window.rtts.size(), 30u);
    EXPECT_DOUBLE_EQ(window.rtts.front(), 0.10);
    EXPECT_DOUBLE_EQ(*window.medianRTT(), 0.25);  // the upper middle of 30
    EXPECT_FALSE(CastLagEstimator().medianRTT());
}

TEST(CastLagEstimatorTest, LagIsAHighEnvelope) {
    CastLagEstimator e;
    const double start = 100.0;
    // Lags 0.00, 0.01, ... : sample i plays (i * 0.01) s behind.
    for (int i = 0; i < 15; ++i) e.add(start + 10 + i, 10 + i - 0.01 * i);
    EXPECT_FALSE(e.lag(start));
    e.add(start + 30, 30 - 0.15);
    ASSERT_TRUE(e.lag(start));
    EXPECT_NEAR(*e.lag(start), 0.15, 1e-9);  // 16 samples: the largest

    CastLagEstimator many;
    for (int i = 0; i < 70; ++i) many.add(start + i, i - 0.001 * i);
    EXPECT_EQ(many.samples.size(), 60u);
    EXPECT_NEAR(*many.lag(start), 0.068, 1e-9);  // 60 samples (10...69): index 58 of the sorted
    many.reset();
    EXPECT_TRUE(many.samples.empty());
    EXPECT_FALSE(many.lag(start));
}

TEST(CastLagEstimatorTest, DriftFromTheSlope) {
    CastLagEstimator e;
    for (int i = 0; i < 20; ++i) e.add(1000.0 + i, 5.0 + i * 1.0001);
    ASSERT_TRUE(e.driftPPM());
    EXPECT_NEAR(*e.driftPPM(), 100.0, 0.01);

    CastLagEstimator sameTime;
    for (int i = 0; i < 16; ++i) sameTime.add(1000.0, i);
    EXPECT_FALSE(sameTime.driftPPM());
    CastLagEstimator few;
    for (int i = 0; i < 15; ++i) few.add(i, i);
    EXPECT_FALSE(few.driftPPM());
}

TEST(CastLatencyPublisherTest, PublishesWithHysteresisAndSpacing) {
    CastLatencyPublisher p;
    EXPECT_EQ(p.offer(1.000, 10.0, false), 1.000);  // nothing before: passes
    EXPECT_EQ(p.offer(1.004, 13.0, false), std::nullopt);
    EXPECT_EQ(p.offer(1.006, 13.0, false), 1.006);
    EXPECT_EQ(p.offer(1.5, 14.0, false), std::nullopt);  // 1 s after the last
    EXPECT_EQ(p.offer(1.5, 14.0, true), 1.5);
    EXPECT_EQ(p.publishedAt, 14.0);
    EXPECT_EQ(p.offer(1.5, 30.0, true), 1.5);  // forced even when equal
    EXPECT_EQ(CastLatencyPublisher().publishedAt, -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace ondrel
