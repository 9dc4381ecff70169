// Start-up, sending on and off, the output guard, crashes, device changes and rate restarts, on
// simulated audio in virtual time.

#include <fstream>

#include "app/model/model_fixture.h"
#include "core/engine/latency_watcher.h"
#include "core/system/output_restorer.h"
#include "platform/audio/audio_status.h"

namespace ondrel::testkit {
namespace {

using Sending = ModelWorld;

TEST_F(Sending, StartUpRestoresRowsAndMirrors) {
    OutputSettings first = local("usb");
    first.delayMs = 7000;
    first.order = 5;
    OutputSettings second = local("speakers");
    second.measuredLatencyMs = -200;
    second.latencySource = "tapped";
    second.disabled = true;
    second.order = 2;
    storeRows({first, second});
    Settings s = store();
    s.setMasterVolume(1.7);
    s.setCustomName("Desk", "uid:usb");

    AppModel& m = makeModel();
    ASSERT_EQ(m.rows().size(), 2u);
    EXPECT_EQ(m.rows()[0].delayMs, 5000);
    EXPECT_EQ(m.rows()[0].customName, "Desk");
    EXPECT_EQ(m.rows()[1].measuredLatencyMs, 0) << "a local row's latency is never negative";
    EXPECT_EQ(m.rows()[1].latencySource, LatencySource::none);
    EXPECT_TRUE(m.rows()[1].collapsed) << "disabled rows load folded";
    EXPECT_EQ(m.rows()[0].order, 1);
    EXPECT_EQ(m.rows()[1].order, 0);
    EXPECT_EQ(m.masterVolume(), 1.0);
    EXPECT_EQ(m.engine().outputDeviceUID(0), "usb");
    EXPECT_FALSE(m.engine().outputDeviceUID(1)) << "a switched-off row opens nothing";
    EXPECT_EQ(m.mainTab(), MixerTab::apps) << "never sent: the Apps tab";
    EXPECT_TRUE(m.blackHoleInstalled());
    EXPECT_FALSE(m.isRunning());
}

TEST_F(Sending, OnAndOffSwitchTheOutputAndPutItBack) {
    storeRows({local("speakers"), local("usb")});
    AppModel& m = makeModel();
    int runningChanges = 0;
    Subscription watch = m.isRunning.observe([&] { ++runningChanges; });

    m.startStop();
    settle();
    ASSERT_TRUE(m.isRunning()) << m.startError().value_or("");
    EXPECT_EQ(defaultOutput(), driver);
    EXPECT_EQ(store().pendingRestoreUID(), "speakers");
    EXPECT_TRUE(m.isTelemetryRunning());
    EXPECT_TRUE(store().hasSent());
    loop.advance(0.5);
    EXPECT_TRUE(sim.isRunning(speakers));
    EXPECT_TRUE(sim.isRunning(usb));
    EXPECT_TRUE(m.rows()[0].connected);

    m.startStop();
    settle();
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(defaultOutput(), speakers);
    EXPECT_FALSE(store().pendingRestoreUID());
    EXPECT_FALSE(m.restorer().savedDefaultUID());
    EXPECT_FALSE(m.isTelemetryRunning());
    EXPECT_EQ(runningChanges, 2);
}

TEST_F(Sending, FailedStartsLeaveTheOutputAndSayWhy) {
    storeRows({local("speakers")});
    sim.removeDevice(driver);
    AppModel& m = makeModel();
    m.startStop();
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(m.startError(), "blackHoleMissing");
    EXPECT_EQ(defaultOutput(), speakers);
    EXPECT_FALSE(store().hasSent());

    // The audio layer refusing the switch is a failed start too, and nothing is left switched.
    driver = sim.addDevice(SimDeviceConfig::captureDriver());
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, kAudioErrorUnspecified);
    m.startStop();
    EXPECT_FALSE(m.isRunning());
    EXPECT_TRUE(m.startError());
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, 0);

    m.startStop();
    EXPECT_TRUE(m.isRunning());
    EXPECT_FALSE(m.startError()) << "a successful start clears the error";
}

TEST_F(Sending, CrashLeftoverIsHandedBackAtLaunch) {
    storeRows({local("usb")});
    store().setPendingRestoreUID("usb");
    SystemOutput::setDefaultOutput(driver);  // the crashed run left it on the driver
    AppModel& m = makeModel();
    EXPECT_EQ(defaultOutput(), usb);
    EXPECT_EQ(SystemOutput::systemOutput(), usb);
    EXPECT_FALSE(store().pendingRestoreUID());
    ASSERT_TRUE(m.restoredOutput());
    EXPECT_EQ(m.restoredOutput()->name, "USB DAC");
    EXPECT_TRUE(m.restoredOutput()->afterCrash);
    std::vector<Notice> shown = m.notices();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().id, "crash");
    EXPECT_FALSE(m.isRunning()) << "the output was handed back, so the guard does not resume";
}

TEST_F(Sending, PendingKeyNamingTheDriverHandsBackToARealOutput) {
    storeRows({local("usb")});
    store().setPendingRestoreUID("Ondrel_UID");
    SystemOutput::setDefaultOutput(driver);
    AppModel& m = makeModel();
    EXPECT_NE(defaultOutput(), driver);
    ASSERT_TRUE(m.restoredOutput());
    EXPECT_NE(m.restoredOutput()->name, "Ondrel");
}

TEST_F(Sending, GuardResumesEarlyAndHandsBackLate) {
    OutputSettings air;
    air.airplayID = "kitchen";
    storeRows({local("speakers"), air});

    // Within 20 s of launch, stranded on the driver: sending resumes, network rows held.
    {
        AppModel& m = makeModel();
        SystemOutput::setDefaultOutput(driver);
        loop.advance(5);
        EXPECT_TRUE(m.isRunning());
        EXPECT_TRUE(m.rows()[1].heldAfterRestart);
        EXPECT_FALSE(m.rows()[0].heldAfterRestart);
        EXPECT_EQ(m.heldSlots(), std::vector<int>{1});
        m.startStop();
        EXPECT_FALSE(m.rows()[1].heldAfterRestart) << "a stop clears the held marks";
        model.reset();
    }
    // After the window: handed back to a real output, with the notice.
    AppModel& m = makeModel();
    loop.advance(25);
    SystemOutput::setDefaultOutput(driver);  // chosen by hand while not sending
    loop.advance(2.0);
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(defaultOutput(), speakers);
    ASSERT_TRUE(m.restoredOutput());
    EXPECT_FALSE(m.restoredOutput()->afterCrash);
    EXPECT_EQ(m.restoredOutput()->name, "Speakers");
}

TEST_F(Sending, GuardHandsBackWhenEveryRowIsOff) {
    OutputSettings off = local("speakers");
    off.disabled = true;
    storeRows({off});
    AppModel& m = makeModel();
    SystemOutput::setDefaultOutput(driver);
    loop.advance(2.0);
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(defaultOutput(), speakers);
}

TEST_F(Sending, DevicesComeAndGo) {
    OutputSettings dac = local("usb");
    dac.deviceName = "USB DAC";
    storeRows({local("speakers"), dac});
    AppModel& m = makeModel();
    m.startStop();
    settle();
    loop.advance(0.5);
    ASSERT_TRUE(m.rows()[1].connected);

    sim.removeDevice(usb);
    settle();
    EXPECT_TRUE(m.isMissing(1));
    EXPECT_EQ(m.meta(1), "Not connected");
    EXPECT_EQ(m.rowName(1), "USB DAC") << "the stored name stays";
    EXPECT_FALSE(m.rows()[1].connected);
    EXPECT_EQ(m.availableDevices().size(), 0u);

    SimDeviceConfig back = SimDeviceConfig::output("usb", "USB DAC Pro", 44100);
    usb = sim.addDevice(back);
    settle();
    loop.advance(0.5);
    EXPECT_FALSE(m.isMissing(1));
    EXPECT_TRUE(m.rows()[1].connected) << "the engine opens the device again";
    EXPECT_EQ(m.rows()[1].deviceName, "USB DAC Pro");
    EXPECT_EQ(store().loadOutput(1).deviceName, "USB DAC Pro") << "renamed devices are persisted";
    EXPECT_TRUE(m.latencyWatcher().watchedDevices().contains(usb));
}

TEST_F(Sending, ReportedLatencySeedsAndFollowsTheDevice) {
    storeRows({local("usb")});
    sim.setReportedLatency(usb, 529);  // 12 ms at 44.1 kHz
    AppModel& m = makeModel();
    EXPECT_NEAR(m.rows()[0].measuredLatencyMs, 12.0, 0.01);
    EXPECT_EQ(m.rows()[0].latencySource, LatencySource::reported);
    sim.setReportedLatency(usb, 0);
    settle();
    EXPECT_EQ(m.rows()[0].measuredLatencyMs, 0);
    EXPECT_EQ(m.rows()[0].latencySource, LatencySource::none);
}

TEST_F(Sending, RateChangeBurstGivesOneStopAndOneStart) {
    SimDeviceConfig config = SimDeviceConfig::captureDriver();
    config.rateSettable = true;
    sim.removeDevice(driver);
    driver = sim.addDevice(config);
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.startStop();
    settle();
    ASSERT_TRUE(m.isRunning());
    std::vector<bool> seen;
    Subscription watch = m.isRunning.observe([&] { seen.push_back(m.isRunning()); });

    sim.setNominalRate(driver, 44100);
    sim.setNominalRate(driver, 32000);
    sim.setNominalRate(driver, 44100);
    settle();
    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_TRUE(m.restartForRatePending());
    loop.advance(1.0);
    settle();
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    EXPECT_FALSE(m.restartForRatePending());
    EXPECT_EQ(defaultOutput(), driver);
}

TEST_F(Sending, TerminationSignalStopsSendingFirst) {
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    m.startStop();
    ASSERT_TRUE(m.isRunning());
    m.handleTerminationSignal();
    EXPECT_FALSE(m.isRunning());
    EXPECT_EQ(defaultOutput(), speakers);
    EXPECT_EQ(terminations, 1);
}

TEST_F(Sending, DriverInstallationLooksForTheDriverAfterwards) {
    sim.removeDevice(driver);
    std::filesystem::create_directories(dir / "resources");
    std::ofstream(dir / "resources" / "Ondrel.driver") << "name=Ondrel\n";
    std::ofstream(dir / "resources" / "install_driver") << "exit 0\n";
    storeRows({local("speakers")});
    AppModel& m = makeModel();
    ASSERT_TRUE(m.canInstallDriver());
    ASSERT_EQ(m.notices().front().id, "driver");
    EXPECT_EQ(m.notices().front().primary, "Install driver");

    m.act(m.notices().front(), NoticeButton::primary);
    EXPECT_TRUE(m.installingDriver());
    m.installDriver();  // a second press while installing starts nothing
    settle();
    EXPECT_FALSE(m.installingDriver());
    EXPECT_FALSE(m.driverInstallError());
    // The driver shows up three seconds later: found on the fourth look, then no more looks.
    loop.advance(2.5);
    EXPECT_FALSE(m.blackHoleInstalled());
    driver = sim.addDevice(SimDeviceConfig::captureDriver());
    loop.advance(0.6);
    EXPECT_TRUE(m.blackHoleInstalled());

    // A failing script is a failure with its reason.
    std::ofstream(dir / "resources" / "install_driver") << "echo 'no sound server' >&2; exit 1\n";
    m.installDriver();
    settle();
    EXPECT_EQ(m.driverInstallError(), "no sound server");
    bool shown = false;
    for (const Notice& n : m.notices()) shown = shown || n.id == "driver-install";
    EXPECT_TRUE(shown);
}

TEST_F(Sending, DriverNoticeWithoutInstallerCopiesTheCommand) {
    sim.removeDevice(driver);
    AppModel& m = makeModel();
    ASSERT_FALSE(m.canInstallDriver());
    const Notice n = m.notices().front();
    EXPECT_EQ(n.primary, "Copy the command");
    EXPECT_EQ(*n.why,
              "This copy of Ondrel doesn’t carry the driver’s installer. In a terminal, run "
              "\u2068pactl load-module module-null-sink sink_name=Ondrel rate=48000 "
              "channels=2\u2069; the driver then stays until you log out.");
    m.act(n, NoticeButton::primary);
    EXPECT_EQ(pasteboard,
              "pactl load-module module-null-sink sink_name=Ondrel rate=48000 channels=2");
    EXPECT_FALSE(m.installingDriver());
}

}  // namespace
}  // namespace ondrel::testkit
