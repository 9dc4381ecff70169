// Readers against simulated devices: drift correction, delays (glide and cross-fade), two drifting
// outputs held in sync, device stalls, lateness (planned into the delay, taken back), a late
// capture block waited for, and a restart that must not replay the previous run's audio.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <utility>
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

// Adds an output at full gain whose buffers `log` records (before the output's own `onBuffer`).
void addLogged(testkit::SimDriver& sim, re_engine* eng, SimOutput o, ClickLog& log) {
    o.onBuffer = [&log, own = std::move(o.onBuffer)](const SimOutput& out, const float* buf,
                                                     uint32_t n, double p) {
        log.add(out, buf, n, p);
        if (own) own(out, buf, n, p);
    };
    re_engine_set_gain(eng, o.slot, 1.0f);
    sim.addOutput(std::move(o));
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
    addLogged(sim, eng.get(), a, logA);
    addLogged(sim, eng.get(), b, logB);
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
    EXPECT_EQ(re_engine_late_ms(eng.get(), 1), lateB)
        << "a device that stays slow keeps its lateness";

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
        a.onBuffer = [&](const SimOutput&, const float*, uint32_t n, double) {
            fades += eng->readers[0].fade_left == kReFadeFrames - n ? 1 : 0;
        };
        addLogged(sim, eng.get(), a, logA);
        addLogged(sim, eng.get(), b, logB);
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

// B's clicks against A's (seconds, positive: B later), one per click of A heard from `fromSec`.
std::vector<std::pair<double, double>> apart(const ClickLog& a, const ClickLog& b, double fromSec) {
    std::vector<std::pair<double, double>> out;
    const std::vector<double> clicksB = b.clickTimes(fromSec - 0.05);
    for (double ta : a.clickTimes(fromSec)) {
        for (double tb : clicksB) {
            if (std::fabs(tb - ta) < 0.03) out.emplace_back(ta, tb - ta);
        }
    }
    return out;
}

struct StallCase {
    const char* name;
    double stallSec;      // B's device plays this much later from then on
    double correctedSec;  // B is back within 200 us of A this long after the stall
    uint32_t steps;       // B's steps met at once, as its telemetry counts them
};

TEST(ReaderTest, AStalledDeviceIsCaughtUpQuicklyWithoutSwingingPast) {
    // Two outputs on one clock with quiet times. B's device stalls for good: from then on it
    // plays later. B must catch up with A within two seconds for a stall the device's line
    // takes as a step, soon after for a smaller one, and never come out early on the way.
    const StallCase cases[] = {
        {"5 ms stall", 0.005, 2.0, 1},
        {"20 ms stall", 0.020, 2.0, 1},
        {"1.5 ms stall", 0.0015, 6.0, 1},
    };
    for (const StallCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &clickTrain);
        ClickLog logA, logB;
        SimOutput a = output(0, 48000, 0, 480, 0.010, true);
        SimOutput b = output(1, 44100, 0, 441, 0.010, true);
        a.presentJitterSec = b.presentJitterSec = 50e-6;
        addLogged(sim, eng.get(), a, logA);
        addLogged(sim, eng.get(), b, logB);
        sim.run(20.0);
        const double stallAt = sim.nowSec();
        sim.outputs()[1].leadSec += c.stallSec;
        sim.run(10.0);
        const auto pairs = apart(logA, logB, stallAt - 5.0);
        ASSERT_GE(pairs.size(), 140u);
        double before = 0.0, after = 0.0, early = 0.0, lastOut = stallAt;
        for (const auto& [t, gap] : pairs) {
            if (t < stallAt) {
                before = std::max(before, std::fabs(gap));
                continue;
            }
            if (std::fabs(gap) > 200e-6) lastOut = t;
            if (t > stallAt + c.correctedSec) after = std::max(after, std::fabs(gap));
            early = std::max(early, -gap);
        }
        EXPECT_LT(before, 50e-6);
        EXPECT_LT(after, 200e-6);
        EXPECT_LT(early, 50e-6) << "B swung past A";
        EXPECT_TRUE(re_engine_primed(eng.get(), 1));
        EXPECT_EQ(re_engine_steps_met(eng.get(), 0), 0u);
        EXPECT_EQ(re_engine_steps_met(eng.get(), 1), c.steps);
        RecordProperty(c.name, "back within 200 us after " + std::to_string(lastOut - stallAt) +
                                   " s, early by " + std::to_string(early * 1e6) + " us at most");
    }
}

// The capture stalls for a moment and goes on (its frames unbroken, each captured that much
// later): every output's target moves with the capture clock's step. Each output meets it at
// once, so that the two playing stay together and one opened just after the stall plays with
// them; readers that held their place and steered were 10 ms off the new one for seconds.
TEST(ReaderTest, AStepOfTheCaptureIsMetAtOnceByEveryOutput) {
    for (const double stallSec : {0.0107, 0.030}) {
        SCOPED_TRACE(stallSec);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &clickTrain);
        sim.captureFrames_ = 256;
        ClickLog logA, logB, logC;
        addLogged(sim, eng.get(), output(0, 48000, 0, 256, 0.010, true), logA);
        addLogged(sim, eng.get(), output(1, 44100, 0, 235, 0.010, true), logB);
        sim.run(20.0);
        const double stallAt = sim.nowSec();
        sim.stallCapture(stallSec);
        sim.run(0.2);
        addLogged(sim, eng.get(), output(2, 44100, 0, 441, 0.010, true), logC);
        sim.run(5.0);
        ASSERT_EQ(eng->clock.pub_discontinuities.load(), 1u);
        double worstB = 0.0, worstC = 0.0;
        size_t pairsC = 0;
        for (const auto& [t, gap] : apart(logA, logB, stallAt + 0.3)) {
            worstB = std::max(worstB, std::fabs(gap));
        }
        for (const auto& [t, gap] : apart(logA, logC, stallAt + 1.0)) {
            worstC = std::max(worstC, std::fabs(gap));
            ++pairsC;
        }
        EXPECT_GE(pairsC, 35u);
        EXPECT_LT(worstB, 200e-6);
        EXPECT_LT(worstC, 200e-6) << "the output opened after the stall is apart";
    }
}

// A device whose clock runs hundreds of ppm from its nominal rate is opened again (its sink left
// and came back, or the server ended its stream): the reader starts its line at the rate it had
// settled on for it, and the output stays with the others from its first clicks. A line started
// at the nominal rate drifted from the device by that rate until its loop had found it again,
// and the output stood up to half a millisecond off the others for 5 s.
TEST(ReaderTest, AReopenedDeviceIsPlayedAtTheRateItRanAtBefore) {
    for (const double ppm : {-230.0, 300.0}) {
        SCOPED_TRACE(ppm);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &clickTrain);
        ClickLog logA, logB;
        addLogged(sim, eng.get(), output(0, 48000, ppm, 480, 0.010, true), logA);
        addLogged(sim, eng.get(), output(1, 44100, ppm, 441, 0.010, true), logB);
        sim.run(30.0);
        re_engine_reset_reader(eng.get(), 1);
        const double reopenedAt = sim.nowSec();
        sim.run(6.0);
        double worst = 0.0;
        size_t pairs = 0;
        for (const auto& [t, gap] : apart(logA, logB, reopenedAt + 0.5)) {
            worst = std::max(worst, std::fabs(gap));
            ++pairs;
        }
        EXPECT_GE(pairs, 50u);
        EXPECT_LT(worst, 100e-6);
    }
}

struct ReopenCase {
    const char* name;
    bool anotherDevice;
};

// A device that needs lateness is opened again: on the same device the reader keeps the
// lateness all along (grown back from 0 a millisecond at a time, each step made the plan move
// every other output), while a slot given another device starts from none.
TEST(ReaderTest, AReopenedDeviceKeepsItsLateness) {
    const ReopenCase cases[] = {{"the same device", false}, {"another device", true}};
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &sine997);
        re_engine_set_gain(eng.get(), 0, 1.0f);
        double lowest = INFINITY;
        SimOutput o = output(0, 48000, 0, 480, 0.075, true);
        o.onBuffer = [&](const SimOutput&, const float*, uint32_t, double) {
            lowest = std::min(lowest, re_engine_late_ms(eng.get(), 0));
        };
        sim.addOutput(o);
        sim.run(10.0);
        const double late = re_engine_late_ms(eng.get(), 0);
        ASSERT_GT(late, 10.0);
        if (c.anotherDevice) re_engine_forget_device_rate(eng.get(), 0);
        re_engine_reset_reader(eng.get(), 0);
        lowest = INFINITY;
        sim.run(5.0);
        EXPECT_EQ(lowest, c.anotherDevice ? 0.0 : late);
        EXPECT_EQ(re_engine_late_ms(eng.get(), 0), late);
        EXPECT_TRUE(re_engine_primed(eng.get(), 0));
    }
}

// Reported times as a sound server's timing reports give them. For the first 0.9 s the stream
// does not play yet and its times are nearly a second early, at a rate of their own; from then
// on they are a line through reports 1.5 s apart, each moving the line's place by a few tens
// of microseconds and its rate by a few ppm.
std::function<double(double)> reportLineError(double startSec, uint32_t seed) {
    return [=](double atSec) {
        const double since = atSec - startSec;
        if (since < 0.9) return -0.93 + since * 300e-6;
        const auto report = static_cast<uint32_t>((since - 0.9) / 1.5);
        uint32_t h = (report + 1) * 2654435761u ^ seed;
        h ^= h >> 15, h *= 2246822519u, h ^= h >> 13;
        const double u = static_cast<double>(h & 0xffff) / 65535.0 * 2.0 - 1.0;
        const double v = static_cast<double>(h >> 16) / 65535.0 * 2.0 - 1.0;
        return 30e-6 * u + (since - 0.9 - report * 1.5) * 3e-6 * v;
    };
}

TEST(ReaderTest, OutputsOnOneClockStayOnTheirTargetsWhileTheirTimesSettle) {
    // Two outputs on one device clock running 215 ppm fast, whose times come from lines
    // through timing reports and start nearly a second early. While their lines settle, the
    // rates they show change for seconds; each reader moves at its line's rate as it stands
    // and so stays within 300 us of its target, and within 450 us of when its clicks are due.
    // A reader that fed forward the rate averaged over 4 s lagged every change of it and
    // stood 450 us from its target, its clicks up to 580 us off, drifting 15 us/s.
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim(eng.get(), &clickTrain);
    ClickLog logs[2];
    SimOutput a = output(0, 48000, 215, 480, 0.010, true);
    SimOutput b = output(1, 44100, 215, 441, 0.010, true);
    a.presentErrorSec = reportLineError(sim.nowSec() + 1.0, 1);
    b.presentErrorSec = reportLineError(sim.nowSec() + 1.3, 2);
    addLogged(sim, eng.get(), a, logs[0]);
    addLogged(sim, eng.get(), b, logs[1]);
    const double rightSec = sim.nowSec() + 2.2;  // both outputs' times are right
    double worstFillMs = 0.0;                    // how far a reader was from its target
    while (sim.nowSec() < rightSec + 38.0) {
        sim.run(0.05);
        if (sim.nowSec() < rightSec + 1.8) continue;
        for (int slot = 0; slot < 2; ++slot)
            worstFillMs = std::max(worstFillMs, std::fabs(re_engine_fill_err_ms(eng.get(), slot)));
    }
    EXPECT_LT(worstFillMs, 0.3);
    const double latency = 4096.0 / 48000.0;
    for (const ClickLog& log : logs) {
        const std::vector<double> clicks = log.clickTimes(rightSec + 1.8);
        ASSERT_GE(clicks.size(), 350u);
        double worst = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
        for (const double t : clicks) {
            const double error = t - captureSecOfClick(t, latency) - latency;
            worst = std::max(worst, std::fabs(error));
            sx += t, sy += error, sxx += t * t, sxy += t * error;
        }
        const auto n = static_cast<double>(clicks.size());
        const double drift = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_LT(worst, 450e-6);
        RecordProperty(&log == logs ? "A" : "B", std::to_string(worst * 1e6) + " us off, drift " +
                                                     std::to_string(drift * 1e6) + " us/s");
    }
}

struct CoveredLateCase {
    const char* name;
    bool covers;  // the delay was planned with the lateness in it
};

TEST(ReaderTest, ADelayPlannedWithTheLatenessInItTakesTheLatenessOutOfTheDelay) {
    // An output delayed 20 ms whose device needs about 17 ms of lateness. Planned by a model
    // that counts lateness, the delay already covers it: the output plays 20 ms late from the
    // start, never 20 + 17 ms while the plan catches up. Used alone, delay and lateness add up.
    const CoveredLateCase cases[] = {
        {"planned with the lateness", true},
        {"delay alone", false},
    };
    for (const CoveredLateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &clickTrain);
        re_engine_set_gain(eng.get(), 0, 1.0f);
        re_engine_set_delay_covers_late(eng.get(), 0, c.covers);
        re_engine_set_delay_ms(eng.get(), 0, 20.0);
        ClickLog log;
        SimOutput o = output(0, 48000, 0, 480, 0.075, true);
        o.onBuffer = [&](const SimOutput& so, const float* b, uint32_t n, double p) {
            log.add(so, b, n, p);
        };
        sim.addOutput(o);
        sim.run(20.0);
        const double late = re_engine_late_ms(eng.get(), 0);
        EXPECT_GT(late, 10.0);
        EXPECT_LT(late, 20.0);
        const double heardMs = c.covers ? 20.0 : 20.0 + late;
        EXPECT_EQ(re_engine_heard_delay_ms(eng.get(), 0), heardMs);
        const double latency = (4096.0 + heardMs * 48.0) / 48000.0;
        // Every click after the gain ramp, not only the last ones: no moment plays both.
        const std::vector<double> clicks = log.clickTimes(2.0);
        ASSERT_GE(clicks.size(), 150u);
        double worst = 0.0;
        for (double t : clicks) {
            worst = std::max(worst, std::fabs(t - captureSecOfClick(t, latency) - latency));
        }
        EXPECT_LT(worst, 100e-6);
    }
}

TEST(ReaderTest, LatenessIsTakenBackOnceTheDeviceIsOnTimeAgain) {
    // A device that needed 90 ms of presentation lead for a while (its buffers grew after an
    // underrun) and then went back to 10 ms: its lateness comes back down a few seconds later,
    // while a device that stays slow keeps its own.
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim(eng.get(), &sine997);
    re_engine_set_gain(eng.get(), 0, 1.0f);
    re_engine_set_gain(eng.get(), 1, 1.0f);
    sim.addOutput(output(0, 48000, 0, 480, 0.090, true));
    sim.addOutput(output(1, 48000, 0, 480, 0.090, true));
    sim.run(5.0);
    const double late = re_engine_late_ms(eng.get(), 0);
    ASSERT_GT(late, 10.0);
    EXPECT_EQ(re_engine_late_ms(eng.get(), 1), late);
    sim.outputs()[0].leadSec = 0.010;
    sim.run(2.0);
    EXPECT_EQ(re_engine_late_ms(eng.get(), 0), late) << "not before the device has kept time";
    sim.run(3.0);
    EXPECT_EQ(re_engine_late_ms(eng.get(), 0), 0.0);
    EXPECT_EQ(re_engine_late_ms(eng.get(), 1), late);
    EXPECT_TRUE(re_engine_primed(eng.get(), 0));
}

struct CaptureBehindCase {
    const char* name;
    double deliveredAfterSec;  // how long after its last frame was captured a block comes
    double leadSec;            // how far ahead of its callbacks the output is heard
};

TEST(ReaderTest, ACaptureThatComesFarBehindItsTimesIsPlayedLateRatherThanNotAtAll) {
    // A monitor source whose blocks come well after the moments they were captured at: the
    // frames an output needs lie further behind the newest one than a block. Its lateness
    // has to grow by that much; a lateness that counted a block at most never made the
    // target readable, and the reader stayed silent for good after its first lock was lost
    // (here: never locked at all).
    const CaptureBehindCase cases[] = {
        {"blocks handed over as captured", 0.0, 0.065},
        {"blocks 60 ms late, output 65 ms ahead", 0.060, 0.065},
        {"blocks 120 ms late, output 30 ms ahead", 0.120, 0.030},
    };
    for (const CaptureBehindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        testkit::SimDriver sim(eng.get(), &sine997);
        sim.captureFrames_ = 1920;  // 40 ms, as an input gathers its deliveries
        sim.captureDelaySec = c.deliveredAfterSec;
        re_engine_set_gain(eng.get(), 0, 1.0f);
        size_t silentRun = 0, longestSilentRun = 0, frames = 0;
        SimOutput o = output(0, 44100, 0, 1024, c.leadSec, true);
        double settledSec = 0.0;
        o.onBuffer = [&](const SimOutput&, const float* out, uint32_t n, double presentSec) {
            if (settledSec == 0.0 || presentSec < settledSec) return;
            for (uint32_t i = 0; i < n; ++i, ++frames) {
                silentRun = out[2 * i] == 0.0f ? silentRun + 1 : 0;
                longestSilentRun = std::max(longestSilentRun, silentRun);
            }
        };
        sim.addOutput(o);
        sim.run(2.0);
        settledSec = sim.nowSec();
        sim.run(3.0);
        EXPECT_TRUE(re_engine_primed(eng.get(), 0));
        ASSERT_GT(frames, 100000u);
        EXPECT_LT(longestSilentRun, 8u) << "the output went silent";
        // Late by what the capture lags, no more than a block and a few ms beyond it.
        const double lagMs = (c.deliveredAfterSec + 0.040) * 1000;
        EXPECT_LT(re_engine_late_ms(eng.get(), 0), lagMs + c.leadSec * 1000 + 60);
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

// An output that queues ahead of its device (a sound server's stream), served by a pump every
// 5 ms up to 65 ms ahead, while the capture delivers 10-ms blocks; from 2 s on the capture's
// deliveries are held back for a while, as a busy machine does. A reader that may render fewer
// frames waits for the late blocks instead of going silent, and keeps its timing.
struct LateCaptureCase {
    const char* name;
    bool mayRenderFewer;
    double heldSec;
    bool silenceExpected;
};

TEST(ReaderTest, ALateCaptureBlockIsWaitedForWhileTheOutputHoldsEnough) {
    const LateCaptureCase cases[] = {
        {"waits for a block 40 ms late", true, 0.040, false},
        {"an output that takes every frame asked goes silent", false, 0.040, true},
        {"too little queued to wait for 80 ms: silent as before", true, 0.080, true},
    };
    constexpr double kStartSec = 10.0, kStallSec = 12.0, kEndSec = 13.0;
    constexpr uint32_t kBlock = 480;
    constexpr double kLeadSec = kReLeadFrames / kReEngineRate;
    // 187.5 Hz: a whole number of cycles in 256 frames, never near zero for two frames running.
    const auto source = [](double frame) {
        return 0.5 * std::sin(2 * std::numbers::pi * frame / 256.0);
    };
    for (const LateCaptureCase& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePtr eng{re_engine_create()};
        re_engine_set_gain(eng.get(), 0, 1.0f);
        std::vector<float> block(2 * kBlock);
        uint64_t delivered = 0;  // blocks
        auto deliverUpTo = [&](double nowSec) {
            for (;;) {
                const double captured = kStartSec + (delivered + 1) * kBlock / kReEngineRate;
                const bool held = captured > kStallSec && nowSec < kStallSec + c.heldSec;
                if (captured + 0.0002 > nowSec || held) return;
                const uint64_t first = delivered * kBlock;
                for (uint32_t i = 0; i < kBlock; ++i) {
                    block[2 * i] = block[2 * i + 1] = static_cast<float>(source(double(first + i)));
                }
                re_engine_note_capture(eng.get(), first, kBlock, kStartSec + first / kReEngineRate,
                                       double(first));
                re_engine_write(eng.get(), block.data(), kBlock);
                ++delivered;
            }
        };
        std::vector<float> heard;        // left channel, frame by frame
        std::vector<double> heardAtSec;  // when each is heard
        std::vector<float> out(2 * 4096);
        double queueEndSec = 0.0;  // when the next frame queued is heard
        bool ranDry = false;
        for (double now = kStartSec + 0.1; now < kEndSec; now += 0.005) {
            deliverUpTo(now);
            if (queueEndSec == 0.0) queueEndSec = now + 0.01;
            if (queueEndSec < now) ranDry = true;
            const auto asked =
                static_cast<uint32_t>(std::ceil((now + 0.065 - queueEndSec) * 48000));
            if (asked == 0 || asked > 4096) continue;
            uint32_t rendered = asked;
            if (c.mayRenderFewer) {
                rendered = re_engine_render_ready_at_host(eng.get(), 0, out.data(), asked,
                                                          queueEndSec, now);
            } else {
                re_engine_render_at_host(eng.get(), 0, out.data(), asked, queueEndSec, now);
            }
            ASSERT_LE(rendered, asked);
            for (uint32_t i = 0; i < rendered; ++i) {
                heard.push_back(out[2 * i]);
                heardAtSec.push_back(queueEndSec + i / 48000.0);
            }
            queueEndSec += rendered / 48000.0;
        }
        EXPECT_FALSE(ranDry) << "the output's queue ran out";
        // Silence: a millisecond of frames in a row at zero once the reader has locked.
        size_t quietRun = 0, longestQuiet = 0;
        double worstError = 0.0;
        for (size_t i = 0; i < heard.size(); ++i) {
            if (heardAtSec[i] < kStartSec + 0.5) continue;
            quietRun = std::fabs(heard[i]) < 1e-6f ? quietRun + 1 : 0;
            longestQuiet = std::max(longestQuiet, quietRun);
            // Every frame is heard the fixed lead after it was captured.
            if (!c.silenceExpected) {
                const double frame = (heardAtSec[i] - kLeadSec - kStartSec) * kReEngineRate;
                worstError = std::max(worstError, std::fabs(heard[i] - source(frame)));
            }
        }
        ASSERT_GT(heard.size(), 100000u);
        EXPECT_EQ(longestQuiet >= 48, c.silenceExpected) << longestQuiet << " frames silent";
        if (!c.silenceExpected) {
            EXPECT_LT(worstError, 0.01);
        }
    }
}

// Each click of `a` with the click of `b` nearest to `laterSec` after it (within 50 ms): their
// distance less `laterSec`.
std::vector<double> apartBy(const ClickLog& a, const ClickLog& b, double laterSec, double fromSec) {
    std::vector<double> out;
    const std::vector<double> clicksB = b.clickTimes(fromSec);
    for (double ta : a.clickTimes(fromSec)) {
        double nearest = NAN;
        for (double tb : clicksB) {
            const double gap = tb - ta - laterSec;
            if (std::fabs(gap) < 0.05 && !(std::fabs(gap) >= std::fabs(nearest))) nearest = gap;
        }
        if (!std::isnan(nearest)) out.push_back(nearest);
    }
    return out;
}

// Two outputs of one click train, at 48 and 44.1 kHz, logging when each click is heard; the
// virtual clock starts afresh so that each case's event falls at its own phase to the clicks.
struct TwoLoggedOutputs {
    TwoLoggedOutputs() {
        sim.captureFrames_ = 256;
        addLogged(sim, eng.get(), output(0, 48000, 0, 256, 0.010, true), logA);
        addLogged(sim, eng.get(), output(1, 44100, 0, 235, 0.010, true), logB);
    }
    static int64_t freshClock() { return testkit::gVirtualTicks = 1'000'000'000; }

    int64_t clockStart = freshClock();
    EnginePtr eng{re_engine_create()};
    testkit::SimDriver sim{eng.get(), &clickTrain};
    ClickLog logA, logB;
};

double largestOf(const std::vector<double>& gaps) {
    double worst = 0.0;
    for (double gap : gaps) worst = std::max(worst, std::fabs(gap));
    return worst;
}

// The capture stalls for a moment (its frames unbroken, each captured later from then on) while
// two outputs play it 20 ms apart. Each output meets the step where its reads reach the frames
// captured after it, so that every frame is heard the planned delay apart on the two. Outputs
// that met it at the same moment were reading frames 20 ms apart then, and the clicks between
// them came a whole step off on one output: 1 in 5 stalls at a click every 100 ms.
TEST(ReaderTest, AStepOfTheCaptureIsMetWhereEachOutputReachesItsFrames) {
    for (int phase = 0; phase < 10; ++phase) {
        SCOPED_TRACE(phase);
        TwoLoggedOutputs two;
        auto& [clockStart, eng, sim, logA, logB] = two;
        re_engine_set_delay_ms(eng.get(), 1, 20.0);
        sim.run(6.0 + 0.01 * phase);
        const double stallAt = sim.nowSec();
        sim.stallCapture(0.0107);
        sim.run(1.0);
        ASSERT_EQ(eng->clock.pub_discontinuities.load(), 1u);
        const std::vector<double> gaps = apartBy(logA, logB, 0.020, stallAt - 0.5);
        EXPECT_GE(gaps.size(), 14u);
        EXPECT_LT(largestOf(gaps), 200e-6);
    }
}

// The sound server runs a cycle without one output (its thread held by a busy machine): the
// device plays silence for that buffer, and the output's next buffer is heard a buffer later
// than the one before it. The device's sample time counts the frames it went on without and the
// reader moves on by them at once, so that no click after the lost buffer comes late. Met as a
// step of the device's times, the output played the buffer late for the 8 renders that showed
// it (43 ms), and clicks in them came 5.3 ms off the other output.
TEST(ReaderTest, FramesTheDeviceWentOnWithoutAreSkippedAtOnce) {
    for (int phase = 0; phase < 10; ++phase) {
        SCOPED_TRACE(phase);
        TwoLoggedOutputs two;
        auto& [clockStart, eng, sim, logA, logB] = two;
        sim.run(6.0 + 0.01 * phase);
        const double skipAt = sim.nowSec();
        sim.outputs()[1].skipBuffers = 1;
        sim.run(1.0);
        const std::vector<double> gaps = apartBy(logA, logB, 0.0, skipAt - 0.5);
        EXPECT_GE(gaps.size(), 14u) << "more than the click in the silent buffer lost";
        EXPECT_LT(largestOf(gaps), 200e-6);
        EXPECT_EQ(re_engine_steps_met(eng.get(), 1), 1u);
    }
}

}  // namespace
}  // namespace ondrel
