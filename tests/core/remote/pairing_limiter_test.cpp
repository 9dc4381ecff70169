#include "core/remote/pairing_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ondrel {
namespace {

// Misses five codes at `now`; true when the fifth started a lock.
bool missFive(PairingLimiter& limiter, double now) {
    for (int i = 1; i < PairingLimiter::triesBeforeLock; ++i) {
        if (limiter.recordMiss(now)) return false;
    }
    return limiter.recordMiss(now);
}

TEST(PairingLimiterTest, FifthMissLocksForThirtySecondsRoundedUp) {
    PairingLimiter limiter;
    EXPECT_FALSE(limiter.isLocked(0));
    EXPECT_EQ(limiter.secondsLeft(0), 0);
    ASSERT_TRUE(missFive(limiter, 100));
    EXPECT_TRUE(limiter.isLocked(100));
    EXPECT_EQ(limiter.secondsLeft(100), 30);
    EXPECT_EQ(limiter.secondsLeft(100.2), 30);  // 29.8 s left names 30
    EXPECT_EQ(limiter.secondsLeft(129), 1);
    EXPECT_TRUE(limiter.isLocked(129.999));
    EXPECT_FALSE(limiter.isLocked(130));
    EXPECT_EQ(limiter.secondsLeft(130), 0);
}

TEST(PairingLimiterTest, LocksDoubleWithinAnHourUpToTheCeiling) {
    PairingLimiter limiter;
    const std::vector<int> lengths = {30, 60, 120, 240, 480, 960, 1920, 3600, 3600};
    double now = 0;
    for (int expected : lengths) {
        ASSERT_TRUE(missFive(limiter, now));
        EXPECT_EQ(limiter.secondsLeft(now), expected);
        now += expected + 3599;  // the next run starts just within the hour after the end
    }
}

TEST(PairingLimiterTest, RunStartsOverAfterAnHourOrASuccess) {
    PairingLimiter late;
    ASSERT_TRUE(missFive(late, 0));          // locked until 30
    ASSERT_TRUE(missFive(late, 30 + 3601));  // more than an hour after the end
    EXPECT_EQ(late.secondsLeft(30 + 3601), 30);

    PairingLimiter reset;
    ASSERT_TRUE(missFive(reset, 0));
    reset.recordSuccess();
    EXPECT_FALSE(reset.isLocked(1));
    ASSERT_TRUE(missFive(reset, 40));
    EXPECT_EQ(reset.secondsLeft(40), 30);
}

TEST(PairingLimiterTest, SuccessClearsTheMissCount) {
    PairingLimiter limiter;
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limiter.recordMiss(0));
    limiter.recordSuccess();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(limiter.recordMiss(0));
    EXPECT_TRUE(limiter.recordMiss(0));
}

}  // namespace
}  // namespace ondrel
