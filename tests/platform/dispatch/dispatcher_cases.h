#pragma once
// The cases every dispatcher passes, as typed tests over a host that owns the dispatcher and
// runs its main queue on the calling thread:
//
//   struct Host { SomeDispatcher dispatcher; void runMain(); void stopMain(); };
//   INSTANTIATE_TYPED_TEST_SUITE_P(Some, DispatcherCases, Host);
//
// These run real threads: every wait is for an item to signal completion (bounded so that a
// fault fails the test instead of hanging it), never a sleep.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"

namespace ondrel::testkit {

inline constexpr auto kPatience = std::chrono::seconds(10);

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
inline bool readyOrAbandon(std::future<void> done, std::shared_ptr<Queue>& queue) {
    if (done.wait_for(kPatience) == std::future_status::ready) return true;
    new std::shared_ptr<Queue>(std::move(queue));
    return false;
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

template <typename Host>
class DispatcherCases : public ::testing::Test {};
TYPED_TEST_SUITE_P(DispatcherCases);

TYPED_TEST_P(DispatcherCases, SerialQueueRunsItemsInOrderOnItsOwnThread) {
    TypeParam host;
    Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, ConcurrentQueueRunsItemsAtOnce) {
    TypeParam host;
    Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, DelayedItemsWaitTheirTimeInRealTimeEvenUnderAManualClock) {
    ManualClock frozen;  // virtual host time stands still; the threads must not
    TypeParam host;
    Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, QueueReleasedFromItsOwnItemFinishesThatItem) {
    TypeParam host;
    Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, ItemWhoseCaptureDestructorPostsToItsQueueLeavesTheQueueWorking) {
    struct Case {
        const char* name;
        bool concurrent;
    };
    for (const Case& c : {Case{"serial", false}, Case{"concurrent", true}}) {
        SCOPED_TRACE(c.name);
        TypeParam host;
        Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, QueueReleasedWhenItsOwnItemIsDestroyedGoesAway) {
    TypeParam host;
    Dispatcher& dispatcher = host.dispatcher;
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

TYPED_TEST_P(DispatcherCases, MainQueueRunsAsyncAndImmediateDelayedItemsInOneOrder) {
    TypeParam host;
    Queue& main = host.dispatcher.main();
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) {
        Task item = [&, i] {
            EXPECT_TRUE(main.isCurrent());
            order.push_back(i);
        };
        if (i % 2 == 0) {
            main.async(std::move(item));
        } else {
            main.asyncAfter(0, std::move(item));
        }
    }
    main.async([&] { host.stopMain(); });
    host.runMain();
    ASSERT_EQ(order.size(), 200u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TYPED_TEST_P(DispatcherCases, MainQueueTakesItemsFromEveryThreadInEachThreadsOrder) {
    TypeParam host;
    Queue& main = host.dispatcher.main();
    constexpr int kThreads = 4, kEach = 300;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    std::atomic<bool> offMain{true};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            if (main.isCurrent()) offMain = false;
            for (int i = 0; i < kEach; ++i) {
                Task item = [&, t, i] {
                    seen[size_t(t)].push_back(i);
                    if (++total == kThreads * kEach) host.stopMain();
                };
                if (i % 3 == 0) {
                    main.asyncAfter(0, std::move(item));
                } else {
                    main.async(std::move(item));
                }
            }
        });
    }
    // A fault that loses an item must fail the test, not hang it.
    main.asyncAfter(std::chrono::duration<double>(kPatience).count(), [&] { host.stopMain(); });
    host.runMain();
    for (std::thread& poster : posters) poster.join();
    EXPECT_TRUE(offMain);
    ASSERT_EQ(total, kThreads * kEach);
    for (const std::vector<int>& one : seen) {
        EXPECT_EQ(one.size(), size_t(kEach));
        EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
    }
}

TYPED_TEST_P(DispatcherCases, MainQueueDelayedItemsWaitTheirTimeInRealTime) {
    ManualClock frozen;
    TypeParam host;
    Queue& main = host.dispatcher.main();
    std::vector<std::string> ran;
    double lateAfter = 0;
    const auto start = std::chrono::steady_clock::now();
    main.asyncAfter(0.05, [&] {
        ran.push_back("late");
        lateAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        host.stopMain();
    });
    main.asyncAfter(0.01, [&] { ran.push_back("soon"); });
    main.async([&] { ran.push_back("now"); });
    host.runMain();
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "soon", "late"}));
    EXPECT_GE(lateAfter, 0.05);
}

TYPED_TEST_P(DispatcherCases, MainQueueItemWhoseCaptureDestructorPostsKeepsServing) {
    struct PostsOnDestruction {
        std::function<void()> post;
        ~PostsOnDestruction() { post(); }
    };
    TypeParam host;
    Queue& main = host.dispatcher.main();
    bool postedRan = false;
    main.async([owner = std::make_shared<PostsOnDestruction>([&] {
                    main.async([&] {
                        postedRan = true;
                        host.stopMain();
                    });
                })] {});
    main.asyncAfter(std::chrono::duration<double>(kPatience).count(), [&] { host.stopMain(); });
    host.runMain();
    EXPECT_TRUE(postedRan) << "the post from a destroyed capture never ran";
}

REGISTER_TYPED_TEST_SUITE_P(DispatcherCases, SerialQueueRunsItemsInOrderOnItsOwnThread,
                            ConcurrentQueueRunsItemsAtOnce,
                            DelayedItemsWaitTheirTimeInRealTimeEvenUnderAManualClock,
                            QueueReleasedFromItsOwnItemFinishesThatItem,
                            ItemWhoseCaptureDestructorPostsToItsQueueLeavesTheQueueWorking,
                            QueueReleasedWhenItsOwnItemIsDestroyedGoesAway,
                            MainQueueRunsAsyncAndImmediateDelayedItemsInOneOrder,
                            MainQueueTakesItemsFromEveryThreadInEachThreadsOrder,
                            MainQueueDelayedItemsWaitTheirTimeInRealTime,
                            MainQueueItemWhoseCaptureDestructorPostsKeepsServing);

}  // namespace ondrel::testkit
