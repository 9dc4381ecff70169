// Wrong codes counted per phone address, under an allowance shared by all addresses.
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

// A guesser spread over many addresses is slowed by the shared allowance once its addresses
// have guessed, and never locks anyone else: an address without a wrong code is checked at
// once, whatever the others did.
TEST(PairingLimitsTest, AGuesserOverManyAddressesIsSlowedAndLocksNoOneElse) {
    PairingLimits limits;
    const int burst = static_cast<int>(PairingLimits::guessBurst);
    for (int address = 1; address <= 100; ++address) {
        const std::string guesser = "198.51.100." + std::to_string(address);
        EXPECT_EQ(limits.secondsUntilChecked(guesser, 5), 0) << "its first code is checked";
        EXPECT_FALSE(limits.recordMiss(guesser, 5));
    }
    EXPECT_FALSE(limits.isLocked("203.0.113.9", 5));
    EXPECT_EQ(limits.secondsUntilChecked("203.0.113.9", 5), 0) << "a new address: at once";
    // An address that guessed waits for the allowance, which refills one code a period.
    EXPECT_EQ(limits.secondsUntilChecked("198.51.100.1", 5),
              static_cast<int>(PairingLimits::guessRefillSec));
    EXPECT_EQ(limits.secondsUntilChecked("198.51.100.1", 5 + PairingLimits::guessRefillSec), 0);
    limits.recordMiss("198.51.100.1", 5 + PairingLimits::guessRefillSec);
    EXPECT_GT(limits.secondsUntilChecked("198.51.100.2", 5 + PairingLimits::guessRefillSec), 0);
    // Left alone, the allowance fills up to its burst and no further.
    const double later = 5 + PairingLimits::guessRefillSec * (burst + 10);
    for (int i = 0; i < burst; ++i) {
        EXPECT_EQ(limits.secondsUntilChecked("198.51.100.3", later), 0) << i;
        limits.recordMiss("198.51.100.3", later);
    }
    EXPECT_GT(limits.secondsUntilChecked("198.51.100.4", later), 0);
    // A wrong code is remembered for a day.
    EXPECT_EQ(limits.missesOnRecord("198.51.100.9", 5 + PairingLimits::missMemorySec), 1);
    EXPECT_EQ(limits.missesOnRecord("198.51.100.9", 6 + PairingLimits::missMemorySec), 0);
    limits.recordSuccess("198.51.100.3");
    EXPECT_EQ(limits.missesOnRecord("198.51.100.3", later), 0) << "a phone that paired is clean";
}

// One address starts pairings for new phones only at the spacing; the phone it last asked
// for may ask again at any time.
TEST(PairingLimitsTest, AnAddressStartsPairingsForNewPhonesOnlyAtTheSpacing) {
    PairingLimits limits;
    EXPECT_TRUE(limits.mayStart("192.0.2.5", "a", 0));
    limits.recordStart("192.0.2.5", "a", 0);
    EXPECT_TRUE(limits.mayStart("192.0.2.5", "a", 1));
    EXPECT_FALSE(limits.mayStart("192.0.2.5", "b", PairingLimits::startSpacingSec - 0.1));
    EXPECT_TRUE(limits.mayStart("192.0.2.5", "b", PairingLimits::startSpacingSec));
    EXPECT_TRUE(limits.mayStart("192.0.2.6", "b", 1)) << "another address is not held back";
    EXPECT_EQ(limits.lastStart("192.0.2.5"), 0);
}

}  // namespace
}  // namespace ondrel
