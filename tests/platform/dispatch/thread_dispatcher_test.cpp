#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dispatch/dispatcher_cases.h"
#include "platform/dispatch/main_loop.h"

// The cases every dispatcher passes, and those of the thread dispatcher's own main loop (served
// by whichever thread runs it). Waits are for items to signal completion, never sleeps.

namespace ondrel::testkit {
namespace {

struct ThreadHost {
    ThreadDispatcher dispatcher;
    void runMain() { dispatcher.runMainLoop(); }
    void stopMain() { dispatcher.stopMainLoop(); }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Thread, DispatcherCases, ThreadHost);

TEST(ThreadDispatcher, MainLoopItemWhoseCaptureDestructorPostsKeepsServing) {
    auto owned = std::make_unique<ThreadDispatcher>();
    ThreadDispatcher& dispatcher = *owned;
    auto posted = std::make_shared<std::promise<void>>();
    auto postedSeen = posted->get_future();
    auto ended = std::make_shared<std::promise<void>>();
    auto endedSeen = ended->get_future();
    std::thread mainThread([&dispatcher, ended] {
        dispatcher.runMainLoop();
        ended->set_value();
    });
    dispatcher.main().async(
        [owner = std::make_shared<PostsWhenDestroyed>(&dispatcher.main(), std::move(posted))] {});
    if (postedSeen.wait_for(kPatience) != std::future_status::ready) {
        // The loop holds its own lock for good: leave it behind and fail instead of hanging.
        mainThread.detach();
        owned.release();
        FAIL() << "the main loop deadlocked";
    }
    dispatcher.main().async([&] { dispatcher.stopMainLoop(); });
    EXPECT_EQ(endedSeen.wait_for(kPatience), std::future_status::ready);
    mainThread.join();
}

TEST(ThreadDispatcher, MainLoopServesTheCallingThreadUntilStopped) {
    ThreadDispatcher dispatcher;
    std::promise<void> ended;
    std::vector<std::string> ran;
    std::thread mainThread([&] {
        dispatcher.main().asyncAfter(0.01, [&] {
            ran.push_back("delayed");
            EXPECT_TRUE(dispatcher.main().isCurrent());
            dispatcher.stopMainLoop();
        });
        dispatcher.main().async([&] { ran.push_back("first"); });
        dispatcher.runMainLoop();
        ended.set_value();
    });
    const bool stopped = ended.get_future().wait_for(kPatience) == std::future_status::ready;
    if (!stopped) dispatcher.stopMainLoop();
    mainThread.join();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "delayed"}));
    EXPECT_FALSE(dispatcher.main().isCurrent());  // this thread is not the loop's
}

TEST(ThreadDispatcher, StopBeforeTheLoopRunsIsNotLost) {
    ThreadDispatcher dispatcher;
    dispatcher.stopMainLoop();
    std::promise<void> ended;
    std::thread mainThread([&] {
        dispatcher.runMainLoop();
        ended.set_value();
    });
    auto future = ended.get_future();
    const bool stopped = future.wait_for(kPatience) == std::future_status::ready;
    if (!stopped) dispatcher.stopMainLoop();
    mainThread.join();
    EXPECT_TRUE(stopped);

    // A later run serves again until its own stop.
    int ran = 0;
    dispatcher.main().async([&] {
        ++ran;
        dispatcher.stopMainLoop();
    });
    dispatcher.runMainLoop();
    EXPECT_EQ(ran, 1);
}

TEST(ThreadDispatcher, DrainRunsOnlyDueItems) {
    ThreadDispatcher dispatcher;
    int ran = 0;
    dispatcher.main().async([&] { ++ran; });
    dispatcher.main().asyncAfter(3600, [&] { ran += 100; });
    EXPECT_EQ(dispatcher.drainMainQueue(), 1);
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace ondrel::testkit
