#include "remotekit/remote/remote_clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock/clock.h"

namespace ondrel {
namespace {

ClockSample sample(double rtt, double offset, double sent = 0) {
    return ClockSample{.sent = sent, .macTime = sent + rtt / 2 + offset, .received = sent + rtt};
}

TEST(ClockSyncTest, SampleMaths) {
    const ClockSample s{.sent = 10.0, .macTime = 110.5, .received = 11.0};
    EXPECT_EQ(s.rtt(), 1.0);
    EXPECT_EQ(s.offset(), 100.0);
}

TEST(ClockSyncTest, OffsetFromTheFastestQuarter) {
    ClockSync sync;
    sync.add(sample(0.3, 1));
    sync.add(sample(0.1, 2));
    sync.add(sample(0.2, 3));
    EXPECT_EQ(sync.offset(), std::nullopt);
    EXPECT_EQ(sync.toMac(5), std::nullopt);
    EXPECT_DOUBLE_EQ(*sync.bestRTT(), 0.1);
    sync.add(sample(0.4, 4));
    EXPECT_DOUBLE_EQ(*sync.offset(), 2.0);  // the single fastest
    // Eight samples: the two fastest; the boundary round trip taken in arrival order.
    ClockSync eight;
    const double rtts[] = {0.5, 0.2, 0.9, 0.2, 0.1, 0.2, 0.7, 0.8};
    for (int i = 0; i < 8; ++i) eight.add(sample(rtts[i], i));
    EXPECT_DOUBLE_EQ(*eight.offset(), (4 + 1) / 2.0);
}

TEST(ClockSyncTest, WindowAndRejectedSamples) {
    ClockSync small(2);
    for (int i = 0; i < 6; ++i) small.add(sample(0.1, i));
    EXPECT_EQ(small.count(), 4u);
    ClockSync ten(10);
    for (int i = 0; i < 15; ++i) ten.add(sample(1.0 - i * 0.01, i));
    EXPECT_EQ(ten.count(), 10u);
    EXPECT_DOUBLE_EQ(*ten.offset(), (14 + 13) / 2.0);  // the newest are the fastest here
    // A sample whose pong arrived before its ping left is dropped and pushes nothing out.
    ten.add(ClockSample{.sent = 10, .macTime = 0, .received = 9});
    ten.add(ClockSample{.sent = NAN, .macTime = 0, .received = 9});
    EXPECT_EQ(ten.count(), 10u);
    EXPECT_DOUBLE_EQ(*ten.offset(), (14 + 13) / 2.0);
    EXPECT_EQ(ClockSync().bestRTT(), std::nullopt);
}

TEST(ClockSyncTest, TracksASimulatedOffsetAndSkew) {
    // The computer's clock runs 80 ppm fast and 3,600 s ahead; each leg of the network takes
    // 4 ms plus up to 40 ms of jitter. The phone pings once a second.
    const struct {
        double skewPpm;
        double offsetSec;
        int64_t window;
        double toleranceMs;
    } rows[] = {
        {0, 3600, 32, 2},
        {80, 3600, 32, 3},
        {-200, -12.5, 16, 3},
    };
    for (const auto& row : rows) {
        auto macClock = [&](double phone) {
            return phone * (1 + row.skewPpm * 1e-6) + row.offsetSec;
        };
        uint32_t seed = 12345;
        auto jitter = [&] {
            seed = seed * 1664525u + 1013904223u;
            return 0.004 + 0.040 * (seed >> 8) / 16777216.0;
        };
        ClockSync sync(row.window);
        double phone = 50;
        for (int i = 0; i < 600; ++i, phone += 1) {
            const double up = jitter();
            const double down = jitter();
            sync.add(ClockSample{
                .sent = phone, .macTime = macClock(phone + up), .received = phone + up + down});
        }
        const double nowPhone = phone;
        const double truth = macClock(nowPhone);
        ASSERT_TRUE(sync.toMac(nowPhone).has_value());
        EXPECT_NEAR(*sync.toMac(nowPhone), truth, row.toleranceMs * 1e-3) << row.skewPpm;
        EXPECT_NEAR(*sync.toPhone(*sync.toMac(nowPhone)), nowPhone, 1e-9);
        EXPECT_GE(*sync.bestRTT(), 0.008);  // never faster than the two legs allow
    }
}

TEST(RemoteClockTest, ReadsTheMonotonicClock) {
    ManualClock clock(250.0);
    EXPECT_DOUBLE_EQ(RemoteClock::now(), 250.0);
    clock.advance(1.5);
    EXPECT_DOUBLE_EQ(RemoteClock::now(), 251.5);
    EXPECT_DOUBLE_EQ(RemoteClock::seconds(2'500'000'000ull), 2.5);
}

}  // namespace
}  // namespace ondrel
