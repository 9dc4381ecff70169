#pragma once
// The dispatcher of the application with a window: the main queue runs on the GUI thread from
// the Qt event loop (nested loops too, such as an open menu's), so model work and widget work
// share one thread. Serial and concurrent queues are the thread dispatcher's.
//
// Threads: made and destroyed on the GUI thread, after the QCoreApplication; any thread may
// post to the main queue.

#include <memory>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

class QtDispatcher final : public Dispatcher {
  public:
    QtDispatcher();
    // Items not yet run are dropped (destroyed outside any lock).
    ~QtDispatcher() override;
    QtDispatcher(const QtDispatcher&) = delete;
    QtDispatcher& operator=(const QtDispatcher&) = delete;

    Queue& main() override;
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override;
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override;

    class MainQueue;

  private:
    std::unique_ptr<MainQueue> main_;
};

}  // namespace ondrel
