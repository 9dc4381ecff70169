#include "platform/dispatch/test_loop.h"

#include <thread>

namespace ondrel {

class TestLoop::VirtualQueue final : public Queue {
  public:
    VirtualQueue(TestLoop& loop, std::string label, bool isMain)
        : loop_(loop),
          label_(std::move(label)),
          isMain_(isMain),
          owner_(std::this_thread::get_id()),
          running_(std::make_shared<int>(0)) {}

    void async(Task task) override { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, Task task) override {
        loop_.enqueue(loop_.now() + (seconds > 0 ? seconds : 0), wrap(std::move(task)));
    }
    bool isCurrent() const override {
        return isMain_ ? std::this_thread::get_id() == owner_ : *running_ > 0;
    }
    const std::string& label() const override { return label_; }

  private:
    // Items hold the queue's state weakly: a queue released with items pending drops them,
    // as the threaded queues do.
    Task wrap(Task task) {
        return [weak = std::weak_ptr<int>(running_), task = std::move(task)] {
            const std::shared_ptr<int> running = weak.lock();
            if (!running) return;
            ++*running;
            task();
            --*running;
        };
    }
    TestLoop& loop_;
    std::string label_;
    bool isMain_;
    std::thread::id owner_;
    std::shared_ptr<int> running_;
};

TestLoop::TestLoop(double startSeconds) : clock_(startSeconds) {
    main_ = std::make_shared<VirtualQueue>(*this, "main", true);
    setClock(&clock_);
    setDispatcher(this);
}

TestLoop::~TestLoop() {
    setDispatcher(nullptr);
    setClock(nullptr);
}

Queue& TestLoop::main() {
    return *main_;
}

std::shared_ptr<Queue> TestLoop::makeSerialQueue(const std::string& label) {
    return std::make_shared<VirtualQueue>(*this, label, false);
}

std::shared_ptr<Queue> TestLoop::makeConcurrentQueue(const std::string& label) {
    return std::make_shared<VirtualQueue>(*this, label, false);
}

void TestLoop::enqueue(double due, Task task) {
    std::lock_guard lock(mutex_);
    tasks_.push(due, std::move(task));
}

size_t TestLoop::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

bool TestLoop::runOneDue(double limit) {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty() || tasks_.nextDue() > limit) return false;
        const double due = tasks_.nextDue();
        task = tasks_.pop();
        if (due > clock_.now()) clock_.setNow(due);
    }
    task();
    return true;
}

int TestLoop::runUntilIdle() {
    int count = 0;
    while (runOneDue(clock_.now())) ++count;
    return count;
}

void TestLoop::advance(double seconds) {
    const double target = clock_.now() + (seconds > 0 ? seconds : 0);
    for (;;) {
        double nextDue;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty() || tasks_.nextDue() > target) break;
            nextDue = tasks_.nextDue();
        }
        // Let clock observers (simulated devices) see time pass up to the item.
        if (nextDue > clock_.now()) clock_.advance(nextDue - clock_.now());
        runOneDue(nextDue);
    }
    if (target > clock_.now()) clock_.advance(target - clock_.now());
    runUntilIdle();
}

}  // namespace ondrel
