// Device queries and kinds, the system output, the device monitor and the latency watcher, on
// the simulated audio system.

#include "core/engine/audio_devices.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/device_monitor.h"
#include "core/engine/latency_watcher.h"
#include "core/engine/system_output.h"
#include "engine_fixture.h"

namespace ondrel::testkit {
namespace {

constexpr AudioStatus kRefused = static_cast<AudioStatus>(fourCC("nope"));

TEST(AudioDeviceTest, LabelsAndMeta) {
    struct Row {
        uint32_t transport;
        double rateHz;
        const char* meta;
    };
    const Row rows[] = {
        {kTransportUSB, 44100, "USB \u00b7 44.1 kHz"},
        {kTransportBuiltIn, 48000, "Built-in \u00b7 48 kHz"},
        {kTransportBluetoothLE, 0, "Bluetooth"},
        {kTransportVirtual, 96000, "Virtual \u00b7 96 kHz"},
        {fourCC("zzzz"), 88200, "Audio \u00b7 88.2 kHz"},
        {kTransportAggregate, -5, "Aggregate"},
    };
    for (const Row& row : rows) {
        AudioDevice device{1, "uid", "name", 2, row.transport, row.rateHz};
        EXPECT_EQ(device.meta(), row.meta) << row.meta;
    }
    EXPECT_EQ(AudioDevices::transportLabel(kTransportHDMI), "HDMI");
    EXPECT_EQ(AudioDevices::transportLabel(kTransportThunderbolt), "Thunderbolt");
    EXPECT_EQ(AudioDevices::transportLabel(kTransportFireWire), "FireWire");
    EXPECT_EQ(AudioDevices::transportLabel(kTransportAirPlay), "AirPlay");

    // The system's own words go through the language lookup; brand names never do.
    AudioDevices::setWordLookup([](std::string_view english, std::string_view comment) {
        return "[" + std::string(english) + "|" + std::string(comment) + "]";
    });
    EXPECT_EQ(AudioDevices::shownTransport("Built-in"), "[Built-in|A sound output's transport]");
    EXPECT_EQ(AudioDevices::shownTransport("Audio"),
              "[Audio|A sound output's transport, when it is unknown]");
    EXPECT_EQ(AudioDevices::shownTransport("USB"), "USB");
    AudioDevices::setWordLookup(nullptr);
    EXPECT_EQ(AudioDevices::shownTransport("Virtual"), "Virtual");
}

TEST(AudioDeviceTest, KindsByTransportAndName) {
    struct Row {
        uint32_t transport;
        const char* name;
        DeviceKind kind;
    };
    const Row rows[] = {
        {kTransportUSB, "LG UltraFine Display Audio", DeviceKind::display},
        {kTransportUSB, "Studio Monitor", DeviceKind::display},
        {kTransportUSB, "Galaxy Buds", DeviceKind::earbuds},
        {kTransportUSB, "USB Headset", DeviceKind::headphones},
        {kTransportUSB, "Scarlett 2i2", DeviceKind::interface},
        {kTransportBluetooth, "Jane's AirPods", DeviceKind::earbuds},
        {kTransportBluetooth, "WH-1000 Headphones", DeviceKind::headphones},
        {kTransportBluetooth, "Kitchen Speaker", DeviceKind::speaker},
        {kTransportBuiltIn, "External Headphones", DeviceKind::headphones},
        {kTransportBuiltIn, "MacBook Speakers", DeviceKind::builtin},
        {kTransportHDMI, "Headphones", DeviceKind::display},
        {kTransportDisplayPort, "DELL", DeviceKind::display},
        {kTransportAirPlay, "Living Room", DeviceKind::speaker},
        {0, "earphone thing", DeviceKind::earbuds},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(AudioDevices::kind(row.transport, row.name), row.kind) << row.name;
    }
    ASSERT_EQ(allDeviceKinds().size(), 6u);
    for (DeviceKind kind : allDeviceKinds()) {
        EXPECT_EQ(deviceKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(allDeviceKinds().front(), DeviceKind::builtin);
    EXPECT_EQ(deviceKindFromRawValue("Speaker"), std::nullopt);
    EXPECT_STREQ(rawValue(DeviceKind::headphones), "headphones");
}

class AudioDevicesTest : public EngineWorld {
  public:
    AudioObjectId add(const std::string& uid, const std::string& name, uint32_t outputs = 2,
                      uint32_t transport = kTransportUSB) {
        SimDeviceConfig config = SimDeviceConfig::output(uid, name);
        config.outputChannels = outputs;
        config.inputChannels = outputs == 0 ? 2 : 0;
        config.transport = transport;
        return sim.addDevice(config);
    }
    static std::vector<std::string> uids(const std::vector<AudioDevice>& devices) {
        std::vector<std::string> out;
        for (const AudioDevice& d : devices) out.push_back(d.uid);
        return out;
    }
};

TEST_F(AudioDevicesTest, ListsOutputsAndFindsTheCaptureDriver) {
    add("bh16", "BlackHole 16ch", 16);
    add("bh2", "BlackHole 2ch");
    add("mic", "USB Microphone", 0);
    add("com.quennet.ondrel.mixer.42", "Mixer");
    add("agg", "CADefaultDeviceAggregate-1234-5");
    const AudioObjectId dac = add("dac", "USB DAC");
    const AudioObjectId unreadable = add("broken", "Broken");
    sim.failProperty(unreadable, kPropDeviceUID, kRefused);

    EXPECT_EQ(uids(AudioDevices::all()),
              (std::vector<std::string>{"bh16", "bh2", "mic", "agg", "dac"}));
    EXPECT_EQ(uids(AudioDevices::outputs()), std::vector<std::string>{"dac"});
    EXPECT_EQ(AudioDevices::visibleDeviceIDs().size(), 6u);  // the unreadable one stays
    EXPECT_EQ(AudioDevices::captureDevice()->uid, "bh2");    // the two-channel build only
    EXPECT_EQ(AudioDevices::blackHole()->uid, "bh2");

    addDriver();
    EXPECT_EQ(AudioDevices::captureDevice()->id, driver);
    EXPECT_EQ(AudioDevices::find("dac")->id, dac);
    EXPECT_EQ(AudioDevices::find("nope"), std::nullopt);
    const AudioDevice found = *AudioDevices::find("dac");
    EXPECT_EQ(found.name, "USB DAC");
    EXPECT_EQ(found.outputChannels, 2);
    EXPECT_EQ(found.transportType, kTransportUSB);
    EXPECT_EQ(found.sampleRate, 48000);
    EXPECT_EQ(found.kind(), DeviceKind::interface);

    EXPECT_TRUE(AudioDevices::isCaptureDevice({1, "Ondrel_UID", "x", 2, 0, 0}));
    EXPECT_TRUE(AudioDevices::isCaptureDevice({1, "u", "Ondrel", 2, 0, 0}));
    EXPECT_TRUE(AudioDevices::isCaptureDevice({1, "u", "BlackHole 64ch", 2, 0, 0}));
    EXPECT_FALSE(AudioDevices::isCaptureDevice({1, "u", "Ondrel 2", 2, 0, 0}));

    sim.failProperty(dac, kPropName, kRefused);
    EXPECT_EQ(AudioDevices::find("dac")->name, "Unknown");
}

TEST_F(AudioDevicesTest, AnotherDriverNameIsRecognisedAndHidden) {
    add("Loopback", "Loopback");
    add("dac", "USB DAC");
    AudioDevices::setCaptureDriverName("Loopback");
    EXPECT_EQ(AudioDevices::captureDevice()->uid, "Loopback");
    EXPECT_EQ(uids(AudioDevices::outputs()), std::vector<std::string>{"dac"});
    AudioDevices::setCaptureDriverName("");
    EXPECT_EQ(AudioDevices::captureDriverName(), "Ondrel");
    EXPECT_EQ(AudioDevices::captureDevice(), std::nullopt);
}

TEST_F(AudioDevicesTest, ADriverNamePulseAudioDoesNotKeepIsFoundInItsFormAfterAnyExactMatch) {
    add("My_Sink", "Null Output");
    add("dac", "USB DAC");
    AudioDevices::setCaptureDriverName("My Sink");
    EXPECT_EQ(AudioDevices::captureDevice()->uid, "My_Sink");
    EXPECT_EQ(uids(AudioDevices::outputs()), std::vector<std::string>{"dac"});
    EXPECT_TRUE(AudioDevices::namesCaptureDriver("My_Sink"));
    EXPECT_FALSE(AudioDevices::namesCaptureDriver("dac"));
    add("My Sink", "My Sink");
    EXPECT_EQ(AudioDevices::captureDevice()->uid, "My Sink");
    AudioDevices::setCaptureDriverName("");
}

TEST_F(AudioDevicesTest, VolumesByElement) {
    SimDeviceConfig channels = SimDeviceConfig::output("pair", "Pair");
    channels.volumeElements = {1, 2};
    channels.volumeScalar = 0.4f;
    const AudioObjectId pair = sim.addDevice(channels);
    EXPECT_EQ(AudioDevices::volumeElements(pair), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(AudioDevices::volume(pair), 0.4f);
    AudioDevices::setVolume(pair, 0.7f);
    EXPECT_EQ(volumeOf(pair, 1), 0.7f);
    EXPECT_EQ(volumeOf(pair, 2), 0.7f);
    AudioDevices::setVolume(pair, std::nanf(""));
    EXPECT_EQ(volumeOf(pair, 1), 0.7f);

    // −70 dB is silence; a device without decibels gives its scalar.
    SimDeviceConfig quiet = SimDeviceConfig::output("quiet", "Quiet");
    quiet.volumeScalar = std::pow(10.0f, -70.0f / 60.0f);
    EXPECT_EQ(AudioDevices::volumeLinear(sim.addDevice(quiet)), 0.0f);
    SimDeviceConfig plain = SimDeviceConfig::output("plain", "Plain");
    plain.hasDecibels = false;
    plain.volumeScalar = 0.3f;
    EXPECT_EQ(AudioDevices::volumeLinear(sim.addDevice(plain)), 0.3f);
    SimDeviceConfig half = SimDeviceConfig::output("half", "Half");
    half.volumeScalar = std::cbrt(0.5f);
    EXPECT_NEAR(*AudioDevices::volumeLinear(sim.addDevice(half)), 0.5f, 1e-5);

    SimDeviceConfig fixed = SimDeviceConfig::output("fixed", "Fixed");
    fixed.volumeSettable = false;
    const AudioObjectId fixedId = sim.addDevice(fixed);
    EXPECT_TRUE(AudioDevices::volumeElements(fixedId).empty());
    EXPECT_EQ(AudioDevices::volume(fixedId), std::nullopt);
    EXPECT_EQ(AudioDevices::volumeLinear(fixedId), std::nullopt);

    EXPECT_EQ(AudioDevices::linearGain(0), 1.0f);
    EXPECT_EQ(AudioDevices::linearGain(-63.5f), 0.0f);
    EXPECT_NEAR(AudioDevices::linearGain(-6.0206f), 0.5f, 1e-5);
    EXPECT_EQ(AudioDevices::linearGain(std::nanf("")), 0.0f);
}

TEST_F(AudioDevicesTest, ReportedLatency) {
    SimDeviceConfig config = SimDeviceConfig::output("dac", "DAC", 48000);
    config.reportedLatencyFrames = 480;
    config.streamLatencyFrames = 96;
    const AudioObjectId dac = sim.addDevice(config);
    EXPECT_NEAR(AudioDevices::reportedLatencyMs(dac), 12.0, 1e-9);
    sim.failProperty(dac, kPropLatency, kRefused);
    EXPECT_NEAR(AudioDevices::reportedLatencyMs(dac), 2.0, 1e-9);  // the stream's still reads
    sim.failProperty(dac, kPropNominalRate, kRefused);
    EXPECT_EQ(AudioDevices::reportedLatencyMs(dac), 0.0);
    EXPECT_EQ(AudioDevices::reportedLatencyMs(9999), 0.0);
    EXPECT_EQ(AudioDevices::string(dac, kPropName), "DAC");
    EXPECT_EQ(AudioDevices::string(9999, kPropName), std::nullopt);
}

TEST_F(AudioDevicesTest, SystemOutputReadsAndWrites) {
    EXPECT_EQ(SystemOutput::defaultOutput(), std::nullopt);  // no output device at all
    EXPECT_EQ(SystemOutput::systemOutput(), std::nullopt);
    const AudioObjectId speakers = add("speakers", "Speakers");
    addDriver();
    EXPECT_EQ(SystemOutput::defaultOutput(), speakers);
    EXPECT_TRUE(SystemOutput::setDefaultOutput(driver));
    EXPECT_TRUE(SystemOutput::setSystemOutput(driver));
    EXPECT_EQ(SystemOutput::defaultOutput(), driver);
    EXPECT_EQ(SystemOutput::systemOutput(), driver);
    EXPECT_FALSE(SystemOutput::setDefaultOutput(12345));  // refused
    EXPECT_EQ(SystemOutput::defaultOutput(), driver);
    sim.failProperty(kAudioObjectSystem, kPropDefaultOutput, kRefused);
    EXPECT_EQ(SystemOutput::defaultOutput(), std::nullopt);
    EXPECT_FALSE(SystemOutput::setDefaultOutput(speakers));
}

TEST_F(AudioDevicesTest, DeviceMonitorReportsListChangesOnce) {
    int calls = 0;
    {
        DeviceMonitor monitor;
        add("a", "A");  // before start: not reported
        loop.runUntilIdle();
        monitor.onDeviceListChanged = [&calls] { ++calls; };
        monitor.start();
        monitor.start();
        const size_t listeners = sim.listenerCount();
        add("b", "B");
        loop.runUntilIdle();
        EXPECT_EQ(calls, 1);
        monitor.onDeviceListChanged = nullptr;
        add("c", "C");
        loop.runUntilIdle();  // no callback installed: nothing happens
        EXPECT_EQ(calls, 1);
        monitor.onDeviceListChanged = [&calls] { ++calls; };
        sim.removeDevice(sim.deviceWithUID("c"));
        loop.runUntilIdle();
        EXPECT_EQ(calls, 2);
        monitor.stop();
        EXPECT_EQ(sim.listenerCount(), listeners - 1);
        add("d", "D");
        loop.runUntilIdle();
        EXPECT_EQ(calls, 2);
        monitor.start();
        add("e", "E");  // destroyed with a delivery queued
    }
    loop.runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST_F(AudioDevicesTest, LatencyWatcherFollowsTheGivenSet) {
    auto withLatency = [this](const std::string& uid, uint32_t outputs) {
        return add(uid, uid, outputs);
    };
    const AudioObjectId five = withLatency("five", 2);
    const AudioObjectId nine = withLatency("nine", 2);
    const AudioObjectId twelve = withLatency("twelve", 2);
    const AudioObjectId inputOnly = withLatency("mic", 0);
    std::vector<AudioObjectId> changed;
    LatencyWatcher watcher;
    watcher.onChange = [&changed](AudioObjectId device) { changed.push_back(device); };

    const size_t base = sim.listenerCount();
    watcher.watch({five, nine});
    EXPECT_EQ(sim.listenerCount(), base + 4);  // device and first stream, each
    watcher.watch({nine, twelve});
    EXPECT_EQ(watcher.watchedDevices(), (std::set<AudioObjectId>{nine, twelve}));
    EXPECT_EQ(sim.listenerCount(), base + 4);

    sim.setReportedLatency(five, 100);
    sim.setReportedLatency(nine, 100);
    sim.setStreamLatency(twelve, 64);  // the stream fires; the device is reported
    loop.runUntilIdle();
    EXPECT_EQ(changed, (std::vector<AudioObjectId>{nine, twelve}));

    watcher.watch({nine, twelve, inputOnly});
    EXPECT_EQ(sim.listenerCount(), base + 5);  // no output stream: the device-level one only

    watcher.watch({});
    EXPECT_EQ(sim.listenerCount(), base);
    watcher.watch({nine});
    watcher.onChange = nullptr;
    sim.setReportedLatency(nine, 200);
    loop.runUntilIdle();
    EXPECT_EQ(changed.size(), 2u);
    watcher.stop();
    EXPECT_EQ(sim.listenerCount(), base);
}

}  // namespace
}  // namespace ondrel::testkit
