// The engine's slot controls, the master gain that follows the driver's volume, the meters,
// the network pulls with their pump timelines, and the read-only queries; in virtual time on
// the simulated audio system.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "core/engine/multi_output_engine.h"
#include "engine_fixture.h"

namespace ondrel::testkit {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class EngineControlsTest : public EngineWorld {
  public:
    // The driver's volume slider at `driverScalar`; "dac" has a volume of its own, slot 3 is a
    // network slot (software volume only).
    void startWith(float driverScalar, const char* capture = "tap") {
        ScopedEnv env("ONDREL_CAPTURE", capture);
        SimDeviceConfig config = SimDeviceConfig::captureDriver();
        config.volumeScalar = driverScalar;
        addDriver(config);
        dac = addOutput("dac", 48000, 0.9f);
        makeEngine();
        engine->setOutputDevice(0, "dac");
        engine->prepareNetworkSlot(3, 48000);
        engine->start();
        settle();
        ASSERT_TRUE(engine->isOpen(0));
    }
    float gainInEngine(int slot) { return engine->ringEngine()->readers[slot].gain.load(); }

    AudioObjectId dac = kAudioObjectUnknown;
};

TEST_F(EngineControlsTest, SoftwareGainsByKindOfSlot) {
    startWith(0.5f);
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.25f);  // through the tap: the slider squared
    engine->setMasterVolume(0.8);
    engine->setVolume(3, 0.5);
    engine->setVolume(0, 0.5);
    EXPECT_FLOAT_EQ(gainInEngine(3), 0.25f * 0.5f * 0.8f);
    EXPECT_FLOAT_EQ(gainInEngine(0), 0.25f * 0.8f);  // the device applies the slot's volume
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.5f);
    EXPECT_TRUE(engine->hasHardwareVolume(0));
    EXPECT_FALSE(engine->hasHardwareVolume(3));

    // A mute still writes the slot's volume to the device.
    sim.setVolumeScalar(dac, kElementMain, 0.9f);
    engine->setMuted(0, true);
    EXPECT_EQ(gainInEngine(0), 0.0f);
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.5f);
    engine->setMuted(3, true);
    EXPECT_EQ(gainInEngine(3), 0.0f);
    engine->setMuted(3, false);
    EXPECT_FLOAT_EQ(gainInEngine(3), 0.1f);
}

TEST_F(EngineControlsTest, InputCaptureDividesOutTheDriversOwnVolume) {
    // The driver's input already carries its volume (scalar³ on this layer's law), so the
    // master gain makes the whole road come out at the slider squared.
    startWith(0.5f, "input");
    EXPECT_EQ(engine->captureKind(), MultiOutputEngine::CaptureKind::input);
    EXPECT_NEAR(engine->masterGain(), 0.25 / 0.125, 1e-4);
}

TEST_F(EngineControlsTest, MasterGainFollowsTheDriverVolumeWhileRunning) {
    startWith(0.5f);
    const size_t listeners = sim.listenerCount();
    engine->setVolume(3, 0.5);
    sim.setVolumeScalar(driver, kElementMain, 1.0f);
    loop.runUntilIdle();
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
    EXPECT_FLOAT_EQ(gainInEngine(3), 0.5f);

    // A change worth less than 0.0001 of gain pushes nothing: the device volume, moved behind
    // the engine's back, stays as it is.
    sim.setVolumeScalar(dac, kElementMain, 0.7f);
    sim.setVolumeScalar(driver, kElementMain, 0.99999f);
    loop.runUntilIdle();
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.7f);
    sim.setVolumeScalar(driver, kElementMain, 0.2f);
    loop.runUntilIdle();
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.04f);
    EXPECT_FLOAT_EQ(volumeOf(dac), 1.0f);  // every slot pushed again
    EXPECT_FLOAT_EQ(gainInEngine(3), 0.04f * 0.5f);

    engine->stop();
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
    EXPECT_LT(sim.listenerCount(), listeners);
    sim.setVolumeScalar(driver, kElementMain, 0.5f);
    loop.runUntilIdle();
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
}

TEST_F(EngineControlsTest, InputsAreClampedOrRefused) {
    startWith(1.0f);
    re_engine* eng = engine->ringEngine();

    struct VolumeRow {
        double given;
        double stored;
    };
    engine->setVolume(3, 0.25);
    for (const VolumeRow row :
         {VolumeRow{1.7, 1.0}, {-1, 0}, {0.25, 0.25}, {kInf, 1}, {-kInf, 0}, {kNaN, 0}}) {
        engine->setVolume(3, row.given);
        EXPECT_EQ(engine->volume(3), row.stored) << row.given;  // NaN keeps the last value
    }
    engine->setDelayMs(2, 120);
    struct DelayRow {
        double givenMs;
        double engineMs;
    };
    for (const DelayRow row :
         {DelayRow{25000, 10000}, {-3, 0}, {120, 120}, {kInf, 10000}, {kNaN, 10000}}) {
        engine->setDelayMs(2, row.givenMs);
        EXPECT_NEAR(re_engine_delay_ms(eng, 2), row.engineMs, 1e-9) << row.givenMs;
    }
    // A planned delay carries the lateness the plan counted, and from then on the slot's reader
    // plays the larger of the two rather than their sum.
    EXPECT_EQ(eng->readers[5].delay_covers_late.load(), 0);
    struct PlannedRow {
        double planMs, lateMs;
        double engineMs;
    };
    for (const PlannedRow row : {PlannedRow{30, 12, 42},
                                 {0, 12, 12},
                                 {30, -5, 30},
                                 {9995, 12, 10000},
                                 {kNaN, 12, 10000},
                                 {30, kNaN, 10000}}) {
        engine->setPlannedDelayMs(5, row.planMs, row.lateMs);
        EXPECT_NEAR(re_engine_delay_ms(eng, 5), row.engineMs, 1e-9)
            << row.planMs << " " << row.lateMs;
        EXPECT_EQ(eng->readers[5].delay_covers_late.load(), 1);
    }
    // A plain delay afterwards is played on top of the lateness again.
    engine->setDelayMs(5, 30);
    EXPECT_EQ(eng->readers[5].delay_covers_late.load(), 0);

    engine->setMix(4, std::nanf(""), 3, -1, 1);
    const re_mix_target& mix = eng->readers[4].mix;
    EXPECT_EQ(mix.ll.load(), 0.0f);
    EXPECT_EQ(mix.rl.load(), 2.0f);
    EXPECT_EQ(mix.lr.load(), 0.0f);
    EXPECT_EQ(mix.rr.load(), 1.0f);
    for (const auto& [given, stored] :
         {std::pair{std::nanf(""), 0.0f}, {5.0f, 2.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}}) {
        engine->setTestGain(4, given);
        EXPECT_EQ(eng->readers[4].test_gain.load(), stored);
    }

    engine->setVolume(3, 1.0);
    engine->setMasterVolume(0.5);
    engine->setMasterVolume(kNaN);
    EXPECT_FLOAT_EQ(gainInEngine(3), 0.5f);
    engine->setMasterVolume(7);
    EXPECT_FLOAT_EQ(gainInEngine(3), 1.0f);

    // Slots outside 0...19 change nothing and read as the documented defaults.
    for (int slot : {-1, 20, 99}) {
        engine->setVolume(slot, 0.5);
        engine->setMuted(slot, true);
        engine->setDelayMs(slot, 50);
        engine->setPlannedDelayMs(slot, 50, 5);
        engine->setMix(slot, 1, 1, 1, 1);
        engine->setTestGain(slot, 1);
        engine->prepareNetworkSlot(slot, 44100);
        EXPECT_EQ(engine->takePeak(slot), (std::pair{0.0f, 0.0f}));
        EXPECT_EQ(engine->rowGain(slot), 0.0f);
        EXPECT_FALSE(engine->takeEQClip(slot));
        EXPECT_EQ(engine->lateMs(slot), 0.0);
        EXPECT_EQ(engine->outputRate(slot), 48000.0);
        EXPECT_EQ(engine->presentationLeadSeconds(slot), std::nullopt);
        const auto t = engine->telemetry(slot);
        EXPECT_EQ(t.ppm, 0.0);
        EXPECT_FALSE(t.primed);
        float buffer[8] = {7, 7, 7, 7, 7, 7, 7, 7};
        engine->renderNetworkSlot(slot, buffer, 4);
        EXPECT_EQ(buffer[0], 7.0f);
    }
    engine->renderNetworkSlot(3, nullptr, 441);
    engine->prepareNetworkSlot(5, kNaN);
    engine->prepareNetworkSlot(5, -44100);
    EXPECT_EQ(engine->pumpTimeline(5), MultiOutputEngine::PumpTimeline{});
}

TEST_F(EngineControlsTest, PeaksAndRowGainIncludeTheDevicesOwnVolume) {
    startWith(1.0f);
    sim.setSignal(driver, [](float* out, uint32_t frames, uint32_t channels, double) {
        std::fill(out, out + frames * channels, 0.4f);
    });
    // On this layer's law a scalar of ∛0.5 is half linear gain.
    engine->setVolume(0, std::cbrt(0.5));
    engine->setVolume(3, 0.5);
    EXPECT_NEAR(engine->rowGain(0), 0.5f, 1e-4);
    EXPECT_FLOAT_EQ(engine->rowGain(3), 0.5f);
    loop.advance(0.5);
    engine->takePeak(0);
    loop.advance(0.2);
    const auto [left, right] = engine->takePeak(0);
    EXPECT_NEAR(left, 0.2, 0.01);
    EXPECT_NEAR(right, 0.2, 0.01);
    EXPECT_EQ(engine->takePeak(0), (std::pair{0.0f, 0.0f}));  // taken
}

TEST_F(EngineControlsTest, PumpTimelinesAdvanceByWhatWasPulledAndReAnchorAfterAStall) {
    startWith(1.0f);
    engine->prepareNetworkSlot(6, 44100);
    EXPECT_NEAR(baseRatio(6), 48000.0 / 44100.0, 1e-12);
    EXPECT_EQ(engine->nominalRates()[6], 44100);
    engine->prepareNetworkSlot(7, 48000);
    EXPECT_EQ(baseRatio(7), 1.0);

    std::vector<float> block(2 * 441);
    const double first = loop.now();
    engine->renderNetworkSlot(6, block.data(), 441);
    MultiOutputEngine::PumpTimeline timeline = engine->pumpTimeline(6);
    ASSERT_TRUE(timeline.anchor);
    EXPECT_NEAR(*timeline.anchor, first, 1e-9);
    EXPECT_EQ(timeline.rendered, 441);

    // Steady pulls: due advances by exactly 10 ms per pull, whatever the pump's own jitter.
    for (int pull = 1; pull <= 100; ++pull) {
        loop.advance(pull % 2 ? 0.013 : 0.007);
        engine->renderNetworkSlot(6, block.data(), 441);
    }
    timeline = engine->pumpTimeline(6);
    EXPECT_NEAR(*timeline.anchor, first, 1e-9);
    EXPECT_EQ(timeline.rendered, 441 * 101);
    EXPECT_NEAR(*timeline.anchor + timeline.rendered / timeline.rate - first, 1.01, 1e-12);

    // A stall of 0.6 s starts a new timeline at now.
    loop.advance(0.6);
    engine->renderNetworkSlot(6, block.data(), 441);
    timeline = engine->pumpTimeline(6);
    EXPECT_NEAR(*timeline.anchor, loop.now(), 1e-9);
    EXPECT_EQ(timeline.rendered, 441);

    // A pump running ahead by more than half a second does too.
    const double aheadFrom = loop.now();
    for (int pull = 0; pull < 51; ++pull) engine->renderNetworkSlot(6, block.data(), 441);
    timeline = engine->pumpTimeline(6);
    EXPECT_NEAR(*timeline.anchor, aheadFrom, 1e-9);
    EXPECT_EQ(timeline.rendered, 441);  // the 51st pull was due 0.51 s ahead: a new timeline

    // Preparing again starts over.
    engine->prepareNetworkSlot(6, 44100);
    EXPECT_EQ(engine->pumpTimeline(6), (MultiOutputEngine::PumpTimeline{44100, std::nullopt, 0}));
}

TEST_F(EngineControlsTest, ANetworkSlotPlaysTheCaptureInTime) {
    startWith(1.0f);
    engine->prepareNetworkSlot(8, 48000);
    engine->setDelayMs(8, 120);
    engine->setVolume(8, 1.0);  // a slot plays once the model has pushed its volume
    std::vector<float> block(2 * 480);
    float peak = 0;
    for (int pull = 0; pull < 200; ++pull) {
        loop.advance(0.01);
        engine->renderNetworkSlot(8, block.data(), 480);
        if (pull > 150) {
            for (float v : block) peak = std::max(peak, std::fabs(v));
        }
    }
    EXPECT_NEAR(peak, 0.5, 0.02);
    const auto lead = engine->presentationLeadSeconds(8);
    ASSERT_TRUE(lead);
    EXPECT_NEAR(*lead, (120 + engine->lateMs(8)) / 1000 + 4096.0 / 48000, 1e-9);
    EXPECT_TRUE(engine->telemetry(8).primed);
    engine->stop();
    EXPECT_EQ(engine->presentationLeadSeconds(8), std::nullopt);
}

TEST_F(EngineControlsTest, QueriesOverTheCaptureRing) {
    addDriver();
    makeEngine();
    std::vector<float> envelope(16, 1.0f);
    engine->fillCaptureEnvelope(envelope, 1.0);
    EXPECT_EQ(envelope, std::vector<float>(16, 0.0f));  // stopped: silence
    std::vector<float> recent(32, 1.0f);
    engine->fillRecentSamples(recent, 0.1);
    EXPECT_EQ(recent, std::vector<float>(32, 0.0f));

    engine->start();
    loop.advance(0.5);
    const uint64_t written = engine->framesWritten();
    const auto none = engine->recentSamples(0);
    EXPECT_TRUE(none.samples.empty());
    EXPECT_EQ(none.firstFrame, written);
    const auto some = engine->recentSamples(480);
    EXPECT_EQ(some.samples.size(), 480u);
    EXPECT_EQ(some.firstFrame, written - 480);
    EXPECT_NEAR(testkit::peakOf(some.samples), 0.5, 0.01);
    EXPECT_EQ(engine->recentSamples(INT_MAX).samples.size(), size_t{1} << 20);
    EXPECT_EQ(engine->recentSamples(-5).samples.size(), 0u);

    engine->fillCaptureEnvelope(envelope, 0.2);
    for (float v : envelope) EXPECT_NEAR(v, 0.5, 0.01);
    engine->fillCaptureEnvelope(envelope, kNaN);
    EXPECT_EQ(envelope, std::vector<float>(16, 0.0f));
    engine->fillRecentSamples(recent, 0.1);
    EXPECT_NEAR(testkit::peakOf(recent), 0.5, 0.05);

    const auto host = engine->hostSeconds(static_cast<double>(written - 12000));
    ASSERT_TRUE(host);
    EXPECT_NEAR(loop.now() - *host, 0.25, 0.02);
}

TEST_F(EngineControlsTest, HostSecondsIsNoneBeforeTheFirstCapture) {
    addDriver();
    makeEngine();
    EXPECT_EQ(engine->hostSeconds(0), std::nullopt);
}

}  // namespace
}  // namespace ondrel::testkit
