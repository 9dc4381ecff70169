#pragma once
// Waiting for an item of a serial queue: the guest server's client threads read and change
// the roster only on its queue, and a guest sender's synchronous operations wait for the
// sender's queue, so that they come after everything queued before them.
//
// Under a TestLoop every queue runs on the thread that drives the loop; when that thread is
// the one waiting, it runs the loop itself until the item has run (items due now only, so
// virtual time does not move). Any other thread just waits.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/test_loop.h"

namespace ondrel {

// Runs `work` on `queue` and waits for its result. At once when already on the queue. None
// when the queue dropped the item (it was released before the item ran).
template <class Work>
auto runOnQueueAndWait(Queue& queue, Work work)
    -> std::optional<std::conditional_t<std::is_void_v<std::invoke_result_t<Work&>>, bool,
                                        std::invoke_result_t<Work&>>> {
    using Result = std::invoke_result_t<Work&>;
    constexpr bool isVoid = std::is_void_v<Result>;
    using Value = std::conditional_t<isVoid, bool, Result>;
    // A TestLoop runs every queue on its driving thread, and only there does "current" mean
    // this thread is inside the queue.
    auto* loop = dynamic_cast<TestLoop*>(&dispatcher());
    const bool driving = loop && loop->main().isCurrent();
    if ((!loop || driving) && queue.isCurrent()) {
        if constexpr (isVoid) {
            work();
            return true;
        } else {
            return work();
        }
    }
    auto promise = std::make_shared<std::promise<Value>>();
    std::future<Value> future = promise->get_future();
    queue.async([promise, work = std::move(work)]() mutable {
        if constexpr (isVoid) {
            work();
            promise->set_value(true);
        } else {
            promise->set_value(work());
        }
    });
    // A dropped item destroys the last reference to the promise, which breaks the future.
    if (driving) {
        while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            // Nothing left to run and still no result: the item can never come.
            if (loop->runUntilIdle() == 0) return std::nullopt;
        }
    }
    try {
        return future.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace ondrel
