#include <gtest/gtest.h>

#include <limits>

#include "core/calibration/delay_calibration.h"
#include "core/calibration/narrowing_search.h"
#include "core/calibration/reported_latency.h"
#include "core/calibration/tap_estimator.h"

namespace ondrel {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
using Opt = std::optional<double>;

TEST(DelayCalibration, LatencyToStore) {
    const struct {
        double heard, engineOut, engineRef, believedRef, reportedOut, want;
    } rows[] = {
        {0, 0, 0, 0, 0, 0},
        {50, 50, 0, 0, 0, 0},  // the output already delayed by what is
                               // heard
        {120, 0, 80, 30, 0, 230},
        {120, 0, 80, 30, 45, 185},
        {-20, 10, 0, 5, 0, -25},
    };
    for (auto& r : rows)
        EXPECT_DOUBLE_EQ(DelayCalibration::latencyToStore(r.heard, r.engineOut, r.engineRef,
                                                          r.believedRef, r.reportedOut),
                         r.want);
    EXPECT_TRUE(DelayCalibration::plausible.contains(1500));
    EXPECT_FALSE(DelayCalibration::plausible.contains(-0.1));
    EXPECT_TRUE(DelayCalibration::plausibleResidual.contains(-500));
    EXPECT_FALSE(DelayCalibration::plausibleResidual.contains(nan));
}

TEST(ReportedLatency, Seeded) {
    const struct {
        const char* what;
        Opt report;
        double current;
        bool currentIsReported, byPerson;
        double userDelay;
        Opt want;
    } rows[] = {
        {"small report, nothing stored", 1.5, 0, false, false, 0, std::nullopt},
        {"small report clears a value", 1.5, 12, true, false, 0, 0.0},
        {"same report", 12, 12, true, false, 0, std::nullopt},
        {"new report", 12, 0, false, false, 0, 12.0},
        {"exactly worth correcting", 2.0, 0, false, false, 0, 2.0},
        {"manual delay", 12, 0, false, false, 5, std::nullopt},
        {"measured by a person", 12, 0, false, true, 0, std::nullopt},
        {"report gone, stale value from a report", std::nullopt, 7, true, false, 0, 0.0},
        {"report gone, value measured otherwise", std::nullopt, 7, false, false, 0, std::nullopt},
        {"report gone, nothing stored", std::nullopt, 0, true, false, 0, std::nullopt},
        {"report at no number is no report", nan, 7, true, false, 0, 0.0},
    };
    for (auto& r : rows)
        EXPECT_EQ(ReportedLatency::seeded(r.report, r.current, r.currentIsReported, r.byPerson,
                                          r.userDelay),
                  r.want)
            << r.what;
}

TapEstimator taps(std::initializer_list<double> offsetsMs) {
    return TapEstimator{offsetsMs};
}

TEST(TapEstimator, KeepsTapsWithin400MsAfterTheirClick) {
    TapEstimator t;
    t.add(10.0, 10.401);
    t.add(10.0, 9.999);
    t.add(10.0, nan);
    t.add(nan, 10.0);
    EXPECT_EQ(t.count(), 0);
    t.add(10.0, 10.0);
    t.add(20.0, 20.4);
    t.add(30.0, 30.125);
    EXPECT_EQ(t.count(), 3);
    EXPECT_NEAR(*t.medianMs(), 125, 1e-9);
    EXPECT_FALSE(TapEstimator{}.medianMs());
    EXPECT_FALSE(TapEstimator{}.spreadMs());
    EXPECT_FALSE(TapEstimator{}.settled(0));
}

TEST(TapEstimator, MedianSpreadAndSettling) {
    const auto t = taps({100, 110, 120, 130});
    EXPECT_NEAR(*t.medianMs(), 115, 1e-9);
    EXPECT_NEAR(*t.spreadMs(), 15, 1e-9);  // deviations 5, 5, 15, 15: the one at index 2
    const auto odd = taps({90, 300, 100});
    EXPECT_NEAR(*odd.medianMs(), 100, 1e-9);
    EXPECT_NEAR(*odd.spreadMs(), 10, 1e-9);
    EXPECT_NEAR(*taps({10, 20, 30, 40, 50}).spreadMs(), 10, 1e-9);

    // Twelve taps, half at 40 and half at 162 (or 160): every deviation is 61 (or 60).
    const auto ragged = taps({40, 40, 40, 40, 40, 40, 162, 162, 162, 162, 162, 162});
    EXPECT_NEAR(*ragged.spreadMs(), 61, 1e-9);
    EXPECT_FALSE(ragged.settled(12));
    const auto steady = taps({40, 40, 40, 40, 40, 40, 160, 160, 160, 160, 160, 160});
    EXPECT_NEAR(*steady.spreadMs(), 60, 1e-9);
    EXPECT_TRUE(steady.settled(12));
    EXPECT_FALSE(steady.settled(13));

    EXPECT_NEAR(*TapEstimator::latencyMs(taps({100}), taps({180, 190})), 85, 1e-9);
    EXPECT_FALSE(TapEstimator::latencyMs(TapEstimator{}, taps({180})));
}

TEST(NarrowingSearch, StartsWithinTheRange) {
    const struct {
        double around;
        LatencyRange range;
        double low, high;
    } rows[] = {
        {0, {0, 1500}, 0, 300},
        {1400, {0, 1500}, 1100, 1500},
        {0, {-500, 1500}, -300, 300},
        {nan, {0, 1500}, 0, 1500},
    };
    for (auto& r : rows) {
        const NarrowingSearch s(r.around, 300, r.range);
        EXPECT_EQ(s.low, r.low);
        EXPECT_EQ(s.high, r.high);
        EXPECT_EQ(s.rounds, 0);
    }
    const auto c = NarrowingSearch(0, 300, {0, 1500}).candidates();
    EXPECT_EQ(c.a, 75);
    EXPECT_EQ(c.b, 225);
}

TEST(NarrowingSearch, EachAnswerNarrows) {
    using C = NarrowingSearch::Choice;
    const struct {
        C choice;
        double low, high;
    } rows[] = {{C::a, 0, 150}, {C::b, 150, 300}, {C::cannotTell, 37.5, 262.5}};
    for (auto& r : rows) {
        NarrowingSearch s(0, 300, {0, 1500});
        s.answer(r.choice);
        EXPECT_EQ(s.low, r.low);
        EXPECT_EQ(s.high, r.high);
        EXPECT_EQ(s.rounds, 1);
    }

    // Eight A or B answers take ±300 ms within 4 ms, toward the true value.
    NarrowingSearch s(500, 300, {0, 1500});
    const double truth = 611;
    while (!s.isResolved()) {
        const auto c = s.candidates();
        s.answer(std::abs(c.a - truth) < std::abs(c.b - truth) ? C::a : C::b);
    }
    EXPECT_EQ(s.rounds, 8);
    EXPECT_NEAR(s.bestMs(), truth, 2.5);

    NarrowingSearch unsure(0, 300, {0, 1500});
    for (int i = 0; i < 9; ++i) unsure.answer(C::cannotTell);
    EXPECT_FALSE(unsure.isResolved());
    unsure.answer(C::cannotTell);
    EXPECT_TRUE(unsure.isResolved());
    EXPECT_TRUE(NarrowingSearch(2, 2, {0, 1500}).isResolved());
}

}  // namespace
}  // namespace ondrel
