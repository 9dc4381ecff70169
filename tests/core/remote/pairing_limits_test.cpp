// Wrong codes counted per phone address, under a ceiling over all addresses.
#include "core/remote/pairing_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace ondrel {
namespace {

TEST(PairingLimitsTest, AStrangersWrongCodesLockOnlyItsOwnAddress) {
    PairingLimits limits;
    for (int i = 1; i < PairingLimiter::triesBeforeLock; ++i)
        EXPECT_FALSE(limits.recordMiss("192.0.2.66", 10));
    EXPECT_TRUE(limits.recordMiss("192.0.2.66", 10));
    EXPECT_TRUE(limits.isLocked("192.0.2.66", 10));
    EXPECT_EQ(limits.secondsLeft("192.0.2.66", 10), 30);
    EXPECT_FALSE(limits.isLocked("192.0.2.7", 10)) << "the real phone can still pair";
    EXPECT_EQ(limits.secondsLeft("192.0.2.7", 10), 0);

    // The stranger's next run of five locks it twice as long; the phone pairs meanwhile.
    for (int i = 0; i < PairingLimiter::triesBeforeLock; ++i) limits.recordMiss("192.0.2.66", 41);
    EXPECT_EQ(limits.secondsLeft("192.0.2.66", 41), 60);
    limits.recordMiss("192.0.2.7", 42);
    limits.recordSuccess("192.0.2.7");
    EXPECT_TRUE(limits.isLocked("192.0.2.66", 42)) << "another phone's success frees no one";
    EXPECT_FALSE(limits.isLocked("192.0.2.66", 101));
}

TEST(PairingLimitsTest, AGuesserSpreadOverManyAddressesLocksEveryone) {
    PairingLimits limits;
    bool locked = false;
    int misses = 0;
    for (int address = 1; !locked && address < 100; ++address) {
        // Four per address: never enough for one address's lock.
        for (int i = 0; i + 1 < PairingLimiter::triesBeforeLock && !locked; ++i) {
            locked = limits.recordMiss("198.51.100." + std::to_string(address), 5);
            ++misses;
        }
    }
    EXPECT_TRUE(locked);
    EXPECT_EQ(misses, PairingLimits::triesBeforeGlobalLock);
    EXPECT_TRUE(limits.isLocked("203.0.113.9", 5)) << "a new address too";
    EXPECT_EQ(limits.secondsLeft("203.0.113.9", 5), 30);
    EXPECT_FALSE(limits.isLocked("203.0.113.9", 35));
}

}  // namespace
}  // namespace ondrel
