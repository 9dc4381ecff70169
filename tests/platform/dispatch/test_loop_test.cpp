#include "platform/dispatch/test_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ondrel {
namespace {

TEST(TestLoop, RunsDelayedItemsInDueOrderAtTheirTimes) {
    TestLoop loop;
    const double start = loop.now();
    std::vector<std::pair<std::string, double>> ran;
    auto record = [&](std::string name) {
        return [&, name] { ran.emplace_back(name, loop.now() - start); };
    };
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

TEST(TestLoop, RepeatingTimersOverMinutesRunInstantly) {
    TestLoop loop;
    const double start = loop.now();
    int ticks = 0;
    std::vector<double> guardChecks;
    // A 0.1 s telemetry tick and a 2 s guard, each re-arming itself as timers do.
    std::function<void()> tick = [&] {
        ++ticks;
        mainQueue().asyncAfter(0.1, tick);
    };
    std::function<void()> guard = [&] {
        guardChecks.push_back(loop.now() - start);
        mainQueue().asyncAfter(2.0, guard);
    };
    mainQueue().asyncAfter(0.1, tick);
    mainQueue().async(guard);
    loop.advance(60.0);
    EXPECT_EQ(ticks, 600);
    ASSERT_EQ(guardChecks.size(), 31u);
    EXPECT_NEAR(guardChecks.back(), 60.0, 1e-6);
    EXPECT_NEAR(loop.now() - start, 60.0, 1e-6);
}

TEST(TestLoop, QueuesShareVirtualTimeAndKnowWhenTheyRun) {
    TestLoop loop;
    auto serial = dispatcher().makeSerialQueue("com.quennet.ondrel.debuglog");
    auto concurrent = dispatcher().makeConcurrentQueue("com.quennet.ondrel.output-open");
    EXPECT_EQ(serial->label(), "com.quennet.ondrel.debuglog");
    EXPECT_TRUE(isMainThread());
    EXPECT_FALSE(serial->isCurrent());
    std::vector<std::string> ran;
    concurrent->async([&] {
        EXPECT_TRUE(concurrent->isCurrent());
        EXPECT_FALSE(serial->isCurrent());
        ran.push_back("open");
        // Results are committed on the main queue, as device opening does.
        mainQueue().async([&] { ran.push_back("commit"); });
    });
    serial->asyncAfter(-1.0, [&] { ran.push_back("log"); });  // a negative delay means now
    EXPECT_EQ(loop.runUntilIdle(), 3);
    EXPECT_EQ(ran, (std::vector<std::string>{"open", "log", "commit"}));
}

TEST(TestLoop, ItemsOfAReleasedQueueAreDropped) {
    TestLoop loop;
    auto queue = dispatcher().makeSerialQueue("ondrel.cast.sender");
    bool ran = false;
    queue->asyncAfter(1.0, [&] { ran = true; });
    queue->async([&] { ran = true; });
    queue.reset();
    loop.advance(2.0);
    EXPECT_FALSE(ran);
}

TEST(TestLoop, ItemsPostedFromOtherThreadsRunOnTheDrivingThread) {
    TestLoop loop;
    const auto driver = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread poster([&] { mainQueue().async([&] { ranOn = std::this_thread::get_id(); }); });
    poster.join();
    EXPECT_EQ(loop.pendingCount(), 1u);
    loop.runUntilIdle();
    EXPECT_EQ(ranOn, driver);
}

TEST(TestLoop, AnItemDueExactlyAtTheEndOfAnAdvanceRuns) {
    TestLoop loop(1000.0);
    int ran = 0;
    for (int i = 0; i < 50; ++i) {
        mainQueue().asyncAfter(1.3, [&] { ++ran; });
        loop.advance(1.3);
        ASSERT_EQ(ran, i + 1) << "step " << i;
    }
}

}  // namespace
}  // namespace ondrel
