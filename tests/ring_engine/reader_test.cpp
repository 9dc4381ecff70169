// Readers against simulated devices: drift correction, delays (glide and cross-fade), two drifting
// outputs held in sync, lateness, and a restart that must not replay the previous run's audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "ring_engine/ring_engine.h"
#include "ring_engine/ring_engine_internal.h"
#include "signal_measure.h"
#include "sim_driver.h"
#include "support/engine_ptr.h"

namespace ondrel {
namespace {

using testkit::EnginePtr;

using testkit::SimOutput;

constexpr double kCaptureStartSec = 1.0;  // the driver's first capture block
constexpr uint64_t kClickSpacing = 4800;  // one click every 100 ms of capture
constexpr uint64_t kClickOffset = 2400;

// A smooth 24-frame raised-cosine click centred on every kClickOffset + k × kClickSpacing.
void clickTrain(uint64_t frame, float* left, float* right) {
    const int64_t rel =
        static_cast<int64_t>((frame + kClickSpacing - kClickOffset) % kClickSpacing);
    const int64_t d = rel > static_cast<int64_t>(kClickSpacing / 2) ? rel - kClickSpacing : rel;
    float v = 0.0f;
    if (std::abs(d) < 12) v = static_cast<float>(0.5 + 0.5 * std::cos(std::numbers::pi * d / 12.0));
    *left = v * 0.8f;
    *right = v * 0.4f;
}

// 997 Hz repeats exactly every 48,000 frames: one table keeps the simulation cheap.
void sine997(uint64_t frame, float* left, float* right) {
    static const std::vector<float> table = [] {
        std::vector<float> t(48000);
        for (size_t i = 0; i < t.size(); ++i) {
            t[i] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 997.0 * i / 48000));
        }
        return t;
    }();
    *left = *right = table[frame % 48000];
}

// Heard times of clicks: (capture frame of the click, host seconds at which it is heard).
struct ClickLog {
    std::vector<float> history;   // left channel of every output frame
    std::vector<double> timeSec;  // when each output frame is heard
    void add(const SimOutput& o, const float* buf, uint32_t n, double presentSec) {
        for (uint32_t i = 0; i < n; ++i) {
            history.push_back(buf[i * o.channels]);
            timeSec.push_back(presentSec + i / o.trueRate());
        }
    }
    // Peaks above half height, refined by a parabola through the three top samples.
    std::vector<double> clickTimes(double fromSec) const {
        std::vector<double> out;
        for (size_t i = 1; i + 1 < history.size(); ++i) {
            const float a = history[i - 1], b = history[i], c = history[i + 1];
            if (b < 0.4f || b < a || b <= c || timeSec[i] < fromSec) continue;
            const double delta = 0.5 * (a - c) / (a - 2.0 * b + c);
            out.push_back(timeSec[i] + delta * (timeSec[i + 1] - timeSec[i]));
        }
        return out;
    }
};

// The capture frame nearest to being heard at `heardSec` given a total latency.
double captureSecOfClick(double heardSec, double latencySec) {
    const double captured = heardSec - latencySec;
    const double k =
        std::round(((captured - kCaptureStartSec) * 48000.0 - kClickOffset) / kClickSpacing);
    return kCaptureStartSec + (kClickOffset + k * kClickSpacing) / 48000.0;
}

SimOutput output(int32_t slot, double rate, double ppm, uint32_t buffer, double leadSec,
                 bool timed) {
    SimOutput o;
    o.slot = slot;
    o.nominalRate = rate;
    o.ppm = ppm;
    o.bufferFrames = buffer;
    o.leadSec = leadSec;
    o.timed = timed;
    return o;
}

struct DriftCase {
    const char* name;
    double ppm;
    bool timed;
    double settleSec, measureSec;
    double maxFillFrames;  // worst |fill error| while measuring
    double ppmTolerance;   // of the mean correction against -drift
};

TEST(ReaderTest, DriftIsCorrected) {
    // Host-timed readers settle onto the capture clock's line. Free-running ones see the ring
    // grow in whole capture blocks, so their fill error saws by up to a block as the callbacks'
    // phases slide; they must still follow the drift on average and never jump. Beyond the fine
    // limit (200 ppm) the controller alternates fine and coarse steering around its 96-frame
    // window, far from the 480-frame jump threshold.
    const DriftCase cases[] = {
        {"+100 ppm host-timed", 100, true, 200, 20, 2, 2},
        {"-150 ppm host-timed", -150, true, 200, 20, 2, 2},
        // A block's step in the fill error shifts the mean correction by up to 512 frames over
        // the window: 400 s keeps that under 27 ppm.
        {"+100 ppm free-running", 100, false, 100, 400, 640, 30},
        {"-150 ppm free-running", -150, false, 100, 400, 640, 30},
        {"+300 ppm host-timed", 300, true, 30, 30, 200, 10},
        {"-300 ppm host-timed", -300, true, 30, 30, 200, 10},
        {"+300 ppm free-running", 300, false, 30, 400, 1000, 30},
    };
    for (const DriftCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &sine997);
        re_engine_set_gain(eng.get(), 0, 1.0f);
        int fades = 0, unprimed = 0;
        float lastSample = 0.0f, worstStep = 0.0f;
        double worstFillFrames = 0.0, ppmSum = 0.0;
        int ppmCount = 0;
        bool warm = false, measuring = false;
        SimOutput o = output(0, 48000, c.ppm, 512, 0.01, c.timed);
        o.onBuffer = [&](const SimOutput&, const float* buf, uint32_t n, double) {
            for (uint32_t i = 0; i < n; ++i) {
                // A 997 Hz sine at 0.5 moves at most 0.066 per frame; a jump would show.
                if (warm) worstStep = std::max(worstStep, std::fabs(buf[2 * i] - lastSample));
                lastSample = buf[2 * i];
            }
            if (!warm) return;
            fades += eng->readers[0].fade_left > 0 ? 1 : 0;
            unprimed += re_engine_primed(eng.get(), 0) ? 0 : 1;
            if (!measuring) return;
            worstFillFrames =
                std::max(worstFillFrames, std::fabs(re_engine_fill_err_ms(eng.get(), 0)) * 48.0);
            ppmSum += re_engine_ppm(eng.get(), 0);
            ++ppmCount;
        };
        sim.addOutput(o);
        sim.run(1.0);  // the gain ramps up from silence
        warm = true;
        sim.run(c.settleSec);
        measuring = true;
        sim.run(c.measureSec);
        EXPECT_EQ(fades, 0);
        EXPECT_EQ(unprimed, 0);
        EXPECT_LT(worstStep, 0.07f);
        const double meanPpm = ppmSum / ppmCount;
        EXPECT_LT(worstFillFrames, c.maxFillFrames);
        EXPECT_NEAR(meanPpm, -c.ppm, c.ppmTolerance);
        RecordProperty(c.name, std::to_string(meanPpm) + " ppm, integrator " +
                                   std::to_string(eng->readers[0].integrator * 1e6) + ", fill " +
                                   std::to_string(worstFillFrames) + " frames");
    }
}

TEST(ReaderTest, DelayMovesThePresentationTime) {
    // The latency from capture to being heard is the fixed lead plus the delay, to an output
    // frame, whatever the output's rate.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double delayMs : {0.0, 2.5, 20.0, 250.0}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << delayMs << " ms");
            EnginePtr eng{re_engine_create()};
            testkit::SimDriver sim(eng.get(), &clickTrain);
            re_engine_set_gain(eng.get(), 0, 1.0f);
            re_engine_set_delay_ms(eng.get(), 0, delayMs);
            ClickLog log;
            SimOutput o = output(0, rate, 0, 256, 0.004, true);
            o.onBuffer = [&](const SimOutput& so, const float* b, uint32_t n, double p) {
                log.add(so, b, n, p);
            };
            sim.addOutput(o);
            sim.run(30.0);  // the clock line and the fine controller settle
            const double latency = (4096.0 + delayMs * 48.0) / 48000.0;
            EXPECT_EQ(re_engine_late_ms(eng.get(), 0), 0.0);
            const std::vector<double> clicks = log.clickTimes(sim.nowSec() - 2.0);
            ASSERT_GE(clicks.size(), 8u);
            for (double t : clicks) {
                EXPECT_NEAR(t - captureSecOfClick(t, latency), latency, 1.0 / rate);
            }
        }
    }
}

struct DelayStepCase {
    const char* name;
    double stepFrames;
    int crossFades;
    double fillFramesAfterMinute;  // a glide is still finishing its fine approach
};

TEST(ReaderTest, SmallDelayChangesGlideLargeOnesCrossFadeOnce) {
    const DelayStepCase cases[] = {
        // The 480-frame threshold applies to the distance from the current position, which
        // includes the steering error left at the moment of the change.
        {"+240 frames glides", 240, 0, 10},      {"+470 frames glides", 470, 0, 10},
        {"-470 frames glides", -470, 0, 10},     {"+490 frames cross-fades", 490, 1, 2},
        {"-490 frames cross-fades", -490, 1, 2}, {"+4,800 frames cross-fades", 4800, 1, 2},
    };
    for (const DelayStepCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &sine997);
        re_engine_set_gain(eng.get(), 0, 1.0f);
        re_engine_set_delay_ms(eng.get(), 0, 20.0);
        int starts = 0;
        uint32_t lastFade = 0;
        SimOutput o = output(0, 48000, 0, 64, 0.003, true);
        o.onBuffer = [&](const SimOutput&, const float*, uint32_t, double) {
            const uint32_t now = eng->readers[0].fade_left;
            if (now > lastFade || (lastFade == 0 && now > 0)) ++starts;
            lastFade = now;
        };
        sim.addOutput(o);
        sim.run(2.0);
        ASSERT_EQ(starts, 0);
        re_engine_set_delay_ms(eng.get(), 0, 20.0 + c.stepFrames / 48.0);
        sim.run(60.0);
        EXPECT_EQ(starts, c.crossFades);
        EXPECT_LT(std::fabs(re_engine_fill_err_ms(eng.get(), 0)) * 48.0, c.fillFramesAfterMinute);
        EXPECT_TRUE(re_engine_primed(eng.get(), 0));
    }
}

TEST(ReaderTest, TwoDriftingOutputsPlayClicksTogether) {
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim(eng.get(), &clickTrain);
    ClickLog logA, logB;
    // A: 48 kHz running 80 ppm fast, 5 ms presentation lead. B: 44.1 kHz running 60 ppm slow
    // with a 90 ms lead, far more than the fixed lead covers, so B must play late.
    SimOutput a = output(0, 48000, 80, 512, 0.005, true);
    SimOutput b = output(1, 44100, -60, 441, 0.090, true);
    a.onBuffer = [&](const SimOutput& o, const float* buf, uint32_t n, double p) {
        logA.add(o, buf, n, p);
    };
    b.onBuffer = [&](const SimOutput& o, const float* buf, uint32_t n, double p) {
        logB.add(o, buf, n, p);
    };
    re_engine_set_gain(eng.get(), 0, 1.0f);
    re_engine_set_gain(eng.get(), 1, 1.0f);
    sim.addOutput(a);
    sim.addOutput(b);
    sim.run(2.0);
    const double lateA = re_engine_late_ms(eng.get(), 0);
    const double lateB = re_engine_late_ms(eng.get(), 1);
    EXPECT_EQ(lateA, 0.0);
    EXPECT_GT(lateB, 0.0);
    EXPECT_EQ(std::fmod(lateB * 48.0, 48.0), 0.0) << "lateness grows in whole milliseconds";
    // Compensate as the delay plan does: everyone waits for the latest output.
    const double total = std::max(lateA, lateB);
    re_engine_set_delay_ms(eng.get(), 0, total - lateA);
    re_engine_set_delay_ms(eng.get(), 1, total - lateB);
    // The delay change jumps A (which clears its integrator); the drift controllers need about
    // two minutes to settle their integral terms.
    sim.run(200.0);
    EXPECT_EQ(re_engine_late_ms(eng.get(), 1), lateB) << "lateness never shrinks by itself";

    const double latency = (4096.0 + total * 48.0) / 48000.0;
    const std::vector<double> clicksA = logA.clickTimes(sim.nowSec() - 10.0);
    const std::vector<double> clicksB = logB.clickTimes(sim.nowSec() - 10.0);
    ASSERT_GE(clicksA.size(), 90u);
    size_t paired = 0;
    double worst = 0.0;
    for (double ta : clicksA) {
        const double capturedA = captureSecOfClick(ta, latency);
        for (double tb : clicksB) {
            if (std::fabs(captureSecOfClick(tb, latency) - capturedA) > 1e-9) continue;
            worst = std::max(worst, std::fabs(ta - tb));
            ++paired;
        }
        EXPECT_NEAR(ta - capturedA, latency, 1e-4);
    }
    EXPECT_GE(paired, 90u);
    EXPECT_LT(worst, 1e-4);
    RecordProperty("worst click offset (us)", std::to_string(worst * 1e6));
}

struct NoisyTimesCase {
    const char* name;
    double jitterSec;   // on both outputs' reported times
    double stepSec;     // B's device later by this, for good, after the first minute
    double worstApart;  // seconds between the outputs' clicks in the last 10 s
};

TEST(ReaderTest, NoisyPresentationTimesKeepOutputsTogetherAndStepsAreFollowed) {
    // Two outputs on one clock whose devices report their presentation times with scheduling
    // noise. The noise must not move what is heard: the clicks stay together and nothing
    // cross-fades. A lasting step of one device is real: it is followed, by a glide or a jump,
    // and the slow fine approach is what is left after a minute.
    const NoisyTimesCase cases[] = {
        {"±2 ms noise", 0.002, 0.0, 100e-6},
        {"±1 ms noise, 5 ms step", 0.001, 0.005, 500e-6},
        {"±1 ms noise, 30 ms step", 0.001, 0.030, 100e-6},
    };
    for (const NoisyTimesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &clickTrain);
        ClickLog logA, logB;
        SimOutput a = output(0, 48000, 0, 480, 0.010, true);
        SimOutput b = output(1, 44100, 0, 441, 0.010, true);
        a.presentJitterSec = b.presentJitterSec = c.jitterSec;
        int fades = 0;
        a.onBuffer = [&](const SimOutput& o, const float* buf, uint32_t n, double p) {
            logA.add(o, buf, n, p);
            fades += eng->readers[0].fade_left == kReFadeFrames - n ? 1 : 0;
        };
        b.onBuffer = [&](const SimOutput& o, const float* buf, uint32_t n, double p) {
            logB.add(o, buf, n, p);
        };
        re_engine_set_gain(eng.get(), 0, 1.0f);
        re_engine_set_gain(eng.get(), 1, 1.0f);
        sim.addOutput(a);
        sim.addOutput(b);
        sim.run(60.0);
        sim.outputs()[1].leadSec += c.stepSec;
        sim.run(60.0);
        EXPECT_EQ(fades, 0);
        const std::vector<double> clicksA = logA.clickTimes(sim.nowSec() - 10.0);
        const std::vector<double> clicksB = logB.clickTimes(sim.nowSec() - 10.0);
        ASSERT_GE(clicksA.size(), 90u);
        size_t paired = 0;
        double worst = 0.0;
        for (double ta : clicksA) {
            for (double tb : clicksB) {
                if (std::fabs(ta - tb) > 0.05) continue;
                worst = std::max(worst, std::fabs(ta - tb));
                ++paired;
            }
        }
        EXPECT_GE(paired, 90u);
        EXPECT_LT(worst, c.worstApart);
        RecordProperty(c.name, std::to_string(worst * 1e6) + " us apart at worst");
    }
}

TEST(ReaderTest, PresentationTimesThatStopAreExtrapolatedForOneSecond) {
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim(eng.get(), &sine997);
    re_engine_set_gain(eng.get(), 0, 1.0f);
    SimOutput o = output(0, 48000, 0, 480, 0.004, true);
    sim.addOutput(o);
    sim.run(1.0);
    EXPECT_TRUE(re_engine_timed(eng.get(), 0));
    sim.outputs()[0].timed = false;
    sim.run(0.9);
    EXPECT_TRUE(re_engine_timed(eng.get(), 0));
    sim.run(0.2);
    EXPECT_FALSE(re_engine_timed(eng.get(), 0)) << "free-running after 48,000 frames";
    EXPECT_TRUE(re_engine_primed(eng.get(), 0));
}

TEST(ReaderTest, RestartNeverReplaysThePreviousRun) {
    EnginePtr eng{re_engine_create()};
    re_engine_set_gain(eng.get(), 0, 1.0f);
    // A previous run filled the whole ring with loud audio.
    std::vector<float> loud(2 * 4096, 0.9f);
    for (int i = 0; i < 300; ++i) re_engine_write(eng.get(), loud.data(), 4096);
    re_engine_reset(eng.get());
    // The new run captures silence: 8 blocks starting at host time 10 s.
    std::vector<float> quiet(2 * 512, 0.0f);
    for (uint64_t b = 0; b < 8; ++b) {
        re_engine_note_capture(eng.get(), b * 512, 512, 10.0 + b * 512 / 48000.0, b * 512.0);
        re_engine_write(eng.get(), quiet.data(), 512);
    }
    // Ask for the frame captured just after the first one: the kernel's window then reaches
    // before frame 0, where the old run's audio still sits in the ring.
    const double present = 10.0 + (2.0 + 4096.0) / 48000.0;
    std::vector<float> out(2 * 256, 5.0f);
    for (int r = 0; r < 4; ++r) {
        re_engine_render_at_host(eng.get(), 0, out.data(), 256, present + r * 256 / 48000.0,
                                 present - 0.085 + r * 256 / 48000.0);
        ASSERT_TRUE(re_engine_primed(eng.get(), 0));
        for (float s : out) ASSERT_EQ(s, 0.0f);
    }
    EXPECT_LT(eng->readers[0].position, 2000.0);
}

}  // namespace
}  // namespace ondrel
