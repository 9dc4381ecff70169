#pragma once
// Virtual time for tests: installs a ManualClock and itself as the dispatcher. Every
// queue (main, serial, concurrent) runs its items on the thread that drives the loop,
// in due-time order, so timers of seconds are tested in microseconds.

#include <memory>
#include <mutex>

#include "platform/clock/clock.h"
#include "platform/dispatch/dispatch.h"
#include "platform/dispatch/timed_queue.h"

namespace ondrel {

class TestLoop final : public Dispatcher {
  public:
    explicit TestLoop(double startSeconds = 1000.0);
    ~TestLoop() override;
    TestLoop(const TestLoop&) = delete;
    TestLoop& operator=(const TestLoop&) = delete;

    Queue& main() override;
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override;
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override;

    // Runs every item due at the current time, including those they queue for now.
    // Returns how many ran.
    int runUntilIdle();
    // Moves time forward, running each item at its due time along the way.
    void advance(double seconds);
    double now() const { return clock_.now(); }
    ManualClock& clock() { return clock_; }
    size_t pendingCount() const;

    class VirtualQueue;
    void enqueue(double due, Task task);

  private:
    bool runOneDue(double limit);

    ManualClock clock_;
    mutable std::mutex mutex_;
    TimedTaskList tasks_;
    std::shared_ptr<VirtualQueue> main_;
    bool running_ = false;
    int depth_ = 0;
};

}  // namespace ondrel
