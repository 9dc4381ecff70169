#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ondrel {
namespace {

TEST(HostClock, MonotonicNanoseconds) {
    const uint64_t a = hostTicks();
    const uint64_t b = hostTicks();
    EXPECT_LE(a, b);
    EXPECT_NEAR(static_cast<double>(hostTicks()) * kHostTickSeconds, hostSeconds(), 0.5);
    // One tick is one nanosecond of CLOCK_MONOTONIC.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    EXPECT_NEAR(hostSeconds(), ts.tv_sec + ts.tv_nsec * 1e-9, 0.5);
    EXPECT_EQ(&clock(), &clock());
    EXPECT_NEAR(monotonicNow(), hostSeconds(), 0.5);
}

TEST(ManualClock, SetTimesReadBackToTheNanosecond) {
    ManualClock manual;
    for (const double seconds : {0.0, 1.5, 1001.4999999999, 1001.5, 86400.000000001, 1e6 + 0.3}) {
        manual.setNow(seconds);
        EXPECT_NEAR(manual.now(), seconds, 0.6e-9) << seconds;
        EXPECT_EQ(hostTicks(), static_cast<uint64_t>(std::llround(seconds * 1e9))) << seconds;
    }
}

TEST(ManualClock, AdvanceMovesTimeAndTellsObservers) {
    ManualClock manual(10.0);
    setClock(&manual);
    std::vector<std::pair<double, double>> steps;
    const int id =
        manual.addObserver([&](double from, double to) { steps.emplace_back(from, to); });
    manual.advance(0.25);
    clock().sleepFor(1.0);  // a wait through the installed clock advances virtual time
    manual.advance(-5.0);   // never backwards
    manual.removeObserver(id);
    manual.advance(1.0);
    setClock(nullptr);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_DOUBLE_EQ(steps[0].first, 10.0);
    EXPECT_DOUBLE_EQ(steps[0].second, 10.25);
    EXPECT_DOUBLE_EQ(steps[1].second, 11.25);
    EXPECT_DOUBLE_EQ(steps[2].first, steps[2].second);
    EXPECT_DOUBLE_EQ(manual.now(), 12.25);
}

TEST(ManualClock, HostTimeReturnsToTheMachineClockAfterwards) {
    {
        ManualClock manual(5.0);
        EXPECT_NEAR(hostSeconds(), 5.0, 1e-9);
    }
    EXPECT_NEAR(static_cast<double>(hostTicks()), static_cast<double>(monotonicTicks()), 1e9);
}

}  // namespace
}  // namespace ondrel
