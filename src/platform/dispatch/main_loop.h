#pragma once
// The thread-based dispatcher for headless runs: the main queue is served by whichever
// thread calls runMainLoop(); serial queues own one thread each; concurrent queues run
// each item on a worker of a small shared pool.

#include <memory>

#include "platform/dispatch/dispatch.h"

namespace ondrel {

class ThreadDispatcher final : public Dispatcher {
  public:
    ThreadDispatcher();
    ~ThreadDispatcher() override;

    Queue& main() override;
    std::shared_ptr<Queue> makeSerialQueue(const std::string& label) override;
    std::shared_ptr<Queue> makeConcurrentQueue(const std::string& label) override;

    // Serves the main queue on the calling thread until stopMainLoop(); that thread is the
    // main thread from then on (before the first run: the thread that made the dispatcher).
    // A stop requested before the loop runs ends its next run at once.
    void runMainLoop();
    // Runs main-queue items that are due now, without blocking. Returns how many ran.
    int drainMainQueue();
    void stopMainLoop();

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// The default dispatcher when none is installed.
ThreadDispatcher& threadDispatcher();

}  // namespace ondrel
