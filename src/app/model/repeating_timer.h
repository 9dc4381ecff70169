#pragma once
// A repeating timer on the main queue: each firing is a one-shot main-queue item scheduled for
// the next multiple of the interval after the start (so virtual time sees exact ticks and real
// time does not drift). Invalidating it, or destroying it, stops further firings; an item
// already queued then does nothing. Main thread only.

#include <functional>
#include <memory>

namespace ondrel {

class RepeatingTimer {
  public:
    // Starts at once; the first firing is one interval from now.
    RepeatingTimer(double intervalSec, std::function<void()> tick);
    ~RepeatingTimer();
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void invalidate();
    bool isValid() const;
    double interval() const;

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace ondrel
