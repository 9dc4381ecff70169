// The engine's output slots on the simulated audio system: opening on the held open queue,
// commits and stale opens, device volumes given back, rates, and devices that come and go.

#include <gtest/gtest.h>

#include <functional>

#include "core/engine/device_monitor.h"
#include "core/engine/device_volume_memory.h"
#include "core/engine/multi_output_engine.h"
#include "engine_fixture.h"
#include "platform/defaults/defaults.h"

namespace ondrel::testkit {
namespace {

using EngineError = MultiOutputEngine::EngineError;

constexpr AudioStatus kRefused = static_cast<AudioStatus>(fourCC("nope"));

class EngineSlotsTest : public EngineWorld {
  public:
    EngineSlotsTest() {
        addDriver();
        dac = addOutput("dac", 48000, 0.8f);
        other = addOutput("other", 48000, 0.6f);
        makeEngine();
    }
    AudioObjectId dac = kAudioObjectUnknown;
    AudioObjectId other = kAudioObjectUnknown;
};

TEST_F(EngineSlotsTest, OpensOnTheOpenQueueAndCommitsOnTheMainQueue) {
    engine->start();
    const size_t captureProcs = sim.ioProcCount();
    engine->setOutputDevice(0, "dac");
    EXPECT_TRUE(engine->isOpening(0));
    EXPECT_EQ(engine->outputDevice(0), dac);
    EXPECT_EQ(held.heldCount(), 1u);
    EXPECT_EQ(sim.ioProcCount(), captureProcs);  // nothing slow on the main thread

    ASSERT_TRUE(held.releaseNext());
    EXPECT_TRUE(sim.isRunning(dac));  // started on the open queue…
    EXPECT_FALSE(engine->isOpen(0));  // …committed only on the main queue
    EXPECT_TRUE(stateChanges.empty());

    loop.runUntilIdle();
    EXPECT_TRUE(engine->isOpen(0));
    EXPECT_FALSE(engine->isOpening(0));
    EXPECT_EQ(stateChanges, (std::vector<StateChange>{{0, true}}));
    EXPECT_EQ(engine->outputDeviceUID(0), "dac");

    // The slot plays the captured tone.
    std::vector<float> heard;
    sim.setOutputObserver(dac, [&heard](AudioObjectId, const float* data, uint32_t frames,
                                        uint32_t channels, const AudioTimeStamp&) {
        for (uint32_t f = 0; f < frames; ++f) heard.push_back(data[f * channels]);
    });
    loop.advance(0.5);
    float peak = 0;
    for (size_t i = heard.size() / 2; i < heard.size(); ++i)
        peak = std::max(peak, std::fabs(heard[i]));
    EXPECT_NEAR(peak, 0.5, 0.02);
}

// What happens to a slot while its open is on its way.
struct Race {
    const char* name;
    bool openRunsFirst;  // the open work has started the device before the interruption
    std::function<void(EngineSlotsTest&)> interrupt;
    std::vector<EngineWorld::StateChange> changes;  // what the model hears after settling
    int openSlotOnOther;                            // -1: nothing open on "other"
    bool engineRunning;
};

class EngineOpenRaceTest : public EngineSlotsTest, public ::testing::WithParamInterface<Race> {};

TEST_P(EngineOpenRaceTest, AStaleOpenIsTornDownSilently) {
    const Race& c = GetParam();
    engine->start();
    engine->setOutputDevice(0, "dac");
    EXPECT_FLOAT_EQ(volumeOf(dac), 1.0f);  // the slot's volume, written when it took the device
    if (c.openRunsFirst) {
        ASSERT_TRUE(held.releaseNext());
    }
    c.interrupt(*this);
    settle();

    EXPECT_EQ(stateChanges, c.changes);
    EXPECT_TRUE(failures.empty());
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.8f);  // given back at the close
    EXPECT_FALSE(sim.isRunning(dac));
    EXPECT_EQ(engine->isRunning(), c.engineRunning);
    if (c.openSlotOnOther >= 0) {
        EXPECT_TRUE(engine->isOpen(c.openSlotOnOther));
        EXPECT_EQ(engine->outputDevice(c.openSlotOnOther), other);
    }
    // Only the capture callback and the opens that were committed remain.
    const size_t expectedProcs = (c.engineRunning ? 1u : 0u) + (c.openSlotOnOther >= 0 ? 1u : 0u);
    EXPECT_EQ(sim.ioProcCount(), expectedProcs);
    loop.advance(0.1);
}

const auto closeSlot = [](EngineSlotsTest& t) { t.engine->setOutputDevice(0, std::nullopt); };
const auto rebindSlot = [](EngineSlotsTest& t) { t.engine->setOutputDevice(0, "other"); };
const auto stopEngine = [](EngineSlotsTest& t) { t.engine->stop(); };
const auto stopAndStartAgain = [](EngineSlotsTest& t) {
    t.engine->stop();
    t.engine->setOutputDevice(0, "other");
    t.engine->start();
};

INSTANTIATE_TEST_SUITE_P(
    Cases, EngineOpenRaceTest,
    ::testing::Values(
        Race{"CloseBeforeTheOpenRuns", false, closeSlot, {}, -1, true},
        Race{"CloseBeforeTheCommit", true, closeSlot, {}, -1, true},
        Race{"RebindBeforeTheOpenRuns", false, rebindSlot, {{0, true}}, 0, true},
        Race{"RebindBeforeTheCommit", true, rebindSlot, {{0, true}}, 0, true},
        Race{"StopBeforeTheOpenRuns", false, stopEngine, {}, -1, false},
        Race{"StopBeforeTheCommit", true, stopEngine, {}, -1, false},
        Race{"StopAndStartBeforeTheCommit", true, stopAndStartAgain, {{0, true}}, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineSlotsTest, QueuedOpensReleasedOneByOne) {
    engine->start();
    engine->setOutputDevice(0, "dac");
    engine->setOutputDevice(1, "other");
    ASSERT_EQ(held.heldCount(), 2u);
    ASSERT_TRUE(held.releaseNext());  // slot 0's device starts
    engine->setOutputDevice(0, std::nullopt);
    loop.runUntilIdle();  // slot 0's commit finds it stale
    EXPECT_TRUE(stateChanges.empty());
    ASSERT_TRUE(held.releaseNext());
    loop.runUntilIdle();
    EXPECT_EQ(stateChanges, (std::vector<StateChange>{{1, true}}));
    EXPECT_FALSE(sim.isRunning(dac));
    EXPECT_TRUE(sim.isRunning(other));
}

TEST_F(EngineSlotsTest, TheEngineGoneBeforeTheCommitStopsTheDevice) {
    engine->start();
    engine->setOutputDevice(0, "dac");
    ASSERT_TRUE(held.releaseNext());
    ASSERT_TRUE(sim.isRunning(dac));
    engine.reset();
    loop.runUntilIdle();  // the commit arrives for an engine that is gone
    EXPECT_FALSE(sim.isRunning(dac));
    EXPECT_EQ(sim.ioProcCount(), 0u);
    loop.advance(0.1);  // nothing plays from freed memory
}

// Two slots on one device: the volume the first found comes back only when the last closes.
class EngineSharedDeviceTest : public EngineSlotsTest,
                               public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(EngineSharedDeviceTest, RestoresTheDeviceVolumeWhenTheLastSlotCloses) {
    const auto [first, second] = GetParam();
    engine->setVolume(0, 0.5);
    engine->setVolume(1, 0.3);
    engine->setOutputDevice(0, "dac");
    engine->setOutputDevice(1, "dac");
    engine->start();
    settle();
    ASSERT_TRUE(engine->isOpen(0));
    ASSERT_TRUE(engine->isOpen(1));
    // Both see the volume the device had before either changed it.
    EXPECT_EQ(engine->savedDeviceVolume(0), 0.8f);
    EXPECT_EQ(engine->savedDeviceVolume(1), 0.8f);
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.3f);  // the last push wins

    engine->setOutputDevice(first, std::nullopt);
    EXPECT_NE(volumeOf(dac), 0.8f);
    EXPECT_EQ(engine->savedDeviceVolume(second), 0.8f);  // kept for the last holder
    engine->setOutputDevice(second, std::nullopt);
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.8f);
}

INSTANTIATE_TEST_SUITE_P(CloseOrders, EngineSharedDeviceTest,
                         ::testing::Values(std::pair{0, 1}, std::pair{1, 0}));

TEST_F(EngineSlotsTest, AVolumeLeftByACrashForAnAbsentDeviceIsNotPutBackOverTheUsersLaterOne) {
    MemoryDefaults store;
    store.set(DeviceVolumeMemory::kSettingsKey, DefaultsValue::parse(R"({"late": [[0, 0.35]]})"));
    engine->keepDeviceVolumesIn(store);
    EXPECT_EQ(engine->putBackDeviceVolumes(), 0);  // not here at launch

    const AudioObjectId late = addOutput("late", 48000, 0.6f);  // back, as the user set it since
    engine->setVolume(0, 0.2);
    engine->setOutputDevice(0, "late");
    engine->start();
    settle();
    ASSERT_TRUE(engine->isOpen(0));
    EXPECT_FLOAT_EQ(volumeOf(late), 0.2f);
    engine->setOutputDevice(0, std::nullopt);
    EXPECT_FLOAT_EQ(volumeOf(late), 0.6f);
}

TEST_F(EngineSlotsTest, ADeviceThatWillNotStartIsReportedOnce) {
    struct Row {
        bool atCreate;
        AudioStatus status;
    };
    for (const Row row : {Row{true, kRefused}, Row{false, -10875}}) {
        SCOPED_TRACE(row.atCreate ? "create" : "start");
        failures.clear();
        logs.lines.clear();
        if (row.atCreate) {
            sim.failIOProcCreate(dac, row.status);
        } else {
            sim.failIOProcCreate(dac, 0);
            sim.failIOProcStart(dac, row.status);
        }
        engine->setOutputDevice(0, "dac");
        engine->start();
        settle();
        EXPECT_EQ(failures, (std::vector<Failure>{{0, row.status}}));
        EXPECT_TRUE(logs.contains("Ondrel capture: output slot 0 would not start, err=" +
                                  std::to_string(row.status)));
        EXPECT_FALSE(engine->isOpening(0));
        EXPECT_FALSE(engine->isOpen(0));
        EXPECT_EQ(engine->outputDevice(0), kAudioObjectUnknown);
        EXPECT_EQ(engine->outputDeviceUID(0), "dac");  // stays bound, closed
        EXPECT_FLOAT_EQ(volumeOf(dac), 0.8f);
        EXPECT_TRUE(stateChanges.empty());
        engine->stop();
    }
}

TEST_F(EngineSlotsTest, RebindingAnOpenSlotClosesTheOldDeviceFirst) {
    engine->setVolume(0, 0.4);
    engine->setOutputDevice(0, "dac");
    engine->start();
    settle();
    engine->setOutputDevice(0, "other");
    EXPECT_FLOAT_EQ(volumeOf(dac), 0.8f);
    EXPECT_FALSE(sim.isRunning(dac));
    settle();
    EXPECT_EQ(stateChanges, (std::vector<StateChange>{{0, true}, {0, false}, {0, true}}));
    EXPECT_FLOAT_EQ(volumeOf(other), 0.4f);
    engine->stop();
    EXPECT_FLOAT_EQ(volumeOf(other), 0.6f);
    EXPECT_EQ(stateChanges.back(), (StateChange{0, false}));
}

TEST_F(EngineSlotsTest, BaseRatioFollowsEachDeviceRate) {
    struct Row {
        double rateHz;
        double ratio;
        double outputRate;
    };
    // Devices are resampled to their own rate at every rate, so that none plays at the wrong
    // speed; the rate shown to the equaliser editor stays within 44.1...96 kHz.
    const Row rows[] = {{44100, 48000.0 / 44100.0, 44100},
                        {48000, 1.0, 48000},
                        {96000, 0.5, 96000},
                        {192000, 0.25, 96000},
                        {32000, 1.5, 44100}};
    engine->start();
    int slot = 2;
    for (const Row& row : rows) {
        const std::string uid = "dev" + std::to_string(static_cast<int>(row.rateHz));
        addOutput(uid, row.rateHz);
        engine->setOutputDevice(slot, uid);
        settle();
        EXPECT_EQ(engine->nominalRates()[slot], row.rateHz);
        EXPECT_NEAR(baseRatio(slot), row.ratio, 1e-12) << row.rateHz;
        EXPECT_EQ(engine->outputRate(slot), row.outputRate);
        ++slot;
    }
}

TEST_F(EngineSlotsTest, RateChangesAreSeenByTheListenerAndBothRechecks) {
    engine->start();
    // A change made while the device starts, before any listener is there: the immediate
    // recheck sees it.
    engine->setOutputDevice(0, "dac");
    sim.setNominalRate(dac, 44100);
    settle();
    EXPECT_EQ(engine->nominalRates()[0], 44100);
    EXPECT_NEAR(baseRatio(0), 48000.0 / 44100.0, 1e-12);

    // A change the immediate recheck cannot read: the one 0.3 s later sees it.
    engine->setOutputDevice(1, "other");
    sim.setNominalRate(other, 96000);
    sim.failProperty(other, kPropNominalRate, kRefused);
    while (held.releaseNext()) {
    }
    loop.runUntilIdle();
    ASSERT_TRUE(engine->isOpen(1));
    sim.failProperty(other, kPropNominalRate, 0);
    EXPECT_EQ(engine->nominalRates()[1], 48000);  // as read when the slot opened
    loop.advance(0.29);
    EXPECT_EQ(engine->nominalRates()[1], 48000);
    loop.advance(0.02);
    EXPECT_EQ(engine->nominalRates()[1], 96000);
    EXPECT_NEAR(baseRatio(1), 0.5, 1e-12);

    // Later changes reach the listener.
    sim.setNominalRate(dac, 48000);
    loop.runUntilIdle();
    EXPECT_EQ(engine->nominalRates()[0], 48000);
    EXPECT_NEAR(baseRatio(0), 1.0, 1e-12);

    // A closed slot no longer follows its device.
    engine->setOutputDevice(0, std::nullopt);
    sim.setNominalRate(dac, 96000);
    loop.runUntilIdle();
    EXPECT_EQ(engine->nominalRates()[0], 48000);
}

TEST_F(EngineSlotsTest, DevicesThatComeAndGoAreFollowed) {
    DeviceMonitor monitor;
    monitor.onDeviceListChanged = [this] { engine->handleDeviceListChange(); };
    monitor.start();
    engine->setOutputDevice(0, "dac");
    engine->setOutputDevice(1, "gone");  // not present at start: swallowed
    engine->start();
    settle();
    ASSERT_TRUE(engine->isOpen(0));

    sim.removeDevice(dac);
    settle();
    EXPECT_FALSE(engine->isOpen(0));
    EXPECT_EQ(stateChanges, (std::vector<StateChange>{{0, true}, {0, false}}));

    dac = addOutput("dac", 44100);
    addOutput("gone");
    settle();
    EXPECT_TRUE(engine->isOpen(0));
    EXPECT_TRUE(engine->isOpen(1));
    EXPECT_EQ(engine->outputDevice(0), dac);
    EXPECT_EQ(engine->nominalRates()[0], 44100);

    // A device that vanishes while its open is on its way.
    engine->setOutputDevice(2, "other");
    sim.removeDevice(other);
    settle();
    EXPECT_FALSE(engine->isOpen(2));
    EXPECT_FALSE(engine->isOpening(2));
    EXPECT_EQ(std::count(stateChanges.begin(), stateChanges.end(), StateChange{2, true}), 0);

    // While stopped, changes are left alone.
    engine->stop();
    addOutput("other");
    settle();
    EXPECT_FALSE(engine->isOpening(2));
}

TEST_F(EngineSlotsTest, SlotsOutOfRangeAndUnknownDevices) {
    for (int slot : {-1, 20, 25, 1 << 30}) {
        engine->setOutputDevice(slot, "dac");
        EXPECT_EQ(engine->outputDeviceUID(slot), std::nullopt);
        EXPECT_FALSE(engine->isOpening(slot));
    }
    engine->setOutputDevice(0, "nope");  // stopped: only stored
    engine->start();                     // its absence does not fail the start
    EXPECT_TRUE(engine->isRunning());
    try {
        engine->setOutputDevice(1, "missing");
        FAIL() << "no error";
    } catch (const EngineError& error) {
        EXPECT_EQ(error, EngineError::deviceNotFound("missing"));
    }
    EXPECT_EQ(engine->outputDeviceUID(1), "missing");
    EXPECT_FALSE(engine->isOpening(1));
    settle();
    EXPECT_TRUE(stateChanges.empty());
    EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace ondrel::testkit
