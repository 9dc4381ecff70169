// Capture clock: anchoring, the re-anchoring rules, the period's bounds and jitter filtering;
// and the ring's two read-only views at their edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

constexpr double kT0 = 10.0;
constexpr double kFrameSec = 1.0 / 48000.0;

class CaptureClockTest : public ::testing::Test {
  protected:
    EnginePtr eng{re_engine_create()};
    uint32_t discontinuities() const {
        return eng->clock.pub_discontinuities.load(std::memory_order_relaxed);
    }
};

TEST_F(CaptureClockTest, FirstBlockAnchorsWithoutDiscontinuity) {
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0.0), -1.0);
    re_engine_note_capture(eng.get(), 0, 0, kT0, 0.0);    // no frames: ignored
    re_engine_note_capture(eng.get(), 0, 512, 0.0, 0.0);  // no host time: ignored
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0.0), -1.0);

    eng->clock.period = 2.0e-5;  // whatever a previous run left, the first block restores it
    re_engine_note_capture(eng.get(), 0, 512, kT0, 0.0);
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0.0), kT0);
    EXPECT_DOUBLE_EQ(re_engine_frame_host_sec(eng.get(), 48000.0), kT0 + 1.0);
    EXPECT_EQ(discontinuities(), 0u);
    EXPECT_EQ(eng->clock.pub_block.load(), 512u);

    re_engine_reset(eng.get());
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0.0), -1.0);
    re_engine_note_capture(eng.get(), 0, 256, kT0 + 5, -1.0);
    EXPECT_EQ(discontinuities(), 0u);
    EXPECT_EQ(re_engine_frame_host_sec(eng.get(), 0.0), kT0 + 5);
}

struct AnchorCase {
    const char* name;
    double frame;         // frame number of the second block (the first is frame 0)
    double hostErrorSec;  // its host time minus the ideal line
    double sampleTime;    // its sample time (-1: none); the first block had 0
    uint32_t discontinuities;
};

TEST_F(CaptureClockTest, ReanchorRules) {
    const AnchorCase cases[] = {
        {"continuous", 512, 0.0, 512, 0},
        {"continuous without sample time", 512, 0.0, -1, 0},
        {"same frame again", 0, 0.0, -1, 1},
        {"96,000 frames ahead", 96000, 0.0, -1, 0},
        {"96,001 frames ahead", 96001, 0.0, -1, 1},
        {"3.9 ms late", 512, 0.0039, 512, 0},
        {"3.9 ms early", 512, -0.0039, 512, 0},
        // Unbroken frames stamped that far off: held until the run lasts (below).
        {"4.1 ms late, frames unbroken", 512, 0.0041, 512, 0},
        {"4.1 ms early, frames unbroken", 512, -0.0041, 512, 0},
        {"4.1 ms late without sample time", 512, 0.0041, -1, 1},
        {"4.1 ms early without sample time", 512, -0.0041, -1, 1},
        {"sample time +0.5", 512, 0.0, 512.5, 0},
        {"sample time -0.5", 512, 0.0, 511.5, 0},
        {"sample time +0.5001", 512, 0.0, 512.5001, 1},
        {"sample time skipped a block", 512, 0.0, 1024, 1},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr e{re_engine_create()};
        re_engine_note_capture(e.get(), 0, 512, kT0, 0.0);
        const double host = kT0 + c.frame * kFrameSec + c.hostErrorSec;
        re_engine_note_capture(e.get(), static_cast<uint64_t>(c.frame), 512, host, c.sampleTime);
        EXPECT_EQ(e->clock.pub_discontinuities.load(), c.discontinuities);
        const double published = re_engine_frame_host_sec(e.get(), c.frame);
        if (c.discontinuities) {
            EXPECT_EQ(published, host) << "a re-anchor publishes the block's own time";
        } else {
            // Filtered: pulled toward the block's time by √2·ω of the error, not all the way.
            EXPECT_LE(std::fabs(published - (kT0 + c.frame * kFrameSec)),
                      std::fabs(c.hostErrorSec) * 0.5 + 1e-12);
        }
    }
}

// A server that hands a block over a graph cycle late stamps its frames a cycle late while they
// run on unbroken: the line holds through such a run, and takes a step only once it has stood
// 50 ms (a stall of the device). Blocks of 256 frames on a line that runs true.
TEST_F(CaptureClockTest, StampsOffTheLineMoveItOnlyOnceTheyLast) {
    constexpr double kCycleSec = 256 * kFrameSec;
    struct Case {
        const char* name;
        std::vector<double> offSec;  // each block's stamp off the true line, from block 100 on
        uint32_t discontinuities;
        double lineOffSec;  // where the line stands after them, against the true one
    };
    const auto run = [](int blocks, double off) {
        return std::vector<double>(size_t(blocks), off);
    };
    const auto join = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"one block a cycle late", run(1, kCycleSec), 0, 0.0},
        {"eight blocks a cycle late (43 ms)", run(8, kCycleSec), 0, 0.0},
        {"eight blocks a cycle early", run(8, -kCycleSec), 0, 0.0},
        {"late by two and three cycles in turn", join(run(3, 2 * kCycleSec), run(3, 3 * kCycleSec)),
         0, 0.0},
        {"late and early in turn",
         join(join(run(2, kCycleSec), run(2, -kCycleSec)), run(2, kCycleSec)), 0, 0.0},
        {"a stall of 20 ms that lasts", run(40, 0.020), 1, 0.020},
        {"a cycle late for 0.2 s, then back", join(run(38, kCycleSec), run(40, 0.0)), 2, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr e{re_engine_create()};
        uint64_t frame = 0;
        double shift = 0.0;  // a step taken: the true line moves with it
        const auto block = [&](double off) {
            re_engine_note_capture(e.get(), frame, 256, kT0 + frame * kFrameSec + off,
                                   double(frame));
            frame += 256;
        };
        for (int b = 0; b < 100; ++b) block(0.0);
        for (const double off : c.offSec) block(off), shift = off;
        for (int b = 0; b < 20; ++b) block(c.discontinuities == 1 ? shift : 0.0);
        EXPECT_EQ(e->clock.pub_discontinuities.load(), c.discontinuities);
        const double line = re_engine_frame_host_sec(e.get(), double(frame));
        EXPECT_NEAR(line - (kT0 + frame * kFrameSec), c.lineOffSec, 20e-6);
    }
}

TEST_F(CaptureClockTest, PeriodStaysWithinPointOnePercent) {
    // Blocks that always arrive 3.9 ms late (or early) push the period as hard as the loop
    // allows; it must stop at 1/48,000 ± 0.1 %.
    for (double sign : {1.0, -1.0}) {
        EnginePtr e{re_engine_create()};
        double host = kT0;
        for (int b = 0; b < 20000; ++b) {
            re_engine_note_capture(e.get(), static_cast<uint64_t>(b) * 512, 512, host, -1.0);
            const double period = e->clock.pub_period.load();
            ASSERT_GE(period, 2.08125e-5);
            ASSERT_LE(period, 2.0854166666666664e-5);
            // Next block: predicted time plus 3.9 ms in the chosen direction.
            host = e->clock.anchor_host + 512 * e->clock.period + sign * 0.0039;
        }
        EXPECT_DOUBLE_EQ(e->clock.pub_period.load(), sign > 0 ? 2.0854166666666664e-5 : 2.08125e-5);
        EXPECT_EQ(e->clock.pub_discontinuities.load(), 0u);
    }
}

TEST_F(CaptureClockTest, TracksADriftingDeviceThroughJitter) {
    // A capture device 60 ppm slow with ±50 µs of callback jitter: after settling, the line
    // maps frames to their true capture times within 30 µs and the period within 10 ppm.
    const double truePeriod = kFrameSec / (1.0 - 60e-6);
    uint64_t lcg = 12345;
    double worst = 0.0;
    for (int b = 0; b < 4000; ++b) {
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        const double jitter = ((lcg >> 11) * (1.0 / 9007199254740992.0) * 2 - 1) * 50e-6;
        const uint64_t frame = static_cast<uint64_t>(b) * 512;
        re_engine_note_capture(eng.get(), frame, 512, kT0 + frame * truePeriod + jitter, frame);
        if (b > 2000) {
            worst = std::max(worst, std::fabs(re_engine_frame_host_sec(eng.get(), frame) -
                                              (kT0 + frame * truePeriod)));
        }
    }
    EXPECT_LT(worst, 30e-6);
    EXPECT_NEAR(eng->clock.pub_period.load() / truePeriod, 1.0, 10e-6);
    EXPECT_EQ(discontinuities(), 0u);
}

TEST_F(CaptureClockTest, RecentAndEnvelopeReadFramesBeforeZeroAsSilence) {
    std::vector<float> block(2 * 100);
    for (int i = 0; i < 100; ++i) {
        block[2 * i] = 0.1f * (i % 10);
        block[2 * i + 1] = -0.2f;
    }
    // Fill the whole ring with loud audio from an earlier run, then start over.
    std::vector<float> loud(2 * 4096, 0.9f);
    for (int i = 0; i < 256; ++i) re_engine_write(eng.get(), loud.data(), 4096);
    re_engine_reset(eng.get());
    re_engine_write(eng.get(), block.data(), 100);

    std::vector<float> recent(150, 99.0f);
    re_engine_recent(eng.get(), recent.data(), 150, 0);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(recent[i], 0.0f) << i;
    for (int i = 50; i < 150; ++i)
        EXPECT_FLOAT_EQ(recent[i], (0.1f * ((i - 50) % 10) - 0.2f) * 0.5f);

    // skip + count beyond the ring shortens skip, never count.
    std::vector<float> all(1u << 20, 99.0f);
    re_engine_recent(eng.get(), all.data(), 1u << 20, 5000);
    EXPECT_FLOAT_EQ(all.back(), (0.9f - 0.2f) * 0.5f);
    EXPECT_EQ(all[all.size() - 101], 0.0f);

    std::vector<float> env(8, 99.0f);
    re_engine_envelope(eng.get(), env.data(), 8, 25);  // 200 frames, only the last 100 exist
    for (int b = 0; b < 4; ++b) EXPECT_EQ(env[b], 0.0f);
    for (int b = 4; b < 8; ++b) EXPECT_FLOAT_EQ(env[b], 0.9f);
}

// The envelope counts whole blocks by the peaks the writer keeps: it must still give every
// bucket the peak of exactly its own frames, however the writes and the buckets fall on the
// blocks, before the ring is full and after it has wrapped.
TEST_F(CaptureClockTest, EnvelopeFromBlockPeaksEqualsThePeakOfEveryFrame) {
    std::vector<float> written;  // every frame, interleaved
    uint32_t state = 7;
    const auto write = [&](uint64_t total) {
        static constexpr uint32_t chunks[] = {7, 100, 33, 1, 512, 31, 64};
        std::vector<float> chunk;
        for (size_t c = 0; written.size() / 2 < total; ++c) {
            const uint32_t n = std::min<uint64_t>(chunks[c % 7], total - written.size() / 2);
            chunk.resize(size_t(n) * 2);
            for (uint32_t i = 0; i < n; ++i) {
                const size_t frame = written.size() / 2 + i;
                state = state * 1664525u + 1013904223u;
                const float quiet = float(state >> 8) / float(1u << 24) * 0.6f - 0.3f;
                // A loud frame now and then, on either channel and of either sign; a NaN twice.
                const bool loud = frame % 977 == 0;
                chunk[2 * i] = loud && frame % 2 ? -0.5f - float(frame % 50) / 100 : quiet;
                chunk[2 * i + 1] = loud && !(frame % 2) ? 0.5f + float(frame % 40) / 100 : -quiet;
                if (frame == 40000) chunk[2 * i] = std::nanf("");
                if (frame == 40100) chunk[2 * i + 1] = std::nanf("");
            }
            re_engine_write(eng.get(), chunk.data(), n);
            written.insert(written.end(), chunk.begin(), chunk.end());
        }
    };
    const auto expected = [&](uint32_t buckets, uint64_t p) {
        const int64_t w = int64_t(written.size() / 2);
        std::vector<float> out(buckets, 0.0f);
        for (uint32_t b = 0; b < buckets; ++b)
            for (uint64_t i = 0; i < p; ++i) {
                const int64_t frame = w - int64_t(p * buckets) + int64_t(b * p + i);
                if (frame < 0 || frame + int64_t(kReRingFrames) < w) continue;
                const float* s = &written[size_t(frame) * 2];
                out[b] = std::max(out[b], std::max(std::fabs(s[0]), std::fabs(s[1])));
            }
        return out;
    };
    struct Case {
        uint32_t buckets, framesPerBucket;
    };
    const Case cases[] = {{600, 333}, {600, 31}, {600, 32}, {600, 1}, {7, 10000}, {600, 1747}};
    for (const uint64_t total :
         {uint64_t(200000), uint64_t(200013), uint64_t(kReRingFrames) + 150001}) {
        write(total);
        for (const Case& k : cases) {
            std::vector<float> env(k.buckets, 99.0f);
            re_engine_envelope(eng.get(), env.data(), k.buckets, k.framesPerBucket);
            const std::vector<float> want = expected(k.buckets, k.framesPerBucket);
            for (uint32_t b = 0; b < k.buckets; ++b)
                ASSERT_EQ(env[b], want[b]) << total << " frames, " << k.buckets << " × "
                                           << k.framesPerBucket << ", bucket " << b;
        }
    }
}

}  // namespace
}  // namespace ondrel
