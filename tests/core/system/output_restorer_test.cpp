#include "core/system/output_restorer.h"

#include <gtest/gtest.h>

#include "core/engine/audio_devices.h"
#include "core/engine/multi_output_engine.h"
#include "core/engine/system_output.h"
#include "core/settings/settings.h"
#include "platform/audio/audio_properties.h"
#include "platform/audio/audio_status.h"
#include "platform/audio/sim/sim_audio.h"
#include "platform/defaults/defaults.h"
#include "platform/dispatch/test_loop.h"
#include "platform/keychain/keychain.h"

namespace ondrel {
namespace {

class OutputRestorerTest : public ::testing::Test {
  protected:
    OutputRestorerTest() : sim(loop.clock()), installed(sim), settings(defaults, keychain) {
        speakers = sim.addDevice(SimDeviceConfig::output("speakers", "Speakers"));
        display = sim.addDevice(SimDeviceConfig::output("display", "Display"));
        SimDeviceConfig driverConfig = SimDeviceConfig::captureDriver();
        driverConfig.volumeScalar = 0.9f;
        driver = sim.addDevice(driverConfig);
        loop.runUntilIdle();
    }

    float volumeOf(AudioObjectId device) { return AudioDevices::volume(device).value_or(-1); }

    TestLoop loop;
    SimAudio sim;
    ScopedAudioSystem installed;
    MemoryDefaults defaults;
    MemoryKeychain keychain;
    Settings settings;
    OutputRestorer restorer{settings};
    AudioObjectId speakers = 0, display = 0, driver = 0;
};

TEST_F(OutputRestorerTest, SwitchAndRestoreRoundTrip) {
    SystemOutput::setDefaultOutput(speakers);
    SystemOutput::setSystemOutput(display);
    sim.setVolumeScalar(speakers, kElementMain, 0.4f);

    restorer.switchToBlackHole();
    EXPECT_EQ(SystemOutput::defaultOutput(), driver);
    EXPECT_EQ(SystemOutput::systemOutput(), driver);
    EXPECT_EQ(settings.pendingRestoreUID(), "speakers");
    EXPECT_EQ(settings.lastOutputUID(), "speakers");
    EXPECT_FLOAT_EQ(volumeOf(driver), 0.4f);

    sim.setVolumeScalar(driver, kElementMain, 0.7f);  // the user turned it up while sending
    restorer.restore();
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);
    EXPECT_EQ(SystemOutput::systemOutput(), display);
    EXPECT_FLOAT_EQ(volumeOf(speakers), 0.7f);
    EXPECT_FALSE(settings.pendingRestoreUID());
    EXPECT_EQ(settings.lastOutputUID(), "speakers");
    EXPECT_FALSE(restorer.savedDefaultUID());
}

TEST_F(OutputRestorerTest, MissingDriverChangesNothing) {
    sim.removeDevice(driver);
    SystemOutput::setDefaultOutput(speakers);
    try {
        restorer.switchToBlackHole();
        FAIL() << "no throw";
    } catch (const MultiOutputEngine::EngineError& error) {
        EXPECT_EQ(error.description(), "blackHoleMissing");
    }
    EXPECT_FALSE(settings.pendingRestoreUID());
    restorer.restore();  // nothing saved: nothing happens
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);
}

// When the computer already plays into the driver (a crash while sending), the device to go
// back to comes from the stored keys, skipping any that is gone or is the driver itself.
TEST_F(OutputRestorerTest, SwitchWhileOnTheDriverPicksTheDeviceToGoBackTo) {
    struct Case {
        std::optional<std::string> pending, last;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"display", "speakers", "display"},
        {"gone", "display", "display"},
        {"Ondrel_UID", std::nullopt, "speakers"},  // the driver is never a place to go back to
        {std::nullopt, "gone", "speakers"},        // first real output
    };
    for (const Case& c : cases) {
        SystemOutput::setDefaultOutput(driver);
        SystemOutput::setSystemOutput(driver);
        settings.setPendingRestoreUID(c.pending);
        settings.setLastOutputUID(c.last);
        restorer.switchToBlackHole();
        EXPECT_EQ(restorer.savedDefaultUID(), c.expected);
        EXPECT_EQ(restorer.savedSystemUID(), c.expected) << "system output follows the default";
        EXPECT_EQ(settings.pendingRestoreUID(), c.expected);
        restorer.restore();
        EXPECT_EQ(AudioDevices::find(*c.expected)->id, SystemOutput::defaultOutput());
    }
}

TEST_F(OutputRestorerTest, RefusedSwitchIsAnErrorAndRestoreUndoesIt) {
    SystemOutput::setDefaultOutput(speakers);
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, kAudioErrorUnspecified);
    EXPECT_THROW(restorer.switchToBlackHole(), MultiOutputEngine::EngineError);
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, 0);
    restorer.restore();
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);
    EXPECT_FALSE(settings.pendingRestoreUID());
}

TEST_F(OutputRestorerTest, RestoreKeepsThePendingKeyWhenTheDeviceIsGone) {
    SystemOutput::setDefaultOutput(display);
    restorer.switchToBlackHole();
    sim.removeDevice(display);
    restorer.restore();
    EXPECT_EQ(SystemOutput::defaultOutput(), driver);
    EXPECT_EQ(settings.pendingRestoreUID(), "display");
}

TEST_F(OutputRestorerTest, HandBack) {
    // Not stranded: nothing.
    SystemOutput::setDefaultOutput(speakers);
    EXPECT_FALSE(restorer.handBackIfStranded());

    // Stranded with a usable pending key.
    SystemOutput::setDefaultOutput(driver);
    settings.setPendingRestoreUID("display");
    EXPECT_EQ(restorer.handBackIfStranded(), "Display");
    EXPECT_EQ(SystemOutput::defaultOutput(), display);
    EXPECT_EQ(SystemOutput::systemOutput(), display);
    EXPECT_FALSE(settings.pendingRestoreUID());

    // A pending key naming the driver falls back to the first real output.
    SystemOutput::setDefaultOutput(driver);
    settings.setPendingRestoreUID("Ondrel_UID");
    EXPECT_EQ(restorer.handBackIfStranded(), "Speakers");
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);

    // No real output at all: nothing changes and the key stays.
    sim.removeDevice(speakers);
    sim.removeDevice(display);
    SystemOutput::setDefaultOutput(driver);
    settings.setPendingRestoreUID("speakers");
    EXPECT_FALSE(restorer.handBackIfStranded());
    EXPECT_EQ(settings.pendingRestoreUID(), "speakers");
}

}  // namespace
}  // namespace ondrel
