#pragma once
// The machine's monotonic time for a pump that must pace real audio (a real peer reads it),
// while a TestLoop keeps everything else on virtual time.

#include <chrono>
#include <thread>

#include "platform/clock/clock.h"

namespace ondrel::testkit {

class RealTimeClock final : public Clock {
  public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void sleepFor(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};

}  // namespace ondrel::testkit
