#include "platform/dispatch/test_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ondrel {
namespace {

TEST(TestLoop, RunsDelayedItemsInDueOrderAtTheirTimes) {
    TestLoop loop;
    const double start = loop.now();
    std::vector<std::pair<std::string, double>> ran;
    auto record = [&](std::string name) { return [&, name] { ran.emplace_back(name, loop.now() - start); }; };
    mainQueue().asyncAfter(20.0, record("late"));
    mainQueue().asyncAfter(1.5, record("early"));
    mainQueue().async(record("now"));
    EXPECT_EQ(loop.runUntilIdle(), 1);
    loop.advance(1.4);
    EXPECT_EQ(ran.size(), 1u);
    loop.advance(30);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[1].first, "early");
    EXPECT_DOUBLE_EQ(ran[1].second, 1.5);
    EXPECT_EQ(ran[2].first, "late");
    EXPECT_DOUBLE_EQ(ran[2].second, 20.0);
    EXPECT_NEAR(loop.now() - start, 31.4, 1e-9);
}

TEST(TestLoop, ClockAndHostTicksFollowVirtualTime) {
    TestLoop loop(50.0);
    EXPECT_DOUBLE_EQ(clock().now(), 50.0);
    loop.advance(0.25);
    EXPECT_NEAR(hostSeconds(), 50.25, 1e-9);
    clock().sleepFor(1.0);  // a blocking wait advances virtual time
    EXPECT_NEAR(loop.now(), 51.25, 1e-9);
}

}  // namespace
}  // namespace ondrel
