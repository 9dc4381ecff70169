// Linked into every test that times sound to a few milliseconds (label "timing"): a thread at
// real-time priority wakes every millisecond beside the test and notes wake-ups that came late.
// Nothing of the default policy, however busy, keeps such a thread waiting, so a late wake-up
// means the machine itself stopped running it (a virtual machine whose host took its processor
// away). A test that fails while the machine was held says so, and, when ONDREL_HELD_TESTS
// names a file, adds its own name (ONDREL_TEST_NAME) to it: scripts/test runs again only the
// tests named there. A test that fails without a hold is a fault, whatever it measured.

#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/thread_priority.h"

namespace ondrel::testkit {
namespace {

// A hold this long moves a sound timed to a few milliseconds past its bound.
constexpr double kHoldMs = 5.0;
constexpr int32_t kPriority = 50;

double secondsBetween(const timespec& a, const timespec& b) {
    return static_cast<double>(b.tv_sec - a.tv_sec) +
           static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
}

class MachineHoldListener final : public ::testing::EmptyTestEventListener {
  public:
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        thread_ = std::thread([this] { watch(); });
    }
    void OnTestProgramEnd(const ::testing::UnitTest&) override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    void OnTestStart(const ::testing::TestInfo&) override {
        holds_ = 0;
        longestUs_ = 0;
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.result()->Failed()) return;
        const int holds = holds_;
        if (!realTime_) {
            std::printf(
                "[ NO HOLD  ] %s.%s: the machine's holds cannot be told without "
                "real-time rights, so this failure is the test's own\n",
                test.test_suite_name(), test.name());
            return;
        }
        if (holds == 0) {
            std::printf(
                "[ NO HOLD  ] %s.%s failed while the machine ran it without a hold of "
                "more than %.0f ms\n",
                test.test_suite_name(), test.name(), kHoldMs);
            return;
        }
        std::printf(
            "[   HELD   ] %s.%s failed while the machine held a thread at real-time "
            "priority %d times by more than %.0f ms (longest %.1f ms)\n",
            test.test_suite_name(), test.name(), holds, kHoldMs,
            static_cast<double>(longestUs_) / 1000);
        const char* file = std::getenv("ONDREL_HELD_TESTS");
        const char* name = std::getenv("ONDREL_TEST_NAME");
        if (!file || !*file || !name || !*name) return;
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%s\n", name);
            std::fclose(out);
        }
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
            if (lateMs > kHoldMs) {
                ++holds_;
                const auto lateUs = static_cast<int64_t>(lateMs * 1000);
                if (lateUs > longestUs_) longestUs_ = lateUs;
            }
            if (lateMs > 1) next = now;  // a hold counts once, not every tick it swallowed
        }
    }

    std::atomic<bool> realTime_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> holds_{0};
    std::atomic<int64_t> longestUs_{0};
    std::thread thread_;
};

// Registered before main() runs the tests; the framework owns the listener.
[[maybe_unused]] const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new MachineHoldListener);
    return true;
}();

}  // namespace
}  // namespace ondrel::testkit
