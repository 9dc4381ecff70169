#pragma once
// Holds of the whole machine during a benchmark's run: a thread at real-time priority wakes
// every millisecond and notes each wake-up that came more than `thresholdMs` late. Nothing of
// the default policy (a CPU load included) can keep such a thread waiting, so a late wake-up
// means the machine itself stopped running it: a virtual machine whose host took its processor
// away, or the kernel busy elsewhere. A run whose outputs jumped while the machine was held
// shows the host, not the engine. Without real-time rights the thread runs at the default
// policy and its summary says so.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/thread_priority.h"

namespace ondrel::bench {

class HoldWatch {
  public:
    struct Hold {
        double atSec;  // since the watch started
        double lateMs;
    };

    explicit HoldWatch(double thresholdMs = 5.0) : thresholdMs_(thresholdMs) {
        clock_gettime(CLOCK_MONOTONIC, &start_);
        holds_.reserve(4096);
        thread_ = std::thread([this] { watch(); });
    }
    ~HoldWatch() { stop(); }
    HoldWatch(const HoldWatch&) = delete;
    HoldWatch& operator=(const HoldWatch&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    // Seconds since the watch started, on the clock its holds are given in.
    double sinceStart() const {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return secondsBetween(start_, now);
    }

    // After stop().
    const std::vector<Hold>& holds() const { return holds_; }
    double longestMs() const {
        double longest = 0;
        for (const Hold& h : holds_) longest = std::max(longest, h.lateMs);
        return longest;
    }

    // One line for the report: how many holds, the longest, and when the long ones came
    // (twice the threshold and more).
    std::string summary() const {
        char part[160];
        std::snprintf(part, sizeof part,
                      "the machine held a thread at %s %zu times by more than %.0f ms "
                      "(longest %.1f ms)",
                      realTime_ ? "real-time priority" : "default priority (no real-time rights)",
                      holds_.size(), thresholdMs_, longestMs());
        std::string text = part;
        const char* lead = "; by more than %.0f ms at";
        for (const Hold& h : holds_) {
            if (h.lateMs < 2 * thresholdMs_) continue;
            if (lead) {
                std::snprintf(part, sizeof part, lead, 2 * thresholdMs_);
                text += part;
                lead = nullptr;
            }
            std::snprintf(part, sizeof part, " %.1f s (%.1f ms)", h.atSec, h.lateMs);
            text += part;
        }
        return text;
    }

  private:
    void watch() {
        realTime_ = raiseThisThread(kPriority) != PriorityGranted::unchanged;
        timespec next{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        while (!stopping_) {
            next.tv_nsec += 1'000'000;
            if (next.tv_nsec >= 1'000'000'000) next.tv_nsec -= 1'000'000'000, ++next.tv_sec;
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            clock_gettime(CLOCK_MONOTONIC, &now);
            const double lateMs = secondsBetween(next, now) * 1e3;
            if (lateMs > thresholdMs_) holds_.push_back({secondsBetween(start_, now), lateMs});
            if (lateMs > 1) next = now;  // count a hold once, not every tick it swallowed
        }
    }
    static double secondsBetween(const timespec& a, const timespec& b) {
        return static_cast<double>(b.tv_sec - a.tv_sec) +
               static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
    }

    static constexpr int32_t kPriority = 50;
    const double thresholdMs_;
    timespec start_{};
    std::vector<Hold> holds_;
    bool realTime_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace ondrel::bench
