#include "platform/dispatch/main_loop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock/host_clock.h"
#include "platform/dispatch/timed_queue.h"

namespace ondrel {

// Not file-local: ThreadDispatcher::Impl, a member of a class with linkage, holds the main
// queue.
namespace main_loop_parts {

// Real time always: a ManualClock installed by a test moves host time, but these threads
// wait in real time.
double steadyNow() {
    return static_cast<double>(monotonicTicks()) * kHostTickSeconds;
}

// A time-ordered task list served by one or more threads.
class Executor {
  public:
    // Serves items until stop(); returns when stopped.
    void serve() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (tasks_.empty()) {
                cv_.wait(lock);
                continue;
            }
            const double wait = tasks_.nextDue() - steadyNow();
            if (wait > 0) {
                cv_.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            Task task = tasks_.pop();
            lock.unlock();
            task();
            // Destroyed before the lock is retaken: a capture's destructor may post to this
            // queue or release the queue itself, and either takes the lock.
            task = nullptr;
            lock.lock();
        }
    }
    int drainDue() {
        int count = 0;
        for (;;) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty() || tasks_.nextDue() > steadyNow()) return count;
                task = tasks_.pop();
            }
            task();
            ++count;
        }
    }
    void push(double delay, Task task) {
        // Notified under the lock: a worker that drops the last reference to this executor
        // cannot finish doing so while the push is still touching it.
        std::lock_guard lock(mutex_);
        tasks_.push(steadyNow() + (delay > 0 ? delay : 0), std::move(task));
        cv_.notify_one();
    }
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
    }
    // Clears a stop once it has been honoured, so that a later serve() runs again.
    void restart() {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    TimedTaskList tasks_;
    bool stopping_ = false;
};

thread_local const void* tCurrentQueue = nullptr;

struct CurrentQueueScope {
    const void* saved;
    explicit CurrentQueueScope(const void* queue) : saved(tCurrentQueue) { tCurrentQueue = queue; }
    ~CurrentQueueScope() { tCurrentQueue = saved; }
};

class ThreadQueue final : public Queue {
  public:
    ThreadQueue(std::string label, int threads)
        : label_(std::move(label)), executor_(std::make_shared<Executor>()) {
        // Workers share the executor so that one detached below can finish safely.
        for (int i = 0; i < threads; ++i) {
            workers_.emplace_back([executor = executor_] { executor->serve(); });
        }
    }
    ~ThreadQueue() override {
        executor_->stop();
        for (auto& worker : workers_) {
            if (worker.get_id() == std::this_thread::get_id()) {
                worker.detach();  // released from its own item: the item finishes after us
            } else {
                worker.join();
            }
        }
    }
    void async(Task task) override { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, Task task) override {
        const std::shared_ptr<Executor> executor = executor_;  // alive for the whole push
        executor->push(seconds, [marker = executor.get(), task = std::move(task)] {
            CurrentQueueScope scope(marker);
            task();
        });
    }
    bool isCurrent() const override { return tCurrentQueue == executor_.get(); }
    const std::string& label() const override { return label_; }

  private:
    std::string label_;
    std::shared_ptr<Executor> executor_;
    std::vector<std::thread> workers_;
};

class MainThreadQueue final : public Queue {
  public:
    void async(Task task) override { asyncAfter(0, std::move(task)); }
    void asyncAfter(double seconds, Task task) override { executor.push(seconds, std::move(task)); }
    bool isCurrent() const override {
        return mainThread.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    const std::string& label() const override { return label_; }

    Executor executor;
    std::atomic<std::thread::id> mainThread{std::this_thread::get_id()};

  private:
    std::string label_ = "main";
};

}  // namespace main_loop_parts

using namespace main_loop_parts;

struct ThreadDispatcher::Impl {
    MainThreadQueue main;
};

ThreadDispatcher::ThreadDispatcher() : impl_(std::make_unique<Impl>()) {}
ThreadDispatcher::~ThreadDispatcher() = default;

Queue& ThreadDispatcher::main() {
    return impl_->main;
}

std::shared_ptr<Queue> ThreadDispatcher::makeSerialQueue(const std::string& label) {
    return std::make_shared<ThreadQueue>(label, 1);
}

std::shared_ptr<Queue> ThreadDispatcher::makeConcurrentQueue(const std::string& label) {
    const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    return std::make_shared<ThreadQueue>(label, static_cast<int>(std::min(cores, 4u)));
}

void ThreadDispatcher::runMainLoop() {
    impl_->main.mainThread.store(std::this_thread::get_id());
    // A stop asked for before the loop started ends this run at once rather than being lost.
    impl_->main.executor.serve();
    impl_->main.executor.restart();
}

int ThreadDispatcher::drainMainQueue() {
    return impl_->main.executor.drainDue();
}

void ThreadDispatcher::stopMainLoop() {
    impl_->main.executor.stop();
}

ThreadDispatcher& threadDispatcher() {
    static ThreadDispatcher instance;
    return instance;
}

namespace {
std::atomic<Dispatcher*> gDispatcher{nullptr};
}

Dispatcher& dispatcher() {
    Dispatcher* installed = gDispatcher.load(std::memory_order_acquire);
    return installed ? *installed : threadDispatcher();
}

void setDispatcher(Dispatcher* d) {
    gDispatcher.store(d, std::memory_order_release);
}

}  // namespace ondrel
