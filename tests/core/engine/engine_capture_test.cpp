// The engine object's start, stop and capture on the simulated audio system, in virtual time.

#include <gtest/gtest.h>

#include <functional>

#include "core/engine/multi_output_engine.h"
#include "engine_fixture.h"

namespace ondrel::testkit {
namespace {

using EngineError = MultiOutputEngine::EngineError;
using CaptureKind = MultiOutputEngine::CaptureKind;

class EngineCaptureTest : public EngineWorld {};

TEST_F(EngineCaptureTest, StartsThroughTheTapFillsTheRingAndStopsCleanly) {
    addDriver();
    MultiOutputEngine& eng = makeEngine();
    const size_t listenersBefore = sim.listenerCount();
    EXPECT_EQ(held.labels, std::vector<std::string>{"com.quennet.ondrel.output-open"});

    eng.start();
    EXPECT_TRUE(eng.isRunning());
    EXPECT_EQ(eng.captureKind(), CaptureKind::tap);
    EXPECT_EQ(sim.tapCount(), 1u);
    EXPECT_EQ(sim.aggregateCount(), 1u);
    EXPECT_EQ(sim.ioProcCount(), 1u);
    EXPECT_TRUE(logs.contains("Ondrel capture: capturing through the tap, aggregate="));
    EXPECT_EQ(eng.aggregateUID().rfind("com.quennet.ondrel.capture.aggregate.", 0), 0u);

    const uint64_t before = eng.framesWritten();
    loop.advance(0.5);
    EXPECT_NEAR(static_cast<double>(eng.framesWritten() - before), 24000, 1024);

    eng.start();  // running already: nothing happens
    EXPECT_EQ(sim.tapCount(), 1u);

    eng.stop();
    EXPECT_FALSE(eng.isRunning());
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    EXPECT_EQ(sim.ioProcCount(), 0u);
    EXPECT_EQ(sim.listenerCount(), listenersBefore);
    const uint64_t stopped = eng.framesWritten();
    loop.advance(0.2);
    EXPECT_EQ(eng.framesWritten(), stopped);
    eng.stop();  // stopped already: nothing happens
}

struct StartFailure {
    const char* name;
    std::function<void(EngineWorld&, SimAudio&)> setUp;
    EngineError expected;
    double minSeconds;  // virtual time start() spent before it threw
    double maxSeconds;
};

class EngineStartFailureTest : public EngineWorld,
                               public ::testing::WithParamInterface<StartFailure> {};

TEST_P(EngineStartFailureTest, ThrowsTheErrorAndLeavesNothingRunning) {
    const StartFailure& c = GetParam();
    c.setUp(*this, sim);
    MultiOutputEngine& eng = makeEngine();
    const size_t listenersBefore = sim.listenerCount();
    const double began = loop.now();
    try {
        eng.start();
        FAIL() << "start() did not throw";
    } catch (const EngineError& error) {
        EXPECT_EQ(error, c.expected) << error.description();
    }
    const double spent = loop.now() - began;
    EXPECT_GE(spent, c.minSeconds);
    EXPECT_LE(spent, c.maxSeconds);
    EXPECT_FALSE(eng.isRunning());
    EXPECT_EQ(sim.ioProcCount(), 0u);
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    EXPECT_EQ(sim.listenerCount(), listenersBefore);
}

constexpr AudioStatus kRefused = static_cast<AudioStatus>(fourCC("nope"));

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineStartFailureTest,
    ::testing::Values(StartFailure{"NoDriver",
                                   [](EngineWorld& w, SimAudio&) { w.addOutput("speakers"); },
                                   EngineError::blackHoleMissing(), 0, 0},
                      StartFailure{"WideBlackHoleIsNoDriver",
                                   [](EngineWorld&, SimAudio& sim) {
                                       SimDeviceConfig wide = SimDeviceConfig::captureDriver();
                                       wide.uid = "BH16";
                                       wide.name = "BlackHole 16ch";
                                       sim.addDevice(wide);
                                   },
                                   EngineError::blackHoleMissing(), 0, 0},
                      StartFailure{"DriverStuckAt44k1",
                                   [](EngineWorld& w, SimAudio&) {
                                       SimDeviceConfig config = SimDeviceConfig::captureDriver();
                                       config.nominalRateHz = 44100;
                                       w.addDriver(config);
                                   },
                                   EngineError::blackHoleWrongRate(44100), 1.0, 1.01},
                      StartFailure{"DriverSettlesTooLate",
                                   [](EngineWorld& w, SimAudio&) {
                                       SimDeviceConfig config = SimDeviceConfig::captureDriver();
                                       config.nominalRateHz = 96000;
                                       config.rateSettable = true;
                                       config.rateChangeDelaySec = 1.5;
                                       w.addDriver(config);
                                   },
                                   EngineError::blackHoleWrongRate(96000), 1.0, 1.01},
                      StartFailure{"InputCannotBeCreated",
                                   [](EngineWorld& w, SimAudio& sim) {
                                       sim.failTapCreate(kRefused);
                                       sim.failIOProcCreate(w.addDriver(), -50);
                                   },
                                   EngineError::coreAudio(-50), 0, 0},
                      StartFailure{"InputWillNotStart",
                                   [](EngineWorld& w, SimAudio& sim) {
                                       sim.failAggregateCreate(kRefused);
                                       sim.failIOProcStart(w.addDriver(), kRefused);
                                   },
                                   EngineError::coreAudio(kRefused), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineCaptureTest, WaitsInVirtualTimeForADriverThatMovesTo48k) {
    SimDeviceConfig config = SimDeviceConfig::captureDriver();
    config.nominalRateHz = 44100;
    config.rateSettable = true;
    config.rateChangeDelaySec = 0.3;
    addDriver(config);
    MultiOutputEngine& eng = makeEngine();
    const double began = loop.now();
    eng.start();
    EXPECT_TRUE(eng.isRunning());
    EXPECT_NEAR(loop.now() - began, 0.3 + 0.05, 0.06);  // the rate wait, then the tap's proof
    EXPECT_EQ(readProperty<double>(sim, driver, {kPropNominalRate}), 48000.0);
}

TEST_F(EngineCaptureTest, ARateThatCannotBeReadCountsAs48k) {
    addDriver();
    sim.failProperty(driver, kPropNominalRate, kRefused);
    MultiOutputEngine& eng = makeEngine();
    eng.start();
    EXPECT_TRUE(eng.isRunning());
}

TEST_F(EngineCaptureTest, ASilentTapIsProvedDeadAndInputCaptureTakesOver) {
    addDriver();
    sim.stallAggregates(true);
    MultiOutputEngine& eng = makeEngine();
    const double began = loop.now();
    eng.start();
    // Twenty looks, 50 ms apart, in virtual time.
    EXPECT_NEAR(loop.now() - began, 1.0, 1e-6);
    EXPECT_TRUE(logs.contains("Ondrel capture: tap started but never wrote a frame"));
    EXPECT_EQ(eng.captureKind(), CaptureKind::input);
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    const uint64_t before = eng.framesWritten();
    loop.advance(0.1);
    EXPECT_GT(eng.framesWritten(), before);
}

struct ForcedCapture {
    const char* env;
    bool tapFails;
    CaptureKind expected;
    bool tapTried;
};

class EngineForcedCaptureTest : public EngineWorld,
                                public ::testing::WithParamInterface<ForcedCapture> {};

TEST_P(EngineForcedCaptureTest, FollowsTheEnvironment) {
    const ForcedCapture& c = GetParam();
    ScopedEnv env("ONDREL_CAPTURE", c.env);
    addDriver();
    if (c.tapFails) sim.failTapCreate(kRefused);
    MultiOutputEngine& eng = makeEngine();
    eng.start();
    EXPECT_EQ(eng.captureKind(), c.expected);
    EXPECT_EQ(logs.contains("tap not created"), c.tapTried && c.tapFails);
    EXPECT_EQ(logs.contains("capturing through the tap"), c.tapTried && !c.tapFails);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineForcedCaptureTest,
                         ::testing::Values(ForcedCapture{"input", false, CaptureKind::input, false},
                                           ForcedCapture{"tap", false, CaptureKind::tap, true},
                                           ForcedCapture{"tap", true, CaptureKind::input, true},
                                           ForcedCapture{"TAP", false, CaptureKind::tap, true},
                                           ForcedCapture{"", true, CaptureKind::input, true}));

TEST_F(EngineCaptureTest, ExclusionsAreSortedStoredAndWrittenToTheLiveTap) {
    addDriver();
    MultiOutputEngine& eng = makeEngine();
    eng.excludeFromCapture({42, 7});
    EXPECT_EQ(eng.captureExclusions(), (std::vector<AudioObjectId>{7, 42}));
    EXPECT_FALSE(logs.contains("capture leaves out"));  // no tap yet: only stored

    eng.start();
    eng.excludeFromCapture({42, 7});  // the same set in another order
    EXPECT_FALSE(logs.contains("capture leaves out"));
    eng.excludeFromCapture({9, 42, 7});
    EXPECT_TRUE(logs.contains("Ondrel capture: capture leaves out 3 mixer processes, status 0"));
}

TEST_F(EngineCaptureTest, ReportsTheDriverLeaving48kOnlyWhileRunning) {
    addDriver();
    MultiOutputEngine& eng = makeEngine();
    std::vector<double> reported;
    eng.onCaptureRateChanged = [&reported](double rate) { reported.push_back(rate); };
    eng.start();
    sim.setNominalRate(driver, 44100);
    loop.runUntilIdle();
    EXPECT_EQ(reported, std::vector<double>{44100});
    EXPECT_TRUE(logs.contains("Ondrel capture: capture rate moved to 44100.0 while running"));
    EXPECT_TRUE(eng.isRunning());  // the model decides what to do

    eng.stop();
    sim.setNominalRate(driver, 96000);
    loop.runUntilIdle();
    EXPECT_EQ(reported.size(), 1u);
}

// The sound server restarting takes the driver away and brings it back as a new device.
TEST_F(EngineCaptureTest, ACaptureDriverThatGoesAndComesBackIsCapturedAgain) {
    addDriver();
    MultiOutputEngine& eng = makeEngine();
    int restarted = 0;
    eng.onCaptureRestarted = [&restarted] { ++restarted; };
    eng.start();
    const size_t listenersWhileCapturing = sim.listenerCount();

    sim.removeDevice(driver);
    eng.handleDeviceListChange();
    EXPECT_TRUE(eng.isRunning());
    EXPECT_FALSE(eng.isCapturing());
    EXPECT_EQ(sim.tapCount(), 0u);
    EXPECT_EQ(sim.aggregateCount(), 0u);
    EXPECT_EQ(sim.ioProcCount(), 0u);
    EXPECT_EQ(restarted, 0);

    addDriver();
    eng.handleDeviceListChange();
    EXPECT_TRUE(eng.isCapturing());
    EXPECT_EQ(eng.captureKind(), CaptureKind::tap);
    EXPECT_EQ(restarted, 1);
    EXPECT_EQ(sim.listenerCount(), listenersWhileCapturing) << "the old driver's watches went";
    const uint64_t before = eng.framesWritten();
    loop.advance(0.5);
    EXPECT_NEAR(static_cast<double>(eng.framesWritten() - before), 24000, 1024);

    eng.handleDeviceListChange();  // the same driver: left alone
    EXPECT_EQ(restarted, 1);
    eng.stop();
    EXPECT_EQ(sim.ioProcCount(), 0u);
}

TEST_F(EngineCaptureTest, DestroyingARunningEngineReleasesEverything) {
    addDriver();
    addOutput("dac");
    MultiOutputEngine& eng = makeEngine();
    eng.setOutputDevice(0, "dac");
    eng.start();
    settle();
    ASSERT_TRUE(eng.isOpen(0));
    engine.reset();
    EXPECT_EQ(sim.ioProcCount(), 0u);
    EXPECT_EQ(sim.tapCount(), 0u);
    loop.advance(0.1);
}

TEST(EngineErrorTest, TextualFormsAndEquality) {
    struct Row {
        EngineError error;
        const char* text;
    };
    const Row rows[] = {
        {EngineError::deviceNotFound("usb-1"), "deviceNotFound(\"usb-1\")"},
        {EngineError::coreAudio(-50), "coreAudio(-50)"},
        {EngineError::blackHoleWrongRate(44100), "blackHoleWrongRate(44100.0)"},
        {EngineError::blackHoleWrongRate(44100.5), "blackHoleWrongRate(44100.5)"},
        {EngineError::blackHoleMissing(), "blackHoleMissing"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.description(), row.text);
        EXPECT_STREQ(row.error.what(), row.text);
    }
    EXPECT_EQ(EngineError::coreAudio(1), EngineError::coreAudio(1));
    EXPECT_FALSE(EngineError::coreAudio(1) == EngineError::coreAudio(2));
    EXPECT_FALSE(EngineError::deviceNotFound("a") == EngineError::deviceNotFound("b"));
    EXPECT_FALSE(EngineError::blackHoleMissing() == EngineError::coreAudio(0));

    EXPECT_EQ(MultiOutputEngine::captureKindFromRawValue("tap"), CaptureKind::tap);
    EXPECT_EQ(MultiOutputEngine::captureKindFromRawValue("input"), CaptureKind::input);
    EXPECT_EQ(MultiOutputEngine::captureKindFromRawValue("Input"), std::nullopt);
    EXPECT_STREQ(MultiOutputEngine::rawValue(CaptureKind::tap), "tap");
}

}  // namespace
}  // namespace ondrel::testkit
