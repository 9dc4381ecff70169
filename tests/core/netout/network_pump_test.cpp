// The network pump on virtual time: a clock that moves only when the pump sleeps (or when a
// test's sink stalls it), so every deadline, stall and block is exact and instant.

#include "core/netout/network_pump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/netout/engine_pull_gate.h"

namespace ondrel::testkit {
namespace {

// Virtual time moved by the pump's own sleeps; each sleep overshoots by `lateWake`, as a
// busy machine's would.
class PumpClock final : public Clock {
  public:
    explicit PumpClock(double lateWake = 0) : lateWake_(lateWake) {}
    double now() const override { return now_.load(); }
    void sleepFor(double seconds) override {
        if (seconds > 0) now_.store(now_.load() + seconds + lateWake_);
    }
    void stall(double seconds) { now_.store(now_.load() + seconds); }

  private:
    std::atomic<double> now_{100.0};
    const double lateWake_;
};

struct Seen {
    double at = 0;
    uint64_t frame = 0;
    bool scheduleBegan = false;
    std::vector<int16_t> samples;
};

// Runs a pump until its sink has seen `count` blocks; `during` runs in the sink first.
std::vector<Seen> pumpBlocks(PumpClock& clock, NetworkRender render, int count,
                             std::function<void(int index)> during = {}) {
    std::vector<Seen> seen;
    NetworkPump::Options options;
    options.threadName = "TestPump";
    options.clock = &clock;
    NetworkPump pump(options, std::move(render), [&](const NetworkPump::Block& block) {
        if (during) during(static_cast<int>(seen.size()));
        Seen s{clock.now(), block.frame, block.scheduleBegan, {}};
        for (size_t i = 0; i + 1 < block.pcm.size(); i += 2) {
            s.samples.push_back(static_cast<int16_t>(block.pcm[i] | (block.pcm[i + 1] << 8)));
        }
        seen.push_back(std::move(s));
        return static_cast<int>(seen.size()) < count;
    });
    EXPECT_TRUE(pump.start());
    while (pump.isRunning()) std::this_thread::yield();  // until the sink ends it
    pump.stop();
    return seen;
}

NetworkRender constant(float value) {
    return [value](float* into, uint32_t frames) { std::fill(into, into + 2 * frames, value); };
}

TEST(NetworkPump, PacesBlocksToAbsoluteDeadlinesSoLateWakeUpsNeverAddUp) {
    PumpClock clock(0.003);  // every wake-up 3 ms late
    const auto seen = pumpBlocks(clock, constant(0.25f), 50);
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_TRUE(seen[0].scheduleBegan);
    for (size_t k = 1; k < seen.size(); ++k) {
        // Block k is due 10 ms after block k−1 from the start, not from the late wake-up.
        EXPECT_NEAR(seen[k].at, 100.0 + 0.01 * k + 0.003, 1e-9) << k;
        EXPECT_EQ(seen[k].frame, 441u * k);
        EXPECT_FALSE(seen[k].scheduleBegan);
        ASSERT_EQ(seen[k].samples.size(), 882u);
    }
}

TEST(NetworkPump, CatchesUpAShortStallButRestartsItsScheduleAfterALongOne) {
    struct Case {
        double stall;
        bool restarts;
    };
    for (const Case c : {Case{0.3, false}, Case{0.8, true}}) {
        PumpClock clock;
        const auto seen = pumpBlocks(clock, constant(0.0f), 150, [&](int index) {
            if (index == 10) clock.stall(c.stall);
        });
        ASSERT_EQ(seen.size(), 150u);
        const double stalledAt = seen[10].at;
        // Blocks sent in the first 95 ms after the stall.
        int soon = 0;
        for (size_t k = 11; k < seen.size(); ++k) soon += seen[k].at < stalledAt + 0.095;
        if (c.restarts) {
            EXPECT_TRUE(seen[11].scheduleBegan);
            EXPECT_EQ(seen[11].frame, 0u);
            EXPECT_EQ(seen[12].frame, 441u);
            EXPECT_NEAR(seen[12].at - seen[11].at, 0.01, 1e-9) << "no burst after the restart";
            EXPECT_LE(soon, 10);
        } else {
            // The missed 30 blocks go out at once, along the same frame count.
            EXPECT_FALSE(seen[11].scheduleBegan);
            EXPECT_EQ(seen[11].frame, 441u * 11);
            EXPECT_GE(soon, 30);
            EXPECT_NEAR(seen[149].at, 100.0 + 0.01 * 149, 1e-9) << "back on its schedule";
        }
    }
}

TEST(NetworkPump, SendsNonFiniteSamplesAsSilenceAndLimitsTheRestToFullScale) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> frame = {std::nanf(""), inf, -inf, 2.0f, -2.0f, 0.5f, 0.0f, -0.0f};
    PumpClock clock;
    const auto seen = pumpBlocks(
        clock,
        [&](float* into, uint32_t frames) {
            for (uint32_t i = 0; i < 2 * frames; ++i) into[i] = frame[i % frame.size()];
        },
        3);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        for (size_t i = 0; i + frame.size() <= s.samples.size(); i += frame.size()) {
            EXPECT_EQ(s.samples[i], 0);
            EXPECT_EQ(s.samples[i + 1], 0);
            EXPECT_EQ(s.samples[i + 2], 0);
            EXPECT_GE(s.samples[i + 3], 32766);
            EXPECT_LE(s.samples[i + 4], -32766);
            EXPECT_NEAR(s.samples[i + 5], 16384, 1);
            EXPECT_EQ(s.samples[i + 6], 0);
            EXPECT_EQ(s.samples[i + 7], 0);
        }
    }
}

TEST(NetworkPump, AClosedGateIsNeverPulledAndTheBlocksAfterItAreSilent) {
    std::atomic<int> pulls{0};
    auto gate = std::make_shared<EnginePullGate>([&](int slot, float* into, uint32_t frames) {
        EXPECT_EQ(slot, 4);
        ++pulls;
        std::fill(into, into + 2 * frames, 0.5f);
    });
    PumpClock clock;
    const auto seen = pumpBlocks(clock, EnginePullGate::renderOf(gate, 4), 8, [&](int index) {
        if (index == 3) gate->close();
    });
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(pulls.load(), 4) << "the block rendered before the close is the last pulled";
    EXPECT_FALSE(gate->isOpen());
    EXPECT_NEAR(seen[3].samples[0], 16384, 1);
    for (size_t k = 4; k < seen.size(); ++k) {
        for (int16_t sample : seen[k].samples) ASSERT_EQ(sample, 0) << k;
    }
}

TEST(NetworkPump, ReportsTheLevelOfEachTraceSpanAndStopsFromItsOwner) {
    PumpClock clock;
    std::mutex lock;
    std::vector<double> levels;
    NetworkPump::Options options;
    options.clock = &clock;
    options.trace = [&](double rms) {
        std::lock_guard guard(lock);
        levels.push_back(rms);
    };
    std::atomic<int> blocks{0};
    NetworkPump pump(options, constant(0.5f), [&](const NetworkPump::Block&) {
        ++blocks;
        return true;
    });
    ASSERT_TRUE(pump.start());
    EXPECT_FALSE(pump.start()) << "one run per pump";
    while (blocks < 2 * NetworkPump::traceBlocks) std::this_thread::yield();
    pump.stop();
    EXPECT_FALSE(pump.isRunning());
    const int sent = blocks.load();
    std::lock_guard guard(lock);
    ASSERT_GE(levels.size(), 2u);
    EXPECT_NEAR(levels[0], 0.5, 1e-6);
    EXPECT_EQ(blocks.load(), sent) << "nothing is sent after stop() returns";
}

}  // namespace
}  // namespace ondrel::testkit
