#pragma once
// Time for everything outside the audio callbacks: the monotonic "now" and waits.
// Production uses the monotonic clock and real sleeps; tests install a ManualClock so
// that waits advance virtual time instead of blocking.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock/host_clock.h"

namespace ondrel {

class Clock {
  public:
    virtual ~Clock() = default;
    // Monotonic seconds.
    virtual double now() const = 0;
    // Blocks the calling thread for `seconds` (virtual clocks advance instead).
    virtual void sleepFor(double seconds) = 0;
};

class SystemClock final : public Clock {
  public:
    double now() const override { return hostSeconds(); }
    void sleepFor(double seconds) override;
};

// A clock that moves only when told, in whole nanoseconds. Making one also makes
// hostTicks() virtual until it is destroyed; one ManualClock exists at a time.
// Any thread may read it; advancing is expected from one driving thread.
class ManualClock final : public Clock {
  public:
    explicit ManualClock(double startSeconds = 1000.0);
    ~ManualClock() override;

    double now() const override;
    // Advances time; observers (simulated devices, test loops) run for the step.
    void sleepFor(double seconds) override { advance(seconds); }
    void advance(double seconds);
    void setNow(double seconds);

    // Called after every advance with (from, to). Returns an id for removal.
    using Observer = std::function<void(double from, double to)>;
    int addObserver(Observer observer);
    void removeObserver(int id);

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Observer>> observers_;
    int nextObserverId_ = 1;
};

// The process-wide clock. Defaults to the system clock.
Clock& clock();
// Installs a clock for tests; nullptr restores the system clock. Not thread-safe against
// concurrent clock() callers: install before starting anything.
void setClock(Clock* clock);

inline double monotonicNow() {
    return clock().now();
}

}  // namespace ondrel
