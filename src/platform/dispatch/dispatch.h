#pragma once
// Queues for work off the audio path: the main queue, serial and concurrent queues,
// and delayed one-shot items. A Dispatcher backend supplies them: threads in production
// (a Qt-backed main queue under the GUI), a virtual-time TestLoop in tests.

#include <functional>
#include <memory>
#include <string>

namespace ondrel {

using Task = std::function<void()>;

class Queue {
  public:
    virtual ~Queue() = default;
    virtual void async(Task task) = 0;
    // Runs `task` once, no earlier than `seconds` from now. Items are never cancelled;
    // a task re-tests its own conditions when it fires.
    virtual void asyncAfter(double seconds, Task task) = 0;
    // True while the calling thread is running an item of this queue (for the main
    // queue: while on the main thread).
    virtual bool isCurrent() const = 0;
    virtual const std::string& label() const = 0;
};

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    virtual Queue& main() = 0;
    // Serial queues run one item at a time in order; concurrent queues may run several at
    // once. Releasing the last handle of a queue drops the items it has not started (they
    // would otherwise run for an owner that is gone); an item already running finishes.
    virtual std::shared_ptr<Queue> makeSerialQueue(const std::string& label) = 0;
    virtual std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) = 0;
};

// The process-wide dispatcher. Defaults to the thread-based one (see main_loop.h).
Dispatcher& dispatcher();
// Installs a dispatcher (the GUI's or a test loop's); nullptr restores the default.
void setDispatcher(Dispatcher* dispatcher);

inline Queue& mainQueue() {
    return dispatcher().main();
}
inline bool isMainThread() {
    return mainQueue().isCurrent();
}

}  // namespace ondrel
