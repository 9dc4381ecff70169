// Listener registry: removal lets go of the listener outside its lock; a listener with a queue
// of its own hears on that queue, never on the main one.

#include "platform/audio/listener_registry.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

#include "platform/dispatch/test_loop.h"

namespace ondrel::testkit {
namespace {

// Runs `action` when the last copy of the listener holding it is destroyed.
struct OnDestroy {
    std::function<void()> action;
    ~OnDestroy() {
        if (action) action();
    }
};

TEST(ListenerRegistry, AListenerWhoseCapturesTouchTheRegistryAsTheyGoIsRemoved) {
    auto registry = ListenerRegistry::create();
    const PropertyAddress address{0x64657620, 0x676c6f62, 0};
    const ListenerId other =
        registry->add(1, address, [](AudioObjectId, const PropertyAddress&) {});
    auto guard = std::make_shared<OnDestroy>();
    guard->action = [registry = registry.get(), other, address] {
        registry->remove(other);
        registry->add(2, address, [](AudioObjectId, const PropertyAddress&) {});
    };
    const ListenerId id =
        registry->add(1, address, [guard](AudioObjectId, const PropertyAddress&) {});
    guard.reset();

    // A deadlock would hang the test, so removal runs on a thread of its own that is left
    // behind when it does not finish in time.
    auto done = std::make_shared<std::promise<bool>>();
    auto removed = done->get_future();
    std::thread([registry, id, done] { done->set_value(registry->remove(id)); }).detach();
    ASSERT_EQ(removed.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "removing the listener deadlocked";
    EXPECT_TRUE(removed.get());
    EXPECT_EQ(registry->count(), 1u);  // `other` went, the one added on the way stays
    EXPECT_FALSE(registry->remove(id));
}

TEST(ListenerRegistry, AListenerWithAQueueOfItsOwnHearsThereWhileTheQueueExists) {
    TestLoop loop;
    auto registry = ListenerRegistry::create();
    const PropertyAddress address{0x70727323, 0x676c6f62, 0};
    auto queue = loop.makeSerialQueue("catalogue");
    std::vector<std::string> heardOn;
    auto where = [&](std::weak_ptr<Queue> own) {
        return [&, own](AudioObjectId, const PropertyAddress&) {
            const std::shared_ptr<Queue> q = own.lock();
            heardOn.push_back(q && q->isCurrent()       ? q->label()
                              : loop.main().isCurrent() ? std::string("main")
                                                        : std::string("elsewhere"));
        };
    };
    registry->add(1, address, where(queue), queue);
    registry->add(1, address, where({}));
    registry->notify(1, address);
    loop.runUntilIdle();
    EXPECT_EQ(heardOn, (std::vector<std::string>{"catalogue", "main"}));

    // Its queue gone (its owner with it), the listener hears nothing, on no queue.
    heardOn.clear();
    queue.reset();
    registry->notify(1, address);
    loop.runUntilIdle();
    EXPECT_EQ(heardOn, std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace ondrel::testkit
