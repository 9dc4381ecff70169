#include "platform/audio/linux/pulse_loop.h"

#include <gtest/gtest.h>
#include <pulse/timeval.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/clock/host_clock.h"

namespace ondrel {
namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A pipe watched by the loop, standing in for the server's connection: each callback reads one
// byte (as the library reads one message at a time) and notes when, so a burst needs several
// turns of the loop.
class Fixture {
  public:
    Fixture() {
        EXPECT_EQ(pipe(fds_), 0);
        loop.start();
        loop.lock();
        event_ =
            loop.api()->io_new(loop.api(), fds_[0], PA_IO_EVENT_INPUT, &Fixture::onReadable, this);
        loop.unlock();
    }
    ~Fixture() {
        loop.lock();
        loop.api()->io_free(event_);
        loop.unlock();
        loop.stop();
        close(fds_[0]);
        close(fds_[1]);
    }

    void send(int bytes) {
        const std::vector<char> data(static_cast<size_t>(bytes), 'x');
        ASSERT_EQ(write(fds_[1], data.data(), data.size()), bytes);
    }
    // With the lock held.
    std::vector<double> readMs() const { return readMs_; }
    void gather(double ms) {
        loop.lock();
        loop.setGatherNs(static_cast<int64_t>(ms * 1e6));
        loop.unlock();
    }

    // The moment `ms` from now on both clocks.
    Clock::time_point expect(double ms) {
        loop.lock();
        const Clock::time_point at =
            Clock::now() + std::chrono::microseconds(static_cast<int64_t>(ms * 1000));
        loop.expectMessageAt(static_cast<int64_t>(monotonicTicks()) +
                             static_cast<int64_t>(ms * 1e6));
        loop.unlock();
        return at;
    }
    // Waits until `count` bytes were read; their moments.
    std::vector<double> waitForReads(size_t count) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        loop.lock();
        while (readMs_.size() < count && Clock::now() < deadline) {
            loop.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            loop.lock();
        }
        std::vector<double> reads = readMs_;
        loop.unlock();
        return reads;
    }
    double msAt(Clock::time_point at) const {
        return std::chrono::duration<double, std::milli>(at - start).count();
    }

    PulseLoop loop{"loop-test", 0};
    Clock::time_point start = Clock::now();

  private:
    static void onReadable(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* raw) {
        auto* self = static_cast<Fixture*>(raw);
        char byte = 0;
        if (read(fd, &byte, 1) == 1) self->readMs_.push_back(msSince(self->start));
        self->loop.signal();
    }

    int fds_[2] = {-1, -1};
    pa_io_event* event_ = nullptr;
    std::vector<double> readMs_;
};

TEST(PulseLoop, RunsCallbacksOnItsOwnThreadUnderItsLock) {
    Fixture f;
    EXPECT_FALSE(f.loop.inThread());
    f.loop.lock();
    f.loop.lock();  // the lock may be taken again by its holder
    f.loop.unlock();
    f.send(3);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (f.readMs().size() < 3 && Clock::now() < deadline) f.loop.wait();
    EXPECT_EQ(f.readMs().size(), 3u);
    f.loop.unlock();
}

// Messages arriving one by one are taken in gulps, one per interval at most, and a gulp takes
// everything that waits (a burst is never spread over several intervals).
TEST(PulseLoop, GathersMessagesIntoOneServicePerInterval) {
    Fixture f;
    constexpr double kGatherMs = 100;
    f.gather(kGatherMs);
    // A message every 5 ms for 600 ms, each of three bytes (three turns of the loop).
    const auto begin = Clock::now();
    int sent = 0;
    while (msSince(begin) < 600) {
        f.send(3);
        sent += 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    f.loop.lock();
    while (static_cast<int>(f.readMs().size()) < sent && Clock::now() < deadline) {
        f.loop.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f.loop.lock();
    }
    const std::vector<double> reads = f.readMs();
    f.loop.unlock();
    ASSERT_EQ(static_cast<int>(reads.size()), sent);
    // Services: runs of reads closer together than half the interval.
    int services = 1;
    for (size_t i = 1; i < reads.size(); ++i) {
        if (reads[i] - reads[i - 1] > kGatherMs / 2) ++services;
    }
    const double spanMs = reads.back() - reads.front();
    EXPECT_LE(services, static_cast<int>(spanMs / kGatherMs) + 2) << "over " << spanMs << " ms";
    EXPECT_GE(services, 2);
}

// An expected message holds the others back past the interval, until just before its moment;
// from then each is taken as it comes.
TEST(PulseLoop, HoldsMessagesUntilAnExpectedOneIsDue) {
    Fixture f;
    constexpr double kGatherMs = 1000;
    f.gather(kGatherMs);
    f.send(1);  // a first service, after which the loop gathers
    ASSERT_EQ(f.waitForReads(1).size(), 1u);
    const Clock::time_point due = f.expect(3 * kGatherMs);
    const auto sendAt = [&](double msBeforeDue) {
        std::this_thread::sleep_until(due -
                                      std::chrono::milliseconds(static_cast<int64_t>(msBeforeDue)));
        f.send(1);
        return f.msAt(Clock::now());
    };
    sendAt(2500);  // ordinary gathering would take it an interval after the first service
    sendAt(600);
    const double lateMs = sendAt(-100);
    const std::vector<double> reads = f.waitForReads(4);
    ASSERT_EQ(reads.size(), 4u);
    const double opensMs = f.msAt(due) - kGatherMs / 5;
    EXPECT_GE(reads[1], opensMs - 1) << "taken before the expected message was due";
    EXPECT_GE(reads[2], opensMs - 1);
    EXPECT_LT(reads[3] - lateMs, kGatherMs / 2) << "a message in the expected one's time waited";
}

// Nothing is gathered while another thread waits for an answer, and timers keep their time.
TEST(PulseLoop, AnswersWaitersAndTimersPromptlyWhileGathering) {
    Fixture f;
    f.gather(5000);
    // Let a service pass, so the loop sleeps in its gathering interval.
    f.send(1);
    f.loop.lock();
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (f.readMs().empty() && Clock::now() < deadline) {
        f.loop.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.loop.lock();
    }
    f.loop.unlock();
    ASSERT_EQ(f.readMs().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    f.loop.lock();
    const auto asked = Clock::now();
    f.send(1);
    while (f.readMs().size() < 2 && msSince(asked) < 4000) f.loop.wait();
    const double answeredMs = msSince(asked);
    f.loop.unlock();
    EXPECT_LT(answeredMs, 2500) << "a waiting caller was held for the gathering interval";

    struct Timer {
        PulseLoop* loop;
        std::atomic<bool> fired{false};
    } timer{&f.loop};
    f.loop.lock();
    timeval when{};
    pa_timeval_add(pa_gettimeofday(&when), 30'000);
    const auto armed = Clock::now();
    pa_time_event* event = f.loop.api()->time_new(
        f.loop.api(), &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* raw) {
            static_cast<Timer*>(raw)->fired = true;
        },
        &timer);
    f.loop.unlock();
    while (!timer.fired && msSince(armed) < 4000) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(msSince(armed), 2500) << "a timer waited for the gathering interval";
    f.loop.lock();
    f.loop.api()->time_free(event);
    f.loop.unlock();
}

}  // namespace
}  // namespace ondrel
