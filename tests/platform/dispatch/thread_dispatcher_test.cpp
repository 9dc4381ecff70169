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
#include "platform/dispatch/main_loop.h"

// These run real threads: every wait is for an item to signal completion (bounded so that a
// fault fails the test instead of hanging it), never a sleep.

namespace ondrel {
namespace {

constexpr auto kPatience = std::chrono::seconds(10);

TEST(ThreadDispatcher, SerialQueueRunsItemsInOrderOnItsOwnThread) {
    ThreadDispatcher dispatcher;
    auto queue = dispatcher.makeSerialQueue("com.quennet.ondrel.debuglog");
    EXPECT_EQ(queue->label(), "com.quennet.ondrel.debuglog");
    EXPECT_FALSE(queue->isCurrent());
    std::vector<int> order;
    std::set<std::thread::id> threads;
    std::promise<void> done;
    for (int i = 0; i < 100; ++i) {
        queue->async([&, i] {
            EXPECT_TRUE(queue->isCurrent());
            EXPECT_FALSE(dispatcher.main().isCurrent());
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            if (i == 99) done.set_value();
        });
    }
    ASSERT_EQ(done.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(ThreadDispatcher, ConcurrentQueueRunsItemsAtOnce) {
    ThreadDispatcher dispatcher;
    auto queue = dispatcher.makeConcurrentQueue("com.quennet.ondrel.output-open");
    // Each item waits for the other: only a queue that runs both at once finishes them.
    std::promise<void> first, second;
    auto firstSeen = first.get_future().share(), secondSeen = second.get_future().share();
    std::promise<bool> a, b;
    queue->async([&] {
        first.set_value();
        a.set_value(secondSeen.wait_for(kPatience) == std::future_status::ready);
    });
    queue->async([&] {
        second.set_value();
        b.set_value(firstSeen.wait_for(kPatience) == std::future_status::ready);
    });
    EXPECT_TRUE(a.get_future().get());
    EXPECT_TRUE(b.get_future().get());
}

TEST(ThreadDispatcher, DelayedItemsWaitTheirTimeInRealTimeEvenUnderAManualClock) {
    ManualClock frozen;  // virtual host time stands still; the threads must not
    ThreadDispatcher dispatcher;
    auto queue = dispatcher.makeSerialQueue("ondrel.cast.sender");
    std::mutex mutex;
    std::vector<std::string> ran;
    std::promise<double> lateRan;
    const auto start = std::chrono::steady_clock::now();
    queue->asyncAfter(0.05, [&] {
        std::lock_guard lock(mutex);
        ran.push_back("late");
        lateRan.set_value(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    queue->async([&] {
        std::lock_guard lock(mutex);
        ran.push_back("now");
    });
    auto future = lateRan.get_future();
    ASSERT_EQ(future.wait_for(kPatience), std::future_status::ready);
    EXPECT_GE(future.get(), 0.05);
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "late"}));
}

TEST(ThreadDispatcher, QueueReleasedFromItsOwnItemFinishesThatItem) {
    ThreadDispatcher dispatcher;
    std::shared_ptr<Queue> queue = dispatcher.makeSerialQueue("ondrel.guest.sender");
    std::promise<void> finished, posted;
    auto postedSeen = posted.get_future();
    queue->asyncAfter(3600, [] { ADD_FAILURE() << "a dropped item ran"; });
    queue->async([&] {
        postedSeen.wait();
        queue.reset();  // the owner goes away inside the queue's own item
        finished.set_value();
    });
    posted.set_value();
    ASSERT_EQ(finished.get_future().wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(queue, nullptr);
}

// A capture whose destructor posts to the queue that ran it (an owner cancelling its
// transport once its last session ends). The post, and every post after it, must go through.
struct PostsWhenDestroyed {
    Queue* queue;
    std::shared_ptr<std::promise<void>> posted;
    ~PostsWhenDestroyed() {
        queue->async([posted = posted] { posted->set_value(); });
    }
};

// Waits for `done`; on a deadlock the stuck queue is left behind (never destroyed, since
// that would wait on the stuck thread) so that the test fails instead of hanging.
bool readyOrAbandon(std::future<void> done, std::shared_ptr<Queue>& queue) {
    if (done.wait_for(kPatience) == std::future_status::ready) return true;
    new std::shared_ptr<Queue>(std::move(queue));
    return false;
}

TEST(ThreadDispatcher, ItemWhoseCaptureDestructorPostsToItsQueueLeavesTheQueueWorking) {
    struct Case {
        const char* name;
        bool concurrent;
    };
    for (const Case& c : {Case{"serial", false}, Case{"concurrent", true}}) {
        SCOPED_TRACE(c.name);
        ThreadDispatcher dispatcher;
        std::shared_ptr<Queue> queue = c.concurrent ? dispatcher.makeConcurrentQueue("churn")
                                                    : dispatcher.makeSerialQueue("churn");
        auto posted = std::make_shared<std::promise<void>>();
        auto postedSeen = posted->get_future();
        queue->async(
            [owner = std::make_shared<PostsWhenDestroyed>(queue.get(), std::move(posted))] {});
        ASSERT_TRUE(readyOrAbandon(std::move(postedSeen), queue)) << "the queue deadlocked";

        std::promise<void> later;
        queue->async([&] { later.set_value(); });
        ASSERT_TRUE(readyOrAbandon(later.get_future(), queue)) << "a later post never ran";
    }
}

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

// Holds the last handle of a queue; dropping it (when the item that holds it is destroyed,
// on that queue's own thread) releases the queue, then reports.
struct LastHandle {
    std::shared_ptr<Queue> queue;
    std::promise<void> released;
    ~LastHandle() {
        queue.reset();
        released.set_value();
    }
};

TEST(ThreadDispatcher, QueueReleasedWhenItsOwnItemIsDestroyedGoesAway) {
    ThreadDispatcher dispatcher;
    std::shared_ptr<Queue> queue = dispatcher.makeSerialQueue("ondrel.remote.session");
    Queue& raw = *queue;
    auto handle = std::make_shared<LastHandle>();
    auto releasedSeen = handle->released.get_future();
    std::promise<void> handedOver;
    auto handedOverSeen = handedOver.get_future().share();
    handle->queue = std::move(queue);
    raw.asyncAfter(3600, [] { ADD_FAILURE() << "a dropped item ran"; });
    raw.async([handle, handedOverSeen] { handedOverSeen.wait(); });
    handle.reset();  // the item now holds the only handle
    handedOver.set_value();
    EXPECT_EQ(releasedSeen.wait_for(kPatience), std::future_status::ready)
        << "releasing the queue from its own item deadlocked";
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
}  // namespace ondrel
