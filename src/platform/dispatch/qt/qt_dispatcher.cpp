#include "platform/dispatch/qt/qt_dispatcher.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/clock/host_clock.h"
#include "platform/dispatch/main_loop.h"
#include "platform/dispatch/timed_queue.h"

namespace ondrel {

namespace {

// Real time, as the thread dispatcher waits: a ManualClock installed by a test moves host
// time, but the event loop waits in real time.
double steadyNow() {
    return static_cast<double>(monotonicTicks()) * kHostTickSeconds;
}

constexpr double kNever = std::numeric_limits<double>::infinity();

}  // namespace

// One time-ordered list of items and one precise single-shot timer armed for the earliest.
// `async` is `asyncAfter(0)`, so both keep the order in which they were posted.
class QtDispatcher::MainQueue final : public Queue {
  public:
    MainQueue() : guiThread_(std::this_thread::get_id()) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { runDue(); });
    }

    ~MainQueue() override {
        timer_.stop();
        TimedTaskList dropped;
        {
            std::lock_guard lock(mutex_);
            std::swap(dropped, tasks_);
            closed_ = true;
        }
        // `dropped` goes out of scope here, outside the lock: a capture's destructor may post.
    }

    void async(Task task) override { asyncAfter(0, std::move(task)); }

    void asyncAfter(double seconds, Task task) override {
        bool rearm = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;  // after shutdown; the task is destroyed outside the lock
            const double due = steadyNow() + (seconds > 0 ? seconds : 0);
            tasks_.push(due, std::move(task));
            if (due < armedFor_) {
                armedFor_ = due;
                rearm = true;
            }
        }
        if (!rearm) return;
        if (isCurrent()) {
            arm();
        } else {
            // The timer belongs to the GUI thread; ask it to re-arm there.
            QMetaObject::invokeMethod(
                &timer_, [this] { arm(); }, Qt::QueuedConnection);
        }
    }

    bool isCurrent() const override { return std::this_thread::get_id() == guiThread_; }
    const std::string& label() const override { return label_; }

  private:
    // GUI thread: points the timer at the earliest item.
    void arm() {
        double wait;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) {
                armedFor_ = kNever;
                timer_.stop();
                return;
            }
            armedFor_ = tasks_.nextDue();
            wait = armedFor_ - steadyNow();
        }
        const int ms = wait <= 0 ? 0 : static_cast<int>(std::min(std::ceil(wait * 1000), 2.0e9));
        timer_.start(ms);
    }

    // GUI thread: runs the items that are due, at most as many as were waiting when it began
    // (an item that posts again for now runs on the next turn, after the loop's own events).
    void runDue() {
        size_t budget;
        {
            std::lock_guard lock(mutex_);
            budget = tasks_.size();
            armedFor_ = kNever;
        }
        for (; budget > 0; --budget) {
            Task task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty() || tasks_.nextDue() > steadyNow()) break;
                task = tasks_.pop();
            }
            task();
            // Destroyed before the lock is retaken: a capture's destructor may post here.
            task = nullptr;
        }
        arm();
    }

    const std::thread::id guiThread_;
    const std::string label_ = "main";
    std::mutex mutex_;
    TimedTaskList tasks_;
    double armedFor_ = kNever;  // due time the timer is armed for; kNever when idle
    bool closed_ = false;
    QTimer timer_;
};

QtDispatcher::QtDispatcher() : main_(std::make_unique<MainQueue>()) {}

QtDispatcher::~QtDispatcher() = default;

Queue& QtDispatcher::main() {
    return *main_;
}

std::shared_ptr<Queue> QtDispatcher::makeSerialQueue(const std::string& label) {
    return threadDispatcher().makeSerialQueue(label);
}

std::shared_ptr<Queue> QtDispatcher::makeConcurrentQueue(const std::string& label) {
    return threadDispatcher().makeConcurrentQueue(label);
}

}  // namespace ondrel
